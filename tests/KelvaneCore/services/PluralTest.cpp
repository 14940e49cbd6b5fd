#include "KelvaneCore/services/Plural.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(Plural, OneTakesTheSingularAndEveryOtherCountThePlural) {
    struct Case {
        long long count;
        const char* word;
    };
    const Case cases[] = {{0, "0 files"},   {1, "1 file"},    {-1, "-1 file"},    {2, "2 files"},
                          {11, "11 files"}, {21, "21 files"}, {101, "101 files"}, {-3, "-3 files"}};
    for (const Case& c : cases) {
        EXPECT_EQ(counted(c.count, "file", "files"), c.word) << c.count;
        EXPECT_EQ(pluralForm(c.count, "was", "were"), c.count == 1 || c.count == -1 ? "was" : "were") << c.count;
    }
}

}  // namespace
}  // namespace kelvane
