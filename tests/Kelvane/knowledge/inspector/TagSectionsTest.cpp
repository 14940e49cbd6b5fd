/*
 * Checks the inspector's tag helpers by calling them directly: trimming a typed name, suggesting
 * tags for a query, listing a folder's tags, deciding which chip shows its remove button, and
 * building the colour entries. Where a helper has several edge cases, a table of inputs and
 * expected results runs in a loop, usually with the input or a case name as the failure message.
 * Tags come from a small local builder and are compared as lists of names, so a wrong order fails
 * just as a wrong choice does.
 */
#include "Kelvane/knowledge/inspector/TagSections.h"
#include "KelvaneCore/services/GivenName.h"

#include <gtest/gtest.h>

namespace kelvane::inspector {
namespace {

KBTag tag(std::string id, std::string name, std::optional<std::string> color = std::nullopt) {
    KBTag t;
    t.id = std::move(id);
    t.name = std::move(name);
    t.colorHex = std::move(color);
    return t;
}

// Keeps the order and any duplicates, so comparing the result with an expected list also checks
// order and count.
std::vector<std::string> names(const std::vector<KBTag>& tags) {
    std::vector<std::string> out;
    for (const auto& t : tags) out.push_back(t.name);
    return out;
}

TEST(TagInput, IsKeptAsANameIsTrimmedOfWhiteSpaceAndLineBreaksWithInnerSpaces) {
    struct Case {
        const char* input;
        const char* trimmed;
    };
    const Case cases[] = {
        {"", ""},
        {"   ", ""},
        {"\t tax \t", "tax"},
        {"two words", "two words"},
        {"\u00A0\u2003tax\u3000", "tax"},  // no-break, em and ideographic spaces
        {"\ntax\n", "tax"},                // line breaks are white space at the ends too
        {" \u2028tax ", "tax"},
        {"\u200B", ""},  // invisible only: blank
    };
    // A missing result and an empty string both compare as "" here, so the blank rows hold for
    // either.
    for (const auto& c : cases) EXPECT_EQ(givenname::accepted(c.input).value_or(""), c.trimmed) << c.input;
}

TEST(TagSuggestions, ContainingTheQueryInTheManagersOrderWithoutAssignedTags) {
    // The query "tax" sits at the end of "Syntax" and at the start of "Tax", yet Syntax is
    // expected first: the order comes from this list, not from how well a name matches.
    const std::vector<KBTag> all{tag("1", "Syntax"), tag("2", "Tax"), tag("3", "Taxi"), tag("4", "Travel")};
    struct Case {
        const char* name;
        std::string input;
        // Holds ids, not names: "3" is what leaves out Taxi.
        std::set<std::string> assigned;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"assigned Taxi left out", "tax", {"3"}, {"Syntax", "Tax"}},
        {"case ignored, trimmed", "  TAX ", {}, {"Syntax", "Tax", "Taxi"}},
        {"blank query", "   ", {}, {}},
        {"empty query", "", {}, {}},
        {"no match", "zzz", {}, {}},
        {"inner text", "rav", {}, {"Travel"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(tagSuggestions(c.input, all, c.assigned, "en_US")), c.expected) << c.name;
}

TEST(TagSuggestions, AtMostSixOfEightMatches) {
    std::vector<KBTag> all;
    // "Tag 0" to "Tag 7" all contain the query, so nothing but the limit can drop the last two.
    for (int i = 0; i < 8; ++i) all.push_back(tag(std::to_string(i), "Tag " + std::to_string(i)));
    EXPECT_EQ(names(tagSuggestions("tag", all, {}, "en_US")),
              (std::vector<std::string>{"Tag 0", "Tag 1", "Tag 2", "Tag 3", "Tag 4", "Tag 5"}));
}

TEST(TagSuggestions, CaseFollowsTheLocale) {
    // Turkish lower-cases the dotted capital İ to i: "İzmir" matches "iz" there.
    const std::vector<KBTag> all{tag("1", "İzmir")};
    EXPECT_EQ(names(tagSuggestions("iz", all, {}, "tr_TR")), std::vector<std::string>{"İzmir"});
    // Here the query is the upper-case side and its first letter lies outside ASCII, so folding
    // ASCII letters alone would miss the match.
    EXPECT_EQ(names(tagSuggestions("ÜBER", {tag("2", "über")}, {}, "de_DE")), std::vector<std::string>{"über"});
}

TEST(FolderTags, InTheFoldersOrderWithoutGapsForDeletedTags) {
    const std::vector<KBTag> all{tag("a", "A"), tag("b", "B"), tag("c", "C")};
    KBFolder folder;
    // C must come before A although the tag list has A first, and the id without a tag leaves no
    // empty place.
    folder.tagIds = {"c", "gone", "a"};
    EXPECT_EQ(names(folderTags(folder, all)), (std::vector<std::string>{"C", "A"}));
    folder.tagIds.clear();
    EXPECT_TRUE(folderTags(folder, all).empty());
}

TEST(TagHover, LeavingClearsOnlyItsOwnChip) {
    // The first argument is the chip hovered now, the second the chip being left.
    EXPECT_EQ(hoverAfterLeave(std::string("a"), "a"), std::nullopt);
    // B was entered before A's leave arrived: B keeps its button.
    EXPECT_EQ(hoverAfterLeave(std::string("b"), "a"), std::optional<std::string>("b"));
    EXPECT_EQ(hoverAfterLeave(std::nullopt, "a"), std::nullopt);
}

TEST(TagHover, RemoveButtonByHoverAndRole) {
    struct Case {
        std::optional<std::string> hovered;
        // A missing role counts as allowed to edit; read is the role that is refused.
        std::optional<ShareRole> role;
        bool shown;
    };
    const Case cases[] = {
        {"a", std::nullopt, true},           {"a", ShareRole::add, true},   {"a", ShareRole::full, true},
        {"a", ShareRole::owner, true},       {"a", ShareRole::read, false}, {"b", std::nullopt, false},
        {std::nullopt, std::nullopt, false},
    };
    // The button asked about belongs to chip "a". It needs both conditions: the read row fails by
    // role alone, the "b" row by hover alone.
    for (const auto& c : cases) EXPECT_EQ(removeButtonShown(c.hovered, "a", c.role), c.shown);
    EXPECT_FALSE(tagsEditable(ShareRole::read));
    EXPECT_TRUE(tagsEditable(std::nullopt));
    EXPECT_TRUE(tagsEditable(ShareRole::add));
}

TEST(TagColors, TenNamedPaletteColours) {
    const auto& colors = tagColors();
    // Spot checks that pin positions in the palette; the count of ten is checked through the
    // entries in the next test.
    EXPECT_EQ(colors[0].name, "Teal");
    EXPECT_EQ(colors[0].hex, "#0D9488");
    EXPECT_EQ(colors[7].name, "Ochre");
    EXPECT_EQ(colors[9].name, "Gray");
    EXPECT_EQ(colors[9].hex, "#6B7280");
}

TEST(TagColors, CheckMarkOnTheEntryOfTheTagsColourIgnoringCase) {
    struct Case {
        const char* name;
        std::optional<std::string> color;
        int checked;  // -1: none
    };
    const Case cases[] = {
        {"lower-case teal", "#0d9488", 0}, {"upper-case green", "#16A34A", 8}, {"no colour", std::nullopt, -1},
        {"foreign colour", "#123456", -1}, {"unreadable", "zzz", -1},
    };
    for (const auto& c : cases) {
        const auto entries = tagColorEntries(c.color);
        // Ends the test on a wrong size, since the loop below indexes ten entries without looking
        // at the size again.
        ASSERT_EQ(entries.size(), 10u) << c.name;
        // With -1 no index is equal, so such a case demands ten unchecked entries; otherwise
        // exactly one may be checked.
        for (int i = 0; i < 10; ++i) EXPECT_EQ(entries[i].checked, i == c.checked) << c.name << " " << i;
    }
}

}  // namespace
}  // namespace kelvane::inspector
