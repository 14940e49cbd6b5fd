// The document pages' file runs against a loopback recorder: what each run
// reads and sends, the chooser's answers, the client's size limit and the silent stops; and
// the extract and ask runs, which send their drafts as typed.
#include "tests/Kelvane/apidocs/ui/APIDocsFixture.h"

#include "Kelvane/apidocs/DocumentCards.h"
#include "Kelvane/ui/FileChooser.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "tests/support/RoutedServer.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

using namespace kelvane;
using namespace kelvane::apidocs;
using namespace kelvane::testing;

namespace {

using K = SettingsKeys;

// Runs the document pages' actions on real files in a temporary home and checks the requests they
// send and the texts they leave. Each test starts a recorder or takes a closed port, passes the
// port to make(), sets drafts or a scripted chooser answer, and calls trigger(). It then waits in
// finished() and reads lastSent() or the state's responseText. Before make() there is no model.
// The sent list is shared with the sending side and is read under gateMutex.
struct DocumentRuns : APIDocsFixture {
    std::unique_ptr<APIDocumentationViewModel> model;
    // The base class is built before this member, so home already has its path here.
    std::filesystem::path files = home.path() / "files";

    DocumentRuns() { std::filesystem::create_directories(files); }
    // Tests keep their recorder as a local, so it is gone by now. What is still held or running
    // must end before the model does.
    ~DocumentRuns() override {
        release();
        settle();
        model.reset();
    }
    void make(int port) {
        settings.set(K::apiServerPort, port);
        EXPECT_TRUE(settings.setSecret(K::apiServerKey, "key-1"));
        EXPECT_TRUE(settings.setSecret(K::apiServerAdminKey, "admin-1"));
        registerBuiltInCards();
        model = std::make_unique<APIDocumentationViewModel>(services());
    }
    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        const auto path = files / name;
        writeFile(path, bytes);
        return path;
    }
    // A run first reads its file and then sends. Waiting for one of the two flags alone could end
    // in the wrong stage.
    bool finished() {
        return until([&] { return !model->state().isRunning && !model->state().readingFile; });
    }
    platform::HttpRequest lastSent() {
        std::lock_guard lock(gateMutex);
        return sent.back();
    }
    std::size_t sentCount() {
        std::lock_guard lock(gateMutex);
        return sent.size();
    }
    // Compares names exactly, including case, and takes the first match. The fallback text tells a
    // missing header from an empty one in a failed check.
    static std::string header(const platform::HttpRequest& request, const std::string& name) {
        for (const auto& [key, value] : request.headers)
            if (key == name) return value;
        return "<none>";
    }
};

// A missing request or one that is not an open dialog throws here and so fails the test.
QStringList filters(const FileChooser::Script& script, std::size_t index) {
    return std::get<FileChooser::OpenRequest>(script.requests().at(index)).nameFilters;
}

// The length is given because the bytes contain a NUL, at which a plain C string would end. The 14
// bytes are the 13 written ones and the literal's closing NUL. With \xff among them the content is
// not valid UTF-8 either, so treating it as text would show.
const std::string pdfBytes = std::string("%PDF-1.4\n\0\xff\r\n", 14);

