#include "KelvaneCore/services/CSVGuard.h"

namespace kelvane {

std::string CSVGuard::neutralized(std::string_view cell) {
    if (!cell.empty() && (cell[0] == '=' || cell[0] == '+' || cell[0] == '-' || cell[0] == '@'))
        return "'" + std::string(cell);
    return std::string(cell);
}

std::string CSVGuard::neutralizedExceptNumber(std::string_view cell) {
    return isDecimalNumber(cell) ? std::string(cell) : neutralized(cell);
}

bool CSVGuard::isDecimalNumber(std::string_view cell) {
    std::size_t i = 0;
    if (i < cell.size() && (cell[i] == '+' || cell[i] == '-')) ++i;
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
    return i == cell.size();
}

}  // namespace kelvane
