/*
 * Checks how receipt rows become picker lists, pivot tables and chart points. A BelegDatenbasis
 * goes into BelegPivotTable::build or BelegChart::punkte with the chosen dimensions and a
 * BelegAggregat, and the results are compared as keys, formatted texts or points. The BelegChoice
 * tests need no basis: they pass a selection, a search text and the open state of the rare section
 * and check the rows that come back. Formatted numbers follow the ICU default locale, which is
 * process-wide, so tests that compare such texts first create an EnglishLocale.
 */
#include "KelvaneCore/receipts/BelegChart.h"
#include "KelvaneCore/receipts/BelegPivotTable.h"
#include "KelvaneCore/receipts/BelegChoice.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

namespace kelvane {
namespace {

using K = BelegDimension::Koernung;
using Art = BelegChoice::Zeile::Art;

// English number texts for the duration of a test.
struct EnglishLocale {
    // This initializer runs before the constructor body, so vorher holds the old default before
    // en_US replaces it.
    icu::Locale vorher = icu::Locale::getDefault();
    EnglishLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
    }
    // Restoring in the destructor also covers a test that an ASSERT leaves early. A missed restore
    // would change number texts in tests that run later.
    ~EnglishLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(vorher, status);
    }
};

std::vector<std::string> texte(const std::vector<BelegChoice::Zeile>& zeilen) {
    std::vector<std::string> out;
    for (const auto& z : zeilen) out.push_back(z.text);
    return out;
}

// The trailing false on city and land puts them in the rarely used section; merchant leaves it out
// and lands in the main list. K::monat cuts a date to its month, so 2024-02-03 gets the key
// 2024-02.
const BelegDimension merchant{"issuer.name", "Issuer"};
const BelegDimension monat{"invoiceDate", "Invoice Date", K::monat};
const BelegDimension city{"issuer.city", "City", std::nullopt, false};
const BelegDimension land{"issuer.country", "Country", std::nullopt, false};

TEST(BelegChoiceTest, ListsOfEachPicker) {
    const std::vector<BelegDimension> dims = {merchant, monat, city, land};
    const std::vector<BelegBlatt::Spalte> spalten = {{"grossAmount", "Gross", true}, {"tip", "Tip", true}};
    const std::vector<BelegChoice::Element> elements = {{"a", "Alpha", true}, {"b", "Beta", false}};
    struct Fall {
        const char* name;
        std::vector<BelegChoice::Zeile> zeilen;
        std::vector<std::string> erwartet;
    };
    // Empty inputs carry their full vector type because a bare {} would not tell the overloads
    // apart. With nothing left, dimensions and single choices give a message row, columns an empty
    // list. For dimensions and columns the search covers the key too: INVOICEDATE hits invoiceDate
    // although the label has a space, and grossam hits grossAmount although the label is just
    // Gross. Rare columns are named by the second argument, here {"tip"}.
    const Fall cases[] = {
        {"no dimensions", BelegChoice::zeilen(std::vector<BelegDimension>{}, {}, 3, "", false), {"No matching field."}},
        {"no columns", BelegChoice::zeilen(std::vector<BelegBlatt::Spalte>{}, {}, {}, "", false), {}},
        {"no elements with none",
         BelegChoice::zeilen(std::vector<BelegChoice::Element>{}, std::nullopt, true, "", false),
         {"None", "No matching field."}},
        {"no elements without none",
         BelegChoice::zeilen(std::vector<BelegChoice::Element>{}, std::nullopt, false, "", false),
         {"No matching field."}},
        {"collapsed rare section",
         BelegChoice::zeilen(dims, {}, 3, "", false),
         {"Issuer", "Invoice Date › Month", "Rarely used fields (2)"}},
        {"opened rare section",
         BelegChoice::zeilen(dims, {}, 3, "", true),
         {"Issuer", "Invoice Date › Month", "Rarely used fields (2)", "City", "Country"}},
        // Only one rare entry matches: the section opens by itself and counts only the match.
        {"search matching a rare entry",
         BelegChoice::zeilen(dims, {}, 3, "cit", false),
         {"Rarely used fields (1)", "City"}},
        {"search by column key", BelegChoice::zeilen(dims, {}, 3, "INVOICEDATE", false), {"Invoice Date › Month"}},
        {"search matching nothing", BelegChoice::zeilen(dims, {}, 3, "zzz", true), {"No matching field."}},
        {"columns by id", BelegChoice::zeilen(spalten, {"tip"}, {}, "grossam", false), {"Gross"}},
        {"rare column", BelegChoice::zeilen(spalten, {"tip"}, {}, "", false), {"Gross", "Rarely used fields (1)"}},
        {"columns matching nothing", BelegChoice::zeilen(spalten, {}, {}, "zzz", false), {}},
        // A single choice searches the name only: "a" is also the first element's id.
        {"single choice by id",
         BelegChoice::zeilen(elements, std::nullopt, true, "b", false),
         {"None", "Rarely used fields (1)", "Beta"}},
        {"single choice none whatever the search",
         BelegChoice::zeilen(elements, "a", true, "zzz", false),
         {"None", "No matching field."}},
        {"case folding", BelegChoice::zeilen(elements, std::nullopt, false, "ALPHA", false), {"Alpha"}},
    };
    for (const auto& f : cases) EXPECT_EQ(texte(f.zeilen), f.erwartet) << f.name;
}