TEST_F(DocumentRuns, ProcessSendsTheChosenFileInTheFormOfItsKind) {
    RoutedServer recorder;
    make(recorder.port());
    const auto pdf = file("a b&c \u00e4.pdf", pdfBytes);
    const std::string base = "http://localhost:" + std::to_string(recorder.port());
    struct Case {
        const char* name;
        ProcessKind kind;
        std::string project;
        std::string prompt;
        std::string url;
        // Without a value the request must carry the raw file instead of JSON.
        std::optional<nlohmann::json> body;
    };
    // The space becomes %20, the ampersand %26 so that it does not start a new parameter, and the
    // umlaut its two UTF-8 bytes C3 A4.
    const std::string encodedName = "a%20b%26c%20%C3%A4.pdf";
    // Drafts are trimmed and blank ones left out: " Office " is sent as project=Office, and a
    // prompt of one space gives no parameter. The pdf form drops the prompt even when one is
    // typed, the image form adds it to the URL. The json form puts everything into the body and
    // leaves the URL without parameters.
    for (const auto& c : std::vector<Case>{
             {"pdf with store and prompt", ProcessKind::pdf, " Office ", "the bike",
              base + "/process?filename=" + encodedName + "&project=Office", std::nullopt},
             {"pdf alone", ProcessKind::pdf, "", "", base + "/process?filename=" + encodedName, std::nullopt},
             {"image with both", ProcessKind::image, "Office", " the bike ",
              base + "/process?filename=" + encodedName + "&project=Office&prompt=the%20bike", std::nullopt},
             {"image with an empty prompt", ProcessKind::image, "", " ", base + "/process?filename=" + encodedName,
              std::nullopt},
             {"json with both", ProcessKind::json, "Office", "it's \"x\"", base + "/process",
              nlohmann::json{{"filename", "a b&c \u00e4.pdf"},
                             {"mimeType", "application/pdf"},
                             {"data", base64Encode(std::vector<std::uint8_t>(pdfBytes.begin(), pdfBytes.end()))},
                             {"extract", true},
                             {"project", "Office"},
                             {"prompt", "it's \"x\""}}},
             {"json alone", ProcessKind::json, "", "", base + "/process",
              nlohmann::json{{"filename", "a b&c \u00e4.pdf"},
                             {"mimeType", "application/pdf"},
                             {"data", base64Encode(std::vector<std::uint8_t>(pdfBytes.begin(), pdfBytes.end()))},
                             {"extract", true}}},
         }) {
        SCOPED_TRACE(c.name);
        auto& state = model->mutableState();
        state.processFileURL = pdf.string();
        state.processKind = c.kind;
        state.processProjectDraft = c.project;
        state.processPromptDraft = c.prompt;
        // The sent list grows over the cases, so each one is measured against the count before it.
        const auto before = sentCount();
        model->trigger("process");
        ASSERT_TRUE(finished());
        ASSERT_EQ(sentCount(), before + 1);
        const auto request = lastSent();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.url, c.url);
        EXPECT_EQ(header(request, "Authorization"), "Bearer key-1");
        EXPECT_EQ(header(request, "X-API-Key"), "key-1");
        if (c.body) {
            EXPECT_EQ(header(request, "Content-Type"), "application/json");
            // Parsed before comparing, so the order of the keys does not matter but an extra or
            // missing key does.
            EXPECT_EQ(nlohmann::json::parse(request.body), *c.body);
        } else {
            // Also holds for the image kind: the type follows the file's name, not the chosen
            // kind.
            EXPECT_EQ(header(request, "Content-Type"), "application/pdf");
            EXPECT_EQ(request.body, pdfBytes) << "the raw bytes unchanged";
        }
        EXPECT_TRUE(model->state().responseText) << "the recorder's reply is shown";
    }
    // Without a chosen file the run does nothing.
    model->mutableState().processFileURL.reset();
    const auto before = sentCount();
    model->trigger("process");
    // There is no run whose end could be awaited, so pending work is drained before counting.
    settle();
    EXPECT_EQ(sentCount(), before);
}

