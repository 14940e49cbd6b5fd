#include "KelvaneCore/drafts/DraftDiff.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvane {
namespace {

using K = DraftDiff::Kind;
using L = DraftDiff::Line;
using Lines = std::vector<L>;

TEST(DraftDiff, FullComparison) {
    struct Case {
        std::string before, after;
        Lines expected;
    };
    for (const auto& c : std::vector<Case>{
             {"a\nb", "a\nb", {{0, K::same, "a"}, {1, K::same, "b"}}},
             {"a\nb\nc", "a\nx\nc", {{0, K::same, "a"}, {1, K::removed, "b"}, {2, K::added, "x"}, {3, K::same, "c"}}},
             {"", "a\nb", {{0, K::added, "a"}, {1, K::added, "b"}}},
             {"a\nb", "", {{0, K::removed, "a"}, {1, K::removed, "b"}}},
             {"", "", {{0, K::added, ""}}},
             {"a\nb", "a\nb\n", {{0, K::same, "a"}, {1, K::same, "b"}, {2, K::added, ""}}},
             {"a\r\nb", "a\nb", {{0, K::removed, "a\r"}, {1, K::added, "a"}, {2, K::same, "b"}}},
             {"a\r\nb\r\n",
              "a\r\nc\r\n",
              {{0, K::same, "a\r"}, {1, K::removed, "b\r"}, {2, K::added, "c\r"}, {3, K::same, ""}}},
             {"a\nb\nc", "c", {{0, K::removed, "a"}, {1, K::removed, "b"}, {2, K::same, "c"}}},
             {"c", "a\nb\nc\nd", {{0, K::added, "a"}, {1, K::added, "b"}, {2, K::same, "c"}, {3, K::added, "d"}}},
             // "é" written precomposed and decomposed is the same line.
             {"caf\xC3\xA9\nx", "cafe\xCC\x81\nx", {{0, K::same, "caf\xC3\xA9"}, {1, K::same, "x"}}},
         }) {
        EXPECT_EQ(DraftDiff::lines(c.before, c.after), c.expected) << c.before << " | " << c.after;
    }
}

TEST(DraftDiff, CondensedKeepsContextAroundChanges) {
    std::string before, after;
    for (int i = 0; i < 9; ++i) {
        before += "line " + std::to_string(i) + (i < 8 ? "\n" : "");
        after += (i == 4 ? std::string("changed") : "line " + std::to_string(i)) + (i < 8 ? "\n" : "");
    }
    EXPECT_EQ(DraftDiff::condensed(before, after, 0), (Lines{{4, K::removed, "line 4"}, {5, K::added, "changed"}}));
    EXPECT_EQ(
        DraftDiff::condensed(before, after, 1),
        (Lines{{3, K::same, "line 3"}, {4, K::removed, "line 4"}, {5, K::added, "changed"}, {6, K::same, "line 5"}}));
    EXPECT_EQ(DraftDiff::condensed(before, after, -3), DraftDiff::condensed(before, after, 0));
    EXPECT_EQ(DraftDiff::condensed(before, after, std::numeric_limits<std::int64_t>::max()).size(), 10u);
    EXPECT_TRUE(DraftDiff::condensed(before, before, 1).empty());
    // Two changes close together share their context lines.
    EXPECT_EQ(DraftDiff::condensed("a\nb\nc\nd\ne", "a\nB\nc\nD\ne", 1).size(), 7u);
}

TEST(DraftDiff, HasChangesComparesCanonically) {
    EXPECT_FALSE(DraftDiff::hasChanges("a\nb", "a\nb"));
    EXPECT_FALSE(DraftDiff::hasChanges("caf\xC3\xA9", "cafe\xCC\x81"));
    EXPECT_TRUE(DraftDiff::hasChanges("a\nb", "a\nb\n"));
    EXPECT_TRUE(DraftDiff::hasChanges("", " "));
}

}  // namespace
}  // namespace kelvane
