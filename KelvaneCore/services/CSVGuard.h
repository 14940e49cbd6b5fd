// The one writer of CSV cells. A spreadsheet that opens our exports runs a cell beginning
// with "=", "+", "-" or "@" as a formula, and also one whose formula stands after a leading
// TAB or CR, so such a text cell gets a leading apostrophe. Numbers stay as they are, so
// sums still work. A cell holding the separator, a quote, CR or LF is quoted, so no row
// splits and no following cell escapes its guard.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct CSVGuard {
    //! The cell with "'" in front when it begins with "=", "+", "-", "@", TAB or CR.
    static std::string neutralized(std::string_view cell);
    //! The same, except that a plain decimal number ("-12.5", "+3", "-1,25") stays.
    static std::string neutralizedExceptNumber(std::string_view cell);
    //! Optional sign, digits, and at most one "." or "," followed by digits.
    static bool isDecimalNumber(std::string_view cell);

    //! A cell as written: quoted (quotes doubled) when it holds `separator`, a quote, CR or LF.
    //! The cell is taken as it is; text from outside goes through `text` or `textOrNumber`.
    static std::string quoted(std::string_view cell, std::string_view separator = ",");
    //! A text cell: neutralized, then quoted as needed.
    static std::string text(std::string_view cell, std::string_view separator = ",");
    //! A cell that may hold a number: a plain decimal number stays, other text is guarded.
    static std::string textOrNumber(std::string_view cell, std::string_view separator = ",");
    //! Cells already written by the above, joined by `separator`, without a line end.
    static std::string row(const std::vector<std::string>& cells, std::string_view separator = ",");
};

}  // namespace kelvane
