#include "KelvaneCore/services/Plural.h"

namespace kelvane {

bool takesSingular(long long count) {
    return count == 1 || count == -1;
}

std::string_view pluralForm(long long count, std::string_view one, std::string_view many) {
    return takesSingular(count) ? one : many;
}

std::string counted(long long count, std::string_view one, std::string_view many) {
    std::string text = std::to_string(count);
    text += ' ';
    text += pluralForm(count, one, many);
    return text;
}

}  // namespace kelvane
