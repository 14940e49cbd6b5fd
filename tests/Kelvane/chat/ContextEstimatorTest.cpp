/*
 * Checks how a model's context window is shared out among named parts and which history turns
 * still fit into it. Most tests build settings and messages with the small helpers, call
 * ContextEstimator::estimate and compare part names, token counts and included ids; the last one
 * fills a ContextEstimate by hand to probe ratio(). A window override goes through the
 * process-wide SettingsStore, so it has to be removed after each test or the next one would see
 * it.
 */
#include "Kelvane/chat/ContextEstimator.h"

#include "KelvaneCore/extraction/Tokenschaetzung.h"
#include "tests/Kelvane/chat/SharedHome.h"

#include <gtest/gtest.h>

#include <numeric>

namespace kelvane {
namespace {

using Part = ContextEstimate::Part;

std::vector<std::string> names(const ContextEstimate& e) {
    std::vector<std::string> out;
    for (const auto& p : e.parts) out.push_back(p.name);
    return out;
}

// A missing part gives -1, so it can't be mistaken for a part that is there with zero tokens.
int tokensOf(const ContextEstimate& e, const std::string& name) {
    for (const auto& p : e.parts)
        if (p.name == name) return p.tokens;
    return -1;
}

// Adds history as well as the reserved parts, so it equals the reserved tokens only when no turns
// are included.
int sum(const ContextEstimate& e) {
    return std::accumulate(e.parts.begin(), e.parts.end(), 0, [](int a, const Part& p) { return a + p.tokens; });
}

ChatMessage message(const std::string& id, ChatRole role, const std::string& text, bool pinned = false) {
    ChatMessage m;
    m.id = id;
    m.sessionId = "S";
    m.role = role;
    m.text = text;
    m.pinned = pinned;
    return m;
}

// 100 estimated tokens of Latin text.
std::string hundredTokens(char letter) {
    // 400 letters at four to a token give exactly 100, which keeps the budgets in the tests easy
    // to add up.
    return std::string(400, letter);
}

// Counts use the estimate: the stored provider has no cheap tokenizer here.
class ContextEstimatorTest : public ::testing::Test {
protected:
    void SetUp() override { testing::sharedHome(); }
    // Only the openai key is cleared because window() writes no other.
    void TearDown() override { SettingsStore::standard().remove("contextWindowOverride.openai"); }
    static AppSettings openai(const std::string& model = "gpt-4o") {
        AppSettings s;
        s.provider = LLMProvider::openai;
        s.openaiModel = model;
        return s;
    }
    static void window(int tokens) { SettingsStore::standard().set("contextWindowOverride.openai", tokens); }
};

TEST_F(ContextEstimatorTest, EmptyChatAndDraftReserveOnlyTheFixedParts) {
    // No instructions and empty instructions must look alike: neither adds an instructions part.
    for (const auto& instructions : {std::optional<std::string>(), std::optional<std::string>("")}) {
        auto e = ContextEstimator::estimate(openai(), instructions, {}, "");
        EXPECT_EQ(e.window, (ContextLengthService::Window{128000, "table"}));
        EXPECT_EQ(names(e), (std::vector<std::string>{"system", "excerpts", "answer"}));
        EXPECT_GT(tokensOf(e, "system"), 0);
        EXPECT_EQ(tokensOf(e, "excerpts"), 1500);
        EXPECT_EQ(tokensOf(e, "answer"), 1024);
        EXPECT_TRUE(e.estimated);
        EXPECT_EQ(e.includedTurns, 0);
        EXPECT_EQ(e.totalTurns, 0);
        EXPECT_EQ(e.droppedTurns, 0);
        EXPECT_TRUE(e.includedIds.empty());
        // With no history in the sum, everything outside it is free for turns.
        EXPECT_EQ(e.historyBudgetTokens, 128000 - sum(e));
        EXPECT_DOUBLE_EQ(e.ratio(), sum(e) / 128000.0);
    }
}

TEST_F(ContextEstimatorTest, OnDeviceModelWithInstructionsAndDraft) {
    AppSettings s;
    s.provider = LLMProvider::appleIntelligence;
    const std::string draft = "What is due next month?";
    auto e =
        ContextEstimator::estimate(s, std::string(hundredTokens('i')), {message("1", ChatRole::user, "Hi")}, draft);
    EXPECT_EQ(e.window, (ContextLengthService::Window{4096, "provider"}));
    EXPECT_EQ(names(e),
              (std::vector<std::string>{"system", "instructions", "history", "excerpts", "question", "answer"}));
    EXPECT_EQ(tokensOf(e, "instructions"), 100);
    // Half of the 1500 tokens set aside for excerpts in the 128000 window, while the answer keeps
    // its 1024.
    EXPECT_EQ(tokensOf(e, "excerpts"), 750);
    EXPECT_EQ(tokensOf(e, "question"), static_cast<int>(Tokenschaetzung::tokens(draft)));
    EXPECT_EQ(tokensOf(e, "answer"), 1024);
    EXPECT_EQ(e.includedIds, (std::set<std::string>{"1"}));
    // History is taken out again because the budget is what turns may use, not what is left after
    // them.
    const int reserved = sum(e) - tokensOf(e, "history");
    EXPECT_EQ(e.historyBudgetTokens, 4096 - reserved);
}

TEST_F(ContextEstimatorTest, PinnedTurnStaysWhenNewerOnesDoNotFit) {
    const std::vector<ChatMessage> history = {
        message("old-pinned", ChatRole::user, hundredTokens('p'), true),
        message("a", ChatRole::assistant, hundredTokens('a')),
        message("b", ChatRole::user, hundredTokens('b')),
        message("c", ChatRole::assistant, hundredTokens('c')),
    };
    // Measured on an empty chat first, so the window below can be set relative to the fixed parts,
    // whatever the system text costs.
    const int reserved = sum(ContextEstimator::estimate(openai(), std::nullopt, {}, ""));
    // Room for the pinned turn and the newest one, not for a third.
    window(reserved + 250);
    // Pinned 100 and newest 100 make 200 of 250; adding b would need 300, so a and b are dropped
    // although both are newer than the pinned turn.
    auto e = ContextEstimator::estimate(openai(), std::nullopt, history, "");
    EXPECT_EQ(e.window.source, "override");
    EXPECT_EQ(e.includedIds, (std::set<std::string>{"old-pinned", "c"}));
    EXPECT_EQ(e.includedTurns, 2);
    EXPECT_EQ(e.pinnedTurns, 1);
    EXPECT_EQ(e.totalTurns, 4);
    EXPECT_EQ(e.droppedTurns, 2);
    EXPECT_EQ(tokensOf(e, "history"), 200);
    EXPECT_EQ(e.historyBudgetTokens, 250);
}

TEST_F(ContextEstimatorTest, ExcludedAndSummarisedMessagesAreCountedButNotSent) {
    auto summary = message("sum", ChatRole::assistant, "condensed");
    summary.kind = "compact";
    auto excluded = message("out", ChatRole::user, "left out");
    excluded.excludedFromContext = true;
    const std::vector<ChatMessage> history = {message("before", ChatRole::user, "earlier"),
                                              message("kept", ChatRole::user, "pinned", true), summary, excluded,
                                              message("after", ChatRole::assistant, "newest")};
    auto e = ContextEstimator::estimate(openai(), std::nullopt, history, "");
    // before falls away because the summary comes after it; kept is older than the summary too but
    // pinned, and out is left out by its own flag.
    EXPECT_EQ(e.includedIds, (std::set<std::string>{"kept", "sum", "after"}));
    EXPECT_EQ(e.totalTurns, 5);
    EXPECT_EQ(e.includedTurns, 3);
    EXPECT_EQ(e.droppedTurns, 2);
    // The summary is sent with its marker in front.
    EXPECT_EQ(tokensOf(e, "history"),
              static_cast<int>(Tokenschaetzung::tokens("pinned") +
                               Tokenschaetzung::tokens("[Summary of the earlier conversation] condensed") +
                               Tokenschaetzung::tokens("newest")));
}

TEST_F(ContextEstimatorTest, WindowTooSmallTakesTheLastSixTurnsCut) {
    // The answer's 1024 tokens alone exceed this window, so there is no history budget at all and
    // the fallback by turn count applies.
    window(1000);
    std::vector<ChatMessage> history;
    for (int i = 0; i < 8; ++i)
        history.push_back(message(std::to_string(i), i % 2 ? ChatRole::assistant : ChatRole::user,
                                  std::string(1000, static_cast<char>('a' + i))));
    auto e = ContextEstimator::estimate(openai(), std::nullopt, history, "a question");
    EXPECT_EQ(e.historyBudgetTokens, std::nullopt);
    EXPECT_EQ(e.includedIds, (std::set<std::string>{"2", "3", "4", "5", "6", "7"}));
    EXPECT_EQ(e.droppedTurns, 2);
    // Each turn is cut to 600 characters and the ellipsis.
    EXPECT_EQ(tokensOf(e, "history"), 6 * static_cast<int>(Tokenschaetzung::tokens(std::string(600, 'x') + "…")));
    EXPECT_GT(sum(e), 1000);
    EXPECT_DOUBLE_EQ(e.ratio(), 1.0);
}

TEST_F(ContextEstimatorTest, RatioBounds) {
    // The parts add up to 1034, so a window of 2068 gives 0.5, a window of 1 is capped at 1.0, and
    // zero or negative windows give 0.0 instead of a division.
    ContextEstimate e;
    e.parts = {{"system", 10}, {"answer", 1024}};
    e.window = {0, "default"};
    EXPECT_EQ(e.ratio(), 0.0);
    e.window = {-3, "provider"};
    EXPECT_EQ(e.ratio(), 0.0);
    e.window = {1, "provider"};
    EXPECT_EQ(e.ratio(), 1.0);
    e.window = {2068, "provider"};
    EXPECT_DOUBLE_EQ(e.ratio(), 0.5);
}

}  // namespace
}  // namespace kelvane
