#include "Kelvane/apidocs/GuideCards.h"

#include "Kelvane/apidocs/Beispieltext.h"

namespace kelvane::apidocs {

namespace {

constexpr std::string_view lineBreak = " \\\n  ";
// Inside the single-quoted body: a plain line break and the body's indent.
constexpr std::string_view bodyBreak = "\n       ";
constexpr std::string_view extractionPrompt =
    "Extract as JSON: {\"orderNumber\": \"\u2026\", \"customerName\": \"\u2026\", \"topic\": \"\u2026\"}";

std::string head(const BeispielKontext& kontext, std::string_view path) {
    return "curl -X POST " + kontext.base + std::string(path) + std::string(lineBreak) + "-H \"Authorization: Bearer " +
           Beispieltext::doubleQuoted(kontext.apiKey) + "\"" + std::string(lineBreak) +
           "-H \"Content-Type: application/json\"" + std::string(lineBreak);
}

FMScriptSnippet::Example fileMaker(const BeispielKontext& kontext, std::string_view path,
                                   std::vector<FMScriptSnippet::JSONPair> pairs) {
    return FMScriptSnippet::request(kontext.base + std::string(path), "POST", "Authorization",
                                    "Bearer " + kontext.apiKey, std::move(pairs), std::nullopt, "$result");
}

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
    card.id = "shortcut-" + title;
    card.kind = CardKind::shortcut;
    card.title = std::move(title);
    card.symbol = std::move(symbol);
    card.description = std::move(text);
    return card;
}

}  // namespace

std::string GuideCards::curlWorkflowExtract(const BeispielKontext& kontext) {
    std::string prompt;
    for (const char c : extractionPrompt) {
        if (c == '"') prompt += '\\';
        prompt += c;
    }
    return head(kontext, "/extract") + "-d '{\"text\":\"" + std::string(exampleEmail) + "\"," + std::string(bodyBreak) +
           "\"prompt\":\"" + prompt + "\"}'";
}

std::string GuideCards::curlWorkflowDraft(const BeispielKontext& kontext) {
    return head(kontext, "/draft-reply") + "-d '{\"project\":\"" + Beispieltext::jsonString(kontext.storeName) + "\"," +
           std::string(bodyBreak) + "\"message\":\"" + std::string(exampleEmail) + "\"," + std::string(bodyBreak) +
           "\"context\":{\"orderNumber\":\"2024-1187\",\"model\":\"Speedster X3\",\"deliveryDate\":\"2026-09-15\"}," +
           std::string(bodyBreak) + "\"suggestions\":2}'";
}

std::vector<DocCard> GuideCards::workflowSteps(const APIDocumentationState&, const BeispielKontext& kontext) {
    using Pair = FMScriptSnippet::JSONPair;
    DocCard extract = step(1, "Extract fields from the email",
                           "Send the raw email text with an extraction prompt that defines the fields as a JSON "
                           "structure.");
    extract.method = Method::post;
    extract.curl = curlWorkflowExtract(kontext);
    extract.fm =
        fileMaker(kontext, "/extract",
                  {Pair::text("text", std::string(exampleEmail)), Pair::text("prompt", std::string(extractionPrompt))});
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

std::vector<DocCard> GuideCards::shortcutsCards(const APIDocumentationState&, const BeispielKontext&) {
    DocCard terminal;
    terminal.id = "command-line";
    terminal.kind = CardKind::code;
    terminal.description = "From a terminal or a script:";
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

void registerGuideCards() {
    DocCards::registerBuilder(Endpoint::workflow, GuideCards::workflowSteps);
    DocCards::registerBuilder(Endpoint::shortcuts, GuideCards::shortcutsCards);
}

}  // namespace kelvane::apidocs
