/*
 * Checks how table column names are ranked from 0 to 5 and how the quantity columns of a record
 * are found. Ranks 1, 2 and 3 belong to the sets gesamt, gut and schlecht, and the key lookup
 * takes one of these sets as its argument.
 */
#include "KelvaneCore/extraction/Mengenspalten.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(MengenspaltenTest, RanksColumnNames) {
    struct Case {
        std::string name;
        int rang;
    };
    // The whole name has to match, in any case and script: "STÜCK" ranks 1, but " total" with its
    // leading space and "Total Qty" fall to 4, the rank of names in no set.
    const std::vector<Case> cases = {
        {"Teilenummer", 0}, {"SKU", 0},     {"Référence", 0}, {"Gesamtmenge", 1}, {"STÜCK", 1}, {"合计", 1},
        {"i.O.", 2},        {"Godkänd", 2}, {"NOK", 3},       {"Défectueux", 3},  {"불량", 3},  {"Bemerkung", 5},
        {"備考", 5},        {"Datum", 4},   {" total", 4},    {"Total Qty", 4},   {"", 4},
    };
    for (const auto& c : cases) EXPECT_EQ(Mengenspalten::rang(c.name), c.rang) << c.name;
}

TEST(MengenspaltenTest, QuantitySetsAreCompleteAndDisjoint) {
    EXPECT_EQ(Mengenspalten::gesamt().size(), 71u);
    EXPECT_EQ(Mengenspalten::gut().size(), 54u);
    EXPECT_EQ(Mengenspalten::schlecht().size(), 85u);
    // Each name ranks in its own set only: none stands in an earlier one.
    for (const auto& n : Mengenspalten::gesamt()) EXPECT_EQ(Mengenspalten::rang(n), 1) << n;
    for (const auto& n : Mengenspalten::gut()) EXPECT_EQ(Mengenspalten::rang(n), 2) << n;
    for (const auto& n : Mengenspalten::schlecht()) EXPECT_EQ(Mengenspalten::rang(n), 3) << n;
    // Names are lower-cased before the lookup, so an entry stored with a capital could never be
    // found.
    for (const auto* set : {&Mengenspalten::gesamt(), &Mengenspalten::gut(), &Mengenspalten::schlecht()})
        for (const auto& n : *set) EXPECT_EQ(Mengenspalten::lowercased(n), n) << n;
}

// The key comes back as the record spells it, "Menge", although the set holds it in lower case.
TEST(MengenspaltenTest, FindsQuantityKeysOfARecord) {
    const std::vector<std::string> schluessel = {"Pos", "Menge", "Gut", "Ausschuss"};
    EXPECT_EQ(Mengenspalten::schluessel(schluessel, Mengenspalten::gesamt()), "Menge");
    EXPECT_EQ(Mengenspalten::schluessel(schluessel, Mengenspalten::gut()), "Gut");
    EXPECT_EQ(Mengenspalten::schluessel(schluessel, Mengenspalten::schlecht()), "Ausschuss");

    const auto record = nlohmann::json{{"Menge", 10}, {"Gut", 8}, {"Ausschuss", 2}};
    EXPECT_EQ(Mengenspalten::schluessel(record, Mengenspalten::gesamt()), "Menge");
    EXPECT_EQ(Mengenspalten::schluessel(record, Mengenspalten::gut()), "Gut");
    EXPECT_EQ(Mengenspalten::schluessel(record, Mengenspalten::schlecht()), "Ausschuss");

    EXPECT_EQ(Mengenspalten::schluessel(nlohmann::json{{"Datum", "2024"}}, Mengenspalten::gesamt()), std::nullopt);
    // Only an object has keys: an array that contains the name as a value gives nothing.
    EXPECT_EQ(Mengenspalten::schluessel(nlohmann::json::array({"Menge"}), Mengenspalten::gesamt()), std::nullopt);
    EXPECT_EQ(Mengenspalten::schluessel(std::vector<std::string>{}, Mengenspalten::gut()), std::nullopt);
}

}  // namespace
}  // namespace kelvane
