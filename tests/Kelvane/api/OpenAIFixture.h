// The admin fixture (real store, manager and server) with a language model behind the core's hooks: a real model
// client of the test's own whose provider is a fake OpenAI-style chat server on
// 127.0.0.1, and an embedding model that gives every text the same vector.
#pragma once

#include "Kelvane/models/FoundationModelsClient.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/models/LLMClient.h"
#include "Kelvane/models/Videobilder.h"
#include "KelvaneCore/services/CoreServices.h"
#include "tests/Kelvane/api/AdminFixture.h"
#include "tests/Kelvane/models/FakeChatServer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <future>

// POSIX leaves the declaration of this variable to the program. runNode passes it on so that the
// child gets this process's environment.
extern char** environ;

namespace kelvane::testing {

//! No local model in these tests.
class NoLocalModel final : public LocalModelClient {
public:
    // Throws instead of returning an empty result, so a request that strays from the fake server
    // cannot pass for a blank answer.
    CoreChatResult chatDetailed(RequestContext&, const std::optional<std::string>&, const std::string&,
                                const std::optional<Data>&, const std::string&, const std::vector<Data>&,
                                const std::optional<VideoAnhang>&, const TokenCallback&) override {
        throw std::runtime_error("no local model");
    }
    std::optional<int> countTokens(RequestContext&, const std::string&) override { return std::nullopt; }
    std::optional<int> countTokensIfLoaded(const std::string&) override { return std::nullopt; }
};

class OpenAIFixture : public AdminFixture {
protected:
    FakeChatServer model;
    LogManager modelLog{home.path() / "modellogs", "test.log"};
    NoLocalModel local;
    UnavailableVideoFrameSampler noVideo;
    // Declared after the log, the local model and the frame sampler it is built from. Members are
    // destroyed in reverse order, so the client goes before them.
    std::unique_ptr<LLMClient> client;
    // Guards embedKinds, because the embed hook appends to it on whichever thread calls the hook.
    std::mutex embedMutex;
    std::vector<KBEmbeddingKind> embedKinds;

    void SetUp() override {
        AdminFixture::SetUp();
        settings.set(SettingsKeys::provider, "ollama");
        settings.set(SettingsKeys::ollamaURL, model.base());
        settings.set(SettingsKeys::ollamaModel, "served-model");
        // All three cloud hosts point at the fake server as well, so a test that switches to a
        // cloud provider still talks to 127.0.0.1.
        client = std::make_unique<LLMClient>(LLMClient::Services{settings, modelLog, debugLog, local, noVideo,
                                                                 FoundationModelsClient::shared(),
                                                                 CloudHosts{model.base(), model.base(), model.base()}});
        // Has to come before the assignments below, which fill the hooks again for this test.
        CoreServices::reset();
        CoreServices::detailedChatHandler = [this](const std::optional<std::string>& system, const std::string& user,
                                                   const std::optional<Data>& image, const std::string& mime,
                                                   const TokenCallback& onToken) {
            // Lives on this frame and so outlasts the chatDetailed call, which returns its result
            // before the lambda ends.
            RequestContext fresh;
            return client->chatDetailed(RequestContext::boundOr(fresh), system, user, image, mime, {}, std::nullopt,
                                        onToken);
        };
        CoreServices::chatHandler = [this](const std::optional<std::string>& system, const std::string& user,
                                           const std::optional<Data>& image, const std::string& mime,
                                           const TokenCallback& onToken) {
            RequestContext fresh;
            return client
                ->chatDetailed(RequestContext::boundOr(fresh), system, user, image, mime, {}, std::nullopt, onToken)
                .text;
        };
        CoreServices::settings = [] {
            CoreAnswerSettings s;
            s.provider = CoreLLMProvider::ollama;
            return s;
        };
        CoreServices::embeddingModelId = [] { return std::string("test-model"); };
        CoreServices::embeddingModelAvailable = [] { return true; };
        // The first component is 1 for each text, so a short text stays close to the chunk vector
        // of addDocument. The third marks a passage and the fourth grows with the length in bytes:
        // "abc" as a passage gives {1, 0, 0.25, 0.003}, and as any other kind {1, 0, 0, 0.003}.
        // Tests can therefore read the kind and the text's size from the result.
        CoreServices::embedHandler = [this](const std::vector<std::string>& texts, KBEmbeddingKind kind,
                                            const std::optional<std::string>&) {
            std::lock_guard lock(embedMutex);
            embedKinds.push_back(kind);
            std::vector<std::vector<float>> out;
            for (const auto& text : texts)
                out.push_back({1.0f, 0.0f, kind == KBEmbeddingKind::passage ? 0.25f : 0.0f,
                               static_cast<float>(text.size()) * 0.001f});
            return out;
        };
        // The server gets a bare pointer and the fixture stays the owner, so TearDown has to clear
        // it before the client is destroyed.
        APIServer::useOpenAIModelClient(client.get());
    }