TEST(BelegChoiceTest, RareSectionFollowsSearchAndHand) {
    const std::vector<BelegDimension> dims = {merchant, city};
    const auto kopf = [&](const std::string& suche, bool seltenOffen) {
        for (const auto& z : BelegChoice::zeilen(dims, {}, 3, suche, seltenOffen))
            if (z.art == Art::seltenHeader) return z.an;
        // ADD_FAILURE instead of FAIL, because FAIL returns without a value and this lambda
        // returns bool. Without it a missing header would yield false and pass the EXPECT_FALSE
        // below unnoticed.
        ADD_FAILURE() << "no section";
        return false;
    };
    EXPECT_TRUE(kopf("city", false));  // a search opens it although it was collapsed
    EXPECT_FALSE(kopf("", false));     // cleared: collapsed again
    EXPECT_TRUE(kopf("", true));       // unless opened by hand
}

// A row's nummer is its place in the selection, counted from 1, or 0 if it is not chosen. It does
// not follow the row order: monat is chosen first and gets 1 although its row comes second.
TEST(BelegChoiceTest, DimensionLimitAndNumbering) {
    const std::vector<BelegDimension> dims = {merchant, monat, city};
    std::vector<BelegDimension> gewaehlt;
    BelegChoice::turnOn(gewaehlt, monat, 2);
    BelegChoice::turnOn(gewaehlt, merchant, 2);
    BelegChoice::turnOn(gewaehlt, city, 2);  // at the limit: nothing changes
    ASSERT_EQ(gewaehlt, (std::vector<BelegDimension>{monat, merchant}));
    auto zeilen = BelegChoice::zeilen(dims, gewaehlt, 2, "", true);
    // Stops here on a wrong count, because the lines below index up to zeilen[3]. The rows are
    // Issuer, Invoice Date › Month, the rare header and City.
    ASSERT_EQ(zeilen.size(), 4u);
    EXPECT_EQ(zeilen[0].nummer, 2);
    // Chosen rows stay active at the limit, so they can still be switched off; the unchosen City
    // is blocked.
    EXPECT_TRUE(zeilen[0].active);
    EXPECT_EQ(zeilen[1].nummer, 1);
    EXPECT_TRUE(zeilen[1].active);
    EXPECT_FALSE(zeilen[3].active);  // the unchosen rare one
    EXPECT_EQ(zeilen[3].nummer, 0);

    // Removing monat closes the gap, so Issuer moves from 2 to 1. With one of two places used,
    // City becomes active again.
    BelegChoice::turnOff(gewaehlt, monat);
    zeilen = BelegChoice::zeilen(dims, gewaehlt, 2, "", true);
    EXPECT_EQ(zeilen[0].nummer, 1);
    EXPECT_EQ(zeilen[1].nummer, 0);
    EXPECT_TRUE(zeilen[3].active);

    // An unknown chosen dimension counts against the limit and is named; it has no row.
    const BelegDimension foreign{"other", "Other"};
    // foreign is not in dims, yet together with merchant it fills both places, so the unchosen
    // monat row is inactive.
    gewaehlt = {foreign, merchant};
    zeilen = BelegChoice::zeilen(dims, gewaehlt, 2, "", true);
    EXPECT_FALSE(zeilen[1].active);
    EXPECT_EQ(zeilen.size(), 4u);
    EXPECT_EQ(BelegChoice::summaryText(gewaehlt), "Other × Issuer");

    // Switching off removes every equal entry.
    gewaehlt = {merchant, monat, merchant};
    BelegChoice::turnOff(gewaehlt, merchant);
    EXPECT_EQ(gewaehlt, (std::vector<BelegDimension>{monat}));
}

