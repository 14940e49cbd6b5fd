/*
 * Checks how past conversation turns are picked for a prompt and how a turn is written as a
 * transcript line. When the window is larger than the reserve, selectHistory spends the difference
 * as a token budget; without a window, or with nothing left of it, it falls back to the last six
 * turns, cut to 600 characters. The budget cases pass their own counter, while the later ones
 * reach the default counter, which asks a static CoreServices hook, so they reset that state
 * first.
 */
#include "tests/KelvaneCore/answers/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using Turn = RAGEngine::HistoryTurn;

// Token counts by text, so each case states its turns' sizes directly.
RAGEngine::TokenCounter sizes(std::map<std::string, int> table) {
    // A text missing from the table makes at() throw, so a mistyped turn fails its case instead of
    // counting as zero tokens.
    return [table = std::move(table)](const std::string& text) { return table.at(text); };
}

Turn turn(std::string text, bool pinned = false, ChatRole role = ChatRole::user) {
    Turn t;
    t.role = role;
    t.text = std::move(text);
    t.pinned = pinned;
    return t;
}

TEST(HistorySelectionTest, BudgetMode) {
    const auto count = sizes({{"old", 300}, {"middle", 500}, {"new", 400}, {"big", 1500}, {"tiny", 10}});
    struct Case {
        std::string name;
        std::vector<Turn> turns;
        std::vector<int> indices;
    };
    // With 1000 tokens to spend, new (400) and middle (500) make 900, and old (300) would make
    // 1200, so the walk stops there. A pinned turn is charged first: old (300) and new (400) leave
    // 300, too little for middle.
    const std::vector<Case> cases = {
        {"newest two fit", {turn("old"), turn("middle"), turn("new")}, {1, 2}},
        {"pinned oldest first, the middle one ends the walk", {turn("old", true), turn("middle"), turn("new")}, {0, 2}},
        {"pinned beyond the budget still go", {turn("big", true), turn("new")}, {0}},
        {"an older small turn is not tried after a miss", {turn("tiny"), turn("big"), turn("new")}, {2}},
        {"no turns", {}, {}},
    };
    for (const auto& c : cases) {
        auto selection = RAGEngine::selectHistory(c.turns, 8000, 7000, count);
        EXPECT_EQ(selection.indices, c.indices) << c.name;
        EXPECT_EQ(selection.budgetTokens, 1000) << c.name;
        EXPECT_EQ(selection.dropped, static_cast<int>(c.turns.size() - c.indices.size())) << c.name;
        EXPECT_EQ(selection.truncated, std::vector<bool>(c.indices.size(), false)) << c.name;
        for (std::size_t i = 0; i < c.indices.size(); ++i) EXPECT_EQ(selection.turns[i], c.turns[c.indices[i]]);
    }
    auto pinned = RAGEngine::selectHistory({turn("old", true), turn("middle"), turn("new")}, 8000, 7000, count);
    EXPECT_EQ(pinned.tokens, (std::vector<int>{300, 400}));
}

TEST(HistorySelectionTest, FallbackMode) {
    CoreServices::reset();
    std::vector<Turn> turns;
    for (int i = 0; i < 10; ++i) {
        // Turn 8 is one character over the cut and turn 9 exactly on it. Turn 0 is pinned to show
        // that a pin does not bring an old turn back in this mode.
        Turn t = turn(std::string(i == 8 ? 601 : i == 9 ? 600 : 10, 'a' + i), i == 0);
        t.kind = "memo";
        turns.push_back(t);
    }
    for (const std::optional<int> window : {std::optional<int>(), std::optional<int>(1000)}) {
        auto selection = RAGEngine::selectHistory(turns, window, 1000);  // reserved == window: fallback
        EXPECT_EQ(selection.indices, (std::vector<int>{4, 5, 6, 7, 8, 9}));
        EXPECT_FALSE(selection.budgetTokens.has_value());
        EXPECT_EQ(selection.dropped, 4);
        EXPECT_EQ(selection.truncated, (std::vector<bool>{false, false, false, false, true, false}));
        EXPECT_EQ(selection.turns[4].text, std::string(600, 'i') + "\xE2\x80\xA6");
        EXPECT_EQ(selection.turns[5].text, std::string(600, 'j'));
        EXPECT_FALSE(selection.turns[0].kind.has_value());
        // Without the hook: characters / 4, at least 1.
        EXPECT_EQ(selection.tokens[0], 2);
        EXPECT_EQ(selection.tokens[5], 150);
    }
    EXPECT_TRUE(RAGEngine::selectHistory({}, std::nullopt, 0).turns.empty());
}

TEST(HistorySelectionTest, DefaultCounterAsksTheHookFirst) {
    CoreServices::reset();
    CoreServices::tokenCounter = [](const std::string& text) -> std::optional<int> {
        if (text == "counted") return 77;
        return std::nullopt;
    };
    auto selection = RAGEngine::selectHistory({turn("counted"), turn("abc")}, std::nullopt, 0);
    // The hook has no count for "abc", so it is estimated: 3 / 4 gives 0, raised to 1.
    EXPECT_EQ(selection.tokens, (std::vector<int>{77, 1}));
    // The hook is static and would otherwise still count in tests that run later in the same
    // process.
    CoreServices::reset();
}

TEST(HistorySelectionTest, TranscriptLines) {
    Turn customer = turn("Where is my invoice?");
    customer.channel = "E-Mail";
    customer.date = " 2024-05-02 ";
    customer.subject = "Invoice 17";
    EXPECT_EQ(RAGEngine::draftTranscriptLine(customer),
              "Customer (E-Mail, 2024-05-02, Invoice 17): Where is my invoice?");

    Turn memo = turn("Called back", false, ChatRole::assistant);
    memo.kind = "memo";
    memo.channel = "Phone";
    EXPECT_EQ(RAGEngine::draftTranscriptLine(memo), "Internal note (Phone): Called back");

    // Fields of nothing but white space count as missing; with none left, the brackets go too.
    Turn blank = turn("Hello");
    blank.channel = "  ";
    blank.subject = "\n";
    EXPECT_EQ(RAGEngine::draftTranscriptLine(blank), "Customer: Hello");
    EXPECT_EQ(RAGEngine::draftTranscriptLine(turn("Sure", false, ChatRole::assistant)), "Agent: Sure");
}

}  // namespace
}  // namespace kelvane::testing
