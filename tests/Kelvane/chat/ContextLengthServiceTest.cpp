/*
 * Checks where the size of a model's context window comes from: a stored override first, then what
 * the provider reports, then a table of model families, then 8192 as the default. Lookups go
 * through the fixture's window(), which directs the cloud hosts to a fake local server, so tests
 * can also examine which requests were sent. Resolved windows stay cached for the process, so a
 * model name reused in another test could return that test's result; overrides are stored settings
 * and are cleared in TearDown.
 */
#include "Kelvane/chat/ContextLengthService.h"
#include "KelvaneCore/services/RequestContext.h"

#include "tests/Kelvane/chat/SharedHome.h"
#include "tests/Kelvane/models/FakeChatServer.h"
#include "tests/support/LoopbackSocket.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <chrono>
#include <stop_token>
#include <thread>

namespace kelvane {
namespace {

using nlohmann::json;
using testing::FakeChatServer;
using Window = ContextLengthService::Window;

// The cache lives for the whole process: every test uses model names of its own.
class ContextLengthServiceTest : public ::testing::Test {
protected:
    void SetUp() override { testing::sharedHome(); }
    void TearDown() override {
        // Clears the keys of all providers, since a test may set more than one and the store
        // outlives it.
        for (auto provider : allLLMProviders) defaults().remove(ContextLengthService::overrideKey(provider));
    }
    static SettingsStore& defaults() { return SettingsStore::standard(); }

    AppSettings ollama(const std::string& model, const std::string& url) {
        AppSettings s;
        s.provider = LLMProvider::ollama;
        s.ollamaModel = model;
        s.ollamaURL = url;
        return s;
    }
    AppSettings openRouter(const std::string& model, const std::string& key = "") {
        AppSettings s;
        s.provider = LLMProvider::openrouter;
        s.openrouterModel = model;
        s.openrouterAPIKey = key;
        return s;
    }
    // All three addresses are the fake server, so a query meant for a cloud provider is recorded
    // here.
    CloudHosts hosts() const { return {server.base(), server.base(), server.base()}; }
    Window window(const AppSettings& s) { return ContextLengthService::window(s, defaults(), hosts()); }

