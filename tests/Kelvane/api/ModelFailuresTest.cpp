// Every route that asks the model answers a failed model call with the status that names it:
// a server that cannot be reached 503 with its address, a refused key or a missing model 502,
// a busy model 429 with its Retry-After, an error inside a 200 body or a reply cut off 502
// with its words. 500 stays for this server's own faults.
#include "tests/Kelvane/api/OpenAIFixture.h"
#include "tests/Kelvane/api/RawClient.h"
#include "tests/Kelvane/api/RequestLogFixture.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <gmock/gmock.h>

#include <future>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using J = nlohmann::json;
using ::testing::HasSubstr;

class ModelFailuresTest : public OpenAIFixture {
protected:
    // The task routes ask the program's own client, which reads the standard settings.
    void useModelAt(const std::string& address) {
        for (SettingsStore* store : {&settings, &SettingsStore::standard()}) {
            store->set(SettingsKeys::provider, "ollama");
            store->set(SettingsKeys::ollamaURL, address);
            store->set(SettingsKeys::ollamaModel, "served-model");
        }
    }
};

TEST_F(ModelFailuresTest, EveryModelRouteNamesTheModelsFailure) {
    storeWithDocument("Contracts");
    struct Route {
        std::string target;
        std::string body;
    };
    const std::vector<Route> routes = {
        {"/summarize", R"({"text":"The rent is 900 euros a month."})"},
        {"/prompt", R"({"prompt":"Say hello."})"},
        {"/translate", R"({"text":"Hallo Welt","targetLanguage":"en"})"},
        {"/extract", R"({"text":"Invoice 42 of 900 euros.","prompt":"Amount of {{DOKUMENTTEXT}}?"})"},
        {"/ask", R"({"question":"What is the rent?","project":"Contracts"})"},
        {"/v1/chat/completions", R"({"model":"kelvane/none","messages":[{"role":"user","content":"Hi"}]})"},
        {"/v1/chat/completions",
         R"({"model":"kelvane/none","stream":true,"messages":[{"role":"user","content":"Hi"}]})"},
    };
    FakeChatServer::Reply busy = FakeChatServer::json(429, R"({"error":{"message":"slow down"}})");
    busy.headers.emplace_back("Retry-After", "7");
    // A refusal longer than a reply is kept is still that refusal, with its wait.
    FakeChatServer::Reply longBusy = FakeChatServer::json(
        429, R"({"error":{"message":"slow down","detail":")" + std::string(9 << 20, 'x') + R"("}})");
    longBusy.headers.emplace_back("Retry-After", "7");
    struct Failure {
        std::string name;
        std::optional<FakeChatServer::Reply> reply;  // none: nothing listens at the model's address
        int status;
        std::string says;
        std::optional<std::string> retryAfter;
    };
    // A reply whose connection closes before the length it announced (a model server that fails
    // while it sends).
    FakeChatServer::Reply cutOff;
    cutOff.headers = {{"Content-Type", "application/json"}, {"Content-Length", "400"}};
    cutOff.pieces = {R"({"choices":[{"message":{"role":"assistant","content":"The rent)"};
    // Another service at the model's address, which answers in no HTTP at all.
    FakeChatServer::Reply notHTTP;
    notHTTP.raw = "SSH-2.0-OpenSSH_9.2\r\n";
    const std::vector<Failure> failures = {
        {"down", std::nullopt, 503,
         "cannot be reached for the model \xE2\x80\x9C"
         "served-model",
         std::nullopt},
        {"401", FakeChatServer::json(401, R"({"error":{"message":"bad key"}})"), 502, "API key", std::nullopt},
        {"403", FakeChatServer::json(403, R"({"error":{"message":"forbidden"}})"), 502, "refused the API key",
         std::nullopt},
        {"404", FakeChatServer::json(404, R"({"error":{"message":"model not found"}})"), 502,
         "no model \xE2\x80\x9C"
         "served-model",
         std::nullopt},
        {"413", FakeChatServer::json(413, R"({"error":{"message":"too large"}})"), 502, "too large", std::nullopt},
        {"429", busy, 429, "limiting requests", "7"},
        {"429 over 8 MiB", longBusy, 429, "limiting requests", "7"},
        {"not JSON", FakeChatServer::json(200, "<html>gateway</html>"), 502, "", std::nullopt},
        {"error in 200", FakeChatServer::json(200, R"({"error":{"message":"quota exhausted"}})"), 502,
         "quota exhausted", std::nullopt},
        {"cut off", cutOff, 502, "broke off before its end", std::nullopt},
        {"not HTTP", notHTTP, 502, "failed: The server at this address did not answer in HTTP.", std::nullopt},
    };
    const std::string reachable = model.base();
    for (const auto& failure : failures) {
        if (failure.reply) {
            model.setReply(*failure.reply);
            useModelAt(reachable);
        } else {
            // A port nothing listens on: opened, then closed again.
            const auto closed = openLoopbackSocket(1);
            ::close(closed.fd);
            useModelAt("http://127.0.0.1:" + std::to_string(closed.port));
        }
        for (const auto& route : routes) {
            const std::string name = failure.name + " " + route.target + " " + route.body.substr(0, 40);
            auto response = request("POST", route.target, route.body);
            EXPECT_EQ(response.status, failure.status) << name << ": " << response.body;
            EXPECT_THAT(response.body, HasSubstr(failure.says)) << name;
            EXPECT_THAT(response.body, ::testing::Not(HasSubstr("Couldn't connect"))) << name;
            if (failure.retryAfter) {
                EXPECT_EQ(response.headers["retry-after"], *failure.retryAfter) << name;
            }
        }
    }
    useModelAt(reachable);
}

