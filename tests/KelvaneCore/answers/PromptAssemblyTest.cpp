/*
 * Checks the text steps between a search and the prompt: the terms of a question, the window of a
 * long excerpt that holds most of them, the budget shared between excerpts, and the numbered block
 * and prompt parts built from it. The engine functions are called directly, without a store or a
 * model, so the expected values follow from the literals in each test. Lengths and window ends
 * count user-perceived characters, not bytes, and a cut adds an ellipsis that counts as one
 * character.
 */
#include "KelvaneCore/answers/EngineText.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "content/defaults/LocalizedContent.h"
#include "tests/KelvaneCore/answers/EngineTestSupport.h"

#include "tests/support/PeakMemory.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

// The table is built on the first call and shared by the tests, which take expected labels from it
// instead of repeating their wording.
const LocalizedDefaultsTable& english() {
    static const LocalizedDefaultsTable table = LocalizedContent::table(AppLanguage::en);
    return table;
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

// A question of 32 MB picks its excerpts by the terms of its first words, as its search
// does, in the memory of a piece of it: all its words were split out first (about five
// times the text).
TEST(PromptAssemblyTest, TheTermsOfAHugeQuestionAreThoseOfItsFirstWords) {
    std::string question = "Wie hoch ist die Frist";
    for (std::size_t i = 0; question.size() < 32'000'000; ++i) question += " wort" + std::to_string(i);
    std::vector<std::string> terms;
    const auto growth = kelvane::testing::peakMemoryGrowth([&] { terms = RAGEngine::queryTerms(question); });
    if (kelvane::testing::peakMeasuresTheWork) {
        // 32u << 20 is 33,554,432 bytes, hardly more than the question itself, so splitting all
        // its words into strings would go over it. The bound is tested just where the peak reading
        // reflects this work.
        EXPECT_LT(growth, 32u << 20);
    }
    // The first 200,000 bytes already give the same terms, which shows that the rest of the
    // question adds nothing.
    EXPECT_EQ(terms, RAGEngine::queryTerms(question.substr(0, 200'000)));
    EXPECT_EQ(terms.front(), "hoch");
}

TEST(PromptAssemblyTest, QueryTerms) {
    struct Case {
        std::string question;
        std::vector<std::string> terms;
    };
    // A term is the lower-case start of a word, four characters long here, so inflected forms
    // meet: "Vertrag" and "VERTRAGLICH" both give "vert", listed once. The words of two or three
    // letters in these questions give no term.
    const std::vector<Case> cases = {
        {"Wie hoch ist die K\xC3\xBCndigungsfrist im Vertrag?", {"hoch", "k\xC3\xBCnd", "vert"}},
        {"Vertrag vertrag VERTRAGLICH", {"vert"}},
        {"k\xC3\xBCndigen K\xC3\xBCndigung", {"k\xC3\xBCnd"}},
        {"ab cd", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(RAGEngine::queryTerms(c.question), c.terms) << c.question;

    // Words of scripts without spaces give overlapping pairs, at most 24.
    const std::string kana5 = repeated("\xE3\x81\x82", 1) + "\xE3\x81\x84\xE3\x81\x86\xE3\x81\x88\xE3\x81\x8A";
    // Five characters give four pairs: 1-2, 2-3, 3-4 and 4-5.
    EXPECT_EQ(RAGEngine::queryTerms(kana5).size(), 4u);
    std::string kanji30;
    for (int i = 0; i < 30; ++i) {
        // 30 distinct CJK ideographs, U+4E00 upwards
        const char32_t cp = 0x4E00 + i;
        // UTF-8 in three bytes, written by hand: U+4E00 becomes E4 B8 80. The pattern holds for
        // U+0800 to U+FFFF, which covers these 30.
        kanji30 += static_cast<char>(0xE0 | (cp >> 12));
        kanji30 += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        kanji30 += static_cast<char>(0x80 | (cp & 0x3F));
    }
    // Thirty characters would give 29 pairs, so this result comes from the limit. A single
    // character, as in the next check, has no partner and gives no term.
    EXPECT_EQ(RAGEngine::queryTerms(kanji30).size(), 24u);
    EXPECT_TRUE(RAGEngine::queryTerms("\xE3\x81\x82").empty());
}

TEST(PromptAssemblyTest, CollapseRepeatedLines) {
    // The empty line ends the run, so the last "Total" stays. Empty lines themselves are not
    // collapsed, as the next case shows.
    EXPECT_EQ(RAGEngine::collapseRepeatedLines("Total\nTotal\n\nTotal"), "Total\n\nTotal");
    EXPECT_EQ(RAGEngine::collapseRepeatedLines("a\n\n\nb\nb\nb\nc"), "a\n\n\nb\nc");
    EXPECT_EQ(RAGEngine::collapseRepeatedLines(""), "");
}

TEST(PromptAssemblyTest, FocusedWindowPicksTheEarliestBestWindow) {
    // Cap 300 on 1000 characters tries starts 0, 75, …, 750. Both terms sit in the
    // windows from 150 and from 600; the earlier one wins.
    std::string text(1000, '.');
    text.replace(400, 5, "zebra");
    text.replace(440, 4, "lion");
    text.replace(850, 5, "ZEBRA");
    text.replace(890, 4, "lion");
    const auto characters = EngineText::characters(text);
    EXPECT_EQ(RAGEngine::focusedWindow(characters, 300, {"zebr", "lion"}), (std::pair<int, int>{150, 450}));
    // With the first "zebra" gone, the window from 150 holds one term and the one from 600 both.
    // Characters 600 to 899 take in "ZEBRA" at 850 and "lion" at 890, and case does not matter.
    text.replace(400, 5, ".....");
    const auto moved = EngineText::characters(text);
    EXPECT_EQ(RAGEngine::focusedWindow(moved, 300, {"zebr", "lion"}), (std::pair<int, int>{600, 900}));
    // Without terms the start of the text is taken. A cap of 0 means no cap, and a cap equal to
    // the length leaves the text whole.
    EXPECT_EQ(RAGEngine::focusedWindow(moved, 300, {}), (std::pair<int, int>{0, 300}));
    EXPECT_EQ(RAGEngine::focusedWindow(moved, 0, {"lion"}), (std::pair<int, int>{0, 1000}));
    EXPECT_EQ(RAGEngine::focusedWindow(moved, 1000, {"lion"}), (std::pair<int, int>{0, 1000}));
}

TEST(PromptAssemblyTest, BudgetIsSharedBetweenExcerpts) {
    // Three chunks of 5000 characters against 3000: windows of 1000 with an ellipsis, and
    // the third gets what is left.
    std::vector<KBRetrievedChunk> chunks;
    for (int i = 0; i < 3; ++i) chunks.push_back(chunk(i + 1, "d" + std::to_string(i), std::string(5000, 'a' + i)));
    auto [block, info] = RAGEngine::excerptsBlockDetailed(chunks, english(), 3000, {}, {});
    ASSERT_EQ(info.size(), 3u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(info[i].trimmed);
        EXPECT_EQ(info[i].windowStart, 0);
        EXPECT_EQ(info[i].windowEnd, 1000);
        EXPECT_EQ(info[i].usedChars, 1001);
        EXPECT_EQ(info[i].originalChars, 5000);
        EXPECT_EQ(*info[i].text, std::string(1000, 'a' + i) + "\xE2\x80\xA6");
    }
    // Two excerpts used 1001 each, so 998 characters are left for the third window. Its ellipsis
    // comes on top, which brings the sum to 3001, one over the budget.
    EXPECT_EQ(info[2].windowEnd, 3000 - 2002);
    EXPECT_EQ(info[2].usedChars, 3000 - 2002 + 1);
    EXPECT_NE(block.find("[1] d0.pdf\n" + std::string(1000, 'a') + "\xE2\x80\xA6\n\n[2] d1.pdf\n"), std::string::npos);

    // Four chunks: a cap of 750 each, 751 used with the ellipsis, 747 left for the fourth.
    chunks.push_back(chunk(4, "d3", std::string(5000, 'x')));
    auto four = RAGEngine::excerptsBlockDetailed(chunks, english(), 3000, {}, {});
    ASSERT_EQ(four.second.size(), 4u);
    EXPECT_EQ(four.second[3].windowEnd, 747);
    // Ten chunks over 6000 get 700 each, not 600; what is left after eight is 200 or less.
    std::vector<KBRetrievedChunk> ten;
    for (int i = 0; i < 10; ++i) ten.push_back(chunk(i + 1, "t" + std::to_string(i), std::string(900, 'y')));
    auto many = RAGEngine::excerptsBlockDetailed(ten, english(), 6000, {}, {});
    // Eight excerpts use 8 × 701 = 5608 characters and the ninth window takes the remaining 392.
    // Nothing is left for the tenth, which gets no entry at all.
    ASSERT_EQ(many.second.size(), 9u);
    EXPECT_EQ(many.second[0].windowEnd, 700);
    EXPECT_EQ(many.second[8].windowEnd, 6000 - 8 * 701);
}

TEST(PromptAssemblyTest, HeadersNumbersAndSources) {
    auto a = chunk(1, "lease", "first", 3, "Rent");
    a.projectName = "Contracts";
    a.projectId = storeA;
    // Document, page and heading make the key of a source, so this chunk shares number 1 with the
    // one before it although their texts differ. A missing page is written as -1 in the key.
    auto sameKey = chunk(2, "lease", "second", 3, "Rent");
    auto otherPage = chunk(3, "lease", "third", 4, "Rent");
    auto noPage = chunk(4, "memo", "fourth");
    const std::vector<KBRetrievedChunk> chunks = {a, sameKey, otherPage, noPage};
    EXPECT_EQ(RAGEngine::sourceNumbers(chunks), (std::vector<int>{1, 1, 2, 3}));
    EXPECT_EQ(RAGEngine::sourceKey(noPage), "memo|-1|");

    // The 4 is the first argument noPage was built with; that excerpt alone is expected to carry
    // the annotation label in its header.
    auto [block, info] = RAGEngine::excerptsBlockDetailed(chunks, english(), 6000, {4}, {});
    const auto& table = english();
    EXPECT_NE(block.find("[1] Contracts \xE2\x80\xBA lease.pdf, " + table.barcodePageLabel + " 3\nfirst"),
              std::string::npos);
    EXPECT_NE(block.find("[1] lease.pdf, " + table.barcodePageLabel + " 3\nsecond"), std::string::npos);
    EXPECT_NE(block.find("[3] memo.pdf \xE2\x80\x93 " + table.chatAnnotationLabel + "\nfourth"), std::string::npos);
    EXPECT_EQ(info.size(), 4u);

    auto withStore = RAGEngine::sources(chunks, true);
    ASSERT_EQ(withStore.size(), 3u);
    EXPECT_EQ(withStore[0].projectName, "Contracts");
    EXPECT_EQ(withStore[0].page, 3);
    EXPECT_EQ(withStore[0].heading, "Rent");
    EXPECT_EQ(withStore[0].type, "document");
    EXPECT_EQ(withStore[1].page, 4);
    EXPECT_EQ(withStore[2].docId, "memo");
    EXPECT_FALSE(RAGEngine::sources(chunks, false)[0].projectName.has_value());

    // A chunk that did not fit keeps its number and source entry.
    auto tight = RAGEngine::excerptsBlockDetailed(chunks, english(), 200, {}, {});
    // The texts are a few characters long, yet a budget of 200 places none of them: what is left
    // is too little to start an excerpt.
    EXPECT_TRUE(tight.first.empty());
    EXPECT_TRUE(tight.second.empty());
}

TEST(PromptAssemblyTest, PromptPartsInTheirOrder) {
    const auto question = turn(ChatRole::user, "Earlier question", true);
    const auto answer = turn(ChatRole::assistant, "Earlier answer");
    // Longer than the budget of 6000, so the attachment has to be cut and its intro has to say so.
    const std::string attachment(7000, 'q');
    auto result = RAGEngine::buildPromptDetailed("What now?", {question, answer}, {chunk(1, "d", "excerpt")}, english(),
                                                 6000, std::string("A red car"), std::nullopt, attachment, {}, {});
    std::vector<std::string> names;
    for (const auto& p : result.parts) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<std::string>{"image", "attachment", "excerpts", "history", "question"}));
    const auto& table = english();
    // The attachment is cut to the budget; it does not take from the excerpts.
    EXPECT_EQ(result.parts[1].text, PositionalFormat::format(table.chatAttachmentIntro, {std::string("\xE2\x80\xA6")}) +
                                        "\n" + std::string(6000, 'q') + "\xE2\x80\xA6");
    EXPECT_EQ(result.parts[2].text, table.chatContextIntro + "\n\n[1] d.pdf\nexcerpt");
    EXPECT_EQ(result.parts[3].text, table.chatHistoryIntro + "\nUser: Earlier question\nAssistant: Earlier answer");
    EXPECT_EQ(result.parts[4].text, table.chatQuestionIntro + " What now?\n" + table.chatAnswerInstruction);
    EXPECT_EQ(result.parts[1].chars, EngineText::length(result.parts[1].text));
    EXPECT_EQ(result.historyTurns, 2);
    ASSERT_EQ(result.turns.size(), 2u);
    EXPECT_EQ(result.turns[0].role, "user");
    EXPECT_EQ(result.turns[0].pinned, true);
    EXPECT_EQ(result.turns[1].chars, 14);
    EXPECT_EQ(result.prompt, result.parts[0].text + "\n\n" + result.parts[1].text + "\n\n" + result.parts[2].text +
                                 "\n\n" + result.parts[3].text + "\n\n" + result.parts[4].text);

    // An empty image description and an empty attachment count as missing, so no part with an
    // empty body is sent.
    auto bare = RAGEngine::buildPromptDetailed("Q", {}, {}, english(), 6000, std::string(), std::nullopt, std::string(),
                                               {}, {});
    ASSERT_EQ(bare.parts.size(), 1u);
    EXPECT_EQ(bare.parts[0].name, "question");
}

TEST(PromptAssemblyTest, WindowsCountUserPerceivedCharacters) {
    // "e" with a combining acute is one character and is never split by a cut.
    std::string text;
    // Each character is three bytes and two code points; a cut at 700 characters therefore falls
    // at byte 2100, between two accented letters.
    for (int i = 0; i < 800; ++i) text += "e\xCC\x81";
    auto [block, info] = RAGEngine::excerptsBlockDetailed({chunk(1, "d", text)}, english(), 700, {}, {});
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].originalChars, 800);
    EXPECT_EQ(info[0].windowEnd, 700);
    EXPECT_EQ(*info[0].text, [&] {
        std::string s;
        for (int i = 0; i < 700; ++i) s += "e\xCC\x81";
        return s + "\xE2\x80\xA6";
    }());
}

}  // namespace
}  // namespace kelvane::testing
