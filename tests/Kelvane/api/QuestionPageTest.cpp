// The question page on a real server: the switch, shares and passwords, vault stores,
// streamed answers with the queue note and the running-answer count, page images and
// file downloads.
#include "Kelvane/api/HTTPText.h"
#include "Kelvane/api/PasswordGuesses.h"
#include "Kelvane/websharing/WebfreigabeStore.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "platform/image/ImageBands.h"
#include "platform/pdf/PdfCanvas.h"
#include "tests/support/NameInputs.h"
#include "tests/Kelvane/api/OpenAIFixture.h"

#include <gmock/gmock.h>

#include <openssl/sha.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using J = nlohmann::json;

std::string sha256Hex(const std::string& text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0x0F]);
    }
    return out;
}

//! Holds a worker until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable wake;
    bool open = false;
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        wake.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return open; });
    }
};

class QuestionPageTest : public OpenAIFixture {
protected:
    std::mutex waitsMutex;
    std::vector<std::chrono::milliseconds> waits;

    void SetUp() override {
        OpenAIFixture::SetUp();
        settings.set(SettingsKeys::apiServerWebEnabled, true);
        PasswordThrottle::shared().forget();
        APIServer::useWebPasswordWait([this](std::chrono::milliseconds length) {
            std::lock_guard lock(waitsMutex);
            waits.push_back(length);
        });
    }
    void TearDown() override {
        APIServer::useWebPasswordWait({});
        PasswordThrottle::shared().forget();
        OpenAIFixture::TearDown();
    }

    void share(const std::string& projectId, const std::string& slug,
               std::optional<std::string> passwortHash = std::nullopt) {
        auto text = settings.string(SettingsKeys::apiServerWebSharedProjects).value_or("");
        settings.set(SettingsKeys::apiServerWebSharedProjects,
                     WebfreigabeStore::gesetzt(Webfreigabe{projectId, slug, std::move(passwortHash)}, projectId, text));
    }
    Response web(const std::string& method, const std::string& target, const std::string& body = "",
                 const std::string& extraHeaders = "") {
        // The page sends its questions as JSON.
        std::string type =
            method == "POST" && target == "/web/ask" && extraHeaders.find("Content-Type") == std::string::npos
                ? "Content-Type: application/json\r\n"
                : "";
        std::string text = method + " " + target + " HTTP/1.1\r\n" + type + extraHeaders +
                           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // Guesses sent in quick turn would be spaced; that has a test of its own.
        PasswordGuesses::shared().forget();
        auto future = std::async(std::launch::async, [this, text] { return roundTrip(port, text); });
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            MainExecutor::shared().drain();
        return future.get();
    }
    Response ask(const std::string& project, const std::string& question, const std::string& extraHeaders = "",
                 const J& history = J()) {
        J body = {{"project", project}, {"question", question}};
        if (!history.is_null()) body["history"] = history;
        return web("POST", "/web/ask", body.dump(), extraHeaders);
    }
    std::string withFile(const std::string& projectId, const std::string& filename, const std::string& bytes) {
        const std::string docId = addDocument(projectId, filename);
        writeFile(files.storedFileURL(docId, filename), bytes);
        return docId;
    }
    //! A PDF of `pages` A4 pages.
    static std::string pdf(int pages) {
        platform::PdfCanvas canvas(595.0, 842.0);
        for (int i = 0; i < pages; ++i) {
            canvas.beginPage();
            // Each page looks different, so their images differ.
            canvas.fillRect(50.0 * i, 100, 40, 40, {0.2, 0.4, 0.6});
            canvas.textLine("Page " + std::to_string(i + 1), 72, 720, false, 12, {});
        }
        auto bytes = canvas.finish();
        return std::string(bytes.begin(), bytes.end());
    }
};

TEST_F(QuestionPageTest, SwitchOffServesThePageOnly) {
    settings.set(SettingsKeys::apiServerWebEnabled, false);
    auto page = web("GET", "/web/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
    EXPECT_EQ(page.headers["cache-control"], "no-cache");
    EXPECT_EQ(web("GET", "/web/vertraege").status, 200);
    for (const auto& [method, target] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/web/projects"}, {"POST", "/web/ask"}, {"GET", "/web/page?doc=x"}, {"GET", "/web/file?doc=x"}}) {
        auto off = web(method, target);
        EXPECT_EQ(off.status, 503) << target;
        EXPECT_EQ(bodyOf(off)["webOff"], true) << target;
    }
    settings.set(SettingsKeys::apiServerWebEnabled, "true");  // only a real Boolean switches it on
    EXPECT_EQ(web("GET", "/web/projects").status, 503);
    auto unknown = web("GET", "/web/Bad_Slug");
    EXPECT_EQ(unknown.status, 404);
    // The page itself takes GET only.
    auto posted = web("POST", "/web/");
    EXPECT_EQ(posted.status, 405);
    EXPECT_EQ(posted.headers["allow"], "GET, HEAD");
}

TEST_F(QuestionPageTest, StoreListFollowsTheShares) {
    const std::string a = makeStore("Alpha");
    const std::string b = makeStore("Beta");
    share(b, "", WebfreigabeStore::hash("pw"));
    share(a, "alpha");
    share("F0000000-0000-4000-8000-00000000000F", "gone");
    auto list = bodyOf(web("GET", "/web/projects"))["projects"];
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["id"], b);
    EXPECT_EQ(list[0]["name"], "Beta");
    EXPECT_EQ(list[0]["slug"], http::lowercased(b.substr(0, 8)));
    EXPECT_EQ(list[0]["protected"], true);
    EXPECT_EQ(list[1]["slug"], "alpha");
    EXPECT_EQ(list[1]["protected"], false);
}

