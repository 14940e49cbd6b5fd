#include "KelvaneCore/extraction/Zahlenleser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace kelvane {
namespace {

const std::optional<std::string> keins = std::nullopt;
const std::optional<std::string> deutsch = std::string("de_AT");
const std::optional<std::string> englisch = std::string("en_US");

TEST(ZahlenleserTest, ReadsNumbersAsWritten) {
    struct Case {
        std::string text;
        std::optional<std::string> gebiet;
        std::optional<double> zahl;
    };
    const std::vector<Case> cases = {
        // Both separators: the later one is the decimal mark, whatever the locale.
        {"1.234,56", keins, 1234.56},
        {"1.234,56", englisch, 1234.56},
        {"1,234.56", deutsch, 1234.56},
        {"1.234.567,89", keins, 1234567.89},
        {"1,234,567", englisch, 1234567},
        // One separator and exactly three digits after it: only the locale can tell.
        {"1.234", keins, 1234},
        {"1.234", deutsch, 1234},
        {"1.234", englisch, 1.234},
        {"12,345", keins, 12345},
        {"12,345", englisch, 12345},
        {"12,345", deutsch, 12.345},
        {"1.234", std::string("ar_EG"), 1234},  // its decimal mark is U+066B, neither of the two
        // Unambiguous single separators.
        {"0.123", keins, 0.123},
        {"0.123", deutsch, 0.123},
        {"0,5", englisch, 0.5},
        {"1234.567", deutsch, 1234.567},
        {"12,5", keins, 12.5},
        {"12,", keins, 12},
        {"1.5.", keins, 1.5},
        // Signs.
        {"(12.50)", keins, -12.5},
        {"(12,50)", deutsch, -12.5},
        {"12.50-", keins, -12.5},
        {"12.50 -", keins, -12.5},
        {"-12", keins, -12},
        {"\u221212", keins, -12},
        {"\u201312", keins, -12},
        {"(-12)", keins, -12},
        {"-12-", keins, -12},
        {"12-34", keins, 1234},
        // Words, currency and other digits.
        {"CHF 1'234.50", keins, 1234.5},
        {"  \u20ac -1.234,50\n", deutsch, -1234.5},
        {"Total: 42 EUR", keins, 42},
        {"\u0661\u0662\u066b\u0665", keins, 12.5},
        {"\u06f1\u06f2", keins, 12},
        {"\u0967\u0968\u0969", keins, 123},
        {"\uff11\uff12\uff13", keins, 123},
        {"\uff11\uff0c\uff15", keins, 1.5},
        {"1e5", keins, 15},
        {"+7", keins, 7},
        // Nothing to read.
        {"", keins, std::nullopt},
        {" \t\n", keins, std::nullopt},
        {"abc", keins, std::nullopt},
        {"-", keins, std::nullopt},
        {".", keins, std::nullopt},
        {"()", keins, std::nullopt},
        {"\xFF\xFE", keins, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto zahl = Zahlenleser::zahl(c.text, c.gebiet);
        ASSERT_EQ(zahl.has_value(), c.zahl.has_value()) << c.text << " " << c.gebiet.value_or("(none)");
        if (zahl) {
            EXPECT_DOUBLE_EQ(*zahl, *c.zahl) << c.text << " " << c.gebiet.value_or("(none)");
        }
    }
}

TEST(ZahlenleserTest, LocaleDecimalSeparators) {
    EXPECT_EQ(Zahlenleser::dezimalzeichenVon("de_DE"), U',');
    EXPECT_EQ(Zahlenleser::dezimalzeichenVon("en_US"), U'.');
    EXPECT_EQ(Zahlenleser::dezimalzeichenVon("ar_EG"), U'\u066b');
    EXPECT_FALSE(Zahlenleser::aktuellesGebiet().empty());
    // The default locale only matters for the ambiguous form.
    EXPECT_DOUBLE_EQ(Zahlenleser::zahl("1.234,56").value(), 1234.56);
}

TEST(ZahlenleserTest, ArbitraryTextNeverBreaksTheReader) {
    std::mt19937 zufall(7);
    const std::string bausteine[] = {"1", "9",      ".",      ",",      "-",        "(",   ")",
                                     " ", "\u066b", "\u0663", "\uff0c", "\xE2\x82", "\xFF"};
    for (int i = 0; i < 3000; ++i) {
        std::string s;
        for (int n = zufall() % 24; n > 0; --n) s += bausteine[zufall() % std::size(bausteine)];
        if (auto z = Zahlenleser::zahl(s, zufall() % 2 ? deutsch : keins)) {
            EXPECT_FALSE(std::isnan(*z)) << s;
        }
    }
    // Far beyond the range of a double: no number rather than a wrong one.
    EXPECT_EQ(Zahlenleser::zahl(std::string(5000, '9') + "," + std::string(5000, '9'), keins), std::nullopt);
}

}  // namespace
}  // namespace kelvane
