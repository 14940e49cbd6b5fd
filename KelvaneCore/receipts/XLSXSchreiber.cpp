/*
 * Builds a minimal one-sheet XLSX workbook in memory: daten() produces each XML part as text and
 * packs them into a zip archive. The parts depend on each other by fixed names, relationship ids
 * and style numbers, so a change to one usually needs the matching change in another. blatt()
 * writes the sheet itself, with a bold header row, the data rows and then bold total rows, and
 * hands each of their cells to zellenXML(), which picks markup and style by the type of the value.
 */
#include "KelvaneCore/receipts/XLSXSchreiber.h"

#include "KelvaneCore/extraction/Zip.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/services/TextUnits.h"
#include "KelvaneCore/services/XMLText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace kelvane {

namespace {

constexpr std::string_view declaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view nsTypes = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view nsRelationships = "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view nsMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
// Used twice: as the namespace of the r: prefix in the workbook and as the stem of the
// relationship types, which append "/officeDocument", "/worksheet" or "/styles".
constexpr std::string_view nsDokument = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Joins with line feeds between the lines and none after the last.
std::string zeilenText(std::initializer_list<std::string> zeilen) {
    std::string out;
    bool first = true;
    for (const auto& z : zeilen) {
        if (!first) out += '\n';
        out += z;
        first = false;
    }
    return out;
}

// printf in the C locale: the process keeps "C" for numbers (the window puts it back after
// Qt applied the user's), and snprintf with it writes "." without grouping.
template <typename... A>
std::string format(const char* muster, A... args) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, muster, args...);
    // snprintf reports an error as a negative count, which becomes an empty string here.
    return std::string(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
long long daysSince1970(long long y, unsigned m, unsigned d) {
    // Counts years from March, so that a leap day is the last day of its year. January and
    // February belong to the year before: 1970-01-01 is computed with y = 1969.
    y -= m <= 2;
    // Rounds down for negative years too: -1 gives era -1, where plain division would give 0 and
    // leave a negative year of the era.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, from 0: 1 March gives 0, 31 December 305 and 1 January 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 moves day 0 to 1970-01-01. For that date: 4
    // * 146097 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace

// Relationship parts get their type from the "rels" extension. The workbook, sheet and style parts
// need an override each, since "xml" alone only says application/xml, and the part names must
// match the archive paths in daten().
std::string XLSXSchreiber::contentTypes() {
    return zeilenText(
        {std::string(declaration), "<Types xmlns=\"" + std::string(nsTypes) + "\">",
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)",
         R"(<Default Extension="xml" ContentType="application/xml"/>)",
         R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)",
         R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)",
         R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)",
         "</Types>"});
}

std::string XLSXSchreiber::packageRelationships() {
    return zeilenText({std::string(declaration), "<Relationships xmlns=\"" + std::string(nsRelationships) + "\">",
                       "<Relationship Id=\"rId1\" Type=\"" + std::string(nsDokument) +
                           "/officeDocument\" Target=\"xl/workbook.xml\"/>",
                       "</Relationships>"});
}

// The r:id "rId1" must be the id that workbookRelationships() gives to the worksheet. The name is
// only escaped here; daten() has already made it a valid sheet name.
std::string XLSXSchreiber::workbook(std::string_view blattname) {
    return zeilenText({std::string(declaration),
                       "<workbook xmlns=\"" + std::string(nsMain) + "\" xmlns:r=\"" + std::string(nsDokument) + "\">",
                       "<sheets><sheet name=\"" + xml(blattname) + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets>",
                       "</workbook>"});
}

std::string XLSXSchreiber::workbookRelationships() {
    return zeilenText(
        {std::string(declaration), "<Relationships xmlns=\"" + std::string(nsRelationships) + "\">",
         "<Relationship Id=\"rId1\" Type=\"" + std::string(nsDokument) +
             "/worksheet\" Target=\"worksheets/sheet1.xml\"/>",
         "<Relationship Id=\"rId2\" Type=\"" + std::string(nsDokument) + "/styles\" Target=\"styles.xml\"/>",
         "</Relationships>"});
}

