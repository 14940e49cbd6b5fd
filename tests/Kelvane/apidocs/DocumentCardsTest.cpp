/*
 * Checks the documentation cards for the process, OCR and metadata endpoints: the curl text they
 * show, the controls they offer and the requests built from the same choices. The card tests fill
 * an APIDocumentationState, pass it to DocumentCards with a fixed ExampleContext and compare the
 * returned text and rows with literals. The request tests call the static functions directly and
 * compare path, media type and JSON body. Tables of cases cover the rules that depend on file
 * kind, store and prompt. The tests share no state, and the paths in them name files that they
 * never create.
 */
#include "Kelvane/apidocs/DocumentCards.h"

#include <gtest/gtest.h>

using namespace kelvane;
using namespace kelvane::apidocs;

namespace {

// The first value starts the URLs and the second becomes the bearer token in the expected curl
// texts. The default process example names no project although this context carries "Office",
// because that parameter follows processProjectDraft in the state.
ExampleContext kontext() {
    return {"http://localhost:8787", "key-1", "admin-1", "Office", "curl"};
}

// Fields other than the running flag keep their defaults, so a test that sets one draft sees the
// effect of that draft alone.
APIDocumentationState running() {
    APIDocumentationState state;
    state.apiServer.isRunning = true;
    return state;
}

// Returns the first row of the given kind; an empty name matches any name, which suits buttons.
// The pointer leads into card.controls, so it is valid only as long as the card. For a card built
// inside an expression that means until the end of that expression. Null means that the card has
// no such row.
const ControlRow* control(const DocCard& card, std::string_view name, ControlKind kind) {
    for (const auto& row : card.controls)
        if (row.kind == kind && (name.empty() || row.name == name)) return &row;
    return nullptr;
}

TEST(DocumentCards, ProcessDefaultsSendTheExamplePdfAsRawBody) {
    const auto state = running();
    const auto cards = DocumentCards::processCards(state, kontext());
    ASSERT_EQ(cards.size(), 1u);
    const auto& card = cards[0];
    EXPECT_EQ(card.id, "process-post");
    EXPECT_EQ(card.method, Method::post);
    // Without a chosen file the example falls back to the name document.pdf, both in the query and
    // after the @.
    EXPECT_EQ(card.curl,
              "curl -X POST \"http://localhost:8787/process?filename=document.pdf\" \\\n"
              "  -H \"Authorization: Bearer key-1\" \\\n"
              "  -H \"Content-Type: application/pdf\" \\\n"
              "  --data-binary \"@document.pdf\"");
    const auto* run = control(card, "", ControlKind::runButton);
    // The assertion ends the test here if the row is missing, so the pointer is not followed when
    // null.
    ASSERT_TRUE(run);
    EXPECT_FALSE(run->enabled) << "no file chosen";
    EXPECT_TRUE(control(card, "project", ControlKind::parameterField));
    // The prompt field is absent for the PDF kind, which is the default of a fresh state.
    EXPECT_FALSE(control(card, "prompt", ControlKind::parameterField));
    const auto* choose = control(card, "", ControlKind::fileButton);
    ASSERT_TRUE(choose);
    EXPECT_EQ(choose->value, "No file chosen");
    EXPECT_EQ(choose->title, "Choose File\u2026");
    const auto* kind = control(card, "processKind", ControlKind::segmentedPicker);
    ASSERT_TRUE(kind);
    EXPECT_EQ(kind->value, "pdf");
    EXPECT_EQ(kind->options.size(), 3u);
    EXPECT_EQ(kind->options[2], (std::pair<std::string, std::string>{"json", "JSON (general)"}));
    EXPECT_NE(card.fm.displayText.find("Base64Encode ( YourTable::Container )"), std::string::npos);
    EXPECT_NE(card.fm.displayText.find("application/pdf"), std::string::npos);
    // Three line breaks in a row would show as two blank lines, so paragraphs are at most one
    // blank line apart.
    EXPECT_EQ(card.description.find("\n\n\n"), std::string::npos);
    // Searching backwards from position 0 can match only at position 0, so this tests how the text
    // begins.
    EXPECT_EQ(card.description.rfind("Analyzes a PDF or an image", 0), 0u);

    // A copy, so that the card built without a file stays available for the comparison of the
    // FileMaker text below.
    auto chosen = state;
    chosen.processFileURL = "/home/a/Scan 1.pdf";
    const auto card2 = DocumentCards::processCards(chosen, kontext())[0];
    EXPECT_TRUE(control(card2, "", ControlKind::runButton)->enabled);
    EXPECT_EQ(control(card2, "", ControlKind::fileButton)->value, "Scan 1.pdf");
    // The same name is written in two ways: the query needs the space as %20, while the path after
    // the @ is read by curl as a file name and keeps the space inside its double quotes.
    EXPECT_NE(card2.curl.find("?filename=Scan%201.pdf\""), std::string::npos);
    EXPECT_NE(card2.curl.find("--data-binary \"@/home/a/Scan 1.pdf\""), std::string::npos);
    EXPECT_EQ(card2.fm, card.fm) << "the FileMaker example follows no choice";
    // The file is still chosen here, so the run in progress alone must disable the button.
    chosen.isRunning = true;
    EXPECT_FALSE(control(DocumentCards::processCards(chosen, kontext())[0], "", ControlKind::runButton)->enabled);
}

TEST(DocumentCards, ProcessExampleFollowsKindStoreAndPrompt) {
    // The file is optional: without one, the example uses a placeholder name that depends on the
    // kind. firstLine is everything before the first backslash continuation, which for JSON spans
    // two lines, and lastLine is the last option without its indentation.
    struct Case {
        const char* name;
        ProcessKind kind;
        std::string project;
        std::string prompt;
        std::optional<std::string> file;
        std::string firstLine;
        std::string lastLine;
    };
    // White space around a store or prompt is trimmed before encoding, and a value of nothing else
    // drops its parameter. In the JSON cases the first printf opens the object up to the quote
    // that starts the data value, base64 fills in the file and the last printf closes it, so data
    // has to be the last member. An apostrophe in a value has to leave and re-enter the
    // single-quoted shell text, hence it'\''s.
    for (const auto& c : std::vector<Case>{
             {"image without a file", ProcessKind::image, "", "a b&c", std::nullopt,
              "curl -X POST \"http://localhost:8787/process?filename=photo.jpg&prompt=a%20b%26c\"",
              "--data-binary \"@photo.jpg\""},
             {"a pdf never names the prompt", ProcessKind::pdf, "", "describe", std::nullopt,
              "curl -X POST \"http://localhost:8787/process?filename=document.pdf\"",
              "--data-binary \"@document.pdf\""},
             {"umlaut and space in the store", ProcessKind::pdf, " B\u00fcro Nord ", "", std::nullopt,
              "curl -X POST \"http://localhost:8787/process?filename=document.pdf&project=B\u00fcro%20Nord\"",
              "--data-binary \"@document.pdf\""},
             {"white space only counts as empty", ProcessKind::image, " \n ", "\t ", std::nullopt,
              "curl -X POST \"http://localhost:8787/process?filename=photo.jpg\"", "--data-binary \"@photo.jpg\""},
             // The file is piped in, so that any size fits.
             {"json defaults", ProcessKind::json, "", "", std::nullopt,
              "{ printf '%s' '{\"filename\":\"document.pdf\",\"mimeType\":\"application/pdf\",\"data\":\"'; "
              "base64 -w0 \"document.pdf\"; printf '\"}'; } |\ncurl -X POST http://localhost:8787/process",
              "--data-binary @-"},
             {"json escapes", ProcessKind::json, "Say \"hi\"", "it's \"x\" a\\b", std::nullopt,
              "{ printf '%s' '{\"filename\":\"document.pdf\",\"mimeType\":\"application/pdf\",\"project\":\"Say "
              "\\\"hi\\\"\",\"prompt\":\"it'\\''s \\\"x\\\" a\\\\b\",\"data\":\"'; base64 -w0 "
              "\"document.pdf\"; printf '\"}'; } |\ncurl -X POST http://localhost:8787/process",
              "--data-binary @-"},
             {"json with a HEIC photo", ProcessKind::json, "", "", "/p/IMG 1.HEIC",
              "{ printf '%s' '{\"filename\":\"IMG 1.HEIC\",\"mimeType\":\"image/heic\",\"data\":\"'; base64 -w0 "
              "\"/p/IMG 1.HEIC\"; printf '\"}'; } |\ncurl -X POST http://localhost:8787/process",
              "--data-binary @-"},
         }) {
        SCOPED_TRACE(c.name);
        auto state = running();
        state.processKind = c.kind;
        state.processProjectDraft = c.project;
        state.processPromptDraft = c.prompt;
        state.processFileURL = c.file;
        const auto curl = DocumentCards::curlProcess(state, kontext());
        // The JSON pipe line ends in a bar and not in a backslash, so the cut falls after the curl
        // line that follows it.
        const auto first = curl.substr(0, curl.find(" \\\n"));
        // The three skipped characters are the line break and the two spaces of indentation.
        const auto last = curl.substr(curl.rfind("\n  ") + 3);
        EXPECT_EQ(first, c.firstLine);
        EXPECT_EQ(last, c.lastLine);
        // The raw forms have four lines and thus three breaks; the pipe line in front of the JSON
        // form adds one more.
        EXPECT_EQ(std::count(curl.begin(), curl.end(), '\n'), c.kind == ProcessKind::json ? 4 : 3);
        const auto card = DocumentCards::processCards(state, kontext())[0];
        EXPECT_EQ(control(card, "prompt", ControlKind::parameterField) != nullptr, c.kind != ProcessKind::pdf);
    }
}

TEST(DocumentCards, ChoosingAFileSetsTheKindFromItsExtensionUnlessJson) {
    // The extension is compared without regard to case, and a path without one counts as an image.
    // JSON stays JSON whatever is chosen, since that kind takes PDFs and images alike.
    struct Case {
        ProcessKind before;
        const char* path;
        ProcessKind after;
    };
    for (const auto& c : std::vector<Case>{
             {ProcessKind::pdf, "/a/SCAN.PDF", ProcessKind::pdf},
             {ProcessKind::image, "/a/SCAN.PDF", ProcessKind::pdf},
             {ProcessKind::pdf, "/a/photo.jpg", ProcessKind::image},
             {ProcessKind::pdf, "/a/noextension", ProcessKind::image},
             {ProcessKind::json, "/a/IMG.heic", ProcessKind::json},
             {ProcessKind::json, "/a/x.pdf", ProcessKind::json},
         }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DocumentCards::kindAfterChoice(c.before, c.path), c.after);
    }
    EXPECT_EQ(DocumentCards::processFilters(ProcessKind::pdf).size(), 1u);
    // The filters are searched for a pattern that must not be there: the PDF dialog offers no
    // JPEG, the image dialog no PDF, and the JSON dialog has to offer both sorts.
    EXPECT_EQ(DocumentCards::processFilters(ProcessKind::pdf)[0].find("*.jpg"), std::string::npos);
    EXPECT_EQ(DocumentCards::processFilters(ProcessKind::image)[0].find("*.pdf"), std::string::npos);
    EXPECT_NE(DocumentCards::processFilters(ProcessKind::json)[0].find("*.pdf"), std::string::npos);
    EXPECT_NE(DocumentCards::processFilters(ProcessKind::json)[0].find("*.heic"), std::string::npos);
}