// A client that gives up on a route that asks the model (closes its connection while the
// model is still answering) ends that model call: the stand-in model sees its reply's reader
// gone long before its last piece, so no abandoned request keeps the model busy for others.
TEST_F(ModelFailuresTest, EveryModelRouteStopsTheModelWhenItsClientLeaves) {
    storeWithDocument("Contracts");
    useModelAt(model.base());
    const std::vector<std::pair<std::string, std::string>> routes = {
        {"/summarize", R"({"text":"The rent is 900 euros a month."})"},
        {"/prompt", R"({"prompt":"Say hello."})"},
        {"/translate", R"({"text":"Hallo Welt","targetLanguage":"en"})"},
        {"/extract", R"({"text":"Invoice 42 of 900 euros.","prompt":"Amount of {{DOKUMENTTEXT}}?"})"},
        {"/draft-reply", R"({"message":"What is my rent?","project":"Contracts"})"},
        {"/ask", R"({"question":"What is the rent?","project":"Contracts"})"},
    };
    LogManager::shared().clear();
    for (const auto& [target, body] : routes) {
        SCOPED_TRACE(target);
        FakeChatServer::Reply slow;
        slow.headers = {{"Content-Type", "application/json"}};
        const std::string whole = okReply("Hello.");
        for (std::size_t at = 0; at < whole.size(); at += 2) slow.pieces.push_back(whole.substr(at, 2));
        slow.pauseBeforeEachPiece = std::chrono::milliseconds(200);
        model.setReply(slow);
        const int before = model.repliesLeftEarly();
        const auto asked = model.requests().size();
        {
            RawClient client(port);
            client.send("POST " + target + " HTTP/1.1\r\nAuthorization: Bearer " + apiKey +
                        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\n\r\n" + body);
            ASSERT_TRUE(eventually([&] {
                MainExecutor::shared().drain();
                return model.requests().size() > asked;
            })) << "the model was asked";
        }
        EXPECT_TRUE(eventually([&] {
            MainExecutor::shared().drain();
            return model.repliesLeftEarly() > before;
        })) << "the model's reply still had its reader after the client left";
        // Told as the client's leaving, not as a fault of the server or of the model.
        const std::string answered = "API \xE2\x86\x92 " + target + " HTTP ";
        std::optional<LogEntry> line;
        EXPECT_TRUE(eventually([&] {
            for (const auto& entry : LogManager::shared().entries())
                if (entry.message.starts_with(answered)) line = entry;
            return line.has_value();
        }));
        ASSERT_TRUE(line);
        EXPECT_THAT(line->message, HasSubstr(" HTTP 499 "));
        EXPECT_TRUE(line->message.ends_with(": " + std::string(APIRequestLog::readerLeftText))) << line->message;
    }
}

// /process asks the model step after step (the name, then the type or the fields). A client
// that leaves while the first step runs stops the request there: the model is asked no more,
// and the log and the request's row tell the client's leaving, not an answer sent.
TEST_F(ModelFailuresTest, ProcessStopsAtTheStepItsClientLeft) {
    useModelAt(model.base());
    settings.set(SettingsKeys::apiLogAllStoresEnabled, true);
    SettingsStore::standard().set(SettingsKeys::apiLogAllStoresEnabled, true);
    const auto pdf =
        makePdf({FixturePage{600, 80, 0, {FixtureText{"Invoice of the bakery, total 12.50", 20, 20, 10}}}});
    const auto png = pngBytes(renderedText({FixtureText{"Invoice of the bakery, total 12.50", 10, 50, 28}}, 700, 120));
    const std::vector<std::pair<std::string, Bytes>> files = {{"application/pdf", pdf}, {"image/png", png}};
    for (const auto& [mimeType, file] : files) {
        SCOPED_TRACE(mimeType);
        FakeChatServer::Reply slow;
        slow.headers = {{"Content-Type", "application/json"}};
        const std::string whole = okReply(R"({"date":"2024-03-01","type":"Invoice","details":"Bakery"})");
        for (std::size_t at = 0; at < whole.size(); at += 2) slow.pieces.push_back(whole.substr(at, 2));
        slow.pauseBeforeEachPiece = std::chrono::milliseconds(200);
        model.setReply(slow);
        const std::string body(file.begin(), file.end());
        LogManager::shared().clear();
        const auto asked = model.requests().size();
        store.deleteAPIRequests(std::string(RAGEngine::allProjectsID));
        {
            RawClient client(port);
            client.send("POST /process HTTP/1.1\r\nAuthorization: Bearer " + apiKey + "\r\nContent-Type: " + mimeType +
                        "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
            ASSERT_TRUE(eventually([&] { return model.requests().size() > asked; })) << "the model was asked";
        }
        const std::string answered = "API \xE2\x86\x92 /process HTTP ";
        std::optional<LogEntry> line;
        ASSERT_TRUE(eventually([&] {
            for (const auto& entry : LogManager::shared().entries())
                if (entry.message.starts_with(answered)) line = entry;
            return line.has_value();
        }));
        EXPECT_THAT(line->message, HasSubstr(" HTTP 499 "));
        EXPECT_TRUE(line->message.ends_with(": " + std::string(APIRequestLog::readerLeftText))) << line->message;
        EXPECT_EQ(model.requests().size(), asked + 1) << "a step after the client left asked the model";
        for (const auto& entry : LogManager::shared().entries())
            EXPECT_FALSE(entry.message.starts_with("API response sent")) << entry.message;
        std::optional<APIRequestRecord> row;
        EXPECT_TRUE(eventually([&] {
            MainExecutor::shared().drain();
            const auto rows = store.listAPIRequests(std::string(RAGEngine::allProjectsID), 100);
            if (rows.size() != 1) return false;
            row = rows.front();
            return row->status != 0;
        }));
        ASSERT_TRUE(row);
        EXPECT_EQ(row->endpoint, "/process");
        EXPECT_EQ(row->status, APIRequestLog::stoppedStatus);
        EXPECT_EQ(row->answer, std::string(APIRequestLog::readerLeftText));
    }
}

// The program ends while the model is still answering: the client waiting is told so (503,
// it may ask again once the program runs) at once, not left to a dropped connection once the
// end stops waiting; every request that comes while it ends is answered so too.
TEST_F(ModelFailuresTest, RequestsWaitingOnTheModelAreAnsweredWhenTheProgramEnds) {
    storeWithDocument("Contracts");
    useModelAt(model.base());
    const std::vector<std::pair<std::string, std::string>> routes = {
        {"/prompt", R"({"prompt":"Say hello."})"},
        {"/summarize", R"({"text":"The rent is 900 euros a month."})"},
        {"/translate", R"({"text":"Hallo Welt","targetLanguage":"en"})"},
        {"/ask", R"({"question":"What is the rent?","project":"Contracts"})"},
        {"/v1/chat/completions", R"({"model":"kelvane/none","messages":[{"role":"user","content":"Hi"}]})"},
    };
    FakeChatServer::Reply hanging;
    hanging.headers = {{"Content-Type", "application/json"}};
    hanging.pieces = {okReply("Hello.")};
    hanging.pauseBeforeEachPiece = std::chrono::seconds(30);
    model.setReply(hanging);
    auto ask = [this](const std::string& target, const std::string& body) {
        const std::string text = "POST " + target + " HTTP/1.1\r\nAuthorization: Bearer " + apiKey +
                                 "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return std::async(std::launch::async, [this, text] { return roundTrip(port, text); });
    };
    auto answered = [](std::future<Response>& future) {
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            MainExecutor::shared().drain();
        return future.get();
    };
    auto waiting = ask(routes.front().first, routes.front().second);
    ASSERT_TRUE(eventually([&] {
        MainExecutor::shared().drain();
        return model.requests().size() == 1;
    }));
    const auto quit = std::chrono::steady_clock::now();
    server->stopForQuit();
    for (std::size_t i = 0; i < routes.size(); ++i) {
        SCOPED_TRACE(routes[i].first);
        auto future = i == 0 ? std::move(waiting) : ask(routes[i].first, routes[i].second);
        const auto response = answered(future);
        EXPECT_EQ(response.status, 503) << response.body;
        EXPECT_THAT(response.body, HasSubstr(APIServer::quittingText));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - quit, std::chrono::seconds(5));
    EXPECT_TRUE(eventually([this] { return server->requestsAtWork() == 0; }));
}

// The quit is the stopped server's own: a server made after it in the same process (as the
// next test of a program run whole) takes its requests and answers them as usual.
TEST_F(ModelFailuresTest, AServerMadeAfterOneThatQuitAnswersAsUsual) {
    storeWithDocument("Contracts");
    useModelAt(model.base());
    server->stopForQuit();
    server.reset();
    while (APIServer::runningQueues() > 0) {
        MainExecutor::shared().drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    startServer();
    ASSERT_FALSE(server->isQuitting());
    replyPlain("Hello.");
    for (const auto& [target, body] : std::vector<std::pair<std::string, std::string>>{
             {"/prompt", R"({"prompt":"Say hello."})"},
             {"/v1/chat/completions", R"({"model":"kelvane/none","messages":[{"role":"user","content":"Hi"}]})"}}) {
        SCOPED_TRACE(target);
        const auto response = request("POST", target, body);
        EXPECT_EQ(response.status, 200) << response.body;
        EXPECT_THAT(response.body, HasSubstr("Hello.")) << response.body;
    }
    EXPECT_EQ(server->requestsAtWork(), 0);
}

}  // namespace
}  // namespace kelvane
