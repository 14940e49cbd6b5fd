/*
 * Pins the inline Markdown reader, which splits text into the visible characters and a list of
 * runs that carry the styling. A run holds its start, its length, its intent bits and a link
 * target, and the offsets count UTF-16 units of the visible text, not of the source. Markers
 * without a partner stay in the text as written. Input past the reader's limits gives no result,
 * so the tests check the result before reading it.
 */
#include "KelvaneCore/views/InlineMarkdown.h"

#include <gtest/gtest.h>

using namespace kelvane;

namespace {

using R = InlineMarkdown::Run;
// Short names for the expected tables. Intents combine with a bitwise or, as in strong | em for
// nested markers.
constexpr unsigned code = InlineMarkdown::code;
constexpr unsigned em = InlineMarkdown::emphasis;
constexpr unsigned strong = InlineMarkdown::strong;
constexpr unsigned strike = InlineMarkdown::strikethrough;
constexpr unsigned link = InlineMarkdown::link;

// Adjacent runs cover the visible text without gaps. For "**a *b* c**" the text is "a b c": "a "
// is strong from 0, "b" is strong and emphasised at 2, and " c" is strong from 3. A bare mail
// address in angle brackets gets "mailto:" in its target but not in its text.
TEST(InlineMarkdown, VisibleTextAndRuns) {
    struct Case {
        std::u16string in;
        std::u16string text;
        std::vector<R> runs;
    };
    for (const auto& c : std::vector<Case>{
             {u"", u"", {}},
             {u"plain", u"plain", {{0, 5, 0, u""}}},
             {u"**b** x", u"b x", {{0, 1, strong, u""}, {1, 2, 0, u""}}},
             {u"__b__", u"b", {{0, 1, strong, u""}}},
             {u"*i*", u"i", {{0, 1, em, u""}}},
             {u"_i_", u"i", {{0, 1, em, u""}}},
             {u"a `x * y` b", u"a x * y b", {{0, 2, 0, u""}, {2, 5, code, u""}, {7, 2, 0, u""}}},
             {u"`` a`b ``", u"a`b", {{0, 3, code, u""}}},
             {u"` `", u" ", {{0, 1, code, u""}}},
             {u"~~s~~", u"s", {{0, 1, strike, u""}}},
             {u"~s~", u"s", {{0, 1, strike, u""}}},
             {u"**a *b* c**", u"a b c", {{0, 2, strong, u""}, {2, 1, strong | em, u""}, {3, 2, strong, u""}}},
             {u"[t](https://x.example)", u"t", {{0, 1, link, u"https://x.example"}}},
             {u"[**t**](u)", u"t", {{0, 1, link | strong, u"u"}}},
             // Parentheses in pairs belong to the target; the first unpaired ")" ends it.
             {u"[w](https://w.example/Rust_(language))", u"w", {{0, 1, link, u"https://w.example/Rust_(language)"}}},
             {u"[w](u)) x", u"w) x", {{0, 1, link, u"u"}, {1, 3, 0, u""}}},
             {u"<https://a.example/b>", u"https://a.example/b", {{0, 19, link, u"https://a.example/b"}}},
             {u"<me@a.example>", u"me@a.example", {{0, 12, link, u"mailto:me@a.example"}}},
             {u"**`c`**", u"c", {{0, 1, strong | code, u""}}},
         }) {
        const auto result = InlineMarkdown::tokenize(c.in);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->text, c.text);
        EXPECT_EQ(result->runs, c.runs);
    }
}

// Headings, quotes, lists and HTML tags are not inline markup, so the text comes back unchanged as
// one run without intents. Double spaces and line breaks survive as well.
TEST(InlineMarkdown, UnpairedMarkersAndBlockSyntaxStayLiteral) {
    for (const std::u16string in :
         {u"a ` b", u"2 * 3 and a lone **", u"snake_case_name", u"# Title", u"> quote", u"1. item", u"- item",
          u"* item", u"<b>tags</b> & more", u"<img src=x>", u"[not a link] (here)", u"[x](two words)", u"a ~~ b",
          u"~~~x~~~", u"two  spaces", u"line\nbreak", u"*a\n*"}) {
        const auto result = InlineMarkdown::tokenize(in);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->text, in);
        ASSERT_EQ(result->runs.size(), 1u);
        EXPECT_EQ(result->runs[0].intents, 0u);
    }
    // A backslash disappears before punctuation but stays before a letter, so "\\a" in this
    // literal keeps its backslash.
    const auto escaped = InlineMarkdown::tokenize(u"\\*not\\* \\` \\\\ \\a");
    ASSERT_TRUE(escaped);
    EXPECT_EQ(escaped->text, u"*not* ` \\ \\a");
}

// Forty nested links are refused, while forty openers that never close are accepted, because they
// remain plain text and build no nesting.
TEST(InlineMarkdown, DeepNestingIsAParseError) {
    std::u16string deep(40, u'[');
    deep += u"x";
    for (int i = 0; i < 40; ++i) deep += u"](u)";
    EXPECT_FALSE(InlineMarkdown::tokenize(deep));
    std::u16string stars;
    for (int i = 0; i < 40; ++i) stars += u"*a ";
    EXPECT_TRUE(InlineMarkdown::tokenize(stars));
}

// Markers without partners, found by fuzz_markdown: each one sent the reader looking for a
// partner to the end of the text, so 100,000 of them took minutes. Such a text is no Markdown
// the reader takes; long texts of ordinary Markdown still read whole.
TEST(InlineMarkdown, MarkersWithoutPartnersCostABoundedRead) {
    const std::size_t n = 100'000;
    const std::u16string stars(n, u'*');
    const std::u16string brackets = std::u16string(n, u'[') + u"x" + std::u16string(n, u']');
    std::u16string open;
    for (std::size_t i = 0; i < n / 3; ++i) open += u"*a ";
    for (const auto& text : {stars, brackets, open}) EXPECT_FALSE(InlineMarkdown::tokenize(text));

    // The limit must not depend on length alone. Each repetition yields 8 runs: the four styled
    // pieces and the plain text after each of them.
    std::u16string ordinary;
    for (int i = 0; i < 10'000; ++i) ordinary += u"**bold** *it* [a](u) `c` plain * text ";
    const auto read = InlineMarkdown::tokenize(ordinary);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->runs.size(), 10'000u * 8);
}

// The emoji takes four bytes in UTF-8 but two UTF-16 units. With the space after it, the bold "b"
// starts at 3.
TEST(InlineMarkdown, Utf8InputGivesUtf16Offsets) {
    const auto result = InlineMarkdown::tokenizeUtf8("\xF0\x9F\x98\x80 **b**");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->text, u"\U0001F600 b");
    EXPECT_EQ(result->runs.back(), (R{3, 1, strong, u""}));
}

}  // namespace
