/*
 * Pins how text becomes lower-case candidate words and which of these remain as distinctive.
 */
#include "KelvaneCore/extraction/Kennwoerter.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using Woerter = std::vector<std::string>;

// The minimum length depends on the script: "cat" and "123" fall short while "dogs" and "2024"
// stay at four characters. Order and repeats are kept, so one word in two spellings comes back
// twice.
TEST(KennwoerterTest, CandidateWordsByScriptLength) {
    struct Case {
        std::string text;
        Woerter woerter;
    };
    const std::vector<Case> cases = {
        {"", {}},
        {"the invoice total", {"invoice", "total"}},
        {"Rechnung RECHNUNG", {"rechnung", "rechnung"}},
        {"cat dogs", {"dogs"}},
        {"\u4f1a\u793e", {"\u4f1a\u793e"}},  // two Han characters stay
        {"\u041c\u043e\u0441\u043a\u0432\u0430 \u0434\u043e\u043c",
         {"\u043c\u043e\u0441\u043a\u0432\u0430"}},  // Cyrillic needs four
        {"2024 123", {"2024"}},
        {"... !!", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Kennwoerter::woerter(c.text), c.woerter) << c.text;
}

// The result is a set, so the repeated "Wartung" appears once. "2024" is long enough to be a
// candidate word but is missing here.
TEST(KennwoerterTest, DistinctiveWordsLeaveOutStopWordsAndNumbers) {
    EXPECT_EQ(Kennwoerter::unterscheidend("Invoice total 2024 Springfield"),
              (std::unordered_set<std::string>{"springfield"}));
    EXPECT_EQ(Kennwoerter::unterscheidend("Rechnung Datum Betrag Gesamt"), (std::unordered_set<std::string>{}));
    EXPECT_EQ(Kennwoerter::unterscheidend("Wartung Wartung Heizung"),
              (std::unordered_set<std::string>{"wartung", "heizung"}));
}

}  // namespace
}  // namespace kelvane