TEST_F(DocumentRuns, ChoosingTheProcessFileFollowsTheKind) {
    RoutedServer recorder;
    make(recorder.port());
    FileChooser::Script script;
    // One answer for each time the dialog opens, taken in this order. The script is not handed to
    // the model; it answers as long as it is alive.
    script.answer({"/p/SCAN.PDF"}).answer({"/p/IMG_1.HEIC"}).answer({"/p/IMG_1.HEIC"}).cancel();
    model->setDraft("processKind", "image");
    model->trigger("process-choose");
    EXPECT_EQ(model->state().processKind, ProcessKind::pdf) << "a capital PDF counts as PDF";
    EXPECT_EQ(model->state().processFileURL, "/p/SCAN.PDF");
    // The kind is pdf after the first choice, and the HEIC file turns it to image. Of the three
    // kinds only json survives a choice of file, as it can carry either sort.
    model->trigger("process-choose");
    EXPECT_EQ(model->state().processKind, ProcessKind::image);
    model->setDraft("processKind", "json");
    model->trigger("process-choose");
    EXPECT_EQ(model->state().processKind, ProcessKind::json) << "json stays";
    // cards() builds the cards of the selected page, so the page must be selected before the curl
    // example is read.
    model->setSelection(Endpoint::process);
    const auto cards = model->cards();
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_NE(cards[0].curl.find("\"mimeType\":\"image/heic\""), std::string::npos);
    model->trigger("process-choose");
    EXPECT_EQ(model->state().processFileURL, "/p/IMG_1.HEIC") << "a cancel keeps the file";
    ASSERT_EQ(script.requests().size(), 4u);
    // The filters belong to the kind in force when the dialog opened: image for the first request,
    // json for the last, whatever file was chosen afterwards.
    EXPECT_EQ(filters(script, 0),
              QStringList(QString::fromStdString(DocumentCards::processFilters(ProcessKind::image)[0])));
    EXPECT_EQ(filters(script, 3),
              QStringList(QString::fromStdString(DocumentCards::processFilters(ProcessKind::json)[0])));
    // An unknown name is ignored and the previous kind stays.
    model->setDraft("processKind", "nonsense");
    EXPECT_EQ(model->state().processKind, ProcessKind::json);
}

TEST_F(DocumentRuns, OcrSendsBase64AndMetadataTheRawFile) {
    RoutedServer recorder;
    recorder.route("/ocr", RoutedServer::reply(200, "{\"text\":\"Hello\"}"));
    make(recorder.port());
    const std::string base = "http://localhost:" + std::to_string(recorder.port());
    struct Case {
        const char* name;
        std::string ocrType;
        std::string metadataType;
        std::string metadataUrl;
    };
    // The two runs choose types differently. OCR sends application/pdf for a PDF and image/jpeg
    // for the other names here, while metadata tells png and heic apart and falls back to
    // image/jpeg without an extension. All files hold the same bytes, so the type comes from the
    // name alone, in either case.
    for (const auto& c : std::vector<Case>{
             {"shot.png", "image/jpeg", "image/png", base + "/metadata?filename=shot.png"},
             {"SCAN.PDF", "application/pdf", "application/pdf", base + "/metadata?filename=SCAN.PDF"},
             {"IMG.HEIF", "image/jpeg", "image/heic", base + "/metadata?filename=IMG.HEIF"},
             {"noextension", "image/jpeg", "image/jpeg", base + "/metadata?filename=noextension"},
             {"a b&c.jpg", "image/jpeg", "image/jpeg", base + "/metadata?filename=a%20b%26c.jpg"},
         }) {
        SCOPED_TRACE(c.name);
        const auto path = file(c.name, pdfBytes);
        FileChooser::Script script;
        // The first answer serves the OCR run, the second the metadata run.
        script.answer({path}).answer({path});
        model->trigger("ocr-file");
        ASSERT_TRUE(finished());
        auto request = lastSent();
        EXPECT_EQ(request.url, base + "/ocr");
        EXPECT_EQ(header(request, "Content-Type"), "application/json");
        EXPECT_EQ(
            nlohmann::json::parse(request.body),
            (nlohmann::json{{"filename", c.name},
                            {"mimeType", c.ocrType},
                            {"data", base64Encode(std::vector<std::uint8_t>(pdfBytes.begin(), pdfBytes.end()))}}));
        // The reply arrived on one line; a JSON reply is shown indented by two spaces.
        EXPECT_EQ(model->state().responseText, "{\n  \"text\": \"Hello\"\n}");

        model->trigger("metadata-file");
        ASSERT_TRUE(finished());
        request = lastSent();
        EXPECT_EQ(request.url, c.metadataUrl);
        EXPECT_EQ(header(request, "Content-Type"), c.metadataType);
        EXPECT_EQ(header(request, "X-API-Key"), "key-1");
        EXPECT_EQ(request.body, pdfBytes);
        ASSERT_EQ(script.requests().size(), 2u);
        EXPECT_NE(filters(script, 0).join(" ").indexOf("*.pdf"), -1);
        EXPECT_NE(filters(script, 1).join(" ").indexOf("*.png"), -1);
    }
}