// Summaries keep the order of the selection, not that of the column list, and an id without a
// column, like gone, stands for itself instead of being dropped.
TEST(BelegChoiceTest, Summaries) {
    const std::vector<BelegBlatt::Spalte> spalten = {{"grossAmount", "Gross", true}, {"tip", "Tip", true}};
    EXPECT_EQ(BelegChoice::summaryText(std::vector<BelegDimension>{}), "None");
    EXPECT_EQ(BelegChoice::summaryText(std::vector<std::string>{}, spalten), "None");
    EXPECT_EQ(BelegChoice::summaryText(std::vector<std::string>{"tip", "gone", "grossAmount"}, spalten),
              "Tip, gone, Gross");
    EXPECT_EQ(BelegChoice::summaryText(std::optional<std::string>{}, {{"a", "Alpha"}}), "None");
    EXPECT_EQ(BelegChoice::summaryText(std::optional<std::string>{"a"}, {{"a", "Alpha"}}), "Alpha");

    std::vector<std::string> ids;
    BelegChoice::turnOn(ids, "tip");
    BelegChoice::turnOn(ids, "grossAmount");
    BelegChoice::turnOn(ids, "tip");
    BelegChoice::turnOff(ids, "tip");
    EXPECT_EQ(ids, (std::vector<std::string>{"grossAmount"}));
}

// The currency is not registered among the columns here; the tests that need it put it into the
// row cells, and that is enough.
BelegDatenbasis basisMit(std::vector<BelegCells> zeilen) {
    BelegDatenbasis b;
    b.zeilen = std::move(zeilen);
    b.dimensionen = {merchant, monat};
    b.zahlenSpalten = {{"grossAmount", "Gross", true}, {"net", "Net", true}};
    return b;
}

