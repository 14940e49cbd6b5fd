/*
 * Checks a line-by-line comparison of two texts, first against fixed examples, then against random
 * texts with an independently computed optimum, and last on a large input. The full comparison
 * yields rows marked as same, removed or added, and the condensed form keeps the changed rows with
 * some context around them. Rows keep their number from the full comparison when condensed, so
 * gaps in the numbers show what was left out.
 */
#include "KelvaneCore/drafts/DraftDiff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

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
    // The number is the row in the comparison, not the line in either text: with b replaced by x,
    // the third line c gets number 3. Removed rows come before the added ones that replace them.
    // An empty side contributes no lines, except that two empty texts give one added empty row. A
    // final line feed makes a last empty line, and a carriage return belongs to its line. When a
    // line differs just in its Unicode form, the old spelling is shown.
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
    // A negative context counts as 0.
    EXPECT_EQ(DraftDiff::condensed(before, after, -3), DraftDiff::condensed(before, after, 0));
    // Adding the largest integer to a row number would overflow, so the range has to be limited
    // before that. The result is simply all ten rows.
    EXPECT_EQ(DraftDiff::condensed(before, after, std::numeric_limits<std::int64_t>::max()).size(), 10u);
    EXPECT_TRUE(DraftDiff::condensed(before, before, 1).empty());
    // Two changes close together share their context lines.
    EXPECT_EQ(DraftDiff::condensed("a\nb\nc\nd\ne", "a\nB\nc\nD\ne", 1).size(), 7u);
}

TEST(DraftDiff, HasChangesComparesCanonically) {
    EXPECT_FALSE(DraftDiff::hasChanges("a\nb", "a\nb"));
    // The composed and decomposed é count as equal, in line with the full comparison, so a text
    // can't be reported as changed while showing no changed row.
    EXPECT_FALSE(DraftDiff::hasChanges("caf\xC3\xA9", "cafe\xCC\x81"));
    EXPECT_TRUE(DraftDiff::hasChanges("a\nb", "a\nb\n"));
    EXPECT_TRUE(DraftDiff::hasChanges("", " "));
}

// The comparison keeps every old line once and every new line once, in order, and changes
// no more lines than the fewest a script can (old + new lines - twice their longest common run).
TEST(DraftDiff, EveryComparisonIsAShortestScript) {
    // A fixed seed gives the same texts in each run, and SCOPED_TRACE names the round that failed.
    // The plain modulo avoids the standard distributions, whose results may differ between
    // libraries.
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        auto text = [&](int count) {
            std::vector<std::string> lines;
            // With just three different lines, repeats are frequent and there are many competing
            // ways to match them.
            for (int i = 0; i < count; ++i) lines.push_back(std::string(1, static_cast<char>('a' + random() % 3)));
            return lines;
        };
        // At least one line, so the special treatment of an empty text doesn't come into play.
        const std::vector<std::string> before = text(1 + static_cast<int>(random() % 12));
        const std::vector<std::string> after = text(1 + static_cast<int>(random() % 12));
        auto joined = [](const std::vector<std::string>& lines) {
            std::string out;
            for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
            return out;
        };
        std::vector<std::string> kept, made;
        std::size_t changed = 0;
        for (const L& line : DraftDiff::lines(joined(before), joined(after))) {
            // Leaving out the added rows must give back the old text, and leaving out the removed
            // rows the new one.
            if (line.kind != K::added) kept.push_back(line.text);
            if (line.kind != K::removed) made.push_back(line.text);
            if (line.kind != K::same) ++changed;
        }
        EXPECT_EQ(kept, before);
        EXPECT_EQ(made, after);
        // common[i][j] is the length of the longest common subsequence of the first i old and
        // first j new lines. Row 0 and column 0 stay 0 for the empty prefixes.
        std::vector<std::vector<std::size_t>> common(before.size() + 1, std::vector<std::size_t>(after.size() + 1, 0));
        for (std::size_t i = 1; i <= before.size(); ++i) {
            for (std::size_t j = 1; j <= after.size(); ++j) {
                common[i][j] = before[i - 1] == after[j - 1] ? common[i - 1][j - 1] + 1
                                                             : std::max(common[i - 1][j], common[i][j - 1]);
            }
        }
        // For a, b, c against a, x, c the common part has 2 lines, so 3 + 3 - 2 * 2 = 2 rows may
        // be changed.
        EXPECT_EQ(changed, before.size() + after.size() - 2 * common[before.size()][after.size()]);
    }
}

// A draft rewritten line by line: the comparison needs memory for the texts, not for the
// square of their differences (which would be many gigabytes here).
TEST(DraftDiff, AWhollyRewrittenLongDraftIsCompared) {
    std::string before, after;
    for (int i = 0; i < 20'000; ++i) {
        before += "old line " + std::to_string(i) + "\n";
        after += "new line " + std::to_string(i) + "\n";
    }
    const Lines condensed = DraftDiff::condensed(before, after, 1);
    // 20,000 removed and 20,000 added rows, plus the empty last line that both texts share because
    // they end in a line feed. That line is kept as context of the last change.
    ASSERT_EQ(condensed.size(), 40'001u);
    EXPECT_EQ(condensed.front().kind, K::removed);
    EXPECT_EQ(condensed.back().kind, K::same);
}

}  // namespace
}  // namespace kelvane
