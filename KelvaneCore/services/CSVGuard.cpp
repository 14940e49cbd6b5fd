/*
 * Guarding comes before quoting: the apostrophe is decided on the cell's own first byte, which an
 * opening quote would hide. Only then are separators, quotes and line ends looked at. Joining a
 * row checks nothing, so its cells must already be written.
 */
#include "KelvaneCore/services/CSVGuard.h"

namespace kelvane {

std::string CSVGuard::neutralized(std::string_view cell) {
    if (!cell.empty() &&
        (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@' || cell[0] == '\t' || cell[0] == '\r'))
        return "'" + std::string(cell);
    return std::string(cell);
}

std::string CSVGuard::neutralizedExceptNumber(std::string_view cell) {
    return isDecimalNumber(cell) ? std::string(cell) : neutralized(cell);
}

bool CSVGuard::isDecimalNumber(std::string_view cell) {
    std::size_t i = 0;
    if (i < cell.size() && (cell[i] == '+' || cell[i] == '-')) ++i;
    // Moves the shared i past a run of digits and fails on an empty run, so "-", ".5" and "1." are
    // text.
    auto readDigits = [&] {
        const std::size_t start = i;
        while (i < cell.size() && cell[i] >= '0' && cell[i] <= '9') ++i;
        return i > start;
    };
    if (!readDigits()) return false;
    if (i < cell.size() && (cell[i] == '.' || cell[i] == ',')) {
        ++i;
        if (!readDigits()) return false;
    }
    // "-1+2" stops at the second sign with i = 2 of 4, so it counts as text.
    return i == cell.size();
}

std::string CSVGuard::quoted(std::string_view cell, std::string_view separator) {
    // An empty separator is found in any text and would quote every cell.
    const bool needsQuotes = (!separator.empty() && cell.find(separator) != std::string_view::npos) ||
                             cell.find_first_of("\"\n\r") != std::string_view::npos;
    if (!needsQuotes) return std::string(cell);
    std::string out = "\"";
    for (char c : cell) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string CSVGuard::text(std::string_view cell, std::string_view separator) {
    return quoted(neutralized(cell), separator);
}

std::string CSVGuard::textOrNumber(std::string_view cell, std::string_view separator) {
    // With "," as separator, "-1,25" gets no apostrophe but is still quoted.
    return quoted(neutralizedExceptNumber(cell), separator);
}

std::string CSVGuard::row(const std::vector<std::string>& cells, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i) out += separator;
        out += cells[i];
    }
    return out;
}

}  // namespace kelvane