TEST(DocumentCards, ProcessRequestsByKind) {
    // The expected request holds the path with its query, the content type and, for the JSON kind
    // only, a body; nullopt means that the file itself is the body.
    struct Case {
        const char* name;
        ProcessKind kind;
        std::string project;
        std::string prompt;
        FileRequest expected;
    };
    // The space and the ampersand must be encoded in the query, or the name would end early at the
    // &. The umlaut stays as it is, and in the JSON body the whole name stays unchanged.
    const std::string path = "/f/a b&c \u00e4.pdf";
    // The media type is passed in separately, so even the image kind keeps application/pdf here.
    // JSON objects compare without regard to member order. Unlike the curl example, the request
    // body also carries extract.
    for (const auto& c : std::vector<Case>{
             {"pdf drops the prompt",
              ProcessKind::pdf,
              " Office ",
              "describe",
              {"/process?filename=a%20b%26c%20\u00e4.pdf&project=Office", "application/pdf", std::nullopt}},
             {"image carries it after the store",
              ProcessKind::image,
              "Office",
              " the bike ",
              {"/process?filename=a%20b%26c%20\u00e4.pdf&project=Office&prompt=the%20bike", "application/pdf",
               std::nullopt}},
             {"image without a prompt",
              ProcessKind::image,
              "",
              " ",
              {"/process?filename=a%20b%26c%20\u00e4.pdf", "application/pdf", std::nullopt}},
             {"json with both",
              ProcessKind::json,
              "Office",
              "it's \"x\" a\\b",
              {"/process", "application/json",
               nlohmann::json{{"filename", "a b&c \u00e4.pdf"},
                              {"mimeType", "application/pdf"},
                              {"data", "QUJD"},
                              {"extract", true},
                              {"project", "Office"},
                              {"prompt", "it's \"x\" a\\b"}}}},
             {"json without either",
              ProcessKind::json,
              " ",
              "",
              {"/process", "application/json",
               nlohmann::json{{"filename", "a b&c \u00e4.pdf"},
                              {"mimeType", "application/pdf"},
                              {"data", "QUJD"},
                              {"extract", true}}}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DocumentCards::processRequest(c.kind, path, "application/pdf", c.project, c.prompt, "QUJD"),
                  c.expected);
    }
}

TEST(DocumentCards, OcrAndMetadataCardsAreFixed) {
    auto state = running();
    // The first card is copied out of the returned vector, so it outlives that temporary and can
    // be compared with later cards.
    const auto ocr = DocumentCards::ocrCards(state, kontext())[0];
    EXPECT_EQ(ocr.id, "ocr-post");
    EXPECT_EQ(ocr.description.rfind("Reads the text of an image or PDF with the text recognition on this computer.", 0),
              0u);
    EXPECT_EQ(ocr.curl,
              "{ printf '%s' '{\"mimeType\":\"application/pdf\",\"fast\":true,\"data\":\"'; base64 -w0 scan.pdf; "
              "printf '\"}'; } |\n"
              "curl -X POST http://localhost:8787/ocr \\\n"
              "  -H \"Authorization: Bearer key-1\" \\\n"
              "  -H \"Content-Type: application/json\" \\\n"
              "  --data-binary @-");
    // The curl example asks for the fast mode, but the FileMaker example leaves that member out.
    EXPECT_EQ(ocr.fm.displayText.find("fast"), std::string::npos);
    const auto metadata = DocumentCards::metadataCards(state, kontext())[0];
    EXPECT_EQ(metadata.id, "metadata-post");
    EXPECT_EQ(metadata.curl,
              "curl -X POST http://localhost:8787/metadata \\\n"
              "  -H \"Authorization: Bearer key-1\" \\\n"
              "  -H \"Content-Type: image/jpeg\" \\\n"
              "  --data-binary @photo.jpg");
    EXPECT_NE(metadata.fm.displayText.find("image/jpeg"), std::string::npos);
    for (const auto* card : {&ocr, &metadata}) {
        // The single button both chooses and runs, so it is enabled without a file and shows no
        // file name.
        ASSERT_EQ(card->controls.size(), 1u);
        EXPECT_EQ(card->controls[0].kind, ControlKind::fileButton);
        EXPECT_EQ(card->controls[0].title, "Choose File & Run\u2026");
        EXPECT_EQ(card->controls[0].symbol, "play.fill");
        EXPECT_TRUE(card->controls[0].enabled);
        EXPECT_TRUE(card->controls[0].value.empty());
    }
    // A chosen process file changes neither example; a run in flight disables both buttons.
    state.processFileURL = "/x/y.png";
    state.isRunning = true;
    EXPECT_EQ(DocumentCards::ocrCards(state, kontext())[0].curl, ocr.curl);
    EXPECT_EQ(DocumentCards::metadataCards(state, kontext())[0].curl, metadata.curl);
    EXPECT_FALSE(DocumentCards::ocrCards(state, kontext())[0].controls[0].enabled);
    // Cleared first, so that reading a file is the only thing left that can disable the button.
    state.isRunning = false;
    state.readingFile = true;
    EXPECT_FALSE(DocumentCards::metadataCards(state, kontext())[0].controls[0].enabled);
}

TEST(DocumentCards, OcrAndMetadataRequestsTakeTheirMediaTypes) {
    // OCR is told only PDF or JPEG, so a PNG and a HEIF both go out as image/jpeg there, while
    // metadata keeps the type that matches the extension. A name without an extension falls back
    // to image/jpeg in both.
    struct Case {
        const char* path;
        std::string ocrType;
        std::string metadataType;
        std::string metadataPath;
    };
    for (const auto& c : std::vector<Case>{
             {"/a/shot.png", "image/jpeg", "image/png", "/metadata?filename=shot.png"},
             {"/a/SCAN.PDF", "application/pdf", "application/pdf", "/metadata?filename=SCAN.PDF"},
             {"/a/IMG.HEIF", "image/jpeg", "image/heic", "/metadata?filename=IMG.HEIF"},
             {"/a/noextension", "image/jpeg", "image/jpeg", "/metadata?filename=noextension"},
             {"/a/a b&c.jpg", "image/jpeg", "image/jpeg", "/metadata?filename=a%20b%26c.jpg"},
             {"/a/Gr\u00fc\u00dfe.jpg", "image/jpeg", "image/jpeg", "/metadata?filename=Gr\u00fc\u00dfe.jpg"},
         }) {
        SCOPED_TRACE(c.path);
        const auto ocr = DocumentCards::ocrRequest(c.path, "QUJD");
        EXPECT_EQ(ocr.path, "/ocr");
        ASSERT_TRUE(ocr.json);
        EXPECT_EQ((*ocr.json)["mimeType"], c.ocrType);
        EXPECT_EQ((*ocr.json)["data"], "QUJD");
        // The size pins the body to the two members checked above and one more, so an added member
        // fails the test.
        EXPECT_EQ(ocr.json->size(), 3u);
        const auto metadata = DocumentCards::metadataRequest(c.path);
        EXPECT_EQ(metadata.contentType, c.metadataType);
        EXPECT_EQ(metadata.path, c.metadataPath);
        // No JSON means that the file goes out raw, with its name in the query.
        EXPECT_FALSE(metadata.json);
    }
}

TEST(DocumentCards, TheClientLimitCountsWhatGoesOut) {
    constexpr std::uint64_t limit = 104'857'600;
    // Base64 turns three bytes into four characters, so 78,643,200 bytes become 78,643,200 / 3 * 4
    // = 104,857,600, which still fits because the limit itself is allowed. One byte more starts
    // another group of four and exceeds it.
    struct Case {
        std::uintmax_t bytes;
        bool asBase64;
        bool exceeds;
    };
    for (const auto& c : std::vector<Case>{
             {0, false, false},
             {limit, false, false},
             {limit + 1, false, true},
             {78'643'200, true, false},  // exactly the limit once encoded
             {78'643'201, true, true},
             {limit, true, true},
         }) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(DocumentCards::exceedsLimit(c.bytes, c.asBase64, limit), c.exceeds);
    }
    EXPECT_EQ(DocumentCards::base64(""), "");
    // Four bytes are one full group, QUJD, and a single byte left over, which takes two characters
    // and two padding signs.
    EXPECT_EQ(DocumentCards::base64("ABCD"), "QUJDRA==");
    // The length is given because a string built from the bare literal would end at its leading
    // zero byte. Two bytes leave one padding sign.
    EXPECT_EQ(DocumentCards::base64(std::string("\0\xff", 2)), "AP8=");
}

}  // namespace
