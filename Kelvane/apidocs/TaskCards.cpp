#include "Kelvane/apidocs/TaskCards.h"

#include "Kelvane/apidocs/Beispieltext.h"

namespace kelvane::apidocs {

namespace {

constexpr std::string_view lineBreak = " \\\n  ";
constexpr std::string_view ellipsis = "\u2026";

std::string orEllipsis(const std::string& text) {
    return text.empty() ? std::string(ellipsis) : text;
}

std::string jsonPost(const BeispielKontext& kontext, std::string_view path, const std::string& fields) {
    return "curl -X POST " + kontext.base + std::string(path) + std::string(lineBreak) + "-H \"Authorization: Bearer " +
           Beispieltext::doubleQuoted(kontext.apiKey) + "\"" + std::string(lineBreak) +
           "-H \"Content-Type: application/json\"" + std::string(lineBreak) + "-d '{" + fields + "}'";
}

FMScriptSnippet::Example fileMaker(const BeispielKontext& kontext, std::string_view path,
                                   std::vector<FMScriptSnippet::JSONPair> pairs) {
    return FMScriptSnippet::request(kontext.base + std::string(path), "POST", "Authorization",
                                    "Bearer " + kontext.apiKey, std::move(pairs), std::nullopt, "$result");
}

ControlRow textField(std::string name, std::string placeholder, std::string field) {
    ControlRow row;
    row.kind = ControlKind::textField;
    row.name = std::move(name);
    row.label = std::move(placeholder);
    row.field = std::move(field);
    return row;
}

}  // namespace

std::string TaskCards::curlExtract(const APIDocumentationState& state, const BeispielKontext& kontext) {
    return jsonPost(kontext, "/extract",
                    "\"text\":\"" + Beispieltext::jsonString(orEllipsis(state.extractTextDraft)) + "\",\"prompt\":\"" +
                        Beispieltext::jsonString(state.extractPromptDraft) + "\"");
}

std::string TaskCards::curlAsk(const APIDocumentationState& state, const BeispielKontext& kontext) {
    return jsonPost(kontext, "/ask",
                    "\"project\":\"" + Beispieltext::jsonString(kontext.storeName) + "\",\"question\":\"" +
                        Beispieltext::jsonString(orEllipsis(state.questionDraft)) + "\"");
}

nlohmann::json TaskCards::extractBody(const APIDocumentationState& state) {
    return {{"text", state.extractTextDraft}, {"prompt", state.extractPromptDraft}};
}

nlohmann::json TaskCards::askBody(const APIDocumentationState& state) {
    return {{"project", state.selectedProjectName()}, {"question", state.questionDraft}};
}

std::vector<DocCard> TaskCards::extractCards(const APIDocumentationState& state, const BeispielKontext& kontext) {
    DocCard card;
    card.id = "extract-post";
    card.method = Method::post;
    card.description = "Extracts structured fields from raw text using your prompt.";
    card.curl = curlExtract(state, kontext);
    card.fm = fileMaker(kontext, "/extract",
                        {FMScriptSnippet::JSONPair::text("text", orEllipsis(state.extractTextDraft)),
                         FMScriptSnippet::JSONPair::text("prompt", state.extractPromptDraft)});
    card.controls.push_back(textField("text", "Text", "extractTextDraft"));
    card.controls.push_back(textField("prompt", "Prompt", "extractPromptDraft"));
    ControlRow run = DocCards::runButton(state, "extract");
    run.enabled = run.enabled && !state.extractTextDraft.empty() && !state.extractPromptDraft.empty();
    card.controls.push_back(run);
    return {card};
}

std::vector<DocCard> TaskCards::askCards(const APIDocumentationState& state, const BeispielKontext& kontext) {
    DocCard card;
    card.id = "ask-post";
    card.method = Method::post;
    card.description =
        "Asks a question against the documents of the selected knowledge store.\n\nAdd `\"trace\": true` to "
        "receive the answer trace: retrieval hits with ranks, the prompt in parts with token counts, the model call "
        "and the citations (10\u201330 KB; at `/v1/chat/completions` the field is called `kelvane_trace`).";
    card.curl = curlAsk(state, kontext);
    card.fm = fileMaker(kontext, "/ask",
                        {FMScriptSnippet::JSONPair::text("project", kontext.storeName),
                         FMScriptSnippet::JSONPair::text("question", orEllipsis(state.questionDraft))});
    card.controls.push_back(textField("question", "Question", "questionDraft"));
    ControlRow run = DocCards::runButton(state, "ask");
    run.enabled = run.enabled && !state.questionDraft.empty();
    card.controls.push_back(run);
    return {card};
}

void registerTaskCards() {
    DocCards::registerBuilder(Endpoint::extract, TaskCards::extractCards);
    DocCards::registerBuilder(Endpoint::ask, TaskCards::askCards);
}

}  // namespace kelvane::apidocs
