/*
 * Checks how a receipt's JSON fields become table columns and how an edited cell is written back.
 * flacheWerte turns the record into a flat map from dotted key to cell value, and spalten derives
 * ordered, titled columns from such maps, with user titles from the SettingsStore. wertSetzen goes
 * the other way and resolves a dotted key inside felderJSON. The keys _type, _date and _details
 * stand for members of the record itself, not for JSON fields.
 */
#include "KelvaneCore/receipts/Belegfelder.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using J = nlohmann::json;
using Werte = std::map<std::string, J>;

// The values are positional, so they have to follow the member order of Belegdatensatz. Type, date
// and details stay empty, so their cells appear only where a test sets them.
Belegdatensatz satz(const std::string& felder) {
    return Belegdatensatz{"d",          "p",    std::nullopt, "f",          std::nullopt, std::nullopt,
                          std::nullopt, felder, Date{},       std::nullopt, std::nullopt, std::nullopt};
}

std::vector<std::string> ids(const std::vector<BelegBlatt::Spalte>& spalten) {
    std::vector<std::string> out;
    for (const auto& s : spalten) out.push_back(s.id);
    return out;
}

class BelegColumnsTest : public ::testing::Test {
protected:
    testing::TempHome home;
    // Members are built in declaration order, so home has to stay above settings, whose path comes
    // from it. GoogleTest creates a new fixture for each test, so titles set in one do not reach
    // the next.
    SettingsStore settings{home.path() / "settings.json", nullptr};
};

TEST_F(BelegColumnsTest, Flattening) {
    // Nested objects become dotted keys, a list of objects its length, and a list of plain values
    // a joined text without its null. An empty object and a null give no cell.
    auto s = satz(R"({"issuer":{"name":"ACME","vatId":"DE1"},"lineItems":[{"a":1},{"a":2}],)"
                  R"("tags":["a",null,3],"empty":{},"none":null})");
    s.dokumenttyp = "Invoice";
    EXPECT_EQ(Belegfelder::flacheWerte(s), (Werte{{"_type", "Invoice"},
                                                  {"issuer.name", "ACME"},
                                                  {"issuer.vatId", "DE1"},
                                                  {"lineItems", 2},
                                                  {"tags", "a, 3"}}));
    EXPECT_EQ(Belegfelder::flacheWerte(satz(R"({"list":[],"flag":[true,false]})")),
              (Werte{{"list", ""}, {"flag", "Yes, No"}}));
    // A JSON root that is not an object gives no field cells. An empty datum still gives a cell,
    // while empty details give none.
    auto eigene = satz("[1]");
    eigene.datum = "";
    eigene.details = "";
    EXPECT_EQ(Belegfelder::flacheWerte(eigene), (Werte{{"_date", ""}}));
    EXPECT_EQ(Belegfelder::flacheWerte(satz("not json")), Werte{});
    // A key with a dot and a nested path meet in one column.
    EXPECT_EQ(Belegfelder::flacheWerte(satz(R"({"a.b":1})")), (Werte{{"a.b", 1}}));
}

TEST_F(BelegColumnsTest, Columns) {
    EXPECT_EQ(ids(Belegfelder::spalten({}, settings)), (std::vector<std::string>{"_type", "_date", "_details"}));
    // Known keys come first by rank, then unknown ones in natural order regardless of case (Item2,
    // item9, item10), and urls last. blank holds just white space and gets no column.
    const std::vector<Werte> zeilen = {
        {{"urls", "x"}, {"item10", "a"}, {"grossAmount", "1"}, {"item9", "b"}, {"netAmount", 1}, {"_type", "T"}},
        {{"Item2", "c"}, {"blank", " \t"}}};
    EXPECT_EQ(ids(Belegfelder::spalten(zeilen, settings)),
              (std::vector<std::string>{"_type", "_date", "_details", "netAmount", "grossAmount", "Item2", "item9",
                                        "item10", "urls"}));

    // 4 numbers in 5 filled rows is numeric, 3 in 4 is not; dates only up to 10 characters.
    std::vector<Werte> zahlen;
    for (const J& v : {J(1), J("2,5"), J("3"), J(4), J("x")}) zahlen.push_back({{"a", v}, {"b", v}});
    // b ends up as 1, "2,5", "3" and "y": three numbers in four rows, 75 %, against 80 % for a.
    zahlen[4].erase("b");
    zahlen[3].erase("b");
    zahlen[3]["b"] = "y";
    for (int i = 0; i < 3; ++i) zahlen[static_cast<std::size_t>(i)]["d"] = "2024-01-0" + std::to_string(i + 1);
    for (int i = 0; i < 3; ++i) zahlen[static_cast<std::size_t>(i)]["t"] = "2024-01-01T10:00:00";
    const auto spalten = Belegfelder::spalten(zahlen, settings);
    const auto findRow = [&](const std::string& id) {
        return *std::find_if(spalten.begin(), spalten.end(), [&](const auto& s) { return s.id == id; });
    };
    EXPECT_TRUE(findRow("a").numerisch);
    EXPECT_FALSE(findRow("b").numerisch);
    EXPECT_TRUE(findRow("d").istDatum);
    EXPECT_FALSE(findRow("t").istDatum);
    EXPECT_TRUE(findRow("_date").istDatum);
}

