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

// The counted texts at 0, 1, 2 and 5 in English, and in Polish, whose grammar gives 2 and 5 forms
// of their own ("2 strony", "5 stron"), as it gives 22 and 25, but not 12 ("12 stron").
TEST(Plural, EachLanguageKeepsItsOwnForms) {
    const PluralForms englishPages{"page indexed", "pages indexed"};
    const PluralForms polishPages{.one = "strona", .other = "strony", .few = "strony", .many = "stron"};
    struct Case {
        long long count;
        const char* english;
        const char* polish;
    };
    const Case cases[] = {
        {0, "0 pages indexed", "0 stron"},    {1, "1 page indexed", "1 strona"},
        {2, "2 pages indexed", "2 strony"},   {5, "5 pages indexed", "5 stron"},
        {12, "12 pages indexed", "12 stron"}, {22, "22 pages indexed", "22 strony"},
        {25, "25 pages indexed", "25 stron"}, {-2, "-2 pages indexed", "-2 strony"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(counted(c.count, englishPages, "en"), c.english) << c.count;
        EXPECT_EQ(counted(c.count, "page indexed", "pages indexed"), c.english) << c.count;
        EXPECT_EQ(counted(c.count, polishPages, "pl"), c.polish) << c.count;
    }

    // The classes of the languages the program's texts come in.
    struct Classes {
        const char* language;
        PluralCategory zero, one, two, five;
    };
    using enum PluralCategory;
    const Classes classes[] = {
        {"en", other, one, other, other},   {"de", other, one, other, other}, {"fr", one, one, other, other},
        {"pt", one, one, other, other},     {"pl", many, one, few, many},     {"ar", zero, one, two, few},
        {"ja", other, other, other, other}, {"xx", other, one, other, other},
    };
    for (const Classes& c : classes) {
        EXPECT_EQ(pluralCategory(0, c.language), c.zero) << c.language;
        EXPECT_EQ(pluralCategory(1, c.language), c.one) << c.language;
        EXPECT_EQ(pluralCategory(2, c.language), c.two) << c.language;
        EXPECT_EQ(pluralCategory(5, c.language), c.five) << c.language;
    }
    // A language without a form of its own for a class takes the other form.
    EXPECT_EQ(counted(0, PluralForms{"file", "files"}, "ar"), "0 files");
}

}  // namespace
}  // namespace kelvane
