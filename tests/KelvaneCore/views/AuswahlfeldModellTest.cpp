/*
 * Covers both directions of a choice field: stored value to menu entries, and selected title to
 * stored value. The static functions work out the full entry list and then just the changes needed
 * to reach it from the field's present state. The coordinator holds the placeholder it was built
 * with and translates selections against it.
 */
#include "KelvaneCore/views/AuswahlfeldModell.h"

#include <gtest/gtest.h>

using namespace kelvane;
using Liste = std::vector<std::string>;

namespace {

// The value is matched against the choices exactly, so "a" beside A and B is foreign and gets its
// own block between placeholder and choices. A foreign value equal to the placeholder adds
// nothing, because that title is already on top.
TEST(AuswahlfeldModellTest, Entries) {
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
        EXPECT_EQ(AuswahlfeldModell::eintraege(c.auswahl, c.wert, c.platzhalter), c.eintraege);
    }
}

TEST(AuswahlfeldModellTest, FillingTouchesOnlyWhatDiffers) {
    const Liste auswahl{"A", "B"};
    // An empty field with no selection needs both changes: the whole list, and "P" as the title
    // that shows the empty value.
    auto neu = AuswahlfeldModell::fuelle({}, std::nullopt, auswahl, "", "P");
    EXPECT_EQ(neu.neueEintraege, (Liste{"P", "", "A", "B"}));
    EXPECT_EQ(neu.auswaehlen, "P");

    auto gleich = AuswahlfeldModell::fuelle({"P", "", "A", "B"}, "P", auswahl, "", "P");
    EXPECT_FALSE(gleich.neueEintraege);
    EXPECT_FALSE(gleich.auswaehlen);

    // Entries and selection are judged separately. The list is the same, so only the title moves
    // from "P" to "B".
    auto andereWahl = AuswahlfeldModell::fuelle({"P", "", "A", "B"}, "P", auswahl, "B", "P");
    EXPECT_FALSE(andereWahl.neueEintraege);
    EXPECT_EQ(andereWahl.auswaehlen, "B");

    // Without a placeholder the empty value selects the empty title. The optional must be filled
    // here, since a missing selection is not the same as an empty one.
    auto nichtsGewaehlt = AuswahlfeldModell::fuelle({"A", "B"}, std::nullopt, auswahl, "", "");
    EXPECT_FALSE(nichtsGewaehlt.neueEintraege);
    EXPECT_EQ(nichtsGewaehlt.auswaehlen, "");  // the item with the empty title
}

TEST(AuswahlfeldModellTest, TheCoordinatorKeepsTheFirstPlaceholder) {
    AuswahlfeldModell::Koordinator koordinator("P");
    EXPECT_EQ(koordinator.gewaehlt("B"), "B");
    EXPECT_EQ(koordinator.gewaehlt("P"), "");
    EXPECT_EQ(koordinator.gewaehlt("p"), "p");
    // No selection at all gives the empty value too, just as the placeholder does.
    EXPECT_EQ(koordinator.gewaehlt(std::nullopt), "");
    EXPECT_EQ(koordinator.gewaehlt("Q"), "Q");  // a later placeholder is written as text
}

}  // namespace
