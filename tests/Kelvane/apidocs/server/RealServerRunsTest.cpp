// The documentation window's try-its against the real server on 127.0.0.1, with the real answer
// engine on a real store (indexed without vectors) and a scripted model: the ask card shows an
// answer with its sources, the metadata card's file run a JPEG's kind, and the assistant's suggestion
// reaches "/prompt" and comes back as an answer with its code box and page button.
#include "tests/Kelvane/api/AdminFixture.h"
#include "tests/support/StoredNames.h"
#include "tests/Kelvane/api/ScriptedLocalModel.h"

#include "Kelvane/api/OpenAPIDocument.h"
#include "Kelvane/apidocs/AdminCards.h"
#include "Kelvane/apidocs/AssistantText.h"
#include "Kelvane/apidocs/CurlFormat.h"
#include "Kelvane/apidocs/GuideCards.h"
#include "Kelvane/apidocs/RecipeCards.h"
#include "Kelvane/apidocs/ui/APIDocumentationViewModel.h"
#include "Kelvane/apidocs/ui/AssistantViews.h"
#include "Kelvane/apidocs/ui/DocTextViews.h"
#include "Kelvane/models/LLMClient.h"
#include "KelvaneCore/services/CoreServices.h"
#include "platform/desktop/Clipboard.h"
#include "platform/image/ImageBands.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "Kelvane/ui/FileChooser.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// Drives the documentation window's view model, its example commands and its assistant panel from
// end to end, with fixed model answers so the results can be compared word for word. The base
// fixture supplies the settings, the server, the store and the keys; the fixtures here add the
// view model and, for the assistant, a scripted model. Try-its start through the view model's
// actions and end when its running flags drop, while example commands run in a child bash that
// calls the server over HTTP. In both cases the test thread has to keep serving the main executor
// while it waits. Handlers and clients are installed process-wide, so each fixture takes them out
// again after the work that could call them has ended.
extern char** environ;

namespace kelvane {
namespace {

using namespace kelvane::testing;
using namespace kelvane::apidocs;

// Reports success for every write and keeps nothing, so the view model can be built without
// touching the desktop's clipboard.
struct NoClipboard final : platform::Clipboard {
    void clear() override {}
    void declareTypes(const std::vector<std::string>&) override {}
    bool setData(std::string_view, const std::string&) override { return true; }
    bool setText(const std::string&) override { return true; }
};

class RealServerRuns : public AdminFixture {
protected:
    NoClipboard clipboard;
    // The store list the view model is given, apart from the database: a store made with makeStore
    // appears in it after the test publishes a project with the same id.
    Published<std::vector<KBProject>> projects;
    std::unique_ptr<APIDocumentationViewModel> model;

    // The base runs first because the services below refer to its settings, server and store.
    // Handlers left by an earlier test are cleared before the new ones go in, and the embedding
    // model is reported as unavailable, so the search has to manage on text alone.
    void SetUp() override {
        AdminFixture::SetUp();
        CoreServices::reset();
        CoreServices::embeddingModelId = [] { return std::string("m"); };
        CoreServices::embeddingModelAvailable = [] { return false; };
        // The handler ignores its arguments, so the answer's wording proves nothing about what the
        // search found; a test has to check the sources separately.
        CoreServices::detailedChatHandler = [](const std::optional<std::string>&, const std::string&,
                                               const std::optional<Data>&, const std::string&, const TokenCallback&) {
            return CoreChatResult{"Rent is due monthly [1].", "ollama", "m", 5, 6, {}, {}, {}, {}};
        };
        registerBuiltInCards();
        // The server is dereferenced here and the listing callback captures the fixture, so both
        // must outlive the model; TearDown keeps to that order.
        model = std::make_unique<APIDocumentationViewModel>(APIDocumentationViewModel::Services{
            settings, *server, projects,
            [this](const std::string& id, KBSourceType type) { return store.listDocuments(id, type); }, clipboard,
            [](const platform::HttpRequest& request) { return platform::HttpClient::send(request); },
            MainExecutor::shared(), ThreadPool::shared()});
    }
    // Waits for a run in flight, then drops the model while the store and server it uses still
    // exist. The core handlers are reset last, so a question the server is still answering finds
    // its handler until the base has been torn down.
    void TearDown() override {
        finished();
        model.reset();
        AdminFixture::TearDown();
        CoreServices::reset();
    }
    // True once nothing runs and no file is being read; both flags must be down, so a run that is
    // still reading its file counts as unfinished. A missing model counts as finished, which lets
    // TearDown work even if SetUp stopped before making one.
    bool finished() {
        return eventually([&] { return !model || (!model->state().isRunning && !model->state().readingFile); });
    }

