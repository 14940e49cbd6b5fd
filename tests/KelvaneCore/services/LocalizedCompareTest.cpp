/*
 * Checks the order in which names are listed for a given locale. The comparison function and the
 * sort keys of LocalizedStandardOrder are run over the same table and must agree, so a list sorted
 * by either comes out alike. The remaining tests cover the default locale and sorting with one
 * order object.
 */
#include "KelvaneCore/services/LocalizedCompare.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kelvane {
namespace {

// Reduces a result to -1, 0 or 1, since std::string::compare promises only the sign and not the
// size of its value.
int sign(int value) {
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

TEST(LocalizedCompareTest, OrdersNamesAsAFileListingDoes) {
    struct Case {
        const char* locale;
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"en_US", "File 2", "File 10", -1},      // digits as numbers
        {"en_US", "File 10", "File 9", 1},       //
        {"en_US", "report", "Report", 0},        // letter case ignored
        {"en_US", "b", "A", 1},                  // not code-point order
        {"en_US", "resume", "résumé", -1},       // accents still count
        {"en_US", "", "a", -1},                  //
        {"en_US", "", "", 0},                    //
        {"de_DE", "Äpfel", "Zebra", -1},         // German: Ä with A
        {"sv_SE", "Äpfel", "Zebra", 1},          // Swedish: Ä after Z
        {"en_US_POSIX", "apple", "Banana", -1},  // the POSIX locale still ignores case
        {"en_US", "a2b", "a10a", -1},            // numbers inside names
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + ": " + c.a + " vs " + c.b);
        EXPECT_EQ(sign(localizedStandardCompare(c.a, c.b, c.locale)), c.expected);
        // Swapping the arguments must flip the sign, which sorting relies on; equal names give 0
        // both ways.
        EXPECT_EQ(sign(localizedStandardCompare(c.b, c.a, c.locale)), -c.expected);
        // The sort keys order the same way.
        const LocalizedStandardOrder order(c.locale);
        EXPECT_EQ(sign(order.sortKey(c.a).compare(order.sortKey(c.b))), c.expected);
    }
}

TEST(LocalizedCompareTest, WithoutALocaleUsesTheUsersOne) {
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("sv_SE"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    const int swedish = localizedStandardCompare("Äpfel", "Zebra");
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    const int german = localizedStandardCompare("Äpfel", "Zebra");
    // ICU's default locale belongs to the whole process, so it is put back before the checks and
    // later tests see the one they started with.
    icu::Locale::setDefault(before, status);
    EXPECT_GT(swedish, 0);
    EXPECT_LT(german, 0);
}

TEST(LocalizedCompareTest, SortsWithOneOrder) {
    std::vector<std::string> names = {"img12.png", "Img2.png", "img1.png", "Notes", "notes 3"};
    const LocalizedStandardOrder order("en_US");
    std::stable_sort(names.begin(), names.end(),
                     [&](const std::string& a, const std::string& b) { return order(a, b); });
    // Numbers order the images 1, 2, 12 whatever their letter case, and "Notes" precedes "notes 3"
    // because, case aside, it is the beginning of it.
    EXPECT_EQ(names, (std::vector<std::string>{"img1.png", "Img2.png", "img12.png", "Notes", "notes 3"}));
}

}  // namespace
}  // namespace kelvane
