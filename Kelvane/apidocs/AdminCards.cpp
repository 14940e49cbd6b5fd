/*
 * Builds the cards of the admin pages: for each request a description, a curl example and a
 * FileMaker example, and on some cards the controls that run it. The card functions take the
 * window state and an ExampleContext; pages without controls are written as tables that
 * references() turns into cards. Beside them stand the paths, bodies and deletion prompts for the
 * runnable requests, made from the same drafts and selections the controls edit. Nothing is sent
 * or stored here. registerAdminCards ties each page to its function and has to run before DocCards
 * can find them.
 */
#include "Kelvane/apidocs/AdminCards.h"
#include "KelvaneCore/services/TextFolding.h"

#include "Kelvane/apidocs/ExampleText.h"
#include "KelvaneCore/services/GivenName.h"

#include <algorithm>
#include <filesystem>

namespace kelvane::apidocs {

namespace {

// A shell line continuation: space, backslash, newline, two spaces of indent. The backslash must
// stay the last character before the newline, or the shell ends the command there.
constexpr std::string_view lineBreak = " \\\n  ";
constexpr std::string_view ellipsis = "\u2026";
constexpr std::string_view placeholderId = "<id>";

// Tests for empty only, so a draft of spaces is shown as typed, even where the run button treats
// it as blank.
std::string orEllipsis(const std::string& text) {
    return text.empty() ? std::string(ellipsis) : text;
}

// For FileMaker paths; the id goes in unchanged. Curl examples use curlSegment, which encodes it.
std::string orPlaceholder(const std::string& id) {
    return id.empty() ? std::string(placeholderId) : id;
}

//! An id in a curl path: one encoded segment, or the placeholder.
std::string curlSegment(const std::string& id) {
    // The placeholder goes around the encoding so that the reader sees "<id>" itself. A real id is
    // encoded, since a "/" in it would otherwise start a new path segment.
    return id.empty() ? std::string(placeholderId) : ExampleText::pathSegment(id);
}

// The key stands inside a double-quoted shell word, where characters such as "$" keep their
// meaning, so it passes through doubleQuoted first. This is the admin key, not the state's apiKey.
std::string keyHeader(const ExampleContext& kontext) {
    return "-H \"X-API-Key: " + ExampleText::doubleQuoted(kontext.adminKey) + "\"";
}

std::string word(Method method) {
    return std::string(Pages::wireName(method));
}

// Stands before the run button on list cards, which have no input of their own.
ControlRow spacer() {
    ControlRow row;
    row.kind = ControlKind::spacer;
    return row;
}

// The field name is copied to row.name before it is moved into row.field; in the other order the
// name would be taken from a moved-from string. It must be a name APIDocumentationState::draft
// knows, or the control has no text to edit.
ControlRow textField(std::string placeholder, std::string field) {
    ControlRow row;
    row.kind = ControlKind::textField;
    row.name = field;
    row.label = std::move(placeholder);
    row.field = std::move(field);
    return row;
}

// Each option is the store's id with its name as the visible text. The value is the selection as
// stored, which may be missing from the options when the store list has changed since.
ControlRow storePicker(const APIDocumentationState& state) {
    ControlRow row;
    row.kind = ControlKind::storePicker;
    row.field = "selectedProjectId";
    row.value = state.selectedProjectId;
    for (const auto& store : state.kbManager) row.options.emplace_back(store.id, store.name);
    return row;
}

// Serves documents and Q&A pairs alike, because both lists hold KBDocument; the kind tells the two
// pickers apart. For a Q&A pair too, the filename is the visible text.
ControlRow entryPicker(ControlKind kind, const std::vector<KBDocument>& entries, std::string field,
                       const std::string& chosen) {
    ControlRow row;
    row.kind = kind;
    row.field = std::move(field);
    row.value = chosen;
    for (const auto& entry : entries) row.options.emplace_back(entry.id, entry.filename);
    return row;
}

// The condition can only narrow: a button that runButton leaves disabled stays disabled even when
// the condition holds.
ControlRow runWhen(const APIDocumentationState& state, std::string actionId, bool condition) {
    ControlRow row = DocCards::runButton(state, std::move(actionId));
    row.enabled = row.enabled && condition;
    return row;
}

// An id that is not in the list gives an empty string, so callers need no check of their own. With
// duplicate ids the first entry counts.
std::string filenameOf(const std::vector<KBDocument>& entries, const std::string& id) {
    const auto found = std::find_if(entries.begin(), entries.end(), [&](const KBDocument& d) { return d.id == id; });
    return found == entries.end() ? std::string() : found->filename;
}

// One row of a reference page. The id and description are plain pointers and must refer to string
// literals; the path is a std::string because some rows build it with the store's name. An unset
// json means a request without a body.
struct Reference {
    const char* id;
    Method method;
    std::string path;
    const char* description;
    std::optional<std::string> json;
};

// The cards keep the order of the table. foldersCards and chatsCards reach the list request as
// cards[0], so that row must stay first in their tables.
std::vector<DocCard> references(const std::vector<Reference>& table, const ExampleContext& kontext) {
    std::vector<DocCard> cards;
    for (const auto& r : table)
        cards.push_back(AdminCards::referenceCard(r.id, r.method, r.path, r.description, r.json, kontext));
    return cards;
}

// A store name in a curl body: JSON-escaped for the single-quoted shell word.
std::string bodyName(const ExampleContext& kontext) {
    // The surrounding quotation marks are not included; the caller writes them around the result.
    return ExampleText::jsonString(kontext.storeName);
}

// The name becomes part of a query string, where a bare "&" in it would start another parameter.
// The examples show the store's name, while the requests built by documentListPath and qaListPath
// carry its id.
std::string queryName(const ExampleContext& kontext) {
    return ExampleText::queryValue(kontext.storeName);
}

// Begins with the closing quotation mark: the caller writes the opening one and the filename, so
// "doc.pdf" gives: "doc.pdf" and its index entries will be removed.
constexpr std::string_view entryDeletionText =
    "\" and its index entries will be removed. The original file is not affected.";

}  // namespace

std::string AdminCards::referenceCurl(Method method, std::string_view path, const std::optional<std::string>& json,
                                      const ExampleContext& kontext) {
    std::string text = "curl ";
    // GET is curl's default and needs no -X. With -d, however, curl switches to POST, so a GET row
    // must not carry a json body; none in the tables here does.
    if (method != Method::get) text += "-X " + word(method) + " ";
    text += "\"" + kontext.base + std::string(path) + "\"";
    text += std::string(lineBreak) + keyHeader(kontext);
    // Header and body come together. Without the explicit Content-Type curl would label the -d
    // text as form data.
    if (json) {
        text += std::string(lineBreak) + "-H \"Content-Type: application/json\"";
        // The body stands between single quotes, where the shell leaves backslashes and double
        // quotes alone, so JSON escapes arrive unchanged. A single quote inside the body would end
        // the word, so the caller has to escape it.
        text += std::string(lineBreak) + "-d '" + *json + "'";
    }
    return text;
}

// Uses the same header name and admin key as keyHeader, so both examples on a card authenticate
// alike; a change to the header has to be made in both places. Without pairs no JSON members are
// handed over.
FMScriptSnippet::Example AdminCards::fileMaker(const ExampleContext& kontext, std::string_view path, Method method,
                                               std::optional<std::vector<FMScriptSnippet::JSONPair>> pairs) {
    return FMScriptSnippet::request(kontext.base + std::string(path), word(method), "X-API-Key", kontext.adminKey,
                                    pairs, std::nullopt, "$result");
}

// Sets no controls, so the card can be read and copied but not run. Cards that can be run are put
// together by hand in projectsCards, documentsCards and qaCards.
DocCard AdminCards::referenceCard(std::string id, Method method, std::string_view path, std::string description,
                                  const std::optional<std::string>& json, const ExampleContext& kontext) {
    DocCard card;
    card.id = std::move(id);
    card.method = method;
    card.description = std::move(description);
    card.curl = referenceCurl(method, path, json, kontext);
    card.fm = fileMaker(kontext, path, method);
    return card;
}

// ---- Stores ----

std::vector<DocCard> AdminCards::projectsCards(const APIDocumentationState& state, const ExampleContext& kontext) {
    std::vector<DocCard> cards;
    // This one selection feeds the PATCH and DELETE cards below, so choosing a store in either
    // picker changes the examples on both.
    const std::string id = state.selectedProjectId;
    {
        DocCard card;
        card.id = "proj-get";
        card.method = Method::get;
        card.description = "Lists all knowledge stores.";
        // The URL needs no quotation marks here because it has no query; the list cards with
        // "?project=" quote theirs.
        card.curl = "curl " + kontext.base + "/admin/projects " + keyHeader(kontext);
        card.fm = fileMaker(kontext, "/admin/projects", Method::get);
        card.controls = {spacer(), DocCards::runButton(state, "admin-projects-list")};
        cards.push_back(std::move(card));
    }
    {
        DocCard card;
        card.id = "proj-post";
        card.method = Method::post;
        card.description = "Creates a new knowledge store.";
        card.curl = "curl -X POST " + kontext.base + "/admin/projects" + std::string(lineBreak) + keyHeader(kontext) +
                    std::string(lineBreak) + "-H \"Content-Type: application/json\"" + std::string(lineBreak) +
                    "-d '{\"name\":\"" + ExampleText::jsonString(orEllipsis(state.newProjectName)) + "\"}'";
        card.fm = fileMaker(kontext, "/admin/projects", Method::post,
                            std::vector{FMScriptSnippet::JSONPair::text("name", orEllipsis(state.newProjectName))});
        // The button waits for a name that is not blank, although the examples above already show
        // something for an empty one.
        card.controls = {textField("Name", "newProjectName"),
                         runWhen(state, "admin-projects-create", !givenname::isBlank(state.newProjectName))};
        cards.push_back(std::move(card));
    }
    // Here "<id>" is fixed text: a reference card does not follow the store picker.
    cards.push_back(referenceCard("project-get", Method::get, "/admin/projects/<id>",
                                  "One knowledge store with all its settings and counts.", std::nullopt, kontext));
    // Shows the wider choice of fields for the same request that the "proj-patch" card below can
    // run for customPrompt alone. The two ids differ by design of the list: each card needs its
    // own.
    cards.push_back(referenceCard(
        "project-patch", Method::patch, "/admin/projects/<id>",
        "Changes name, prompt, icon, color, sync, copies, budget and version default.",
        R"({"colorHex":"#E8B500","icon":"folder.badge.gearshape","versionDefault":"version","apiLog":true})", kontext));
    {
        DocCard card;
        card.id = "proj-patch";
        card.method = Method::patch;
        card.description = "Updates a knowledge store's name or chat instructions.";
        card.curl = "curl -X PATCH " + kontext.base + "/admin/projects/" + curlSegment(id) + std::string(lineBreak) +
                    keyHeader(kontext) + std::string(lineBreak) + "-H \"Content-Type: application/json\"" +
                    std::string(lineBreak) + "-d '{\"customPrompt\":\"\u2026\"}'";
        card.fm =
            fileMaker(kontext, "/admin/projects/" + orPlaceholder(id), Method::patch,
                      std::vector{FMScriptSnippet::JSONPair::text("customPrompt", orEllipsis(state.patchPromptDraft))});
        // Only a chosen store is required. An empty text does not block the button, and
        // projectPatchBody then holds an empty customPrompt.
        card.controls = {storePicker(state), textField("Chat Instructions", "patchPromptDraft"),
                         runWhen(state, "admin-projects-patch", !id.empty())};
        cards.push_back(std::move(card));
    }
    {
        DocCard card;
        card.id = "proj-delete";
        card.method = Method::del;
        card.description = "Deletes a knowledge store including all of its documents and chats.";
        card.curl = "curl -X DELETE " + kontext.base + "/admin/projects/" + curlSegment(id) + " " + keyHeader(kontext);
        card.fm = fileMaker(kontext, "/admin/projects/" + orPlaceholder(id), Method::del);
        // A chosen id is not enough here, unlike on the PATCH card: canDeleteProject also looks at
        // the store list.
        card.controls = {storePicker(state), runWhen(state, "admin-projects-delete", canDeleteProject(state))};
        cards.push_back(std::move(card));
    }
    return cards;
}

// True only if the chosen store is still listed and another one would remain. With stores A and B,
// choosing A gives true; with A alone it gives false, so the last store stays; an id that has left
// the list gives false as well. The separate test for empty covers an entry whose own id is empty.
bool AdminCards::canDeleteProject(const APIDocumentationState& state) {
    const auto& stores = state.kbManager;
    const bool listed = std::any_of(stores.begin(), stores.end(),
                                    [&](const StoreEntry& store) { return store.id == state.selectedProjectId; });
    return !state.selectedProjectId.empty() && listed && stores.size() >= 2;
}

// The double braces make an object: nlohmann::json reads a list of pairs that each begin with a
// string as members. The name is sent as typed, without trimming.
nlohmann::json AdminCards::projectCreateBody(const APIDocumentationState& state) {
    return {{"name", state.newProjectName}};
}

// Expects a chosen store: an empty selection would leave the path ending in "/". The PATCH button
// is enabled only with an id.
std::string AdminCards::projectPatchPath(const APIDocumentationState& state) {
    return "/admin/projects/" + ExampleText::pathSegment(state.selectedProjectId);
}

// Written out as compact text, for example {"customPrompt":"Be brief"}. The replace handler puts
// U+FFFD in place of invalid UTF-8; with the default handler dump would throw on it.
std::string AdminCards::projectPatchBody(const APIDocumentationState& state) {
    return nlohmann::json{{"customPrompt", state.patchPromptDraft}}.dump(-1, ' ', false,
                                                                         nlohmann::json::error_handler_t::replace);
}

// The path uses the selected id, the label the name from selectedProjectName, which falls back to
// the first store. The two mean the same store only while the id is listed, so canDeleteProject
// must hold before this is called. The last value sets isProject; toTrash keeps its default,
// false.
PendingDeletion AdminCards::projectDeletion(const APIDocumentationState& state) {
    return {"/admin/projects/" + ExampleText::pathSegment(state.selectedProjectId),
            "\"" + state.selectedProjectName() +
                "\" will be deleted along with all of its documents and chats. Original files are not affected.",
            true};
}

// ---- Documents ----

std::vector<DocCard> AdminCards::documentsCards(const APIDocumentationState& state, const ExampleContext& kontext) {
    std::vector<DocCard> cards;
    {
        DocCard card;
        card.id = "doc-get";
        card.method = Method::get;
        card.description = "Lists the documents of a knowledge store.";
        // The quotation marks keep the shell from reading "?" as a filename pattern.
        card.curl =
            "curl \"" + kontext.base + "/admin/documents?project=" + queryName(kontext) + "\" " + keyHeader(kontext);
        card.fm = fileMaker(kontext, "/admin/documents?project=" + queryName(kontext), Method::get);
        card.controls = {spacer(), DocCards::runButton(state, "admin-documents-list")};
        cards.push_back(std::move(card));
    }
    {
        DocCard card;
        card.id = "doc-post";
        card.method = Method::post;
        card.description =
            "Adds a file to the knowledge store's document store \u2013 any type: readable formats (PDF, text, Office, "
            "email, photos) are indexed, everything else is stored without text. A document with the same name but "
            "other content follows the optional \"onDuplicateName\": \"skip\", \"replace\" or \"version\" (keep the "
            "previous file as a version); without it, the knowledge store's setting applies. The answer's "
            "\"outcome\" says what happened: added, replaced, versioned, skippedIdentical or skippedName.";
        // Piped in, so that a file of any size fits.
        card.curl = ExampleText::base64Pipe("\"project\":\"" + bodyName(kontext) +
                                                "\",\"filename\":\"doc.pdf\",\"mimeType\":\"application/pdf\","
                                                "\"onDuplicateName\":\"version\"",
                                            "doc.pdf") +
                    "curl -X POST " + kontext.base + "/admin/documents" + std::string(lineBreak) + keyHeader(kontext) +
                    std::string(lineBreak) + "-H \"Content-Type: application/json\"" + std::string(lineBreak) +
                    "--data-binary @-";
        card.fm = fileMaker(kontext, "/admin/documents", Method::post,
                            std::vector{
                                FMScriptSnippet::JSONPair::text("project", kontext.storeName),
                                FMScriptSnippet::JSONPair::text("filename", "doc.pdf"),
                                FMScriptSnippet::JSONPair::text("mimeType", "application/pdf"),
                                FMScriptSnippet::JSONPair::text("onDuplicateName", "version"),
                                FMScriptSnippet::JSONPair::text("data", "Base64Encode ( YourTable::Container )"),
                            });
        // This request needs a file before it can be sent, so one button does both, choosing and
        // running. It is not made by runButton, which is why canRun has to be asked here for the
        // enabled state.
        ControlRow file;
        file.kind = ControlKind::fileButton;
        file.title = "Choose File & Run\u2026";
        file.symbol = "play.fill";
        file.enabled = DocCards::canRun(state);
        file.actionId = "admin-documents-add";
        card.controls = {file};
        cards.push_back(std::move(card));
    }
    // The reference cards from here on name the document as "<id>"; only the delete card below
    // follows a selection.
    cards.push_back(referenceCard("doc-detail", Method::get, "/admin/documents/<id>",
                                  "One document with folder, summary, tags, note and number of versions.", std::nullopt,
                                  kontext));
    cards.push_back(referenceCard("doc-content", Method::get, "/admin/documents/<id>/content",
                                  "Downloads the stored original.", std::nullopt, kontext));
    // The raw string keeps the JSON readable without escaped quotes. Its null is a JSON null, not
    // the text "null": it moves the document to the top level.
    cards.push_back(referenceCard("doc-patch", Method::patch, "/admin/documents/<id>",
                                  "Renames and/or moves the document (\"folderId\": null = knowledge store root).",
                                  R"({"filename":"Invoice 2026-01.pdf","folderId":null})", kontext));
    {
        // The selection is read once and used for the curl path, the FileMaker path, the picker
        // and the button, so the four agree.
        const std::string id = state.deleteDocSelection;
        DocCard card;
        card.id = "doc-delete";
        card.method = Method::del;
        card.description = "Deletes a document including its index entries.";
        card.curl = "curl -X DELETE " + kontext.base + "/admin/documents/" + curlSegment(id) + " " + keyHeader(kontext);
        card.fm = fileMaker(kontext, "/admin/documents/" + orPlaceholder(id), Method::del);
        // The choices come from docsInProject as last loaded. The button needs only an id; whether
        // that id is still in the list is not checked here, and documentDeletion copes with one
        // that is not.
        card.controls = {
            entryPicker(ControlKind::documentPicker, state.docsInProject, "deleteDocSelection", id),
            runWhen(state, "admin-documents-delete", !id.empty()),
        };
        cards.push_back(std::move(card));
    }
    return cards;
}

// Sends the store's id, which stays unambiguous where two stores share a name.
std::string AdminCards::documentListPath(const APIDocumentationState& state) {
    return "/admin/documents?project=" + ExampleText::queryValue(state.selectedProjectId);
}

// Decides by the extension alone, never by the content: "Scan.PDF" gives application/pdf,
// "notes.text" gives text/plain, and so does a name without an extension.
std::string AdminCards::addDocumentMimeType(std::string_view path) {
    std::string extension = std::filesystem::path(path).extension().string();
    // Without this step "Scan.PDF" would be sent as text/plain, because the comparison below is
    // exact.
    extension = textFolding::asciiLowercased(extension);
    return extension == ".pdf" ? "application/pdf" : "text/plain";
}

// Both spellings are listed for dialogs that match patterns by case. The list belongs with
// addDocumentMimeType, which calls everything but .pdf plain text: a further file type here needs
// its own case there.
std::vector<std::string> AdminCards::addDocumentFilters() {
    return {"PDF and text files (*.pdf *.PDF *.txt *.TXT *.text)"};
}

// Builds the request for a file whose content has already been read and encoded; the path is used
// only for the name and the type and is not opened.
FileRequest AdminCards::addDocumentRequest(std::string_view projectId, std::string_view path,
                                           const std::string& base64) {
    // Only the last part of the path is sent, so "/tmp/Scan.PDF" becomes "Scan.PDF" and the local
    // folder stays out of the request. No "onDuplicateName" is given, so by the card's own
    // description the store's setting decides about a file of the same name.
    nlohmann::json body = {{"project", std::string(projectId)},
                           {"filename", std::filesystem::path(path).filename().string()},
                           {"mimeType", addDocumentMimeType(path)},
                           {"data", base64}};
    // The body is moved because the Base64 text in it can be large.
    return {"/admin/documents", "application/json", std::move(body)};
}

// Prepares the question asked before deleting and chooses between two wordings. An entry with a
// sourcePath gets the Trash text and toTrash set to true; one without it gets the shorter index
// text. The path to delete is the same in both cases.
PendingDeletion AdminCards::documentDeletion(const APIDocumentationState& state) {
    const std::string path = "/admin/documents/" + ExampleText::pathSegment(state.deleteDocSelection);
    const auto& entries = state.docsInProject;
    // The entry itself is needed here, not just its name, because sourcePath decides the wording.
    const auto found = std::find_if(entries.begin(), entries.end(),
                                    [&](const KBDocument& d) { return d.id == state.deleteDocSelection; });
    // A document with its file in the store's folder: the deletion moves that file to the
    // Trash, as the store window says, so "not affected" would be untrue.
    if (found != entries.end() && found->sourcePath)
        return {path,
                "The file \u201C" + found->filename +
                    "\u201D is moved to the Trash, together with its index entries, tags and notes. You can get it "
                    "back from the Trash.",
                false, true};
    // Also reached when the id is no longer in the list; filenameOf then gives an empty name, and
    // the path still carries the id.
    return {path, "\"" + filenameOf(entries, state.deleteDocSelection) + std::string(entryDeletionText), false};
}

// ---- Reference pages ----

std::vector<DocCard> AdminCards::tagsCards(const APIDocumentationState&, const ExampleContext& kontext) {
    // The state parameter has no name because the page is fixed text. It stays in the signature so
    // that the function fits registerBuilder like the others. Two rows delete tags with different
    // reach: the path below a document removes the tag from that document, "/admin/tags/<name>"
    // removes it everywhere.
    return references(
        {
            {"doc-tags-get", Method::get, "/admin/documents/<id>/tags",
             "The document's tags: {\"tags\": [names], \"document\"}.", std::nullopt},
            {"doc-tags-post", Method::post, "/admin/documents/<id>/tags",
             "Assigns tags; unknown names are created. Response: all tags of the document.",
             R"({"tags":["todo","contract"]})"},
            {"doc-tags-delete", Method::del, "/admin/documents/<id>/tags/<name>",
             "Removes one tag from the document; the tag itself stays.", std::nullopt},
            {"tags-get", Method::get, "/admin/tags", "All tags with id, name and colour.", std::nullopt},
            {"tags-delete", Method::del, "/admin/tags/<name>",
             "Deletes a tag everywhere \u2013 from every document and folder.", std::nullopt},
        },
        kontext);
}

std::vector<DocCard> AdminCards::deadlinesCards(const APIDocumentationState&, const ExampleContext& kontext) {
    // Setting the deadline has one card, although the text allows POST and PUT; the examples show
    // POST. The 404 is described because it is the normal answer for a document without a
    // deadline.
    return references(
        {
            {"doc-deadline-get", Method::get, "/admin/documents/<id>/deadline",
             "The document's deadline: {\"kind\": \"event\" or \"reminder\", \"date\" (ISO 8601), \"leadDays\"} "
             "\u2013 404 when there is none.",
             std::nullopt},
            {"doc-deadline-post", Method::post, "/admin/documents/<id>/deadline",
             "Sets the deadline (POST or PUT, same body): \"kind\" event or reminder, \"date\" ISO 8601, optional "
             "\"leadDays\" for the advance notice.",
             R"({"kind":"reminder","date":"2026-11-30","leadDays":14})"},
            {"doc-deadline-delete", Method::del, "/admin/documents/<id>/deadline", "Removes the deadline.",
             std::nullopt},
        },
        kontext);
}

std::vector<DocCard> AdminCards::rowsCards(const APIDocumentationState&, const ExampleContext& kontext) {
    // PUT replaces the whole set, so the example sends a complete "rows" array and not a single
    // row. In the CSV path "<id>" is a store's id, while in the other two it is a document's.
    return references(
        {
            {"doc-rows-get", Method::get, "/admin/documents/<id>/rows",
             "The rows of a stored form: {\"rows\": [{\"values\": {column: text}, \"checkFailed\", "
             "\"computedField\"}]}.",
             std::nullopt},
            {"doc-rows-put", Method::put, "/admin/documents/<id>/rows",
             "Replaces all rows (PUT) \u2013 e.g. after a correction in FileMaker. Response: the stored rows.",
             R"({"rows":[{"values":{"part":"A-12","total":"10"},"checkFailed":false}]})"},
            {"project-rows-csv", Method::get, "/admin/projects/<id>/rows.csv",
             "All form rows of the knowledge store as CSV \u2013 one line per document row, columns in form order, "
             "semicolon where the comma is the decimal separator.",
             std::nullopt},
        },
        kontext);
}

std::vector<DocCard> AdminCards::notesCards(const APIDocumentationState&, const ExampleContext& kontext) {
    // A table with one row still needs both pairs of braces: the outer one is the list, the inner
    // one the row.
    return references(
        {{"note-put", Method::put, "/admin/documents/<id>/note",
          "Sets the note (PUT); empty text removes it. GET reads it.", R"({"text":"Checked on 12 Sept."})"}},
        kontext);
}

std::vector<DocCard> AdminCards::versionsCards(const APIDocumentationState&, const ExampleContext& kontext) {
    // The activate row is a POST without a body, so referenceCurl writes -X POST and the key
    // header but neither Content-Type nor -d. Activating and deleting need two ids, the document's
    // and the version's.
    return references(
        {
            {"versions-get", Method::get, "/admin/documents/<id>/versions",
             "All versions of the document, the active one marked.", std::nullopt},
            {"versions-post", Method::post, "/admin/documents/<id>/versions", "Stores new content as a new version.",
             R"({"data":"<Base64>"})"},
            {"versions-activate", Method::post, "/admin/documents/<id>/versions/<versionId>/activate",
             "Makes an older version the active one again.", std::nullopt},
            {"versions-delete", Method::del, "/admin/documents/<id>/versions/<versionId>",
             "Deletes an older version of the document.", std::nullopt},
        },
        kontext);
}

std::vector<DocCard> AdminCards::foldersCards(const APIDocumentationState&, const ExampleContext& kontext) {
    // The list path and the creation body are filled from the chosen store, each with its own
    // escaping: queryName for the URL, bodyName for the JSON. That body is built from ordinary
    // strings because a value cannot be inserted into a raw one.
    auto cards = references(
        {
            {"folders-get", Method::get, "/admin/folders?project=" + queryName(kontext),
             "All folders of the knowledge store, each with its path.", std::nullopt},
            {"folders-post", Method::post, "/admin/folders", "Creates a folder (optionally inside \"parentId\").",
             "{\"project\":\"" + bodyName(kontext) + "\",\"name\":\"Invoices\",\"parentId\":null}"},
            {"folders-patch", Method::patch, "/admin/folders/<id>", "Renames, moves and restyles a folder.",
             R"({"name":"2026","parentId":"<folder-id>","colorHex":"#3478F6"})"},
            {"folders-tags", Method::post, "/admin/folders/<id>/tags",
             "Tags a folder \u2013 inherited by its subfolders and documents (GET reads, DELETE \u2026/tags/<name> "
             "removes).",
             R"({"tags":["Rechnungen"]})"},
            {"folders-tag-delete", Method::del, "/admin/folders/<id>/tags/<name>", "Removes one tag from the folder.",
             std::nullopt},
            {"folders-delete", Method::del, "/admin/folders/<id>?recursive=false",
             "Deletes the folder; its contents move up one level (recursive=true deletes them).", std::nullopt},
        },
        kontext);
    // FileMaker encodes its own URL: the name as it is.
    cards[0].fm = fileMaker(kontext, "/admin/folders?project=" + queryName(kontext), Method::get);
    return cards;
}

std::vector<DocCard> AdminCards::chatsCards(const APIDocumentationState&, const ExampleContext& kontext) {
    // A document is pinned by sending its id in the body as "docId", but detached by naming it in
    // the path. Messages, too, are reached below the chat's own id, so the chat has to be created
    // first.
    auto cards = references(
        {
            {"chats-get", Method::get, "/admin/chats?project=" + queryName(kontext),
             "Lists the knowledge store's chats.", std::nullopt},
            {"chats-post", Method::post, "/admin/chats", "Starts a new chat (optionally under a smart folder).",
             "{\"project\":\"" + bodyName(kontext) + "\",\"title\":\"Support\"}"},
            {"chats-messages-get", Method::get, "/admin/chats/<id>/messages", "The full history with sources.",
             std::nullopt},
            {"chats-messages-post", Method::post, "/admin/chats/<id>/messages",
             "Asks inside the chat and returns the stored answer.",
             R"({"text":"What is the deadline?","onBusy":"queue","timeout":300})"},
            {"chats-docs-post", Method::post, "/admin/chats/<id>/documents",
             "Pins a document: the following questions only search it.", R"({"docId":"<document-id>"})"},
            {"chats-doc-delete", Method::del, "/admin/chats/<id>/documents/<docId>",
             "Detaches a document from the chat.", std::nullopt},
            {"chats-delete", Method::del, "/admin/chats/<id>", "Deletes the chat with its history.", std::nullopt},
        },
        kontext);
    cards[0].fm = fileMaker(kontext, "/admin/chats?project=" + queryName(kontext), Method::get);
    return cards;
}

std::vector<DocCard> AdminCards::smartFoldersCards(const APIDocumentationState&, const ExampleContext& kontext) {
    // The store's name is needed only when creating; the other two rows find the folder by its own
    // id. Listing has no card of its own and is mentioned in the first description.
    return references(
        {
            {"smart-post", Method::post, "/admin/smart-searches",
             "Creates a smart folder (GET lists, PATCH changes, DELETE removes).",
             "{\"project\":\"" + bodyName(kontext) + "\",\"name\":\"Open invoices\",\"query\":\"invoice unpaid\"}"},
            {"smart-patch", Method::patch, "/admin/smart-searches/<id>",
             "Changes name, query or colour of a smart folder.",
             R"({"name":"Open invoices","query":"invoice unpaid"})"},
            {"smart-delete", Method::del, "/admin/smart-searches/<id>", "Removes a smart folder; the documents stay.",
             std::nullopt},
        },
        kontext);
}

std::vector<DocCard> AdminCards::documentTypesCards(const APIDocumentationState&, const ExampleContext& kontext) {
    return references(
        {
            {"doctypes-get", Method::get, "/admin/documenttypes",
             "All document types with their extraction prompt \u2013 the form definitions.", std::nullopt},
            {"doctypes-post", Method::post, "/admin/documenttypes",
             "Creates a document type. The extraction prompt defines the JSON that POST /process then returns under "
             "\"extraction\".",
             R"({"displayName":"Sorting protocol","keywords":"sorting protocol, sorting","extractionPrompt":"Return ONLY JSON: {\"rows\":[{\"part\":\"\",\"total\":0,\"ok\":0,\"nok\":0}]}\n\n{{DOKUMENTTEXT}}"})"},
            {"doctypes-patch", Method::patch, "/admin/documenttypes/<id>",
             "Changes only the supplied fields (GET reads one, DELETE removes it).",
             "{\"extractionPrompt\":\"\u2026\"}"},
        },
        kontext);
}

std::vector<DocCard> AdminCards::searchCards(const APIDocumentationState&, const ExampleContext& kontext) {
    // Here the query is fixed text, with "<name>" instead of the chosen store, because the
    // parameter may be left out to search all stores. The "k=5" shown lies within the 1 to 20 the
    // description gives.
    return references({{"search-get", Method::get, "/admin/search?q=\u2026&project=<name>&k=5",
                        "Searches the document store without answering: the best excerpts with document, page and "
                        "score. \"project\" takes an id or name (all knowledge stores when omitted), \"k\" 1\u201320, "
                        "and \"priorities=0\" ignores the knowledge store priorities.",
                        std::nullopt}},
                      kontext);
}

std::vector<DocCard> AdminCards::settingsCards(const APIDocumentationState&, const ExampleContext& kontext) {
    // Both rows share one path and differ by method. The PATCH body names three settings as a
    // sample.
    return references(
        {{"settings-get", Method::get, "/admin/settings",
          "The app settings; service switches appear under \"readOnly\".", std::nullopt},
         {"settings-patch", Method::patch, "/admin/settings", "Changes model, provider and retrieval settings.",
          R"({"provider":"localMLX","topK":8,"minSimilarity":0.3})"}},
        kontext);
}

std::vector<DocCard> AdminCards::statsCards(const APIDocumentationState&, const ExampleContext& kontext) {
    // No store parameter: the one answer covers the total and each store.
    return references(
        {{"stats-get", Method::get, "/admin/stats",
          "Documents, chunks, chats, messages and database size, overall and per knowledge store.", std::nullopt}},
        kontext);
}

// ---- Q&A pairs ----

std::vector<DocCard> AdminCards::qaCards(const APIDocumentationState& state, const ExampleContext& kontext) {
    // The three cards can all be run. Adding depends on two drafts, deleting on its own selection,
    // deleteQASelection, which is separate from the one for documents.
    std::vector<DocCard> cards;
    {
        DocCard card;
        card.id = "qa-get";
        card.method = Method::get;
        card.description = "Lists the Q&A pairs of a knowledge store.";
        card.curl = "curl \"" + kontext.base + "/admin/qa?project=" + queryName(kontext) + "\" " + keyHeader(kontext);
        card.fm = fileMaker(kontext, "/admin/qa?project=" + queryName(kontext), Method::get);
        card.controls = {spacer(), DocCards::runButton(state, "admin-qa-list")};
        cards.push_back(std::move(card));
    }
    {
        DocCard card;
        card.id = "qa-post";
        card.method = Method::post;
        card.description = "Adds a Q&A pair to the knowledge store's document store.";
        card.curl = "curl -X POST " + kontext.base + "/admin/qa" + std::string(lineBreak) + keyHeader(kontext) +
                    std::string(lineBreak) + "-H \"Content-Type: application/json\"" + std::string(lineBreak) +
                    "-d '{\"project\":\"" + bodyName(kontext) + "\",\"question\":\"\u2026\",\"answer\":\"\u2026\"}'";
        // The store's name goes in without bodyName, whose escaping is meant for the curl text.
        // Empty drafts show as an ellipsis.
        card.fm = fileMaker(kontext, "/admin/qa", Method::post,
                            std::vector{
                                FMScriptSnippet::JSONPair::text("project", kontext.storeName),
                                FMScriptSnippet::JSONPair::text("question", orEllipsis(state.qaQuestionDraft)),
                                FMScriptSnippet::JSONPair::text("answer", orEllipsis(state.qaAnswerDraft)),
                            });
        // Both texts are needed: a question with a blank answer leaves the button disabled.
        const bool filled = !givenname::isBlank(state.qaQuestionDraft) && !givenname::isBlank(state.qaAnswerDraft);
        card.controls = {textField("Question", "qaQuestionDraft"), textField("Answer", "qaAnswerDraft"),
                         runWhen(state, "admin-qa-add", filled)};
        cards.push_back(std::move(card));
    }
    {
        const std::string id = state.deleteQASelection;
        DocCard card;
        card.id = "qa-delete";
        card.method = Method::del;
        card.description = "Deletes a Q&A pair.";
        card.curl = "curl -X DELETE " + kontext.base + "/admin/qa/" + curlSegment(id) + " " + keyHeader(kontext);
        card.fm = fileMaker(kontext, "/admin/qa/" + orPlaceholder(id), Method::del);
        // The same picker as for documents, with its own kind, list and field. Passing the wrong
        // field name would change the document selection instead.
        card.controls = {entryPicker(ControlKind::qaPicker, state.qaInProject, "deleteQASelection", id),
                         runWhen(state, "admin-qa-delete", !id.empty())};
        cards.push_back(std::move(card));
    }
    return cards;
}

// Like documentListPath, this sends the id, while the card's example shows the name.
std::string AdminCards::qaListPath(const APIDocumentationState& state) {
    return "/admin/qa?project=" + ExampleText::queryValue(state.selectedProjectId);
}

// Three pairs make one object. The texts go in as typed, without the ellipsis that stands for
// empty drafts in the examples; the check for blank texts is made at the button.
nlohmann::json AdminCards::qaAddBody(const APIDocumentationState& state) {
    return {{"project", state.selectedProjectId}, {"question", state.qaQuestionDraft}, {"answer", state.qaAnswerDraft}};
}

// Uses the shared wording without looking for a sourcePath, so toTrash is false for every pair.
// The quoted name is the entry's filename, or empty when the id is not in the list.
PendingDeletion AdminCards::qaDeletion(const APIDocumentationState& state) {
    return {"/admin/qa/" + ExampleText::pathSegment(state.deleteQASelection),
            "\"" + filenameOf(state.qaInProject, state.deleteQASelection) + std::string(entryDeletionText), false};
}

// The functions share one signature, so each can be handed over as a plain function pointer. Every
// admin value of Endpoint has its line here; a new admin page needs both the value and a line, or
// DocCards has no builder from this code for it.
void registerAdminCards() {
    DocCards::registerBuilder(Endpoint::adminProjects, AdminCards::projectsCards);
    DocCards::registerBuilder(Endpoint::adminDocuments, AdminCards::documentsCards);
    DocCards::registerBuilder(Endpoint::adminTags, AdminCards::tagsCards);
    DocCards::registerBuilder(Endpoint::adminDeadlines, AdminCards::deadlinesCards);
    DocCards::registerBuilder(Endpoint::adminRows, AdminCards::rowsCards);
    DocCards::registerBuilder(Endpoint::adminNotes, AdminCards::notesCards);
    DocCards::registerBuilder(Endpoint::adminVersions, AdminCards::versionsCards);
    DocCards::registerBuilder(Endpoint::adminFolders, AdminCards::foldersCards);
    DocCards::registerBuilder(Endpoint::adminChats, AdminCards::chatsCards);
    DocCards::registerBuilder(Endpoint::adminQA, AdminCards::qaCards);
    DocCards::registerBuilder(Endpoint::adminSmartFolders, AdminCards::smartFoldersCards);
    DocCards::registerBuilder(Endpoint::adminDocumentTypes, AdminCards::documentTypesCards);
    DocCards::registerBuilder(Endpoint::adminSearch, AdminCards::searchCards);
    DocCards::registerBuilder(Endpoint::adminSettings, AdminCards::settingsCards);
    DocCards::registerBuilder(Endpoint::adminStats, AdminCards::statsCards);
}

}  // namespace kelvane::apidocs
