// The flow layout's row rule.
#include "KelvaneCore/views/FlowRows.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using Row = FlowRows::Row;

// A child wraps when the x it would start at plus its own width exceeds the maximum. Each child
// then advances x by its width plus the spacing, so a row's width includes the spacing after its
// last child: two children of 50 give 2 * (50 + 6) = 112, yet they fit in 106 because the second
// ends at 56 + 50. With zero width children and a maximum of 0, the second would start at 6 and so
// wraps.
TEST(FlowRows, WrapsOnlyAChildThatWouldOverflowAndIsNotFirstOfItsRow) {
    const FlowRows::Size fifty{50, 20};
    struct Case {
        const char* what;
        double maxWidth;
        std::vector<FlowRows::Size> sizes;
        std::vector<Row> rows;
    };
    for (const Case& c : {
             Case{"two fit with the spacing between", 112, {fifty, fifty, fifty}, {{{0, 1}, 112, 20}, {{2}, 56, 20}}},
             Case{"ending exactly at the width stays", 106, {fifty, fifty}, {{{0, 1}, 112, 20}}},
             Case{"one point more wraps", 105, {fifty, fifty}, {{{0}, 56, 20}, {{1}, 56, 20}}},
             Case{"a wider child stands alone",
                  100,
                  {fifty, {300, 10}, fifty},
                  {{{0}, 56, 20}, {{1}, 306, 10}, {{2}, 56, 20}}},
             Case{"a first child wider than the width", 10, {{300, 10}}, {{{0}, 306, 10}}},
             Case{"the tallest child sets the row height", 200, {{50, 10}, {50, 30}, {50, 5}}, {{{0, 1, 2}, 168, 30}}},
             Case{"unbounded: one row",
                  FlowRows::unbounded,
                  {fifty, fifty, fifty, {1000, 1}},
                  {{{0, 1, 2, 3}, 1174, 20}}},
             Case{"no children", 100, {}, {}},
             Case{"zero width children", 0, {{0, 4}, {0, 4}}, {{{0}, 6, 4}, {{1}, 6, 4}}},
         }) {
        EXPECT_EQ(FlowRows::compute(c.maxWidth, c.sizes, 6), c.rows) << c.what;
    }
}

// Spacing goes between rows and not after the last: 20 + 6 + 30 = 56, while a single row of 7
// stays 7. No rows give 0 for both.
TEST(FlowRows, HeightAndWidestRow) {
    const std::vector<Row> rows{{{0, 1}, 112, 20}, {{2}, 56, 30}};
    EXPECT_EQ(FlowRows::height(rows, 6), 56);
    EXPECT_EQ(FlowRows::widestRow(rows), 112);
    EXPECT_EQ(FlowRows::height({}, 6), 0);
    EXPECT_EQ(FlowRows::widestRow({}), 0);
    EXPECT_EQ(FlowRows::height({{{0}, 10, 7}}, 6), 7);
}

}  // namespace
}  // namespace kelvane