// Cells refer to the cellXfs entries by position, so their order is fixed by zellenXML(): 0 plain,
// 1 bold, 2 date, 3 number with two decimals, 4 the same in bold. A new format belongs at the end,
// with the count raised. The first two fills are reserved by the format and stay even though no
// cell style uses the second.
std::string XLSXSchreiber::styles() {
    return zeilenText(
        {std::string(declaration), "<styleSheet xmlns=\"" + std::string(nsMain) + "\">",
         R"(<numFmts count="1"><numFmt numFmtId="164" formatCode="#,##0.00"/></numFmts>)",
         R"(<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font><font><b/><sz val="11"/><name val="Calibri"/></font></fonts>)",
         R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)",
         R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)",
         R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)",
         R"(<cellXfs count="5">)", R"(<xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>)",
         R"(<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>)",
         R"(<xf numFmtId="14" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)",
         R"(<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>)",
         R"(<xf numFmtId="164" fontId="1" fillId="0" borderId="0" xfId="0" applyNumberFormat="1" applyFont="1"/>)",
         "</cellXfs>", R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)",
         "</styleSheet>"});
}

std::string XLSXSchreiber::daten(std::string_view blattname, const std::vector<Spalte>& spalten,
                                 const std::vector<std::vector<Zelle>>& zeilen,
                                 const std::vector<std::vector<Zelle>>& summen) {
    return Zip::archiv({{"[Content_Types].xml", contentTypes()},
                        {"_rels/.rels", packageRelationships()},
                        {"xl/workbook.xml", workbook(validSheetName(blattname))},
                        {"xl/_rels/workbook.xml.rels", workbookRelationships()},
                        {"xl/styles.xml", styles()},
                        {"xl/worksheets/sheet1.xml", blatt(spalten, zeilen, summen)}});
}

std::string XLSXSchreiber::validSheetName(std::string_view name) {
    std::string out;
    for (const char c : xmlAllowedText(name))
        if (std::string_view(":\\/?*[]").find(c) == std::string_view::npos) out += c;
    const auto stripApostrophes = [](std::string& s) {
        while (!s.empty() && s.front() == '\'') s.erase(0, 1);
        while (!s.empty() && s.back() == '\'') s.pop_back();
    };
    // Runs before the cut, so that leading apostrophes do not use up part of the 31 characters.
    stripApostrophes(out);
    out = prefixCharacters(out, 31);
    stripApostrophes(out);  // the cut may end on one
    return out.empty() ? "Sheet1" : out;
}

std::string XLSXSchreiber::xml(std::string_view text) {
    return xmlEscaped(text);
}

// The column counts from 0, the row from 1: (0, 1) is "A1".
std::string XLSXSchreiber::ref(std::size_t spalte, std::size_t zeile) {
    std::string letters;
    std::size_t i = spalte;
    while (true) {
        letters.insert(letters.begin(), static_cast<char>('A' + i % 26));
        if (i <= 25) break;
        // Column letters have no zero digit, hence the -1. Column 25 is "Z", 26 is "AA", and 27
        // gives "B" first, then 27 / 26 - 1 = 0 puts "A" before it.
        i = i / 26 - 1;
    }
    return letters + std::to_string(zeile);
}

// Takes the calendar day in the local time zone and drops the time of day, so the result is a
// whole number. 1970-01-01 gives 25569.
double XLSXSchreiber::serientag(Date datum) {
    const std::time_t t = std::chrono::system_clock::to_time_t(datum);
    std::tm tm{};
    localtime_r(&t, &tm);
    const long long tag =
        daysSince1970(tm.tm_year + 1900LL, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday));
    // Counting from 1899-12-30 gives Excel's day numbers from 1 March 1900 on, because Excel
    // counts a 29 February 1900 that did not exist.
    return static_cast<double>(tag - daysSince1970(1899, 12, 30));
}

