/*
 * Checks the cards that GuideCards builds for the workflow, command line, question page and
 * OpenAPI guides. The card tests fill an APIDocumentationState, derive an ExampleContext from it
 * through kontextFor and hand both to a builder, so a card can only show what the state held at
 * that moment. Most curl examples are compared as whole strings, because their line breaks and
 * quoting are part of what a reader copies, while the longer FileMaker text is searched for
 * fragments. A test that changes the state afterwards builds the context and the cards again.
 */
#include "Kelvane/apidocs/GuideCards.h"

#include "Kelvane/apidocs/CurlFormat.h"

#include <gtest/gtest.h>

using namespace kelvane;
using namespace kelvane::apidocs;

namespace {

// Takes the context from the state first and then overwrites the key, so the Authorization header
// in the examples is predictable whatever the state holds. The result reflects the state at the
// time of the call, which is why callers ask for a new one after each change.
ExampleContext kontextFor(const APIDocumentationState& state) {
    auto kontext = ExampleContext::of(state);
    kontext.apiKey = "key-1";
    return kontext;
}

// The untouched state gives the default values in the examples: port 8787 and the store name
// General. The second part adds a store and expects its name in both forms of step 3.
TEST(GuideCards, WorkflowStepsAndTheirExamples) {
    APIDocumentationState state;
    const auto steps = GuideCards::workflowSteps(state, kontextFor(state));
    // An ASSERT rather than an EXPECT, since the loop and the lines below index the list and must
    // not run on a shorter one.
    ASSERT_EQ(steps.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(steps[i].kind, CardKind::step);
        EXPECT_EQ(steps[i].number, i + 1);
        EXPECT_EQ(steps[i].id, "step-" + std::to_string(i + 1));
        EXPECT_TRUE(steps[i].controls.empty());
    }
    EXPECT_EQ(steps[0].title, "Extract fields from the email");
    // The prompt is itself JSON inside a JSON string, so its quotes must reach the shell as a
    // backslash and a quote. In this source that takes three backslashes before each of them.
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
    // The type word matters as much as the value: JSONString puts quotes around the project name,
    // JSONNumber leaves the 2 bare, just as the curl body above has it.
    EXPECT_NE(fm.find("[ \"project\" ; \"General\" ; JSONString ]"), std::string::npos) << fm;
    EXPECT_NE(fm.find("[ \"suggestions\" ; 2 ; JSONNumber ]"), std::string::npos) << fm;
    EXPECT_NE(fm.find("\"Speedster X3\""), std::string::npos);
    EXPECT_NE(fm.find("JSONObject ]"), std::string::npos);
    EXPECT_NE(steps[0].fm.displayText.find("Best, Anna"), std::string::npos);

    // One store and no selection made: its name Office goes into the example, not its id.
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
    // Compared after mehrzeilig has laid the command out, so this fixes the text after layout and
    // not the raw field.
    EXPECT_EQ(CurlFormat::mehrzeilig(cards[2].curl), "kelvane analyze invoice.pdf > result.json");
    for (const auto& card : cards) EXPECT_TRUE(card.curl.find("Shortcuts") == std::string::npos);
}

// Covers which store name the question page examples use. The first share decides: its slug if it
// has one, otherwise the start of its id in lower case, and a fixed example name when nothing is
// shared.
TEST(GuideCards, TheQuestionPageExampleStore) {
    struct Case {
        const char* name;
        std::vector<WebShare> shares;
        std::string slug;
    };
    // For the empty slug, ABCDEF12-3456-… becomes abcdef12, which is both the first eight
    // characters and the part before the first hyphen. AB1CD has only five characters and no
    // hyphen, so it is kept whole as ab1cd.
    for (const auto& c : std::vector<Case>{
             {"no share", {}, "pentagon-bikes"},
             {"the first share's slug", {{"id-1", "office"}, {"id-2", "home"}}, "office"},
             {"an empty slug: the id's start", {{"ABCDEF12-3456-4000-8000-000000000001", ""}}, "abcdef12"},
             {"a short id whole", {{"AB1CD", ""}}, "ab1cd"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GuideCards::webExampleSlug(c.shares), c.slug);
    }
}

// Runs the same five cards through three states. Only the status card and the project in the ask
// example may differ; the other commands stay the same in each case.
TEST(GuideCards, TheQuestionPageStatusAndExamples) {
    struct Case {
        const char* name;
        bool enabled;
        std::vector<WebShare> shares;
        std::string line;
        NamedColour tone;
        std::string project;
    };
    // The first case has two shares and is still reported as switched off, so the switch is looked
    // at before the shares are counted. Orange marks the two states in which the reader has
    // something to do, secondary the working one.
    for (const auto& c : std::vector<Case>{
             {"off with two shares",
              false,
              {{"a", "office"}, {"b", "home"}},
              "The question page is switched off \u2013 switch it on under Settings \u203a HTTP Interface.",
              NamedColour::orange,
              "office"},
             {"on without a share",
              true,
              {},
              "No knowledge store is shared yet \u2013 open a knowledge store, tab \u201cWeb\u201d.",
              NamedColour::orange,
              "pentagon-bikes"},
             {"on with three shares",
              true,
              {{"a", "one"}, {"b", "two"}, {"c", "three"}},
              "3 knowledge stores shared on the question page.",
              NamedColour::secondary,
              "one"},
         }) {
        SCOPED_TRACE(c.name);
        APIDocumentationState state;
        state.webEnabled = c.enabled;
        state.webShares = c.shares;
        const auto cards = GuideCards::webCards(state, kontextFor(state));
        ASSERT_EQ(cards.size(), 5u);
        EXPECT_EQ(cards[0].kind, CardKind::address);
        EXPECT_EQ(cards[0].description, c.line);
        EXPECT_EQ(cards[0].tone, c.tone);
        // Must hold before the reference below is taken, as it points into this list.
        ASSERT_EQ(cards[0].controls.size(), 1u);
        const auto& row = cards[0].controls[0];
        EXPECT_EQ(row.value, "http://localhost:8787/web");
        EXPECT_EQ(row.symbol, "globe");
        // The row follows webEnabled alone: serverEnabled is never set in this test, and the row
        // is still expected to be enabled when the page is on.
        EXPECT_EQ(row.enabled, c.enabled);
        EXPECT_EQ(row.required, c.enabled) << "the globe in the accent colour";
        EXPECT_EQ(row.name, "") << "no copy button";
        EXPECT_EQ(cards[1].curl, "curl http://localhost:8787/web/projects");
        // With -N curl does not buffer its output, so parts of an answer show as they arrive. The
        // project is the slug that webExampleSlug picks, for instance office in the first case.
        EXPECT_EQ(cards[2].curl,
                  "curl -N http://localhost:8787/web/ask \\\n  -H \"Content-Type: application/json\" "
                  "\\\n  -H \"X-Web-Password: plomix\" \\\n  -d '{\"project\":\"" +
                      c.project +
                      "\",\"question\":\"Wann endet der Wartungsvertrag?\",\"session\":\"browser-1\","
                      "\n       \"history\":[]}'");
        // The address is not quoted, so the ampersand needs its backslash; without it the shell
        // would end the command there and run it in the background.
        EXPECT_EQ(
            cards[3].curl,
            "curl http://localhost:8787/web/page?doc=<docId>\\&page=3 -H \"X-Web-Password: plomix\" -o seite3.png");
        // The option -O saves to a file and -J takes the file name from the server's response
        // header.
        EXPECT_EQ(cards[4].curl, "curl http://localhost:8787/web/file?doc=<docId> -H \"X-Web-Password: plomix\" -OJ");
        // The context does carry key-1 here, so a missing Bearer shows that the builder leaves the
        // key out, not that there was none to print.
        for (const auto& card : cards) EXPECT_EQ(card.curl.find("Bearer"), std::string::npos) << "no API key";
    }
}

TEST(GuideCards, TheOpenAPIAddresses) {
    APIDocumentationState state;
    // A port other than the default shows that every address below is put together from the state
    // and not fixed in the text.
    state.port = 9100;
    auto cards = GuideCards::openapiCards(state, kontextFor(state));
    ASSERT_EQ(cards.size(), 3u);
    ASSERT_EQ(cards[0].controls.size(), 2u);
    EXPECT_EQ(cards[0].controls[0].value, "http://localhost:9100/openapi.json");
    EXPECT_EQ(cards[0].controls[1].value, "http://localhost:9100/openapi.yaml");
    for (const auto& row : cards[0].controls) {
        EXPECT_FALSE(row.enabled) << "the server is off";
        EXPECT_EQ(row.name, "copy");
        EXPECT_EQ(row.symbol, "doc.badge.gearshape");
        EXPECT_EQ(row.title, "Open");
    }
    // The counts and the version are part of the expected text, so a change to the described API
    // that alters them has to be carried over here.
    EXPECT_TRUE(cards[0].description.starts_with("OpenAPI 3.1, version 1.7.48 \u2013 62 paths, 94 operations. "));
    EXPECT_EQ(cards[1].curl, "curl -o openapi.yaml http://localhost:9100/openapi.yaml");
    // The single quotes keep the inner bar for jq; the shell would otherwise take it as another
    // pipe.
    EXPECT_EQ(cards[2].curl, "curl http://localhost:9100/openapi.json | jq '.paths | keys'");
    // Only the server switch changes. The cards are values built from the earlier state, so they
    // have to be built again before the rows can show it.
    state.serverEnabled = true;
    cards = GuideCards::openapiCards(state, kontextFor(state));
    EXPECT_TRUE(cards[0].controls[0].enabled);
    EXPECT_TRUE(cards[0].controls[1].enabled);
}

}  // namespace
