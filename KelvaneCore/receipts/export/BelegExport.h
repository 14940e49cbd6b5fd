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

//! Key of the file column, which exists only in exports.
inline constexpr std::string_view dateiSpalte = "_file";

//! The file column, then the chosen columns in their order.
std::vector<BelegBlatt::Spalte> exportSpalten(const std::vector<BelegBlatt::Spalte>& spalten);
XLSXSchreiber::Zelle zelle(const BelegBlatt::Zeile& zeile, const BelegBlatt::Spalte& spalte);
//! The total of a numeric column; nothing when no row holds a readable number.
std::optional<double> summe(const std::vector<BelegBlatt::Zeile>& zeilen, const BelegBlatt::Spalte& spalte);
//! "Title total · Title total", totals in the current locale's notation.
std::string summenText(const std::vector<BelegBlatt::Zeile>& zeilen, const std::vector<BelegBlatt::Spalte>& spalten);
//! CSV text, CR LF after every line; `trenner` "," or ";" for files, a tab for the clipboard.
std::string csvText(const std::vector<BelegBlatt::Zeile>& zeilen, const std::vector<BelegBlatt::Spalte>& spalten,
                    std::string_view trenner);
//! The bytes of a one-sheet workbook.
std::string xlsx(const std::vector<BelegBlatt::Zeile>& zeilen, const std::vector<BelegBlatt::Spalte>& spalten,
                 std::string_view blattname);

}  // namespace kelvane::BelegExport
