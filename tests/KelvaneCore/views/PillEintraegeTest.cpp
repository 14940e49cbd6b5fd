/*
 * Pins how typed text becomes entries of a list of pills. A draft is split at separators and
 * trimmed, and each piece is added through the host's read and write callbacks unless an equal
 * entry is already there. Entries are equal when they are canonically equivalent in Unicode, so
 * composed and decomposed accents match while letter case still counts.
 */
#include "KelvaneCore/views/PillEintraege.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using Liste = std::vector<std::string>;

// The number of writes matters as much as the final list: a piece that is already present or empty
// must not cause a write. "a; a" writes once, because the second piece finds the first in the
// list.
TEST(PillEintraege, CommitAppendsEachNewPieceOnce) {
    struct Case {
        const char* titel;
        Liste vorher;
        std::string draft;
        Liste nachher;
        int expectedWrites;
    };
    const std::vector<Case> cases = {
        {"two pieces", {}, "a, b", {"a", "b"}, 2},
        {"existing entry", {"a"}, "a", {"a"}, 0},
        {"twice in one draft", {}, "a; a", {"a"}, 1},
        {"letter case counts", {"a"}, "A", {"a", "A"}, 1},
        {"separators and spaces only", {"x"}, " ,; \xEF\xBC\x8C ", {"x"}, 0},
        {"empty", {}, "", {}, 0},
        {"fullwidth and ideographic separators split", {}, "x\xEF\xBC\x8Cy\xE3\x80\x81z", {"x", "y", "z"}, 3},
        {"composed equals decomposed", {"caf\xC3\xA9"}, "cafe\xCC\x81", {"caf\xC3\xA9"}, 0},
    };
    for (const auto& c : cases) {
        Liste items = c.vorher;
        int writes = 0;
        PillEintraege::uebernehmen(
            c.draft, [&] { return items; },
            [&](Liste neu) {
                ++writes;
                items = std::move(neu);
            });
        EXPECT_EQ(items, c.nachher) << c.titel;
        EXPECT_EQ(writes, c.expectedWrites) << c.titel;
    }
}

TEST(PillEintraege, ReadsTheListAfreshForEveryPiece) {
    // A host that changes the list while it is written to (another entry arriving) keeps it.
    Liste items;
    // Writing "a" makes the host add "b" by itself. The second piece then reads the list again and
    // finds "b" there; a copy taken at the start would have lost it or added it twice.
    PillEintraege::uebernehmen(
        "a, b", [&] { return items; },
        [&](Liste neu) {
            items = std::move(neu);
            if (items.size() == 1) items.push_back("b");
        });
    EXPECT_EQ(items, (Liste{"a", "b"}));
}

// Other separators split a finished draft but do not commit it during typing.
TEST(PillEintraege, OnlyTheAsciiCommaCommitsWhileTyping) {
    EXPECT_TRUE(PillEintraege::triggers("x,"));
    EXPECT_FALSE(PillEintraege::triggers("x\xEF\xBC\x8C"));
    EXPECT_FALSE(PillEintraege::triggers("x;"));
    EXPECT_FALSE(PillEintraege::triggers(""));
}

// Removal uses the same equality as adding, so the decomposed form removes the composed entry,
// while "A" survives the removal of "a".
TEST(PillEintraege, RemovalDropsEveryEqualEntry) {
    EXPECT_EQ(PillEintraege::without({"a", "b", "a", "cafe\xCC\x81", "A"}, "a"), (Liste{"b", "cafe\xCC\x81", "A"}));
    EXPECT_EQ(PillEintraege::without({"caf\xC3\xA9", "x"}, "cafe\xCC\x81"), (Liste{"x"}));
    EXPECT_EQ(PillEintraege::without({}, "a"), Liste{});
}

}  // namespace
}  // namespace kelvane
