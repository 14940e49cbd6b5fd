/*
 * Checks the recipe cards, each of which shows one task both as a curl command and as a FileMaker
 * script. The tests get their cards through recipes(), which sets a known key, and then compare a
 * few commands whole and search the rest for the parts that make them work. The rules concern how
 * files and texts travel between commands, how often a script calls the server and which store
 * name is filled in. Cards are addressed by index, so recipe n is cards[n - 1] and a new order
 * breaks the tests.
 */
#include "Kelvane/apidocs/RecipeCards.h"

#include "Kelvane/apidocs/CurlFormat.h"

#include <gtest/gtest.h>

using namespace kelvane;
using namespace kelvane::apidocs;

namespace {

// The key replaces the one the context took from the state, so the examples come out the same for
// any state. It is taken by value and moved in.
std::vector<DocCard> recipes(const APIDocumentationState& state, std::string key = "key-1") {
    auto kontext = ExampleContext::of(state);
    kontext.apiKey = std::move(key);
    return RecipeCards::recipeCards(state, kontext);
}

// Counts without overlap, as the search goes on behind each match: aa is found twice in aaaa. The
// part must not be empty, because an empty one matches at the same position again and the loop
// would not end.
std::size_t count(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
    return found;
}

TEST(RecipeCards, ElevenNumberedRecipes) {
    APIDocumentationState state;
    const auto cards = recipes(state);
    ASSERT_EQ(cards.size(), 11u);
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(cards[i].id, "rezept-" + std::to_string(i + 1));
        EXPECT_EQ(cards[i].kind, CardKind::recipe);
        EXPECT_EQ(cards[i].number, i + 1);
        EXPECT_EQ(cards[i].tone, NamedColour::teal);
        EXPECT_TRUE(cards[i].controls.empty());
        EXPECT_FALSE(cards[i].title.empty());
        // Both forms carry the configured key as it is sent, so that they run as written.
        EXPECT_NE(cards[i].curl.find("Bearer key-1"), std::string::npos);
        // The placeholder that the introductory texts use must not be left in a command that is
        // meant to run as written.
        EXPECT_EQ(cards[i].curl.find("<key>"), std::string::npos);
        EXPECT_NE(cards[i].fm.displayText.find("Bearer key-1"), std::string::npos);
        // GNU base64 takes the file as a plain argument and reads -i as an option for decoding, so
        // this form has no place in the commands.
        EXPECT_EQ(cards[i].curl.find("base64 -i"), std::string::npos);
        EXPECT_EQ(cards[i].description.find("Apple"), std::string::npos);
        EXPECT_EQ(cards[i].description.find("Mac"), std::string::npos);
    }
    EXPECT_EQ(cards[0].title, "Photo to text");
    EXPECT_EQ(cards[10].title, "Describe a video");
    // A file goes through a pipe: "$(base64 …)" in an argument fails past the argument limit.
    EXPECT_EQ(cards[0].curl,
              "{ printf '%s' '{\"mimeType\":\"image/jpeg\",\"data\":\"'; base64 -w0 photo.jpg; printf '\"}'; } |\n"
              "  curl -X POST http://localhost:8787/ocr -H \"Authorization: Bearer key-1\" -H "
              "\"Content-Type: application/json\" \\\n  --data-binary @-");
    EXPECT_NE(cards[0].description.find("with the text recognition on this computer"), std::string::npos);
    EXPECT_NE(cards[7].description.find("opens the draft in your mail program on this computer"), std::string::npos);
    // These recipes embed a file in JSON. The braces join the opening JSON, the encoded file and
    // the closing part into one stream, which curl reads through @-. With -w0 the encoded text is
    // not wrapped, as a raw line break inside a JSON string would make the body invalid.
    for (const auto index : {0, 1, 9}) {
        EXPECT_NE(cards[index].curl.find("; base64 -w0 "), std::string::npos);
        EXPECT_EQ(cards[index].curl.find("$(base64"), std::string::npos);
    }
    // Here the file is the body itself, so it needs its own content type and no encoding. The
    // quotes around the address keep the shell from reading the question mark as a file name
    // pattern.
    EXPECT_EQ(cards[3].curl,
              "curl -X POST \"http://localhost:8787/process?data=false\" -H \"Authorization: Bearer "
              "key-1\" \\\n  -H \"Content-Type: application/pdf\" --data-binary @document.pdf");
}