    //! Runs an example's command in bash in `folder`, serving the main executor meanwhile; its
    //! answer read as JSON, after checks that it ran as written and answered without an error.
    nlohmann::json runAsWritten(const std::filesystem::path& folder, const std::string& curl) {
        // An example built without a real key would still carry the placeholder, so this fails
        // with the command in the message before the server's reply has to be interpreted.
        EXPECT_EQ(curl.find("<key>"), std::string::npos) << curl;
        const auto script = folder / "example.sh";
        const auto output = folder / "example.out";
        // Without pipefail bash reports the status of a pipe's last command alone, and a failed
        // encoding step ahead of curl would pass for success.
        writeFile(script, "set -o pipefail\n" + curl + "\n");
        std::vector<std::string> args = {"bash", script.string()};
        std::vector<char*> argv;
        // The pointers lead into the strings of `args`, so that vector must stay unchanged until
        // the spawn; the null pointer added after them ends the list as posix_spawnp requires.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Output goes to files rather than pipes, so a long reply can't block the child while this
        // thread is busy draining. Errors get a file of their own, which keeps curl's messages out
        // of the text parsed as JSON below.
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, (folder / "example.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        // The examples name their input files without a path, so the child starts in `folder`; the
        // test process keeps its own working directory. File actions run in the order they were
        // added, so both output files are open before the directory changes.
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        pid_t pid = -1;
        const int spawned = posix_spawnp(&pid, "bash", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        // Without a child there is no process to wait for. The null value returned is not an
        // object, which makes the callers skip their checks.
        if (spawned != 0) return nlohmann::json();
        int status = 0;
        // With WNOHANG, waitpid returns 0 as long as the child runs. Polling leaves this thread
        // free to run what is queued on the main executor; a blocking wait could leave the command
        // waiting for a reply that needs that work.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            MainExecutor::shared().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        settle();
        const std::string printed = readFile(output);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed << readFile(folder / "example.err");
        // Parsing with exceptions off turns malformed output into a discarded value, which is not
        // an object, so it fails the next expectation with the printed text instead of throwing
        // out of the test.
        const auto answer = nlohmann::json::parse(printed, nullptr, false);
        EXPECT_TRUE(answer.is_object()) << printed.substr(0, 500);
        EXPECT_FALSE(answer.is_object() && answer.contains("error")) << printed.substr(0, 500);
        return answer;
    }
};

// Follows one question from the draft field through the card's button and the HTTP server to the
// search and back. The store row, its chunk and the published project share one id, and the search
// depends on that.
TEST_F(RealServerRuns, AskShowsTheAnswerWithItsSources) {
    const std::string id = makeStore("Lease");
    const std::string doc = KnowledgeBaseStore::makeUUID();
    store.addDocument(doc, id, kelvane::testing::storedName("Lease 2024.pdf"), KBSourceType::document, 10, "",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    // The chunk shares the words "Rent" and "monthly" with the question typed below, which gives a
    // search without vectors something to match.
    store.insertChunks(doc, id, {{0, std::nullopt, "Rent is due monthly on the first day", {}}}, {});
    KBProject project;
    project.id = id;
    project.name = "Lease";
    projects.set({project});
    model->appeared();
    model->setSelection(Endpoint::ask);
    ASSERT_TRUE(model->state().apiServer.isRunning);
    model->setDraft("questionDraft", "Rent monthly");
    const auto cards = model->cards();
    ASSERT_EQ(cards.size(), 1u);
    // The last control is the one that starts the run. Checking that it is enabled first keeps a
    // later failure from being mistaken for a button the user could not have pressed.
    ASSERT_TRUE(cards[0].controls.back().enabled);
    model->trigger(cards[0].controls.back().actionId);
    ASSERT_TRUE(finished());
    ASSERT_TRUE(model->state().responseText);
    const auto shown = nlohmann::json::parse(*model->state().responseText);
    EXPECT_EQ(shown["answer"], "Rent is due monthly [1].");
    // Stops here on an empty list, because reading element 0 of an empty array in a const JSON
    // value is undefined.
    ASSERT_FALSE(shown["sources"].empty());
    EXPECT_EQ(shown["sources"][0]["document"], "Lease 2024.pdf");
}

TEST_F(RealServerRuns, MetadataOfAJPEGShowsItsKind) {
    // 8 × 8 pixels of three bytes make 192 bytes, all with the value 200: a plain grey picture,
    // enough for its kind to be recognised.
    const auto jpeg = platform::ImageBands::jpegFromRGB(std::vector<std::uint8_t>(8 * 8 * 3, 200), 8, 8, 80);
    ASSERT_TRUE(jpeg);
    const auto file = home.path() / "photo one.jpg";
    writeFile(file, std::string(jpeg->begin(), jpeg->end()));
    model->appeared();
    model->setSelection(Endpoint::metadata);
    // The scripted choice must be in place before the trigger, which asks the chooser for a file.
    // The file's name contains a space, so the path has to come through whole.
    FileChooser::Script script;
    script.answer({file});
    model->trigger("metadata-file");
    ASSERT_TRUE(finished());
    ASSERT_TRUE(model->state().responseText);
    // The search includes the space after the colon, so it relies on the view model showing the
    // reply laid out rather than compact.
    EXPECT_NE(model->state().responseText->find("\"kind\": \"image\""), std::string::npos)
        << *model->state().responseText;
}

// A one-page PDF with a text layer, padded past `size` bytes by a stream nothing refers to.
std::string paddedPDF(std::size_t size) {
    const std::string text = "BT /F1 24 Tf 72 700 Td (The rent is 900 euros a month.) Tj ET";
    // An entry's place in this list decides its object number, index plus one, and references such
    // as "4 0 R" count on that order. Object 4 is the page's text and object 6 the padding. Each
    // /Length covers the stream's bytes alone, without the line break before "endstream".
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> "
        ">> >>",
        "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + std::to_string(size) + " >>\nstream\n" + std::string(size, 'x') + "\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is written, since the cross-reference table must
        // point at the "1 0 obj" line itself. The header "%PDF-1.4\n" is 9 bytes long, so the
        // first object's entry reads 0000000009.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The count includes the free entry 0, so six objects give "0 7" here and /Size 7 in the
    // trailer.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (auto offset : offsets) {
        // A table entry is exactly 20 bytes: ten digits, a space, five digits, a space, the
        // letter, a space and the line break. With the closing zero that makes 21, which fits the
        // buffer.
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// The examples of the documentation run as written, with the key they show, on a file of 2 MB:
// the file goes in through a pipe, where "$(base64 …)" in an argument stopped at the system's
// argument limit.
TEST_F(RealServerRuns, ExamplesRunAsWrittenWithATwoMegabyteFile) {
    const std::string storeName = "Lease";
    makeStore(storeName);
    const auto folder = home.path() / "examples";
    std::filesystem::create_directories(folder);
    const std::string pdf = paddedPDF(2 * 1024 * 1024);
    // The commands name their input themselves, so the same PDF lies in their folder under both
    // names.
    writeFile(folder / "document.pdf", pdf);
    writeFile(folder / "doc.pdf", pdf);

    APIDocumentationState state;
    ExampleContext kontext;
    // The real port and keys go into the context, so the commands built from it can run unedited.
    kontext.base = "http://127.0.0.1:" + std::to_string(port);
    kontext.apiKey = apiKey;
    kontext.adminKey = adminKey;
    kontext.storeName = storeName;
    const auto recipes = RecipeCards::recipeCards(state, kontext);
    const auto documents = AdminCards::documentsCards(state, kontext);
    // The upload card is found by its id, so moving cards around does not change which command
    // runs here.
    const auto upload =
        std::find_if(documents.begin(), documents.end(), [](const DocCard& c) { return c.id == "doc-post"; });
    ASSERT_NE(upload, documents.end());

    struct Case {
        std::string what, curl;
        std::function<void(const nlohmann::json&)> check;
    };
    const std::vector<Case> cases = {
        {"PDF to text (recipe 2)", recipes[1].curl,
         [](const nlohmann::json& answer) {
             // A missing "text" becomes an empty string and fails the expectation with the whole
             // reply shown, rather than throwing.
             EXPECT_NE(answer.value("text", "").find("The rent is 900 euros"), std::string::npos) << answer.dump();
         }},
        {"adding a document", upload->curl,
         [](const nlohmann::json& answer) { EXPECT_EQ(answer.value("outcome", ""), "added") << answer.dump(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = runAsWritten(folder, c.curl);
        // value() throws on anything but an object. A reply of another shape has already been
        // reported by runAsWritten, so its check is skipped and the next case still runs.
        if (answer.is_object()) c.check(answer);
    }
}

// The guide states the version and the two counts as constants, while the document is generated. A
// path or operation added to the document fails here until the constants follow.
TEST_F(RealServerRuns, TheOpenAPIPageStatesTheBuiltInDescription) {
    const auto document = nlohmann::json::parse(OpenAPIDocument::json());
    EXPECT_EQ(document["info"]["version"], GuideCards::openapiVersion);
    EXPECT_EQ(static_cast<int>(document["paths"].size()), GuideCards::openapiPaths);
    int operations = 0;
    for (const auto& [path, methods] : document["paths"].items())
        for (const auto& [method, operation] : methods.items())
            if (method == "get" || method == "post" || method == "put" || method == "patch" || method == "delete")
                ++operations;
    EXPECT_EQ(operations, GuideCards::openapiOperations);
}

// The assistant's model is the program's own client on a scripted local model.
class AssistantRealServer : public RealServerRuns {
protected:
    // Hands out `answer` for every call and records what it was asked. The records are read under
    // its mutex because calls can arrive on other threads.
    ScriptedLocalModel local;

    void SetUp() override {
        RealServerRuns::SetUp();
        SettingsStore::standard().set(SettingsKeys::provider, std::string("localMLX"));
        // The function returns a reference to a member of this fixture, so it must be uninstalled
        // before the fixture goes; TearDown does that.
        LLMClient::installLocalClient([this]() -> LocalModelClient& { return local; });
    }
    // The client is taken out last, because both a busy assistant and a request still in the
    // server may call it.
    void TearDown() override {
        eventually([&] { return !model || !model->state().assistantBusy; });
        RealServerRuns::TearDown();
        LLMClient::installLocalClient({});
    }
};

TEST_F(AssistantRealServer, ASuggestionIsAnsweredWithItsCodeBoxAndPageButton) {
    const std::string command =
        "curl -s -X POST http://localhost:8787/ocr -H \"Authorization: Bearer <key>\" -H "
        "\"Content-Type: application/json\" -d '{\"image\":\"<base64>\"}'";
    // One answer exercises both extras: the fenced block becomes the code box and the [[page:ocr]]
    // mark becomes the page button.
    local.answer = "Read the photo with `/ocr`:\n```bash\n" + command + "\n```\n[[page:ocr]]";
    model->appeared();
    ASSERT_TRUE(model->state().apiServer.isRunning);
    AssistantPanel panel(*model);
    panel.resize(380, 640);
    panel.show();
    const auto buttons = panel.findChildren<QPushButton*>("apidoc-assistant-suggestion");
    ASSERT_EQ(buttons.size(), 4);
    ASSERT_TRUE(buttons[0]->isEnabled());
    buttons[0]->click();
    // Qt's events have to be processed on each pass as well, or work queued for the panel would
    // wait as long as the loop does.
    ASSERT_TRUE(eventually([&] {
        QApplication::processEvents();
        return !model->state().assistantBusy;
    }));

    const std::string question(AssistantText::suggestions()[0].text);
    {
        std::lock_guard lock(local.mutex);
        ASSERT_EQ(local.users.size(), 1u);
        EXPECT_EQ(local.users[0], question);
        // The expected prompt is built from the state after the run, so it matches as long as the
        // run leaves alone whatever the prompt takes from the state.
        EXPECT_EQ(local.systems[0], AssistantText::systemPrompt(model->state()));
    }
    // The limit of 10 is well above the one row expected, so a request logged twice would show up.
    const auto rows = store.listAPIRequests(std::string(RAGEngine::allProjectsID), "api-docs-assistant", 10);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].endpoint, "/prompt");
    EXPECT_EQ(rows[0].question, question);

    ASSERT_EQ(panel.bubbles().size(), 2u);
    const AssistantBubble* answer = panel.bubbles()[1];
    // The message keeps the raw text, fence and page mark included; the code box and the buttons
    // are made from it without altering it.
    EXPECT_EQ(answer->message().text, local.answer);
    ASSERT_EQ(answer->codeViews().size(), 1u);
    EXPECT_EQ(answer->codeViews()[0]->code().toStdString(), CurlFormat::mehrzeilig(command));
    ASSERT_EQ(answer->copyButtons().size(), 1u);
    ASSERT_EQ(answer->pageButtons().size(), 1u);
    answer->pageButtons()[0]->click();
    EXPECT_EQ(model->state().selection, Endpoint::ocr);
}

// A JPEG of a line of text, padded past `size` bytes with comment segments, which readers skip.
std::string paddedTextJPEG(const std::string& line, std::size_t size) {
    const auto page = renderedText({FixtureText{line}}, 520, 120);
    std::vector<std::uint8_t> rgb;
    rgb.reserve(page.pixels.size() * 3);
    // Each grey value is written three times, since the encoder takes RGB.
    for (auto gray : page.pixels) rgb.insert(rgb.end(), 3, gray);
    const auto jpeg = platform::ImageBands::jpegFromRGB(rgb, page.width, page.height, 95);
    if (!jpeg) return {};
    std::string bytes(jpeg->begin(), jpeg->begin() + 2);  // SOI
    // A segment's length field counts its own two bytes, so 65533 bytes of filling give 65535, the
    // most the field can hold. Each round adds 65537 bytes with the marker, and a size of 2 MB
    // (2097152) takes 32 rounds.
    const std::size_t segment = 65533;
    while (bytes.size() < size) {
        bytes += "\xFF\xFE";
        bytes.push_back(static_cast<char>((segment + 2) >> 8));
        bytes.push_back(static_cast<char>((segment + 2) & 0xFF));
        bytes += std::string(segment, 'k');
    }
    // The comments sit between the start marker and the rest of the picture, so the encoded image
    // itself is unchanged.
    bytes.append(jpeg->begin() + 2, jpeg->end());
    return bytes;
}

// The recipes that take a photo or a PDF run as written on files of 2 MB: the photo's text read
// on this computer, a PDF summarised through "/process" and "/prompt" (with a line break, not the
// letters \n, before the text), and a form photo read into JSON by the model.
TEST_F(AssistantRealServer, PhotoAndPDFRecipesRunAsWrittenWithTwoMegabyteFiles) {
    // These settings describe a local model that accepts pictures, which the form recipe needs in
    // order to pass its photo on.
    SettingsStore::standard().set(SettingsKeys::mlxModelSource, std::string("local"));
    SettingsStore::standard().set(SettingsKeys::mlxModelIsVision, true);
    const auto folder = home.path() / "recipes";
    std::filesystem::create_directories(folder);
    const std::string photo = paddedTextJPEG("The rent is 900 euros", 2 * 1024 * 1024);
    ASSERT_GT(photo.size(), 2u * 1024 * 1024);
    writeFile(folder / "photo.jpg", photo);
    writeFile(folder / "form.jpg", photo);
    writeFile(folder / "document.pdf", paddedPDF(2 * 1024 * 1024));
    // The same reply serves every recipe that asks the model, so the summary is also recognised by
    // the name in it; what tells the recipes apart is what the model was sent.
    local.answer = R"({"name": "Anna Berg", "date": "2024-05-01", "amount": 900})";

    APIDocumentationState state;
    ExampleContext kontext;
    kontext.base = "http://127.0.0.1:" + std::to_string(port);
    kontext.apiKey = apiKey;
    kontext.adminKey = adminKey;
    kontext.storeName = "Lease";
    const auto recipes = RecipeCards::recipeCards(state, kontext);
    ASSERT_GE(recipes.size(), 10u);

    struct Case {
        std::string what, curl;
        std::function<void(const nlohmann::json&)> check;
    };
    const std::vector<Case> cases = {
        {"photo to text (recipe 1)", recipes[0].curl,
         [](const nlohmann::json& answer) {
             EXPECT_NE(answer.value("text", "").find("rent"), std::string::npos) << answer.dump().substr(0, 500);
         }},
        {"a PDF summarised (recipe 5)", recipes[4].curl,
         [&](const nlohmann::json& answer) {
             EXPECT_NE(answer.dump().find("Anna Berg"), std::string::npos) << answer.dump().substr(0, 500);
             std::lock_guard lock(local.mutex);
             ASSERT_FALSE(local.users.empty());
             // rfind with position 0 matches at the start alone, so the instruction must open the
             // message and be followed by a real line break. `back()` is this recipe's call
             // because each check runs straight after its command.
             EXPECT_EQ(local.users.back().rfind("Summarize the key points as bullets:\n", 0), 0u)
                 << local.users.back().substr(0, 200);
             EXPECT_NE(local.users.back().find("The rent is 900 euros"), std::string::npos);
         }},
        {"a form photo to JSON (recipe 10)", recipes[9].curl,
         [&](const nlohmann::json& answer) {
             EXPECT_NE(answer.dump().find("Anna Berg"), std::string::npos) << answer.dump().substr(0, 500);
             std::lock_guard lock(local.mutex);
             ASSERT_FALSE(local.images.empty());
             EXPECT_TRUE(local.images.back());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = runAsWritten(folder, c.curl);
        if (answer.is_object()) c.check(answer);
    }
    SettingsStore::standard().set(SettingsKeys::mlxModelSource, std::string("curated"));
}

}  // namespace
}  // namespace kelvane