// The s values are positions in the cellXfs list of styles(). Dates have no bold variant and
// ignore the flag. A value of no handled type yields no cell at all, which leaves that place in
// the row empty.
std::string XLSXSchreiber::zellenXML(const Zelle& zelle, std::size_t spalte, std::size_t zeile, bool fett) {
    const std::string r = ref(spalte, zeile);
    // Inline text keeps the string in the sheet, so the archive needs no shared-strings part.
    // xml:space keeps leading and trailing blanks.
    if (const auto* t = std::get_if<std::string>(&zelle.wert))
        return "<c r=\"" + r + "\" t=\"inlineStr\" s=\"" + (fett ? "1" : "0") + "\"><is><t xml:space=\"preserve\">" +
               xml(*t) + "</t></is></c>";
    if (const auto* z = std::get_if<double>(&zelle.wert)) {
        if (!std::isfinite(*z)) return {};  // an overflowed total: an empty cell, never "inf"
        // Ten significant digits hide binary rounding: 0.1 + 0.2 is written as 0.3.
        return "<c r=\"" + r + "\" s=\"" + (fett ? "4" : "3") + "\"><v>" + format("%.10g", *z) + "</v></c>";
    }
    if (const auto* d = std::get_if<Date>(&zelle.wert))
        return "<c r=\"" + r + "\" s=\"2\"><v>" + format("%.6f", serientag(*d)) + "</v></c>";
    if (const auto* b = std::get_if<bool>(&zelle.wert))
        return "<c r=\"" + r + "\" t=\"b\" s=\"" + (fett ? "1" : "0") + "\"><v>" + (*b ? "1" : "0") + "</v></c>";
    return {};
}

// Takes the longest content in characters, then adds a tenth and 2 for padding. A title of 12
// characters over an empty column gives 12 * 1.1 + 2 = 15.2. Text counts for at most 60, so one
// long cell cannot stretch the column beyond 68; the title itself is not capped.
double XLSXSchreiber::geschaetzteBreite(std::size_t spalte, std::string_view titel,
                                        const std::vector<std::vector<Zelle>>& zeilen) {
    std::size_t breite = graphemeCount(titel);
    // Looks at the first 300 rows only, which bounds the work on long tables. Longer text further
    // down does not widen the column.
    const std::size_t bis = std::min<std::size_t>(zeilen.size(), 300);
    for (std::size_t i = 0; i < bis; ++i) {
        // Rows may be shorter than the column list.
        if (spalte >= zeilen[i].size()) continue;
        const auto& wert = zeilen[i][spalte].wert;
        if (const auto* t = std::get_if<std::string>(&wert))
            breite = std::max(breite, std::min<std::size_t>(graphemeCount(*t), 60));
        else if (std::holds_alternative<double>(wert))
            breite = std::max<std::size_t>(breite, 12);
        else if (std::holds_alternative<Date>(wert))
            breite = std::max<std::size_t>(breite, 11);
        else if (std::holds_alternative<bool>(wert))
            breite = std::max<std::size_t>(breite, 6);
    }
    return static_cast<double>(breite) * 1.1 + 2;
}

std::string XLSXSchreiber::blatt(const std::vector<Spalte>& spalten, const std::vector<std::vector<Zelle>>& zeilen,
                                 const std::vector<std::vector<Zelle>>& summen) {
    std::string out;
    out += declaration;
    out += '\n';
    out += "<worksheet xmlns=\"" + std::string(nsMain) + "\">\n<cols>";
    for (std::size_t j = 0; j < spalten.size(); ++j) {
        // A width set on the column wins over the estimate.
        const double breite = spalten[j].breite ? *spalten[j].breite : geschaetzteBreite(j, spalten[j].titel, zeilen);
        const std::string n = std::to_string(j + 1);
        out += "<col min=\"" + n + "\" max=\"" + n + "\" width=\"" + format("%.1f", breite) + "\" customWidth=\"1\"/>";
    }
    out += "</cols><sheetData><row r=\"1\">";
    for (std::size_t j = 0; j < spalten.size(); ++j)
        out += "<c r=\"" + ref(j, 1) + "\" t=\"inlineStr\" s=\"1\"><is><t>" + xml(spalten[j].titel) + "</t></is></c>";
    out += "</row>";
    // Cells beyond the last column are dropped, and a short row just ends early.
    const auto zeile = [&](const std::vector<Zelle>& cells, std::size_t nummer, bool fett) {
        out += "<row r=\"" + std::to_string(nummer) + "\">";
        for (std::size_t j = 0; j < cells.size() && j < spalten.size(); ++j)
            out += zellenXML(cells[j], j, nummer, fett);
        out += "</row>";
    };
    // Row 1 is the header, so data starts at row 2. With three data rows they take 2 to 4 and the
    // first total row is 5.
    for (std::size_t i = 0; i < zeilen.size(); ++i) zeile(zeilen[i], i + 2, false);
    for (std::size_t i = 0; i < summen.size(); ++i) zeile(summen[i], zeilen.size() + 2 + i, true);
    out += "</sheetData></worksheet>";
    return out;
}

}  // namespace kelvane
