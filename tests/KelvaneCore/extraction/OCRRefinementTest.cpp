/*
 * Feeds recognised text and a model's rewrite of it to the judge and checks what comes back: an
 * outcome, the text to keep, the share of letter triples retained and the numbers the rewrite
 * added. Retention decides between accepting and rejecting, while added numbers are reported
 * beside the outcome and do not change it. The later tests take the trigram, retention and number
 * steps on their own.
 */
#include "KelvaneCore/extraction/OCRRefinement.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using Outcome = OCRRefinement::Outcome;

TEST(OCRRefinementTest, JudgesTheModelsVersion) {
    const std::string recognised = "Rechnung Nr. 4711\nBetrag 12,50 EUR";
    auto same = OCRRefinement::judge(recognised, recognised, OCRRefinement::minimumSimilarity);
    EXPECT_EQ(same.outcome, Outcome::accepted);
    EXPECT_EQ(same.retention, 1.0);
    EXPECT_TRUE(same.inventedNumbers.empty());

    auto different = OCRRefinement::judge(recognised, "  Something else entirely  ", 0.55);
    EXPECT_EQ(different.outcome, Outcome::rejectedTooDifferent);
    EXPECT_EQ(different.text, recognised);

    // At threshold 0.0 a retention of 0.0 would pass, so blank output has to be caught before the
    // threshold is compared.
    for (double threshold : {0.0, 0.55}) {
        auto empty = OCRRefinement::judge(recognised, " \n\t ", threshold);
        EXPECT_EQ(empty.outcome, Outcome::empty);
        EXPECT_EQ(empty.text, recognised);
        EXPECT_EQ(empty.retention, 0.0);
    }

    auto trimmed = OCRRefinement::judge("abc", "\n abc \n", 0.55);
    EXPECT_EQ(trimmed.outcome, Outcome::accepted);
    EXPECT_EQ(trimmed.text, "abc");
    EXPECT_EQ(rawValue(Outcome::rejectedTooDifferent), "rejectedTooDifferent");
}

TEST(OCRRefinementTest, ThresholdIsInclusive) {
    // "abcdef" has 4 trigrams; "abcxyz" keeps only "abc": retention 0.25.
    EXPECT_DOUBLE_EQ(OCRRefinement::retention("abcdef", "abcxyz"), 0.25);
    EXPECT_EQ(OCRRefinement::judge("abcdef", "abcxyz", 0.25).outcome, Outcome::accepted);
    EXPECT_EQ(OCRRefinement::judge("abcdef", "abcxyz", 0.26).outcome, Outcome::rejectedTooDifferent);
}

TEST(OCRRefinementTest, RejoinedHyphenationKeepsEverything) {
    for (const char* recognised :
         {"Steuer-\nerkl\xC3\xA4rung 2024", "Steuer-\r\nerkl\xC3\xA4rung 2024", "Steuer- \nerkl\xC3\xA4rung 2024"}) {
        EXPECT_DOUBLE_EQ(OCRRefinement::retention(recognised, "Steuererkl\xC3\xA4rung  2024"), 1.0) << recognised;
    }
    EXPECT_DOUBLE_EQ(OCRRefinement::retention("GROSS", "gross"), 1.0);
}

TEST(OCRRefinementTest, TrigramsAndRetentionEdges) {
    // Blanks and punctuation drop out first; a remainder shorter than three characters stands as
    // one group.
    EXPECT_EQ(OCRRefinement::dreiergruppen("a b"), (std::vector<std::string>{"ab"}));
    EXPECT_EQ(OCRRefinement::dreiergruppen("Abcd!"), (std::vector<std::string>{"abc", "bcd"}));
    EXPECT_TRUE(OCRRefinement::dreiergruppen(" -.").empty());
    // A combining accent stays with its letter: "e\u0301" counts as one character.
    EXPECT_EQ(OCRRefinement::dreiergruppen("cafe\xCC\x81").size(), 2u);
    // With no trigrams in the reference, the result depends on whether the other text has any
    // content.
    EXPECT_EQ(OCRRefinement::retention("...", ""), 1.0);
    EXPECT_EQ(OCRRefinement::retention("...", "x"), 0.0);
    // Three times in the reference, once in the other text: one match of three.
    EXPECT_DOUBLE_EQ(OCRRefinement::retention("aaaaa", "aaa"), 1.0 / 3.0);
}

TEST(OCRRefinementTest, InventedNumbers) {
    EXPECT_TRUE(OCRRefinement::inventedNumbers("Datum 12 03 2024", "Datum 12.03.2024").empty());
    // The single digit 5 is not reported, 99 is listed once, and 1-2 stays one number.
    EXPECT_EQ(OCRRefinement::inventedNumbers("Summe", "Summe 5 und 99 und 99 und 1-2"),
              (std::vector<std::string>{"99", "1-2"}));
    // Separators inside a number do not count: 030/1234 matches 0301234.
    EXPECT_TRUE(OCRRefinement::inventedNumbers("Tel 0301234", "Tel 030/1234").empty());

    const std::string recognised = "Bitte zahlen Sie den Betrag bis Ende des Monats.";
    // All the original trigrams survive, so the text is accepted although 250 is new.
    auto result = OCRRefinement::judge(recognised, recognised + " 250", 0.55);
    EXPECT_EQ(result.outcome, Outcome::accepted);
    EXPECT_EQ(result.inventedNumbers, (std::vector<std::string>{"250"}));
}

}  // namespace
}  // namespace kelvane
