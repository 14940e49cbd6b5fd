/*
 * Builds the documentation cards for the task endpoints: extract, ask, draft-reply, summarize,
 * translate, prompt, clip, mail-draft and the OpenAI-compatible routes. Each card builder reads
 * the page's state and an ExampleContext, and puts a curl example, a FileMaker example and, where
 * the endpoint has them, input rows and a run button on a DocCard. The examples are display text
 * in which an empty main input shows as an ellipsis, while the methods ending in Body build JSON
 * from the drafts exactly as typed. Both sides write the same member names by hand, so a renamed
 * request field has to change in the curl text, the FileMaker pairs, the body and the control row
 * together. registerTaskCards hands the builders to DocCards and has to run before DocCards can
 * use them.
 */
#include "Kelvane/apidocs/TaskCards.h"
#include "KelvaneCore/services/TextFolding.h"

#include "Kelvane/apidocs/ExampleText.h"
#include "Kelvane/apidocs/DocumentCards.h"
#include "Kelvane/apidocs/TaskBodies.h"
#include "KelvaneCore/services/GivenName.h"

#include <algorithm>

namespace kelvane::apidocs {

namespace {

// Space, backslash, newline and two spaces: the shell's line continuation plus an indent. The
// backslash has to stay the last character before the newline, because a space after it would end
// the command there.
constexpr std::string_view lineBreak = " \\\n  ";
constexpr std::string_view ellipsis = "\u2026";

// Returns a copy, so that an example with an empty draft still shows where the value goes. Use it
// for examples only: in a request body the ellipsis would be sent as if the user had typed it.
std::string orEllipsis(const std::string& text) {
    return text.empty() ? std::string(ellipsis) : text;
}

// `fields` is the inside of a JSON object without its outer braces, already escaped by the caller,
// since only the braces and the surrounding single quotes are added here. For example
// `"text":"Hi"` ends up as `-d '{"text":"Hi"}'`. The key stands between double quotes in the
// command and therefore goes through doubleQuoted, not through the JSON escaping that the callers
// use for their values.
std::string jsonPost(const ExampleContext& kontext, std::string_view path, const std::string& fields) {
    return "curl -X POST " + kontext.base + std::string(path) + std::string(lineBreak) + "-H \"Authorization: Bearer " +
           ExampleText::doubleQuoted(kontext.apiKey) + "\"" + std::string(lineBreak) +
           "-H \"Content-Type: application/json\"" + std::string(lineBreak) + "-d '{" + fields + "}'";
}

// Always a POST with the bearer key. URL and key are handed over as they are, without the shell
// quoting of the curl builders, because this text is a FileMaker script and not a command line.
// `pairs` is taken by value and moved on; their order is the order the caller lists them in.
FMScriptSnippet::Example fileMaker(const ExampleContext& kontext, std::string_view path,
                                   std::vector<FMScriptSnippet::JSONPair> pairs) {
    return FMScriptSnippet::request(kontext.base + std::string(path), "POST", "Authorization",
                                    "Bearer " + kontext.apiKey, std::move(pairs), std::nullopt, "$result");
}

// The key header as one curl argument without a line break, so the caller puts lineBreak before it
// and, if more follows, after it.
std::string authorization(const ExampleContext& kontext) {
    return "-H \"Authorization: Bearer " + ExampleText::doubleQuoted(kontext.apiKey) + "\"";
}

//! A JSON POST whose body is already written.
std::string bodyPost(const ExampleContext& kontext, std::string_view path, const std::string& json) {
    // Unlike jsonPost, this takes the complete JSON object with its braces and adds no quotes of
    // its own around it: singleQuoted turns the whole text into one shell argument. It suits
    // bodies that come from TaskBodies::sortedJSON, whose members depend on what is filled in.
    return "curl -X POST " + kontext.base + std::string(path) + std::string(lineBreak) + authorization(kontext) +
           std::string(lineBreak) + "-H \"Content-Type: application/json\"" + std::string(lineBreak) + "-d " +
           ExampleText::singleQuoted(json);
}

// `field` ties the row to a draft by name: strings such as "promptDraft" or
// "promptTemperaturDraft" are spelled like the state members read in this code. They are plain
// text, so the compiler does not notice when a member is renamed and the string is not. `name` is
// the request parameter, which is often spelled differently, as with "message" and "messageDraft".
ControlRow parameterField(std::string name, std::string label, bool required, ParameterForm accepts, std::string help,
                          std::string field) {
    ControlRow row;
    row.kind = ControlKind::parameterField;
    row.name = std::move(name);
    row.label = std::move(label);
    row.required = required;
    row.accepts = accepts;
    row.help = std::move(help);
    row.field = std::move(field);
    return row;
}

// Sets `value` and leaves `field` at its default, so the row shows a text fixed when the card is
// built and names no draft to edit. A changed value appears once the card is built again.
ControlRow readOnlyValue(std::string name, std::string label, ParameterForm accepts, std::string help,
                         std::string value) {
    ControlRow row;
    row.kind = ControlKind::readOnlyValue;
    row.name = std::move(name);
    row.label = std::move(label);
    row.accepts = accepts;
    row.help = std::move(help);
    row.value = std::move(value);
    return row;
}

// Leaves `name`, `accepts` and `help` at their defaults. A button that also documents a request
// parameter, like the file chooser of the prompt card, has to set them afterwards.
ControlRow fileButton(std::string title, std::string actionId, std::string value, bool enabled) {
    ControlRow row;
    row.kind = ControlKind::fileButton;
    row.title = std::move(title);
    row.actionId = std::move(actionId);
    row.value = std::move(value);
    row.enabled = enabled;
    return row;
}

// Fills only what every card has. The curl text, the FileMaker text and the controls are added by
// the caller.
DocCard card(std::string id, Method method, std::string description) {
    DocCard made;
    made.id = std::move(id);
    made.method = method;
    made.description = std::move(description);
    return made;
}

// The short form of an input row: the placeholder is stored in `label`, and neither `required`,
// `accepts` nor `help` is set. Cards that explain their parameters in detail use parameterField
// instead.
ControlRow textField(std::string name, std::string placeholder, std::string field) {
    ControlRow row;
    row.kind = ControlKind::textField;
    row.name = std::move(name);
    row.label = std::move(placeholder);
    row.field = std::move(field);
    return row;
}

}  // namespace

// Only the text falls back to the ellipsis. An empty prompt stays visible as `"prompt":""`, and
// the FileMaker pairs in extractCards treat the two drafts the same way.
std::string TaskCards::curlExtract(const APIDocumentationState& state, const ExampleContext& kontext) {
    return jsonPost(kontext, "/extract",
                    "\"text\":\"" + ExampleText::jsonString(orEllipsis(state.extractTextDraft)) + "\",\"prompt\":\"" +
                        ExampleText::jsonString(state.extractPromptDraft) + "\"");
}

// The store name comes from the ExampleContext here, while askBody reads the selected project from
// the state. The example therefore shows whatever name the caller put into the context, even if
// that is not the current selection.
std::string TaskCards::curlAsk(const APIDocumentationState& state, const ExampleContext& kontext) {
    return jsonPost(kontext, "/ask",
                    "\"project\":\"" + ExampleText::jsonString(kontext.storeName) + "\",\"question\":\"" +
                        ExampleText::jsonString(orEllipsis(state.questionDraft)) + "\"");
}

// nlohmann/json makes an object of a braced list when each element is a pair that starts with a
// string; otherwise it makes an array. Both drafts go in untouched, so an empty one is sent as ""
// and it is the run button's condition that requires them to be filled.
nlohmann::json TaskCards::extractBody(const APIDocumentationState& state) {
    return {{"text", state.extractTextDraft}, {"prompt", state.extractPromptDraft}};
}

nlohmann::json TaskCards::askBody(const APIDocumentationState& state) {
    return {{"project", state.selectedProjectName()}, {"question", state.questionDraft}};
}

std::vector<DocCard> TaskCards::extractCards(const APIDocumentationState& state, const ExampleContext& kontext) {
    // This local variable hides the helper function card() for the rest of the method, which is
    // why the fields are set one by one. To call the helper here, the variable needs another name,
    // such as `made` in the later builders.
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
    // The condition can only narrow what runButton decided: a button it returned disabled stays
    // disabled, however much is typed. Both drafts are needed here, and the test is empty(), so a
    // single space already counts as input.
    run.enabled = run.enabled && !state.extractTextDraft.empty() && !state.extractPromptDraft.empty();
    card.controls.push_back(run);
    return {card};
}

std::vector<DocCard> TaskCards::askCards(const APIDocumentationState& state, const ExampleContext& kontext) {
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
    // questionDraft is shared with the openai-chat card. A question typed on either card appears
    // in the examples of both and enables both run buttons, as far as runButton allows it.
    run.enabled = run.enabled && !state.questionDraft.empty();
    card.controls.push_back(run);
    return {card};
}

std::string TaskCards::curlDraftReply(const APIDocumentationState& state, const ExampleContext& kontext) {
    return bodyPost(kontext, "/draft-reply",
                    TaskBodies::sortedJSON(TaskBodies::draftReplyBody(state, kontext.storeName)));
}

// Takes the values from the same body that the request is built from, so text that parsed as JSON
// arrives here already as an object or array, and paar picks the matching pair form. This overload
// of draftReplyBody gets no store name, unlike the call in curlDraftReply, which passes the one
// from the context.
std::vector<FMScriptSnippet::JSONPair> TaskCards::draftReplyFMPairs(const APIDocumentationState& state) {
    const auto body = TaskBodies::draftReplyBody(state);
    std::vector<FMScriptSnippet::JSONPair> pairs;
    // The list fixes both the order of the pairs and which members appear at all. Keys the body
    // lacks are skipped: with only "project" and "message" present, two pairs result. A member
    // newly added to draftReplyBody stays out of the FileMaker example until its key is listed
    // here, and no error points to that.
    for (const char* key : {"project", "message", "history", "context", "instructions", "schema", "suggestions"})
        if (const auto found = body.find(key); found != body.end()) pairs.push_back(TaskBodies::paar(key, *found));
    return pairs;
}

std::vector<DocCard> TaskCards::draftReplyCards(const APIDocumentationState& state, const ExampleContext& kontext) {
    DocCard made = card("draft-post", Method::post, "Drafts reply suggestions for an incoming customer message.");
    made.curl = curlDraftReply(state, kontext);
    made.fm = fileMaker(kontext, "/draft-reply", draftReplyFMPairs(state));
    made.controls.push_back(readOnlyValue("project", "Knowledge Store", ParameterForm::text,
                                          "Knowledge store id or name; without it the default knowledge store "
                                          "answers. Here it is taken from the picker above.",
                                          kontext.storeName));
    made.controls.push_back(parameterField(
        "message", "Message", true, ParameterForm::textOrJSON,
        "The one customer message to answer \u2013 the latest email or chat text. Text or JSON: a JSON object (for "
        "example the service case record) is handed to the model formatted.",
        "messageDraft"));
    made.controls.push_back(parameterField(
        "history", "History", false, ParameterForm::textOrJSON,
        "The earlier thread as a JSON list of {\"role\": \"customer\" or \"agent\", \"text\": \u2026}, oldest first. "
        "Optional per entry: \"kind\": \"memo\" for an internal note, \"date\", \"channel\" (email, chat, phone) and "
        "\"subject\" \u2013 placed in front of the text. No fixed limit: as many whole entries, newest first, as fit "
        "the model's context budget; the response reports how many were left out. Leave out signatures and empty "
        "messages anyway. \"text\" may itself be JSON; plain text in this field becomes one customer entry.",
        "draftHistoryDraft"));
    made.controls.push_back(parameterField(
        "context", "Context", false, ParameterForm::textOrJSON,
        "Looked-up business data such as the order or service case record \u2013 object, array or text. Placed in "
        "front of the knowledge store excerpts and treated as authoritative. It has priority over the history and is "
        "only shortened when it alone exceeds the model's context window.",
        "draftContextDraft"));
    made.controls.push_back(parameterField(
        "instructions", "Instructions", false, ParameterForm::textOrJSON,
        "Style rules for this request only \u2013 tone, length, what to avoid. Appended to the system instructions "
        "after the knowledge store's chat instructions. Text or JSON.",
        "draftInstructionsDraft"));
    made.controls.push_back(parameterField(
        "schema", "Schema", false, ParameterForm::textOrJSON,
        "The JSON shape you want back \u2013 an example object with placeholder values or a field description. The "
        "model then answers with exactly one object in that shape instead of reply drafts; the response carries it "
        "as \"result\". Field names are yours.",
        "draftSchemaDraft"));
    // Built by hand because none of the row helpers covers a stepper with limits. The limits 1 and
    // 3 are repeated in the help text, so change both together. The value is the state's number as
    // text, for instance "2"; it is not clamped at this point.
    ControlRow suggestions;
    suggestions.kind = ControlKind::stepper;
    suggestions.name = "suggestions";
    suggestions.accepts = ParameterForm::number;
    suggestions.help =
        "Number of alternative drafts, 1 to 3 (default 2). The drafts differ in approach; a model that repeats "
        "itself is asked once more per missing draft. Ignored when a schema is given \u2013 then there is exactly "
        "one object.";
    suggestions.field = "draftSuggestions";
    suggestions.value = std::to_string(state.draftSuggestions);
    suggestions.minimum = 1;
    suggestions.maximum = 3;
    made.controls.push_back(suggestions);
    ControlRow run = DocCards::runButton(state, "draft-reply");
    // Only the message is required. The test is isBlank and not empty() as on the extract and ask
    // cards; history, context, instructions and schema have no influence on the button.
    run.enabled = run.enabled && !givenname::isBlank(state.messageDraft);
    made.controls.push_back(run);
    return {made};
}

// Summarize and translate: fixed curl bodies, FileMaker pairs that follow the fields.

std::string TaskCards::curlSummarize(const ExampleContext& kontext) {
    // Takes no state, so what is typed on the card does not show up in this command; the FileMaker
    // example of the same card does follow the draft. The literal is already valid JSON and needs
    // no escaping, which has to remain true when the sample text is edited.
    return jsonPost(kontext, "/summarize", "\"text\":\"Dear team, \u2026 (the email text)\"");
}

std::string TaskCards::curlTranslate(const ExampleContext& kontext) {
    return jsonPost(kontext, "/translate",
                    "\"text\":\"Sehr geehrte Damen und Herren, \u2026\",\"targetLanguage\":\"en\"");
}

nlohmann::json TaskCards::summarizeBody(const APIDocumentationState& state) {
    // The double braces matter: the inner pair is a key with its value, the outer one the object.
    // With single braces nlohmann/json would build the array ["text", "…"] instead.
    return {{"text", state.summarizeDraft}};
}

// Sends the language as typed, even when it is empty. The "en" that translateCards fills in
// belongs to the FileMaker example alone.
nlohmann::json TaskCards::translateBody(const APIDocumentationState& state) {
    return {{"text", state.translateDraft}, {"targetLanguage", state.translateLanguage}};
}

std::vector<DocCard> TaskCards::summarizeCards(const APIDocumentationState& state, const ExampleContext& kontext) {
    DocCard made = card("summarize-post", Method::post,
                        "Condenses a text into two or three sentences \u2013 what it is about and what the sender "
                        "wants.");
    made.curl = curlSummarize(kontext);
    made.fm =
        fileMaker(kontext, "/summarize", {FMScriptSnippet::JSONPair::text("text", orEllipsis(state.summarizeDraft))});
    made.controls.push_back(textField("text", "Text", "summarizeDraft"));
    ControlRow run = DocCards::runButton(state, "summarize");
    run.enabled = run.enabled && !state.summarizeDraft.empty();
    made.controls.push_back(run);
    return {made};
}

std::vector<DocCard> TaskCards::translateCards(const APIDocumentationState& state, const ExampleContext& kontext) {
    DocCard made = card("translate-post", Method::post,
                        "Translates a text or an image into the target language \u2013 without searching the "
                        "knowledge store.");
    made.curl = curlTranslate(kontext);
    made.fm = fileMaker(
        kontext, "/translate",
        {FMScriptSnippet::JSONPair::text("text", orEllipsis(state.translateDraft)),
         FMScriptSnippet::JSONPair::text(
             "targetLanguage", state.translateLanguage.empty() ? std::string("en") : state.translateLanguage)});
    made.controls.push_back(textField("text", "Text", "translateDraft"));
    made.controls.push_back(textField("targetLanguage", "Target language", "translateLanguage"));
    ControlRow run = DocCards::runButton(state, "translate");
    // Only the text decides; an empty target language does not disable the button.
    run.enabled = run.enabled && !state.translateDraft.empty();
    made.controls.push_back(run);
    return {made};
}

// Prompt: JSON without an attachment, the file as the raw body with one.

std::string TaskCards::curlPrompt(const APIDocumentationState& state, const ExampleContext& kontext) {
    // Tests whether an attachment is present, not whether it has any bytes: an attached file of
    // zero length still takes the raw-body path below.
    if (!state.promptImageData) {
        auto body = TaskBodies::promptBody(state, kontext.storeName);
        const auto prompt = body.find("prompt");
        // The order of the three tests matters. The iterator must not be dereferenced when the key
        // is absent, and get_ref throws for a value that is not a string. In each of the three
        // cases the next line adds or overwrites the member; where an added one lands is
        // irrelevant, because sortedJSON orders the keys afterwards.
        if (prompt == body.end() || !prompt->is_string() || prompt->get_ref<const std::string&>().empty())
            body["prompt"] = std::string(ellipsis);
        return bodyPost(kontext, "/prompt", TaskBodies::sortedJSON(body));
    }
    // The fallbacks keep the command complete when the attachment came without a type or name. An
    // unnamed file without a type gives `Content-Type: image/jpeg` and `@file`.
    const std::string mime = state.promptImageMime.empty() ? std::string("image/jpeg") : state.promptImageMime;
    const std::string name = state.promptImageName.empty() ? std::string("file") : state.promptImageName;
    // With the file as the body, the other parameters have to travel in the query string. The URL
    // is in double quotes because an unquoted "&" would end the command in the shell.
    // `--data-binary` sends the file byte for byte, whereas `-d @file` strips line breaks and
    // would damage an image or video.
    return "curl -X POST \"" + kontext.base + "/prompt?" + TaskBodies::promptAbfrage(state, kontext.storeName) + "\"" +
           std::string(lineBreak) + authorization(kontext) + std::string(lineBreak) +
           "-H \"Content-Type: " + ExampleText::doubleQuoted(mime) + "\"" + std::string(lineBreak) + "--data-binary @" +
           ExampleText::unquotedWord(name);
}

std::vector<FMScriptSnippet::JSONPair> TaskCards::promptFMPairs(const APIDocumentationState& state) {
    using Pair = FMScriptSnippet::JSONPair;
    // These two pairs are always there, the prompt as an ellipsis if need be. Every other pair
    // depends on its draft or on the attachment, so an untouched card gives exactly two.
    std::vector<Pair> pairs{Pair::text("project", state.selectedProjectName()),
                            Pair::text("prompt", orEllipsis(state.promptDraft))};
    if (!state.promptSystemDraft.empty()) pairs.push_back(Pair::text("system", state.promptSystemDraft));
    // The number is passed on as the typed text, with "JSONNumber" as its type. It is neither
    // parsed nor checked here, so "0.7" appears as it was entered.
    if (!state.promptTemperaturDraft.empty())
        pairs.push_back(Pair::text("temperature", state.promptTemperaturDraft, "JSONNumber"));
    // The attachment's own bytes do not go into the pairs; they only decide whether the media
    // pairs are listed.
    if (state.promptImageData) {
        pairs.push_back(Pair::text("data", "Base64Encode ( Table::Photo )"));
        pairs.push_back(
            Pair::text("mimeType", state.promptImageMime.empty() ? std::string("image/jpeg") : state.promptImageMime));
        // Looks at the type stored in the state, not at the fallback used just above. An empty
        // type therefore counts as image/jpeg and lists no "frames" or "fps", even if those drafts
        // still hold text from an earlier video. promptCards shows the two input rows under the
        // same condition; keep both in step.
        if (state.promptImageMime.starts_with("video/")) {
            if (!state.promptFramesDraft.empty())
                pairs.push_back(Pair::text("frames", state.promptFramesDraft, "JSONNumber"));
            if (!state.promptFPSDraft.empty()) pairs.push_back(Pair::text("fps", state.promptFPSDraft, "JSONNumber"));
        }
    }
    if (!state.promptSessionDraft.empty()) pairs.push_back(Pair::text("session", state.promptSessionDraft));
    return pairs;
}

std::vector<std::string> TaskCards::promptFilters() {
    // One filter in one string: a description followed by the patterns in parentheses, separated
    // by spaces. The two adjacent literals are joined by the compiler, so the space at the end of
    // the first is needed to keep *.mp4 and *.m4v apart.
    return {
        "Images, PDF and videos (*.jpg *.jpeg *.png *.heic *.heif *.gif *.webp *.tif *.tiff *.bmp *.pdf *.mp4 "
        "*.m4v *.mov *.webm *.mkv *.avi *.JPG *.JPEG *.PNG *.HEIC *.PDF *.MP4 *.MOV)"};
}

// The file's ending wins for "mov", then the type reported by the system, then image/jpeg.
// "Clip.MOV" gives video/quicktime whatever the system says; "a.png" with "image/png" keeps
// image/png; "scan.xyz" with an empty type gives image/jpeg. The result decides whether the card
// offers the video parameters, which need a type starting with "video/".
std::string TaskCards::promptMediaType(std::string_view fileName, std::string_view systemType) {
    const auto dot = fileName.find_last_of('.');
    // Without the test for npos, a name without a dot would be taken whole as its own ending,
    // since npos + 1 wraps around to 0: a file called just "mov" would pass for a video. A name
    // ending in a dot gives an empty ending.
    std::string extension(dot == std::string_view::npos ? std::string_view{} : fileName.substr(dot + 1));
    extension = textFolding::asciiLowercased(extension);
    // Has to come before the check for an empty type, otherwise a .mov file the system does not
    // recognize would be reported as image/jpeg.
    if (extension == "mov") return "video/quicktime";
    // The database's name for "no idea" is no media type either.
    if (systemType.empty() || systemType == "application/octet-stream") return "image/jpeg";
    return std::string(systemType);
}

std::vector<DocCard> TaskCards::promptCards(const APIDocumentationState& state, const ExampleContext& kontext) {
    DocCard made = card("prompt-post", Method::post,
                        "Sends a prompt straight to the configured model \u2013 no document store, no sources.");
    made.curl = curlPrompt(state, kontext);
    made.fm = fileMaker(kontext, "/prompt", promptFMPairs(state));
    made.controls.push_back(readOnlyValue("project", "Knowledge Store", ParameterForm::text,
                                          "Only for the request log: the knowledge store under which this call is "
                                          "listed. It does not change the answer \u2013 no knowledge store is "
                                          "consulted. Here it is taken from the picker above.",
                                          kontext.storeName));
    made.controls.push_back(parameterField("prompt", "Prompt", true, ParameterForm::text,
                                           "The question or task for the model. Everything the model should know has "
                                           "to be in here or in \"system\" \u2013 no document store is consulted.",
                                           "promptDraft"));
    made.controls.push_back(parameterField("system", "System", false, ParameterForm::text,
                                           "System instructions for this call \u2013 role, language, format. Sent as "
                                           "the system message in front of the prompt.",
                                           "promptSystemDraft"));
    // Decides the chooser's text, the remove button and, together with the media type, the video
    // rows. A media type left in the state without any data is not enough to show them.
    const bool attached = state.promptImageData.has_value();
    ControlRow choose = fileButton("Choose Image, PDF or Video \u2026", "prompt-choose",
                                   attached ? state.promptImageName : std::string("None"), true);
    // fileButton sets none of these three. "data" is the parameter name that promptFMPairs also
    // uses, so the row documents that parameter and works as a button at once.
    choose.name = "data";
    choose.accepts = ParameterForm::file;
    choose.help =
        "An image, a PDF or a video as Base64 \u2013 or, with the file as raw body, the bytes themselves. An image is "
        "looked at together with the prompt; a PDF is read as text; a video is sampled into frames (see \"frames\" "
        "and \"fps\"). The configured model must be able to see images, otherwise the provider answers with an "
        "error. \"image\" and \"imageMimeType\" still work as aliases.";
    made.controls.push_back(choose);
    // No name is set here, as removing the file is an action of the page and not a request
    // parameter. It exists only while something is attached.
    if (attached) made.controls.push_back(fileButton("Remove", "prompt-remove", {}, true));
    // Shows the state's type unchanged, so the row is empty when there is none, while the two
    // examples fill in image/jpeg once a file is attached.
    made.controls.push_back(readOnlyValue("mimeType", "Media type", ParameterForm::text,
                                          "The file's MIME type: image/jpeg, image/png, image/heic, application/pdf "
                                          "or video/mp4 (video/quicktime, video/webm \u2026); image/jpeg when "
                                          "omitted. Here it is taken from the chosen file.",
                                          state.promptImageMime));
    if (attached && state.promptImageMime.starts_with("video/")) {
        made.controls.push_back(parameterField("frames", "Frames", false, ParameterForm::number,
                                               "Maximum number of frames taken from the video, spread evenly over its "
                                               "length; 16 when omitted. No upper limit \u2013 but every frame costs "
                                               "memory, time and about 70 tokens.",
                                               "promptFramesDraft"));
        made.controls.push_back(parameterField("fps", "Frames per second", false, ParameterForm::number,
                                               "The sampling grid in frames per second; 1 when omitted. Together with "
                                               "\"frames\" the smaller count wins: a 10-second clip at 1 fps gives 10 "
                                               "frames even if \"frames\" says 16.",
                                               "promptFPSDraft"));
    }
    made.controls.push_back(parameterField(
        "temperature", "Temperature", false, ParameterForm::number,
        "Optional, 0 to 2, local model only. How freely the model formulates: low values stick to the most likely "
        "words (good for JSON and extraction), high values vary more. Without it: 1.0 with top-p 0.95 and top-k 64 "
        "as recommended for Gemma \u2013 unless the prompt mentions JSON, then 0.1. Cloud providers take their "
        "temperature from the extra parameters in Settings.",
        "promptTemperaturDraft"));
    made.controls.push_back(parameterField("session", "Session", false, ParameterForm::text,
                                           "A thread id chosen by the caller, e.g. the service case number. Shown in "
                                           "the request log so that the calls of one case stay together.",
                                           "promptSessionDraft"));
    ControlRow run = DocCards::runButton(state, "prompt");
    // The prompt is required even with a file attached; an attachment alone does not enable the
    // button.
    run.enabled = run.enabled && !givenname::isBlank(state.promptDraft);
    made.controls.push_back(run);
    return {made};
}

// Clip and mail draft.

std::string TaskCards::curlClip(const ExampleContext& kontext) {
    // Title, address and text are sample values; only the store name varies, and it is the only
    // part that needs jsonString.
    return jsonPost(kontext, "/clip",
                    "\"title\":\"Pricing\",\"url\":\"https://example.com/pricing\",\"text\":\"\u2026 page text "
                    "\u2026\",\"project\":\"" +
                        ExampleText::jsonString(kontext.storeName) + "\"");
}

std::string TaskCards::curlMailDraft(const ExampleContext& kontext) {
    return jsonPost(kontext, "/mail-draft",
                    "\"to\":\"customer@example.com\",\"subject\":\"Re: Your request\",\"body\":\"Dear \u2026\"");
}

// Names the store by its id, unlike askBody and the examples on this card, which use the name.
// "title" and "url" appear in the examples only and are not part of this body.
nlohmann::json TaskCards::clipBody(const APIDocumentationState& state) {
    return {{"text", state.clipDraft}, {"project", state.selectedProjectId}};
}

std::vector<DocCard> TaskCards::clipCards(const APIDocumentationState& state, const ExampleContext& kontext) {
    DocCard made = card("clip-post", Method::post,
                        "Stores text as a document in the knowledge store \u2013 the browser extension's way in.");
    made.curl = curlClip(kontext);
    made.fm = fileMaker(kontext, "/clip",
                        {FMScriptSnippet::JSONPair::text("title", std::string(ellipsis)),
                         FMScriptSnippet::JSONPair::text("url", "https://\u2026"),
                         FMScriptSnippet::JSONPair::text("text", orEllipsis(state.clipDraft)),
                         FMScriptSnippet::JSONPair::text("project", kontext.storeName)});
    made.controls.push_back(textField("text", "Text", "clipDraft"));
    ControlRow run = DocCards::runButton(state, "clip");
    run.enabled = run.enabled && !state.clipDraft.empty();
    made.controls.push_back(run);
    return {made};
}

// The state is not needed, but the parameter has to stay: all builders share one signature so that
// registerTaskCards can pass them to registerBuilder. The card gets no controls and therefore no
// run button, so it is documentation only.
std::vector<DocCard> TaskCards::mailDraftCards(const APIDocumentationState&, const ExampleContext& kontext) {
    DocCard made = card("mail-draft-post", Method::post,
                        "Opens a draft in your mail program with recipient, subject and body \u2013 nothing is sent.");
    made.curl = curlMailDraft(kontext);
    made.fm = fileMaker(kontext, "/mail-draft",
                        {FMScriptSnippet::JSONPair::text("to", "customer@example.com"),
                         FMScriptSnippet::JSONPair::text("subject", std::string(ellipsis)),
                         FMScriptSnippet::JSONPair::text("body", std::string(ellipsis))});
    return {made};
}

// The OpenAI-compatible routes: every store is a model.

std::string TaskCards::curlOpenAIModels(const ExampleContext& kontext) {
    // Without `-X` and without `-d` curl sends a GET, which is what this route's card declares.
    return "curl " + kontext.base + "/v1/models" + std::string(lineBreak) + authorization(kontext);
}

// There is no `-X POST` here because `-d` already makes curl send a POST. The store is chosen
// through the model name: a store called "Shop" becomes "kelvane/Shop".
std::string TaskCards::curlOpenAIChat(const APIDocumentationState& state, const ExampleContext& kontext) {
    return "curl " + kontext.base + "/v1/chat/completions" + std::string(lineBreak) + authorization(kontext) +
           std::string(lineBreak) + "-H \"Content-Type: application/json\"" + std::string(lineBreak) +
           "-d '{\"model\":\"kelvane/" + ExampleText::jsonString(kontext.storeName) +
           "\",\"messages\":[{\"role\":\"user\",\"content\":\"" +
           ExampleText::jsonString(orEllipsis(state.questionDraft)) + "\"}]}'";
}

// Writes a quoted FileMaker text that contains JSON, hence the two layers: `\\\"` in the source is
// `\"` in the script, which FileMaker reads as a plain quote. Double quotes in the question become
// apostrophes because they would otherwise end a string early: `Is "A" in stock?` turns into `Is
// 'A' in stock?`. openAIChatBody does not go through this and keeps the question as typed.
std::string TaskCards::fmOpenAIMessages(const APIDocumentationState& state) {
    std::string question = orEllipsis(state.questionDraft);
    std::replace(question.begin(), question.end(), '"', '\'');
    return "\"[{\\\"role\\\":\\\"user\\\",\\\"content\\\":\\\"" + question + "\\\"}]\"";
}

std::string TaskCards::curlOpenAIEmbeddings(const APIDocumentationState& state, const ExampleContext& kontext) {
    return "curl " + kontext.base + "/v1/embeddings" + std::string(lineBreak) + authorization(kontext) +
           std::string(lineBreak) + "-H \"Content-Type: application/json\"" + std::string(lineBreak) +
           "-d '{\"model\":\"kelvane-embedding\",\"input\":\"" +
           ExampleText::jsonString(orEllipsis(state.embeddingInputDraft)) + "\"}'";
}

nlohmann::json TaskCards::openAIChatBody(const APIDocumentationState& state) {
    // "messages" has to be a list even for a single entry. json::array makes that explicit, and
    // the braces inside it form the one object with "role" and "content".
    return {{"model", "kelvane/" + state.selectedProjectName()},
            {"messages", nlohmann::json::array({{{"role", "user"}, {"content", state.questionDraft}}})}};
}

nlohmann::json TaskCards::openAIEmbeddingsBody(const APIDocumentationState& state) {
    return {{"model", "kelvane-embedding"}, {"input", state.embeddingInputDraft}};
}

std::vector<DocCard> TaskCards::openAICards(const APIDocumentationState& state, const ExampleContext& kontext) {
    using Pair = FMScriptSnippet::JSONPair;
    // Needed next to fileMaker because that helper is fixed to POST and to a list of pairs, while
    // the models route is a GET that passes nullopt for "no pairs at all". It captures by
    // reference and is only called within this method, so `kontext` outlives it.
    auto auth = [&](std::string_view path, std::string method, std::optional<std::vector<Pair>> pairs) {
        return FMScriptSnippet::request(kontext.base + std::string(path), method, "Authorization",
                                        "Bearer " + kontext.apiKey, pairs, std::nullopt, "$result");
    };
    DocCard models = card("openai-models", Method::get,
                          "Lists the models: \"kelvane\" for all knowledge stores and one per knowledge store.");
    models.curl = curlOpenAIModels(kontext);
    models.fm = auth("/v1/models", "GET", std::nullopt);
    // There is nothing to fill in for this route, so the button keeps the state runButton gave it.
    models.controls.push_back(DocCards::runButton(state, "openai-models"));

    DocCard chat = card("openai-chat", Method::post, "Asks the selected knowledge store in OpenAI's chat format.");
    chat.curl = curlOpenAIChat(state, kontext);
    // The question is already inside the text from fmOpenAIMessages, so the pair is marked
    // "JSONArray" instead of being an ordinary text pair.
    chat.fm = auth("/v1/chat/completions", "POST",
                   std::vector<Pair>{Pair::text("model", "kelvane/" + kontext.storeName),
                                     Pair::text("messages", fmOpenAIMessages(state), "JSONArray")});
    chat.controls.push_back(textField("question", "Question", "questionDraft"));
    ControlRow ask = DocCards::runButton(state, "openai-chat");
    ask.enabled = ask.enabled && !state.questionDraft.empty();
    chat.controls.push_back(ask);

    DocCard embeddings = card("openai-embeddings", Method::post,
                              "Turns texts into vectors with the app's embedding model \u2013 for semantic search, "
                              "e.g. FileMaker's Insert Embedding.");
    embeddings.curl = curlOpenAIEmbeddings(state, kontext);
    embeddings.fm = auth("/v1/embeddings", "POST",
                         std::vector<Pair>{Pair::text("model", "kelvane-embedding"),
                                           Pair::text("input", orEllipsis(state.embeddingInputDraft))});
    embeddings.controls.push_back(textField("input", "Text", "embeddingInputDraft"));
    ControlRow embed = DocCards::runButton(state, "openai-embeddings");
    // The input example shows an ellipsis for an empty draft, but the request would send the empty
    // text itself; the condition prevents such a run from this button.
    embed.enabled = embed.enabled && !state.embeddingInputDraft.empty();
    embeddings.controls.push_back(embed);
    return {models, chat, embeddings};
}

// Links each endpoint to its builder. A new builder has no effect until it has a line here, and it
// needs the same parameters and return type as the others. The builders are static and keep
// nothing between calls: each call makes its cards anew from the state and context it is given.
void registerTaskCards() {
    DocCards::registerBuilder(Endpoint::extract, TaskCards::extractCards);
    DocCards::registerBuilder(Endpoint::ask, TaskCards::askCards);
    DocCards::registerBuilder(Endpoint::draftReply, TaskCards::draftReplyCards);
    DocCards::registerBuilder(Endpoint::summarize, TaskCards::summarizeCards);
    DocCards::registerBuilder(Endpoint::translate, TaskCards::translateCards);
    DocCards::registerBuilder(Endpoint::prompt, TaskCards::promptCards);
    DocCards::registerBuilder(Endpoint::clip, TaskCards::clipCards);
    DocCards::registerBuilder(Endpoint::mailDraft, TaskCards::mailDraftCards);
    DocCards::registerBuilder(Endpoint::openAI, TaskCards::openAICards);
}

}  // namespace kelvane::apidocs
