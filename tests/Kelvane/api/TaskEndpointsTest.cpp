// The task endpoints that answer in this build, over a real socket with a real store and
// request log: the mail draft through a fake mail program on PATH, the summary through a
// scripted local model, and the web clip through the real import.
#include "tests/Kelvane/api/AdminFixture.h"
#include "KelvaneCore/services/GivenName.h"
#include "tests/Kelvane/api/ScriptedLocalModel.h"

#include "Kelvane/chat/CoreBridge.h"
#include "Kelvane/models/LLMClient.h"
#include "KelvaneCore/services/FileSizeText.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/services/TextFolding.h"
#include "KelvaneCore/extraction/OCRService.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "content/defaults/TagRulesStore.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "platform/pdf/PdfDocument.h"
#include "KelvaneCore/services/CoreServices.h"
#include "tests/support/TempHome.h"

#include <gmock/gmock.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <set>

namespace kelvane {
namespace {

using namespace kelvane::testing;
namespace fs = std::filesystem;
using J = nlohmann::json;

// Rows of requests that name no store are looked up under this id: the mail, summary and process
// tests pass it to finishedRow, while the clip test passes the id of the store it clips into.
const std::string allProjects(RAGEngine::allProjectsID);

// Common ground of the endpoint tests: a request goes out from a second thread while the test
// thread drains the main executor, the scripted model answers where a model is asked, and
// finishedRow then finds the request's row in the log. Derived fixtures set up after this one and
// tear down before it.
class TaskEndpointsTest : public AdminFixture {
protected:
    // The hook installed in SetUp hands this object out by reference, so a test can change its
    // answer or failure between two requests. Its record of prompts has a mutex of its own, which
    // modelCalls and the summary test take before reading.
    ScriptedLocalModel model;

    void SetUp() override {
        AdminFixture::SetUp();
        // Selects the local provider, so that the model calls of the endpoints arrive at the
        // client installed on the next line.
        SettingsStore::standard().set(SettingsKeys::provider, std::string("localMLX"));
        // The function keeps `this` and gives back the member itself, not a copy, so it must not
        // outlive the fixture; TearDown replaces it with an empty one.
        LLMClient::installLocalClient([this]() -> LocalModelClient& { return model; });
    }
    void TearDown() override {
        // Taken out before the base is torn down and before `model` is destroyed: the installed
        // function holds this fixture's address.
        LLMClient::installLocalClient({});
        AdminFixture::TearDown();
    }

    // Posts one JSON body with the API key and returns the answer once the server's follow-up work
    // has settled. roundTrip blocks until the answer is there, so it runs on a thread of its own;
    // called directly, it would keep this thread from draining the main executor, and a handler
    // waiting for work there would never answer.
    Response task(const std::string& path, const std::string& body) {
        // Content-Length counts the bytes of the body, not its characters, so texts in UTF-8 are
        // sent whole, and the empty bodies of the refusal tests go out with a length of 0.
        std::string request = "POST " + path + " HTTP/1.1\r\nUser-Agent: kelvane-test/1\r\nX-API-Key: " + apiKey +
                              "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                              "\r\n\r\n" + body;
        auto future = std::async(std::launch::async, [this, request] { return roundTrip(port, request); });
        // The wait of 1 ms doubles as the pause between two drains, so the loop neither spins nor
        // leaves posted work lying for long.
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            MainExecutor::shared().drain();
        // get() throws again here whatever roundTrip threw on the other thread, so a broken
        // connection fails the test instead of passing unnoticed.
        auto response = future.get();
        settle();
        return response;
    }

    // The ids finishedRow has already returned. GoogleTest builds a new fixture for each test, so
    // the set starts empty with each.
    std::set<std::string> seenRows;

    //! The one row of the store not returned before, once it is finished. Rows share the
    //! fixture's clock, so their order in the list says nothing.
    std::optional<APIRequestRecord> finishedRow(const std::string& projectId, std::size_t count = 1) {
        std::optional<APIRequestRecord> found;
        // The answer can reach the client before its row is complete, hence the repeated look.
        // Each failed condition below only means "not yet"; if it never holds, the result stays
        // empty and the caller's ASSERT_TRUE reports it.
        eventually([&] {
            auto rows = store.listAPIRequests(projectId, 50);
            // `count` is the number of rows the project should hold by now, the new one included.
            // After the third request it is 3: two ids are in seenRows and the one left over is
            // returned. A request logged twice makes the list too long and is found out here as
            // well.
            if (rows.size() != count) return false;
            for (const auto& row : rows) {
                if (seenRows.count(row.id)) continue;
                // The list serves for the ids; status and question are read from the full record.
                // A status of 0 marks a request whose answer is not recorded yet, so the look is
                // repeated.
                auto full = store.apiRequest(row.id);
                if (!full || full->status == 0) return false;
                // The loop does not stop at a match, so with several unseen rows the last would
                // win. Callers therefore fetch the row of each request before they send the next.
                found = full;
            }
            return found.has_value();
        });
        // Remembered only now that the row is finished; otherwise a row seen half done would be
        // skipped on the next look.
        if (found) seenRows.insert(found->id);
        return found;
    }
};

// The server's "error" text, or a fixed mark that equals no expected message. An answer that is
// not JSON, not an object or has no text under "error" thus shows up as a failed comparison, not
// as an exception.
std::string errorOf(const Response& response) {
    // The last argument turns exceptions off: a body that cannot be parsed gives a discarded
    // value, which is_object() then rejects.
    auto body = J::parse(response.body, nullptr, false);
    return body.is_object() && body.contains("error") && body["error"].is_string() ? body["error"].get<std::string>()
                                                                                   : "<no error>";
}

// ---- /mail-draft ----

class MailDraftTest : public TaskEndpointsTest {
protected:
    // Stands first on PATH, so the fake xdg-email in it is found before one installed on the
    // machine.
    fs::path bin = makeTempFolder("kelvane-mail-api");
    // The fake program writes its arguments here. That the file exists means the program ran,
    // which is why the refusal tests check that it does not.
    fs::path received = bin / "argv";
    // Members are initialised before SetUp runs, so this is PATH as it was before the change. An
    // unset PATH is kept as an empty text, since a std::string must not be built from a null
    // pointer.
    std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";

