#include "Kelvane/apidocs/GuideCards.h"

#include "Kelvane/apidocs/CurlFormat.h"

#include <gtest/gtest.h>

using namespace kelvane;
using namespace kelvane::apidocs;

namespace {

BeispielKontext kontextFor(const APIDocumentationState& state) {
    auto kontext = BeispielKontext::of(state);
    kontext.apiKey = "key-1";
    return kontext;
}

TEST(GuideCards, WorkflowStepsAndTheirExamples) {
    APIDocumentationState state;
    const auto steps = GuideCards::workflowSteps(state, kontextFor(state));
    ASSERT_EQ(steps.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(steps[i].kind, CardKind::step);
        EXPECT_EQ(steps[i].number, i + 1);
        EXPECT_EQ(steps[i].id, "step-" + std::to_string(i + 1));
        EXPECT_TRUE(steps[i].controls.empty());
    }
    EXPECT_EQ(steps[0].title, "Extract fields from the email");
    EXPECT_EQ(steps[0].curl,
              "curl -X POST http://localhost:8787/extract \\\n  -H \"Authorization: Bearer key-1\" \\\n  -H "
              "\"Content-Type: application/json\" \\\n  -d '{\"text\":\"My bike shows error 503, order 2024-1187. "
              "Best, Anna\",\n       \"prompt\":\"Extract as JSON: {\\\"orderNumber\\\": \\\"\u2026\\\", "
              "\\\"customerName\\\": \\\"\u2026\\\", \\\"topic\\\": \\\"\u2026\\\"}\"}'");
    EXPECT_TRUE(steps[1].curl.empty()) << "step 2 has no example";
    EXPECT_TRUE(steps[1].fm.displayText.empty());
    EXPECT_EQ(steps[2].curl,
              "curl -X POST http://localhost:8787/draft-reply \\\n  -H \"Authorization: Bearer key-1\" \\\n  -H "
              "\"Content-Type: application/json\" \\\n  -d '{\"project\":\"General\",\n       \"message\":\"My bike "
              "shows error 503, order 2024-1187. Best, Anna\",\n       \"context\":{\"orderNumber\":\"2024-1187\","
              "\"model\":\"Speedster X3\",\"deliveryDate\":\"2026-09-15\"},\n       \"suggestions\":2}'");
    // The same facts in the FileMaker form: the context as a calculation, the count as a number.
    const auto& fm = steps[2].fm.displayText;
    EXPECT_NE(fm.find("[ \"project\" ; \"General\" ; JSONString ]"), std::string::npos) << fm;
    EXPECT_NE(fm.find("[ \"suggestions\" ; 2 ; JSONNumber ]"), std::string::npos) << fm;
    EXPECT_NE(fm.find("\"Speedster X3\""), std::string::npos);
    EXPECT_NE(fm.find("JSONObject ]"), std::string::npos);
    EXPECT_NE(steps[0].fm.displayText.find("Best, Anna"), std::string::npos);

    state.kbManager = {{"a", "Office"}};
    const auto named = GuideCards::workflowSteps(state, kontextFor(state));
    EXPECT_NE(named[2].curl.find("{\"project\":\"Office\","), std::string::npos);
    EXPECT_NE(named[2].fm.displayText.find("\"Office\""), std::string::npos);
}

TEST(GuideCards, TheCommandLinePage) {
    APIDocumentationState state;
    const auto cards = GuideCards::shortcutsCards(state, kontextFor(state));
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0].kind, CardKind::shortcut);
    EXPECT_EQ(cards[0].title, "Analyze Document");
    EXPECT_EQ(cards[0].symbol, "doc.text.magnifyingglass");
    EXPECT_EQ(cards[0].description,
              "Input: a PDF or image file; optionally `--prompt` for images, `--type` for a document type, "
              "`--no-extract` and `--include-data`.\n\nOutput: the JSON of `/process` on standard output \u2013 read "
              "single fields such as `filename`, `description` or `extraction` with `jq`.");
    EXPECT_EQ(cards[1].title, "Ask Knowledge Store");
    EXPECT_EQ(cards[1].symbol, "questionmark.bubble");
    EXPECT_EQ(cards[2].kind, CardKind::code);
    EXPECT_EQ(cards[2].description, "From a terminal or a script:");
    EXPECT_EQ(CurlFormat::mehrzeilig(cards[2].curl), "kelvane analyze invoice.pdf > result.json");
    for (const auto& card : cards) EXPECT_TRUE(card.curl.find("Shortcuts") == std::string::npos);
}

}  // namespace
