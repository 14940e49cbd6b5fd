/*
 * Checks that words are counted by content rather than by spaces: punctuation alone counts for
 * nothing, and Japanese and Thai text still splits into several words.
 */
#include "KelvaneCore/extraction/Wortzaehler.h"

#include <gtest/gtest.h>

#include <random>

namespace kelvane {
namespace {

TEST(WortzaehlerTest, CountsWords) {
    struct Case {
        std::string text;
        std::size_t woerter;
    };
    const std::vector<Case> cases = {
        {"", 0},
        {"Hallo, Welt!", 2},
        {"--- ... - .", 0},
        {"42 Rechnungen", 2},
        {"Stra\u00dfe 12a, 4020 Linz", 4},
        {"  mehrere   Leerzeichen\n\nund Zeilen ", 4},
        {"\u0645\u0631\u062d\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(Wortzaehler::woerter(c.text), c.woerter) << c.text;

    // Scripts without spaces split into several words by dictionary.
    EXPECT_GT(Wortzaehler::woerter("\u3053\u308c\u306f\u65e5\u672c\u8a9e\u306e\u6587\u7ae0\u3067\u3059"), 1u);
    // Only a lower bound is checked, since the exact split depends on the dictionary.
    EXPECT_GT(Wortzaehler::woerter("\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35\u0e04\u0e23\u0e31\u0e1a"), 1u);
    EXPECT_EQ(Wortzaehler::tokens("Hallo, Welt!"), (std::vector<std::string>{"Hallo", "Welt"}));
}

TEST(WortzaehlerTest, LongTextsAreCountedWhole) {
    std::string text;
    for (int i = 0; i < 300000; ++i) text += "wort ";
    EXPECT_EQ(Wortzaehler::woerter(text), 300000u);
}

TEST(WortzaehlerTest, ArbitraryBytesNeverBreakTheTokenizer) {
    std::mt19937 rng(11);
    for (int i = 0; i < 500; ++i) {
        std::string s(rng() % 64, '\0');
        for (auto& c : s) c = static_cast<char>(rng() % 256);
        // Every word needs at least one byte, so the count can't exceed the length; for an empty
        // string this demands zero. The fixed seed repeats the same inputs on each run.
        EXPECT_LE(Wortzaehler::woerter(s), s.size());
    }
}

}  // namespace
}  // namespace kelvane