    void SetUp() override {
        TaskEndpointsTest::SetUp();
        // The script ends each argument with a NUL, the one byte no argument can hold, so spaces
        // and line breaks inside a draft survive. It writes to a ".part" file and renames it when
        // done, so `received` appears complete or not at all. The stream is a temporary and closes
        // with the statement, before the script can be run.
        std::ofstream(bin / "xdg-email") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" +
                                                received.string() + ".part' && mv '" + received.string() + ".part' '" +
                                                received.string() + "'\n";
        // A newly written file has no execute permission, and without it the fake could not be
        // started.
        fs::permissions(bin / "xdg-email", fs::perms::owner_all);
        ::setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", oldPath.c_str(), 1);
        // PATH is restored first and the folder removed last, after the base is torn down, because
        // the fake program and its output live in that folder.
        TaskEndpointsTest::TearDown();
        fs::remove_all(bin);
    }
    // The arguments of the last draft, split at the NULs. Empty means the program was not seen to
    // run in time. The file is deleted afterwards, so each call speaks of one run only.
    std::vector<std::string> arguments() {
        std::vector<std::string> out;
        // The server can answer as soon as the program is started, so its output may come a little
        // later than the response.
        if (!eventually([&] { return fs::exists(received); })) return out;
        std::ifstream in(received, std::ios::binary);
        std::string raw((std::istreambuf_iterator<char>(in)), {});
        std::size_t start = 0;
        for (std::size_t i = 0; i < raw.size(); ++i)
            if (raw[i] == '\0') {
                // For the bytes "--body", NUL, "x", NUL the first NUL is at 6 and gives substr(0,
                // 6) = "--body"; start becomes 7, and the NUL at 8 gives "x". As each argument
                // ends with a NUL, nothing is left over after the loop, and an empty argument
                // comes out as an empty text.
                out.push_back(raw.substr(start, i - start));
                start = i + 1;
            }
        // Left in place, the file would satisfy the wait of the next call at once, and the next
        // case would be compared with the arguments of this one.
        fs::remove(received);
        return out;
    }
};

// Follows three drafts from the request to the command line and into the log. What the mail
// program gets is tidied up, while the log keeps recipient and subject as the caller wrote them.
TEST_F(MailDraftTest, OpensTheDraftAndRecordsRecipientAndSubject) {
    struct Case {
        std::string body;
        std::vector<std::string> argv;
        std::string question;
    };
    // The first case loses the display name and gains "Re: ". The second is trimmed but gets no
    // second prefix, as "RE:" counts whatever its case; its body keeps its spaces. In the third
    // "nobody" is no address, so no mailto argument follows, yet it is recorded. The bytes C2 B7
    // are the middle dot that joins recipient and subject.
    const std::vector<Case> cases = {
        {R"({"to":"Anna Berg <anna@example.com>","subject":"Offer","body":"Dear Anna,\n\nyes."})",
         {"--utf8", "--subject", "Re: Offer", "--body", "Dear Anna,\n\nyes.", "mailto:anna@example.com"},
         "Anna Berg <anna@example.com> \xC2\xB7 Offer"},
        {R"({"subject":"  RE: Offer ","body":" text "})",
         {"--utf8", "--subject", "RE: Offer", "--body", " text "},
         "  RE: Offer "},
        {R"({"body":"x","to":"nobody"})", {"--utf8", "--subject", "Re: ", "--body", "x"}, "nobody"},
    };
    // Grows by one with each request and is the total finishedRow waits for, so a case that logged
    // no row, or two, fails.
    std::size_t rows = 0;
    for (const auto& c : cases) {
        auto response = task("/mail-draft", c.body);
        EXPECT_EQ(response.status, 200) << c.body;
        EXPECT_EQ(J::parse(response.body), J({{"status", "draft opened"}}));
        // The whole list is compared, so an argument that is missing, added or out of order fails
        // as well.
        EXPECT_EQ(arguments(), c.argv) << c.body;
        auto row = finishedRow(allProjects, ++rows);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->endpoint, "/mail-draft");
        EXPECT_EQ(row->question, c.question);
        EXPECT_EQ(row->status, 200);
    }
}

// A NUL cannot reach the mail program as an argument: the request is refused, nothing is started.
TEST_F(MailDraftTest, ATextWithANulIsRefusedByName) {
    for (const auto& [body, field] : std::vector<std::pair<std::string, std::string>>{
             {R"({"body":"a\u0000b"})", "body"},
             {R"({"body":"x","subject":"S\u0000"})", "subject"},
             {R"({"body":"x","to":"anna@example.com\u0000evil"})", "to"}}) {
        auto response = task("/mail-draft", body);
        EXPECT_EQ(response.status, 400) << body;
        EXPECT_EQ(J::parse(response.body)["error"], "\"" + field + "\" must not contain NUL characters.") << body;
    }
    // Nothing in this test deletes the file, so one look after the loop covers all three requests.
    EXPECT_FALSE(fs::exists(received));
}

// The exit status of xdg-email decides the answer: 3 and a missing program both give 503 with the
// same text, as the user can do the same about either, while another status gives 500 and is named
// in the message.
TEST_F(MailDraftTest, AMailProgramThatFailsIsAnsweredAsAFailure) {
    const std::string noMailProgram =
        "No mail program is set up on this computer to open the draft in (xdg-email found none).";
    struct Case {
        std::string script;  // none: no xdg-email at all
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"#!/bin/sh\nexit 3\n", 503, noMailProgram},
        {"#!/bin/sh\nexit 1\n", 500, "The mail draft could not be created: xdg-email exited with status 1."},
        {"", 503, noMailProgram},
    };
    std::size_t rows = 0;
    for (const auto& c : cases) {
        if (c.script.empty()) {
            // PATH is cut down to the test's own folder, which now holds no xdg-email. With
            // oldPath behind it, a program installed on the machine would be found and started.
            fs::remove(bin / "xdg-email");
            ::setenv("PATH", bin.string().c_str(), 1);
        } else {
            // Replaces the script written by SetUp or by the case before, so each case runs only
            // its own.
            std::ofstream(bin / "xdg-email", std::ios::trunc) << c.script;
            fs::permissions(bin / "xdg-email", fs::perms::owner_all);
        }
        auto response = task("/mail-draft", R"({"to":"anna@example.com","body":"yes"})");
        EXPECT_EQ(response.status, c.status) << response.body;
        EXPECT_EQ(errorOf(response), c.error);
        auto row = finishedRow(allProjects, ++rows);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, c.status);
    }
}

