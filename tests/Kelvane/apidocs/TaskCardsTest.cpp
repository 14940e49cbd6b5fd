/*
 * Builds the documentation cards of the task routes from an APIDocumentationState and checks what
 * they offer: the curl command, the FileMaker example, the control rows and whether a run is
 * enabled. One draft reaches the curl text, the FileMaker pairs and the try-it body by separate
 * paths, and the tests pin where these differ, for instance in placeholders, escaping and
 * defaults. A card is a snapshot, so after a change to the state it has to be built again. The
 * helpers pick out the part of a card that a test compares.
 */
#include "Kelvane/apidocs/TaskBodies.h"
#include "Kelvane/apidocs/TaskCards.h"

#include <gtest/gtest.h>

using namespace kelvane;
using namespace kelvane::apidocs;

namespace {

// The fixed key makes the Authorization header predictable, so whole commands can be compared.
// Tests call this again for each card, so that the context is taken from the state as it stands at
// that moment.
ExampleContext kontextFor(const APIDocumentationState& state) {
    auto kontext = ExampleContext::of(state);
    kontext.apiKey = "key-1";
    return kontext;
}

// Skips the line break and the two-space indent, three characters in all, so the curl needs at
// least one continuation line. Line breaks typed into a draft do not disturb the search, because
// JSON writes them as an escape.
std::string lastLine(const std::string& curl) {
    return curl.substr(curl.rfind("\n  ") + 3);
}

// Relies on the run row being the last control, so the card must have controls. The result refers
// into the card: with a temporary card it may be read within the same expression but not kept.
const ControlRow& run(const DocCard& card) {
    return card.controls.back();
}

// A plain substring search over the displayed script. Callers include the quotes where they mean a
// complete value, as in "\\"fr\\"".
bool hasPair(const FMScriptSnippet::Example& example, const std::string& text) {
    return example.displayText.find(text) != std::string::npos;
}

// The extract prompt starts with a default that itself contains JSON, so its quotes must be
// escaped inside the request body. The text draft starts empty, which shows as an ellipsis in curl
// but is sent as an empty string.
TEST(TaskCards, ExtractDefaultsEscapeThePromptsQuotes) {
    APIDocumentationState state;
    state.apiServer.isRunning = true;
    // Taking the element with auto copies the card, so it outlives the temporary vector.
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
    // Three names and three values with two quotes each make twelve. The step of two moves past
    // the backslash and quote just found.
    for (auto at = line.find("\\\""); at != std::string::npos; at = line.find("\\\"", at + 2)) ++escaped;
    EXPECT_EQ(escaped, 12u);
    // The default prompt is already filled in, so the missing text alone keeps the run disabled.
    EXPECT_FALSE(run(card).enabled) << "no text";
    ASSERT_EQ(card.controls.size(), 3u);
    EXPECT_EQ(card.controls[0].label, "Text");
    EXPECT_EQ(card.controls[1].field, "extractPromptDraft");
    EXPECT_TRUE(hasPair(card.fm, "\u2026"));
    EXPECT_EQ(TaskCards::extractBody(state),
              (nlohmann::json{{"text", ""}, {"prompt", std::string(APIDocumentationState::extractPromptDefault)}}));
}

// Extract does not trim: three spaces count as a text and are sent as typed. Both drafts must be
// non-empty for the run, and a prompt the user has emptied stays empty instead of returning to the
// default.
TEST(TaskCards, ExtractRunFollowsTheDraftsAsTyped) {
    struct Case {
        const char* name;
        std::string text;
        std::string prompt;
        bool enabled;
        std::string line;
    };
    // The last row passes through two layers. JSON first escapes the quotes, the line break and
    // the backslash; the shell layer then closes the single-quoted argument at the apostrophe,
    // adds an escaped one and opens it again, which gives it'\\''s.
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

// The project is "General" without stores, the first store when none is selected, and otherwise
// the selected one. Selection goes by id, but the request carries the store's name.
TEST(TaskCards, AskNamesTheChosenStore) {
    APIDocumentationState state;
    state.apiServer.isRunning = true;
    {
        const auto card = TaskCards::askCards(state, kontextFor(state))[0];
        EXPECT_EQ(lastLine(card.curl), "-d '{\"project\":\"General\",\"question\":\"\u2026\"}'") << "no store";
        EXPECT_FALSE(run(card).enabled);
        // The ellipsis belongs to the example; the body for the try-it run holds the empty
        // question.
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
    // The id "b" must come out as "Zu Hause" in the curl, the FileMaker script and the body alike.
    state.selectedProjectId = "b";
    state.questionDraft = "  ";
    const auto card = TaskCards::askCards(state, kontextFor(state))[0];
    EXPECT_TRUE(run(card).enabled) << "spaces are a question";
    EXPECT_EQ(lastLine(card.curl), "-d '{\"project\":\"Zu Hause\",\"question\":\"  \"}'");
    EXPECT_TRUE(hasPair(card.fm, "Zu Hause"));
    EXPECT_EQ(TaskCards::askBody(state), (nlohmann::json{{"project", "Zu Hause"}, {"question", "  "}}));
    // This flag is separate from the one on apiServer. While it is set, even a complete question
    // leaves the run disabled.
    state.isRunning = true;
    EXPECT_FALSE(run(TaskCards::askCards(state, kontextFor(state))[0]).enabled);
}

// Without a continuation the search finds nothing and the whole command is returned.
std::string firstLine(const std::string& curl) {
    return curl.substr(0, curl.find(" \\\n"));
}

// Flattening each pair to key=value:type lets one vector comparison cover content and order, and
// makes a mismatch readable.
std::vector<std::string> pairSummary(const std::vector<FMScriptSnippet::JSONPair>& pairs) {
    std::vector<std::string> out;
    for (const auto& pair : pairs) out.push_back(pair.key + "=" + pair.value + ":" + pair.type);
    return out;
}

// Two stores with none selected, so "Office" is the project. The server counts as running, which
// leaves the drafts to decide whether a run is enabled.
APIDocumentationState withStores() {
    APIDocumentationState state;
    state.apiServer.isRunning = true;
    state.kbManager = {{"a", "Office"}, {"b", "Zu Hause"}};
    return state;
}

// The curl sorts its keys, so message comes before project, whereas the FileMaker pairs start with
// the project. The suggestions value is a number in both and starts at 2 within the stepper's
// range of 1 to 3.
TEST(TaskCards, DraftReplyDefaults) {
    auto state = withStores();
    const auto card = TaskCards::draftReplyCards(state, kontextFor(state))[0];
    EXPECT_EQ(card.id, "draft-post");
    EXPECT_EQ(firstLine(card.curl), "curl -X POST http://localhost:8787/draft-reply");
    EXPECT_EQ(lastLine(card.curl), "-d '{\"message\":\"\u2026\",\"project\":\"Office\",\"suggestions\":2}'");
    EXPECT_EQ(pairSummary(TaskCards::draftReplyFMPairs(state)),
              (std::vector<std::string>{"project=Office:JSONString", "message=\u2026:JSONString",
                                        "suggestions=2:JSONNumber"}));
    EXPECT_FALSE(run(card).enabled);
    ASSERT_EQ(card.controls.size(), 8u);
    EXPECT_EQ(card.controls[0].kind, ControlKind::readOnlyValue);
    EXPECT_EQ(card.controls[0].value, "Office");
    EXPECT_EQ(card.controls[1].name, "message");
    EXPECT_TRUE(card.controls[1].required);
    EXPECT_EQ(card.controls[1].accepts, ParameterForm::textOrJSON);
    EXPECT_EQ(card.controls[3].help.substr(0, 31), "Looked-up business data such as");
    const auto& stepper = card.controls[6];
    EXPECT_EQ(stepper.kind, ControlKind::stepper);
    EXPECT_EQ(stepper.accepts, ParameterForm::number);
    EXPECT_EQ(stepper.value, "2");
    EXPECT_EQ(stepper.minimum, 1);
    EXPECT_EQ(stepper.maximum, 3);
    // Here blanks count as no message, unlike the extract text or the question, which accept them.
    // The ellipsis goes into the body itself, so the disabled run matters: it keeps the
    // placeholder from being sent.
    state.messageDraft = " \n ";
    EXPECT_FALSE(run(TaskCards::draftReplyCards(state, kontextFor(state))[0]).enabled) << "a blank message";
    EXPECT_EQ(TaskBodies::draftReplyBody(state).at("message"), "\u2026");
}

// Each of the four drafts is read as text or JSON, and an empty optional draft gets no key.
// History has to end up as an array: a typed array is taken over, even an empty one, while text or
// an object is wrapped as a single entry with the role "customer".
TEST(TaskCards, DraftReplyFieldsAsTextOrJSON) {
    struct Case {
        const char* name;
        std::string message;
        std::string history;
        std::string context;
        std::string schema;
        std::string line;
        std::vector<std::string> pairs;
    };
    // In the first row the curl sorts the message to "a" before "z" and escapes the slash, while
    // the FileMaker pair keeps the typed order and the plain slash. The context row shows the
    // trimming: " 42 " becomes the string "42", not a number.
    for (const auto& c : std::vector<Case>{
             {"an object message is sorted in curl only",
              "{\"z\":1,\"a\":\"x/y\"}",
              "",
              "",
              "",
              "-d '{\"message\":{\"a\":\"x\\/y\",\"z\":1},\"project\":\"Office\",\"suggestions\":2}'",
              {"project=Office:JSONString", R"(message="{\"z\":1,\"a\":\"x/y\"}":JSONObject)",
               "suggestions=2:JSONNumber"}},
             {"an empty history array",
              "Hi",
              "[]",
              "",
              "",
              "-d '{\"history\":[],\"message\":\"Hi\",\"project\":\"Office\",\"suggestions\":2}'",
              {"project=Office:JSONString", "message=Hi:JSONString", "history=\"[]\":JSONArray",
               "suggestions=2:JSONNumber"}},
             {"a text history",
              "Hi",
              "Where is it?",
              "",
              "",
              "-d '{\"history\":[{\"role\":\"customer\",\"text\":\"Where is it?\"}],\"message\":\"Hi\",\"project\":"
              "\"Office\",\"suggestions\":2}'",
              {"project=Office:JSONString", "message=Hi:JSONString",
               R"(history="[{\"role\":\"customer\",\"text\":\"Where is it?\"}]":JSONArray)",
               "suggestions=2:JSONNumber"}},
             {"an object history",
              "Hi",
              "{\"order\":7}",
              "",
              "",
              "-d '{\"history\":[{\"role\":\"customer\",\"text\":{\"order\":7}}],\"message\":\"Hi\",\"project\":"
              "\"Office\",\"suggestions\":2}'",
              {"project=Office:JSONString", "message=Hi:JSONString",
               R"(history="[{\"role\":\"customer\",\"text\":{\"order\":7}}]":JSONArray)", "suggestions=2:JSONNumber"}},
             {"a number context stays text",
              "Hi",
              "",
              " 42 ",
              "",
              "-d '{\"context\":\"42\",\"message\":\"Hi\",\"project\":\"Office\",\"suggestions\":2}'",
              {"project=Office:JSONString", "message=Hi:JSONString", "context=42:JSONString",
               "suggestions=2:JSONNumber"}},
             {"an apostrophe",
              "it's",
              "",
              "",
              "",
              "-d '{\"message\":\"it'\\''s\",\"project\":\"Office\",\"suggestions\":2}'",
              {"project=Office:JSONString", "message=it's:JSONString", "suggestions=2:JSONNumber"}},
             {"a schema",
              "Hi",
              "",
              "",
              "{\"answer\":\"\"}",
              "-d '{\"message\":\"Hi\",\"project\":\"Office\",\"schema\":{\"answer\":\"\"},\"suggestions\":2}'",
              {"project=Office:JSONString", "message=Hi:JSONString", R"(schema="{\"answer\":\"\"}":JSONObject)",
               "suggestions=2:JSONNumber"}},
         }) {
        SCOPED_TRACE(c.name);
        auto state = withStores();
        state.messageDraft = c.message;
        state.draftHistoryDraft = c.history;
        state.draftContextDraft = c.context;
        state.draftSchemaDraft = c.schema;
        const auto card = TaskCards::draftReplyCards(state, kontextFor(state))[0];
        EXPECT_EQ(lastLine(card.curl), c.line);
        EXPECT_EQ(pairSummary(TaskCards::draftReplyFMPairs(state)), c.pairs);
        EXPECT_TRUE(run(card).enabled);
        // The try-it body is the same body.
        EXPECT_EQ(TaskBodies::forRunner(TaskBodies::draftReplyBody(state)),
                  nlohmann::json::parse(TaskBodies::sortedJSON(TaskBodies::draftReplyBody(state))));
    }
    auto state = withStores();
    state.messageDraft = "it's";
    // The quoting for the shell must stay out of the body, or the server would receive the extra
    // quotes and backslash.
    EXPECT_EQ(TaskBodies::draftReplyBody(state).at("message"), "it's") << "unchanged in the body";
}

// Both curls show a fixed sample, and typing reaches the FileMaker pair and the try-it body
// instead. The samples therefore do not reveal whether a draft is empty; the run row does.
TEST(TaskCards, SummarizeAndTranslateCurlIsFixed) {
    APIDocumentationState state;
    state.apiServer.isRunning = true;
    auto summarize = TaskCards::summarizeCards(state, kontextFor(state))[0];
    EXPECT_EQ(lastLine(summarize.curl), "-d '{\"text\":\"Dear team, \u2026 (the email text)\"}'");
    EXPECT_FALSE(run(summarize).enabled);
    EXPECT_TRUE(hasPair(summarize.fm, "\"\u2026\""));
    state.summarizeDraft = "  ";
    const auto typed = TaskCards::summarizeCards(state, kontextFor(state))[0];
    // Two spaces are enough to replace the ellipsis in the FileMaker pair, so the script differs
    // while the curl stays equal.
    EXPECT_EQ(typed.curl, summarize.curl) << "typing changes only the FileMaker pair";
    EXPECT_NE(typed.fm, summarize.fm);
    EXPECT_TRUE(run(typed).enabled) << "spaces are a text";
    EXPECT_EQ(TaskCards::summarizeBody(state), (nlohmann::json{{"text", "  "}}));

    auto translate = TaskCards::translateCards(state, kontextFor(state))[0];
    EXPECT_EQ(lastLine(translate.curl),
              "-d '{\"text\":\"Sehr geehrte Damen und Herren, \u2026\",\"targetLanguage\":\"en\"}'");
    EXPECT_FALSE(run(translate).enabled);
    state.translateDraft = "Hallo";
    translate = TaskCards::translateCards(state, kontextFor(state))[0];
    EXPECT_TRUE(run(translate).enabled) << "an empty language does not disable";
    // With no language typed the script shows "en" as its default, but the body sends the empty
    // string. The default is therefore not applied on the way to the server.
    EXPECT_TRUE(hasPair(translate.fm, "\"en\""));
    EXPECT_EQ(TaskCards::translateBody(state), (nlohmann::json{{"text", "Hallo"}, {"targetLanguage", ""}}));
    state.translateLanguage = "fr";
    const auto french = TaskCards::translateCards(state, kontextFor(state))[0];
    EXPECT_EQ(french.curl, translate.curl);
    EXPECT_TRUE(hasPair(french.fm, "\"fr\""));
    // The default has to give way to the typed language, not stand beside it.
    EXPECT_FALSE(hasPair(french.fm, "\"en\""));
    EXPECT_EQ(TaskCards::translateBody(state).at("targetLanguage"), "fr");
}

// Without an attachment the request is a JSON body. The curl holds the normalized values, while
// the FileMaker pairs keep the drafts as typed, which the temperature and the blank prompt bring
// out.
TEST(TaskCards, PromptJSONForm) {
    auto state = withStores();
    auto card = TaskCards::promptCards(state, kontextFor(state))[0];
    EXPECT_EQ(card.id, "prompt-post");
    EXPECT_EQ(firstLine(card.curl), "curl -X POST http://localhost:8787/prompt");
    EXPECT_EQ(lastLine(card.curl), "-d '{\"project\":\"Office\",\"prompt\":\"\u2026\"}'");
    EXPECT_EQ(pairSummary(TaskCards::promptFMPairs(state)),
              (std::vector<std::string>{"project=Office:JSONString", "prompt=\u2026:JSONString"}));
    EXPECT_FALSE(run(card).enabled);
    // Collecting the names pins the order of the rows. The empty name at the end is the run row,
    // and there are no frames or fps rows because no video type is set.
    std::vector<std::string> names;
    for (const auto& row : card.controls) names.push_back(row.name);
    EXPECT_EQ(names, (std::vector<std::string>{"project", "prompt", "system", "data", "mimeType", "temperature",
                                               "session", ""}));
    EXPECT_EQ(card.controls[3].value, "None");
    EXPECT_EQ(card.controls[4].value, "");

    state.promptDraft = " \n";
    card = TaskCards::promptCards(state, kontextFor(state))[0];
    EXPECT_FALSE(run(card).enabled);
    EXPECT_EQ(lastLine(card.curl), "-d '{\"project\":\"Office\",\"prompt\":\"\u2026\"}'");
    // A blank prompt becomes an ellipsis in the curl, but its pair keeps the space and line break:
    // the pair's placeholder is for a prompt with nothing in it.
    EXPECT_EQ(TaskCards::promptFMPairs(state)[1].value, " \n");

    state.promptDraft = "it's";
    state.promptSystemDraft = "sys";
    state.promptSessionDraft = "7";
    // The comma form shows the two paths: the curl has the number 0.7, the pair the text "0,7"
    // with the number type.
    state.promptTemperaturDraft = "0,7";
    card = TaskCards::promptCards(state, kontextFor(state))[0];
    EXPECT_TRUE(run(card).enabled);
    EXPECT_EQ(lastLine(card.curl),
              "-d '{\"project\":\"Office\",\"prompt\":\"it'\\''s\",\"session\":\"7\",\"system\":"
              "\"sys\",\"temperature\":0.7}'");
    EXPECT_EQ(pairSummary(TaskCards::promptFMPairs(state)),
              (std::vector<std::string>{"project=Office:JSONString", "prompt=it's:JSONString", "system=sys:JSONString",
                                        "temperature=0,7:JSONNumber", "session=7:JSONString"}));
    EXPECT_EQ(TaskBodies::promptBody(state).at("prompt"), "it's");
    // Text that is no number drops out of the curl, so the command remains valid JSON.
    state.promptTemperaturDraft = "warm";
    EXPECT_EQ(lastLine(TaskCards::curlPrompt(state, kontextFor(state))),
              "-d '{\"project\":\"Office\",\"prompt\":\"it'\\''s\",\"session\":\"7\",\"system\":\"sys\"}'");
    EXPECT_EQ(TaskCards::promptFMPairs(state)[3].value, "warm") << "the FileMaker pair keeps what is typed";
}

// With an attachment the curl sends the file as the request body, so the prompt fields move into
// the query string. The FileMaker pairs stay in JSON form and take the file from a container field
// through Base64Encode.
TEST(TaskCards, PromptRawFormWithAnAttachment) {
    auto state = withStores();
    state.promptImageData = std::string("movie");
    state.promptImageName = "clip.MOV";
    // The type is derived from the name as soon as it is set, since the frames and fps rows depend
    // on it. No system type is given, and the upper-case extension still counts.
    state.promptImageMime = TaskCards::promptMediaType("clip.MOV", "");
    EXPECT_EQ(state.promptImageMime, "video/quicktime");
    state.promptFramesDraft = "16";
    state.promptFPSDraft = "0,5";
    auto card = TaskCards::promptCards(state, kontextFor(state))[0];
    // The empty prompt appears as the encoded ellipsis, and fps "0,5" as 0.5. The URL needs its
    // double quotes because a shell would read a bare ampersand as the end of the command.
    EXPECT_EQ(card.curl,
              "curl -X POST \"http://localhost:8787/prompt?prompt=%E2%80%A6&project=Office&frames=16&fps="
              "0.5\" \\\n  -H \"Authorization: Bearer key-1\" \\\n  -H \"Content-Type: video/quicktime\" "
              "\\\n  --data-binary @clip.MOV");
    std::vector<std::string> names;
    for (const auto& row : card.controls) names.push_back(row.name);
    // The unnamed row after "data" is the button that removes the file, so it exists only while
    // one is attached. Together with the two video rows that makes eleven.
    EXPECT_EQ(names, (std::vector<std::string>{"project", "prompt", "system", "data", "", "mimeType", "frames", "fps",
                                               "temperature", "session", ""}));
    EXPECT_EQ(card.controls[3].value, "clip.MOV");
    EXPECT_EQ(card.controls[4].title, "Remove");
    EXPECT_EQ(card.controls[4].actionId, "prompt-remove");
    EXPECT_EQ(
        pairSummary(TaskCards::promptFMPairs(state)),
        (std::vector<std::string>{
            "project=Office:JSONString", "prompt=\u2026:JSONString", "data=Base64Encode ( Table::Photo ):JSONString",
            "mimeType=video/quicktime:JSONString", "frames=16:JSONNumber", "fps=0,5:JSONNumber"}));
    EXPECT_TRUE(hasPair(card.fm, "Base64Encode ( Table::Photo ) ; JSONString"));

    // A PDF after the video: the video rows and values go, their drafts stay.
    state.promptImageName = "a b&c.pdf";
    // Changing the type is enough to drop the video fields, because they depend on it and not on
    // whether their drafts are filled.
    state.promptImageMime = "application/pdf";
    state.promptDraft = "a b&c";
    card = TaskCards::promptCards(state, kontextFor(state))[0];
    EXPECT_EQ(firstLine(card.curl), "curl -X POST \"http://localhost:8787/prompt?prompt=a%20b%26c&project=Office\"");
    // A name with a space or an ampersand is quoted for the shell; clip.MOV above needs no quotes.
    EXPECT_EQ(lastLine(card.curl), "--data-binary @'a b&c.pdf'");
    // Eleven rows less frames and fps.
    EXPECT_EQ(card.controls.size(), 9u);
    EXPECT_EQ(TaskCards::promptFMPairs(state).size(), 4u);
    EXPECT_EQ(state.promptFramesDraft, "16");

    // Neither an empty name nor an empty type leaves a gap in the command: the name becomes "file"
    // and the type image/jpeg.
    state.promptImageMime.clear();
    state.promptImageName.clear();
    EXPECT_EQ(lastLine(TaskCards::curlPrompt(state, kontextFor(state))), "--data-binary @file");
    EXPECT_NE(TaskCards::curlPrompt(state, kontextFor(state)).find("Content-Type: image/jpeg"), std::string::npos);
}

// A .mov name gives video/quicktime in either case and overrides what the system reports.
// Otherwise a specific system type such as image/png comes through, while an empty one or
// application/octet-stream says nothing about the content and turns into image/jpeg.
TEST(TaskCards, PromptMediaTypes) {
    struct Case {
        std::string name;
        std::string system;
        std::string mime;
    };
    for (const auto& c : std::vector<Case>{
             {"a.mov", "application/octet-stream", "video/quicktime"},
             {"A.MOV", "video/x-quicktime", "video/quicktime"},
             {"a.mp4", "video/mp4", "video/mp4"},
             {"a.png", "image/png", "image/png"},
             {"a.xyz", "", "image/jpeg"},
             {"a.bin", "application/octet-stream", "image/jpeg"},
             {"noextension", "", "image/jpeg"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TaskCards::promptMediaType(c.name, c.system), c.mime);
    }
}

// The clip curl is a fixed sample apart from its project, so typed text shows up in the FileMaker
// script and the body alone.
TEST(TaskCards, ClipAndMailDraft) {
    APIDocumentationState state;
    state.apiServer.isRunning = true;
    auto clip = TaskCards::clipCards(state, kontextFor(state))[0];
    EXPECT_EQ(lastLine(clip.curl),
              "-d '{\"title\":\"Pricing\",\"url\":\"https://example.com/pricing\",\"text\":\"\u2026 "
              "page text \u2026\",\"project\":\"General\"}'");
    EXPECT_FALSE(run(clip).enabled);
    EXPECT_TRUE(hasPair(clip.fm, "\"https://\u2026\""));
    // The curl names "General" here, but the body carries a store id and has none to give.
    EXPECT_EQ(TaskCards::clipBody(state), (nlohmann::json{{"text", ""}, {"project", ""}})) << "no store: no id";

    state.kbManager = {{"a", "Office"}, {"b", "Zu Hause"}};
    state.selectedProjectId = "b";
    state.clipDraft = "   ";
    const auto typed = TaskCards::clipCards(state, kontextFor(state))[0];
    EXPECT_TRUE(run(typed).enabled);
    EXPECT_NE(lastLine(typed.curl).find("\"project\":\"Zu Hause\"}'"), std::string::npos);
    EXPECT_EQ(lastLine(typed.curl).find("   "), std::string::npos) << "the typed text is not in curl";
    EXPECT_TRUE(hasPair(typed.fm, "\"   \""));
    EXPECT_TRUE(hasPair(typed.fm, "\"Zu Hause\""));
    // The project is the id "b" in the body and the name "Zu Hause" in the two examples, so the
    // outputs must not be swapped for one another.
    EXPECT_EQ(TaskCards::clipBody(state), (nlohmann::json{{"text", "   "}, {"project", "b"}}));

    const auto mail = TaskCards::mailDraftCards(state, kontextFor(state))[0];
    EXPECT_EQ(mail.id, "mail-draft-post");
    EXPECT_EQ(mail.description,
              "Opens a draft in your mail program with recipient, subject and body \u2013 nothing is sent.");
    // This card has no run row, so the run helper must not be used on it.
    EXPECT_TRUE(mail.controls.empty());
    EXPECT_EQ(lastLine(mail.curl),
              "-d '{\"to\":\"customer@example.com\",\"subject\":\"Re: Your request\",\"body\":\"Dear \u2026\"}'");
    EXPECT_TRUE(hasPair(mail.fm, "customer@example.com"));
}

// The cards come in a fixed order: models, chat, embeddings. The chat card shares its question
// draft with the ask card and puts the project into the model name, as in "kelvane/General".
TEST(TaskCards, OpenAICards) {
    APIDocumentationState state;
    state.apiServer.isRunning = true;
    auto cards = TaskCards::openAICards(state, kontextFor(state));
    ASSERT_EQ(cards.size(), 3u);
    EXPECT_EQ(cards[0].id, "openai-models");
    // Listing models sends no body, so the command ends with the header and the script sets no
    // JSON elements.
    EXPECT_EQ(cards[0].curl, "curl http://localhost:8787/v1/models \\\n  -H \"Authorization: Bearer key-1\"");
    EXPECT_EQ(cards[0].controls.size(), 1u);
    EXPECT_EQ(cards[0].fm.displayText.find("JSONSetElement"), std::string::npos) << "no body";
    EXPECT_EQ(lastLine(cards[1].curl),
              "-d '{\"model\":\"kelvane/General\",\"messages\":[{\"role\":\"user\",\"content\":\"\u2026\"}]}'");
    // The messages array is passed to FileMaker as a text literal, so every quote inside it
    // carries a backslash.
    EXPECT_EQ(TaskCards::fmOpenAIMessages(state), "\"[{\\\"role\\\":\\\"user\\\",\\\"content\\\":\\\"\u2026\\\"}]\"");
    EXPECT_FALSE(run(cards[1]).enabled);
    EXPECT_EQ(lastLine(cards[2].curl), "-d '{\"model\":\"kelvane-embedding\",\"input\":\"\u2026\"}'");
    EXPECT_FALSE(run(cards[2]).enabled);

    state.questionDraft = "say \"hi\"";
    state.embeddingInputDraft = "  ";
    cards = TaskCards::openAICards(state, kontextFor(state));
    EXPECT_NE(cards[1].curl.find("\"content\":\"say \\\"hi\\\"\""), std::string::npos);
    // Typed double quotes become single ones in the script, while the curl escapes them and the
    // body keeps them as typed.
    EXPECT_NE(TaskCards::fmOpenAIMessages(state).find("say 'hi'"), std::string::npos);
    // The explicit array call keeps messages an array around its one object.
    EXPECT_EQ(TaskCards::openAIChatBody(state),
              (nlohmann::json{{"model", "kelvane/General"},
                              {"messages", nlohmann::json::array({{{"role", "user"}, {"content", "say \"hi\""}}})}}));
    EXPECT_TRUE(run(cards[1]).enabled);
    EXPECT_TRUE(run(cards[2]).enabled) << "blanks are a text";
    // The embedding input is not trimmed, so two spaces reach both the curl and the body
    // unchanged.
    EXPECT_EQ(lastLine(cards[2].curl), "-d '{\"model\":\"kelvane-embedding\",\"input\":\"  \"}'");
    EXPECT_EQ(TaskCards::openAIEmbeddingsBody(state),
              (nlohmann::json{{"model", "kelvane-embedding"}, {"input", "  "}}));
}

}  // namespace