TEST_F(BelegColumnsTest, Titles) {
    // A capital after a small letter or digit starts a new word, while a run like VAT stays whole.
    // Parts after a dot get a capital, words after an underscore do not. The umlaut cases need
    // real Unicode letters, since ü takes two bytes in UTF-8. netAmount and _date have fixed
    // titles.
    const std::pair<const char*, const char*> cases[] = {{"lineItems", "Line Items"},
                                                         {"senderVATNumber", "Sender VAT Number"},
                                                         {"total_amount", "Total amount"},
                                                         {"line2Total", "Line2 Total"},
                                                         {"issuer.iban", "Issuer Iban"},
                                                         {"recipient.address", "Recipient Address"},
                                                         {"größeÜbersicht", "Größe Übersicht"},
                                                         {"überblick", "Überblick"},
                                                         {"netAmount", "Net"},
                                                         {"_date", "Date"}};
    for (const auto& [key, titel] : cases) EXPECT_EQ(Belegfelder::standardTitel(key), titel) << key;
    EXPECT_EQ(Belegfelder::rang("urls"), 2000);
    EXPECT_EQ(Belegfelder::rang("grossAmount"), 7);
    EXPECT_EQ(Belegfelder::rang("other"), 1000);

    // An empty user title does not count, so vatAmount keeps its standard one.
    Belegfelder::setEigeneTitel({{"netAmount", "Netto"}, {"vatAmount", ""}}, settings);
    EXPECT_EQ(Belegfelder::titel("netAmount", settings), "Netto");
    EXPECT_EQ(Belegfelder::titel("vatAmount", settings), "VAT");
    EXPECT_EQ(Belegfelder::spalten({{{"netAmount", 1}}}, settings).back().titel, "Netto");
    // A stored title of the wrong type, here the number 3, is ignored in favour of the standard
    // title.
    settings.set(Belegfelder::eigeneTitelSchluessel, J{{"netAmount", 3}});
    EXPECT_EQ(Belegfelder::titel("netAmount", settings), "Net");
}

// What the extraction notes about its own reading is no field of the document: no cell, so
// no column, no export column and no row in the info panel.
TEST_F(BelegColumnsTest, TechnicalKeysGiveNoCell) {
    // Technical names are dropped at the top level only: sections vanishes, while sections inside
    // issuer stays an ordinary field.
    const auto werte = Belegfelder::flacheWerte(
        satz(R"({"date":"2024-02-15","notInOCR":["date: 2024-02-15","invoice_number: 7"],"rowsMatch":true,)"
             R"("rowsToCheck":1,"sections":[{"a":1}],"correctedFromOCR":["x"],"imageIgnored":true,)"
             R"("duplicateRowsRemoved":2,"balancesMatch":false,"issuer":{"sections":"kept"}})"));
    EXPECT_EQ(werte, (Werte{{"date", "2024-02-15"}, {"issuer.sections", "kept"}}));
    EXPECT_EQ(ids(Belegfelder::spalten({werte}, settings)),
              (std::vector<std::string>{"_type", "_date", "_details", "date", "issuer.sections"}));
}

// Two columns never share a title: the read "date" beside the record's own "Date", keys that
// differ only in spelling, an attribute named like a field.
TEST_F(BelegColumnsTest, TitlesAreToldApart) {
    const auto titles = [](const std::vector<BelegBlatt::Spalte>& spalten) {
        std::vector<std::string> out;
        for (const auto& s : spalten) out.push_back(s.titel);
        return out;
    };
    EXPECT_EQ(titles(Belegfelder::spalten({{{"date", "2024-02-15"}, {"type", "Invoice"}, {"details", "x"}}}, settings)),
              (std::vector<std::string>{"Type", "Date", "Details", "Date (field)", "Details (field)", "Type (field)"}));

    struct Case {
        std::vector<BelegBlatt::Spalte> spalten;
        std::vector<std::string> titel;
    };
    // The first column keeps its title. A later one gets a suffix by origin, and if that is taken
    // too, its key: the third Date becomes "Date (Date)". Titles that differ only in case also
    // collide.
    const Case cases[] = {
        {{{"_date", "Date", false, true}, {"attr:Date", "Date", false, true}}, {"Date", "Date (attribute)"}},
        {{{"total_amount", "Total amount", true, false}, {"totalAmount", "Total Amount", true, false}},
         {"Total amount", "Total Amount (field)"}},
        {{{"_date", "Date", false, true}, {"date", "Date", false, true}, {"Date", "Date", false, true}},
         {"Date", "Date (field)", "Date (Date)"}},
        {{{"netAmount", "Net", true, false}, {"vatAmount", "VAT", true, false}}, {"Net", "VAT"}},
    };
    for (const auto& c : cases) {
        auto spalten = c.spalten;
        Belegfelder::eindeutigeTitel(spalten);
        EXPECT_EQ(titles(spalten), c.titel);
    }
}