TEST_F(QuestionPageTest, PasswordsAndUnsharedStores) {
    const std::string open = storeWithDocument("Open");
    const std::string locked = storeWithDocument("Locked");
    makeStore("Unshared");
    share(open, "offen");
    share(locked, "locked", WebfreigabeStore::hash("pw"));
    replyStreamed({"Fine."});

    EXPECT_EQ(ask("Unshared", "Q?").status, 404);
    EXPECT_EQ(bodyOf(ask("Unshared", "Q?"))["error"], "This knowledge store is not shared on the network.");
    EXPECT_EQ(ask("open", "Q?").status, 404);  // names compare exactly
    EXPECT_EQ(ask("Open", "Q?").status, 200);
    // The share's address word, as the documentation's example sends it, names the store too,
    // and its password is asked for as by the id.
    EXPECT_EQ(ask("offen", "Q?").status, 200);
    EXPECT_EQ(ask("Offen", "Q?").status, 404);
    EXPECT_EQ(ask("locked", "Q?").status, 401);
    EXPECT_EQ(ask("locked", "Q?", "X-Web-Password: pw\r\n").status, 200);

    LogManager::shared().clear();
    for (const std::string& headers :
         {std::string(), std::string("X-Web-Password: wrong\r\n"), std::string("X-Web-Password: PW\r\n")}) {
        auto refused = ask(locked, "Q?", headers);
        EXPECT_EQ(refused.status, 401) << headers;
        EXPECT_EQ(bodyOf(refused)["passwordRequired"], true);
    }
    const auto lines = logLines();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "Question page: password for the knowledge store missing or wrong."), 3);
    EXPECT_EQ(ask(locked, "Q?", "X-Web-Password: pw\r\n").status, 200);

    // An older share's bare SHA-256 still opens its store.
    share(locked, "locked", sha256Hex("pw"));
    EXPECT_EQ(ask(locked, "Q?", "X-Web-Password: pw\r\n").status, 200);

    for (const std::string body : {R"({"question":"Q"})", R"({"project":"Open","question":" \n"})", "nonsense"}) {
        auto bad = web("POST", "/web/ask", body);
        EXPECT_EQ(bad.status, 400) << body;
        EXPECT_EQ(bodyOf(bad)["error"], "Body must be JSON with \"project\" and a non-empty \"question\".");
    }
    // Every blank kind of the names' table asks nothing.
    for (const auto& input : kelvane::testing::nameInputs()) {
        if (!givenname::isBlank(input.given)) continue;
        auto bad = web("POST", "/web/ask", nlohmann::json{{"project", "Open"}, {"question", input.given}}.dump());
        EXPECT_EQ(bad.status, 400) << input.label;
    }
    // A turn of the conversation that lacks its text is named.
    auto turn = web("POST", "/web/ask", R"({"project":"Open","question":"Q","history":[{"role":"user"}]})");
    EXPECT_EQ(turn.status, 400);
    EXPECT_EQ(bodyOf(turn)["error"], "The required field \"history[0].text\" is missing.");
}

// Which store is asked is in the body: a store that is not shared, or none at all, is 404 even
// when every remaining share has a password, and no such request feeds the password slow-down.
TEST_F(QuestionPageTest, AStoreNotSharedIs404WhateverElseIsProtected) {
    const std::string locked = storeWithDocument("Locked");
    const std::string formerlyOpen = storeWithDocument("Formerly open");
    share(formerlyOpen, "formerly");
    share(locked, "locked", WebfreigabeStore::hash("pw"));
    // Sharing of the open store ends; only the protected share remains.
    settings.set(SettingsKeys::apiServerWebSharedProjects,
                 WebfreigabeStore::gesetzt(std::nullopt, formerlyOpen,
                                           settings.string(SettingsKeys::apiServerWebSharedProjects).value_or("")));
    LogManager::shared().clear();
    for (const std::string& project : {formerlyOpen, std::string("Formerly open"), std::string("no such store")})
        for (const std::string& headers : {std::string(), std::string("X-Web-Password: wrong\r\n")}) {
            auto refused = ask(project, "Q?", headers);
            EXPECT_EQ(refused.status, 404) << project << " " << headers;
            EXPECT_EQ(bodyOf(refused)["error"], "This knowledge store is not shared on the network.");
            EXPECT_FALSE(bodyOf(refused).contains("passwordRequired"));
        }
    const auto lines = logLines();
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "Question page: password for the knowledge store missing or wrong."), 0);
    {
        std::lock_guard lock(waitsMutex);
        EXPECT_TRUE(waits.empty()) << waits.size();
    }
    // The protected store itself still asks for its password.
    EXPECT_EQ(ask(locked, "Q?").status, 401);
    replyStreamed({"Fine."});
    EXPECT_EQ(ask(locked, "Q?", "X-Web-Password: pw\r\n").status, 200);
}

