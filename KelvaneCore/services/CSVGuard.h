// Keeping CSV cells from being taken as formulas: a spreadsheet that opens our exports
// runs a cell beginning with "=", "+", "-" or "@" as a formula, so such a text cell gets
// a leading apostrophe. Numbers stay as they are, so sums still work.
#pragma once

#include <string>
#include <string_view>

namespace kelvane {

struct CSVGuard {
    //! The cell with "'" in front when it begins with "=", "+", "-" or "@".
    static std::string neutralized(std::string_view cell);
    //! The same, except that a plain decimal number ("-12.5", "+3", "-1,25") stays.
    static std::string neutralizedExceptNumber(std::string_view cell);
    //! Optional sign, digits, and at most one "." or "," followed by digits.
    static bool isDecimalNumber(std::string_view cell);
};

}  // namespace kelvane
