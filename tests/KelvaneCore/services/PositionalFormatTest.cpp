/*
 * Runs tables of printf-like templates through PositionalFormat::format and compares the whole
 * result. Slots are either numbered, as in %2$@, or filled in order, and an argument's type need
 * not match the slot's letter. The first table covers templates that can be filled; the second
 * covers missing arguments and malformed slots, which must still give a predictable text.
 */
#include "KelvaneCore/services/PositionalFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvane {
namespace {

TEST(PositionalFormatTest, FillsSlots) {
    struct Case {
        const char* format;
        std::vector<FormatArgument> arguments;
        const char* expected;
    };
    // The slot decides the conversion: 2.9 in %d is cut to 2, the integer 3 in %.1f becomes 3.0,
    // while a text in %d goes in as it is. A width counts the sign, so -5 in %03d gives -05.
    const std::vector<Case> cases = {
        {"%2$@ %1$@", {std::string("world"), std::string("hello")}, "hello world"},
        {"%1$d of %1$d", {std::int64_t{3}}, "3 of 3"},
        {"%d chunks", {std::int64_t{42}}, "42 chunks"},
        {"%d", {std::int64_t{-7}}, "-7"},
        {"100%% sure", {}, "100% sure"},
        {"%%d", {std::int64_t{1}}, "%d"},
        {"%@ and %@", {std::string("a"), std::string("b")}, "a and b"},
        {"%1$@, %2$d, %3$@, %4$@",
         {std::string("Belege"), std::int64_t{4}, std::string("Deutsch"), std::string("…")},
         "Belege, 4, Deutsch, …"},
        {"%d chunks indexed in %.2fs", {std::int64_t{12}, 1.5}, "12 chunks indexed in 1.50s"},
        {"%f", {0.25}, "0.250000"},
        {"%ld and %lld", {std::int64_t{5}, std::int64_t{6}}, "5 and 6"},
        {"[%5d]", {std::int64_t{42}}, "[   42]"},
        {"[%-4d]", {std::int64_t{7}}, "[7   ]"},
        {"[%03d]", {std::int64_t{-5}}, "[-05]"},
        {"%@", {std::int64_t{9}}, "9"},
        {"%@", {2.5}, "2.5"},
        {"%d", {2.9}, "2"},
        {"%d", {std::string("text")}, "text"},
        {"%.1f", {std::int64_t{3}}, "3.0"},
        {"„%@“:", {std::string("Brief.pdf")}, "„Brief.pdf“:"},
    };
    for (const auto& c : cases) EXPECT_EQ(PositionalFormat::format(c.format, c.arguments), c.expected) << c.format;
}

TEST(PositionalFormatTest, MissingAndBrokenSlotsAreSafe) {
    struct Case {
        const char* format;
        std::vector<FormatArgument> arguments;
        const char* expected;
    };
    // A readable slot without an argument gives nothing: numbering starts at 1, so %0$@ is empty
    // too. A slot that cannot be read, such as %q or the cut-off %1$, is copied unchanged.
    const std::vector<Case> cases = {
        {"%2$@ %1$@", {std::string("only")}, " only"},
        {"a %@ b %@ c", {std::string("x")}, "a x b  c"},
        {"%d items", {}, " items"},
        {"%0$@", {std::string("x")}, ""},
        {"%99999999999$@", {std::string("x")}, ""},
        {"trailing %", {}, "trailing %"},
        {"%q and %", {std::string("x")}, "%q and %"},
        {"%*d", {std::int64_t{3}}, "%*d"},
        {"%.", {}, "%."},
        {"%1$", {std::string("x")}, "%1$"},
        {"%s", {std::string("plain")}, "plain"},
    };
    for (const auto& c : cases) EXPECT_EQ(PositionalFormat::format(c.format, c.arguments), c.expected) << c.format;

    // A width from a broken template stays bounded.
    EXPECT_LE(PositionalFormat::format("%999999999d", {std::int64_t{1}}).size(), 1024u);
}

}  // namespace
}  // namespace kelvane
