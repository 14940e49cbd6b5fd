// The text task and OpenAI cards' runs against a loopback recorder: each sends its body as
// typed; the prompt card sends JSON without an attachment and the file as the raw body with
// one, its chooser sets the whole attachment at once and "Remove" clears it.
#include "tests/Kelvane/apidocs/ui/APIDocsFixture.h"

#include "Kelvane/apidocs/TaskCards.h"
#include "Kelvane/ui/FileChooser.h"
#include "tests/support/RoutedServer.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

using namespace kelvane;
using namespace kelvane::apidocs;
using namespace kelvane::testing;

namespace {

using K = SettingsKeys;

// Every test here drives one view model and then reads what it sent from `sent`, which gateMutex
// guards. The recorder only gives the requests a local port to reach; the assertions look at the
// requests and at the model's state.
struct TaskRuns : APIDocsFixture {
    std::unique_ptr<APIDocumentationViewModel> model;
    RoutedServer recorder;
    std::string base;

    // The port goes both into the settings and into `base`, so a test can compare a whole URL with
    // base plus path. Settings and keys are in place before the model is built.
    TaskRuns() {
        settings.set(K::apiServerPort, recorder.port());
        EXPECT_TRUE(settings.setSecret(K::apiServerKey, "key-1"));
        // The two keys differ so that a wrong choice shows: the cards are expected to send "Bearer
        // key-1", not the admin one.
        EXPECT_TRUE(settings.setSecret(K::apiServerAdminKey, "admin-1"));
        base = "http://localhost:" + std::to_string(recorder.port());
        registerBuiltInCards();
        model = std::make_unique<APIDocumentationViewModel>(services());
    }
    // Waiting work is let go and settled while the model still exists. The explicit reset matters
    // too: members go in reverse order, so the recorder would otherwise be destroyed before the
    // model.
    ~TaskRuns() override {
        release();
        settle();
        model.reset();
    }
    // Choosing a file and running a card each have their own flag, so both must be down before a
    // test reads the state.
    bool finished() {
        return until([&] { return !model->state().isRunning && !model->state().readingFile; });
    }
    // Returns a copy, so the request stays valid after the lock is released. At least one request
    // must have been sent, as back() on an empty container is undefined.
    platform::HttpRequest lastSent() {
        std::lock_guard lock(gateMutex);
        return sent.back();
    }
    std::size_t sentCount() {
        std::lock_guard lock(gateMutex);
        return sent.size();
    }
    static std::string header(const platform::HttpRequest& request, const std::string& name) {
        for (const auto& [key, value] : request.headers)
            if (key == name) return value;
        return "<none>";
    }
};

TEST_F(TaskRuns, EachCardSendsItsBodyAsTyped) {
    addStore("00000000-0000-4000-8000-00000000000A", "Office");
    settle();
    model->appeared();
    auto& state = model->mutableState();
    // The message and schema drafts are typed as JSON text but expected as nested objects, so the
    // spaces around this one vanish. The history draft is plain text and becomes a single customer
    // entry.
    state.messageDraft = " {\"case\":7} ";
    state.draftHistoryDraft = "Where is it?";
    state.draftSchemaDraft = "{\"answer\":\"\"}";
    state.draftSuggestions = 3;
    // Two blanks must arrive as two blanks: this draft is neither trimmed nor refused.
    state.summarizeDraft = "  ";
    state.translateDraft = "Hallo";
    state.clipDraft = "page";
    state.questionDraft = "say \"hi\"";
    state.embeddingInputDraft = "vector me";
    struct Case {
        std::string action;
        std::string method;
        std::string path;
        // Without a value the request is a GET whose body and content type go unchecked.
        std::optional<nlohmann::json> body;
    };
    // Fields nobody typed into still travel, as an empty targetLanguage and an empty prompt. The
    // project is sent by name to draft-reply and prompt, inside the model name to chat, and by id
    // to clip.
    for (const auto& c : std::vector<Case>{
             {"draft-reply", "POST", "/draft-reply",
              nlohmann::json{{"project", "Office"},
                             {"suggestions", 3},
                             {"message", {{"case", 7}}},
                             {"history", nlohmann::json::array({{{"role", "customer"}, {"text", "Where is it?"}}})},
                             {"schema", {{"answer", ""}}}}},
             {"summarize", "POST", "/summarize", nlohmann::json{{"text", "  "}}},
             {"translate", "POST", "/translate", nlohmann::json{{"text", "Hallo"}, {"targetLanguage", ""}}},
             {"clip", "POST", "/clip",
              nlohmann::json{{"text", "page"}, {"project", "00000000-0000-4000-8000-00000000000A"}}},
             {"openai-models", "GET", "/v1/models", std::nullopt},
             {"openai-chat", "POST", "/v1/chat/completions",
              nlohmann::json{{"model", "kelvane/Office"},
                             {"messages", nlohmann::json::array({{{"role", "user"}, {"content", "say \"hi\""}}})}}},
             {"openai-embeddings", "POST", "/v1/embeddings",
              nlohmann::json{{"model", "kelvane-embedding"}, {"input", "vector me"}}},
             {"prompt", "POST", "/prompt", nlohmann::json{{"project", "Office"}, {"prompt", ""}}},
         }) {
        SCOPED_TRACE(c.action);
        const auto before = sentCount();
        model->trigger(c.action);
        ASSERT_TRUE(finished());
        // Exactly one more request, checked before lastSent(), which would otherwise return the
        // previous card's.
        ASSERT_EQ(sentCount(), before + 1);
        const auto request = lastSent();
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.url, base + c.path);
        EXPECT_EQ(header(request, "Authorization"), "Bearer key-1");
        if (c.body) {
            EXPECT_EQ(header(request, "Content-Type"), "application/json");
            // Parsing first makes key order and spacing irrelevant.
            EXPECT_EQ(nlohmann::json::parse(request.body), *c.body);
        }
        EXPECT_TRUE(model->state().responseText);
    }
}

