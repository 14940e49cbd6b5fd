// Field column widths, switching field columns in a real settings file, and the display
// text of field values in German and US English.
#include "Kelvane/knowledge/browser/FieldColumns.h"

#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace kelvane::KBBrowser {
namespace {

// Covers three things a field column needs: its width, its place in the stored column list, and
// the text shown for its values. Widths and list changes are checked on plain values first, then
// the toggle runs against a settings file to show that the list is written back. The display tests
// give the same JSON value to formatters of different locales, with the column's numeric flag as
// second input.
BelegBlatt::Spalte spalte(const std::string& id, bool numerisch) {
    BelegBlatt::Spalte s;
    s.id = id;
    s.titel = id;
    s.numerisch = numerisch;
    return s;
}

TEST(FieldColumnsTest, WidthIsTheStoredEntryElseTheDefault) {
    // Field widths are stored under "beleg:" plus the column id, which keeps a field called "name"
    // apart from the table's own name column.
    const std::map<std::string, double> widths = {{"beleg:betrag", 37}, {"name", 500}, {"beleg:x", 1000.5}};
    EXPECT_EQ(belegBreite(spalte("betrag", true), widths), 37);  // unchanged, no minimum here
    EXPECT_EQ(belegBreite(spalte("x", false), widths), 1000.5);  // nor a maximum
    // Without an entry the default depends on the numeric flag: 90 for numbers, 140 for text.
    EXPECT_EQ(belegBreite(spalte("summe", true), widths), 90);
    EXPECT_EQ(belegBreite(spalte("name", false), widths), 140);  // the name column's entry is not a field's
}

TEST(FieldColumnsTest, ToggleRewritesTheListNormalised) {
    struct Case {
        std::string raw;
        std::string id;
        std::string expected;
    };
    // The list is split at "|" and empty pieces vanish; a present id is removed, an absent one is
    // appended. So "a||b|" with "c" becomes "a|b|c", and "ab|b" with "a" finds no whole piece "a"
    // and gains one at the end.
    const Case cases[] = {
        {"a||b|", "b", "a"},     {"a||b|", "c", "a|b|c"}, {"", "a", "a"},
        {"a", "a", ""},          {"|||", "a", "a"},       {"a|b|a", "a", "b|a"},  // only the first one goes
        {"ab|b", "a", "ab|b|a"},                                                  // whole pieces only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw + " / " + c.id);
        EXPECT_EQ(toggledBelegColumns(c.raw, c.id), c.expected);
    }
}

TEST(FieldColumnsTest, ToggleTwiceLeavesTheSettingNormalised) {
    kelvane::testing::TempHome home;
    SettingsStore settings(home.path() / "settings.json", nullptr);
    settings.set(belegColumnsKey, "a||b|");
    toggleBelegColumn(settings, spalte("c", false));
    EXPECT_EQ(settings.string(belegColumnsKey), "a|b|c");
    // The second toggle brings back the same columns but not the same string: the empty pieces of
    // "a||b|" are gone for good.
    toggleBelegColumn(settings, spalte("c", false));
    EXPECT_EQ(settings.string(belegColumnsKey), "a|b");
    // A second store on the same path reads what reached the file, not what the first one holds in
    // memory.
    SettingsStore reread(home.path() / "settings.json", nullptr);
    EXPECT_EQ(reread.string(belegColumnsKey), "a|b");
    SettingsStore empty(home.path() / "other.json", nullptr);
    // A store that has no such setting yet behaves like an empty list.
    toggleBelegColumn(empty, spalte("x", true));
    EXPECT_EQ(empty.string(belegColumnsKey), "x");
}

TEST(FieldColumnsTest, DisplayTextOfFieldValues) {
    const BelegAnzeige german("de_DE");
    const BelegAnzeige american("en_US");
    using nlohmann::json;
    struct Case {
        const char* name;
        json wert;
        bool numerisch;
        std::string de;
        std::string us;
    };
    // Whether a text is a date is decided by the text, not by the numeric flag. That flag matters
    // for number texts: "12.5" stays as it is in a text column and becomes "12,50" in a numeric
    // one. Fractions get two rounded decimals, so -3.256 shows as -3.26, while a whole 42.0 shows
    // none.
    const Case cases[] = {
        {"date text", "2024-03-05", false, "05.03.2024", "03/05/2024"},
        {"date in a numeric column", "2024-03-05", true, "05.03.2024", "03/05/2024"},
        {"German date text", "05.03.2024", false, "05.03.2024", "03/05/2024"},
        {"date with a time stays text", "2024-03-05T10:15:00", false, "2024-03-05T10:15:00", "2024-03-05T10:15:00"},
        {"fraction", 1234.5, true, "1.234,50", "1,234.50"},
        {"whole double", 42.0, true, "42", "42"},
        {"million", 1000000, true, "1.000.000", "1,000,000"},
        {"number in a text column", 1234.5, false, "1.234,50", "1,234.50"},
        {"number text in a text column", "12.5", false, "12.5", "12.5"},
        {"number text in a numeric column", "12.5", true, "12,50", "12.50"},
        {"negative", -3.256, true, "-3,26", "-3.26"},
        {"text in a numeric column", "offen", true, "offen", "offen"},
        {"null", nullptr, false, "", ""},
        {"null in a numeric column", nullptr, true, "", ""},
        {"long text", "Rechnung Nr. 4711 vom März", false, "Rechnung Nr. 4711 vom März", "Rechnung Nr. 4711 vom März"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(german.format(c.wert, c.numerisch), c.de);
        EXPECT_EQ(american.format(c.wert, c.numerisch), c.us);
    }
}

TEST(FieldColumnsTest, BooleanShowsAsPlainText) {
    const BelegAnzeige american("en_US");
    // If einfachText gave nothing, plain would be empty; the literal "Yes" and "No" below keep the
    // comparison from passing on that.
    const std::string plain = Belegfelder::einfachText(nlohmann::json(true)).value_or("");
    EXPECT_EQ(american.format(true, false), plain);
    EXPECT_EQ(american.format(true, true), plain);
    EXPECT_EQ(american.format(true, false), "Yes");
    EXPECT_EQ(american.format(false, true), "No");
}

// The amounts of one column read one way, whole or not, number or text.
TEST(FieldColumnsTest, AmountsOfOneColumnReadAlike) {
    const BelegAnzeige american("en_US");
    using nlohmann::json;
    // The third argument marks an amount column, where whole numbers keep their decimals: 250
    // shows as "250.00", while 42.0 without it shows as "42".
    for (const auto& [wert, shown] : std::vector<std::pair<json, std::string>>{
             {250, "250.00"}, {-40, "-40.00"}, {"1190.50", "1,190.50"}, {1190.5, "1,190.50"}})
        EXPECT_EQ(american.format(wert, true, true), shown) << wert.dump();
    // The numeric flag alone is not enough and neither is the id: grossAmount without the flag
    // fails, as do a numeric attribute and the internal _size.
    EXPECT_TRUE(istBetragSpalte(spalte("grossAmount", true)));
    EXPECT_FALSE(istBetragSpalte(spalte("grossAmount", false)));
    EXPECT_FALSE(istBetragSpalte(spalte("attr:Pages", true)));
    EXPECT_FALSE(istBetragSpalte(spalte("_size", true)));
}

}  // namespace
}  // namespace kelvane::KBBrowser