TEST(BelegPivotTableTest, CellsTotalsAndOrder) {
    EnglishLocale english;
    // Sums per issuer are B 10, C 7 and A 1 + 2 + 3 = 6, hence the column order B, C, A. "soon" is
    // no date, and the last row has neither date nor amount; both fall under "no date", where the
    // last one adds nothing to a sum but counts as a row.
    const auto basis = basisMit({
        {{"issuer.name", "B"}, {"invoiceDate", "2024-02-03"}, {"grossAmount", 10}},
        {{"issuer.name", "A"}, {"invoiceDate", "2024-01-05"}, {"grossAmount", 1}},
        {{"issuer.name", "A"}, {"invoiceDate", "2024-02-07"}, {"grossAmount", 2}},
        {{"issuer.name", "A"}, {"invoiceDate", "2024-02-08"}, {"grossAmount", 3}},
        {{"issuer.name", "C"}, {"invoiceDate", "soon"}, {"grossAmount", 7}},
        {{"issuer.name", "C"}},
    });
    // Month rows ascending with "no date" last; columns by descending sum.
    auto t = BelegPivotTable::build(basis, {monat}, {merchant}, "grossAmount", BelegAggregat::summe);
    EXPECT_EQ(t.rowKeys, (std::vector<std::string>{"2024-01", "2024-02", "no date"}));
    EXPECT_EQ(t.columnKeys, (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(t.kopf, "Invoice Date › Month");
    EXPECT_EQ(t.text(t.wert("2024-02", "A")), "5.00");
    EXPECT_EQ(t.text(t.wert("2024-01", "B")), "–");  // an empty combination
    EXPECT_EQ(t.text(t.rowTotal("2024-02")), "15.00");
    EXPECT_EQ(t.text(t.columnTotal("C")), "7.00");
    EXPECT_EQ(t.text(t.gesamt()), "23.00");

    // A text dimension by descending sums, also for the minimum.
    t = BelegPivotTable::build(basis, {merchant}, {}, "grossAmount", BelegAggregat::minimum);
    EXPECT_EQ(t.rowKeys, (std::vector<std::string>{"B", "C", "A"}));
    // Without a column dimension there is still a single column key, so hasColumns, not the size
    // of columnKeys, tells whether the table has columns.
    EXPECT_EQ(t.columnKeys, (std::vector<std::string>{""}));
    EXPECT_FALSE(t.hasColumns);
    EXPECT_EQ(t.text(t.rowTotal("A")), "1.00");

    // Count: rows without numbers count, whole numbers, empty combinations stay "–".
    t = BelegPivotTable::build(basis, {merchant}, {monat}, "grossAmount", BelegAggregat::anzahl);
    // The order weight follows the aggregate: A has 3 rows, C 2 and B 1, so B is now last although
    // it led by sum.
    EXPECT_EQ(t.rowKeys, (std::vector<std::string>{"A", "C", "B"}));
    EXPECT_EQ(t.text(t.rowTotal("C")), "2");
    EXPECT_EQ(t.text(t.wert("C", "no date")), "2");
    EXPECT_EQ(t.text(t.wert("B", "2024-01")), "–");
    EXPECT_EQ(t.text(t.gesamt()), "6");

    // The average total is over all numbers, not over the cell averages.
    t = BelegPivotTable::build(basis, {merchant}, {monat}, "grossAmount", BelegAggregat::durchschnitt);
    EXPECT_EQ(t.text(t.wert("A", "2024-01")), "1.00");
    EXPECT_EQ(t.text(t.wert("A", "2024-02")), "2.50");
    const auto four = basisMit({{{"issuer.name", "A"}, {"invoiceDate", "2024-01-05"}, {"grossAmount", 1}},
                                {{"issuer.name", "A"}, {"invoiceDate", "2024-02-05"}, {"grossAmount", 2}},
                                {{"issuer.name", "A"}, {"invoiceDate", "2024-02-06"}, {"grossAmount", 3}},
                                {{"issuer.name", "A"}, {"invoiceDate", "2024-02-07"}, {"grossAmount", 10}}});
    t = BelegPivotTable::build(four, {merchant}, {monat}, "grossAmount", BelegAggregat::durchschnitt);
    EXPECT_EQ(t.text(t.rowTotal("A")), "4.00");  // (1+2+3+10)/4, not (1+5)/2

    // Equal weights keep ascending key order; several dimensions join their keys.
    const auto gleich = basisMit({{{"issuer.name", "Z"}, {"grossAmount", 1}},
                                  {{"issuer.name", "M"}, {"grossAmount", 1}},
                                  {{"issuer.name", "A"}, {"grossAmount", 1}}});
    t = BelegPivotTable::build(gleich, {merchant, monat}, {}, "grossAmount", BelegAggregat::summe);
    EXPECT_EQ(t.rowKeys, (std::vector<std::string>{"A · no date", "M · no date", "Z · no date"}));
    EXPECT_EQ(t.kopf, "Issuer × Invoice Date › Month");
}

// Amounts in different currencies are never added: a cell, a total or the grand total over
// several currencies gives one aggregate per currency; counting still counts every row.
TEST(BelegPivotTableTest, TotalsPerCurrency) {
    EnglishLocale english;
    // EUR and eur count as one currency: 1000 + 200 = 1,200.00 EUR. The last row has no currency
    // and forms a group of its own.
    const auto basis = basisMit({
        {{"issuer.name", "A"}, {"invoiceDate", "2024-01-05"}, {"grossAmount", 1000}, {"currency", "EUR"}},
        {{"issuer.name", "A"}, {"invoiceDate", "2024-01-09"}, {"grossAmount", 200}, {"currency", "eur"}},
        {{"issuer.name", "B"}, {"invoiceDate", "2024-01-07"}, {"grossAmount", 173.4}, {"currency", "USD"}},
        {{"issuer.name", "B"}, {"invoiceDate", "2024-02-07"}, {"grossAmount", 5}},
    });
    auto t = BelegPivotTable::build(basis, {monat}, {merchant}, "grossAmount", BelegAggregat::summe);
    // One currency is named too.
    EXPECT_EQ(t.wertText("2024-01", "A"), "1,200.00 EUR");
    EXPECT_EQ(t.columnTotalText("A"), "1,200.00 EUR");
    // Alone, an amount without a currency shows as a bare number. Beside another currency it gets
    // the suffix "(no currency)", so that 5.00 is not read as USD.
    EXPECT_EQ(t.wertText("2024-02", "B"), "5.00");
    EXPECT_EQ(t.summenTitel(), "Total");
    // rowTotal and gesamt give one number or nothing. January holds EUR and USD, so there is no
    // single number, and a caller that shows totals needs the Text variants.
    EXPECT_EQ(t.rowTotal("2024-01"), std::nullopt);
    EXPECT_EQ(t.rowTotalText("2024-01"), "1,200.00 EUR \u00B7 173.40 USD");
    EXPECT_EQ(t.columnTotalText("B"), "173.40 USD \u00B7 5.00 (no currency)");
    EXPECT_EQ(t.gesamt(), std::nullopt);
    EXPECT_EQ(t.gesamtText(), "1,200.00 EUR \u00B7 173.40 USD \u00B7 5.00 (no currency)");
    // Averages are formed per currency too: (1000 + 200) / 2 = 600 EUR.
    t = BelegPivotTable::build(basis, {merchant}, {}, "grossAmount", BelegAggregat::durchschnitt);
    EXPECT_EQ(t.gesamtText(), "600.00 EUR \u00B7 173.40 USD \u00B7 5.00 (no currency)");
    EXPECT_EQ(t.summenTitel(), "Average");
    t = BelegPivotTable::build(basis, {merchant}, {}, "grossAmount", BelegAggregat::minimum);
    EXPECT_EQ(t.summenTitel(), "Minimum");
    t = BelegPivotTable::build(basis, {merchant}, {}, "grossAmount", BelegAggregat::anzahl);
    EXPECT_EQ(t.gesamtText(), "4");
    EXPECT_EQ(t.summenTitel(), "Total");
}

TEST(BelegPivotTableTest, Defaults) {
    const BelegDimension datumMonat{"_date", "Date", K::monat};
    const BelegDimension datumTag{"_date", "Date", K::tag};
    const BelegDimension otherMonth{"paidOn", "Paid", K::monat};
    const BelegDimension selten{"x", "X", std::nullopt, false};
    struct Fall {
        std::vector<BelegDimension> dims;
        std::optional<BelegDimension> erwartet;
    };
    // A monthly "_date" beats a monthly "invoiceDate", which beats an earlier "paidOn". Otherwise
    // the first dimension that is not rare is taken, or the first one if they are all rare. In the
    // first case datumTag has the right key and stands earlier, but its grain is the day, so it is
    // passed over.
    const Fall cases[] = {
        {{otherMonth, datumTag, datumMonat, monat}, datumMonat},  // "_date" before "invoiceDate"
        {{otherMonth, monat}, monat},
        {{selten, otherMonth}, otherMonth},
        {{selten, merchant}, merchant},
        {{selten, city}, selten},
        {{}, std::nullopt},
    };
    for (const auto& f : cases) {
        BelegDatenbasis b;
        b.dimensionen = f.dims;
        EXPECT_EQ(BelegPivotTable::vorgabeDimension(b), f.erwartet);
    }
    BelegDatenbasis b;
    b.zahlenSpalten = {{"net", "Net", true}, {"tax", "Tax", true}};
    b.selten = {"net", "tax"};
    EXPECT_EQ(BelegPivotTable::defaultValue(b), "net");  // all rare, none "grossAmount": the first
    b.selten = {"net"};
    EXPECT_EQ(BelegPivotTable::defaultValue(b), "tax");
    // "grossAmount" wins wherever it stands, here as the last column. Without it the first column
    // not in selten is taken, and without number columns the id is empty, which callers have to
    // expect.
    b.zahlenSpalten.push_back({"grossAmount", "Gross", true});
    EXPECT_EQ(BelegPivotTable::defaultValue(b), "grossAmount");
    EXPECT_EQ(BelegPivotTable::defaultValue(BelegDatenbasis{}), "");
}

// Names match exactly, including case, so "Linien" is unknown and gives nullopt; the fallback is
// left to the caller.
TEST(BelegChartTest, ArtParsing) {
    EXPECT_EQ(BelegChart::artAus("balken"), BelegChart::Art::balken);
    EXPECT_EQ(BelegChart::artAus("gestapelt"), BelegChart::Art::gestapelt);
    EXPECT_EQ(BelegChart::artAus("linien"), BelegChart::Art::linien);
    EXPECT_EQ(BelegChart::artAus("Linien"), std::nullopt);
    EXPECT_EQ(BelegChart::artAus(""), std::nullopt);
    EXPECT_EQ(BelegChart::titel(BelegChart::Art::gestapelt), "Stacked Bars");
}

TEST(BelegChartTest, Points) {
    EnglishLocale english;
    // January has B with 1, February A with 10 + 2 = 12, and C has 4 without a date. D has no
    // amount: it is absent from sums but appears with 1 when rows are counted. net is filled on
    // the two rows of A, 8 + 1 = 9.
    const auto basis = basisMit({
        {{"issuer.name", "A"}, {"invoiceDate", "2024-02-03"}, {"grossAmount", 10}, {"net", 8}},
        {{"issuer.name", "B"}, {"invoiceDate", "2024-01-05"}, {"grossAmount", 1}},
        {{"issuer.name", "A"}, {"invoiceDate", "2024-02-07"}, {"grossAmount", 2}, {"net", 1}},
        {{"issuer.name", "C"}, {"grossAmount", 4}},
        {{"issuer.name", "D"}},
    });
    using P = BelegChart::Punkt;
    struct Fall {
        const char* name;
        BelegChart::Auswahl auswahl;
        std::vector<P> erwartet;
        bool shown;
    };
    // Within an X value, points are sorted by series name, not by the order of choice: net is
    // chosen first, yet Gross comes first. Capitals sort before small letters, so "Net" precedes
    // "gone". A dimension that no row fills, here "_type", gives the series "not stated". Counting
    // counts rows per Y column whether or not they hold a value there, so "gone" still gets 2 in
    // February.
    const Fall cases[] = {
        {"no X", {std::nullopt, std::nullopt, {"grossAmount"}, BelegAggregat::summe}, {}, false},
        {"monthly sums, no date last, no numbers absent",
         {monat, std::nullopt, {"grossAmount"}, BelegAggregat::summe},
         {{"2024-01", "", 1}, {"2024-02", "", 12}, {"no date", "", 4}},
         false},
        {"text X by descending total",
         {merchant, std::nullopt, {"grossAmount"}, BelegAggregat::summe},
         {{"A", "", 12}, {"C", "", 4}, {"B", "", 1}},
         false},
        {"count without Y",
         {merchant, std::nullopt, {}, BelegAggregat::anzahl},
         {{"A", "", 2}, {"B", "", 1}, {"C", "", 1}, {"D", "", 1}},
         false},
        {"series of one value shown",
         {monat, BelegDimension{"_type", "Type"}, {"grossAmount"}, BelegAggregat::summe},
         {{"2024-01", "not stated", 1}, {"2024-02", "not stated", 12}, {"no date", "not stated", 4}},
         true},
        {"series by issuer",
         {monat, merchant, {"grossAmount"}, BelegAggregat::summe},
         {{"2024-01", "B", 1}, {"2024-02", "A", 12}, {"no date", "C", 4}},
         true},
        {"two Y values ignore the series",
         {monat, merchant, {"net", "grossAmount"}, BelegAggregat::summe},
         {{"2024-01", "Gross", 1}, {"2024-02", "Gross", 12}, {"2024-02", "Net", 9}, {"no date", "Gross", 4}},
         true},
        {"unknown column named by id",
         {monat, std::nullopt, {"gone", "net"}, BelegAggregat::anzahl},
         {{"2024-01", "Net", 1},
          {"2024-01", "gone", 1},
          {"2024-02", "Net", 2},
          {"2024-02", "gone", 2},
          {"no date", "Net", 2},
          {"no date", "gone", 2}},
         true},
    };
    for (const auto& f : cases) {
        const auto punkte = BelegChart::punkte(basis, f.auswahl);
        EXPECT_EQ(punkte, f.erwartet) << f.name;
        EXPECT_EQ(BelegChart::seriesShown(punkte), f.shown) << f.name;
    }
    EXPECT_EQ(BelegChart::yTitel(basis, {"grossAmount", "net"}), "Gross, Net");
    EXPECT_EQ(BelegChart::yAxisTitle(BelegAggregat::summe, "Gross, Net"), "Sum Gross, Net");
    EXPECT_EQ(BelegChart::yTitel(basis, {"gone"}), "gone");
    EXPECT_EQ(BelegChart::xTitel(monat), "Invoice Date › Month");
    // The id leaves the value out, so it is unique only while there is at most one point per X and
    // series. The outer parentheses keep the preprocessor from splitting the macro arguments at
    // the commas in the braces.
    EXPECT_EQ((P{"2024-01", "B", 1}).id(), "2024-01|B");
}

// With amounts in several currencies each currency is a series of its own.
TEST(BelegChartTest, SeriesPerCurrency) {
    // B has USD in January and EUR in February, so grouping by issuer gives it two series. The
    // points hold plain numbers, so no EnglishLocale is needed.
    const auto basis = basisMit({
        {{"issuer.name", "A"}, {"invoiceDate", "2024-01-05"}, {"grossAmount", 1000}, {"currency", "EUR"}},
        {{"issuer.name", "B"}, {"invoiceDate", "2024-01-07"}, {"grossAmount", 173.4}, {"currency", "USD"}},
        {{"issuer.name", "B"}, {"invoiceDate", "2024-02-07"}, {"grossAmount", 200}, {"currency", "EUR"}},
    });
    using P = BelegChart::Punkt;
    EXPECT_EQ(BelegChart::punkte(basis, {monat, std::nullopt, {"grossAmount"}, BelegAggregat::summe}),
              (std::vector<P>{{"2024-01", "EUR", 1000}, {"2024-01", "USD", 173.4}, {"2024-02", "EUR", 200}}));
    EXPECT_EQ(
        BelegChart::punkte(basis, {monat, merchant, {"grossAmount"}, BelegAggregat::summe}),
        (std::vector<P>{
            {"2024-01", "A \u00B7 EUR", 1000}, {"2024-01", "B \u00B7 USD", 173.4}, {"2024-02", "B \u00B7 EUR", 200}}));
    EXPECT_EQ(BelegChart::punkte(basis, {monat, std::nullopt, {}, BelegAggregat::anzahl}),
              (std::vector<P>{{"2024-01", "", 2}, {"2024-02", "", 1}}));
}

// "Stacked Bars" of 250 EUR and 99.99 USD: two series, drawn side by side, never one bar of
// about 350; one currency, counting and the other kinds stay as chosen.
TEST(BelegChartTest, SeriesOfDifferentCurrenciesNeverStack) {
    using A = BelegChart::Art;
    using P = BelegChart::Punkt;
    // The two bases differ in the currency of the second row alone, so a difference in the drawn
    // kind comes from the currency.
    const auto twoCurrencies = basisMit({
        {{"issuer.name", "A"}, {"invoiceDate", "2024-03-04"}, {"grossAmount", 250}, {"currency", "EUR"}},
        {{"issuer.name", "B"}, {"invoiceDate", "2024-03-09"}, {"grossAmount", 99.99}, {"currency", "USD"}},
    });
    const auto eine = basisMit({
        {{"issuer.name", "A"}, {"invoiceDate", "2024-03-04"}, {"grossAmount", 250}, {"currency", "EUR"}},
        {{"issuer.name", "B"}, {"invoiceDate", "2024-03-09"}, {"grossAmount", 99.99}, {"currency", "EUR"}},
    });
    const BelegChart::Auswahl summe{monat, std::nullopt, {"grossAmount"}, BelegAggregat::summe};
    const BelegChart::Auswahl perMerchant{monat, merchant, {"grossAmount"}, BelegAggregat::summe};
    const BelegChart::Auswahl anzahl{monat, std::nullopt, {"grossAmount"}, BelegAggregat::anzahl};
    struct Fall {
        const char* name;
        const BelegDatenbasis& basis;
        BelegChart::Auswahl auswahl;
        A art;
        std::vector<P> punkte;
        // art is the kind chosen, gezeichnet the kind drawn. They differ where amounts of two
        // currencies are to be stacked: gestapelt becomes balken. Two issuers in one currency do
        // stack, so the currencies decide, not the number of series.
        A gezeichnet;
    };
    const Fall cases[] = {
        {"two currencies stacked",
         twoCurrencies,
         summe,
         A::gestapelt,
         {{"2024-03", "EUR", 250}, {"2024-03", "USD", 99.99}},
         A::balken},
        {"two currencies by issuer",
         twoCurrencies,
         perMerchant,
         A::gestapelt,
         {{"2024-03", "A \u00B7 EUR", 250}, {"2024-03", "B \u00B7 USD", 99.99}},
         A::balken},
        {"two currencies as bars",
         twoCurrencies,
         summe,
         A::balken,
         {{"2024-03", "EUR", 250}, {"2024-03", "USD", 99.99}},
         A::balken},
        {"two currencies as lines",
         twoCurrencies,
         summe,
         A::linien,
         {{"2024-03", "EUR", 250}, {"2024-03", "USD", 99.99}},
         A::linien},
        {"two currencies counted", twoCurrencies, anzahl, A::gestapelt, {{"2024-03", "", 2}}, A::gestapelt},
        {"one currency stacks",
         eine,
         perMerchant,
         A::gestapelt,
         {{"2024-03", "A", 250}, {"2024-03", "B", 99.99}},
         A::gestapelt},
    };
    for (const auto& f : cases) {
        EXPECT_EQ(BelegChart::punkte(f.basis, f.auswahl), f.punkte) << f.name;
        EXPECT_EQ(BelegChart::gezeichnet(f.art, f.basis, f.auswahl), f.gezeichnet) << f.name;
    }
}

TEST(BelegChartTest, AxisMarks) {
    struct Fall {
        std::size_t n;
        std::size_t step;
        std::size_t beschriftet;
        bool rotated;
    };
    // These cases fit a step of n / 24 rounded up, at least 1, so no more than 24 labels appear.
    // For n = 25 the step is 2, with labels at 0, 2 and so on to 24, which makes 13; for n = 73 it
    // is 4, with labels from 0 to 72, which makes 19. Labels are rotated from 9 values on.
    const Fall cases[] = {{0, 1, 0, false},  {1, 1, 1, false},  {8, 1, 8, false},  {9, 1, 9, true},
                          {24, 1, 24, true}, {25, 2, 13, true}, {48, 2, 24, true}, {49, 3, 17, true},
                          {72, 3, 24, true}, {73, 4, 19, true}};
    for (const auto& f : cases) {
        std::vector<BelegChart::Punkt> punkte;
        for (std::size_t i = 0; i < f.n; ++i) {
            punkte.push_back({"x" + std::to_string(i), "a", 1});
            punkte.push_back({"x" + std::to_string(i), "b", 1});  // a second series adds no value
        }
        const auto m = BelegChart::xMarks(punkte);
        EXPECT_EQ(m.werte.size(), f.n);
        EXPECT_EQ(m.step, f.step) << f.n;
        EXPECT_EQ(m.beschriftet.size(), f.beschriftet) << f.n;
        EXPECT_EQ(m.rotated, f.rotated) << f.n;
        // beschriftet holds positions in werte, not texts.
        for (std::size_t i = 0; i < m.beschriftet.size(); ++i) EXPECT_EQ(m.beschriftet[i], i * f.step);
    }
}

TEST(BelegChartTest, Caption) {
    EnglishLocale english;
    // A caption starts with the X value and adds a line per point at that X, so the point of
    // 2024-02 is left out although its series matches. Without a series name the line is the
    // number alone.
    const std::vector<BelegChart::Punkt> withSeries = {
        {"2024-01", "Series", 1234.5}, {"2024-01", "Zeta", 2}, {"2024-02", "Series", 3}};
    EXPECT_EQ(BelegChart::beschriftung(withSeries, "2024-01", BelegAggregat::summe),
              (std::vector<std::string>{"2024-01", "Series: 1,234.50", "Zeta: 2.00"}));
    const std::vector<BelegChart::Punkt> without = {{"A", "", 1234.5}, {"B", "", 2.5}};
    EXPECT_EQ(BelegChart::beschriftung(without, "A", BelegAggregat::summe),
              (std::vector<std::string>{"A", "1,234.50"}));
    // Counts are shown as whole numbers: 2.5 becomes 3, while rounding half to even would give 2.
    EXPECT_EQ(BelegChart::beschriftung(without, "B", BelegAggregat::anzahl), (std::vector<std::string>{"B", "3"}));

    // Centre: 70 clear of either edge, 30 below the top.
    struct Fall {
        double p, x;
    };
    // The cases fit x = 100 + p + 70, held between 170 and 530. p = 200 gives 370, p = 500 gives
    // 670 and is held at 530, and p = -20 gives 150 and is raised to 170.
    const Fall cases[] = {{0, 170}, {-20, 170}, {200, 370}, {350, 520}, {500, 530}, {900, 530}};
    for (const auto& f : cases) {
        const auto [x, y] = BelegChart::labelCenter(100, 600, 40, f.p);
        EXPECT_DOUBLE_EQ(x, f.x) << f.p;
        EXPECT_DOUBLE_EQ(y, 70);
    }
}

}  // namespace
}  // namespace kelvane