    FakeChatServer server;
};

TEST_F(ContextLengthServiceTest, FamilyTableByLowerCasedName) {
    struct Case {
        LLMProvider provider;
        std::string model;
        Window expected;
    };
    // A family can match behind a vendor prefix and in upper or mixed case. Spelling still counts:
    // Llama-3.1 with its hyphen gets 131072, while llama3.1:8b gets the same 8192 as llama-3.
    const std::vector<Case> cases = {
        {LLMProvider::localMLX, "mlx-community/Llama-3.1-8B-Instruct", {131072, "table"}},
        {LLMProvider::localMLX, "LLAMA-3.1-8B-INSTRUCT-upper", {131072, "table"}},
        {LLMProvider::lmstudio, "llama-3-8b", {8192, "table"}},
        {LLMProvider::lmstudio, "llama3.1:8b", {8192, "table"}},
        {LLMProvider::lmstudio, "Qwen2.5-7B", {32768, "table"}},
        {LLMProvider::openai, "phi-3.5-mini", {131072, "table"}},
        {LLMProvider::openai, "phi-3-mini", {4096, "table"}},
        {LLMProvider::openai, "google/gemma-3n-e4b", {32768, "table"}},
        {LLMProvider::openai, "openai/o3-mini", {200000, "table"}},
        {LLMProvider::anthropic, "anthropic/claude-sonnet-4", {200000, "table"}},
        {LLMProvider::anthropic, "totally-unknown-model", {8192, "default"}},
    };
    for (const auto& c : cases) {
        AppSettings s;
        s.provider = c.provider;
        s.mlxModelID = s.lmstudioModel = s.openaiModel = s.anthropicModel = c.model;
        // Points LM Studio at the fake server so that a query, if one were made, would show up in
        // the check at the end.
        s.lmstudioURL = server.base();
        EXPECT_EQ(window(s), c.expected) << c.model;
    }
    // knownWindow reports a miss as nullopt; the 8192 default shows up only in window().
    EXPECT_EQ(ContextLengthService::knownWindow("nothing-known"), std::nullopt);
    EXPECT_EQ(ContextLengthService::knownWindow("Granite-3B"), 131072);
    // LM Studio, OpenAI and Anthropic are never asked.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ContextLengthServiceTest, OnDeviceModelIsFixed) {
    AppSettings s;
    s.provider = LLMProvider::appleIntelligence;
    EXPECT_EQ(window(s), (Window{4096, "provider"}));
}

TEST_F(ContextLengthServiceTest, OverrideWinsAndOnlyPositiveNumbersCount) {
    EXPECT_EQ(ContextLengthService::overrideKey(LLMProvider::ollama), "contextWindowOverride.ollama");
    // The provider's answer differs from the values tried below, so the result shows which source
    // won.
    server.setReply(FakeChatServer::json(200, R"({"model_info": {"llama.context_length": 65536}})"));
    AppSettings s = ollama("override-model", server.base());

    // Zero, a negative number, text, a boolean and a fraction are passed over as if nothing were
    // stored.
    for (json ignored : {json(0), json(-5), json("32000"), json(true), json(0.5)}) {
        defaults().set("contextWindowOverride.ollama", ignored);
        EXPECT_EQ(window(s), (Window{65536, "provider"})) << ignored.dump();
    }
    defaults().set("contextWindowOverride.ollama", 32000);
    EXPECT_EQ(window(s), (Window{32000, "override"}));
    // Another provider's override does not apply.
    defaults().set("contextWindowOverride.openai", 1000);
    EXPECT_EQ(window(s), (Window{32000, "override"}));
    // The override is never cached: removing it brings the resolved window back.
    defaults().remove("contextWindowOverride.ollama");
    EXPECT_EQ(window(s), (Window{65536, "provider"}));
}

TEST_F(ContextLengthServiceTest, OllamaReportsTheModelsContextLength) {
    server.setReply(FakeChatServer::json(
        200, R"({"details": {}, "model_info": {"general.architecture": "qwen2", "qwen2.context_length": 32768,
                 "qwen2.embedding_length": 3584}})"));
    // An address that already ends in /v1 is asked at the server's root.
    EXPECT_EQ(window(ollama("qwen-provider:7b", server.base() + "/v1/")), (Window{32768, "provider"}));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Cuts the head at its first line break to compare the request line alone; /v1/ from the
    // address must not appear in it.
    EXPECT_EQ(requests[0].head.substr(0, requests[0].head.find("\r\n")), "POST /api/show HTTP/1.1");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(json::parse(requests[0].body), (json{{"model", "qwen-provider:7b"}}));

