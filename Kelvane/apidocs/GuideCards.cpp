/*
 * Builds the cards of the guide pages: a three-step email workflow, the command line, the question
 * page and the OpenAPI description. Small helpers fill one kind of card or row each, and the page
 * builders combine them with example texts made from the context's address, key and store name.
 * Fixed sample values go into the curl bodies directly, while the store name and the share's slug
 * pass through jsonString. Only the web and OpenAPI pages read the page state; the workflow and
 * command-line builders take it just to fit the common builder signature.
 */
#include "Kelvane/apidocs/GuideCards.h"
#include "KelvaneCore/services/TextFolding.h"

#include "Kelvane/apidocs/ExampleText.h"
#include "KelvaneCore/services/Plural.h"

namespace kelvane::apidocs {

namespace {

// For use between curl arguments only. Inside the single-quoted body the backslash would be sent
// as part of the JSON, which is why bodyBreak exists.
constexpr std::string_view lineBreak = " \\\n  ";
// Inside the single-quoted body: a plain line break and the body's indent.
constexpr std::string_view bodyBreak = "\n       ";
// Kept unescaped because two examples share it: the FileMaker one takes it as it is, and
// curlWorkflowExtract escapes it for JSON.
constexpr std::string_view extractionPrompt =
    "Extract as JSON: {\"orderNumber\": \"\u2026\", \"customerName\": \"\u2026\", \"topic\": \"\u2026\"}";

// Ends with a line continuation, so the caller must append another argument, here the -d body.
std::string head(const ExampleContext& kontext, std::string_view path) {
    return "curl -X POST " + kontext.base + std::string(path) + std::string(lineBreak) + "-H \"Authorization: Bearer " +
           ExampleText::doubleQuoted(kontext.apiKey) + "\"" + std::string(lineBreak) +
           "-H \"Content-Type: application/json\"" + std::string(lineBreak);
}

// Passes the key without shell quoting, since the text becomes a FileMaker script.
FMScriptSnippet::Example fileMaker(const ExampleContext& kontext, std::string_view path,
                                   std::vector<FMScriptSnippet::JSONPair> pairs) {
    return FMScriptSnippet::request(kontext.base + std::string(path), "POST", "Authorization",
                                    "Bearer " + kontext.apiKey, std::move(pairs), std::nullopt, "$result");
}

// The id comes from the number, so numbers must not repeat within a page: step 2 is "step-2".
DocCard step(int number, std::string title, std::string text) {
    DocCard card;
    card.id = "step-" + std::to_string(number);
    card.kind = CardKind::step;
    card.number = number;
    card.title = std::move(title);
    card.description = std::move(text);
    return card;
}

DocCard shortcut(std::string title, std::string symbol, std::string text) {
    DocCard card;
    // Must run before the title is moved into the card, or the id could lose it.
    card.id = "shortcut-" + title;
    card.kind = CardKind::shortcut;
    card.title = std::move(title);
    card.symbol = std::move(symbol);
    card.description = std::move(text);
    return card;
}

}  // namespace

std::string GuideCards::curlWorkflowExtract(const ExampleContext& kontext) {
    std::string prompt;
    // Only double quotes are escaped, which is enough while the prompt holds no backslash,
    // apostrophe or control character. Wording that adds one needs jsonString instead.
    for (const char c : extractionPrompt) {
        if (c == '"') prompt += '\\';
        prompt += c;
    }
    // The sample email is spliced in as it stands, so it must hold nothing that JSON or the
    // surrounding single quotes would need escaped. The line break between the members is plain
    // JSON white space.
    return head(kontext, "/extract") + "-d '{\"text\":\"" + std::string(exampleEmail) + "\"," + std::string(bodyBreak) +
           "\"prompt\":\"" + prompt + "\"}'";
}

// The store name is the reader's own and may hold quotes, hence jsonString; the other values are
// fixed samples. The order number and delivery date in "context" stand for what step 2 looked up,
// and the FileMaker example in workflowSteps repeats them, so change both together.
std::string GuideCards::curlWorkflowDraft(const ExampleContext& kontext) {
    return head(kontext, "/draft-reply") + "-d '{\"project\":\"" + ExampleText::jsonString(kontext.storeName) + "\"," +
           std::string(bodyBreak) + "\"message\":\"" + std::string(exampleEmail) + "\"," + std::string(bodyBreak) +
           "\"context\":{\"orderNumber\":\"2024-1187\",\"model\":\"Speedster X3\",\"deliveryDate\":\"2026-09-15\"}," +
           std::string(bodyBreak) + "\"suggestions\":2}'";
}

std::vector<DocCard> GuideCards::workflowSteps(const APIDocumentationState&, const ExampleContext& kontext) {
    using Pair = FMScriptSnippet::JSONPair;
    DocCard extract = step(1, "Extract fields from the email",
                           "Send the raw email text with an extraction prompt that defines the fields as a JSON "
                           "structure.");
    extract.method = Method::post;
    extract.curl = curlWorkflowExtract(kontext);
    extract.fm =
        fileMaker(kontext, "/extract",
                  {Pair::text("text", std::string(exampleEmail)), Pair::text("prompt", std::string(extractionPrompt))});
    // Has no method, curl or FileMaker example because this step happens in the reader's own
    // system, not through a request to the server.
    DocCard lookUp = step(2, "Look up business data in your system",
                          "Find the order in your own system (e.g. FileMaker) using the extracted order number, and "
                          "build a JSON object with the relevant facts. Kelvane never queries your system directly "
                          "\u2013 your system stays in charge of its data.");
    DocCard draft = step(3, "Draft the reply with context",
                         "Send the customer message, the prior thread and the looked-up data as \"context\". Its "
                         "values are treated as authoritative facts; the document store supplies the how-to "
                         "knowledge.");
    draft.method = Method::post;
    draft.curl = curlWorkflowDraft(kontext);
    // The type argument tells how a pair's value is to be read: "context" is a FileMaker
    // expression that builds an object, and "2" is a number, matching the unquoted 2 in the curl
    // body.
    draft.fm = fileMaker(
        kontext, "/draft-reply",
        {Pair::text("project", kontext.storeName), Pair::text("message", std::string(exampleEmail)),
         Pair::text("context",
                    "JSONSetElement ( \"{}\" ; [ \"orderNumber\" ; \"2024-1187\" ; JSONString ] ; [ \"model\" ; "
                    "\"Speedster X3\" ; JSONString ] ; [ \"deliveryDate\" ; \"2026-09-15\" ; JSONString ] )",
                    "JSONObject"),
         Pair::text("suggestions", "2", "JSONNumber")});
    return {extract, lookUp, draft};
}

// Both parameters are unnamed because the texts are fixed; they remain so that the function can be
// registered as a builder.
std::vector<DocCard> GuideCards::shortcutsCards(const APIDocumentationState&, const ExampleContext&) {
    DocCard terminal;
    terminal.id = "command-line";
    terminal.kind = CardKind::code;
    terminal.description = "From a terminal or a script:";
    // The field holds the text of a code card, which here is a command-line call and not curl.
    terminal.curl = "kelvane analyze invoice.pdf > result.json";
    return {shortcut("Analyze Document", "doc.text.magnifyingglass",
                     "Input: a PDF or image file; optionally `--prompt` for images, `--type` for a document type, "
                     "`--no-extract` and `--include-data`.\n\nOutput: the JSON of `/process` on standard output "
                     "\u2013 read single fields such as `filename`, `description` or `extraction` with `jq`."),
            shortcut("Ask Knowledge Store", "questionmark.bubble",
                     "Input: the question and optionally `--store` with the knowledge store's name or id (the "
                     "default store when omitted).\n\nOutput: the answer as text."),
            terminal};
}

// Lets the example name a share that exists. The first share decides: its slug if it has one, else
// the first 8 characters of its project id in lower case, so "3F2A9C10-77" gives "3f2a9c10".
// Without shares a fixed sample name is used.
std::string GuideCards::webExampleSlug(const std::vector<WebShare>& shares) {
    if (shares.empty()) return "pentagon-bikes";
    if (!shares.front().slug.empty()) return shares.front().slug;
    // substr shortens to what is there, so an id of fewer than 8 characters is used whole.
    std::string id = shares.front().projectId.substr(0, 8);
    id = textFolding::asciiLowercased(id);
    return id;
}

// -N turns off curl's output buffering, so an answer that arrives in pieces is shown as it comes.
// head() is not used because this call identifies itself with the X-Web-Password header instead of
// a bearer key.
std::string GuideCards::curlWebAsk(const ExampleContext& kontext, const std::string& slug) {
    return "curl -N " + kontext.base + "/web/ask" + std::string(lineBreak) + "-H \"Content-Type: application/json\"" +
           std::string(lineBreak) + "-H \"X-Web-Password: plomix\"" + std::string(lineBreak) + "-d '{\"project\":\"" +
           ExampleText::jsonString(slug) +
           "\",\"question\":\"Wann endet der Wartungsvertrag?\",\"session\":\"browser-1\"," + std::string(bodyBreak) +
           "\"history\":[]}'";
}

namespace {

// Sets neither method nor description, so the card carries just its text. Ids should differ within
// a page.
DocCard codeBlock(std::string id, std::string curl) {
    DocCard card;
    card.id = std::move(id);
    card.kind = CardKind::code;
    card.curl = std::move(curl);
    return card;
}

// Reuses general ControlRow fields for this kind of row: `title` is the label of the open button
// and `value` the address.
ControlRow addressRow(std::string symbol, std::string address, std::string open, bool enabled, bool lit, bool copy) {
    ControlRow row;
    row.kind = ControlKind::addressRow;
    row.symbol = std::move(symbol);
    row.value = std::move(address);
    row.title = std::move(open);
    row.enabled = enabled;
    // For an address row this flag means "lit", not that an input is required.
    row.required = lit;
    // A non-empty name marks the row as having a copy button; an empty one means none.
    row.name = copy ? "copy" : "";
    row.actionId = "open-address";
    return row;
}

}  // namespace

// The status card reports the first obstacle: a switched-off page comes before missing shares,
// because sharing a store would not help while the page is off. Both cases are orange; with shares
// present the tone keeps its default. The example blocks appear in every case.
std::vector<DocCard> GuideCards::webCards(const APIDocumentationState& state, const ExampleContext& kontext) {
    DocCard status;
    status.id = "web-status";
    status.kind = CardKind::address;
    status.controls.push_back(
        addressRow("globe", kontext.base + "/web", "Open question page", state.webEnabled, state.webEnabled, false));
    if (!state.webEnabled) {
        status.description =
            "The question page is switched off \u2013 switch it on under Settings \u203a HTTP Interface.";
        status.tone = NamedColour::orange;
    } else if (state.webShares.empty()) {
        status.description = "No knowledge store is shared yet \u2013 open a knowledge store, tab \u201cWeb\u201d.";
        status.tone = NamedColour::orange;
    } else {
        status.description =
            counted(static_cast<long long>(state.webShares.size()), "knowledge store", "knowledge stores") +
            " shared on the question page.";
    }
    // Starts with a space because it is appended directly after an address.
    const std::string password = " -H \"X-Web-Password: plomix\"";
    return {
        status, codeBlock("web-projects", "curl " + kontext.base + "/web/projects"),
        codeBlock("web-ask", curlWebAsk(kontext, webExampleSlug(state.webShares))),
        codeBlock("web-page", "curl " + kontext.base + "/web/page?doc=<docId>\\&page=3" + password + " -o seite3.png"),
        codeBlock("web-file", "curl " + kontext.base + "/web/file?doc=<docId>" + password + " -OJ")};
}

// The rows depend on serverEnabled, not on the question page's switch. They stay lit and can be
// copied even when the server is off; only opening is disabled.
std::vector<DocCard> GuideCards::openapiCards(const APIDocumentationState& state, const ExampleContext& kontext) {
    DocCard addresses;
    addresses.id = "openapi-addresses";
    addresses.kind = CardKind::address;
    for (const char* file : {"openapi.json", "openapi.yaml"})
        addresses.controls.push_back(
            addressRow("doc.badge.gearshape", kontext.base + "/" + file, "Open", state.serverEnabled, true, true));
    // Version and counts come from constants, so the sentence is only as current as they are;
    // nothing is counted here.
    addresses.description = "OpenAPI 3.1, version " + std::string(openapiVersion) + " \u2013 " +
                            std::to_string(openapiPaths) + " paths, " + std::to_string(openapiOperations) +
                            " operations. Swagger UI: paste the address into https://editor.swagger.io or any "
                            "OpenAPI viewer.";
    // In the second block the single quotes keep the inner "|" for jq; without them the shell
    // would start a program called keys.
    return {addresses, codeBlock("openapi-yaml", "curl -o openapi.yaml " + kontext.base + "/openapi.yaml"),
            codeBlock("openapi-paths", "curl " + kontext.base + "/openapi.json | jq '.paths | keys'")};
}

// Has to run before one of these four pages is built.
void registerGuideCards() {
    DocCards::registerBuilder(Endpoint::web, GuideCards::webCards);
    DocCards::registerBuilder(Endpoint::openapi, GuideCards::openapiCards);
    DocCards::registerBuilder(Endpoint::workflow, GuideCards::workflowSteps);
    DocCards::registerBuilder(Endpoint::shortcuts, GuideCards::shortcutsCards);
}

}  // namespace kelvane::apidocs
