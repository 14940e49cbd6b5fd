#include "KelvaneCore/receipts/BelegPivot.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <cmath>

namespace kelvane {
namespace {

using J = nlohmann::json;
using K = BelegDimension::Koernung;

BelegBlatt::Zeile zeile(BelegCells werte) {
    return BelegBlatt::Zeile{"d", KBDocument{}, std::nullopt, std::move(werte), std::nullopt};
}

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
    const auto basis = BelegDatenbasis::aus(zeilen, spalten, {"forced"});
    EXPECT_EQ(basis.selten, (std::set<std::string>{"rare", "net", "paid"}));
    std::vector<std::string> ids;
    for (const auto& d : basis.dimensionen) ids.push_back(d.id());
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
    EXPECT_EQ((BelegDimension{"n", "N", K::tag}).schluessel(z), "no date");
    EXPECT_EQ((BelegDimension{"w", "W", K::tag}).schluessel(z), "no date");
    EXPECT_EQ((BelegDimension{"t", "T"}).schluessel(z), "ACME");
    EXPECT_EQ((BelegDimension{"n", "N"}).schluessel(z), "12");
    EXPECT_EQ((BelegDimension{"leer", "L"}).schluessel(z), "not stated");
    EXPECT_EQ((BelegDimension{"fehlt", "F"}).schluessel(z), "not stated");
    EXPECT_EQ(BelegDimension::koernungFrom("quartal"), K::quartal);
    EXPECT_EQ(BelegDimension::koernungFrom("woche"), std::nullopt);
}

TEST(BelegPivotTest, Aggregates) {
    EXPECT_EQ(wert(BelegAggregat::median, {3, 1, 2}, 3), 2);
    EXPECT_EQ(wert(BelegAggregat::median, {4, 1, 3, 2}, 4), 2.5);
    EXPECT_EQ(wert(BelegAggregat::summe, {1, 2.5}, 5), 3.5);
    EXPECT_EQ(wert(BelegAggregat::durchschnitt, {1, 2}, 5), 1.5);
    EXPECT_EQ(wert(BelegAggregat::minimum, {3, -1, 2}, 3), -1);
    EXPECT_EQ(wert(BelegAggregat::maximum, {3, -1, 2}, 3), 3);
    EXPECT_EQ(wert(BelegAggregat::anzahl, {3, 1}, 7), 7);
    for (const auto a : allBelegAggregates)
        EXPECT_EQ(wert(a, {}, 0), a == BelegAggregat::anzahl ? std::optional(0.0) : std::nullopt) << rawValue(a);
    EXPECT_EQ(BelegDatenbasis::zahlen({{{"a", 1}}, {{"a", "x"}}, {}, {{"a", "2,5"}}}, "a"),
              (std::vector<double>{1, 2.5}));
}

TEST(BelegPivotTest, NumberTexts) {
    const icu::Locale vorher = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    EXPECT_EQ(BelegPivot::zahlText(std::nullopt), "\u2013");
    EXPECT_EQ(BelegPivot::zahlText(1234.5), "1,234.50");
    EXPECT_EQ(BelegPivot::zahlText(0.5, true), "1");
    EXPECT_EQ(BelegPivot::zahlText(2.5, true), "3");
    EXPECT_EQ(BelegPivot::zahlText(-2.5, true), "-3");
    EXPECT_EQ(BelegPivot::zahlText(1234567.0, true), "1234567");
    EXPECT_EQ(BelegPivot::zahlText(1e20, true), "100,000,000,000,000,000,000.00");
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    EXPECT_EQ(BelegPivot::zahlText(1234.5), "1.234,50");
    icu::Locale::setDefault(vorher, status);
}

TEST(BelegPivotTest, Order) {
    EXPECT_EQ(BelegPivot::sortiert({"2024-02", "no date", "2023-12"}, true, [](const auto&) { return 0.0; }),
              (std::vector<std::string>{"2023-12", "2024-02", "no date"}));
    const std::map<std::string, double> summen = {{"a", 5}, {"b", 7}, {"c", 5}};
    EXPECT_EQ(BelegPivot::sortiert({"a", "b", "c", "d"}, false,
                                   [&](const std::string& k) { return summen.count(k) ? summen.at(k) : 0.0; }),
              (std::vector<std::string>{"b", "a", "c", "d"}));
}

}  // namespace
}  // namespace kelvane
