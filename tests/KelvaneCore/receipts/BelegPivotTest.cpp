/*
 * Checks the pivot calculations on small hand-made rows, from the cells up to the ordered keys.
 * Rows and column descriptions first become a data basis with dimensions, number columns and a set
 * of rare columns. A dimension then turns a row's cells into a bucket key, an aggregate condenses
 * the numbers of a bucket, and the keys are put in order. Number texts follow ICU's process-wide
 * default locale, so the test for them switches it and puts the old one back.
 */
#include "KelvaneCore/receipts/BelegPivot.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <cmath>
#include <limits>

namespace kelvane {
namespace {

using J = nlohmann::json;
using K = BelegDimension::Koernung;

BelegBlatt::Zeile zeile(BelegCells werte) {
    return BelegBlatt::Zeile{"d", KBDocument{}, std::nullopt, std::move(werte), std::nullopt};
}

// The fill counts lie around the limit for rare columns: 2 of 10 rows is rare, 3 of 10 is not, and
// neither is 1 of 4 further down. A share limit above 20 % and up to 25 % fits these results.
TEST(BelegPivotTest, Basis) {
    std::vector<BelegBlatt::Zeile> zeilen;
    for (int i = 0; i < 10; ++i) {
        BelegCells w{{"_type", "T"}};
        if (i < 2) w["rare"] = "x";
        if (i < 3) w["often"] = "y";
        if (i < 1) w["forced"] = "z";
        zeilen.push_back(zeile(w));
    }
    const std::vector<BelegBlatt::Spalte> spalten = {
        {"_type", "Type", false, false},  {"_date", "Date", false, true},     {"rare", "Rare", false, false},
        {"often", "Often", false, false}, {"forced", "Forced", false, false}, {"net", "Net", true, false},
        {"paid", "Paid", true, true}};
    // forced is filled in 1 of 10 rows but named in the third argument, so it is not rare. _date
    // is filled nowhere and still not listed, because ids with a leading underscore do not count
    // as field columns.
    const auto basis = BelegDatenbasis::aus(zeilen, spalten, {"forced"});
    EXPECT_EQ(basis.selten, (std::set<std::string>{"rare", "net", "paid"}));
    std::vector<std::string> ids;
    for (const auto& d : basis.dimensionen) ids.push_back(d.id());
    // A date column gives four dimensions, one per granularity. net is only a number column and
    // gives none; paid is both, so it gives four and is a number column as well.
    EXPECT_EQ(ids,
              (std::vector<std::string>{"_type", "_date›tag", "_date›monat", "_date›quartal", "_date›jahr", "rare",
                                        "often", "forced", "paid›tag", "paid›monat", "paid›quartal", "paid›jahr"}));
    EXPECT_EQ(basis.dimensionen[2].titel(), "Date › Month");
    EXPECT_FALSE(basis.dimensionen[5].haeufig);
    EXPECT_TRUE(basis.dimensionen[6].haeufig);
    ASSERT_EQ(basis.zahlenSpalten.size(), 2u);
    EXPECT_EQ(basis.zahlenSpalten[1].id, "paid");

    // With 4 rows one filled row is frequent; with none every field column is rare.
    std::vector<BelegBlatt::Zeile> four = {zeile({{"a", 1}}), zeile({}), zeile({}), zeile({})};
    EXPECT_TRUE(BelegDatenbasis::aus(four, {{"a", "A", false, false}}).selten.empty());
    EXPECT_EQ(BelegDatenbasis::aus({}, spalten).selten,
              (std::set<std::string>{"rare", "often", "forced", "net", "paid"}));
}

TEST(BelegPivotTest, BucketKeys) {
    const BelegCells z = {{"d", "29.02.2024"}, {"n", 12}, {"t", "  ACME \t"}, {"leer", "   "}, {"w", "soon"}};
    const std::pair<K, const char*> cases[] = {
        {K::tag, "2024-02-29"}, {K::monat, "2024-02"}, {K::quartal, "2024 Q1"}, {K::jahr, "2024"}};
    for (const auto& [k, erwartet] : cases) EXPECT_EQ((BelegDimension{"d", "D", k}).schluessel(z), erwartet);
    EXPECT_EQ((BelegDimension{"d", "D", K::quartal}).schluessel({{"d", "2024-12-01"}}), "2024 Q4");
    // The number 12 is no date, just like the word "soon"; both share one bucket instead of being
    // dropped.
    EXPECT_EQ((BelegDimension{"n", "N", K::tag}).schluessel(z), "no date");
    EXPECT_EQ((BelegDimension{"w", "W", K::tag}).schluessel(z), "no date");
    EXPECT_EQ((BelegDimension{"t", "T"}).schluessel(z), "ACME");
    EXPECT_EQ((BelegDimension{"n", "N"}).schluessel(z), "12");
    // A cell of blanks falls into the same bucket as a missing cell.
    EXPECT_EQ((BelegDimension{"leer", "L"}).schluessel(z), "not stated");
    EXPECT_EQ((BelegDimension{"fehlt", "F"}).schluessel(z), "not stated");
    EXPECT_EQ(BelegDimension::koernungFrom("quartal"), K::quartal);
    EXPECT_EQ(BelegDimension::koernungFrom("woche"), std::nullopt);
}

TEST(BelegPivotTest, Aggregates) {
    EXPECT_EQ(wert(BelegAggregat::median, {3, 1, 2}, 3), 2);
    EXPECT_EQ(wert(BelegAggregat::median, {4, 1, 3, 2}, 4), 2.5);
    // The last argument is the row count, which only anzahl uses. The average divides by the
    // numbers present: (1 + 2) / 2 = 1.5, not 3 / 5.
    EXPECT_EQ(wert(BelegAggregat::summe, {1, 2.5}, 5), 3.5);
    EXPECT_EQ(wert(BelegAggregat::durchschnitt, {1, 2}, 5), 1.5);
    EXPECT_EQ(wert(BelegAggregat::minimum, {3, -1, 2}, 3), -1);
    EXPECT_EQ(wert(BelegAggregat::maximum, {3, -1, 2}, 3), 3);
    EXPECT_EQ(wert(BelegAggregat::anzahl, {3, 1}, 7), 7);
    // Without numbers the count is 0, but even the sum has no value rather than 0.
    for (const auto a : allBelegAggregates)
        EXPECT_EQ(wert(a, {}, 0), a == BelegAggregat::anzahl ? std::optional(0.0) : std::nullopt) << rawValue(a);
    EXPECT_EQ(BelegDatenbasis::zahlen({{{"a", 1}}, {{"a", "x"}}, {}, {{"a", "2,5"}}}, "a"),
              (std::vector<double>{1, 2.5}));
}

TEST(BelegPivotTest, NumberTexts) {
    // The default locale is shared by the whole process. The checks below are EXPECT and not
    // ASSERT, so a failure still reaches the line that restores it.
    const icu::Locale vorher = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    EXPECT_EQ(BelegPivot::zahlText(std::nullopt), "\u2013");
    EXPECT_EQ(BelegPivot::zahlText(1234.5), "1,234.50");
    EXPECT_EQ(BelegPivot::zahlText(0.5, true), "1");
    // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3, where rounding to even would
    // give 2 and -2.
    EXPECT_EQ(BelegPivot::zahlText(2.5, true), "3");
    EXPECT_EQ(BelegPivot::zahlText(-2.5, true), "-3");
    EXPECT_EQ(BelegPivot::zahlText(1234567.0, true), "1234567");
    // 1e20 does not fit a 64-bit integer, and the text then has grouping and two decimals although
    // whole numbers were asked for.
    EXPECT_EQ(BelegPivot::zahlText(1e20, true), "100,000,000,000,000,000,000.00");
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    EXPECT_EQ(BelegPivot::zahlText(1234.5), "1.234,50");
    icu::Locale::setDefault(vorher, status);
}

TEST(BelegPivotTest, Order) {
    // The totals are equal here, so the order comes from the keys alone, with "no date" after the
    // real dates.
    EXPECT_EQ(BelegPivot::sortiert({"2024-02", "no date", "2023-12"}, true, [](const auto&) { return 0.0; }),
              (std::vector<std::string>{"2023-12", "2024-02", "no date"}));
    const std::map<std::string, double> summen = {{"a", 5}, {"b", 7}, {"c", 5}};
    EXPECT_EQ(BelegPivot::sortiert({"a", "b", "c", "d"}, false,
                                   [&](const std::string& k) { return summen.count(k) ? summen.at(k) : 0.0; }),
              (std::vector<std::string>{"b", "a", "c", "d"}));
}

// Totals of +inf and -inf add up to NaN; such keys go last and the others still sort.
TEST(BelegPivotTest, KeysWhoseTotalIsNotANumberGoLast) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::map<std::string, double> summen;
        std::vector<std::string> keys, expected;
    };
    // NaN compares false with everything, which would break the ordering std::sort relies on. In
    // the second case n stays before m, as in the input, and in the third an infinite total still
    // sorts as the largest.
    const std::vector<Case> cases = {
        {{{"a", 1}, {"n", nan}, {"b", 3}}, {"a", "n", "b"}, {"b", "a", "n"}},
        {{{"n", nan}, {"a", 1}, {"b", 3}, {"m", nan}}, {"n", "a", "b", "m"}, {"b", "a", "n", "m"}},
        {{{"a", -2}, {"n", nan}, {"b", std::numeric_limits<double>::infinity()}}, {"n", "a", "b"}, {"b", "a", "n"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BelegPivot::sortiert(c.keys, false, [&](const std::string& k) { return c.summen.at(k); }),
                  c.expected);
    }
}

}  // namespace
}  // namespace kelvane
