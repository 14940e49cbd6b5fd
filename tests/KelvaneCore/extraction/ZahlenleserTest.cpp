/*
 * Checks two ways of turning text into numbers. The lenient reader, zahl, picks a number out of
 * surrounding text and uses the locale only where a separator is ambiguous. The strict readers,
 * typed and typedWhole, take the whole input or refuse it, typed yielding a double and typedWhole
 * a 64-bit integer. The tables run the same kinds of input through both, so a change to
 * separators, signs or digits should be checked against each of them.
 */
#include "KelvaneCore/extraction/Zahlenleser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace kelvane {
namespace {

// Passed explicitly, this means that no locale is known. Leaving the argument out instead uses the
// default locale.
const std::optional<std::string> none = std::nullopt;
const std::optional<std::string> deutsch = std::string("de_AT");
const std::optional<std::string> english = std::string("en_US");

// The lenient reader skips what is not a digit, separator or sign and joins the digits that
// remain: "1e5" gives 15. A hyphen is a sign only before the first digit or after the last, so
// "12-34" gives 1234. Several signs do not cancel out: "(-12)" and "-12-" both stay -12.
TEST(ZahlenleserTest, ReadsNumbersAsWritten) {
    struct Case {
        std::string text;
        std::optional<std::string> gebiet;
        std::optional<double> zahl;
    };
    // A single mark can separate thousands only if one to three digits, not just a zero, stand
    // before it and exactly three follow. That is why "0.123" and "1234.567" are decimals even
    // under a German locale, while "1.234" is 1234 there and also without a locale.
    const std::vector<Case> cases = {
        // Both separators: the later one is the decimal mark, whatever the locale.
        {"1.234,56", none, 1234.56},
        {"1.234,56", english, 1234.56},
        {"1,234.56", deutsch, 1234.56},
        {"1.234.567,89", none, 1234567.89},
        {"1,234,567", english, 1234567},
        // One separator and exactly three digits after it: only the locale can tell.
        {"1.234", none, 1234},
        {"1.234", deutsch, 1234},
        {"1.234", english, 1.234},
        {"12,345", none, 12345},
        {"12,345", english, 12345},
        {"12,345", deutsch, 12.345},
        {"1.234", std::string("ar_EG"), 1234},  // its decimal mark is U+066B, neither of the two
        // Unambiguous single separators.
        {"0.123", none, 0.123},
        {"0.123", deutsch, 0.123},
        {"0,5", english, 0.5},
        {"1234.567", deutsch, 1234.567},
        {"12,5", none, 12.5},
        {"12,", none, 12},
        {"1.5.", none, 1.5},
        // Signs.
        {"(12.50)", none, -12.5},
        {"(12,50)", deutsch, -12.5},
        {"12.50-", none, -12.5},
        {"12.50 -", none, -12.5},
        {"-12", none, -12},
        {"\u221212", none, -12},
        {"\u201312", none, -12},
        {"(-12)", none, -12},
        {"-12-", none, -12},
        {"12-34", none, 1234},
        // Words, currency and other digits.
        {"CHF 1'234.50", none, 1234.5},
        {"  \u20ac -1.234,50\n", deutsch, -1234.5},
        {"Total: 42 EUR", none, 42},
        {"\u0661\u0662\u066b\u0665", none, 12.5},
        {"\u06f1\u06f2", none, 12},
        {"\u0967\u0968\u0969", none, 123},
        {"\uff11\uff12\uff13", none, 123},
        {"\uff11\uff0c\uff15", none, 1.5},
        {"1e5", none, 15},
        {"+7", none, 7},
        // Nothing to read.
        {"", none, std::nullopt},
        {" \t\n", none, std::nullopt},
        {"abc", none, std::nullopt},
        {"-", none, std::nullopt},
        {".", none, std::nullopt},
        {"()", none, std::nullopt},
        {"\xFF\xFE", none, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto zahl = Zahlenleser::zahl(c.text, c.gebiet);
        // Ends the test on a mismatch, so that both optionals hold a value when they are
        // dereferenced below.
        ASSERT_EQ(zahl.has_value(), c.zahl.has_value()) << c.text << " " << c.gebiet.value_or("(none)");
        if (zahl) {
            EXPECT_DOUBLE_EQ(*zahl, *c.zahl) << c.text << " " << c.gebiet.value_or("(none)");
        }
    }
}

// What a person types: the numbers they mean, and every typo refused as "abc" is, never
// read as another number.
TEST(ZahlenleserTest, TypedNumbersAreWholeNumbersOrNothing) {
    struct Case {
        std::string text;
        std::optional<std::string> gebiet;
        std::optional<double> zahl;
    };
    // Groups after the first need exactly three digits, which rules out "1,23,4", "1.234.5" and,
    // with a German locale, the date "5.5.2024". A decimal mark needs digits on both sides, so
    // "12." and ".5" are refused. EUR, $ and the euro sign may stand beside the number, but "kg"
    // and "EURO" may not. Length alone does not decide: 9007199254740992 is 2^53 and passes, while
    // the next integer has no double of its own and is refused.
    const std::vector<Case> cases = {
        {"1234.5", english, 1234.5},
        {"1.234,5", deutsch, 1234.5},
        {"1,234.50", english, 1234.5},
        {"1.234.567", deutsch, 1234567},
        {"1 234,5", deutsch, 1234.5},
        {"1'234.5", english, 1234.5},
        {" -12 ", english, -12},
        {"+12", english, 12},
        {"12-", english, -12},
        {"(12.50)", english, -12.5},
        {"EUR 12,50", deutsch, 12.5},
        {"12,50 \u20AC", deutsch, 12.5},
        {"$1,200", english, 1200},
        {"\u0661\u0662\u0663", none, 123},
        {"0,5", english, 0.5},
        {"abc", english, std::nullopt},
        {"12a34", english, std::nullopt},
        {"1o00", english, std::nullopt},
        {"1e400", english, std::nullopt},
        {"1e5", english, std::nullopt},
        {"5.5.2024", deutsch, std::nullopt},
        {"5.5.2024", english, std::nullopt},
        {"1,23,4", english, std::nullopt},
        {"12..5", english, std::nullopt},
        {"1.234.5", deutsch, std::nullopt},
        {"1,234.5.6", english, std::nullopt},
        {"12 kg", english, std::nullopt},
        {"EURO 12", english, std::nullopt},
        {"--12", english, std::nullopt},
        {"-", english, std::nullopt},
        {"", english, std::nullopt},
        {"12.", english, std::nullopt},
        {".5", english, std::nullopt},
        // As many digits as a double keeps, and no more: beyond, it would be stored as
        // another number (12345678901234568).
        {"123456789012345", english, 123456789012345},
        {"1234567890.12345", english, 1234567890.12345},
        {"9007199254740992", english, 9007199254740992.0},
        {"100000000000000000000", english, 1e20},
        {"0.000000000000000000001", english, 1e-21},
        {"12345678901234567", english, std::nullopt},
        {"-12.345.678.901.234.567", deutsch, std::nullopt},
        {"9007199254740993", english, std::nullopt},
        {"0.30000000000000001", english, std::nullopt},
        {"1.00000000000000000001", english, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Compares exactly, unlike the tolerant check for the lenient reader: the result must be
        // the very double the literal denotes.
        EXPECT_EQ(Zahlenleser::typed(c.text, c.gebiet), c.zahl);
    }
}

// A whole number keeps every digit it has in the 64-bit range, and beyond it is the bound.
TEST(ZahlenleserTest, TypedWholeNumbersKeepEveryDigit) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> zahl;
    };
    // These values can't pass through a double: typed refuses 12345678901234567, which is kept
    // here digit for digit. The sign must take part in the range check, because the magnitude of
    // the minimum, 2^63, is one more than the maximum. A fraction is accepted only if it is zero,
    // so "12.00" is 12 and "12.5" is nothing.
    const std::vector<Case> cases = {
        {"12345678901234567", 12345678901234567},
        {"9007199254740993", 9007199254740993},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"99999999999999999999", std::numeric_limits<std::int64_t>::max()},
        {"(99999999999999999999)", std::numeric_limits<std::int64_t>::min()},
        {"1,234", 1234},
        {"12.00", 12},
        {"-0", 0},
        {"12.5", std::nullopt},
        {"12a", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Zahlenleser::typedWhole(c.text, english), c.zahl);
    }
}