TEST_F(BelegColumnsTest, Editing) {
    struct Fall {
        const char* vorher;
        const char* text;
        const char* schluessel;
        const char* nachher;
    };
    // 1e999 overflows and nan and inf have no JSON number form, so they stay strings, like 12,50.
    // List positions count from 1, so items.2.name fills the first place with null, and 0, -1 or
    // huge positions change nothing. Clearing removes an object key but sets a list entry to null,
    // which keeps later entries in place. In an existing object 2024 is a key, not a position. The
    // lineItems cell is just a count, so typing over it is ignored.
    const Fall cases[] = {
        {R"({})", " 19.99 ", "grossAmount", R"({"grossAmount":19.99})"},
        {R"({})", "42", "n", R"({"n":42})"},
        {R"({})", "12,50", "n", R"({"n":"12,50"})"},
        {R"({})", "1e999", "n", R"({"n":"1e999"})"},
        {R"({})", "nan", "n", R"({"n":"nan"})"},
        {R"({})", "inf", "n", R"({"n":"inf"})"},
        {R"({"issuer":{"name":"A"}})", "", "issuer.name", R"({"issuer":{}})"},
        {R"({})", "x", "items.2.name", R"({"items":[null,{"name":"x"}]})"},
        {R"({"items":[1,2,3]})", "", "items.2", R"({"items":[1,null,3]})"},
        {R"({"lineItems":[{"a":1}]})", "5", "lineItems", R"({"lineItems":[{"a":1}]})"},
        {R"({"prices":{"2023":5}})", "7", "prices.2024", R"({"prices":{"2023":5,"2024":7}})"},
        {R"({})", "x", "items.99999999.name", R"({})"},
        {R"({})", "x", "items.0.name", R"({})"},
        {R"({})", "x", "items.-1", R"({})"},
        {R"({})", "x", "items.99999999999999999999999", R"({})"},
        {R"({})", "x", "a..b", R"({"a":{"b":"x"}})"},
        {R"({})", "2024-01-05", "due", R"({"due":"2024-01-05"})"},
    };
    for (const auto& f : cases) {
        auto s = satz(f.vorher);
        Belegfelder::wertSetzen(f.text, f.schluessel, s);
        EXPECT_EQ(J::parse(s.felderJSON), J::parse(f.nachher)) << f.schluessel << " " << f.text;
    }
    auto s = satz("{}");
    // These keys write to record members and leave felderJSON alone. A day-first date is stored as
    // year-month-day, an unreadable one as typed, and an empty text resets the member to nullopt.
    Belegfelder::wertSetzen(" Invoice ", "_type", s);
    Belegfelder::wertSetzen("05.01.2024", "_date", s);
    Belegfelder::wertSetzen("", "_details", s);
    EXPECT_EQ(s.dokumenttyp, "Invoice");
    EXPECT_EQ(s.datum, "2024-01-05");
    EXPECT_EQ(s.details, std::nullopt);
    Belegfelder::wertSetzen("soon", "_date", s);
    EXPECT_EQ(s.datum, "soon");
    Belegfelder::wertSetzen("", "_date", s);
    EXPECT_EQ(s.datum, std::nullopt);
    EXPECT_EQ(s.felderJSON, "{}");
}

TEST_F(BelegColumnsTest, RowDate) {
    KBDocument d;
    BelegBlatt::Zeile z{"d", d, std::nullopt, {{"invoiceDate", "31.12.2024"}, {"_date", "2024-01-05"}}, std::nullopt};
    // The day is read in local time; in UTC a local midnight could fall on the day before.
    const auto tag = [](Date date) {
        const std::time_t t = std::chrono::system_clock::to_time_t(date);
        std::tm tm{};
        localtime_r(&t, &tm);
        return tm.tm_mday;
    };
    // invoiceDate wins over _date. Once it is unreadable, _date supplies day 5. The number 3 is
    // not taken as a date, and with _date gone too the result is empty.
    EXPECT_EQ(tag(*z.datum()), 31);
    z.werte["invoiceDate"] = "soon";
    EXPECT_EQ(tag(*z.datum()), 5);
    z.werte = {{"invoiceDate", 3}};
    EXPECT_FALSE(z.datum());
}

}  // namespace
}  // namespace kelvane