TEST_F(DocumentRuns, ACancelledPanelKeepsTheResponseAndAFileThatCannotBeReadOrIsTooBigIsNotSent) {
    RoutedServer recorder;
    make(recorder.port());
    model->mutableState().responseText = "earlier";
    const auto huge = files / "huge.pdf";
    {
        writeFile(huge, "");
        // Sets the size without writing the content, so the big file costs hardly any time.
        std::filesystem::resize_file(huge, 101ull * 1024 * 1024);
    }
    {
        // The script lives in its own block, so it no longer answers when the later cases set up
        // theirs.
        FileChooser::Script script;
        script.cancel();
        model->trigger("ocr-file");
    }
    EXPECT_EQ(model->state().responseText, "earlier") << "a cancelled panel ends silently";
    // A file that cannot be read says so: the earlier reply is not this run's.
    const auto pipe = files / "pipe.pdf";
    // Opening a named pipe for reading normally blocks until somebody writes to it. A run that
    // simply opened the file would hang and never finish.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const auto locked = file("locked.pdf", pdfBytes);
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    // Root may read a file without permissions, so the locked case is used only if opening it
    // really fails.
    const bool rootReadsAnyway = std::ifstream(locked).good();
    struct Case {
        std::filesystem::path chosen;
        const char* action;
    };
    // A missing file, a directory and a pipe, spread over the actions that read files, including
    // the one for adding a document.
    std::vector<Case> cases = {{files / "missing.pdf", "metadata-file"},
                               {files, "ocr-file"},
                               {pipe, "ocr-file"},
                               {pipe, "metadata-file"},
                               {pipe, "admin-documents-add"}};
    if (!rootReadsAnyway) cases.push_back({locked, "ocr-file"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen.filename().string() + " " + c.action);
        model->mutableState().responseText = "earlier";
        FileChooser::Script script;
        script.answer({c.chosen});
        model->trigger(c.action);
        ASSERT_TRUE(finished());
        ASSERT_TRUE(model->state().responseText);
        // Only the beginning is fixed, the file's name in curly quotes. The reason after it
        // differs between the cases.
        EXPECT_TRUE(model->state().responseText->starts_with("\u201C" + c.chosen.filename().string() +
                                                             "\u201D could not be read: "))
            << *model->state().responseText;
        EXPECT_FALSE(model->state().readingFile);
    }
    EXPECT_EQ(sentCount(), 0u);

    // The process run takes its file from processFileURL and leaves the script unused, while the
    // other two ask the chooser. Both are set so that one loop serves all three.
    for (const char* action : {"metadata-file", "ocr-file", "process"}) {
        SCOPED_TRACE(action);
        model->mutableState().responseText = "earlier";
        model->mutableState().processFileURL = huge.string();
        FileChooser::Script script;
        script.answer({huge});
        model->trigger(action);
        ASSERT_TRUE(finished());
        EXPECT_EQ(model->state().responseText, std::string(DocumentCards::tooLargeText));
    }
    EXPECT_EQ(sentCount(), 0u);

    // The raw form's limit is the file itself: 80 MB pass as bytes but not as Base64.
    const auto middle = files / "middle.pdf";
    writeFile(middle, "");
    // Base64 makes four characters out of three bytes, so 80 MB become about 107 MB, more than the
    // 101 MB refused above. The check therefore has to look at the size after encoding when the
    // kind is json.
    std::filesystem::resize_file(middle, 80ull * 1024 * 1024);
    model->mutableState().processFileURL = middle.string();
    model->mutableState().processKind = ProcessKind::json;
    model->trigger("process");
    ASSERT_TRUE(finished());
    EXPECT_EQ(model->state().responseText, std::string(DocumentCards::tooLargeText));
    EXPECT_EQ(sentCount(), 0u);
}

