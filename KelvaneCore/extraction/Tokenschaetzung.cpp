/*
 * Divides the grapheme count by a density chosen per script, rounding up so that short text does
 * not fall to 0: five Latin graphemes give (5 + 3) / 4 = 2.
 */
#include "KelvaneCore/extraction/Tokenschaetzung.h"

#include "KelvaneCore/extraction/Textschrift.h"
#include "KelvaneCore/services/TextUnits.h"

namespace kelvane {

std::size_t Tokenschaetzung::tokens(std::string_view utf8) {
    if (utf8.empty()) return 0;
    std::size_t n = graphemeCount(utf8);
    switch (Textschrift::erkenne(utf8)) {
        case Textschrift::lateinisch:
        case Textschrift::kyrillisch: return (n + 3) / 4;
        case Textschrift::arabisch:
        case Textschrift::indisch: return (n + 1) / 2;
        case Textschrift::cjk:
        case Textschrift::thai: return n;
    }
    return (n + 3) / 4;
}

}  // namespace kelvane