TEST(ZahlenleserTest, LocaleDecimalSeparators) {
    // The mark is a whole code point rather than a char, since U+066B does not fit into one byte.
    EXPECT_EQ(Zahlenleser::dezimalzeichenVon("de_DE"), U',');
    EXPECT_EQ(Zahlenleser::dezimalzeichenVon("en_US"), U'.');
    EXPECT_EQ(Zahlenleser::dezimalzeichenVon("ar_EG"), U'\u066b');
    // The value depends on the machine running the test, so only its presence can be checked.
    EXPECT_FALSE(Zahlenleser::currentRegion().empty());
    // The default locale only matters for the ambiguous form.
    EXPECT_DOUBLE_EQ(Zahlenleser::zahl("1.234,56").value(), 1234.56);
}

TEST(ZahlenleserTest, ArbitraryTextNeverBreaksTheReader) {
    std::mt19937 rng(7);
    // The last two pieces are not valid UTF-8: a three-byte sequence cut after two bytes, and a
    // byte that never occurs in UTF-8. Random joining puts them before, between and after digits.
    const std::string pieces[] = {"1", "9",      ".",      ",",      "-",        "(",   ")",
                                  " ", "\u066b", "\u0663", "\uff0c", "\xE2\x82", "\xFF"};
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        for (int n = rng() % 24; n > 0; --n) s += pieces[rng() % std::size(pieces)];
        // Having no result is fine for such input; only a result that is not a number fails.
        if (auto z = Zahlenleser::zahl(s, rng() % 2 ? deutsch : none)) {
            EXPECT_FALSE(std::isnan(*z)) << s;
        }
    }
    // Far beyond the range of a double: no number rather than a wrong one.
    EXPECT_EQ(Zahlenleser::zahl(std::string(5000, '9') + "," + std::string(5000, '9'), none), std::nullopt);
}

}  // namespace
}  // namespace kelvane
