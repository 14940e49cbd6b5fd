/*
 * Checks the way from a model's JSON reading of a form to header values and table rows, and from
 * there to CSV. One list of objects becomes the rows, plain values become the header, and the
 * check marks are lifted out of each row into fields of their own. CSV output depends on the
 * locale for its separator and on the rows for its columns.
 */
#include "KelvaneCore/documents/Formularzeilen.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kelvane {
namespace {

using J = nlohmann::json;

Date tag(int y, int m, int d) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_hour = 12;
    // Lets mktime work out daylight saving time itself. Noon keeps an hour's shift from tipping
    // the date into another day.
    tm.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

TEST(FormularzeilenTest, HeaderAndRows) {
    const J auslesung = {
        {"supplier", "ACME"},
        {"note", nullptr},
        {"rowsMatch", false},
        {"tags", J::array({"a", "b"})},
        {"positions", J::array({{{"a", 1}}, {{"a", 2}}})},
        {"items",
         J::array({{{"qty", 2.5}, {"ok", true}, {"checkFailed", true}, {"computedField", "ok"}, {"sub", {{"x", 1}}}},
                   {{"qty", 3}, {"checkFailed", "yes"}, {"computedField", 4}}})}};
    const auto out = Formularzeilen::ausAuslesung(auslesung);
    // A null becomes an empty string, while rowsMatch and the list of plain strings do not reach
    // the header.
    EXPECT_EQ(out.kopf, (std::map<std::string, std::string>{{"note", ""}, {"supplier", "ACME"}}));
    ASSERT_EQ(out.zeilen.size(), 2u);  // items sorts before positions
    EXPECT_EQ(out.zeilen[0], (KBDocumentRow{{{"ok", "true"}, {"qty", "2.5"}, {"sub", R"({"x":1})"}}, true, "ok"}));
    // Marks of the wrong type are ignored, "yes" giving false and 4 giving no field, but they are
    // still kept out of the values.
    EXPECT_EQ(out.zeilen[1], (KBDocumentRow{{{"qty", "3"}}, false, std::nullopt}));
    EXPECT_TRUE(Formularzeilen::ausAuslesung(J{{"list", J::array({"a", 1})}}).zeilen.empty());
}

TEST(FormularzeilenTest, ColumnOrder) {
    const std::vector<KBDocumentRow> rows = {
        {{{"Remarks", ""}, {"Menge", ""}, {"Artikel", ""}}, false, {}},
        {{{"Farbe", ""}, {"Gut", ""}, {"Ausschuss", ""}, {"Zone", ""}, {"alpha", ""}}, false, {}}};
    // Columns are gathered from all rows. Known names come in a fixed order, others follow by
    // character code, which puts "Zone" before "alpha", and Remarks goes last.
    EXPECT_EQ(Formularzeilen::spalten(rows),
              (std::vector<std::string>{"Artikel", "Menge", "Gut", "Ausschuss", "Farbe", "Zone", "alpha", "Remarks"}));
}

TEST(FormularzeilenTest, CSV) {
    EXPECT_EQ(Formularzeilen::csv({}, "de_DE", std::nullopt), "Document;Date;Type;#;Check\r\n");
    // Covers the cell rules: a leading = or @ gets an apostrophe so that a spreadsheet shows text
    // and runs no formula, while the negative number -12,5 stays as it is. A separator or a quote
    // inside a cell makes it quoted, with inner quotes doubled. Numbering starts again for each
    // document.
    const std::vector<Formularzeilen::Dokument> docs = {
        {"Lieferschein",
         tag(2024, 3, 1),
         std::string("Form"),
         {{{{"Menge", "-12,5"}, {"Notiz", "a;b"}}, false, {}},
          {{{"Menge", "=1+2"}, {"Notiz", "x,y \"q\""}}, true, std::string("Menge")},
          {{{"Menge", "@cmd"}}, true, {}}}},
        {"Leer", tag(2024, 3, 2), std::nullopt, {{{{"Menge", "1"}}, false, {}}}}};
    EXPECT_EQ(Formularzeilen::csv(docs, "de_DE", std::nullopt),
              "Document;Date;Type;#;Menge;Notiz;Check\r\n"
              "Lieferschein;2024-03-01;Form;1;-12,5;\"a;b\";OK\r\n"
              "Lieferschein;2024-03-01;Form;2;'=1+2;\"x,y \"\"q\"\"\";Menge computed\r\n"
              "Lieferschein;2024-03-01;Form;3;'@cmd;;check\r\n"
              "Leer;2024-03-02;;1;1;;OK\r\n");
    EXPECT_EQ(Formularzeilen::csv(docs, "en_US", std::nullopt).substr(0, 24), "Document,Date,Type,#,Men");
    // An explicit separator overrides the one from the locale.
    EXPECT_EQ(Formularzeilen::csv({}, "en_US", std::string("\t")), "Document\tDate\tType\t#\tCheck\r\n");
    const auto buddhist = Formularzeilen::csv(docs, "th_TH", std::nullopt, "buddhist");
    // The Buddhist calendar is 543 years ahead: 2024 + 543 = 2567.
    EXPECT_NE(buddhist.find("2567-03-01"), std::string::npos);
}

TEST(KBDocumentRowTest, JSONForm) {
    const KBDocumentRow row{{{"a", "1"}}, true, std::string("a")};
    EXPECT_EQ(KBDocumentRow::fromJSON(row.toJSON()), row);
    // checkFailed is required when reading a row back; the computed field may be absent.
    EXPECT_FALSE(KBDocumentRow::fromJSON(J{{"values", J::object()}}));
    EXPECT_EQ(KBDocumentRow::fromJSON(J{{"values", J::object()}, {"checkFailed", false}}), KBDocumentRow{});
    EXPECT_EQ(row.valuesJSON(), R"({"a":"1"})");
    EXPECT_TRUE(KBDocumentRow::valuesAusJSON(R"({"a":1})").empty());
}

}  // namespace
}  // namespace kelvane
