// Exports of the receipt sheet: typed cells per row and column, column totals, one line of
// all totals, CSV (or clipboard) text and an XLSX workbook. Every export starts with a file
// column and ends with a totals line when there is anything to total. Text cells and titles
// that a spreadsheet would run as formulas are neutralised; numbers are left alone.
// Lives beside the receipts library because it uses the CSV guard of the documents library,
// which itself builds on the receipts library.
#pragma once

#include "KelvaneCore/receipts/BelegBlatt.h"
#include "KelvaneCore/receipts/XLSXSchreiber.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::BelegExport {

enum class Form { csv, excel, zwischenablage };

//! What stands for the currency of rows without one beside totals in currencies.
inline constexpr std::string_view ohneWaehrung = "(no currency)";

//! Key of the file column, which exists only in exports.
inline constexpr std::string_view dateiSpalte = "_file";

//! The file column, then the chosen columns in their order.
std::vector<BelegBlatt::Spalte> exportSpalten(const std::vector<BelegBlatt::Spalte>& spalten);
XLSXSchreiber::Zelle zelle(const BelegBlatt::Zeile& zeile, const BelegBlatt::Spalte& spalte);
//! One total of a column: its currency ("" for rows without one) and the sum of its numbers.
struct Teilsumme {
    std::string waehrung;
    double summe = 0;
    bool operator==(const Teilsumme&) const = default;
};
//! The totals of a numeric column, one per currency in code order, rows without a currency
//! last; amounts of different currencies are never added. A column whose rows carry no
//! currency has one total without a code. Empty when no row holds a readable number.
std::vector<Teilsumme> summen(const std::vector<BelegBlatt::Zeile>& zeilen, const BelegBlatt::Spalte& spalte);
//! The one total of a numeric column; nothing when no row holds a readable number or its
//! numbers are in more than one currency.
std::optional<double> summe(const std::vector<BelegBlatt::Zeile>& zeilen, const BelegBlatt::Spalte& spalte);
//! The currencies of the totals lines: empty when no numeric column is in a currency, else
//! their codes in order, "" for rows without one last.
std::vector<std::string> summenWaehrungen(const std::vector<BelegBlatt::Zeile>& zeilen,
                                          const std::vector<BelegBlatt::Spalte>& spalten);
//! "Title total · Title total", totals in the current locale's notation; a column in more
//! than one currency gives "Title 1,200.00 EUR · 173.40 USD".
std::string summenText(const std::vector<BelegBlatt::Zeile>& zeilen, const std::vector<BelegBlatt::Spalte>& spalten);
//! CSV text, CR LF after every line; `trenner` "," or ";" for files, a tab for the clipboard.
std::string csvText(const std::vector<BelegBlatt::Zeile>& zeilen, const std::vector<BelegBlatt::Spalte>& spalten,
                    std::string_view trenner);
//! The bytes of a one-sheet workbook.
std::string xlsx(const std::vector<BelegBlatt::Zeile>& zeilen, const std::vector<BelegBlatt::Spalte>& spalten,
                 std::string_view blattname);

}  // namespace kelvane::BelegExport
