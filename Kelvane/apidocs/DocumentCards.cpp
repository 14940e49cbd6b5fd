/*
 * Builds three documentation cards with copyable curl and FileMaker examples, and the requests
 * that running a chosen file sends. A card builder reads the page state and the example context,
 * composes texts through ExampleText and adds control rows whose action ids and field names tie
 * them to code elsewhere. The request builders mirror the process examples: trimmed drafts, raw
 * bytes with a query for PDF and image, Base64 inside a JSON body for the JSON kind. No function
 * here reads a file; callers hand in the path, media type and Base64 text. registerDocumentCards
 * connects the builders to their endpoints.
 */
#include "Kelvane/apidocs/DocumentCards.h"
#include "KelvaneCore/services/TextFolding.h"

#include "Kelvane/apidocs/ExampleText.h"
#include "Kelvane/apidocs/ResponseDisplay.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "KelvaneCore/services/GivenName.h"

#include <algorithm>
#include <span>

namespace kelvane::apidocs {

namespace {

// Ends a shell line with a continuation. The backslash must stay directly before the line break,
// or the shell would end the curl command there.
constexpr std::string_view lineBreak = " \\\n  ";
// A FileMaker expression shown to the reader, not file data: they put their own table and
// container field in its place.
constexpr std::string_view containerData = "Base64Encode ( YourTable::Container )";

// Works on "/" only. "/tmp/a/scan.PDF" gives "scan.PDF", a path without a slash comes back whole,
// and one ending in a slash gives an empty name.
std::string lastComponent(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Takes the last component first, so a dot in a folder name is not mistaken for an extension:
// "/data.v2/scan" gives "", while "/data.v2/scan.PDF" gives "pdf". Callers can therefore compare
// with lower-case literals.
std::string lowerExtension(std::string_view path) {
    const std::string name = lastComponent(path);
    const auto dot = name.find_last_of('.');
    std::string extension = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    extension = textFolding::asciiLowercased(extension);
    return extension;
}

// The key sits inside an open double-quoted word, which is what doubleQuoted expects. A key a$b
// gives "Authorization: Bearer "'a$b'"", still one argument for the shell.
std::string authorization(const ExampleContext& kontext) {
    return "-H \"Authorization: Bearer " + ExampleText::doubleQuoted(kontext.apiKey) + "\"";
}

// Sends the file as Base64 in a JSON body, whichever input kind the curl example shows. The key
// goes in without shell quoting because the result is a FileMaker script, not a shell line.
FMScriptSnippet::Example fileMakerExample(const ExampleContext& kontext, const std::string& path,
                                          const std::string& mimeType) {
    return FMScriptSnippet::request(kontext.base + path, "POST", "Authorization", "Bearer " + kontext.apiKey,
                                    std::vector<FMScriptSnippet::JSONPair>{
                                        FMScriptSnippet::JSONPair::text("mimeType", mimeType),
                                        FMScriptSnippet::JSONPair::text("data", std::string(containerData)),
                                    },
                                    std::nullopt, "$result");
}

// Depends on canRun alone: the file is picked as part of pressing this button, so no earlier
// choice is needed. The process card has separate choose and run buttons and adds that condition
// itself.
ControlRow fileRunButton(const APIDocumentationState& state, std::string actionId) {
    ControlRow row;
    row.kind = ControlKind::fileButton;
    row.title = "Choose File & Run\u2026";
    row.symbol = "play.fill";
    row.enabled = DocCards::canRun(state);
    row.actionId = std::move(actionId);
    return row;
}

// `field` names the state draft the input edits, such as processPromptDraft, while `name` is the
// parameter shown to the reader. Mixing them up would leave the input bound to no draft.
ControlRow parameterField(std::string name, std::string label, std::string field, std::string help) {
    ControlRow row;
    row.kind = ControlKind::parameterField;
    row.name = std::move(name);
    row.label = std::move(label);
    row.accepts = ParameterForm::text;
    row.field = std::move(field);
    row.help = std::move(help);
    return row;
}

// Patterns are listed in lower and upper case for choosers that compare case-sensitively. An image
// extension added to one of the two image lists belongs in the other as well.
const std::string pdfFilter = "PDF (*.pdf *.PDF)";
const std::string imageFilter =
    "Images (*.jpg *.jpeg *.png *.heic *.heif *.gif *.webp *.tif *.tiff *.bmp *.JPG *.JPEG *.PNG *.HEIC *.HEIF "
    "*.GIF *.WEBP *.TIF *.TIFF *.BMP)";
const std::string pdfAndImageFilter =
    "PDF and images (*.pdf *.jpg *.jpeg *.png *.heic *.heif *.gif *.webp *.tif *.tiff *.bmp *.PDF *.JPG *.JPEG "
    "*.PNG *.HEIC *.HEIF *.GIF *.WEBP *.TIF *.TIFF *.BMP)";

}  // namespace

// Prefers the chosen file, so the copied example works on the reader's own path. Without one, the
// image kind gets a photo placeholder, and both the PDF and the JSON kind get the PDF one.
ExampleFile DocumentCards::processBeispielDatei(const APIDocumentationState& state) {
    if (state.processFileURL) {
        const auto& path = *state.processFileURL;
        return {path, lastComponent(path), ResponseDisplay::mimeFuer(path)};
    }
    if (state.processKind == ProcessKind::image) return {"photo.jpg", "photo.jpg", "image/jpeg"};
    return {"document.pdf", "document.pdf", "application/pdf"};
}

// Has two shapes. PDF and image put their parameters into the query and post the file as it is;
// JSON carries the same parameters as body members and pipes the file in as Base64. Drafts are
// trimmed first, so one of only spaces counts as empty and its parameter is left out.
std::string DocumentCards::curlProcess(const APIDocumentationState& state, const ExampleContext& kontext) {
    const auto datei = processBeispielDatei(state);
    const std::string project = trimmedWhiteSpace(state.processProjectDraft);
    const std::string prompt = trimmedWhiteSpace(state.processPromptDraft);
    std::string text;
    if (state.processKind != ProcessKind::json) {
        // A file "Rechnung 5.pdf" with the project draft " Shop " gives
        // filename=Rechnung%205.pdf&project=Shop.
        std::string query = "filename=" + ExampleText::queryValue(datei.name);
        if (!project.empty()) query += "&project=" + ExampleText::queryValue(project);
        // The prompt is for images only, as its help text says; processRequest applies the same
        // condition, so example and run agree.
        if (state.processKind == ProcessKind::image && !prompt.empty())
            query += "&prompt=" + ExampleText::queryValue(prompt);
        // The quotes around the address are needed: outside them the shell would take "&" as the
        // end of a background command and drop the remaining parameters.
        text = "curl -X POST \"" + kontext.base + "/process?" + query + "\"";
        text += std::string(lineBreak) + authorization(kontext);
        text += std::string(lineBreak) + "-H \"Content-Type: " + ExampleText::doubleQuoted(datei.mimeType) + "\"";
        // --data-binary posts the bytes unchanged, whereas curl's -d strips line breaks from a
        // file it reads.
        text += std::string(lineBreak) + "--data-binary \"@" + ExampleText::doubleQuoted(datei.path) + "\"";
        return text;
    }
    // These members end up inside the single quotes that base64Pipe writes, so each value needs
    // jsonString, which escapes for JSON and for the shell quote.
    std::string fields = "\"filename\":\"" + ExampleText::jsonString(datei.name) + "\",\"mimeType\":\"" +
                         ExampleText::jsonString(datei.mimeType) + "\"";
    if (!project.empty()) fields += ",\"project\":\"" + ExampleText::jsonString(project) + "\"";
    if (!prompt.empty()) fields += ",\"prompt\":\"" + ExampleText::jsonString(prompt) + "\"";
    // Piped in, so that a file of any size fits.
    text = ExampleText::base64Pipe(fields, "\"" + ExampleText::doubleQuoted(datei.path) + "\"");
    text += "curl -X POST " + kontext.base + "/process";
    text += std::string(lineBreak) + authorization(kontext);
    text += std::string(lineBreak) + "-H \"Content-Type: application/json\"";
    // "@-" makes curl read the body from standard input, which is the end of the pipe started by
    // base64Pipe.
    text += std::string(lineBreak) + "--data-binary @-";
    return text;
}

// The members and the file name are fixed literals without quotes or spaces to escape, so they are
// spliced in directly.
std::string DocumentCards::curlOCR(const ExampleContext& kontext) {
    return ExampleText::base64Pipe("\"mimeType\":\"application/pdf\",\"fast\":true", "scan.pdf") + "curl -X POST " +
           kontext.base + "/ocr" + std::string(lineBreak) + authorization(kontext) + std::string(lineBreak) +
           "-H \"Content-Type: application/json\"" + std::string(lineBreak) + "--data-binary @-";
}

// Posts the photo itself rather than JSON, the same form metadataRequest uses for a real run.
std::string DocumentCards::curlMetadata(const ExampleContext& kontext) {
    return "curl -X POST " + kontext.base + "/metadata" + std::string(lineBreak) + authorization(kontext) +
           std::string(lineBreak) + "-H \"Content-Type: image/jpeg\"" + std::string(lineBreak) +
           "--data-binary @photo.jpg";
}

std::vector<DocCard> DocumentCards::processCards(const APIDocumentationState& state, const ExampleContext& kontext) {
    DocCard card;
    card.id = "process-post";
    card.method = Method::post;
    card.description =
        "Analyzes a PDF or an image and returns a file name suggestion, document type, text, tags and the "
        "configured detail extraction.\n\nFor an image the answer also carries `description` \u2013 what the model "
        "sees in the picture \u2013, the raw recognized text in `textOCR` and, when the model added numbers that do "
        "not occur in it, `numbersNotInOCR`.";
    // Starts with an empty line because that is where the documentation markup begins a new
    // paragraph.
    card.description +=
        "\n\n\"extraction\" only appears when a document type matches: the type\u2019s extraction prompt is what "
        "defines the fields. Without a matching type there is no \"extraction\" here \u2013 deliberately, because "
        "reading a form schema-free costs a second model call on every single file. POST /extract and the chat do "
        "read schema-free; use those when you want the fields of a form you have no type for.";
    card.curl = curlProcess(state, kontext);
    card.fm = fileMakerExample(kontext, "/process", "application/pdf");

    ControlRow kind;
    kind.kind = ControlKind::segmentedPicker;
    kind.name = "processKind";
    kind.label = "Input";
    kind.field = "processKind";
    // The current value comes from Pages::rawValue, so the first part of each option below has to
    // be spelled the way rawValue spells that kind, or the selection would match no option.
    kind.value = std::string(Pages::rawValue(state.processKind));
    kind.options = {{"pdf", "PDF file"}, {"image", "Image"}, {"json", "JSON (general)"}};
    card.controls.push_back(kind);

    ControlRow choose;
    choose.kind = ControlKind::fileButton;
    choose.title = "Choose File\u2026";
    choose.actionId = "process-choose";
    choose.value = state.processFileURL ? lastComponent(*state.processFileURL) : std::string("No file chosen");
    card.controls.push_back(choose);

    ControlRow run = DocCards::runButton(state, "process");
    // Only narrows what runButton decided: the run needs its conditions and a chosen file as well.
    run.enabled = run.enabled && state.processFileURL.has_value();
    card.controls.push_back(run);

    card.controls.push_back(parameterField(
        "project", "Knowledge Store", "processProjectDraft",
        "Only for the request log: the knowledge store under which this call is listed, by name or id \u2013 same "
        "as at `/prompt`. Does not change the analysis; leave it empty and the row appears under \u201cAll "
        "knowledge stores\u201d."));
    // The JSON kind shows this row too, since its file may be an image. For PDF the row is hidden
    // because neither the example nor the request would carry the prompt.
    if (state.processKind != ProcessKind::pdf)
        card.controls.push_back(parameterField(
            "prompt", "Prompt", "processPromptDraft",
            "Optional, images only. Replaces the standard task behind `description` \u2013 by default \u201cAlso "
            "describe in one to three sentences what can be seen in the image.\u201d Write what the description "
            "should focus on, for example the clothing of the people or the bicycle without the background. File "
            "name suggestion, text recognition and barcodes stay as they are; with a PDF the field is ignored."));
    return {card};
}

std::vector<DocCard> DocumentCards::ocrCards(const APIDocumentationState& state, const ExampleContext& kontext) {
    DocCard card;
    card.id = "ocr-post";
    card.method = Method::post;
    card.description =
        "Reads the text of an image or PDF with the text recognition on this computer. No AI is "
        "involved.";
    card.curl = curlOCR(kontext);
    card.fm = fileMakerExample(kontext, "/ocr", "application/pdf");
    card.controls.push_back(fileRunButton(state, "ocr-file"));
    return {card};
}

// The FileMaker example names image/jpeg to match the photo in the curl example, unlike the other
// two cards, which use a PDF.
std::vector<DocCard> DocumentCards::metadataCards(const APIDocumentationState& state, const ExampleContext& kontext) {
    DocCard card;
    card.id = "metadata-post";
    card.method = Method::post;
    card.description =
        "Reads the embedded metadata of a photo (EXIF, GPS, IPTC, XMP) or the attributes of a PDF. "
        "Neither text recognition nor AI is involved; the call takes milliseconds.";
    card.curl = curlMetadata(kontext);
    card.fm = fileMakerExample(kontext, "/metadata", "image/jpeg");
    card.controls.push_back(fileRunButton(state, "metadata-file"));
    return {card};
}

// Keeps the picker in step with the file: choosing "Scan.PDF" while on image switches to pdf.
// Every other extension, and a name without one, counts as an image.
ProcessKind DocumentCards::kindAfterChoice(ProcessKind kind, std::string_view path) {
    if (kind == ProcessKind::json) return kind;
    return lowerExtension(path) == "pdf" ? ProcessKind::pdf : ProcessKind::image;
}

std::vector<std::string> DocumentCards::processFilters(ProcessKind kind) {
    switch (kind) {
        case ProcessKind::pdf: return {pdfFilter};
        case ProcessKind::image: return {imageFilter};
        case ProcessKind::json: return {pdfAndImageFilter};
    }
    // Reached only by a value outside the enumerators. It stands after the switch instead of in a
    // default label, so compilers can still warn when a new kind is not handled.
    return {pdfAndImageFilter};
}

std::vector<std::string> DocumentCards::pdfAndImageFilters() {
    return {pdfAndImageFilter};
}

std::string DocumentCards::ocrMimeType(std::string_view path) {
    return lowerExtension(path) == "pdf" ? "application/pdf" : "image/jpeg";
}

// The caller supplies the media type, and `base64` is ignored unless the kind is JSON. The prompt
// is dropped for PDF and kept for image and JSON.
FileRequest DocumentCards::processRequest(ProcessKind kind, std::string_view path, std::string_view mimeType,
                                          std::string_view project, std::string_view prompt,
                                          const std::string& base64) {
    const std::string name = lastComponent(path);
    const std::string store = trimmedWhiteSpace(project);
    const std::string instruction = trimmedWhiteSpace(prompt);
    if (kind == ProcessKind::json) {
        nlohmann::json body = {{"filename", name}, {"mimeType", mimeType}, {"data", base64}, {"extract", true}};
        // Empty drafts leave the member out altogether instead of sending an empty string.
        if (!store.empty()) body["project"] = store;
        if (!instruction.empty()) body["prompt"] = instruction;
        return {"/process", "application/json", std::move(body)};
    }
    // Encoding keeps a value inside its own parameter: "/tmp/Foto 1.png" with the store "a&b"
    // gives /process?filename=Foto%201.png&project=a%26b.
    std::string target = "/process?filename=" + ExampleText::queryValue(name);
    if (!store.empty()) target += "&project=" + ExampleText::queryValue(store);
    if (kind == ProcessKind::image && !instruction.empty()) target += "&prompt=" + ExampleText::queryValue(instruction);
    // The empty optional tells the sender to post the file's bytes as the body.
    return {std::move(target), std::string(mimeType), std::nullopt};
}

FileRequest DocumentCards::ocrRequest(std::string_view path, const std::string& base64) {
    // The nested braces become a JSON object, not an array, because every inner pair starts with a
    // string.
    return {"/ocr", "application/json",
            nlohmann::json{{"filename", lastComponent(path)}, {"mimeType", ocrMimeType(path)}, {"data", base64}}};
}

// The name travels in the query because the body is the bare file and has no room for it.
FileRequest DocumentCards::metadataRequest(std::string_view path) {
    return {"/metadata?filename=" + ExampleText::queryValue(lastComponent(path)), ResponseDisplay::mimeFuer(path),
            std::nullopt};
}

// `reason` should come without a final period, since one is added here.
std::string DocumentCards::unreadableText(const std::string& fileName, const std::string& reason) {
    return "\u201C" + fileName + "\u201D could not be read: " + reason + ".";
}

bool DocumentCards::exceedsLimit(std::uintmax_t fileBytes, bool asBase64, std::uint64_t limit) {
    // Base64 turns every started group of 3 bytes into 4 characters: 100 bytes give 102 / 3 = 34
    // groups, so 136 characters. A size exactly equal to the limit still passes.
    const std::uintmax_t sent = asBase64 ? (fileBytes + 2) / 3 * 4 : fileBytes;
    return sent > limit;
}

// Views the same memory as unsigned bytes without copying it. The explicit size keeps zero bytes,
// which are common in PDFs and images.
std::string DocumentCards::base64(std::string_view bytes) {
    return base64Encode(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// Has to run before the process, OCR or metadata page asks for its cards.
void registerDocumentCards() {
    DocCards::registerBuilder(Endpoint::process, DocumentCards::processCards);
    DocCards::registerBuilder(Endpoint::ocr, DocumentCards::ocrCards);
    DocCards::registerBuilder(Endpoint::metadata, DocumentCards::metadataCards);
}

}  // namespace kelvane::apidocs