// Covers recipe 5, which feeds the result of one call into the next, and for contrast recipe 3,
// which takes several values from one answer.
TEST(RecipeCards, TwoCommandsAndChainedFileMakerSteps) {
    APIDocumentationState state;
    const auto cards = recipes(state);
    const auto& summarize = cards[4];
    // The text goes from one call to the next through a pipe, with a real line break before it.
    EXPECT_TRUE(summarize.curl.starts_with("curl -s -X POST \"http://localhost:8787/process?data=false\""));
    // Only the second call matches: the first has -s after curl and a quoted address. The ASSERT
    // matters for the order check below, since npos is the largest value and a missing command
    // would pass as coming later.
    const auto prompt = summarize.curl.find("curl -X POST http://localhost:8787/prompt");
    ASSERT_NE(prompt, std::string::npos);
    // The single quotes let the backslash and n through the shell unchanged, and jq turns them
    // into the line break. The filter wraps the text field of the first answer into the prompt
    // field of the second request.
    const auto jq = summarize.curl.find("| jq '{prompt: (\"Summarize the key points as bullets:\\n\" + .text)}'");
    ASSERT_NE(jq, std::string::npos) << summarize.curl;
    EXPECT_GT(prompt, jq) << "the text first";
    EXPECT_TRUE(summarize.curl.ends_with("--data-binary @-"));
    // Laying the command out over several lines must not change the order of the two calls.
    const auto laidOut = CurlFormat::mehrzeilig(summarize.curl);
    EXPECT_LT(laidOut.find("/process"), laidOut.find("/prompt"));
    EXPECT_NE(summarize.fm.displayText.find("$text"), std::string::npos);
    EXPECT_NE(summarize.fm.displayText.find("$summary"), std::string::npos);
    // One Insert from URL step per request, so the script makes two calls just as the pipe does.
    EXPECT_EQ(count(summarize.fm.displayText, "Insert from URL"), 2u) << summarize.fm.displayText;

    const auto& metadata = cards[2];
    for (const char* step : {"$captured", "$camera", "$gps"})
        EXPECT_NE(metadata.fm.displayText.find(step), std::string::npos) << step;
    // The three variables are all filled from one answer; a second request would be wasted.
    EXPECT_EQ(count(metadata.fm.displayText, "Insert from URL"), 1u);
    EXPECT_NE(metadata.fm.displayText.find("Content-Type: image/jpeg"), std::string::npos);
    EXPECT_NE(cards[10].fm.displayText.find("YourTable::Video"), std::string::npos);
}

// The choice falls back in steps: the store whose id is selected, otherwise the first in the list,
// otherwise General. The id gone matches neither a nor b, so Office is expected.
TEST(RecipeCards, TheStoreNameInAskAndDraftReply) {
    struct Case {
        const char* name;
        std::vector<StoreEntry> stores;
        std::string chosen;
        std::string storeName;
    };
    for (const auto& c : std::vector<Case>{
             {"no store", {}, "", "General"},
             {"no matching store", {{"a", "Office"}, {"b", "Home"}}, "gone", "Office"},
             {"the chosen store", {{"a", "Office"}, {"b", "Home"}}, "b", "Home"},
         }) {
        SCOPED_TRACE(c.name);
        APIDocumentationState state;
        state.kbManager = c.stores;
        state.selectedProjectId = c.chosen;
        const auto cards = recipes(state);
        // The key that follows the name is part of the search, question for the ask recipe and
        // message for the draft reply. This ties the name to the project field of the right
        // request.
        EXPECT_NE(cards[5].curl.find("{\"project\":\"" + c.storeName + "\",\"question\""), std::string::npos);
        EXPECT_NE(cards[6].curl.find("{\"project\":\"" + c.storeName + "\",\"message\""), std::string::npos);
        EXPECT_NE(cards[5].fm.displayText.find("\"" + c.storeName + "\""), std::string::npos);
    }
}

}  // namespace
