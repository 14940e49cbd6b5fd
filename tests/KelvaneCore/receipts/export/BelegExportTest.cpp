/*
 * Follows rows of JSON values through the three exports: CSV text, a workbook and a one-line
 * summary of totals. zelle() decides from the value and its column what type a cell has, and the
 * totals are grouped by the currency found in each row. Number texts depend on ICU's default
 * locale, so tests that compare them set it first through Gebiet. The workbook tests write to a
 * temporary folder and look for XML fragments in the sheet read back.
 */
#include "KelvaneCore/receipts/export/BelegExport.h"

#include "KelvaneCore/extraction/ZipContainer.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <ctime>
#include <filesystem>

namespace kelvane {
namespace {

using BelegBlatt::Spalte;
using BelegBlatt::Zeile;
using Z = XLSXSchreiber::Zelle;

// Sets ICU's default locale for one scope. That default belongs to the whole process, so the
// destructor puts the old one back, also when a failed ASSERT leaves the test early, and later
// tests do not see it.
class Gebiet {
public:
    // The old locale is copied in the initializer list, before the body replaces it.
    explicit Gebiet(const char* name) : vorher_(icu::Locale::getDefault()) {
        // ICU functions do nothing when the status they are given already holds an error, so it
        // must start at zero.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(name), status);
    }
    ~Gebiet() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(vorher_, status);
    }

private:
    icu::Locale vorher_;
};

// One name serves as row id, document id and filename, which is also what the file column shows.
// Both optional members stay empty.
Zeile zeile(const std::string& datei, std::map<std::string, nlohmann::json> werte) {
    KBDocument d;
    d.id = datei;
    d.filename = datei;
    return Zeile{datei, d, std::nullopt, std::move(werte), std::nullopt};
}

// Splits a moment into local calendar fields, since the exported dates are meant as local days.
std::tm localDate(Date date) {
    const std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

TEST(BelegExportTest, Cells) {
    // A column is a key, a title and a flag for numbers. The flag decides how "12,50" is read: as
    // 12.5 under "net", as plain text under "note".
    const Spalte zahl{"net", "Net", true}, text{"note", "Note", false}, datei{"_file", "File", false};
    const auto r = zeile("a.pdf", {{"net", "12,50"},
                                   {"note", "12,50"},
                                   {"when", "2024-01-05"},
                                   {"stamp", "2024-01-05T10:00:00"},
                                   {"nothing", nullptr},
                                   {"list", nlohmann::json::array({1})}});
    EXPECT_EQ(BelegExport::zelle(r, zahl), Z::zahl(12.5));
    EXPECT_EQ(BelegExport::zelle(r, text), Z::text("12,50"));
    // A missing value in a number column gives an empty cell, while null in a text column gives
    // empty text. A list is written as its JSON.
    EXPECT_EQ(BelegExport::zelle(r, Spalte{"missing", "M", true}), Z::leer());
    EXPECT_EQ(BelegExport::zelle(r, Spalte{"nothing", "N", false}), Z::text(""));
    EXPECT_EQ(BelegExport::zelle(r, Spalte{"list", "L", false}), Z::text("[1]"));
    // A text that is just an ISO date becomes a date cell without any flag on the column; with a
    // time behind it, it stays text.
    const auto datum = BelegExport::zelle(r, Spalte{"when", "W", false});
    // std::get throws if the cell holds another type, so the test must stop here first.
    ASSERT_TRUE(datum.istDatum());
    EXPECT_EQ(localDate(std::get<Date>(datum.wert)).tm_mday, 5);
    EXPECT_EQ(BelegExport::zelle(r, Spalte{"stamp", "S", false}), Z::text("2024-01-05T10:00:00"));
    EXPECT_EQ(BelegExport::zelle(r, datei), Z::text("a.pdf"));
    // A value stored under "_file" goes before the document's filename.
    EXPECT_EQ(BelegExport::zelle(zeile("a.pdf", {{"_file", "other.pdf"}}), datei), Z::text("other.pdf"));
}

TEST(BelegExportTest, NoRows) {
    const std::vector<Spalte> spalten = {{"net", "Net", true}};
    // The file column is put in front although the list does not name it. Without rows there is a
    // header but no totals line.
    EXPECT_EQ(BelegExport::csvText({}, spalten, ","), "File,Net\r\n");
    EXPECT_EQ(BelegExport::summenText({}, spalten), "");
}

TEST(BelegExportTest, CsvInGerman) {
    Gebiet de("de_DE");
    const std::vector<Spalte> spalten = {{"net", "Net", true}, {"note", "Note", false}, {"when", "When", false}};
    const std::vector<Zeile> zeilen = {
        zeile("a.pdf", {{"net", 1234.5}, {"note", "=HYPERLINK(\"x\")"}, {"when", "05.01.2024"}}),
        zeile("b;c.pdf", {{"note", "-12,50"}}), zeile("d.pdf", {{"net", "n/a"}, {"note", "two\nlines"}})};
    // Fields holding the separator, a quote or a line break are quoted, and inner quotes are
    // doubled. A leading "=" gets an apostrophe so that a spreadsheet shows it as text, but
    // "-12,50" is a readable number and stays. The German date becomes ISO, and "n/a" is kept but
    // not added up.
    EXPECT_EQ(BelegExport::csvText(zeilen, spalten, ","),
              "File,Net,Note,When\r\n"
              "a.pdf,\"1234,50\",\"'=HYPERLINK(\"\"x\"\")\",2024-01-05\r\n"
              "b;c.pdf,,\"-12,50\",\r\n"
              "d.pdf,n/a,\"two\nlines\",\r\n"
              "Totals,\"1234,50\",,\r\n");
    // With a semicolon as separator the decimal comma needs no quotes. The 34 characters are the
    // 20 of the header line and the 14 up to the second semicolon of the next.
    EXPECT_EQ(BelegExport::csvText(zeilen, spalten, ";").substr(0, 34), "File;Net;Note;When\r\na.pdf;1234,50;");
    // The summary line groups thousands, which the CSV leaves out.
    EXPECT_EQ(BelegExport::summenText(zeilen, spalten), "Net 1.234,50");
}

TEST(BelegExportTest, TotalsLine) {
    Gebiet en("en_US");
    const std::vector<Spalte> spalten = {{"net", "Net", true}, {"vat", "VAT", true}, {"n", "=Count", false}};
    const std::vector<Zeile> zeilen = {zeile("a", {{"net", 1.5}, {"vat", 0.25}, {"n", 3}}),
                                       zeile("b", {{"net", "1,000"}, {"n", 4}})};
    // In this locale the comma in "1,000" groups thousands, so the sum is 1.5 + 1000.
    EXPECT_EQ(BelegExport::summe(zeilen, spalten[0]), 1001.5);
    // The column is not flagged as a number, so it has no total although its values are numbers.
    EXPECT_EQ(BelegExport::summe(zeilen, spalten[2]), std::nullopt);
    EXPECT_EQ(BelegExport::summenText(zeilen, spalten), "Net 1,001.50 \u00B7 VAT 0.25");
    // Titles are guarded against a leading "=" just like values, and a column without a total
    // stays blank in the last line.
    EXPECT_EQ(BelegExport::csvText(zeilen, spalten, "\t"),
              "File\tNet\tVAT\t'=Count\r\na\t1.50\t0.25\t3\r\nb\t1000.00\t\t4\r\nTotals\t1001.50\t0.25\t\r\n");
    // Only unreadable numbers, or a total that overflowed: no totals line, never "inf".
    const std::vector<Zeile> leer = {zeile("a", {{"net", "x"}})};
    EXPECT_EQ(BelegExport::csvText(leer, {spalten[0]}, ","), "File,Net\r\na,x\r\n");
    // Each value fits a double, whose limit is near 1.8e308, but their sum becomes infinity.
    const std::vector<Zeile> huge = {zeile("a", {{"net", 1e308}}), zeile("b", {{"net", 1e308}})};
    const std::string csv = BelegExport::csvText(huge, {spalten[0]}, ",");
    EXPECT_EQ(csv.find("inf"), std::string::npos);
    EXPECT_EQ(csv.find("Totals"), std::string::npos);
}

TEST(BelegExportTest, Workbook) {
    const std::vector<Spalte> spalten = {{"net", "Net", true}, {"note", "Note", false}};
    const std::vector<Zeile> zeilen = {zeile("a.pdf", {{"net", 19.99}, {"note", "x"}})};
    const auto folder = testing::makeTempFolder("belegexport");
    const auto datei = folder / "t.xlsx";
    testing::writeFile(datei, BelegExport::xlsx(zeilen, spalten, std::string(40, 'n')));
    auto zip = ZipContainer::open(datei);
    ASSERT_TRUE(zip);
    // The 40 characters of the title are cut to the 31 a sheet name may have.
    EXPECT_NE(zip->readAll("xl/workbook.xml")->find("name=\"" + std::string(31, 'n') + "\""), std::string::npos);
    const std::string blatt = *zip->readAll("xl/worksheets/sheet1.xml");
    EXPECT_NE(blatt.find("<t>File</t>"), std::string::npos);
    EXPECT_NE(blatt.find("<c r=\"B2\" s=\"3\"><v>19.99</v></c>"), std::string::npos);
    // The header is row 1 and the single data row is row 2, so the totals stand in row 3, in the
    // bold styles.
    EXPECT_NE(blatt.find("<row r=\"3\"><c r=\"A3\" t=\"inlineStr\" s=\"1\"><is><t xml:space=\"preserve\">Totals</t>"
                         "</is></c><c r=\"B3\" s=\"4\"><v>19.99</v></c></row>"),
              std::string::npos);
    // No numbers, no totals row.
    testing::writeFile(datei, BelegExport::xlsx(zeilen, {spalten[1]}, "Sheet"));
    // The file was overwritten, so it is opened again to read the new content.
    zip = ZipContainer::open(datei);
    ASSERT_TRUE(zip);
    EXPECT_EQ(zip->readAll("xl/worksheets/sheet1.xml")->find("Totals"), std::string::npos);
    std::filesystem::remove_all(folder);
}

// Amounts in different currencies are totalled per currency in every export; a column
// whose rows carry no currency (an attribute) is totalled as one.
TEST(BelegExportTest, TotalsPerCurrency) {
    Gebiet en("en_US");
    const std::vector<Spalte> spalten = {
        {"currency", "Currency", false}, {"grossAmount", "Gross", true}, {"attr:Pages", "Pages", true}};
    const std::vector<Zeile> zeilen = {zeile("a.pdf", {{"currency", "EUR"}, {"grossAmount", 1000}, {"attr:Pages", 2}}),
                                       zeile("b.pdf", {{"currency", "usd "}, {"grossAmount", 173.4}}),
                                       zeile("c.pdf", {{"currency", "EUR"}, {"grossAmount", 200}, {"attr:Pages", 3}})};
    // A single figure would mix currencies, so summe() gives nothing and summen() gives the parts:
    // 1000 + 200 in EUR, 173.4 in USD. "usd " is trimmed and raised to capitals for the grouping.
    EXPECT_EQ(BelegExport::summe(zeilen, spalten[1]), std::nullopt);
    EXPECT_EQ(BelegExport::summen(zeilen, spalten[1]),
              (std::vector<BelegExport::Teilsumme>{{"EUR", 1200}, {"USD", 173.4}}));
    // The pages are not split although their rows have a currency; 2 + 3 gives 5, and the row
    // without a value adds nothing.
    EXPECT_EQ(BelegExport::summe(zeilen, spalten[2]), 5);
    EXPECT_EQ(BelegExport::summenText(zeilen, spalten), "Gross 1,200.00 EUR \u00B7 173.40 USD \u00B7 Pages 5.00");
    // Each currency has its own totals line, with the code repeated in the currency column. The
    // pages total stands in the first of these lines alone, so it is not counted twice. The data
    // row keeps "usd " as it was entered.
    EXPECT_EQ(BelegExport::csvText(zeilen, spalten, ","),
              "File,Currency,Gross,Pages\r\n"
              "a.pdf,EUR,1000.00,2.00\r\n"
              "b.pdf,usd ,173.40,\r\n"
              "c.pdf,EUR,200.00,3.00\r\n"
              "Totals EUR,EUR,1200.00,5.00\r\n"
              "Totals USD,USD,173.40,\r\n");

    // A row without a currency among rows with one is not added to any of them.
    const std::vector<Zeile> ohne = {zeile("a.pdf", {{"currency", "EUR"}, {"grossAmount", 10}}),
                                     zeile("b.pdf", {{"grossAmount", 5}})};
    // The currency comes from the row's values, so the grouping works although the currency column
    // is not exported here.
    EXPECT_EQ(BelegExport::summenText(ohne, {spalten[1]}), "Gross 10.00 EUR \u00B7 5.00 (no currency)");
    EXPECT_EQ(BelegExport::csvText(ohne, {spalten[1]}, ","),
              "File,Gross\r\na.pdf,10.00\r\nb.pdf,5.00\r\nTotals EUR,10.00\r\nTotals (no currency),5.00\r\n");
    // One currency: one line, with its code.
    const std::vector<Zeile> eine = {zeile("a.pdf", {{"currency", "EUR"}, {"grossAmount", 10}})};
    EXPECT_EQ(BelegExport::summenText(eine, {spalten[1]}), "Gross 10.00 EUR");

    const auto folder = testing::makeTempFolder("belegexport");
    const auto datei = folder / "t.xlsx";
    testing::writeFile(datei, BelegExport::xlsx(zeilen, spalten, "Sheet"));
    auto zip = ZipContainer::open(datei);
    ASSERT_TRUE(zip);
    const std::string blatt = *zip->readAll("xl/worksheets/sheet1.xml");
    // Builds the XML of a bold text cell, so that the expected rows below stay readable.
    const auto text = [](const char* ref, const char* t) {
        return std::string("<c r=\"") + ref + "\" t=\"inlineStr\" s=\"1\"><is><t xml:space=\"preserve\">" + t +
               "</t></is></c>";
    };
    // One header and three data rows put the totals in rows 5 and 6.
    EXPECT_NE(blatt.find("<row r=\"5\">" + text("A5", "Totals EUR") + text("B5", "EUR") +
                         "<c r=\"C5\" s=\"4\"><v>1200</v></c><c r=\"D5\" s=\"4\"><v>5</v></c></row>"),
              std::string::npos)
        << blatt;
    // Row 6 ends at column C: the pages total was already given in row 5, and an empty cell writes
    // no element.
    EXPECT_NE(blatt.find("<row r=\"6\">" + text("A6", "Totals USD") + text("B6", "USD") +
                         "<c r=\"C6\" s=\"4\"><v>173.4</v></c></row>"),
              std::string::npos)
        << blatt;
    std::filesystem::remove_all(folder);
}

// Booleans are Boolean cells in the workbook, not the text "0"; the CSV keeps 1 and 0.
TEST(BelegExportTest, BooleansInWorkbook) {
    const std::vector<Spalte> spalten = {{"paid", "Paid", false}};
    const std::vector<Zeile> zeilen = {zeile("a.pdf", {{"paid", true}}), zeile("b.pdf", {{"paid", false}})};
    // False must come out as a Boolean cell of its own and not as an empty one.
    EXPECT_EQ(BelegExport::zelle(zeilen[1], spalten[0]), Z::wahrheit(false));
    EXPECT_EQ(BelegExport::csvText(zeilen, spalten, ","), "File,Paid\r\na.pdf,1\r\nb.pdf,0\r\n");
    const auto folder = testing::makeTempFolder("belegexport");
    const auto datei = folder / "b.xlsx";
    testing::writeFile(datei, BelegExport::xlsx(zeilen, spalten, "Sheet"));
    auto zip = ZipContainer::open(datei);
    ASSERT_TRUE(zip);
    const std::string blatt = *zip->readAll("xl/worksheets/sheet1.xml");
    // The attribute t="b" marks the value as Boolean, so a spreadsheet does not take the 1 for a
    // number.
    EXPECT_NE(blatt.find("<c r=\"B2\" t=\"b\" s=\"0\"><v>1</v></c>"), std::string::npos) << blatt;
    EXPECT_NE(blatt.find("<c r=\"B3\" t=\"b\" s=\"0\"><v>0</v></c>"), std::string::npos) << blatt;
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kelvane
