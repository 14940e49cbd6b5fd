/*
 * Checks when search settings count as the defaults and how they are rounded, shown and mapped to
 * a list position. The functions are called directly with plain numbers.
 */
#include "Kelvane/settings/SearchDefaults.h"

#include <gtest/gtest.h>

using namespace kelvane;
using D = SearchDefaults;

TEST(SearchDefaults, TheThreeValuesCountAsDefaultOnlyTogether) {
    struct Case {
        std::int64_t topK;
        double similarity;
        std::int64_t budget;
        bool isDefault;
    };
    // A stored topK of 0 stands for 6, so both pass. The similarity has a small tolerance: 0.3004
    // still counts as 0.3 but 0.302 does not, although one deviating value is enough to fail the
    // whole set.
    const Case cases[] = {
        {0, 0.3, 0, true},     {6, 0.3, 0, true},   {6, 0.3004, 0, true},  {6, 0.2996, 0, true},
        {6, 0.302, 0, false},  {6, 0.0, 0, false},  {5, 0.3, 0, false},    {50, 0.3, 0, false},
        {6, 0.3, 8000, false}, {6, 0.3, -1, false}, {6, 0.3, 3000, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(D::isDefault(c.topK, c.similarity, c.budget), c.isDefault)
            << c.topK << " " << c.similarity << " " << c.budget;
}

TEST(SearchDefaults, TopKSimilarityAndScopeReadAsTheyShow) {
    EXPECT_EQ(D::effectiveTopK(0), 6);
    EXPECT_EQ(D::effectiveTopK(50), 50);
    EXPECT_EQ(D::effectiveTopK(1), 1);
    EXPECT_EQ(D::roundedTopK(7.5), 8);
    EXPECT_EQ(D::roundedTopK(7.49), 7);
    EXPECT_EQ(D::roundedTopK(20.0), 20);
    EXPECT_EQ(D::similarityText(0), "0.00");
    EXPECT_EQ(D::similarityText(0.3), "0.30");
    // The double nearest to 0.955 lies just below it, so two decimals give 0.95 and not 0.96.
    EXPECT_EQ(D::similarityText(0.955), "0.95");
    EXPECT_EQ(D::budgetIndex(0), 0u);
    EXPECT_EQ(D::budgetIndex(50000), 5u);
    EXPECT_EQ(D::budgetIndex(-1), 6u);
    // A budget that is not among the offered ones has no index, while -1 is a valid choice with
    // its own place.
    EXPECT_EQ(D::budgetIndex(8000), std::nullopt);
}