TEST_F(TaskRuns, PromptAttachmentThroughTheChooser) {
    const auto folder = home.path() / "files";
    std::filesystem::create_directories(folder);
    // The explicit length of 12 (4 + 8) keeps the leading zero bytes, at which a plain C string
    // would end. The literal is split because the "f" of "ftyp" is a hex digit and would be read
    // as part of \x14.
    const std::string movie = std::string(
        "\0\0\0\x14"
        "ftypqt  ",
        12);
    writeFile(folder / "Clip 1.MOV", movie);
    writeFile(folder / "scan.pdf", "%PDF-1.4");
    writeFile(folder / "data.zzq", "??");
    addStore("00000000-0000-4000-8000-00000000000A", "B\u00fcro");
    settle();
    model->appeared();
    model->setSelection(Endpoint::prompt);
    FileChooser::Script script;
    // Each "prompt-choose" takes the next answer in this order, so the five triggers below depend
    // on their sequence. missing.mp4 is never written, which makes it the unreadable file.
    script.answer({folder / "Clip 1.MOV"})
        .cancel()
        .answer({folder / "missing.mp4"})
        .answer({folder / "scan.pdf"})
        .answer({folder / "data.zzq"});

    model->trigger("prompt-choose");
    ASSERT_TRUE(finished());
    EXPECT_EQ(model->state().promptImageData, movie);
    EXPECT_EQ(model->state().promptImageName, "Clip 1.MOV");
    EXPECT_EQ(model->state().promptImageMime, "video/quicktime");
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(std::get<FileChooser::OpenRequest>(script.requests()[0]).nameFilters,
              QStringList(QString::fromStdString(TaskCards::promptFilters()[0])));
    std::vector<std::string> rows;
    // Kept in a local so that the controls outlive the loop over them.
    const auto shown = model->cards();
    for (const auto& row : shown[0].controls) rows.push_back(row.name);
    EXPECT_NE(std::find(rows.begin(), rows.end(), "frames"), rows.end());

    model->setDraft("promptDraft", "a b&c");
    model->setDraft("promptFramesDraft", "16");
    // A decimal comma is accepted and sent as a point: "0,5" becomes fps=0.5.
    model->setDraft("promptFPSDraft", "0,5");
    model->trigger("prompt");
    ASSERT_TRUE(finished());
    auto request = lastSent();
    // With an attachment the body is the file, so the text fields move to the query,
    // percent-encoded as UTF-8: the space gives %20, "&" gives %26 and "ü" gives %C3%BC.
    EXPECT_EQ(request.url, base + "/prompt?prompt=a%20b%26c&project=B%C3%BCro&frames=16&fps=0.5");
    EXPECT_EQ(header(request, "Content-Type"), "video/quicktime");
    EXPECT_EQ(request.body, movie) << "the raw bytes";

    // A cancel and an unreadable file keep the attachment; the response stays.
    const auto response = model->state().responseText;
    model->trigger("prompt-choose");
    model->trigger("prompt-choose");
    ASSERT_TRUE(finished());
    EXPECT_EQ(model->state().promptImageName, "Clip 1.MOV");
    EXPECT_EQ(model->state().responseText, response);

    model->trigger("prompt-choose");
    ASSERT_TRUE(finished());
    EXPECT_EQ(model->state().promptImageMime, "application/pdf");
    rows.clear();
    const auto again = model->cards();
    for (const auto& row : again[0].controls) rows.push_back(row.name);
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "frames"), rows.end()) << "no video rows for a PDF";
    model->trigger("prompt");
    ASSERT_TRUE(finished());
    // The frames and fps drafts still hold "16" and "0,5"; the attachment's type decides whether
    // they are sent.
    EXPECT_EQ(lastSent().url, base + "/prompt?prompt=a%20b%26c&project=B%C3%BCro") << "no frames or fps";

    model->trigger("prompt-choose");
    ASSERT_TRUE(finished());
    EXPECT_EQ(model->state().promptImageMime, "image/jpeg") << "an unknown extension";

    // Removal takes effect at once, so there is no wait before the checks.
    model->trigger("prompt-remove");
    EXPECT_FALSE(model->state().promptImageData);
    EXPECT_EQ(model->state().promptImageName, "");
    EXPECT_EQ(model->state().promptImageMime, "");
    model->trigger("prompt");
    ASSERT_TRUE(finished());
    request = lastSent();
    // Without an attachment the query is gone and the same prompt travels unescaped in the JSON
    // body.
    EXPECT_EQ(request.url, base + "/prompt");
    EXPECT_EQ(nlohmann::json::parse(request.body), (nlohmann::json{{"project", "B\u00fcro"}, {"prompt", "a b&c"}}));
}

}  // namespace