// The mail program gets the draft on its command line, where one argument holds at most
// 128 KiB: a draft past that is refused before anything starts, and a missing mail
// program is still told first.
TEST_F(MailDraftTest, ADraftTooLongForACommandLineIsRefusedBeforeAnythingStarts) {
    const std::string tooLong =
        "The draft is too long to hand to the mail program; shorten it, or copy it into a new "
        "message yourself.";
    std::string umlauts;
    for (int i = 0; i < 30'000; ++i) umlauts += "Ã¤";  // 60,000 bytes, each written as "%C3%A4"
    struct Case {
        std::string name;
        std::string body;
        // When false, PATH points to a folder that does not exist, so neither the fake nor an
        // installed xdg-email can be found.
        bool mailProgram;
        int status;
        std::string error;
    };
    // What counts is the length as the mail program writes it: the umlauts are below the limit as
    // plain bytes, but percent-encoding turns each byte into three characters. 100,000 plain
    // letters stay below 128 KiB (131,072 bytes) and pass; 200,000 do not. Without a mail program
    // the same long draft gets 503, so that check comes first.
    const std::vector<Case> cases = {
        {"long", std::string(200'000, 'a'), true, 413, tooLong},
        {"long without a mail program", std::string(200'000, 'a'), false, 503,
         "No mail program is set up on this computer to open the draft in (xdg-email found none)."},
        {"short in bytes, long as the mail program writes it", umlauts, true, 413, tooLong},
        {"long lines that fit", std::string(100'000, 'a'), true, 200, ""},
    };
    std::size_t rows = 0;
    for (const auto& c : cases) {
        // Failures are labelled with the name of the case, since the bodies run to 200,000
        // characters.
        SCOPED_TRACE(c.name);
        ::setenv("PATH", c.mailProgram ? (bin.string() + ":" + oldPath).c_str() : "/nonexistent", 1);
        auto response = task("/mail-draft", J({{"subject", "Offer"}, {"body", c.body}}).dump());
        EXPECT_EQ(response.status, c.status) << response.body.substr(0, 200);
        auto row = finishedRow(allProjects, ++rows);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, c.status);
        if (c.status == 200) {
            // arguments() also deletes the file, so a refused case added after this one could
            // still check that none was written.
            EXPECT_EQ(arguments(), (std::vector<std::string>{"--utf8", "--subject", "Re: Offer", "--body", c.body}));
            continue;
        }
        EXPECT_EQ(errorOf(response), c.error);
        EXPECT_FALSE(fs::exists(received)) << "the mail program was started";
    }
}

// A body of line breaks only, an array and no body at all get the same message, while "to" of the
// wrong type is named. Each refusal still leaves one row in the log, so refused requests can be
// found there too.
TEST_F(MailDraftTest, RefusedBodiesAreRecordedAndOpenNothing) {
    std::size_t rows = 0;
    for (const std::string body : {R"({"body":"\n\n"})", R"({"to":42,"body":"x"})", "[]", ""}) {
        auto response = task("/mail-draft", body);
        EXPECT_EQ(response.status, 400) << body;
        EXPECT_EQ(errorOf(response), body == R"({"to":42,"body":"x"})"
                                         ? "\"to\" must be a text."
                                         : "Body must be JSON with a non-empty \"body\".");
        auto row = finishedRow(allProjects, ++rows);
        ASSERT_TRUE(row) << body;
        EXPECT_EQ(row->status, 400);
        EXPECT_EQ(row->endpoint, "/mail-draft");
    }
    // Checked once at the end, which is enough because no step of this test removes the file.
    EXPECT_FALSE(fs::exists(received));
}

// ---- /summarize ----

TEST_F(TaskEndpointsTest, SummarizeSendsTheFixedInstructionAndAtMost8000Characters) {
    // The blank lines and spaces around the answer check that the server trims it before putting
    // it under "summary".
    model.answer = "\n  Anna asks for the offer by Friday.  \n";
    // "é" as e plus a combining accent is one character of two code points.
    std::string longText;
    // Each round adds one character of 3 bytes and two code points: 8,001 characters, 24,003 bytes
    // in all. A cut after 8,000 characters leaves 24,000 bytes; one after 8,000 code points would
    // leave 12,000, and one after 8,000 bytes would split a character.
    for (int i = 0; i < 8001; ++i) longText += "e\xCC\x81";
    auto response = task("/summarize", J({{"text", longText}}).dump());
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(J::parse(response.body), J({{"summary", "Anna asks for the offer by Friday."}}));

    auto shortResponse = task("/summarize", R"({"text":"  Hi, please send the offer.  "})");
    EXPECT_EQ(shortResponse.status, 200);
    // The lists are filled while requests are served, so they are read under the model's own
    // mutex.
    std::lock_guard lock(model.mutex);
    // An ASSERT, because the lines below index both entries and must not run when one is missing.
    ASSERT_EQ(model.users.size(), 2u);
    // Exactly one character, the 3 bytes of the 8,001st, is gone.
    EXPECT_EQ(model.users[0].size(), longText.size() - 3);
    // Only the answer is trimmed. The text goes to the model with its spaces, although a text of
    // nothing but white space is refused.
    EXPECT_EQ(model.users[1], "  Hi, please send the offer.  ");
    EXPECT_EQ(model.systems[0],
              "Summarize the following email in two to three sentences: what is it about, and what does the sender "
              "want? Answer in the language of the email, no preamble.");
    EXPECT_EQ(model.presets, (std::vector<std::string>{"<none>", "<none>"}));
}

TEST_F(TaskEndpointsTest, SummarizeRefusalsAndModelFailures) {
    std::size_t rows = 0;
    // White space alone, an array and an empty body share the general message; a number under
    // "text" gets the one that names the field.
    for (const std::string body : {R"({"text":" \n "})", "[]", "", R"({"text":5})"}) {
        auto response = task("/summarize", body);
        EXPECT_EQ(response.status, 400) << body;
        EXPECT_EQ(errorOf(response), body == R"({"text":5})" ? "\"text\" must be a text."
                                                             : "Body must be JSON with a non-empty \"text\".");
        auto row = finishedRow(allProjects, ++rows);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->status, 400);
        EXPECT_EQ(row->endpoint, "/summarize");
    }

    // Makes the scripted model fail with this text, which the server is expected to hand on word
    // for word with status 500.
    model.failure = "The model went away.";
    auto failed = task("/summarize", R"({"text":"Hello"})");
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(errorOf(failed), "The model went away.");
    // The four refused bodies above left four rows, so this request makes the fifth. Its question
    // is the text that was sent.
    auto failedRow = finishedRow(allProjects, 5);
    ASSERT_TRUE(failedRow);
    EXPECT_EQ(failedRow->status, 500);
    EXPECT_EQ(failedRow->question, "Hello");
}

// ---- /clip ----

std::string folded(const std::string& text) {
    // Turns each run of white space into one space, so "# Web Clip\n\n\n\nKept" becomes "# Web
    // Clip Kept". Both sides of a comparison have to go through it. White space at the ends
    // shrinks to a space but is not removed.
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

// Two untitled clips would both be called "Web Clip.md". The test holds the first inside its
// import until the second has arrived there too, so both names are chosen before either document
// is stored, and a look into the store alone could not keep them apart.
TEST_F(TaskEndpointsTest, UntitledClipsSentTogetherKeepNamesOfTheirOwn) {
    const std::string id = makeStore("Clips");
    // The first import waits until the second clip has chosen its name: the two overlap.
    std::mutex mutex;
    std::condition_variable arrived;
    // Written under the mutex while the two requests run. The checks at the end read it without
    // the lock, after both answers are in and the hook is removed.
    std::vector<std::string> names;
    KnowledgeBaseManager::ImportServices services;
    // Stands in front of the real import: it notes the name, waits for the other clip and then
    // passes all arguments on unchanged.
    services.ingestData = [&](const std::string& filename, const std::string& mimeType, const std::string& data,
                              const std::string& projectId, const std::optional<VersionConflictChoice>& choice,
                              bool analyze) {
        {
            // The block ends before the import is called, so the lock is not held during it and
            // the two imports can really run side by side.
            std::unique_lock lock(mutex);
            names.push_back(filename);
            arrived.notify_all();
            // Waiting gives the mutex up, which lets the second clip in; its notify_all then wakes
            // the first. The limit of 3 seconds is there so that imports run strictly one after
            // the other would go on rather than wait for each other for ever.
            arrived.wait_for(lock, std::chrono::seconds(3), [&] { return names.size() >= 2; });
        }
        return manager->ingestData(filename, mimeType, data, projectId, choice, analyze);
    };
    // The function refers to locals of this test, so it is taken out again below while they still
    // exist.
    manager->useImportServices(services);
    // Builds the request by hand because task() returns only after its answer and so could never
    // have two clips under way at once.
    const auto request = [&](const std::string& text) {
        const std::string body = J{{"text", text}, {"project", "Clips"}}.dump();
        return "POST /clip HTTP/1.1\r\nX-API-Key: " + apiKey +
               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
               body;
    };
    auto first = std::async(std::launch::async, [&] { return roundTrip(port, request("Basil wants warmth.")); });
    auto second = std::async(std::launch::async, [&] { return roundTrip(port, request("Mint spreads fast.")); });
    // Waiting for one answer after the other is enough: each drain serves whatever either request
    // has posted.
    for (auto* answer : {&first, &second})
        while (answer->wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            MainExecutor::shared().drain();
    EXPECT_EQ(first.get().status, 200);
    EXPECT_EQ(second.get().status, 200);
    settle();
    manager->useImportServices({});
    ASSERT_EQ(names.size(), 2u);
    EXPECT_NE(names[0], names[1]);
    // A multiset, so two documents stored under the same name would appear twice instead of
    // melting into one entry.
    std::multiset<std::string> stored;
    for (const auto& each : store.listDocuments(id, std::nullopt)) stored.insert(each.filename);
    EXPECT_EQ(stored, (std::multiset<std::string>{"Web Clip.md", "Web Clip 2.md"}));
}

// Names that are one only once they are cut, or once a clip's title is made a file's name,
// stay two documents: the second is numbered, never a replacement of the first.
TEST_F(TaskEndpointsTest, TwoNamesWhoseCutIsEqualStayTwoDocuments) {
    // Uploads and clips go into one store, each with a name that becomes equal to its neighbour's
    // once it is shortened or cleaned. The ids and the final names are both counted, since a
    // replacement would repeat an id and a missing number would repeat a name.
    const std::string id = makeStore("Cuts");
    std::string letters;
    // 86 characters of 3 bytes are 258 bytes, 263 with "1.txt". The names of L are 251 + 5 = 256
    // bytes. Both kinds are past the limit, and the digit that tells the two names apart lies
    // where the cut falls.
    for (int i = 0; i < 86; ++i) letters += "\xE6\x96\x87";
    const std::vector<std::pair<std::string, std::string>> uploads = {
        {std::string(251, 'L') + "1.txt", "The first long name."},
        {std::string(251, 'L') + "2.txt", "The second long name."},
        {letters + "1.txt", "The first letters."},
        {letters + "2.txt", "The second letters."},
    };
    std::set<std::string> ids;
    for (const auto& [name, text] : uploads) {
        // Shows only the end of the name; the first 250 bytes are the same for both names of a
        // pair.
        SCOPED_TRACE(name.substr(250));
        const std::string data = text;
        static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string encoded;
        // Base64 by hand: three bytes make one 24-bit number, read as four letters of 6 bits.
        // "The" is 0x546865 and becomes "VGhl".
        for (std::size_t i = 0; i < data.size(); i += 3) {
            const std::size_t n = std::min<std::size_t>(3, data.size() - i);
            unsigned v = 0;
            for (std::size_t j = 0; j < 3; ++j) v = (v << 8) | (j < n ? static_cast<unsigned char>(data[i + j]) : 0u);
            // n bytes need n + 1 letters and the rest is filled with '='. A last group of the
            // single byte "A" is 0x410000, with indices 16 and 16, and becomes "QQ==".
            for (std::size_t j = 0; j < 4; ++j) encoded += j <= n ? alphabet[(v >> (18 - 6 * j)) & 63] : '=';
        }
        auto response =
            admin("POST", "/admin/documents",
                  J{{"filename", name}, {"mimeType", "text/plain"}, {"data", encoded}, {"project", id}}.dump());
        ASSERT_EQ(response.status, 200) << response.body;
        EXPECT_EQ(J::parse(response.body)["outcome"], "added");
        ids.insert(J::parse(response.body)["id"].get<std::string>());
    }
    // "/" and ":" both become "-" in a file's name, so "a/b" meets "a-b" and "x:y" meets "x-y".
    // The two long titles share their first 120 characters, which is where a title is cut for the
    // name.
    const std::vector<std::pair<std::string, std::string>> clips = {
        // The title the name keeps whole first: the one it does not is numbered beside it.
        {"a-b", "Dash."},
        {"a/b", "Slash."},
        {"x-y", "Hyphen."},
        {"x:y", "Colon."},
        {std::string(120, 'c') + " one", "First of a long title."},
        {std::string(120, 'c') + " two", "Second of a long title."},
    };
    for (const auto& [title, text] : clips) {
        SCOPED_TRACE(title);
        auto response = task("/clip", J{{"title", title}, {"text", text}, {"project", id}}.dump());
        ASSERT_EQ(response.status, 200) << response.body;
        EXPECT_EQ(J::parse(response.body)["outcome"], "added");
        // An id that was already there would not enlarge the set, so a clip that replaced an
        // earlier document is found out by the count below.
        ids.insert(J::parse(response.body)["docId"].get<std::string>());
    }
    EXPECT_EQ(ids.size(), uploads.size() + clips.size());
    std::set<std::string> names;
    for (const auto& each : store.listDocuments(id, std::nullopt)) {
        // Holds for numbered names too: the number has to fit within the limit, not be added on
        // top of it.
        EXPECT_LE(each.filename.size(), givenname::maximumBytes);
        names.insert(each.filename);
    }
    EXPECT_EQ(names.size(), uploads.size() + clips.size());
    // The title that needed no change came first and keeps the plain name; the changed one is
    // numbered.
    EXPECT_TRUE(names.count("a-b.md") && names.count("a-b 2.md") && names.count("x-y.md") && names.count("x-y 2.md"));

    // A title that cannot name a file is refused as every such name is.
    for (const std::string& title : {std::string("a\tb"), std::string("inv\xE2\x80\xAEtxt"), std::string("a\x7F")}) {
        // A tab, the right-to-left override U+202E and DEL. JSON can carry all three, so the
        // refusal comes from the rule for names and not from the parser.
        auto response = task("/clip", J{{"title", title}, {"text", "Body"}, {"project", id}}.dump());
        EXPECT_EQ(response.status, 400) << response.body;
        EXPECT_EQ(J::parse(response.body)["error"], "\"title\" must not contain control characters.");
    }
}

// Clips of two titles the name keeps alike are two documents in either order; a clip of a
// title already clipped replaces its own earlier clip, whichever of the two it is.
TEST_F(TaskEndpointsTest, ClipsOfTwoTitlesStayTwoAndATitleReplacesItsOwnClip) {
    // In each pair the first title is changed when it becomes a file's name and the second stays
    // as it is, so both aim at the same name.
    const std::vector<std::pair<std::string, std::string>> pairs = {{"a/b", "a-b"}, {"x:y", "x-y"}};
    int stores = 0;
    for (const auto& [changed, plain] : pairs) {
        // Each pair is run in both orders, because the plain name goes to whichever clip comes
        // first, and a later clip must still find its own document under the numbered name.
        for (const bool plainFirst : {false, true}) {
            const std::string& first = plainFirst ? plain : changed;
            const std::string& second = plainFirst ? changed : plain;
            SCOPED_TRACE(first + " then " + second);
            // A new store for each run, four in all, so clips of an earlier order cannot be taken
            // for this one's.
            const std::string id = makeStore("Clips " + std::to_string(++stores));
            // Sends one clip and returns its outcome; an answer without one gives an empty text,
            // which fails the comparison.
            auto clip = [&](const std::string& title, const std::string& text) {
                auto response = task("/clip", J{{"title", title}, {"text", text}, {"project", id}}.dump());
                EXPECT_EQ(response.status, 200) << response.body;
                return J::parse(response.body).value("outcome", "");
            };
            EXPECT_EQ(clip(first, "The first text."), "added");
            EXPECT_EQ(clip(second, "The second text."), "added");
            EXPECT_EQ(clip(first, "The first text, again."), "replaced");
            EXPECT_EQ(clip(second, "The second text, again."), "replaced");
            const auto documents = store.listDocuments(id, std::nullopt);
            ASSERT_EQ(documents.size(), 2u);
            // Looks at the contents, not just the count: had a second clip replaced the other
            // title's document, one of the first texts would still be there or both documents
            // would read alike.
            std::set<std::string> texts;
            for (const auto& document : documents) texts.insert(store.qaChunkText(document.id).value_or(""));
            EXPECT_EQ(texts.size(), 2u);
            for (const auto& text : texts) EXPECT_NE(text.find("again."), std::string::npos) << text;
        }
    }
}

// Two names that differ stay two documents at every way a name comes in, each listed under
// a shown form of its own; a name the rule refuses is refused at that way, nothing written.
TEST_F(TaskEndpointsTest, TwoDifferentNamesStayTwoDocumentsAtEveryWayIn) {
    // Runs each pair of names through five ways into a store. A way may refuse a name, but what it
    // takes must be a document of its own, so the number of documents has to equal the number of
    // names taken.
    std::string letters;
    for (int i = 0; i < 85; ++i) letters += "\xE6\x96\x87";
    // The second name is often what the first could turn into if its odd characters were dropped,
    // escaped or cut. Some literals are split in two because a hex escape takes in as many hex
    // digits as follow: "\x01b" would be one character, not \x01 and "b".
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"a\x01"
         "b.txt",
         "a%01b.txt"},
        {"a\\b.txt", "a%5Cb.txt"},
        {"r\xE8gle.txt", "r%E8gle.txt"},
        {std::string(251, 'L') + "1.txt", std::string(251, 'L') + "2.txt"},
        {letters + ".txt", letters + "\xE6\x96\x87.txt"},
        {"a\xE2\x80\xA8"
         "b.txt",
         "ab.txt"},
        {"inv\xE2\x80\xAEtxt.exe", "invtxt.exe"},
        {"a\tb.txt", "a b.txt"},
        {"a\nb.txt", "a b.txt"},
        {"a\x7F"
         "b.txt",
         "ab.txt"},
        {"a\xE2\x81\xA6"
         "b.txt",
         "ab.txt"},
        {"\xE2\x80\x8B", "a.txt"},
        {"report.txt.", "report.txt.txt"},
        {"a.", "a..txt"},
        {"CON", "con"},
        {"q.txt\xC2\xA0", "q.txt.txt"},
        {"\xEF\xBB\xBFlead.txt", "lead.txt.txt"},
    };
    auto base64 = [](const std::string& data) {
        static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string encoded;
        for (std::size_t i = 0; i < data.size(); i += 3) {
            const std::size_t n = std::min<std::size_t>(3, data.size() - i);
            unsigned v = 0;
            for (std::size_t j = 0; j < 3; ++j) v = (v << 8) | (j < n ? static_cast<unsigned char>(data[i + j]) : 0u);
            for (std::size_t j = 0; j < 4; ++j) encoded += j <= n ? alphabet[(v >> (18 - 6 * j)) & 63] : '=';
        }
        return encoded;
    };
    // Each way takes one name with a text of its own into the store; whether it took it.
    struct Way {
        std::string name;
        bool found;  // a name found (on disk, in a page) is kept, never refused
        std::function<bool(const std::string& name, const std::string& text, const std::string& store)> take;
    };
    // Counts across all ways and pairs, so no start document, folder or page address is used
    // twice.
    int n = 0;
    const fs::path disk = home.path() / "dropped";
    const std::vector<Way> ways = {
        {"upload", false,
         [&](const std::string& name, const std::string& text, const std::string& store) {
             if (!isValidUTF8(name)) return false;  // no JSON carries it
             const auto response = admin(
                 "POST", "/admin/documents",
                 J{{"filename", name}, {"mimeType", "text/plain"}, {"data", base64(text)}, {"project", store}}.dump());
             // The expected status comes from the rule itself and not from a list kept here, so
             // the route and the rule cannot drift apart unnoticed.
             const auto verdict = givenname::judge(name, "filename", givenname::NameKind::document);
             EXPECT_EQ(response.status, verdict.refused() ? 400 : 200) << response.body.substr(0, 300);
             if (response.status == 200) {
                 EXPECT_EQ(J::parse(response.body)["outcome"], "added");
             }
             return response.status == 200;
         }},
        {"rename", false,
         [&](const std::string& name, const std::string& text, const std::string& store) {
             // The lambda's parameter `store` is the id of a knowledge store and hides the
             // fixture's member, which is why the member is written this->store below.
             if (!isValidUTF8(name)) return false;
             // A rename needs a document to begin with; it already carries the text, so only its
             // name changes.
             const std::string doc =
                 addDocument(store, "start " + std::to_string(++n) + ".txt", KBSourceType::document, text);
             const auto response = admin("PATCH", "/admin/documents/" + doc, J{{"filename", name}}.dump());
             const auto verdict = givenname::judge(name, "filename", givenname::NameKind::document);
             // A name another document has once it is cut is refused, never a replacement.
             const bool taken = !verdict.refused() && response.status == 409;
             EXPECT_EQ(response.status, verdict.refused() ? 400 : taken ? 409 : 200) << response.body.substr(0, 300);
             if (taken) {
                 // A 409 is accepted only where the rule shortened the name. Of the two names of
                 // 251 L and five more characters the second may be refused this way; "a b.txt"
                 // may not.
                 EXPECT_LT(verdict.name.size(), name.size()) << "refused as taken, though not cut";
             }
             // After a refused rename the start document is still in the store under its old name.
             // It would be counted as one document too many, so it goes.
             if (response.status != 200) this->store.deleteDocument(doc);
             return response.status == 200;
         }},
        {"import", true,
         [&](const std::string& name, const std::string& text, const std::string& store) {
             // What a file system takes: one component of at most 255 bytes.
             if (name.size() > givenname::maximumBytes || givenname::isBlank(name)) return false;
             // Each file gets a folder of its own, so "CON" and "con" stay two files even where
             // the file system ignores case.
             const fs::path folder = disk / std::to_string(++n);
             fs::create_directories(folder);
             std::ofstream(folder / name) << text;
             // Called on another thread while this one drains, just as task() does for a request.
             // The references the lambda takes stay valid, because get() is reached before the
             // function returns.
             auto future = std::async(std::launch::async,
                                      [&] { return manager->ingestFile(folder / name, store, std::nullopt, {}); });
             while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
                 MainExecutor::shared().drain();
             future.get();
             settle();
             return true;
         }},
        {"clip", false,
         [&](const std::string& name, const std::string& text, const std::string& store) {
             if (!isValidUTF8(name)) return false;
             const auto response = task("/clip", J{{"title", name}, {"text", text}, {"project", store}}.dump());
             if (response.status == 200) {
                 EXPECT_EQ(J::parse(response.body)["outcome"], "added");
             }
             return response.status == 200;
         }},
        {"crawled page", true,
         [&](const std::string& name, const std::string& text, const std::string& store) {
             if (givenname::isBlank(name)) return false;
             // Each page has its own address, so the second cannot pass for a new version of the
             // first and only the names are put to the test.
             const std::string url = "https://example.org/page" + std::to_string(++n);
             auto future = std::async(std::launch::async,
                                      [&] { return manager->ingestCrawledPage(text, std::nullopt, name, url, store); });
             while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
                 MainExecutor::shared().drain();
             future.get();
             settle();
             return true;
         }},
    };
    int stores = 0;
    for (const auto& way : ways) {
        for (const auto& [first, second] : pairs) {
            SCOPED_TRACE(way.name + " \xC2\xB7 " + givenname::shownForm(first) + " / " + givenname::shownForm(second));
            // A store for each way and pair keeps the count below free of other documents.
            const std::string id = makeStore("Pairs " + std::to_string(++stores));
            int taken = 0;
            if (way.take(first, "The text of the first name.", id)) ++taken;
            if (way.take(second, "The text of the second name.", id)) ++taken;
            const auto documents = store.listDocuments(id, std::nullopt);
            // Fewer documents than names taken means one replaced the other; more means a refused
            // name left something behind.
            EXPECT_EQ(documents.size(), std::size_t(taken)) << "two names, two documents";
            std::set<std::string> shown;
            for (const auto& document : documents) {
                EXPECT_LE(document.filename.size(), givenname::maximumBytes);
                // insert() reports false when the form is already in the set, that is, when two
                // documents would look the same to the user.
                EXPECT_TRUE(shown.insert(givenname::shownForm(document.filename)).second)
                    << "shown alike: " << givenname::shownForm(document.filename);
            }
            // The listing shows what the rule shows.
            const auto listed = J::parse(admin("GET", "/admin/documents?project=" + id).body);
            // The names as the admin route lists them have to be the shown forms, not the stored
            // bytes.
            std::set<std::string> names;
            for (const auto& row : listed["documents"]) names.insert(row["filename"].get<std::string>());
            EXPECT_EQ(names, shown);
        }
    }
}

// The folder's, the store's, the smart folder's and the tag's writers take a name only as the
// rule passed it: at each way in a name is refused exactly where the rule refuses it, kept as
// the rule keeps it, and two names the rule keeps apart stay two (a folder beside one of the
// same name after the cut is refused, never made one with it; tags are one ignoring case).
TEST_F(TaskEndpointsTest, TwoDifferentNamesStayTwoFoldersStoresSmartFoldersAndTags) {
    using givenname::NameKind;
    std::string letters;
    for (int i = 0; i < 85; ++i) letters += "\xE6\x96\x87";
    // The two spellings of "café", one with é as a single code point and one as e with a combining
    // accent, are canonically equal: one folder or one tag, but two stores or two smart folders.
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"a\x01"
         "b",
         "a%01b"},
        {"a\\b", "a%5Cb"},
        {std::string(251, 'L') + "1.txt", std::string(251, 'L') + "2.txt"},
        {letters + ".txt", letters + "\xE6\x96\x87.txt"},
        {"a\xE2\x80\xA8"
         "b",
         "ab"},
        {"inv\xE2\x80\xAEtxt.exe", "invtxt.exe"},
        {"a\tb", "a b"},
        {"a\x7F"
         "b",
         "ab"},
        {"\xE2\x80\x8B", "a"},
        {"report.txt.", "report.txt"},
        {"CON", "con"},
        {"q.txt\xC2\xA0", "q.txt"},
        {"\xEF\xBB\xBFlead", "lead"},
        {"caf\xC3\xA9", "cafe\xCC\x81"},
        {".", ".."},
        {"a/b", "a-b"},
    };
    struct Way {
        std::string name;
        // Handed to the rule, which may judge the same name differently for a folder, a store, a
        // smart folder or a tag.
        NameKind kind;
        // Sends the name into `store`; the status it was answered with.
        std::function<int(const std::string& name, const std::string& store)> take;
        // The names now kept there by this way.
        std::function<std::vector<std::string>(const std::string& store)> kept;
    };
    // A store does not lie inside another, so the ids made for a pair are noted under that pair's
    // store; kept() can then list them without those of other pairs.
    std::map<std::string, std::vector<std::string>> storesMade;  // pair's store → stores its way made
    std::map<std::string, std::string> documentOf;
    // Tags need a document to hang on. It is made at the first call for a store and found again
    // afterwards, so both names of a pair are sent to the same document and kept() reads that one.
    const auto documentIn = [&](const std::string& store) {
        if (!documentOf.count(store)) documentOf[store] = addDocument(store, "tagged.txt", KBSourceType::document, "A");
        return documentOf[store];
    };
    const std::vector<Way> ways = {
        {"folder", NameKind::folder,
         [&](const std::string& name, const std::string& store) {
             return admin("POST", "/admin/folders", J{{"name", name}, {"project", store}}.dump()).status;
         },
         [&](const std::string& store) {
             std::vector<std::string> out;
             for (const auto& folder : this->store.listFolders(store)) out.push_back(folder.name);
             return out;
         }},
        {"store", NameKind::store,
         [&](const std::string& name, const std::string& store) {
             const auto response = admin("POST", "/admin/projects", J{{"name", name}}.dump());
             // Only a store that was really made has an id in its answer; a refused name adds
             // nothing.
             if (response.status == 200) storesMade[store].push_back(J::parse(response.body)["id"].get<std::string>());
             return response.status;
         },
         [&](const std::string& store) {
             std::vector<std::string> out;
             for (const auto& id : storesMade[store]) out.push_back(this->store.project(id)->name);
             return out;
         }},
        {"smart folder", NameKind::smartFolder,
         [&](const std::string& name, const std::string& store) {
             return admin("POST", "/admin/smart-searches",
                          J{{"name", name}, {"query", "tax"}, {"project", store}}.dump())
                 .status;
         },
         [&](const std::string& store) {
             std::vector<std::string> out;
             for (const auto& search : this->store.listSmartSearches(store)) out.push_back(search.name);
             return out;
         }},
        {"tag", NameKind::tag,
         [&](const std::string& name, const std::string& store) {
             // The inner braces make a JSON list with one tag in it, not a plain text.
             return admin("POST", "/admin/documents/" + documentIn(store) + "/tags", J{{"tags", {name}}}.dump()).status;
         },
         [&](const std::string& store) {
             std::vector<std::string> out;
             const auto tags = this->store.tagsByDocument(store);
             // A document without an entry in the map has no tags, and the result is simply empty.
             if (const auto found = tags.find(documentIn(store)); found != tags.end())
                 for (const auto& tag : found->second) out.push_back(tag.name);
             return out;
         }},
    };
    int stores = 0;
    for (const auto& way : ways) {
        for (const auto& [first, second] : pairs) {
            SCOPED_TRACE(way.name + " \xC2\xB7 " + givenname::shownForm(first) + " / " + givenname::shownForm(second));
            const std::string id = makeStore("Labels " + std::to_string(++stores));
            // What should be kept, built up name by name from the rule. The second name is
            // compared with what the first left here.
            std::vector<std::string> expected;
            for (const std::string& name : {first, second}) {
                const auto verdict = givenname::judge(name, "name", way.kind);
                const int status = way.take(name, id);
                if (verdict.refused()) {
                    EXPECT_EQ(status, 400) << givenname::shownForm(name) << " is refused by the rule";
                    continue;
                }
                // One name in a folder after the cut or by canonical equivalence; a tag ignoring case.
                const bool one = std::any_of(expected.begin(), expected.end(), [&](const std::string& other) {
                    if (way.kind == NameKind::folder) return givenname::sameName(other, verdict.name);
                    if (way.kind == NameKind::tag)
                        return textFolding::lowercased(textFolding::nfc(other)) ==
                               textFolding::lowercased(textFolding::nfc(verdict.name));
                    // Stores and smart folders may share a name, so both entries are expected to
                    // stay.
                    return false;
                });
                // For the two spellings of "café" the second folder gets 409, the second tag gets
                // 200 but adds nothing, and the second store gets 200 and is kept beside the
                // first.
                EXPECT_EQ(status, one && way.kind == NameKind::folder ? 409 : 200) << givenname::shownForm(name);
                if (!one) expected.push_back(verdict.name);
            }
            auto kept = way.kept(id);
            // The order in which names are listed is not tested here, so both sides are sorted
            // before they are compared.
            std::sort(kept.begin(), kept.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(kept, expected) << "kept as the rule keeps them, two names two";
        }
    }
}

// Follows four clips into the store, the index and the log. The file's name is cleaned and
// shortened, while the heading inside the document keeps the title as it was sent.
TEST_F(TaskEndpointsTest, ClipStoresAMarkdownDocument) {
    const std::string id = makeStore("Clips");
    struct Case {
        J body;
        std::string filename;
        std::string content;
        std::string question;
    };
    const std::string title200(200, 't');
    // A url that is present is recorded as the question even if empty, and the text stands in only
    // when there is none. An empty url writes no "Source:" line, but one of a single space does.
    // The title of 200 letters is cut to 120 for the name and stays whole in the heading. The
    // store may be given by name or by id.
    const std::vector<Case> cases = {
        {{{"title", "a/b:c"}, {"url", "https://example.org/x"}, {"text", "Body"}, {"project", "Clips"}},
         "a-b-c.md",
         "# a/b:c\n\nSource: https://example.org/x\n\nBody",
         "https://example.org/x"},
        {{{"title", "  \t "}, {"url", ""}, {"text", "\n\nKept"}, {"project", id}},
         "Web Clip.md",
         "# Web Clip\n\n\n\nKept",
         ""},
        {{{"title", title200}, {"url", " "}, {"text", "Long"}, {"project", "Clips"}},
         std::string(120, 't') + ".md",
         "# " + title200 + "\n\nSource:  \n\nLong",
         " "},
        // A second untitled clip is a second document under a name free in the store.
        {{{"text", "Only text"}, {"project", "Clips"}}, "Web Clip 2.md", "# Web Clip\n\nOnly text", "Only text"},
    };
    std::size_t rows = 0;
    for (const auto& c : cases) {
        auto response = task("/clip", c.body.dump());
        ASSERT_EQ(response.status, 200) << response.body;
        auto answer = J::parse(response.body);
        EXPECT_EQ(answer["stored"], true);
        ASSERT_TRUE(answer["docId"].is_string());
        EXPECT_TRUE(answer["chunks"].is_number_integer());
        const std::string docId = answer["docId"];
        std::optional<KBDocument> document;
        // Found by the id from the answer, so the name can be checked on its own.
        for (auto& each : store.listDocuments(id, std::nullopt))
            if (each.id == docId) document = each;
        ASSERT_TRUE(document) << c.filename;
        EXPECT_EQ(document->filename, c.filename);
        EXPECT_EQ(document->projectId, id);
        // A clip's row belongs to the store it went into, hence the store's id here.
        auto row = finishedRow(id, ++rows);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->endpoint, "/clip");
        EXPECT_EQ(row->question, c.question);
        EXPECT_EQ(answer["outcome"], "added") << c.filename;
        // The index keeps the text with its blank lines folded.
        std::lock_guard lock(embedMutex);
        // Looks for the content within an embedded text, not for an equal one, and folds both
        // sides, so line breaks kept differently by the index do not matter.
        EXPECT_TRUE(std::any_of(embeddedTexts.begin(), embeddedTexts.end(), [&](const std::string& text) {
            return folded(text).find(folded(c.content)) != std::string::npos;
        })) << c.content;
    }
    std::set<std::string> names;
    for (const auto& each : store.listDocuments(id, std::nullopt)) names.insert(each.filename);
    EXPECT_TRUE(names.count("Web Clip.md") && names.count("Web Clip 2.md")) << "both untitled clips stay";
    // The same clip again is not a new document, and the answer says so.
    auto again = task("/clip", cases[0].body.dump());
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(J::parse(again.body)["stored"], true);
    // Any outcome but "added" will do: the clip has the title, address and text of the first case.
    EXPECT_NE(J::parse(again.body)["outcome"], "added");
}

// Both requests name a store that does not exist. The blank text is refused with 400 before the
// store is looked for; only with a usable text does the unknown store give 404.
TEST_F(TaskEndpointsTest, ClipRefusals) {
    auto blank = task("/clip", R"({"text":"\n\n","project":"Nobody"})");
    EXPECT_EQ(blank.status, 400);
    EXPECT_EQ(errorOf(blank), "Body must be JSON with a non-empty \"text\".");
    auto unknown = task("/clip", R"({"text":"x","project":"Nobody"})");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(errorOf(unknown), "No knowledge store with this id or name.");
    EXPECT_TRUE(store.listDocuments(std::nullopt, std::nullopt).empty());
}

// A clip is an import like an upload: a store that cannot take it now (a locked vault, one
// being turned into a vault, a full disk) is answered as the upload route answers it, not as
// a fault of this server with the store's raw error.
TEST_F(TaskEndpointsTest, AClipTheStoreCannotTakeIsAnsweredAsAnUploadIs) {
    const std::string vault = makeStore("Vault");
    store.encryptProjectData(vault, VaultKeyBundle{}, SymmetricKey(Data(32, 0x42)));
    // Takes the key away from the store that was just encrypted, which leaves it locked, as the
    // next line confirms before the clip is tried.
    store.setVaultKey(std::nullopt, vault);
    ASSERT_TRUE(store.isVaultLocked(vault));
    auto locked = task("/clip", J{{"title", "Lease"}, {"text", "Signed."}, {"project", "Vault"}}.dump());
    EXPECT_EQ(locked.status, 423) << locked.body;
    EXPECT_EQ(locked.reason, "Locked");
    EXPECT_EQ(errorOf(locked), "This vault is locked.");
    EXPECT_TRUE(store.listDocuments(std::nullopt, std::nullopt).empty());

    // An ordinary, open store, so the failures below come from the import alone.
    makeStore("Clips");
    struct Case {
        std::string name;
        // Throws in place of the import, so each failure can be had without really filling a disk
        // or converting a store.
        std::function<void()> fail;
        int status;
        std::string error;
    };
    // The full disk shows that the raw database text is replaced by wording of the server's own,
    // while an error of no known kind keeps its message and gets 500.
    const std::vector<Case> cases = {
        {"a locked vault", [] { throw KBStoreError::vaultLocked(); }, 423, "This vault is locked."},
        {"a store being converted", [] { throw KBStoreError::converting(); }, 409, KBStoreError::convertingText},
        {"a full disk", [] { throw KBStoreError::sqlError("database or disk is full", 13); }, 507,
         "Document store error: the disk is full."},
        {"any other failure", [] { throw std::runtime_error("The clip could not be written."); }, 500,
         "The clip could not be written."},
    };
    for (const auto& c : cases) {
        KnowledgeBaseManager::ImportServices services;
        // The return type is written out because `return {}` alone gives the compiler nothing to
        // deduce it from. That line is not reached, as each case throws first.
        services.ingestData = [&](const std::string&, const std::string&, const std::string&, const std::string&,
                                  const std::optional<VersionConflictChoice>&,
                                  bool) -> std::tuple<std::string, int, KnowledgeBaseManager::IngestOutcome> {
            c.fail();
            return {};
        };
        manager->useImportServices(services);
        auto response = task("/clip", J{{"title", c.name}, {"text", "Body"}, {"project", "Clips"}}.dump());
        EXPECT_EQ(response.status, c.status) << c.name << ": " << response.body;
        EXPECT_EQ(errorOf(response), c.error) << c.name;
    }
    // The last hook still refers to locals of this test and must not outlive them.
    manager->useImportServices({});
}

// ---- /translate ----

TEST_F(TaskEndpointsTest, TranslateNamesTheTargetAndCountsSections) {
    // Replaces the chat call of the core, so no model is needed. What is tested is how the target
    // language is named and whether a long text is divided.
    std::mutex mutex;
    std::vector<std::string> systems;
    CoreServices::chatHandler = [&](const std::optional<std::string>& system, const std::string& user,
                                    const std::optional<Data>&, const std::string&, const TokenCallback&) {
        std::lock_guard lock(mutex);
        systems.push_back(system.value_or(""));
        // The answer holds only the size of what was sent, "T(5)" for "Hello", so a text that
        // starts with "T(" must have come from here and cannot be the input handed back.
        return "T(" + std::to_string(user.size()) + ")";
    };
    std::string paragraphs;
    // Six paragraphs of 999 letters with five blank lines between them, 6,004 characters, long
    // enough to need more than one section.
    for (int i = 0; i < 6; ++i) paragraphs += (i ? "\n\n" : "") + std::string(999, 'a' + i);
    struct Case {
        J body;
        std::string language;
        bool several;
    };
    // A known code becomes the English name of the language, with spaces around it ignored; a word
    // that is no code, such as "Deutsch", is passed on as it stands.
    const std::vector<Case> cases = {
        {{{"text", "  Hello there  "}, {"targetLanguage", "de"}}, "German", false},
        {{{"text", "Hello"}, {"targetLanguage", " fr "}}, "French", false},
        {{{"text", "Hello"}, {"targetLanguage", "Deutsch"}}, "Deutsch", false},
        {{{"text", paragraphs}, {"targetLanguage", "it"}}, "Italian", true},
        // Text and photo: the text is translated, the photo not read.
        {{{"text", "Hello"}, {"data", "AAAA"}, {"targetLanguage", "de"}}, "German", false},
    };
    for (const auto& c : cases) {
        auto response = task("/translate", c.body.dump());
        ASSERT_EQ(response.status, 200) << response.body;
        auto answer = J::parse(response.body);
        EXPECT_EQ(answer["targetLanguage"], c.language) << c.body;
        // Only one or several is checked, so the exact size of a section can change without
        // breaking the test.
        EXPECT_EQ(answer["sections"].get<int>() > 1, c.several) << c.body;
        EXPECT_THAT(answer["text"].get<std::string>(), ::testing::StartsWith("T(")) << c.body;
    }
    // The handler refers to the mutex and the list above, so it has to go before they do.
    CoreServices::reset();
}

TEST_F(TaskEndpointsTest, TranslateRefusals) {
    struct Case {
        std::string body;
        int status;
        std::string error;
    };
    const std::string unreadable = "Neither text nor image contained anything readable.";
    const std::string badBody = "Body must be JSON with \"text\" or \"image\".";
    // 400 means that no usable field was sent, 422 that a picture was accepted but gave no text.
    // The last case shows that a blank text does not stand in the way of a picture, and that
    // "image" is taken as well as "data".
    const std::vector<Case> cases = {
        {R"({"text":"  \n "})", 400, badBody},
        {R"({"text":5})", 400, "\"text\" must be a text."},
        {"[]", 400, badBody},
        // An empty photo is a photo: accepted, and nothing in it is readable.
        {R"({"data":""})", 422, unreadable},
        {R"({"text":" ","image":"bm90IGFuIGltYWdl"})", 422, unreadable},
    };
    for (const auto& c : cases) {
        auto response = task("/translate", c.body);
        EXPECT_EQ(response.status, c.status) << c.body;
        EXPECT_EQ(errorOf(response), c.error) << c.body;
    }
    // Without a model the translation itself fails.
    CoreServices::reset();
    auto failed = task("/translate", R"({"text":"Hello","targetLanguage":"de"})");
    EXPECT_EQ(failed.status, 500);
    // The wording is left open; it only matters that the failure carries an error text.
    EXPECT_NE(errorOf(failed), "<no error>");
}

// ---- /process ----

class ProcessEndpointTest : public TaskEndpointsTest {
protected:
    void SetUp() override {
        TaskEndpointsTest::SetUp();
        // Two document types: Invoice, with the tag Finance and a prompt of its own, and Unsorted,
        // the one a document falls back to. The tests below recognise each by exactly these
        // values.
        TagRulesStore(settings).save(
            {TagRule{"invoice", "Invoice", {"invoice"}, {"Finance"}, std::string("Read the total."), false},
             TagRule{"rest", "Unsorted", {}, {}, std::nullopt, true}});
        // One reply serves both the naming and the field extraction. Its three values make up the
        // name "2024-03-01 - Invoice - Bakery", to which the server adds the extension.
        model.answer = R"({"date":"2024-03-01","type":"Invoice","details":"Bakery"})";
        // Field extraction reaches the model through the core's hooks, as in the program.
        CoreBridge::install();
    }
    void TearDown() override {
        // Takes the core's hooks out before the base removes the scripted model they lead to.
        CoreServices::reset();
        TaskEndpointsTest::TearDown();
    }
    // Like task(), but with the path, query and content type chosen by the caller, so a file can
    // be sent as it is. The length is counted, not measured up to a NUL, so binary bodies arrive
    // whole.
    Response post(const std::string& target, const std::string& contentType, const std::string& body) {
        std::string request = "POST " + target + " HTTP/1.1\r\nX-API-Key: " + apiKey +
                              "\r\nContent-Type: " + contentType +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        auto future = std::async(std::launch::async, [this, request] { return roundTrip(port, request); });
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            MainExecutor::shared().drain();
        auto response = future.get();
        settle();
        return response;
    }
    static std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
    static Bytes invoicePdf() {
        FixturePage page{600, 80, 0, {FixtureText{"Invoice of the bakery, total 12.50", 20, 20, 10}}};
        return makePdf({page});
    }
    // `more` is taken by value, so the caller's object stays as it was; the two fields of the file
    // are added to the copy.
    static J jsonBody(const Bytes& file, const std::string& mimeType, J more = J::object()) {
        more["mimeType"] = mimeType;
        more["data"] = base64Encode(file);
        return more;
    }
    // Counts the log lines equal to `message`. The log is shared by the whole program and may hold
    // lines of earlier tests, so callers subtract a count taken before their request. Flushing
    // first brings in lines still on their way.
    static int countLogged(const std::string& message) {
        LogManager::shared().flush();
        int count = 0;
        for (const auto& entry : LogManager::shared().entries()) count += entry.message == message;
        return count;
    }
    std::size_t modelCalls() {
        std::lock_guard lock(model.mutex);
        return model.users.size();
    }
};

// Sends the same PDF to both paths, which have to behave alike, and follows it through text, tags,
// name, fields, log row and log line.
TEST_F(ProcessEndpointTest, APdfIsReadNamedTypedAndItsFieldsExtracted) {
    const Bytes pdf = invoicePdf();
    const int sentBefore = countLogged("API response sent: 2024-03-01 - Invoice - Bakery.pdf");
    const std::vector<std::string> paths = {"/process", "/"};
    for (std::size_t n = 0; n < paths.size(); ++n) {
        SCOPED_TRACE(paths[n]);
        auto response = post(paths[n] + "?filename=bakery.pdf", "application/pdf", text(pdf));
        ASSERT_EQ(response.status, 200) << response.body;
        auto body = J::parse(response.body);
        EXPECT_THAT(body["text"].get<std::string>(), ::testing::HasSubstr("bakery"));
        EXPECT_EQ(body["tags"], J({"Finance"}));
        EXPECT_EQ(body["barcodes"], J::array());
        EXPECT_EQ(body["mimeType"], "application/pdf");
        EXPECT_EQ(body["bytes"], pdf.size());
        // The PDF already has a text layer, so it comes back byte for byte.
        EXPECT_EQ(body["data"], base64Encode(pdf));
        EXPECT_EQ(body["filename"], "2024-03-01 - Invoice - Bakery.pdf");
        EXPECT_EQ(body["documentType"], "Invoice");
        EXPECT_EQ(body["extraction"]["details"], "Bakery");
        EXPECT_FALSE(body.contains("modelUnavailable"));
        EXPECT_FALSE(body.contains("extractionError"));

        auto row = finishedRow(allProjects, n + 1);
        ASSERT_TRUE(row);
        // The endpoint is recorded without the query; the file's name from the query appears in
        // the question instead.
        EXPECT_EQ(row->endpoint, paths[n]);
        EXPECT_EQ(row->question, "bakery.pdf \xC2\xB7 application/pdf \xC2\xB7 " + fileSizeText(pdf.size()));
        // Naming and extraction, three prompt and four answer tokens each.
        EXPECT_EQ(row->tokensIn, 6);
        EXPECT_EQ(row->tokensOut, 8);
    }
    EXPECT_EQ(countLogged("API response sent: 2024-03-01 - Invoice - Bakery.pdf") - sentBefore, 2);
}

// The order of precedence is "data" in the query, then "includeData" in the query, then
// "includeData" in the body, and with none of them the PDF is sent back.
TEST_F(ProcessEndpointTest, TheQueryDecidesWhetherThePdfComesBack) {
    const Bytes pdf = invoicePdf();
    struct Case {
        std::string query;
        // Without a value the field is left out of the body altogether, which is not the same as
        // sending false.
        std::optional<bool> includeData;
        bool data;
    };
    const std::vector<Case> cases = {
        {"", std::nullopt, true},
        {"", false, false},
        {"?data=no", true, false},
        {"?includeData=off", std::nullopt, false},
        {"?data=yes&includeData=no", false, true},
        // Present but unreadable: "data" still hides "includeData", and the body decides.
        {"?data=maybe&includeData=no", std::nullopt, true},
    };
    for (const auto& c : cases) {
        J more = J::object();
        if (c.includeData) more["includeData"] = *c.includeData;
        auto response = post("/process" + c.query, "application/json", jsonBody(pdf, "application/pdf", more).dump());
        ASSERT_EQ(response.status, 200) << c.query << response.body;
        auto body = J::parse(response.body);
        EXPECT_EQ(body.contains("data"), c.data) << c.query;
        // The size is told even when the file itself is left out.
        EXPECT_EQ(body["bytes"], pdf.size()) << c.query;
    }
}

// A scan before or after a text page: "text" holds both pages, and the searchable PDF sent
// back has the scan's words in its text layer, read back from the bytes.
TEST_F(ProcessEndpointTest, AScanBesideATextPageComesBackSearchable) {
    for (const bool scanFirst : {false, true}) {
        SCOPED_TRACE(scanFirst ? "scan first" : "text first");
        // Page numbers from 0: with the scan first, scan is 0 and text is 1; otherwise it is the
        // other way round.
        const int scan = scanFirst ? 0 : 1, text = 1 - scan;
        const Bytes pdf = textAndScanPdf("Invoice of the bakery", "ZEBRAFISH ORDER 9931", scanFirst);
        auto response = post("/process", "application/json",
                             jsonBody(pdf, "application/pdf", {{"includeData", true}, {"extract", false}}).dump());
        ASSERT_EQ(response.status, 200) << response.body;
        auto body = J::parse(response.body);
        EXPECT_THAT(body["text"].get<std::string>(), ::testing::HasSubstr("ZEBRAFISH ORDER 9931"));
        EXPECT_THAT(body["text"].get<std::string>(), ::testing::HasSubstr("Invoice of the bakery"));
        const auto returned = base64Decode(body["data"].get<std::string>());
        ASSERT_TRUE(returned);
        // Counts the PDF that comes back, not the one sent: adding the text layer changes the
        // file.
        EXPECT_EQ(body["bytes"], returned->size());
        // Opened anew from the answer's bytes, so the text layer is checked as a client would find
        // it, and not only in the "text" field.
        auto searchable = platform::PdfDocument::open(*returned);
        ASSERT_TRUE(searchable);
        ASSERT_EQ(searchable->pageCount(), 2);
        EXPECT_THAT(searchable->pageText(scan).value_or(""), ::testing::HasSubstr("ZEBRAFISH ORDER 9931"));
        EXPECT_THAT(searchable->pageText(text).value_or(""), ::testing::HasSubstr("Invoice of the bakery"));
    }
}

// Past the page budget the barcodes are not searched for: the answer comes with the text of
// every page and names the pages it left unread, where each page was rendered before.
TEST_F(ProcessEndpointTest, AManyPagePdfSaysWhichPagesWereLeftUnread) {
    // 25 pages past the budget, whatever its value, so the range left unread is known: from budget
    // + 1 to the last page.
    const int budget = OCRService::PageWork::pageBudget, count = budget + 25;
    std::vector<FixturePage> pages;
    for (int i = 1; i <= count; ++i)
        pages.push_back({.width = 24, .height = 16, .texts = {{"Leaf number " + std::to_string(i), 1, 4, 2}}});
    auto response =
        post("/process", "application/json",
             jsonBody(makePdf(pages), "application/pdf", {{"includeData", false}, {"extract", false}}).dump());
    ASSERT_EQ(response.status, 200) << response.body.substr(0, 500);
    auto body = J::parse(response.body);
    // The text of the very last page is there, so the budget limits the search for barcodes and
    // not the reading of text.
    EXPECT_THAT(body["text"].get<std::string>(), ::testing::HasSubstr("Leaf number " + std::to_string(count)));
    // Ranges are pairs of first and last page, both included and counted from 1.
    EXPECT_EQ(body["unreadPages"],
              J::parse("{\"barcodes\": [[" + std::to_string(budget + 1) + ", " + std::to_string(count) + "]]}"));
    EXPECT_THAT(body["unreadReason"].get<std::string>(), ::testing::HasSubstr("at most 1000 times"));
}

TEST_F(ProcessEndpointTest, TheMimeTypeChoosesTheAnalysis) {
    const Bytes pdf = invoicePdf();
    const Bytes png = pngBytes(renderedText({FixtureText{"Invoice 42"}}));
    struct Case {
        std::string mimeType;
        const Bytes* file;
        int status;
        bool pdfAnswer;
    };
    // "text/pdf" passes for a PDF while "application/x-pdf" does not, and upper case makes no
    // difference.
    const std::vector<Case> cases = {
        {"text/pdf", &pdf, 200, true},
        {"application/x-pdf", &pdf, 415, false},
        {"IMAGE/PNG", &png, 200, false},
    };
    for (const auto& c : cases) {
        auto response = post("/process", "application/json", jsonBody(*c.file, c.mimeType).dump());
        ASSERT_EQ(response.status, c.status) << c.mimeType << response.body;
        auto body = J::parse(response.body);
        if (c.status == 415) {
            EXPECT_EQ(errorOf(response), "Only application/pdf and image/* are supported.");
            continue;
        }
        // The two kinds of answer differ in their fields: a PDF has "mimeType" and "bytes", a
        // picture has "textOCR".
        EXPECT_EQ(body.contains("mimeType"), c.pdfAnswer) << c.mimeType;
        EXPECT_EQ(body.contains("textOCR"), !c.pdfAnswer) << c.mimeType;
        EXPECT_EQ(body.contains("bytes"), c.pdfAnswer) << c.mimeType;
    }
}

// A type given by the caller makes the naming call unnecessary, so no "filename" is offered and
// the model is asked once instead of twice. The spaces, sent as %20, are ignored when the type is
// looked up.
TEST_F(ProcessEndpointTest, ACallersTypeReplacesTheNamingForAPdf) {
    auto response = post("/process?documentType=%20%20Invoice%20%20", "application/pdf", text(invoicePdf()));
    ASSERT_EQ(response.status, 200) << response.body;
    auto body = J::parse(response.body);
    EXPECT_EQ(body["documentType"], "Invoice");
    EXPECT_FALSE(body.contains("filename"));
    EXPECT_TRUE(body.contains("extraction")) << body.dump();
    // Only the extraction asked the model, with the type's own prompt.
    ASSERT_EQ(modelCalls(), 1u);
    EXPECT_THAT(model.users[0], ::testing::HasSubstr("Read the total."));
    auto row = finishedRow(allProjects);
    ASSERT_TRUE(row);
    // The log keeps the value as sent: one of the three spaces after the dot belongs to the
    // separator, the other two to the type.
    EXPECT_THAT(row->question, ::testing::EndsWith(" \xC2\xB7   Invoice  "));
}

// A type named that names none of the types: nothing is extracted with it, and the answer says
// why rather than leaving the fields out without a word.
TEST_F(ProcessEndpointTest, ATypeThatNamesNoTypeIsSaid) {
    // The misspelling is the point of the test. The answer repeats the caller's word under
    // "documentType" and tells in a field of its own which type was used instead.
    auto response = post("/process?documentType=Invioce", "application/pdf", text(invoicePdf()));
    ASSERT_EQ(response.status, 200) << response.body;
    auto body = J::parse(response.body);
    EXPECT_EQ(body["documentType"], "Invioce");
    EXPECT_EQ(
        body.value("documentTypeUnknown", ""),
        "No document type matches \xE2\x80\x9CInvioce\xE2\x80\x9D: it was read as \xE2\x80\x9CUnsorted\xE2\x80\x9D.")
        << body.dump();
    // A type found is no news.
    response = post("/process?documentType=Invoice", "application/pdf", text(invoicePdf()));
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_FALSE(J::parse(response.body).contains("documentTypeUnknown")) << response.body;
}

// Reading the text and answering do not depend on the model, so both requests still get 200; what
// is missing is what only the model could have supplied.
TEST_F(ProcessEndpointTest, AModelThatDoesNotAnswer) {
    model.failure = "The model went away.";
    const int sentBefore = countLogged("API response sent: PDF");
    auto pdf = post("/process", "application/pdf", text(invoicePdf()));
    ASSERT_EQ(pdf.status, 200) << pdf.body;
    auto pdfBody = J::parse(pdf.body);
    EXPECT_TRUE(pdfBody.contains("modelUnavailable"));
    EXPECT_FALSE(pdfBody.contains("extraction"));
    EXPECT_FALSE(pdfBody.contains("extractionError"));
    EXPECT_TRUE(pdfBody.contains("tags"));
    // The line is written once the answer is out, which the client may read first.
    EXPECT_TRUE(eventually([&] { return countLogged("API response sent: PDF") - sentBefore >= 1; }));
    // The wait above is content with one line or more; this makes sure that there is not a second.
    EXPECT_EQ(countLogged("API response sent: PDF") - sentBefore, 1);

    // An image the model did not name has neither a name nor fields, and no empty tags.
    auto image = post("/process?extract=true", "image/png", text(pngBytes(renderedText({FixtureText{"Invoice 42"}}))));
    ASSERT_EQ(image.status, 200) << image.body;
    auto imageBody = J::parse(image.body);
    EXPECT_FALSE(imageBody.contains("filename"));
    EXPECT_FALSE(imageBody.contains("extraction"));
    EXPECT_FALSE(imageBody.contains("extractionError"));
    EXPECT_FALSE(imageBody.contains("mimeType"));
    EXPECT_FALSE(imageBody.contains("data"));
    EXPECT_FALSE(imageBody.contains("tags"));
    // With no model to improve on it, the text is just what was recognised in the picture.
    EXPECT_EQ(imageBody["text"], imageBody["textOCR"]);
}

TEST_F(ProcessEndpointTest, AnImageIsNamedAndItsRowsReadByPosition) {
    struct Case {
        std::vector<FixtureText> lines;
        bool byPosition;
    };
    // A single row has nothing to arrange, so "textByPosition" is left out; two rows, at heights
    // 40 and 100, bring it in.
    const std::vector<Case> cases = {
        {{FixtureText{"Invoice 42", 20, 40}}, false},
        {{FixtureText{"Invoice 42", 20, 40}, FixtureText{"Total 12", 20, 100}}, true},
    };
    // One answer serves the naming, the document information and the fields.
    model.answer = R"({"filename":"Bakery_Invoice","documentType":"Invoice","type":"Invoice","total":"12"})";
    for (const auto& c : cases) {
        auto image = post("/process?filename=scan.png&extract=maybe", "image/png",
                          text(pngBytes(renderedText(c.lines, 300, 160))));
        ASSERT_EQ(image.status, 200) << image.body;
        auto body = J::parse(image.body);
        EXPECT_EQ(body.contains("textByPosition"), c.byPosition) << body.dump();
        // The model gave a name without an extension, and the server adds that of the picture.
        EXPECT_EQ(body["filename"], "Bakery_Invoice.png") << body.dump();
        // "maybe" counts as not given, so the fields are read.
        EXPECT_TRUE(body.contains("extraction")) << body.dump();
        EXPECT_EQ(body["documentType"], "Invoice");
        EXPECT_EQ(body["tags"], J({"Finance"}));
    }
}

TEST_F(ProcessEndpointTest, Refusals) {
    const std::string jsonFailure =
        "Body must be JSON with \"mimeType\" and Base64 \"data\" \xE2\x80\x93 or the file itself with Content-Type "
        "application/pdf or image/\xE2\x80\xA6.";
    struct Case {
        std::string contentType;
        std::string body;
        int status;
        std::string error;
    };
    // The declared content type decides, not the bytes: text that looks like a PDF but is sent as
    // text/plain gets the message about JSON. In a JSON body "extract" must be a real boolean,
    // unlike in the query, where an unreadable value counts as not given.
    const std::vector<Case> cases = {
        {"application/pdf", "", 400,
         "The body is empty \xE2\x80\x93 send the file bytes, e.g. curl --data-binary @file.pdf."},
        {"application/json", R"({"mimeType":"application/pdf","data":""})", 400,
         "The file is empty: \"data\" holds no bytes."},
        {"application/json", R"({"mimeType":"application/pdf","data":"JVBE","extract":"yes"})", 400,
         "\"extract\" must be true or false."},
        {"text/plain", "%PDF-1.4", 400, jsonFailure},
        {"application/pdf", "not a pdf at all", 400, "The PDF could not be read."},
        // Bytes declared a picture that hold neither a picture nor text are the file's fault.
        {"image/png", "plain text, not a picture", 422, "No text could be extracted."},
    };
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const auto& c = cases[n];
        auto response = post("/process", c.contentType, c.body);
        EXPECT_EQ(response.status, c.status) << c.body;
        EXPECT_EQ(errorOf(response), c.error) << c.body;
        // A refused file is recorded too, one row for each case, with the status the client saw.
        auto row = finishedRow(allProjects, n + 1);
        ASSERT_TRUE(row) << c.body;
        EXPECT_EQ(row->status, c.status);
    }
    // All six requests end before a model is asked, so a bad file costs no tokens.
    EXPECT_EQ(modelCalls(), 0u);
}

}  // namespace
}  // namespace kelvane