    void TearDown() override {
        // Answers still on the pool finish before the hooks and the client go.
        EXPECT_TRUE(eventually([] { return APIServer::laufendeWebAntworten() == 0; }));
        // The wait above is an EXPECT, not an ASSERT: a time-out fails the test but the rest of
        // the teardown still runs, and no hook that captured this fixture is left for the next
        // test.
        AdminFixture::TearDown();
        APIServer::useOpenAIModelClient(nullptr);
        CoreServices::reset();
    }

    //! A store with one document of one section that matches every question.
    std::string storeWithDocument(const std::string& name, const std::string& filename = "lease.pdf",
                                  std::optional<int> page = 3) {
        const std::string id = makeStore(name);
        addDocument(id, filename, page);
        return id;
    }
    std::string addDocument(const std::string& projectId, const std::string& filename, std::optional<int> page = 3) {
        const std::string docId = KnowledgeBaseStore::makeUUID();
        // The model name is the one the embeddingModelId hook reports, and the chunk's vector
        // below has four components like those of the embed hook. Change them together, or
        // question and chunk no longer fit each other.
        store.addDocument(docId, projectId, kelvane::testing::storedName(filename), KBSourceType::document, 10,
                          "test-model", std::nullopt, std::nullopt, std::chrono::system_clock::now());
        store.insertChunks(docId, projectId, {{0, page, "The rent is 900 euros a month.", {1.0f, 0.0f, 0.0f, 0.0f}}},
                           {});
        return docId;
    }

    //! One request; the main executor is served until the answer is complete.
    Response request(const std::string& method, const std::string& target, const std::string& body = "",
                     const std::string& extraHeaders = "") {
        // The length is counted in bytes, as HTTP wants it, also for text outside ASCII. Each line
        // in extraHeaders must bring its own "\r\n", since none is added here.
        std::string text = method + " " + target + " HTTP/1.1\r\nAuthorization: Bearer " + apiKey + "\r\n" +
                           extraHeaders + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // The round trip runs on a second thread because this one has to serve the main executor.
        // Waiting here without draining would block an answer that needs the executor. An
        // exception in roundTrip comes out of get() below.
        auto future = std::async(std::launch::async, [this, text] { return roundTrip(port, text); });
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            MainExecutor::shared().drain();
        return future.get();
    }
    //! The JSON objects of a stream's "data: " events ("[DONE]" as the string).
    static std::vector<nlohmann::json> events(const std::string& body) {
        std::vector<nlohmann::json> out;
        std::size_t at = 0;
        while (at < body.size()) {
            auto end = body.find("\n\n", at);
            // An event without its closing blank line is left out, so a stream that was cut off
            // yields fewer entries.
            if (end == std::string::npos) break;
            std::string event = body.substr(at, end - at);
            at = end + 2;
            if (!event.starts_with("data: ")) continue;
            std::string data = event.substr(6);
            // Parsing without exceptions turns bad JSON into a discarded value in the list, so the
            // test fails on its own checks.
            out.push_back(data == "[DONE]" ? nlohmann::json("[DONE]") : nlohmann::json::parse(data, nullptr, false));
        }
        return out;
    }
    static std::string okReply(const std::string& content) {
        return nlohmann::json(
                   {{"model", "served-model"},
                    {"choices",
                     {{{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}}}})
            .dump();
    }
    static std::string piece(const std::string& text) {
        // The additional pair of braces makes "choices" a list with one object: piece("Hi") gives
        // {"choices":[{"delta":{"content":"Hi"}}]}.
        return nlohmann::json({{"choices", {{{"delta", {{"content", text}}}}}}}).dump();
    }
    void replyPlain(const std::string& content) { model.setReply(FakeChatServer::json(200, okReply(content))); }
    //! Runs a Node.js program with its standard output in `output` while this thread runs the
    //! main executor (the server answers through it); the wait status, or -1 when it did not start.
    //! `meanwhile` runs between the waits, on this thread (a test acts on the driver's signals).
    int runNode(std::vector<std::string> args, const std::filesystem::path& output,
                const std::function<void()>& meanwhile = {}) {
        // argv[0] is the program's name by convention. The insertion must come before the pointers
        // are taken, because it may move the strings; after that args stays untouched until the
        // child has been spawned.
        args.insert(args.begin(), "node");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        const int spawned = posix_spawnp(&pid, "node", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return -1;
        int status = 0;
        // With WNOHANG the call returns 0 as long as the child runs, which leaves room to drain
        // the executor. The result is the raw wait status, to be read with WIFEXITED and
        // WEXITSTATUS, not the exit code itself.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            MainExecutor::shared().drain();
            if (meanwhile) meanwhile();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return status;
    }
    // Sends one event for each piece and then "[DONE]", with no finish_reason in between. A test
    // that needs a reason builds its own stream.
    void replyStreamed(const std::vector<std::string>& pieces) {
        std::vector<std::string> lines;
        for (const auto& p : pieces) lines.push_back("data: " + piece(p));
        lines.push_back("data: [DONE]");
        model.setReply(FakeChatServer::sse(lines));
    }
    std::vector<nlohmann::json> modelBodies() {
        std::vector<nlohmann::json> out;
        for (const auto& r : model.requests()) out.push_back(nlohmann::json::parse(r.body, nullptr, false));
        return out;
    }
};

}  // namespace kelvane::testing
