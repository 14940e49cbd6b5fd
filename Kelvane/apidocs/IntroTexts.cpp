/*
 * Builds the introductory prose for the API documentation pages and hands it out by `Endpoint`.
 * `introText` picks one builder per page; most builders pass their paragraphs to `joined`, while
 * three return a single paragraph directly. Admin pages have no builder of their own: they share
 * one key paragraph, followed by a one-line topic from `adminTopic`. Two paragraphs are named
 * constants because several places use them, and `IntroTexts` also exposes them as views. The
 * texts are plain literals with Markdown-style marks, so defaults, limits and field names quoted
 * in them do not follow a change in the code that serves the routes. Nothing here keeps mutable
 * state, so calls do not depend on order.
 */
#include "Kelvane/apidocs/IntroTexts.h"

#include <initializer_list>
#include <string_view>

namespace kelvane::apidocs {

namespace {

// Each group is one translatable text; groups are joined by exactly one empty line.
std::string joined(std::initializer_list<std::string_view> groups) {
    // The result owns its characters: the views are copied in one after another, so the caller may
    // keep the string after the list of groups is gone. An empty list gives an empty string.
    std::string text;
    for (auto group : groups) {
        // The test looks at what has been collected, not at the group itself. That keeps a
        // separator from the front and from the end: "a", "b", "c" become "a\n\nb\n\nc", and a
        // single group comes back unchanged. The rule of one empty line between groups therefore
        // relies on the groups being non-empty and carrying no line breaks at their own edges.
        if (!text.empty()) text += "\n\n";
        text += group;
    }
    return text;
}

// Opens the text of the pages that reach the default branch of `introText`, and is also returned
// by `adminParagraph`. Keeping one constant means both show the same wording. `<id>` is literal
// text that the paragraph explains to the reader; nothing here replaces it.
constexpr std::string_view adminKeyParagraph =
    "**Admin key.** These routes change real data and use the second key in the `X-API-Key` header. **Run** "
    "sends a card's call to the running application and changes its data; a card without it only shows the call. "
    "`<id>` stands for the id from the list calls.";

// Shared by `ask`, `prompt` and `pdfInsteadOfImage`, so an edit shows in all three. It has to read
// well on its own, because it stands last in `ask` but between the examples and the sampling notes
// in `prompt`.
constexpr std::string_view pdfParagraph =
    "**PDF instead of image** A PDF under `data` (`mimeType: application/pdf`) is not treated as a picture: its "
    "text is read \u2013 text layer, otherwise OCR \u2013 and handed to the model together with the prompt.";

// Gives the second paragraph of an admin page. The views point at string literals, which live as
// long as the program, so returning them without a copy leaves nothing dangling. A new admin page
// needs a case here as well as its `Endpoint` value, because `introText` has no separate branch
// for admin pages.
std::string_view adminTopic(Endpoint page) {
    switch (page) {
        case Endpoint::adminProjects:
            return "Knowledge stores: list, create, change and delete them, including their settings and counts.";
        case Endpoint::adminDocuments:
            return "Documents of a knowledge store: list, add (Base64), read details and the original, rename or move, "
                   "delete.";
        case Endpoint::adminTags: return "Tags: assign and remove them per document, and the global tag list.";
        case Endpoint::adminDeadlines:
            return "Deadlines: one date per document \u2013 an event, or a reminder with advance notice.";
        case Endpoint::adminRows:
            return "Form rows: the table a document type extracted \u2013 per document as JSON, per knowledge store as "
                   "CSV.";
        case Endpoint::adminNotes: return "Notes: one free-text note per document.";
        case Endpoint::adminVersions:
            return "Versions: the stored contents of a document over time \u2013 list, add, activate, delete.";
        case Endpoint::adminFolders:
            return "Folders of a knowledge store, with the tags that their subfolders and documents inherit.";
        case Endpoint::adminChats: return "Chats: start one, ask inside it, pin documents, read the history.";
        case Endpoint::adminQA:
            return "Question-answer pairs: curated questions with fixed answers in a knowledge store.";
        case Endpoint::adminSmartFolders: return "Smart folders: saved searches that collect the matching documents.";
        // The extraction prompts managed on this page are the ones that the `process` and
        // `extract` texts refer to when they speak of a document type's fields, so the three
        // descriptions have to agree.
        case Endpoint::adminDocumentTypes:
            return "Document types with their extraction prompt \u2013 the form definitions behind `/process` and "
                   "`/extract`.";
        case Endpoint::adminSearch: return "Search without answering: the best excerpts with document, page and score.";
        case Endpoint::adminSettings:
            return "App settings: model, provider and retrieval; service switches are read-only.";
        case Endpoint::adminStats:
            return "Statistics: documents, chunks, chats, messages and database size, overall and per knowledge store.";
        // An empty view means that the page has no admin topic. Since a default label is present,
        // compilers usually do not warn about an enumerator without a case, so a forgotten page
        // shows up only in the rendered text.
        default: return {};
    }
}

std::string recipes() {
    return "**Recipes** This page shows the most common tasks and which call does what, with one example each. "
           "All paths need the API key from Settings \u203a HTTP Interface in the `Authorization: Bearer \u2026` or "
           "`X-API-Key` header; `<key>` stands for it below. Files go in as Base64 under `data` with `mimeType`, or "
           "to `/process` as the raw file.";
}

std::string ping() {
    // In these lists a comma ends a paragraph, while neighbouring literals without a comma are
    // merged by the compiler into one. Dropping the comma after "answers the same." would still
    // compile, but would glue "**Response**" onto that sentence. Line ends inside a paragraph need
    // their own trailing space for the same reason.
    return joined({
        "**What it does.** A liveness check: answers at once, without a body and without a key, so a script or a "
        "monitor can see that the app is running on the network. `/health` answers the same.",
        "**Response** An object with `status` (the value `ok`), `app` and `time`; with a valid key also `version` "
        "and `build`.",
    });
}

// Describes two response shapes, because a PDF and an image come back with different fields:
// `text` and `data` belong to the PDF answer, `textOCR` and the three description lengths to the
// image answer. The paragraphs on raw body and form upload repeat the JSON parameters in another
// transport, so a parameter that is added or renamed has to be carried through all of them.
std::string process() {
    // Two switches in this text are easily confused: `extract: false` drops the structured fields,
    // whereas `includeData: false` drops the returned PDF. In the query string and in the form the
    // latter is spelled `data=false`, since there the file travels as the body or as a file part
    // and the name `data` is free.
    return joined({
        "**What it does.** Analyzes a PDF or an image: a file name suggestion, the document type, the text, tags, "
        "barcodes and, for a document type with an extraction prompt, the structured fields under `extraction`.",
        "**Request** `data` (Base64, required), `mimeType` (`application/pdf` or an image type, required), optional "
        "`filename`, `documentType` (skips the naming step and runs that type's extraction directly), `extract: "
        "false` (no extraction), `includeData: false` or `?data=false` (no PDF in the answer).",
        "**Response for PDFs** `filename`, `documentType`, `text`, `tags`, `barcodes`, `mimeType`, `data`, `bytes`, "
        "`extraction`. `data` is the searchable PDF as Base64 and by far the largest part; `bytes` tells its size "
        "even when you left it out.",
        "**Response for images** `filename`, `barcodes`, `documentType`, `descriptionShort`, `description`, "
        "`descriptionLong`, `textOCR`, `numbersNotInOCR`, `metadata`, `extraction`. `description` is what the model "
        "sees on the image, `textOCR` the raw recognized text, `metadata` the embedded camera data in blocks "
        "(`exif`, `gps`, `tiff`, `xmp` and more, the same as `/metadata`).",
        "**Note** Without a matching document type there is no `extraction` \u2013 on purpose: reading a form "
        "schema-free would cost a second model call on every file. Use `/extract` or the chat for forms that have "
        "no type.",
        "**File as raw body** Instead of JSON you can send the file itself: `Content-Type: application/pdf` or "
        "`image/\u2026` and the bytes as the body (`curl --data-binary @file.pdf`). The fields `filename`, "
        "`documentType`, `prompt`, `extract` and `data` then go into the query string, for example "
        "`?filename=invoice.pdf&data=false`.",
        "**Form upload** `multipart/form-data` works as well: one file part plus one text part per parameter (`curl "
        "-F file=@invoice.pdf -F documentType=Invoice -F data=false`). The file's name and type come from the part.",
        "**`project`** (optional) only for the request log: the knowledge store under which this call is listed "
        "\u2013 the same as at `/prompt`, so PDFs and photos end up in one place. It does not change the analysis. "
        "Works in the JSON body and in the query string (`?project=`).",
        "**Prompt for images** `prompt` (optional, images only) replaces the standard description task. Without it "
        "the answer carries three lengths: `descriptionShort` (one sentence, alt text), `description` (two to three "
        "sentences, caption) and `descriptionLong` (a paragraph); with an own prompt only `description` comes back, "
        "in the form the prompt asks for \u2013 for example a prompt that asks to describe only the clothing of the "
        "people. File name suggestion, text recognition and barcodes stay as they are; with a PDF the field is "
        "ignored.",
        "**Photos** The built-in document type \u201cPhoto\u201d reads a picture as structured data under "
        "`extraction`: scene, setting, people with count, clothing and activity but never names, objects, animals, "
        "text in the image, colors, lighting, mood and keywords. While naming the image the model also picks the "
        "matching one of your document types, so a photo lands there without a `documentType` hint. The camera "
        "metadata (time, camera, exposure, GPS) is handed to the model as well and returned under `metadata`.",
        "**Without a model** When the configured model does not answer (none set up, the local model not "
        "available, server down), the call still returns what needs no model: `text`, `textOCR`, `barcodes` and "
        "`metadata` for images, `text`, `barcodes` and the searchable `data` for PDFs. `visionUnavailable` (images) "
        "or `modelUnavailable` (PDFs) says why `filename`, `description`, `documentType` and `extraction` are "
        "missing. For text recognition alone use `/ocr`, for metadata alone `/metadata` \u2013 both never need a "
        "model.",
    });
}

// Explains that recognition depends on the page, not on the file. In a three-page PDF whose second
// page is only a scan, pages 1 and 3 are read from their text layer and page 2 is recognized;
// `source` on each entry of `pages` tells the two apart.
std::string ocr() {
    return joined({
        "**What it does.** Reads the text of an image or PDF with the text recognition on this computer "
        "(Tesseract); no AI model is involved.",
        "**Request** `data` (Base64, required), optional `mimeType`, `filename`, `languages` (for example "
        "`[\"de-DE\", \"en-US\"]`; recognition does not guess the language), `fast: true` (much quicker, less "
        "reliable on skewed scans), `barcodes: true` for QR and barcodes.",
        "**Response** `text`, `pages` (each with `page`, `text`, `source`), `pageCount`, `engine`, `languages`, "
        "`ms`.",
        "**Note** A PDF page that already carries a text layer is read, not recognized \u2013 faster and more "
        "accurate. Only pages that are just an image go through recognition; `source` says which is which.",
    });
}

// The block names match those that the `process` text lists for its `metadata` field, which it
// calls the same as here, so both lists change together. The sign rule for GPS matters to anyone
// who computes with the values: `Latitude` 33.87 with `LatitudeRef` S is -33.87 in signed
// notation, and reading the number alone puts the place in the wrong hemisphere.
std::string metadata() {
    return joined({
        "**What it does.** Reads the embedded properties of a file \u2013 EXIF, GPS, IPTC, TIFF and XMP of a photo, "
        "the document attributes of a PDF. No text recognition, no AI model: it takes milliseconds and works "
        "without any model set up.",
        "**Request** `data` (Base64, required), optional `mimeType`, `filename` (only for the log); or the file "
        "itself as the body (`Content-Type: image/jpeg` or `application/pdf`, `curl --data-binary @photo.jpg`), or "
        "a form upload (`curl -F file=@photo.jpg`).",
        "**Response for images** `kind` with the value `image`, `pixelWidth`, `pixelHeight`, `exif`, `gps`, `tiff`, "
        "`iptc`, `jfif`, `png`, `xmp`, `summary`, `bytes`, `ms`: one object per metadata block the file carries, "
        "with the key names that `/metadata` returns (`exif.DateTimeOriginal`, `exif.LensModel`, `gps.Latitude`, "
        "`gps.LatitudeRef`, `tiff.Make`, `tiff.Model` and so on); `summary` is a short readable list (captured, "
        "camera, lens, exposure, location).",
        "**Response for PDFs** `kind` with the value `pdf`, `pageCount`, `attributes` (`title`, `author`, "
        "`subject`, `keywords`, `creator`, `producer`, `creationDate`, `modificationDate`), `pageSize`, "
        "`encrypted`, `locked`, `hasTextLayer`, `bytes`, `ms`. `hasTextLayer` tells whether `/ocr` would have "
        "anything to recognize.",
        "**Note** Blocks the file does not carry are simply absent \u2013 a screenshot has no `exif`, a PDF from a "
        "scanner often has no `title`. GPS coordinates come as positive numbers with `LatitudeRef`/`LongitudeRef` "
        "(N/S, E/W), as the file stores them.",
    });
}

// Sets out where the field list comes from: a `prompt` in the request, a `documentType` with its
// stored prompt, or, for an image with neither, the labels on the form itself. The last case gives
// no stable keys, and `process` makes the opposite statement about itself, so the two notes belong
// together. `{{DOKUMENTTEXT}}` is a literal token the user types; translating it in this text
// would tell readers to send something different.
std::string extract() {
    return joined({
        "**What it does.** Extracts structured fields from raw text \u2013 an incoming email, a pasted letter "
        "\u2013 or from a photographed form.",
        "**Request** `text` (required; may be empty when `data` is given), then either `prompt` with the desired "
        "fields as a JSON structure (the placeholder `{{DOKUMENTTEXT}}` is replaced with the text, without it the "
        "text is appended) or `documentType` to use that type's configured extraction prompt; optional `data` + "
        "`mimeType` for an image, `format`: `json` (default) or `csv`.",
        "**Response** `extraction` (an object) and `documentType`.",
        "**Note** With an image and neither prompt nor matching type, the form is read schema-free \u2013 by its own "
        "labels, with no promise that the next copy yields the same keys. That is the difference to `/process`, "
        "which never reads schema-free.",
    });
}

// The history paragraph gives an order of precedence: a `history` in the request wins, even an
// empty one, and only without it does `session` bring back recorded turns. So sending `[]`
// together with a `session` starts without earlier turns. Trimming works on whole turns from the
// newest back: with a budget of 1000 tokens and turns of 400, 500 and 300, newest first, the first
// two fit at 900 and the oldest is left out.
std::string ask() {
    return joined({
        "**What it does.** Answers a question from the documents of a knowledge store with the configured AI model "
        "and names the sources.",
        "**Request** `question` (required), optional `project` (id or name; the default knowledge store when "
        "omitted), `history` (a list of turns with `role` `user` or `assistant` and `text`) for follow-up "
        "questions, `topK` for the number of excerpts, `session` (any string) to group requests into one thread in "
        "the Requests tab, `trace: true` for the answer trace.",
        "**Response** `answer` and `sources` (each with `document`, `page`, `docId`); with `trace` also the "
        "retrieval hits with ranks, the prompt in parts with token counts, the model call and the citations.",
        "**History** The client owns the conversation: with `history` (even empty) exactly that is used. Without "
        "`history` but with `session`, the server replays the answered turns it recorded for that session. Either "
        "way the history is trimmed to the model's context budget (whole turns, newest first); the trace shows "
        "which turns were kept.",
        "**Note** Local models answer one request at a time \u2013 parallel requests wait, and the trace shows the "
        "wait.",
        pdfParagraph,
    });
}

// Covers two modes of one route. Without `schema` the answer is a list of drafts, counted by
// `suggestions`; with it, that count is ignored and one object arrives in `result`. When the
// model's text is not valid JSON, `result` is `null` and `resultText` still holds the wording, so
// a client has to handle both. Dropped history entries are reported: of three entries with room
// for the newest two, `history.sent` is 2 and `history.dropped` is 1.
std::string draftReply() {
    return joined({
        "**What it does.** Drafts one to three replies to an incoming customer message, grounded in the documents "
        "of a knowledge store.",
        "**Request** `message` (required), optional `project`, `history` (entries with `role` `customer` or "
        "`agent`, `text`, `kind`, `date`, `channel`, `subject`), `context` (looked-up business data such as the "
        "order record, treated as authoritative), `instructions` (style rules for this request), `schema` (the JSON "
        "shape wanted back: an example object or a field description), `suggestions` (1\u20133, default 2, ignored "
        "with `schema`). `message`, `instructions`, `schema` and the texts in `history` may be a string or a JSON "
        "object/array \u2013 JSON is handed to the model formatted.",
        "**History** Each entry needs `role` and `text`; `kind` `memo` marks an internal note the customer never "
        "saw, `summary` an internal summary and `description` the case description (the same words work as "
        "`role`); `date`, `channel` (`email`, `chat`, `phone`) and `subject` are placed in front of the text. There "
        "is no fixed limit: the model's context window minus system prompt, excerpts, `context`, `message` and "
        "answer reserve is the history budget \u2013 whole entries, newest first; older ones are left out, and the "
        "response says how many (`history.dropped`). `context` comes first and is only shortened when it alone "
        "exceeds the window.",
        "**Response** `suggestions` (a list of draft texts), `sources`, `history` (`sent`, `dropped`, "
        "`budgetTokens`, `windowTokens`), `contextClipped`; with `schema` additionally `result` (the model's one "
        "object, `null` when its text was not valid JSON) and `resultText`, its wording.",
        "**Schema** With `schema` the model answers with exactly one JSON object in that shape, grounded like a "
        "draft: in the excerpts, `context` and `history`. It suits a case assessment with several fields \u2013 a "
        "reply in the customer's language, a copy in your language, the next steps, open points, the channel to "
        "answer on. The field names are yours; a short example object with placeholder values works best.",
        "**Note** The knowledge store's chat instructions apply as well. Drafts that only repeat another one are "
        "dropped and one further draft is requested per missing one; a small model may still return fewer than "
        "asked for \u2013 that is its limit, not an error. Prefer `schema` to dictating a JSON shape in "
        "`instructions`: with `schema` the system prompt asks for that one object instead of a list of drafts.",
    });
}

// The sampling rules have an order: the recommended values apply first, a prompt that mentions
// JSON switches to temperature 0.1, and an explicit `temperature` overrides either for the local
// model. For video, `fps` sets the grid and `frames` caps it. Three minutes at 1 frame per second
// would be 180 frames; the cap of 16 spreads them 180 / 16 = 11.25 seconds apart. At about 70
// tokens each, 16 frames cost some 1120 tokens and 128 frames some 8960.
std::string prompt() {
    // The examples are one group with single line breaks inside, so the list stays together under
    // its heading. As separate groups, `joined` would put an empty line between the bullets.
    return joined({
        "**What it does.** A plain call to the configured model: no knowledge store, no excerpts, no sources "
        "\u2013 everything the model should know has to be in the request.",
        "**Request** `prompt` (required), optional `system`, `data` + `mimeType` for an image (Base64), `project` "
        "(only for the request log) and `session`.",
        "**Response** `text`.",
        "**Examples**\n"
        "- A photo to text.\n"
        "- A handwritten form to JSON.\n"
        "- Describe a customer photo for the service team: bike, part, visible damage, the error code on the "
        "display.\n"
        "- Rewrite a reply in a friendlier tone, or shorten it to three sentences.\n"
        "- Turn bullet points into a product description or a formal letter.",
        pdfParagraph,
        "**Sampling** Free prompts use the model's recommended sampling (temperature 1.0, top-p 0.95, top-k 64); if "
        "the prompt mentions JSON, the extraction setting (temperature 0.1) applies. `temperature` (0\u20132) "
        "overrides this per request for the local model. Reason: at 0.1 Gemma tends to repeat itself endlessly in "
        "long descriptions.",
        "**Video** A video under `data` (`mimeType: video/mp4` or another video type) is sampled into single frames "
        "that the model sees as a sequence: `fps` (default 1) is the grid in frames per second, `frames` (default "
        "16) the maximum number, spread evenly over the whole clip, so three minutes with the defaults give one "
        "frame every eleven seconds. There is no fixed upper limit: 128 frames are accepted; memory and time grow "
        "with every frame (about 70 tokens per frame with Gemma 4). Sound is not analyzed. Cloud providers receive "
        "the frames as a series of images.",
        "**File as raw body or form upload** Like `/process`, the file itself can be sent: `Content-Type: "
        "image/jpeg`, `application/pdf` or `video/mp4` with the bytes as the body (`curl --data-binary "
        "@clip.mp4`); `prompt`, `system`, `frames`, `fps`, `temperature`, `project` and `session` then go into the "
        "query string. Or as a form (`multipart/form-data` with one file part and one text part per parameter, "
        "`curl -F file=@clip.mp4 -F prompt=\u2026`), which is what n8n, browsers and FileMaker's Insert from URL "
        "produce by default.",
    });
}

// Has a single required field and no language parameter, because the summary stays in the language
// of the input; `translate` is the route with a choice of language.
std::string summarize() {
    return joined({
        "**What it does.** Condenses a text, typically an email, into two or three sentences in its own language: "
        "what it is about and what the sender wants.",
        "**Request** `text` (required).",
        "**Response** `summary`.",
    });
}

// The target language has a two-step default. With German as the app language, an English text
// goes into German, while a German text goes into English, so that leaving out `targetLanguage`
// does not ask for a translation into the same language. `sections` counts model calls, so a value
// above 1 means the text was split.
std::string translate() {
    return joined({
        "**What it does.** Translates a text or a photographed text into another language without searching the "
        "knowledge store.",
        "**Request** `text`, or `data` + `mimeType` for an image (read with text recognition first), optional "
        "`targetLanguage` as code (`en`) or name (`English`). Without it: into the app language, or into English "
        "when the text already is in the app language.",
        "**Response** `text`, `targetLanguage`, `sections`; `sections` is how often the model was asked; long texts "
        "go in parts.",
    });
}

// Follows the three steps that `GuideCards::workflowSteps` presents: extract, look up, draft. The
// middle step happens in the reader's own system, and the statement that requests carry their full
// context explains why the looked-up data must be sent along with the draft request.
std::string workflow() {
    return "How an incoming customer email becomes a grounded reply draft: Kelvane extracts the key fields, your "
           "system (e.g. FileMaker) looks up the business data, and Kelvane drafts the reply from that data plus the "
           "knowledge store's document store. Kelvane stays stateless \u2013 every request carries its full "
           "context, so parallel requests never mix.";
}

// Model names carry the choice of knowledge store: a store called Service is addressed as
// `kelvane/Service`, while plain `kelvane` asks all of them. `<port>` is left in the text for the
// reader to fill in. The quotes around the JSON keys are escaped inside backticks, so both marks
// are needed in pairs when a key is added.
std::string openAI() {
    return joined({
        "The same interface that OpenAI's chat API uses, so tools such as Open WebUI, LibreChat, n8n, Raycast or "
        "the OpenAI libraries can use Kelvane as a model. Base URL: http://localhost:<port>/v1, API key: the key "
        "of this page. Every knowledge store is a model named `kelvane/` followed by the store's name; `kelvane` "
        "asks all knowledge stores. The answer comes from the document store and is written by the configured "
        "model, with a numbered source list underneath and a `sources` field; `\"append_sources\": false` turns "
        "the list off. `\"stream\": true` is supported; system messages are added as instructions, images only as "
        "data URLs, tool calls are not supported.",
        "`\"instructions\"` in the body adds instructions without changing the question. `POST /v1/embeddings` "
        "turns texts into vectors with the app's embedding model (`\"input\"`: a text or a list of texts, any model "
        "name, `\"encoding_format\": \"base64\"` works). In FileMaker: Configure AI Account with Model Provider "
        "\u201cCustom\u201d, the endpoint address `http://localhost:<port>/v1/` and this key, then Generate "
        "Response from Model with the model `kelvane/` plus the store name. Instructions go into Parameters as an "
        "object with the key `instructions`, because FileMaker adds its own Instructions option to the question, "
        "which then also takes part in the document search; Insert Embedding and Perform Semantic Find work with "
        "the same account.",
        "`\"extra_params\"` (an object), `\"provider_only\"` (a string or a list) and `\"allow_fallbacks\"` "
        "(true/false) override the extra parameters from Settings for this one request; keys in "
        "`\"extra_params\"` win over the same keys in Settings; provider and model stay those of the app. "
        "Protected fields such as model, messages and stream are refused with HTTP 400.",
    });
}

// Shares the `project` convention of `ask`: id or name, with the default knowledge store when it
// is left out.
std::string clip() {
    return joined({
        "**What it does.** Stores a piece of text \u2013 for example a web page from the browser extension \u2013 "
        "as a document in a knowledge store, indexed and searchable at once.",
        "**Request** `text` (required), optional `title`, `url`, `project` (id or name; the default knowledge store "
        "when omitted).",
        "**Response** `stored`, `docId`, `chunks` and `outcome`.",
    });
}

// States that nothing is sent, which readers rely on when they call the route from a script: the
// result is an open draft on the computer that runs the app, and sending stays with the user.
std::string mailDraft() {
    return joined({
        "**What it does.** Opens a reply draft in your mail program on this computer. Nothing is sent.",
        "**Request** `body` (required), optional `to`, `subject`.",
        "**Response** `status` with the value `draft opened`.",
    });
}

// The options mirror the fields of `/process`: `--type` stands for `documentType`, `--no-extract`
// for `extract: false`. The PDF data has the opposite default, though: `/process` returns it
// unless told not to, the command leaves it out unless `--include-data` is given. A change to
// either text has to keep that difference visible.
std::string shortcuts() {
    return "Two commands of the `kelvane` program let a script or a workflow use Kelvane without HTTP: `kelvane "
           "analyze` takes a PDF or an image (optional: `--prompt` for images, `--type` with a document type, "
           "`--no-extract` so that no fields are extracted, `--include-data` so that the PDF data is included) and "
           "prints the same JSON as `/process`; `kelvane ask` takes a question and optionally `--store` with the "
           "knowledge store and prints the answer. They run inside an open Kelvane or on their own. The HTTP "
           "server does not have to be on.";
}

// Separates access to the page from access to a store. The page needs no key but has to be
// switched on, a store has to be shared, and a protected one also expects its password in
// `X-Web-Password`, answering 401 without it. The three conditions are independent, so the text
// names each setting by the place where the user finds it.
std::string web() {
    return joined({
        "**What it does.** Kelvane serves a small web page at `/web`: colleagues on the local network pick a shared "
        "knowledge store and ask questions; the answer streams in with its sources, and every cited document can "
        "be viewed page by page and downloaded. No key: the page is switched on once under Settings \u203a HTTP "
        "Interface, then knowledge stores are shared one by one in their \u201cWeb\u201d tab, with an address name (a "
        "slug after `/web/`) and, optionally, a password.",
        "**Routes** `GET /web` the page, `GET /web/<name>` the page with that knowledge store selected; `GET "
        "/web/projects` the shared stores with `id`, `name`, `slug`, `protected`; `POST /web/ask` with `project`, "
        "`question`, `session`, `history`, answered as server-sent events in the format of "
        "`/v1/chat/completions`; `GET /web/page?doc=<id>&page=<n>` a cited page as PNG; `GET /web/file?doc=<id>` "
        "the document itself. A protected knowledge store expects its password in the header `X-Web-Password` "
        "(401 without it); the browser page remembers it per store.",
        "**Note** For other computers and phones the option \u201cAllow access from other devices on the "
        "network\u201d must be on. The connection is unencrypted \u2013 use it on a network you trust, and a VPN "
        "for home office.",
    });
}

// The 3.1 here is the version of the OpenAPI format, not that of the description itself. The
// latter stands in `GuideCards` as `openapiVersion`, next to the counts of paths and operations;
// this text names none of them, so they can change without an edit here.
std::string openapi() {
    return joined({
        "**What it does.** Kelvane serves a machine-readable description of the whole interface in the OpenAPI 3.1 "
        "format \u2013 every route with parameters, request and response schemas, error codes, the three kinds of "
        "keys and realistic examples \u2013 to load into Swagger UI, Postman, Bruno, Insomnia or n8n, to generate "
        "a client from, or to hand to a developer or an AI assistant. It is the contract.",
        "**Routes** `GET /openapi.json` and `GET /openapi.yaml` (also `.yml`) \u2013 no key; the `servers` entry "
        "already carries the address you called. The document is embedded in the app and versioned with it.",
        "**Note** The description tells which routes exist; the keys are still needed to call them. Routes behind "
        "the admin key are marked as such.",
    });
}

}  // namespace

// Returns a view of a constant with static storage, so callers may hold it for the whole run and
// have nothing to free. To join it with other text they need a string of their own.
std::string_view IntroTexts::adminParagraph() {
    return adminKeyParagraph;
}

std::string_view IntroTexts::pdfInsteadOfImage() {
    return pdfParagraph;
}

// Builds a new string on each call and caches nothing, so the caller owns the result. The named
// cases are the pages with their own builder; everything else is treated as an admin page. A new
// page that is not behind the admin key therefore needs a case here, or it would open with the
// paragraph about the second key.
std::string IntroTexts::introText(Endpoint page) {
    switch (page) {
        case Endpoint::recipes: return recipes();
        case Endpoint::ping: return ping();
        case Endpoint::process: return process();
        case Endpoint::ocr: return ocr();
        case Endpoint::metadata: return metadata();
        case Endpoint::extract: return extract();
        case Endpoint::ask: return ask();
        case Endpoint::draftReply: return draftReply();
        case Endpoint::prompt: return prompt();
        case Endpoint::summarize: return summarize();
        case Endpoint::translate: return translate();
        case Endpoint::workflow: return workflow();
        case Endpoint::openAI: return openAI();
        case Endpoint::clip: return clip();
        case Endpoint::mailDraft: return mailDraft();
        case Endpoint::shortcuts: return shortcuts();
        case Endpoint::web: return web();
        case Endpoint::openapi: return openapi();
        // For `Endpoint::adminNotes` this gives the key paragraph, an empty line and "Notes: one
        // free-text note per document." The key paragraph comes first so that readers learn about
        // real data being changed before they read what the page covers.
        default: return joined({adminKeyParagraph, adminTopic(page)});
    }
}

}  // namespace kelvane::apidocs
