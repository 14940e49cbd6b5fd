/*
 * Builds eleven worked examples, pairing a description with a curl command and a FileMaker script
 * snippet for the same task. recipeCards takes the base address, key and store name from the
 * context, lets the small helpers put together the shell lines and the script request, and wraps
 * both in a numbered card. The two forms are written out separately, so sample values such as a
 * question or a session id stand in the code twice and have to be changed together.
 * registerRecipeCards ties the builder to the recipes page. Nothing here keeps mutable state
 * between calls.
 */
#include "Kelvane/apidocs/RecipeCards.h"

#include "Kelvane/apidocs/ExampleText.h"

namespace kelvane::apidocs {

namespace {

using Pair = FMScriptSnippet::JSONPair;
using Example = FMScriptSnippet::Example;

// Shared by the curl and the script form of recipe 8, so that both show the same mail.
constexpr std::string_view recipient = "anna@example.com";
// Goes into a JSON string inside a single-quoted shell argument without any escaping. Keep it free
// of double quotes, backslashes, line breaks and apostrophes, or the printed command breaks.
constexpr std::string_view salutation = "Dear Anna, \u2026";

// Makes an owning string of a view, because joining with + needs a std::string here and the Pair
// values are passed as strings.
std::string s(std::string_view text) {
    return std::string(text);
}

//! Line 1 of a JSON-body example.
std::string jsonLine(const ExampleContext& kontext, std::string_view path) {
    // The result ends in a backslash, so the caller must go on with a line break and the body
    // option. The address is not quoted for the shell: a path with a query string does not belong
    // here, since "&" would end the command. Recipes 4, 5 and 11 therefore write their quoted
    // address themselves.
    return "curl -X POST " + kontext.base + s(path) + " " + RecipeCards::keyHeader(kontext) + " " +
           s(RecipeCards::jsonHeader) + " \\";
}

//! A JSON body with a file, piped in: the file may be of any size.
std::string fileLines(const ExampleContext& kontext, std::string_view path, std::string_view fields,
                      std::string_view file) {
    // `fields` holds bare JSON members without the surrounding braces, for example
    // "mimeType":"image/jpeg". The encoding part comes first and feeds curl, which reads its body
    // from standard input through "@-"; --data-binary sends those bytes unchanged.
    return ExampleText::base64Pipe(fields, file) + "  " + jsonLine(kontext, path) + "\n  --data-binary @-";
}

// The callers give either `pairs` for a JSON body or `raw` for a file sent as it is, with nullopt
// for the other. The key is passed unescaped, because header name and value are separate arguments
// here and not part of a shell line as in keyHeader. `target` is the script variable for the
// reply; a second request in one script needs another one if the first reply is to be kept.
Example request(const ExampleContext& kontext, std::string_view path, std::optional<std::vector<Pair>> pairs,
                std::optional<FMScriptSnippet::RawBody> raw = std::nullopt, const std::string& target = "$result") {
    return FMScriptSnippet::request(kontext.base + s(path), "POST", "Authorization", "Bearer " + kontext.apiKey, pairs,
                                    raw, target);
}

// Takes its texts by value and moves them into the card, so temporaries are not copied again.
DocCard recipe(int number, std::string title, std::string text, std::string curl, Example fm) {
    DocCard card;
    // The id comes from the number alone, so recipe 3 becomes "rezept-3". Two recipes with the
    // same number would share an id.
    card.id = "rezept-" + std::to_string(number);
    card.kind = CardKind::recipe;
    card.number = number;
    card.title = std::move(title);
    card.description = std::move(text);
    card.curl = std::move(curl);
    card.fm = std::move(fm);
    card.tone = NamedColour::teal;
    return card;
}

}  // namespace

// The header stands between double quotes on the command line, where the shell still interprets
// some characters; that is why the key goes through doubleQuoted before it is spliced in.
std::string RecipeCards::keyHeader(const ExampleContext& kontext) {
    return "-H \"Authorization: Bearer " + ExampleText::doubleQuoted(kontext.apiKey) + "\"";
}

// The cards depend on the context and not on the state of the window. They are appended in the
// order of their numbers, so a recipe put in between means renumbering those after it, which also
// changes their ids.
std::vector<DocCard> RecipeCards::recipeCards(const APIDocumentationState&, const ExampleContext& kontext) {
    // Without quotes of its own: the curl bodies of recipes 6 and 7 put them around it. The script
    // pairs take the plain kontext.storeName instead, since this escaping is meant for JSON text
    // written by hand.
    const std::string store = ExampleText::jsonString(kontext.storeName);
    // Used by recipes 4 and 5, which both send a PDF as the whole body. Recipes 3 and 11 name
    // other media types and build their own.
    const FMScriptSnippet::RawBody pdfBody{"application/pdf", "YourTable::Container"};
    std::vector<DocCard> cards;
    // The file travels inside JSON here, so `mimeType` has to say what the encoded bytes are;
    // there is no content type of the file's own as with a raw body.
    cards.push_back(recipe(
        1, "Photo to text",
        "`POST /ocr` reads the text of a photo with the text recognition on this computer \u2013 no model, not "
        "counted. `POST /process` additionally names the image, picks the document type, describes what is on it "
        "(`description`) and extracts fields when a type matches.",
        fileLines(kontext, "/ocr", "\"mimeType\":\"image/jpeg\"", "photo.jpg"),
        request(kontext, "/ocr",
                std::vector<Pair>{Pair::text("mimeType", "image/jpeg"), Pair::text("data", s(containerData))})));
    // Same request as recipe 1 with another media type and file name. Both forms must name the PDF
    // type, as the JSON header says nothing about the file.
    cards.push_back(recipe(
        2, "PDF to text \u2013 pure OCR, no AI",
        "`POST /ocr` with a PDF: pages with a text layer are read, the others recognized; the answer lists every "
        "page with its source. Fast, free, no model involved.",
        fileLines(kontext, "/ocr", "\"mimeType\":\"application/pdf\"", "document.pdf"),
        request(kontext, "/ocr",
                std::vector<Pair>{Pair::text("mimeType", "application/pdf"), Pair::text("data", s(containerData))})));
    // The file itself is the body, so its type goes into the Content-Type header. The jq filter
    // and the three variable steps pick the same values: a changed reply path such as
    // exif.DateTimeOriginal has to be changed in both. The steps read $result and so must follow
    // the request.
    cards.push_back(recipe(
        3, "Read metadata (EXIF, GPS \u2026) of a photo or PDF",
        "`POST /metadata` with the file as body returns the embedded data in blocks \u2013 `exif` (time, camera, "
        "lens, exposure), `gps` (coordinates), `tiff`, `iptc`, `xmp` \u2013 plus `pixelWidth`/`pixelHeight` and a "
        "readable `summary`; for a PDF title, author, dates, page count and whether it has a text layer. No text "
        "recognition, no model, milliseconds, never counted. Works without any model set up.",
        "curl -X POST " + kontext.base + "/metadata " + keyHeader(kontext) +
            " \\\n  -H \"Content-Type: image/jpeg\" --data-binary @photo.jpg | jq '{captured: .exif.DateTimeOriginal, "
            "camera: .tiff.Model, gps: .gps}'",
        FMScriptSnippet::verketten(
            {request(kontext, "/metadata", std::nullopt,
                     FMScriptSnippet::RawBody{"image/jpeg", "YourTable::Container"}),
             FMScriptSnippet::setVariableStep("$captured", "JSONGetElement ( $result ; \"exif.DateTimeOriginal\" )"),
             FMScriptSnippet::setVariableStep("$camera", "JSONGetElement ( $result ; \"tiff.Model\" )"),
             FMScriptSnippet::setVariableStep("$gps", "JSONGetElement ( $result ; \"gps\" )")})));
    // With the PDF as body there is no room for JSON fields, so the option goes into the query
    // string. The quotes around the address keep the shell from treating "?" as a file name
    // pattern.
    cards.push_back(recipe(
        4, "PDF to text with AI",
        "`POST /process` reads the text and lets the model name the file, pick the document type, assign tags and "
        "\u2013 when the type has an extraction prompt \u2013 fill the fields under `extraction`. `?data=false` "
        "leaves the PDF out of the answer.",
        "curl -X POST \"" + kontext.base + "/process?data=false\" " + keyHeader(kontext) +
            " \\\n  -H \"Content-Type: application/pdf\" --data-binary @document.pdf",
        request(kontext, "/process?data=false", std::nullopt, pdfBody)));
    // The first reply is piped into jq, which builds the body of the second call and escapes the
    // document's quotes and line breaks: a text of A gives {"prompt":"Summarize the key points as
    // bullets:\nA"}. The -s hides the progress meter curl shows when its output is piped. In the
    // script, $text must be read between the two requests; the second writes to $summary, so
    // $result still holds the first reply.
    cards.push_back(recipe(
        5, "Summarize a PDF or a text",
        "Two calls, one text: `POST /process?data=false` returns the full text under `text`; then `POST /prompt` "
        "with your task in front of that text \u2013 or `POST /summarize` with `text` for two to three sentences. "
        "The summary is a second model run with its own task, so you choose it per document.",
        "curl -s -X POST \"" + kontext.base + "/process?data=false\" \\\n  " + keyHeader(kontext) +
            " \\\n  -H \"Content-Type: application/pdf\" \\\n  --data-binary @document.pdf \\\n" +
            "  | jq '{prompt: (\"Summarize the key points as bullets:\\n\" + .text)}' \\\n  | " +
            jsonLine(kontext, "/prompt") + "\n  --data-binary @-",
        FMScriptSnippet::verketten({request(kontext, "/process?data=false", std::nullopt, pdfBody),
                                    FMScriptSnippet::setVariableStep("$text", "JSONGetElement ( $result ; \"text\" )"),
                                    request(kontext, "/prompt",
                                            std::vector<Pair>{Pair::calculation(
                                                "prompt", "\"Summarize the key points as bullets:\u00b6\" & $text")},
                                            std::nullopt, "$summary")})));
    // The body is short and has no file, so it stands on the command line. Single quotes let its
    // double quotes reach curl unchanged; an apostrophe in the sample question would end the
    // argument early.
    cards.push_back(
        recipe(6, "Ask the knowledge store",
               "`POST /ask` with `project` (name or id) and `question`; the answer comes with `sources` (document and "
               "page). Send a `session` id to keep a thread \u2013 later questions see the earlier ones.",
               jsonLine(kontext, "/ask") + "\n  -d '{\"project\":\"" + store +
                   "\",\"question\":\"When does the maintenance contract end?\",\"session\":\"case-4711\"}'",
               request(kontext, "/ask",
                       std::vector<Pair>{Pair::text("project", kontext.storeName),
                                         Pair::text("question", "When does the maintenance contract end?"),
                                         Pair::text("session", "case-4711")})));
    // Two values are not plain strings. The curl body nests `context` as an object and writes 2
    // without quotes; the script names the types JSONObject and JSONNumber to send the same
    // shapes.
    cards.push_back(recipe(
        7, "Draft a support reply",
        "`POST /draft-reply` with the customer's `message`, optionally `history` (earlier thread), `context` (order "
        "or case record) and `instructions` (tone). Returns one to three drafts grounded in the knowledge store.",
        jsonLine(kontext, "/draft-reply") + "\n  -d '{\"project\":\"" + store +
            "\",\"message\":\"My bike shows error 503 since yesterday.\",\"context\":{\"order\":\"2024-1187\"},"
            "\"suggestions\":2}'",
        request(kontext, "/draft-reply",
                std::vector<Pair>{
                    Pair::text("project", kontext.storeName),
                    Pair::text("message", "My bike shows error 503 since yesterday."),
                    Pair::text("context", "JSONSetElement ( \"{}\" ; \"order\" ; \"2024-1187\" ; JSONString )",
                               "JSONObject"),
                    Pair::text("suggestions", "2", "JSONNumber")})));
    // Shows the second of the two calls in the description; the first one is the request of recipe
    // 7 with the email as `message`.
    cards.push_back(
        recipe(8, "Answer an email",
               "Same as the support reply with the email as `message`; then `POST /mail-draft` with the chosen `body`, "
               "`to` and `subject` opens the draft in your mail program on this computer \u2013 nothing is sent.",
               jsonLine(kontext, "/mail-draft") + "\n  -d '{\"to\":\"" + s(recipient) +
                   "\",\"subject\":\"Re: error 503\",\"body\":\"" + s(salutation) + "\"}'",
               request(kontext, "/mail-draft",
                       std::vector<Pair>{Pair::text("to", s(recipient)), Pair::text("subject", "Re: error 503"),
                                         Pair::text("body", s(salutation))})));
    // The example sends text that is already there. For a PDF, the `text` from an /ocr reply takes
    // the place of the sample sentence.
    cards.push_back(recipe(
        9, "Translate a PDF or a text",
        "`POST /translate` with `text` and optional `targetLanguage` (e.g. `de`); without a target the app picks "
        "the counterpart of the text's language. For a PDF read it first with `/ocr` (or `/process`) and send "
        "`text`; an image can go in directly under `data`.",
        jsonLine(kontext, "/translate") +
            "\n  -d '{\"text\":\"Please find attached the invoice for October.\",\"targetLanguage\":\"de\"}'",
        request(kontext, "/translate",
                std::vector<Pair>{Pair::text("text", "Please find attached the invoice for October."),
                                  Pair::text("targetLanguage", "de")})));
    // The skeleton is JSON inside a JSON string, so the curl fields need one more level of
    // escaping than the script: they hold \"name\", which the receiver decodes to "name". The
    // script pair holds the prompt as it reads. A field added to one skeleton belongs in the other
    // too.
    cards.push_back(recipe(
        10, "Handwritten form (PDF or photo) to JSON",
        "`POST /extract` with the image under `data` (or the text from `/ocr`) and a `prompt` that names the fields "
        "as a JSON skeleton \u2013 the model fills them, handwriting included. Returns JSON only; `documentType` "
        "runs a configured type's extraction prompt instead.",
        fileLines(kontext, "/extract",
                  "\"text\":\"\",\"mimeType\":\"image/jpeg\",\"prompt\":\"Extract as JSON: {\\\"name\\\": "
                  "\\\"\u2026\\\", \\\"date\\\": \\\"YYYY-MM-DD\\\", \\\"amount\\\": 0}\"",
                  "form.jpg"),
        request(kontext, "/extract",
                std::vector<Pair>{Pair::text("text", ""), Pair::text("mimeType", "image/jpeg"),
                                  Pair::text("data", s(containerData)),
                                  Pair::text("prompt",
                                             "Extract as JSON: {\"name\": \"\u2026\", \"date\": "
                                             "\"YYYY-MM-DD\", \"amount\": 0}")})));
    // The clip fills the body, so prompt and options go into the query string, encoded by hand:
    // "+" for a space, %3F for the question mark. The address must stay quoted, or the shell would
    // cut the command at the first "&". 16 frames and 1 per second are the defaults named in the
    // text, written out to show where they go.
    cards.push_back(recipe(
        11, "Describe a video",
        "`POST /prompt` with the video as raw body (`Content-Type: video/mp4`) and the task in the query string. The "
        "app takes up to `frames` frames (default 16) from a grid of `fps` per second (default 1), spread over the "
        "whole clip, and the model sees them as a sequence \u2013 what happens, which devices or damage are visible, "
        "what the slides say. No sound. Best with the local model; cloud providers get the frames as images. More "
        "frames are allowed (`frames=128`) \u2013 they cost memory, time and about 70 tokens each.",
        "curl -X POST \"" + kontext.base + "/prompt?prompt=What+happens+in+this+video%3F&frames=16&fps=1\" " +
            keyHeader(kontext) + " \\\n  -H \"Content-Type: video/mp4\" --data-binary @clip.mp4",
        request(kontext, "/prompt?prompt=What+happens+in+this+video%3F&frames=16&fps=1", std::nullopt,
                FMScriptSnippet::RawBody{"video/mp4", "YourTable::Video"})));
    return cards;
}

// Passes the function itself and builds no card yet. Key, address and store name come from the
// context of the later call.
void registerRecipeCards() {
    DocCards::registerBuilder(Endpoint::recipes, RecipeCards::recipeCards);
}

}  // namespace kelvane::apidocs
