/*
 * Checks a writer that turns typed cells into the bytes of an XLSX workbook, from single
 * references and escapes up to whole archives. The early tests compare exact XML, and the last two
 * write the result of daten() to a temporary folder and let independent readers open it. These
 * need /usr/bin/python3, and the last one openpyxl as well. The style numbers in the expected XML
 * are shared by all cells: 0 plain text, 1 bold text, 2 date, 3 number, 4 bold number.
 */
#include "KelvaneCore/receipts/XLSXSchreiber.h"

#include "KelvaneCore/extraction/Zip.h"
#include "KelvaneCore/extraction/ZipContainer.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <limits>

// POSIX leaves this declaration to the program; it is passed on so that a child process gets the
// same environment as the test.
extern char** environ;

namespace kelvane {
namespace {

using Z = XLSXSchreiber::Zelle;

// Gives a moment in local time, with midnight as the default hour. std::tm counts years from 1900
// and months from 0, so 2024 and 1 become 124 and 0.
Date localDate(int y, int m, int d, int h = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    // -1 lets mktime decide whether summer time applies. A fixed value could shift the result by
    // an hour, and at midnight that is another day.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Runs a program without a shell and returns its exit code, or -1 if it did not start or did not
// end normally. The arguments are taken by value because argv needs writable characters, and its
// pointers stay valid as long as args lives.
int ausfuehren(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    // The argument list has to end with a null pointer, since no count is passed.
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The variant with "p" searches PATH, which is why "unzip" can be given without a folder.
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // Waiting also collects the child. One ended by a signal has no exit code and must not pass
    // for a 0.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(XLSXSchreiberTest, FixedParts) {
    // These parts have constant text, so a length is enough to notice an added or lost character.
    // The sizes are in bytes and must be updated with the text.
    EXPECT_EQ(XLSXSchreiber::contentTypes().size(), 686u);
    EXPECT_EQ(XLSXSchreiber::packageRelationships().size(), 298u);
    EXPECT_EQ(XLSXSchreiber::workbookRelationships().size(), 427u);
    EXPECT_EQ(XLSXSchreiber::styles().size(), 1182u);
    EXPECT_NE(XLSXSchreiber::workbook("A & B").find("<sheet name=\"A &amp; B\" sheetId=\"1\" r:id=\"rId1\"/>"),
              std::string::npos);
}

TEST(XLSXSchreiberTest, References) {
    // Columns count from 0, rows from 1. The letters have no zero digit: 26 single letters take 0
    // to 25, the 676 pairs take 26 to 701, so 702 starts the triples. XFD is the last column the
    // format allows.
    const std::pair<std::size_t, const char*> cases[] = {{0, "A"},    {25, "Z"},    {26, "AA"},
                                                         {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
    for (const auto& [index, letters] : cases) EXPECT_EQ(XLSXSchreiber::ref(index, 7), std::string(letters) + "7");
}

TEST(XLSXSchreiberTest, SerialDays) {
    // The number counts days from 30 December 1899, and the time of day is dropped: 23:00 gives
    // the same day as midnight.
    EXPECT_EQ(XLSXSchreiber::serientag(localDate(2024, 1, 1)), 45292);
    EXPECT_EQ(XLSXSchreiber::serientag(localDate(2024, 1, 1, 23)), 45292);
    // Two days lead to 1 January 1900, 31 more to 1 February and 28 more to 1 March, which makes
    // 61.
    EXPECT_EQ(XLSXSchreiber::serientag(localDate(1900, 3, 1)), 61);
    EXPECT_EQ(XLSXSchreiber::serientag(localDate(1900, 2, 28)), 59 + 1);
}

TEST(XLSXSchreiberTest, EscapingAndSheetNames) {
    // Tab, line feed and carriage return stay, while form feed and \x01 are left out. The literal
    // is split because a hex escape would otherwise take the following b as another digit.
    EXPECT_EQ(XLSXSchreiber::xml("a\"&<>'\t\n\r\f\x01"
                                 "b"),
              "a&quot;&amp;&lt;&gt;'\t\n\rb");
    // The explicit length keeps the NUL inside the string; a plain literal would end at it.
    EXPECT_EQ(XLSXSchreiber::xml(std::string("x\0y", 3)), "xy");
    EXPECT_EQ(XLSXSchreiber::xml("Größe"), "Größe");
    // What XML refuses never reaches a part: the noncharacters are left out, bytes that are
    // no UTF-8 stand as U+FFFD.
    const std::pair<std::string, std::string> texts[] = {{"a\uFFFEb\uFFFFc", "abc"},
                                                         {"a\xFF"
                                                          "b",
                                                          "a\uFFFD"
                                                          "b"},
                                                         {"a\x80"
                                                          "b",
                                                          "a\uFFFD"
                                                          "b"},
                                                         {"a\xC3", "a\uFFFD"},
                                                         {"a\xED\xA0\x80"
                                                          "b",
                                                          "a\uFFFD\uFFFD\uFFFD"
                                                          "b"},
                                                         {"\uFFFD\U0001F600", "\uFFFD\U0001F600"}};
    // Each bad byte is replaced on its own, so the three bytes of an encoded surrogate give three
    // marks, and a sequence cut off at the end gives one. A real U+FFFD and characters beyond
    // U+FFFF pass unchanged.
    for (const auto& [roh, erwartet] : texts) EXPECT_EQ(XLSXSchreiber::xml(roh), erwartet) << roh;
    const std::pair<std::string, std::string> names[] = {{"a/b: [x]", "ab x"},
                                                         {"'Quartal'", "Quartal"},
                                                         {":/?*[]", "Sheet1"},
                                                         {"", "Sheet1"},
                                                         {std::string(40, 'x'), std::string(31, 'x')},
                                                         {std::string(30, 'x') + "'y", std::string(30, 'x')},
                                                         {"Ünïcödé", "Ünïcödé"},
                                                         {"\x01\x02\uFFFF", "Sheet1"}};
    // Cutting to 31 characters comes before stripping apostrophes at the ends: 30 x and "'y" are
    // cut to 30 x and an apostrophe, which then goes too. If nothing is left, the name is
    // "Sheet1".
    for (const auto& [roh, erwartet] : names) EXPECT_EQ(XLSXSchreiber::validSheetName(roh), erwartet) << roh;
}

TEST(XLSXSchreiberTest, Widths) {
    const std::vector<std::vector<Z>> longTexts(2, {Z::text(std::string(100, 'x'))});
    // The widths fit 1.1 per character plus 2. The title counts in full, so 70 characters give 79,
    // whereas cell text counts up to 60 and gives 68.
    EXPECT_DOUBLE_EQ(XLSXSchreiber::geschaetzteBreite(0, std::string(70, 't'), longTexts), 79.0);
    EXPECT_DOUBLE_EQ(XLSXSchreiber::geschaetzteBreite(0, "tt", longTexts), 68.0);
    // A number counts as 12 characters and a date as 11, whatever the value: 12 * 1.1 + 2 is 15.2.
    // The tolerance is there because 1.1 has no exact binary form.
    EXPECT_NEAR(XLSXSchreiber::geschaetzteBreite(0, "Amount", {{Z::zahl(1)}}), 15.2, 1e-9);
    EXPECT_NEAR(XLSXSchreiber::geschaetzteBreite(0, "dd", {{Z::datum(localDate(2024, 1, 1))}}), 14.1, 1e-9);
    // Only the first 300 rows count.
    std::vector<std::vector<Z>> many(300, {Z::leer()});
    // This is row 301. Its 50 characters would give 57, so 4.2 shows that the title "ab" alone
    // decided.
    many.push_back({Z::text(std::string(50, 'x'))});
    EXPECT_NEAR(XLSXSchreiber::geschaetzteBreite(0, "ab", many), 4.2, 1e-9);
    // A width that is given is written as it is, with one decimal, and column numbers in the XML
    // start at 1.
    const std::string blatt = XLSXSchreiber::blatt({{"A", 20.0}}, {}, {});
    EXPECT_NE(blatt.find(R"(<col min="1" max="1" width="20.0" customWidth="1"/>)"), std::string::npos);
}

TEST(XLSXSchreiberTest, Cells) {
    // An afternoon hour, to show that the cell still holds the whole day.
    const Date tag = localDate(2024, 1, 1, 15);
    const std::pair<Z, std::string> cases[] = {
        {Z::text(" a<b "), R"(<c r="B3" t="inlineStr" s="0"><is><t xml:space="preserve"> a&lt;b </t></is></c>)"},
        {Z::zahl(0.1 + 0.2), R"(<c r="B3" s="3"><v>0.3</v></c>)"},
        {Z::zahl(100), R"(<c r="B3" s="3"><v>100</v></c>)"},
        {Z::zahl(1234.5), R"(<c r="B3" s="3"><v>1234.5</v></c>)"},
        {Z::zahl(12345678901), R"(<c r="B3" s="3"><v>1.23456789e+10</v></c>)"},
        {Z::zahl(std::numeric_limits<double>::infinity()), ""},
        {Z::zahl(std::nan("")), ""},
        {Z::datum(tag), R"(<c r="B3" s="2"><v>45292.000000</v></c>)"},
        {Z::leer(), ""}};
    // Column 1 and row 3 make B3. The sum 0.1 + 0.2 is written as 0.3 because the digits are
    // rounded, which also costs 12345678901 its last digit. Infinity, NaN and empty cells produce
    // no element at all.
    for (const auto& [zelle, erwartet] : cases) EXPECT_EQ(XLSXSchreiber::zellenXML(zelle, 1, 3, false), erwartet);
    EXPECT_EQ(XLSXSchreiber::zellenXML(Z::zahl(2), 0, 1, true), R"(<c r="A1" s="4"><v>2</v></c>)");
    EXPECT_EQ(XLSXSchreiber::zellenXML(Z::text("T"), 0, 1, true),
              R"(<c r="A1" t="inlineStr" s="1"><is><t xml:space="preserve">T</t></is></c>)");
    // A date keeps style 2 even when bold is asked for; text and numbers switch to 1 and 4.
    EXPECT_EQ(XLSXSchreiber::zellenXML(Z::datum(tag), 0, 1, true), R"(<c r="A1" s="2"><v>45292.000000</v></c>)");
}

TEST(XLSXSchreiberTest, Sheet) {
    const std::vector<XLSXSchreiber::Spalte> spalten = {{"File", 10.0}, {"Sum", 12.0}};
    // The third cell lies beyond the two columns and is dropped. The row with an empty cell and
    // the row without cells both still appear, so the rows after them keep their numbers.
    const std::vector<std::vector<Z>> zeilen = {{Z::text("a"), Z::zahl(1), Z::text("extra")}, {Z::leer()}, {}};
    const std::string without = XLSXSchreiber::blatt(spalten, zeilen, {});
    EXPECT_EQ(without,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">\n"
              "<cols><col min=\"1\" max=\"1\" width=\"10.0\" customWidth=\"1\"/>"
              "<col min=\"2\" max=\"2\" width=\"12.0\" customWidth=\"1\"/></cols><sheetData>"
              "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\" s=\"1\"><is><t>File</t></is></c>"
              "<c r=\"B1\" t=\"inlineStr\" s=\"1\"><is><t>Sum</t></is></c></row>"
              "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\" s=\"0\"><is><t xml:space=\"preserve\">a</t></is></c>"
              "<c r=\"B2\" s=\"3\"><v>1</v></c></row><row r=\"3\"></row><row r=\"4\"></row>"
              "</sheetData></worksheet>");
    // Totals follow the data directly: one header and three rows put them in row 5, in the bold
    // styles.
    const std::string mit = XLSXSchreiber::blatt(spalten, zeilen, {std::vector<Z>{Z::text("Totals"), Z::zahl(1)}});
    EXPECT_NE(mit.find("<row r=\"5\"><c r=\"A5\" t=\"inlineStr\" s=\"1\"><is><t xml:space=\"preserve\">Totals</t>"
                       "</is></c><c r=\"B5\" s=\"4\"><v>1</v></c></row></sheetData>"),
              std::string::npos);
    // An empty totals row is still written, here right below the header.
    EXPECT_NE(XLSXSchreiber::blatt(spalten, {}, {std::vector<Z>{}}).find("<row r=\"2\"></row></sheetData>"),
              std::string::npos);
}

TEST(XLSXSchreiberTest, TextsXmlRefusesStillGiveAWellFormedWorkbook) {
    // Refused characters go into the sheet name, a title and the cells at once. The name consists
    // of nothing else, so it has to fall back to "Sheet1".
    const std::string daten = XLSXSchreiber::daten("\uFFFF\x01", {{"Title \uFFFE", std::nullopt}},
                                                   {{Z::text("value \uFFFF")},
                                                    {Z::text("file \xE9"
                                                             "t\xE9.pdf")},
                                                    {Z::text(std::string("nul\0", 4))}},
                                                   {});
    const auto folder = testing::makeTempFolder("xlsx");
    const auto datei = folder / "probe.xlsx";
    testing::writeFile(datei, daten);
    // The parser raises an error on malformed XML, and an uncaught error or failed assert ends
    // Python with a code other than 0. With -c the path arrives as sys.argv[1].
    EXPECT_EQ(ausfuehren({"/usr/bin/python3", "-c",
                          "import sys, zipfile, xml.dom.minidom as m\n"
                          "z = zipfile.ZipFile(sys.argv[1])\n"
                          "[m.parseString(z.read(n)) for n in z.namelist()]\n"
                          "w = m.parseString(z.read('xl/workbook.xml'))\n"
                          "assert w.getElementsByTagName('sheet')[0].getAttribute('name') == 'Sheet1'\n",
                          datei.string()}),
              0);
    std::filesystem::remove_all(folder);
}

TEST(XLSXSchreiberTest, WorkbookReadsBack) {
    const std::string daten =
        XLSXSchreiber::daten("a/b: [x]", {{"File", std::nullopt}, {"Amount", std::nullopt}, {"Date", std::nullopt}},
                             {{Z::text("r.pdf"), Z::zahl(19.99), Z::datum(localDate(2024, 1, 1))}},
                             {std::vector<Z>{Z::text("Totals"), Z::zahl(19.99), Z::leer()}});
    const auto folder = testing::makeTempFolder("xlsx");
    const auto datei = folder / "probe.xlsx";
    testing::writeFile(datei, daten);
    auto container = ZipContainer::open(datei);
    // Stops the test here, because the next steps dereference the container.
    ASSERT_TRUE(container);
    const char* names[] = {"[Content_Types].xml",        "_rels/.rels",   "xl/workbook.xml",
                           "xl/_rels/workbook.xml.rels", "xl/styles.xml", "xl/worksheets/sheet1.xml"};
    for (const char* name : names) {
        const auto teil = container->readAll(name);
        ASSERT_TRUE(teil) << name;
        // zlib serves as the reference for the project's own checksum; the leading :: picks its
        // global function.
        EXPECT_EQ(Zip::crc32(*teil),
                  static_cast<std::uint32_t>(
                      ::crc32(0L, reinterpret_cast<const Bytef*>(teil->data()), static_cast<uInt>(teil->size()))));
    }
    EXPECT_NE(container->readAll("xl/workbook.xml")->find("name=\"ab x\""), std::string::npos);
    if (std::filesystem::exists("/usr/bin/unzip")) {
        // Has unzip test every entry, an archive check that does not depend on the project's own
        // reader.
        EXPECT_EQ(ausfuehren({"unzip", "-tqq", datei.string()}), 0);
    }
    // Every part is well-formed XML.
    if (std::filesystem::exists("/usr/bin/python3")) {
        // The count of six matches the names above, so a part added to the archive has to be added
        // there too.
        EXPECT_EQ(ausfuehren({"/usr/bin/python3", "-c",
                              "import sys, zipfile, xml.dom.minidom as m\n"
                              "z = zipfile.ZipFile(sys.argv[1])\n"
                              "assert len(z.namelist()) == 6\n"
                              "[m.parseString(z.read(n)) for n in z.namelist()]\n",
                              datei.string()}),
                  0);
    }
    // A spreadsheet library reads the cells, their formats and the bold header and totals
    // (set-up installs Debian's python3-openpyxl for this).
    EXPECT_EQ(
        ausfuehren({"/usr/bin/python3", "-c",
                    "import sys, datetime, openpyxl\n"
                    "s = openpyxl.load_workbook(sys.argv[1]).active\n"
                    "assert s.title == 'ab x', s.title\n"
                    "assert s['A1'].value == 'File' and s['A1'].font.b\n"
                    "assert s['B2'].value == 19.99 and s['B2'].number_format == '#,##0.00', s['B2'].number_format\n"
                    "assert s['C2'].value == datetime.datetime(2024, 1, 1), s['C2'].value\n"
                    "assert s['A3'].value == 'Totals' and s['A3'].font.b and s['B3'].font.b\n",
                    datei.string()}),
        0);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace kelvane
