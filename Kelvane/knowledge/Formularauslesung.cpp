// Reading a photographed form into form data and its chat message.
#include "Kelvane/knowledge/Formularauslesung.h"

namespace kelvane {

std::string FormularauslesungError::description(Case c) {
    switch (c) {
        case Case::nichtsLesbar: return "Neither text nor image contained anything readable.";
    }
    return {};
}

}  // namespace kelvane
