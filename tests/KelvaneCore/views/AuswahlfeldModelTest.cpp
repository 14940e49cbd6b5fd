/*
 * Pins how a choice field with a placeholder turns its choices and stored value into menu entries,
 * and a picked title back into a value. The entry builder puts the placeholder and any value
 * missing from the choices on top, and fuelle compares that list and the wanted title with what
 * the field shows now. The coordinator goes the other way and maps the placeholder to the empty
 * value.
 */
#include "KelvaneCore/views/AuswahlfeldModel.h"

#include <gtest/gtest.h>

using namespace kelvane;
using Liste = std::vector<std::string>;

namespace {

// An empty string in the expected list is a separator. With choices A, B, C and value "X", the
// list is P, separator, X, separator, then the choices. A placeholder that is itself a choice gets
// no second entry on top.
TEST(AuswahlfeldModelTest, Entries) {
    struct Case {
        const char* name;
        Liste auswahl;
        std::string wert;
        std::string platzhalter;
        Liste eintraege;
    };
    const Case cases[] = {
        {"placeholder first", {"A", "B", "C"}, "", "P", {"P", "", "A", "B", "C"}},
        {"a chosen value", {"A", "B", "C"}, "B", "P", {"P", "", "A", "B", "C"}},
        {"a foreign value", {"A", "B", "C"}, "X", "P", {"P", "", "X", "", "A", "B", "C"}},
        {"letter case makes it foreign", {"A", "B"}, "a", "P", {"P", "", "a", "", "A", "B"}},
        {"a choice equal to the placeholder", {"A", "P"}, "", "P", {"A", "P"}},
        {"a foreign value equal to the placeholder", {"A"}, "P", "P", {"P", "", "A"}},
        {"empty choices are separators", {"A", "", "B"}, "", "P", {"P", "", "A", "", "B"}},
        {"no placeholder", {"A", "B"}, "", "", {"A", "B"}},
        {"no placeholder, a foreign value", {"A"}, "X", "", {"X", "", "A"}},
        {"nothing at all", {}, "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AuswahlfeldModel::eintraege(c.auswahl, c.wert, c.platzhalter), c.eintraege);
    }
}

TEST(AuswahlfeldModelTest, FillingTouchesOnlyWhatDiffers) {
    const Liste auswahl{"A", "B"};
    auto neu = AuswahlfeldModel::fuelle({}, std::nullopt, auswahl, "", "P");
    EXPECT_EQ(neu.newEntries, (Liste{"P", "", "A", "B"}));
    EXPECT_EQ(neu.toSelect, "P");

    // Entries and selected title already match, so both optionals stay empty and the field is left
    // alone.
    auto gleich = AuswahlfeldModel::fuelle({"P", "", "A", "B"}, "P", auswahl, "", "P");
    EXPECT_FALSE(gleich.newEntries);
    EXPECT_FALSE(gleich.toSelect);

    auto otherChoice = AuswahlfeldModel::fuelle({"P", "", "A", "B"}, "P", auswahl, "B", "P");
    EXPECT_FALSE(otherChoice.newEntries);
    EXPECT_EQ(otherChoice.toSelect, "B");

    // Here toSelect holds an empty string, which differs from holding nothing: no title was
    // selected before, and the empty value now has to be.
    auto nothingSelected = AuswahlfeldModel::fuelle({"A", "B"}, std::nullopt, auswahl, "", "");
    EXPECT_FALSE(nothingSelected.newEntries);
    EXPECT_EQ(nothingSelected.toSelect, "");  // the item with the empty title
}

TEST(AuswahlfeldModelTest, TheCoordinatorKeepsTheFirstPlaceholder) {
    AuswahlfeldModel::Koordinator koordinator("P");
    EXPECT_EQ(koordinator.gewaehlt("B"), "B");
    // The placeholder stands for no value, so its title must not be stored as text. The comparison
    // is exact, which is why "p" passes through.
    EXPECT_EQ(koordinator.gewaehlt("P"), "");
    EXPECT_EQ(koordinator.gewaehlt("p"), "p");
    EXPECT_EQ(koordinator.gewaehlt(std::nullopt), "");
    EXPECT_EQ(koordinator.gewaehlt("Q"), "Q");  // a later placeholder is written as text
}

}  // namespace