    // Known now: no second query.
    EXPECT_EQ(window(ollama("qwen-provider:7b", server.base())), (Window{32768, "provider"}));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ContextLengthServiceTest, OllamaRepliesWithoutAWindowFallBackToTheTable) {
    struct Case {
        std::string model;
        FakeChatServer::Reply reply;
        Window expected;
    };
    // The first three replies each lack a usable number in their own way, and the model name then
    // decides: a known family gets its row, odd-model the default. A length given as text is not
    // converted.
    const std::vector<Case> cases = {
        {"llama-3.2-no-info", FakeChatServer::json(200, R"({"details": {}})"), {131072, "table"}},
        {"mistral-not-json", FakeChatServer::json(200, "<html>busy</html>"), {32768, "table"}},
        {"odd-model-text-length",
         FakeChatServer::json(200, R"({"model_info": {"x.context_length": "4096"}})"),
         {8192, "default"}},
        // The status is not examined: a well-formed body still counts.
        {"odd-model-error-status",
         FakeChatServer::json(500, R"({"model_info": {"x.context_length": 2048}})"),
         {2048, "provider"}},
    };
    for (const auto& c : cases) {
        server.setReply(c.reply);
        EXPECT_EQ(window(ollama(c.model, server.base())), c.expected) << c.model;
    }
}

TEST_F(ContextLengthServiceTest, OllamaDownFallsBackAndStaysCached) {
    // The socket stays open until both lookups are done, so that no other process can take the
    // port and answer on it.
    auto closed = testing::openLoopbackSocket(0);  // bound, not listening: refused
    const std::string down = "http://127.0.0.1:" + std::to_string(closed.port);
    EXPECT_EQ(window(ollama("gemma-2-down", down)), (Window{8192, "table"}));
    EXPECT_EQ(window(ollama("unheard-of-down", down)), (Window{8192, "default"}));
    ::close(closed.fd);

    // The server is back, but the fallback is what the process keeps for that model.
    server.setReply(FakeChatServer::json(200, R"({"model_info": {"gemma2.context_length": 8000}})"));
    // A different address does not cause a new query: the cached entry still answers.
    EXPECT_EQ(window(ollama("gemma-2-down", server.base())), (Window{8192, "table"}));
    EXPECT_TRUE(server.requests().empty());
    // A model not seen before is asked afresh.
    EXPECT_EQ(window(ollama("gemma-2-up", server.base())), (Window{8000, "provider"}));
}

// A question stopped while the server has not yet told the window: the lookup ends with it,
// and what it fell back to is not kept, so the next question asks again.
TEST_F(ContextLengthServiceTest, AStoppedLookupEndsWithItsRequestAndIsNotKept) {
    auto silent = testing::openLoopbackSocket(4);  // takes the connection, never answers
    const std::string hung = "http://127.0.0.1:" + std::to_string(silent.port);
    std::stop_source stopping;
    RequestContext request;
    // The token ties the lookup to the request; the thread fires it after 200 ms, while the
    // connection is waiting for a reply that never comes.
    request.stop = stopping.get_token();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stopping.request_stop();
    });
    Window stopped;
    {
        // Bound only for this block, so the later lookup is not run under a request already
        // stopped.
        RequestContext::Binding binding(request);
        stopped = window(ollama("gemma-2-stopped", hung));
    }
    // Joined before stopping goes out of scope, and because destroying a joinable thread ends the
    // process.
    stopper.join();
    ::close(silent.fd);
    EXPECT_EQ(stopped, (Window{8192, "table"}));

    server.setReply(FakeChatServer::json(200, R"({"model_info": {"gemma2.context_length": 8000}})"));
    // Unlike a refused connection, the stopped lookup left no entry, so the server is asked and
    // its 8000 replaces the table's 8192.
    EXPECT_EQ(window(ollama("gemma-2-stopped", server.base())), (Window{8000, "provider"}));
}

TEST_F(ContextLengthServiceTest, OpenRouterListByExactId) {
    // The first two ids differ only in case; a match that ignored case could return the length of
    // 1.
    server.setReply(FakeChatServer::json(200, R"({"data": [
        {"id": "vendor/Listed-Model", "context_length": 1},
        {"id": "vendor/listed-model", "context_length": 163840},
        {"id": "vendor/qwen-no-length"},
        {"id": "vendor/qwen-text-length", "context_length": "big"}]})"));
    EXPECT_EQ(window(openRouter("vendor/listed-model", "sk-or-test")), (Window{163840, "provider"}));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].head.substr(0, requests[0].head.find("\r\n")), "GET /api/v1/models HTTP/1.1");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-or-test");

    // Listed without a number, these two fall back to the qwen row; an id absent from the list and
    // from the table gets the default.
    EXPECT_EQ(window(openRouter("vendor/qwen-no-length")), (Window{32768, "table"}));
    EXPECT_EQ(window(openRouter("vendor/qwen-text-length")), (Window{32768, "table"}));
    EXPECT_EQ(window(openRouter("vendor/not-listed")), (Window{8192, "default"}));
    // An empty key sends no Authorization header, which the fake server reports as none.
    EXPECT_EQ(server.requests().back().header("Authorization"), "<none>");
}

TEST_F(ContextLengthServiceTest, KeyWithLineBreakIsNotSentAsHeader) {
    server.setReply(FakeChatServer::json(200, R"({"data": [{"id": "vendor/crlf-model", "context_length": 4000}]})"));
    // Written out as it is, this key would end the header line and start another one. The key is
    // dropped as a whole, not shortened, and the lookup goes on without it.
    EXPECT_EQ(window(openRouter("vendor/crlf-model", "sk\r\nX-Injected: yes")), (Window{4000, "provider"}));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("Authorization"), "<none>");
    EXPECT_EQ(requests[0].header("X-Injected"), "<none>");
}

}  // namespace
}  // namespace kelvane