TEST_F(QuestionPageTest, WrongPasswordsFromOneAddressAreSlowedDown) {
    const std::string locked = makeStore("Locked");
    share(locked, "locked", WebfreigabeStore::hash("pw"));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ask(locked, "Q?", "X-Web-Password: no\r\n").status, 401);
    std::lock_guard lock(waitsMutex);
    ASSERT_EQ(waits.size(), 5u);
    EXPECT_EQ(waits[2].count(), 0);
    EXPECT_EQ(waits[3].count(), 1000);
    EXPECT_EQ(waits[4].count(), 2000);
}

// A guesser on one address, sending each guess when its wait is over, never delays a right
// password from another; that success gives the guesser no fresh quick tries.
TEST_F(QuestionPageTest, AGuesserOnOneAddressHoldsBackNoOtherAddress) {
    const std::string locked = storeWithDocument("Locked");
    share(locked, "locked", WebfreigabeStore::hash("pw"));
    replyStreamed({"Fine."});
    PasswordGuesses::shared().forget();
    const auto from = [&](const char* source, const std::string& password) {
        const std::string body = J{{"project", locked}, {"question", "Q?"}}.dump();
        const std::string text = "POST /web/ask?project=" + locked +
                                 " HTTP/1.1\r\nContent-Type: application/json\r\nX-Web-Password: " + password +
                                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        auto future = std::async(std::launch::async, [this, text, source] { return roundTrip(port, text, source); });
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            MainExecutor::shared().drain();
        return future.get();
    };
    // The guesser obeys the spacing: a refused guess is sent again once its turn has come,
    // until seven misses make its next turn eight seconds away (room for the colleague's
    // answers on a loaded machine).
    int misses = 0;
    for (int i = 0; misses < 7 && i < 400; ++i) {
        auto guess = from("127.0.0.5", "guess" + std::to_string(i));
        if (guess.status == 401) ++misses;
        if (guess.status == 429) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(misses, 7);
    for (int i = 0; i < 3; ++i) {
        auto colleague = from("127.0.0.9", "pw");
        EXPECT_EQ(colleague.status, 200) << i << colleague.raw;
    }
    // The colleague's success started only the colleague's address over.
    auto guesser = from("127.0.0.5", "another");
    EXPECT_EQ(guesser.status, 429);
    EXPECT_FALSE(guesser.headers["retry-after"].empty());
    // The colleague's own misses are still spaced as one address's are.
    int status = 0;
    for (int i = 0; i < 6 && status != 429; ++i) status = from("127.0.0.9", "typo" + std::to_string(i)).status;
    EXPECT_EQ(status, 429);
}

TEST_F(QuestionPageTest, AStoppedServerLetsGoOfAnswersStillWaitingForTheirTime) {
    const std::string locked = makeStore("Locked");
    share(locked, "locked", WebfreigabeStore::hash("pw"));
    // Enough misses before that the next one waits 16 seconds, as the throttle really does.
    APIServer::useWebPasswordWait({});
    for (int i = 0; i < 7; ++i) PasswordThrottle::shared().failure("127.0.0.1");
    const std::string body = J({{"project", locked}, {"question", "Q?"}}).dump();
    RawClient client(port);
    ASSERT_TRUE(client.connected());
    client.send("POST /web/ask HTTP/1.1\r\nContent-Type: application/json\r\nX-Web-Password: no\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body);
    // The refusal is worked out on the pool and then waits.
    for (int i = 0; i < 50; ++i) {
        MainExecutor::shared().drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(client.readable(std::chrono::milliseconds(0))) << "the answer waits";
    // Stopping waited for that connection until the answer's time had come (the program's quit too).
    const auto started = std::chrono::steady_clock::now();
    server.reset();
    while (APIServer::runningQueues() > 0 && std::chrono::steady_clock::now() - started < std::chrono::seconds(30)) {
        MainExecutor::shared().drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));
    std::string received;
    EXPECT_TRUE(client.closedByServer(std::chrono::seconds(5), &received));
    EXPECT_EQ(received, "") << "the waiting answer is dropped, not sent";
}

TEST_F(QuestionPageTest, StreamedAnswer) {
    const std::string id = storeWithDocument("Contracts");
    share(id, "contracts");
    replyStreamed({"\n", "The rent [1]."});
    J history = J::array();
    for (int i = 0; i < 15; ++i)
        history.push_back({{"role", i % 2 ? "assistant" : "Assistant"}, {"text", "turn " + std::to_string(i)}});
    auto response = ask(id, "Rent?", "", history);
    ASSERT_EQ(response.status, 200) << response.body;
    auto list = events(response.body);
    ASSERT_EQ(list.size(), 4u) << response.body;
    EXPECT_EQ(list[0]["model"], "Contracts");
    EXPECT_THAT(list[0]["id"].get<std::string>(), ::testing::MatchesRegex("web-[0-9a-f]{32}"));
    EXPECT_EQ(list[1]["choices"][0]["delta"]["content"], "The rent [1].");
    EXPECT_EQ(list[2]["sources"][0]["document"], "lease.pdf");
    EXPECT_FALSE(list[2].contains("kelvane_trace"));
    EXPECT_EQ(list[3], J("[DONE]"));
    EXPECT_TRUE(eventually([] { return APIServer::laufendeWebAntworten() == 0; }));

    EXPECT_THAT(modelBodies().back().dump(), ::testing::HasSubstr("turn 14"));
    ASSERT_TRUE(eventually([&] {
        auto rows = store.listAPIRequests(id, 10);
        return rows.size() == 1 && rows[0].status == 200;
    }));
    // The engine was handed the last 12 turns.
    auto row = store.apiRequest(store.listAPIRequests(id, 10).front().id);
    ASSERT_TRUE(row && row->traceJSON);
    EXPECT_EQ(J::parse(*row->traceJSON)["historyAvailable"], 12);
}

// A model that stops at its length limit: the page is told so in the final chunk, as any
// OpenAI-style client would be, and marks the answer.
TEST_F(QuestionPageTest, AnAnswerCutOffAtTheLengthLimitSaysSo) {
    const std::string id = storeWithDocument("Contracts");
    share(id, "contracts");
    for (const std::string reason : {"length", "stop"}) {
        model.setReply(FakeChatServer::sse(
            {"data: " + piece("The rent"),
             "data: " + J{{"choices", {{{"delta", J::object()}, {"finish_reason", reason}}}}}.dump(), "data: [DONE]"}));
        auto response = ask(id, "Rent?");
        ASSERT_EQ(response.status, 200) << response.body;
        auto list = events(response.body);
        ASSERT_GE(list.size(), 3u) << response.body;
        EXPECT_EQ(list[list.size() - 2]["choices"][0]["finish_reason"], reason);
        EXPECT_EQ(list.back(), J("[DONE]"));
    }
}

// A reader that closes its connection mid-answer (the page's Stop, a closed tab, a client of
// "/ask" or "/v1" giving up) ends the model's generation at once: the stand-in model sees
// its stream closed long before its last piece. Its row tells that the client left.
TEST_F(QuestionPageTest, AClosedConnectionStopsTheModel) {
    const std::string id = storeWithDocument("Contracts");
    share(id, "contracts");
    const auto slowReply = [&](bool streamed) {
        FakeChatServer::Reply reply;
        if (streamed) {
            std::vector<std::string> lines;
            for (int i = 0; i < 40; ++i) lines.push_back("data: " + piece("word" + std::to_string(i) + " "));
            lines.push_back("data: [DONE]");
            reply = FakeChatServer::sse(lines);
        } else {
            // A plain reply, sent a few bytes at a time.
            const std::string whole = okReply("The rent is 900 euros.");
            reply.headers = {{"Content-Type", "application/json"}};
            for (std::size_t at = 0; at < whole.size(); at += 4) reply.pieces.push_back(whole.substr(at, 4));
        }
        reply.pauseBeforeEachPiece = std::chrono::milliseconds(250);
        return reply;
    };
    const auto post = [](const std::string& target, const std::string& headers, const J& body) {
        const std::string text = body.dump();
        return "POST " + target + " HTTP/1.1\r\nContent-Type: application/json\r\n" + headers +
               "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
    };
    struct Case {
        std::string name, request;
        bool streamed;
    };
    const std::vector<Case> cases = {
        {"page", post("/web/ask?project=" + id, "", J{{"project", id}, {"question", "Rent?"}}), true},
        {"ask", post("/ask", "X-API-Key: " + apiKey + "\r\n", J{{"project", id}, {"question", "Rent?"}}), false},
        {"v1 streamed",
         post("/v1/chat/completions", "Authorization: Bearer " + apiKey + "\r\n",
              J{{"model", "Contracts"}, {"stream", true}, {"messages", {{{"role", "user"}, {"content", "Rent?"}}}}}),
         true},
        {"v1",
         post("/v1/chat/completions", "Authorization: Bearer " + apiKey + "\r\n",
              J{{"model", "Contracts"}, {"messages", {{{"role", "user"}, {"content", "Rent?"}}}}}),
         false},
    };
    LogManager::shared().clear();
    std::set<std::string> recorded;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model.setReply(slowReply(c.streamed));
        const int before = model.repliesLeftEarly();
        const auto asked = model.requests().size();
        {
            RawClient client(port);
            client.send(c.request);
            // Gone once the model has been asked and has begun its reply.
            ASSERT_TRUE(eventually([&] {
                MainExecutor::shared().drain();
                return model.requests().size() > asked;
            }));
            for (const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
                 std::chrono::steady_clock::now() < until;) {
                MainExecutor::shared().drain();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
        const auto closed = std::chrono::steady_clock::now();
        EXPECT_TRUE(eventually([&] {
            MainExecutor::shared().drain();
            return model.repliesLeftEarly() > before;
        }));
        EXPECT_LT(std::chrono::steady_clock::now() - closed, std::chrono::milliseconds(1500));
        EXPECT_TRUE(eventually([] {
            MainExecutor::shared().drain();
            return APIServer::laufendeWebAntworten() == 0;
        }));
        // Recorded as the client's leaving, not as a fault of the server.
        std::optional<APIRequestRecord> row;
        EXPECT_TRUE(eventually([&] {
            MainExecutor::shared().drain();
            for (const auto& listed : store.listAPIRequests(id, 10))
                if (!recorded.contains(listed.id) && listed.status != 0) row = store.apiRequest(listed.id);
            return row.has_value();
        }));
        ASSERT_TRUE(row);
        recorded.insert(row->id);
        EXPECT_EQ(row->status, APIRequestLog::stoppedStatus);
        EXPECT_EQ(row->answer, std::string(APIRequestLog::readerLeftText));
    }
    // The activity log says the same, as a warning.
    std::vector<LogEntry> answered;
    for (const auto& entry : LogManager::shared().entries())
        if (entry.message.starts_with("API \xE2\x86\x92 ") && entry.message.find("/admin/") == std::string::npos)
            answered.push_back(entry);
    ASSERT_EQ(answered.size(), cases.size());
    for (const auto& entry : answered) {
        EXPECT_THAT(entry.message, ::testing::HasSubstr(" HTTP 499 "));
        EXPECT_TRUE(entry.message.ends_with(": " + std::string(APIRequestLog::readerLeftText))) << entry.message;
        EXPECT_EQ(entry.level, LogLevel::warning) << entry.message;
    }
}

TEST_F(QuestionPageTest, QueueNoteOnlyWhileAnotherAnswerRuns) {
    const std::string id = storeWithDocument("Contracts");
    share(id, "contracts");
    // The first answer's model call is held until the second answer has started.
    Gate release;
    CoreServices::detailedChatHandler = [&](const std::optional<std::string>&, const std::string& user,
                                            const std::optional<Data>&, const std::string&,
                                            const TokenCallback& onToken) {
        if (user.find("First?") != std::string::npos) release.wait();
        if (onToken) onToken("Answer.");
        CoreChatResult result;
        result.text = "Answer.";
        return result;
    };
    const std::string body = J({{"project", id}, {"question", "First?"}}).dump();
    auto first = std::async(std::launch::async, [&] {
        return roundTrip(port, "POST /web/ask HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    // Opened before the wait for the first answer ends, whatever fails below.
    struct Opener {
        Gate& gate;
        ~Opener() { gate.release(); }
    } opener{release};
    ASSERT_TRUE(eventually([&] { return APIServer::laufendeWebAntworten() == 1; }));
    auto second = ask(id, "Second?");
    release.release();
    auto firstResponse = first.get();
    auto secondEvents = events(second.body);
    ASSERT_GE(secondEvents.size(), 2u);
    EXPECT_EQ(secondEvents[1], J({{"kelvane_queue", 1}}));
    for (const auto& event : events(firstResponse.body)) EXPECT_FALSE(event.contains("kelvane_queue"));
    EXPECT_TRUE(eventually([] { return APIServer::laufendeWebAntworten() == 0; }));
}

TEST_F(QuestionPageTest, FailingAnswerGivesTheCountBack) {
    const std::string id = storeWithDocument("Contracts");
    share(id, "contracts");
    store.setIndexedEmbeddingModel("test-model");
    CoreServices::embeddingModelId = [] { return std::string("another-model"); };
    auto response = ask(id, "Rent?");
    auto list = events(response.body);
    ASSERT_EQ(list.size(), 3u) << response.body;
    EXPECT_EQ(list[1]["error"]["type"], "invalid_request_error");
    EXPECT_EQ(list[1]["error"]["code"], "store_not_ready");
    EXPECT_TRUE(eventually([] { return APIServer::laufendeWebAntworten() == 0; }));
    ASSERT_TRUE(eventually([&] {
        auto rows = store.listAPIRequests(id, 10);
        return rows.size() == 1 && rows[0].status == 422;
    }));
}

// A colleague is told what happened in a sentence without the owner's details; the owner's
// log keeps them. Every stream ends with "[DONE]", after an error event when the answer failed.
TEST_F(QuestionPageTest, FailedAnswersEndWithAnErrorAndDoneWithoutAddresses) {
    const std::string id = storeWithDocument("Contracts");
    share(id, "contracts");
    settings.set(SettingsKeys::ollamaURL, "http://127.0.0.1:1");
    LogManager::shared().clear();
    auto response = ask(id, "Rent?");
    auto list = events(response.body);
    ASSERT_GE(list.size(), 3u) << response.body;
    EXPECT_EQ(list.back(), J("[DONE]"));
    const auto& error = list[list.size() - 2]["error"];
    EXPECT_EQ(error["type"], "server_error");
    EXPECT_EQ(error["code"], "answer_failed");
    EXPECT_EQ(error["message"], "The answer could not be completed on this computer.");
    EXPECT_THAT(response.body, ::testing::Not(::testing::HasSubstr("127.0.0.1")));
    const auto lines = logLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("Question page: the answer failed: ") && line.find("127.0.0.1") != std::string::npos;
    })) << ::testing::PrintToString(lines);

    // An empty store: the page's own notice, without the owner's settings.
    const std::string empty = makeStore("Empty");
    share(empty, "empty");
    auto notice = events(ask(empty, "Rent?").body);
    ASSERT_GE(notice.size(), 4u);
    EXPECT_EQ(notice[1], J({{"kelvane_notice", "emptyStore"}}));
    EXPECT_EQ(notice[2]["choices"][0]["delta"]["content"], "This knowledge store holds no documents yet.");
    EXPECT_EQ(notice.back(), J("[DONE]"));
}

TEST_F(QuestionPageTest, AnswersStillStreamingAtTheEndGetAnErrorAndDone) {
    const std::string id = storeWithDocument("Contracts");
    share(id, "contracts");
    Gate release;
    std::atomic<bool> streaming{false};
    CoreServices::detailedChatHandler = [&](const std::optional<std::string>&, const std::string&,
                                            const std::optional<Data>&, const std::string&,
                                            const TokenCallback& onToken) {
        if (onToken) onToken("The rent is");
        streaming = true;
        release.wait();
        CoreChatResult result;
        result.text = "The rent is 900 euros.";
        return result;
    };
    struct Opener {
        Gate& gate;
        ~Opener() { gate.release(); }
    } opener{release};
    const std::string body = J({{"project", id}, {"question", "Rent?"}}).dump();
    auto answer = std::async(std::launch::async, [&] {
        return roundTrip(port, "POST /web/ask HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    ASSERT_TRUE(eventually([&] { return streaming.load(); }));
    APIServer::endWebStreams(std::chrono::seconds(5));
    auto list = events(answer.get().body);
    release.release();
    ASSERT_GE(list.size(), 4u);
    EXPECT_EQ(list[1]["choices"][0]["delta"]["content"], "The rent is");
    EXPECT_EQ(list[list.size() - 2]["error"]["code"], "stopped");
    EXPECT_EQ(list.back(), J("[DONE]"));
    EXPECT_TRUE(eventually([] { return APIServer::laufendeWebAntworten() == 0; }));
}

// Switching the page off, unsharing the store or changing its password ends an answer still
// streaming within a second, with an error the page shows in its own sentence.
TEST_F(QuestionPageTest, ThePagesSwitchAndTheShareEndOpenAnswers) {
    const std::string id = storeWithDocument("Contracts");
    struct Change {
        std::string name;
        std::function<void()> make;
        std::string code;
    };
    const std::vector<Change> changes = {
        {"page off", [&] { settings.set(SettingsKeys::apiServerWebEnabled, false); }, "web_off"},
        {"unshared", [&] { settings.set(SettingsKeys::apiServerWebSharedProjects, std::string("[]")); }, "not_shared"},
        {"password", [&] { share(id, "contracts", WebfreigabeStore::hash("new")); }, "password_changed"},
        // A vault is never served, and its share is then none in effect.
        {"made a vault", [&] { execSQL("UPDATE projects SET is_vault = 1 WHERE id = '" + id + "'"); }, "not_shared"},
    };
    for (const auto& change : changes) {
        settings.set(SettingsKeys::apiServerWebEnabled, true);
        settings.set(SettingsKeys::apiServerWebSharedProjects, std::string("[]"));
        share(id, "contracts");
        Gate release;
        std::atomic<bool> streaming{false};
        CoreServices::detailedChatHandler = [&](const std::optional<std::string>&, const std::string&,
                                                const std::optional<Data>&, const std::string&,
                                                const TokenCallback& onToken) {
            if (onToken) onToken("The rent is");
            streaming = true;
            release.wait();
            CoreChatResult result;
            result.text = "The rent is 900 euros.";
            return result;
        };
        struct Opener {
            Gate& gate;
            ~Opener() { gate.release(); }
        } opener{release};
        const std::string body = J({{"project", id}, {"question", "Rent?"}}).dump();
        auto answer = std::async(std::launch::async, [&] {
            return roundTrip(port, "POST /web/ask?project=" + id +
                                       " HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: " +
                                       std::to_string(body.size()) + "\r\n\r\n" + body);
        });
        ASSERT_TRUE(eventually([&] { return streaming.load(); })) << change.name;
        // Counted from when the change is stored: on a busy disk the settings' own write may
        // take most of a second.
        change.make();
        const auto changed = std::chrono::steady_clock::now();
        // Waited for longer than promised, so that a late end says how late.
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << change.name;
        EXPECT_LT(std::chrono::steady_clock::now() - changed, std::chrono::seconds(1)) << change.name;
        auto list = events(answer.get().body);
        release.release();
        ASSERT_GE(list.size(), 3u) << change.name;
        EXPECT_EQ(list[list.size() - 2]["error"]["code"], change.code) << change.name;
        EXPECT_EQ(list.back(), J("[DONE]")) << change.name;
        EXPECT_TRUE(eventually([] { return APIServer::laufendeWebAntworten() == 0; })) << change.name;
    }
}

// A password with letters beyond ASCII arrives as its UTF-8 bytes, percent-encoded as the page
// sends it; a client of old sending an ASCII password in the plain header keeps working.
TEST_F(QuestionPageTest, UnicodePasswordsArriveAsTheirUTF8Bytes) {
    const std::string id = storeWithDocument("Contracts");
    for (const std::string& password :
         {std::string("Gr\xC3\xBC\xC3\x9F"
                      "e 2026"),
          std::string("\xE2\x82\xACuro-2026"), std::string("\xD9\x83\xD9\x84\xD9\x85\xD8\xA9 \xD8\xB3\xD8\xB1")}) {
        share(id, "contracts", WebfreigabeStore::hash(password));
        std::string encoded;
        static const char* hex = "0123456789ABCDEF";
        for (unsigned char c : password) {
            if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
                encoded.push_back(static_cast<char>(c));
            } else {
                encoded += '%';
                encoded += hex[c >> 4];
                encoded += hex[c & 15];
            }
        }
        EXPECT_EQ(ask(id, "Q?", "X-Web-Password-Encoded: " + encoded + "\r\n").status, 200) << password;
        EXPECT_EQ(ask(id, "Q?", "X-Web-Password-Encoded: " + encoded + "x\r\n").status, 401) << password;
        // Latin-1 bytes in the plain header are not the password's UTF-8 bytes.
        EXPECT_EQ(ask(id, "Q?", "X-Web-Password-Encoded: Gr%FC%DFe%202026\r\n").status, 401) << password;
    }
    share(id, "contracts", WebfreigabeStore::hash("plain-ascii"));
    EXPECT_EQ(ask(id, "Q?", "X-Web-Password: plain-ascii\r\n").status, 200);
}

// An e-mail is named after its subject: its download keeps the ".eml" of the stored file and
// its content type. The browser's icon request is answered, not refused.
TEST_F(QuestionPageTest, AnEMailDownloadsAsEml) {
    const std::string id = makeStore("Mail");
    share(id, "mail");
    const std::string doc = addDocument(id, "Parking garage closed for repairs");
    writeFile(files.storedFileURL(doc, "mail.eml"), "Subject: Parking garage closed for repairs\r\n\r\nHello");
    auto download = web("GET", "/web/file?doc=" + doc);
    ASSERT_EQ(download.status, 200) << download.body;
    EXPECT_EQ(download.headers["content-type"], "message/rfc822");
    EXPECT_EQ(download.headers["content-disposition"],
              "attachment; filename=\"Parking garage closed for repairs.eml\"; "
              "filename*=UTF-8''Parking%20garage%20closed%20for%20repairs.eml");
    LogManager::shared().clear();
    auto icon = web("GET", "/favicon.ico");
    EXPECT_EQ(icon.status, 204);
    for (const auto& entry : LogManager::shared().entries()) EXPECT_NE(entry.level, LogLevel::warning) << entry.message;
}

TEST_F(QuestionPageTest, PageImagesAndFiles) {
    const std::string id = makeStore("Contracts");
    share(id, "contracts");
    const std::string four = withFile(id, "Offer \"1\" ä.pdf", pdf(4));
    const std::string word = withFile(id, "letter.docx", "PK\x03\x04 not really a document");
    const std::string noFile = addDocument(id, "gone.pdf");

    for (const std::string page : {"", "&page=0", "&page=abc", "&page=-3"}) {
        auto image = web("GET", "/web/page?doc=" + four + page);
        ASSERT_EQ(image.status, 200) << page;
        EXPECT_EQ(image.headers["content-type"], "image/png");
        EXPECT_EQ(image.headers["cache-control"], "private, max-age=600");
        auto size = platform::ImageBands::size(Data(image.body.begin(), image.body.end()));
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, 1400);
        EXPECT_NEAR(size->height, 1981, 2);
    }
    auto last = web("GET", "/web/page?doc=" + four + "&page=999");
    auto fourth = web("GET", "/web/page?doc=" + four + "&page=4");
    auto first = web("GET", "/web/page?doc=" + four + "&page=1");
    EXPECT_EQ(last.body, fourth.body);
    EXPECT_NE(last.body, first.body);
    EXPECT_EQ(web("GET", "/web/page?doc=" + four + "&page=%2B2").body,
              web("GET", "/web/page?doc=" + four + "&page=2").body);

    EXPECT_EQ(web("GET", "/web/page?doc=" + word).status, 415);
    auto download = web("GET", "/web/file?doc=" + word);
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.headers["content-type"],
              "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
    EXPECT_EQ(download.headers["content-disposition"],
              "attachment; filename=\"letter.docx\"; filename*=UTF-8''letter.docx");
    EXPECT_EQ(web("GET", "/web/file?doc=" + four).headers["content-disposition"],
              "attachment; filename=\"Offer _1_ _.pdf\"; filename*=UTF-8''Offer%20%221%22%20%C3%A4.pdf");

    auto missing = web("GET", "/web/file?doc=" + noFile);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(bodyOf(missing)["error"], "The file of this document is not available on this computer.");
    EXPECT_EQ(bodyOf(web("GET", "/web/page"))["error"], "doc missing");
    EXPECT_EQ(bodyOf(web("GET", "/web/file?doc=" + http::lowercased(four)))["error"], "No document with this id.");

    settings.set(SettingsKeys::apiServerWebSharedProjects, "");
    EXPECT_EQ(bodyOf(web("GET", "/web/file?doc=" + word))["error"],
              "This knowledge store is not shared on the network.");
}

// A document's file that a pipe took the place of is served as read at once, not waited on.
TEST_F(QuestionPageTest, AFileThatIsAPipeIsServedWithoutWaitingForAWriter) {
    const std::string id = makeStore("Contracts");
    share(id, "contracts");
    const std::string doc = withFile(id, "letter.txt", "Dear tenant");
    const std::filesystem::path pipe = files.storedFileURL(doc, "letter.txt");
    std::filesystem::remove(pipe);
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::promise<void> answered;
    std::atomic<bool> waited{false};
    // Lets a waiting reader go after a while, so the test fails rather than hangs.
    std::thread guard([&, done = answered.get_future()] {
        if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return;
        waited = true;
        if (const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0) ::close(writer);
    });
    const auto download = web("GET", "/web/file?doc=" + doc);
    answered.set_value();
    guard.join();
    EXPECT_FALSE(waited) << "the server waited for a writer of the pipe";
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, "");
}

// A shared store whose parent is a vault: as the vault itself is never served, its visitors read
// nothing of it, and a store with nothing else is empty to them.
TEST_F(QuestionPageTest, AVaultParentIsNotReadForVisitors) {
    const std::string office = makeStore("Office");
    const std::string safe = storeWithDocument("Safe");
    store.setProjectCanBeParent(safe, true);
    store.setParentProjectIds({safe}, office);
    const SymmetricKey key(Data(32, 0x42));
    store.encryptProjectData(safe, VaultKeyBundle{}, key);
    {
        std::lock_guard lock(clockMutex);
        vaultKeys.emplace(safe, key);
    }
    share(office, "office");
    std::atomic<bool> rentSeen{false};
    CoreServices::detailedChatHandler = [&](const std::optional<std::string>&, const std::string& user,
                                            const std::optional<Data>&, const std::string&,
                                            const TokenCallback& onToken) {
        if (user.find("900 euros") != std::string::npos) rentSeen = true;
        if (onToken) onToken("Answer.");
        CoreChatResult result;
        result.text = "Answer.";
        return result;
    };
    auto notice = events(ask(office, "Rent?").body);
    ASSERT_GE(notice.size(), 4u);
    EXPECT_EQ(notice[1], J({{"kelvane_notice", "emptyStore"}}));
    EXPECT_EQ(notice[2]["choices"][0]["delta"]["content"], "This knowledge store holds no documents yet.");
    EXPECT_FALSE(rentSeen);
}

TEST_F(QuestionPageTest, VaultStoresAreNeverServed) {
    const std::string id = makeStore("Safe");
    const SymmetricKey key(Data(32, 0x42));
    store.encryptProjectData(id, VaultKeyBundle{}, key);
    {
        std::lock_guard lock(clockMutex);
        vaultKeys.emplace(id, key);
    }
    const std::string doc = addDocument(id, "secret.txt");  // a vault keeps only the sealed original
    auto sealed = VaultCrypto::seal(Data{'s'}, key);
    writeFile(files.shardDirectory(doc) / (doc + ".txt.enc"), std::string(sealed.begin(), sealed.end()));
    share(id, "safe");
    replyStreamed({"Secret answer."});
    const std::string notShared = "This knowledge store is not shared on the network.";
    auto check = [&](const std::string& when) {
        EXPECT_EQ(bodyOf(web("GET", "/web/projects"))["projects"].size(), 0u) << when;
        EXPECT_EQ(bodyOf(ask(id, "Q?"))["error"], notShared) << when;
        EXPECT_EQ(bodyOf(web("GET", "/web/page?doc=" + doc))["error"], notShared) << when;
        EXPECT_EQ(bodyOf(web("GET", "/web/file?doc=" + doc))["error"], notShared) << when;
    };
    check("unlocked");
    share(id, "safe", WebfreigabeStore::hash("pw"));
    auto withPassword = ask(id, "Q?", "X-Web-Password: pw\r\n");
    EXPECT_EQ(withPassword.status, 404);
    // Named by its address word in the head, without a password: not shared, rather than a
    // password to try against it.
    const auto bySlug = web("POST", "/web/ask?project=safe", J({{"project", "safe"}, {"question", "Q?"}}).dump(),
                            "Content-Type: application/json\r\n");
    EXPECT_EQ(bySlug.status, 404) << bySlug.body;
    EXPECT_EQ(bodyOf(bySlug)["error"], notShared);

    // The API key still reaches it while it is unlocked.
    auto api = request("POST", "/v1/chat/completions",
                       R"({"model":"kelvane/Safe","messages":[{"role":"user","content":"Q?"}]})");
    EXPECT_NE(api.status, 404) << api.body;

    store.closeVaultDatabase(id);
    check("locked");

    // Back to a plain store: the share applies again.
    store.openVaultDatabase(id, key);
    store.decryptProjectData(id, key);
    share(id, "safe");
    EXPECT_EQ(bodyOf(web("GET", "/web/projects"))["projects"].size(), 1u);
    EXPECT_EQ(ask(id, "Q?").status, 200);
}

}  // namespace
}  // namespace kelvane
