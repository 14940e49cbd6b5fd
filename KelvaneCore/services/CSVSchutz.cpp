/*
 * Puts an apostrophe before cells that begin with a formula character, unless the whole cell reads
 * as a decimal number. Separators and quotes within the cell stay as they are.
 */
#include "KelvaneCore/services/CSVSchutz.h"

namespace kelvane {

std::string CSVSchutz::neutralisiert(std::string_view cell) {
    if (!cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@'))
        return "'" + std::string(cell);
    return std::string(cell);
}

std::string CSVSchutz::neutralisiertAusserZahl(std::string_view cell) {
    // The number test goes first, since "-5" would otherwise get an apostrophe for its sign.
    return istDezimalzahl(cell) ? std::string(cell) : neutralisiert(cell);
}

bool CSVSchutz::istDezimalzahl(std::string_view cell) {
    std::size_t i = 0;
    if (i < cell.size() && (cell[i] == '+' || cell[i] == '-')) ++i;
    auto ziffern = [&] {
        const std::size_t start = i;
        while (i < cell.size() && cell[i] >= '0' && cell[i] <= '9') ++i;
        return i > start;
    };
    if (!ziffern()) return false;
    if (i < cell.size() && (cell[i] == '.' || cell[i] == ',')) {
        ++i;
        if (!ziffern()) return false;
    }
    // "1,234,5" stops at the second comma, so it is no number.
    return i == cell.size();
}

}  // namespace kelvane