TEST_F(DocumentRuns, RunButtonsWaitWhileAFileIsRead) {
    RoutedServer recorder;
    make(recorder.port());
    auto& state = model->mutableState();
    // With the server marked as running, a disabled button cannot be put down to a stopped server.
    state.apiServer.isRunning = true;
    state.processFileURL = file("a.pdf", pdfBytes).string();
    holdRequests = true;
    model->setSelection(Endpoint::process);
    // The callback does nothing, so this is only the reading stage, without a request after it.
    model->withFile(files / "a.pdf", false, [](std::string, std::string) {});
    EXPECT_TRUE(model->state().readingFile);
    // Selecting another page must not free the buttons: the flag belongs to the model, not to the
    // page that started reading. Nothing in the loop waits, so the file still counts as being read
    // throughout.
    for (const auto page : {Endpoint::process, Endpoint::ocr, Endpoint::metadata, Endpoint::ping}) {
        model->setSelection(page);
        for (const auto& card : model->cards())
            for (const auto& row : card.controls)
                if (row.kind == ControlKind::runButton || row.actionId.ends_with("-file")) {
                    EXPECT_FALSE(row.enabled) << Pages::rawValue(page);
                }
    }
    ASSERT_TRUE(finished());
    model->setSelection(Endpoint::ocr);
    EXPECT_TRUE(model->cards()[0].controls[0].enabled);
}

TEST_F(DocumentRuns, AnUnreachableServerShowsTheErrorAndEndsTheRun) {
    // Declared outside the block, as the port must outlive the server that had it.
    int closedPort = 0;
    {
        RoutedServer gone;
        closedPort = gone.port();
    }
    make(closedPort);
    model->mutableState().processFileURL = file("a.pdf", pdfBytes).string();
    model->trigger("process");
    ASSERT_TRUE(finished());
    ASSERT_TRUE(model->state().responseText);
    EXPECT_FALSE(model->state().responseText->empty());
    // A bare dash would tell the reader nothing, so the text has to be a real error message.
    EXPECT_NE(*model->state().responseText, "\u2013");
    EXPECT_FALSE(model->state().isRunning);
}

TEST_F(DocumentRuns, ExtractAndAskSendTheirDraftsAsTyped) {
    RoutedServer recorder;
    recorder.route("/ask", RoutedServer::reply(200, "{\"answer\":\"Monthly.\",\"sources\":[]}"));
    make(recorder.port());
    const std::string base = "http://localhost:" + std::to_string(recorder.port());
    addStore("00000000-0000-4000-8000-00000000000A", "Office");
    addStore("00000000-0000-4000-8000-00000000000B", "B\u00fcro");
    settle();
    auto& state = model->mutableState();
    // Blank text is neither refused nor trimmed here, unlike the drafts of the process run. The
    // quotes in the prompt must survive the JSON encoding.
    state.extractTextDraft = "   ";
    state.extractPromptDraft = "say \"hi\"";
    model->trigger("extract");
    ASSERT_TRUE(finished());
    auto request = lastSent();
    EXPECT_EQ(request.url, base + "/extract");
    EXPECT_EQ(nlohmann::json::parse(request.body), (nlohmann::json{{"text", "   "}, {"prompt", "say \"hi\""}}));

    // The store is selected by its id, but the request names it, so the id has to be looked up
    // among the stores added above.
    model->setSelectedProjectId("00000000-0000-4000-8000-00000000000B");
    model->setDraft("questionDraft", " When? ");
    model->trigger("ask");
    ASSERT_TRUE(finished());
    request = lastSent();
    EXPECT_EQ(request.url, base + "/ask");
    EXPECT_EQ(header(request, "Authorization"), "Bearer key-1");
    EXPECT_EQ(nlohmann::json::parse(request.body), (nlohmann::json{{"project", "B\u00fcro"}, {"question", " When? "}}));
    // The recorded reply has no space after the colon, so finding one shows that the text was laid
    // out again.
    EXPECT_NE(model->state().responseText->find("\"answer\": \"Monthly.\""), std::string::npos);
}

}  // namespace
