#include "Kelvane/apidocs/TaskCards.h"

#include <gtest/gtest.h>

using namespace kelvane;
using namespace kelvane::apidocs;

namespace {

BeispielKontext kontextFor(const APIDocumentationState& state) {
    auto kontext = BeispielKontext::of(state);
    kontext.apiKey = "key-1";
    return kontext;
}

std::string lastLine(const std::string& curl) {
    return curl.substr(curl.rfind("\n  ") + 3);
}

const ControlRow& run(const DocCard& card) {
    return card.controls.back();
}

bool hasPair(const FMScriptSnippet::Example& example, const std::string& text) {
    return example.displayText.find(text) != std::string::npos;
}

TEST(TaskCards, ExtractDefaultsEscapeThePromptsQuotes) {
    APIDocumentationState state;
    state.apiServer.isRunning = true;
    const auto card = TaskCards::extractCards(state, kontextFor(state))[0];
    EXPECT_EQ(card.id, "extract-post");
    EXPECT_EQ(card.description, "Extracts structured fields from raw text using your prompt.");
    EXPECT_EQ(card.curl.substr(0, card.curl.find(" \\\n")), "curl -X POST http://localhost:8787/extract");
    const auto line = lastLine(card.curl);
    EXPECT_EQ(line,
              "-d '{\"text\":\"\u2026\",\"prompt\":\"Extract the following fields from the text and respond only as "
              "JSON: {\\\"orderNumber\\\": \\\"\u2026\\\", \\\"customerName\\\": \\\"\u2026\\\", \\\"topic\\\": "
              "\\\"\u2026\\\"}\"}'");
    std::size_t escaped = 0;
    for (auto at = line.find("\\\""); at != std::string::npos; at = line.find("\\\"", at + 2)) ++escaped;
    EXPECT_EQ(escaped, 12u);
    EXPECT_FALSE(run(card).enabled) << "no text";
    ASSERT_EQ(card.controls.size(), 3u);
    EXPECT_EQ(card.controls[0].label, "Text");
    EXPECT_EQ(card.controls[1].field, "extractPromptDraft");
    EXPECT_TRUE(hasPair(card.fm, "\u2026"));
    EXPECT_EQ(TaskCards::extractBody(state),
              (nlohmann::json{{"text", ""}, {"prompt", std::string(APIDocumentationState::extractPromptDefault)}}));
}

TEST(TaskCards, ExtractRunFollowsTheDraftsAsTyped) {
    struct Case {
        const char* name;
        std::string text;
        std::string prompt;
        bool enabled;
        std::string line;
    };
    for (const auto& c : std::vector<Case>{
             {"spaces are a text", "   ", "p", true, "-d '{\"text\":\"   \",\"prompt\":\"p\"}'"},
             {"an emptied prompt", "Order 7", "", false, "-d '{\"text\":\"Order 7\",\"prompt\":\"\"}'"},
             {"quotes, apostrophe, line break", "it's\n\"7\"", "a\\b", true,
              "-d '{\"text\":\"it'\\''s\\n\\\"7\\\"\",\"prompt\":\"a\\\\b\"}'"},
         }) {
        SCOPED_TRACE(c.name);
        APIDocumentationState state;
        state.apiServer.isRunning = true;
        state.extractTextDraft = c.text;
        state.extractPromptDraft = c.prompt;
        const auto card = TaskCards::extractCards(state, kontextFor(state))[0];
        EXPECT_EQ(run(card).enabled, c.enabled);
        EXPECT_EQ(lastLine(card.curl), c.line);
        EXPECT_EQ(TaskCards::extractBody(state), (nlohmann::json{{"text", c.text}, {"prompt", c.prompt}}));
    }
}

TEST(TaskCards, AskNamesTheChosenStore) {
    APIDocumentationState state;
    state.apiServer.isRunning = true;
    {
        const auto card = TaskCards::askCards(state, kontextFor(state))[0];
        EXPECT_EQ(lastLine(card.curl), "-d '{\"project\":\"General\",\"question\":\"\u2026\"}'") << "no store";
        EXPECT_FALSE(run(card).enabled);
        EXPECT_EQ(TaskCards::askBody(state), (nlohmann::json{{"project", "General"}, {"question", ""}}));
        EXPECT_NE(card.description.find("\n\n"), std::string::npos);
        EXPECT_NE(card.description.find("`kelvane_trace`"), std::string::npos);
    }
    state.kbManager = {{"a", "Office"}, {"b", "Zu Hause"}};
    {
        const auto card = TaskCards::askCards(state, kontextFor(state))[0];
        EXPECT_EQ(lastLine(card.curl), "-d '{\"project\":\"Office\",\"question\":\"\u2026\"}'") << "the first store";
        EXPECT_TRUE(hasPair(card.fm, "Office"));
    }
    state.selectedProjectId = "b";
    state.questionDraft = "  ";
    const auto card = TaskCards::askCards(state, kontextFor(state))[0];
    EXPECT_TRUE(run(card).enabled) << "spaces are a question";
    EXPECT_EQ(lastLine(card.curl), "-d '{\"project\":\"Zu Hause\",\"question\":\"  \"}'");
    EXPECT_TRUE(hasPair(card.fm, "Zu Hause"));
    EXPECT_EQ(TaskCards::askBody(state), (nlohmann::json{{"project", "Zu Hause"}, {"question", "  "}}));
    state.isRunning = true;
    EXPECT_FALSE(run(TaskCards::askCards(state, kontextFor(state))[0]).enabled);
}

}  // namespace
