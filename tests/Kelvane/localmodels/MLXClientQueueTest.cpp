// The local model on the tiny decoder with one answer held inside its generation: what must
// not wait for it (token counts, the stated window) and what waits but still ends on its
// stop (a queued request). Besides, the sampling a request sets reaching the real model.
#include "Kelvane/localmodels/MLXClient.h"
#include "KelvaneCore/services/ReplySchema.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "platform/llm/LlamaRuntime.h"
#include "tests/Kelvane/localmodels/LocalFixture.h"
#include "tests/platform/llm/fixtures/TinyModels.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <list>
#include <mutex>
#include <thread>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;

// Only a guard against a hang: every wait below normally ends in milliseconds.
constexpr auto patience = 120s;

//! Holds the first streamed piece of an answer until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable wake;
    bool reached = false;
    bool open = false;
    void hold() {
        std::unique_lock lock(mutex);
        reached = true;
        wake.notify_all();
        wake.wait(lock, [this] { return open; });
    }
    bool waitReached() {
        std::unique_lock lock(mutex);
        return wake.wait_for(lock, patience, [this] { return reached; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        wake.notify_all();
    }
};

class MLXClientQueueTest : public ::testing::Test {
protected:
    std::filesystem::path folder = makeTempFolder("kelvane-localqueue");
    SettingsStore settings{folder / "settings.json",
                           std::make_shared<platform::FileSecretStore>(folder / "secrets.json")};
    LogManager log{folder / "log", "test.log"};
    DebugLog debug{settings, folder / "debug.log"};
    platform::llm::LlamaRuntime runtime{2};
    NoDownloads downloads;
    UnavailableVideoFrameSampler video;
    MLXClient client{MLXClient::Services{settings,
                                         log,
                                         debug,
                                         runtime,
                                         downloads,
                                         video,
                                         platform::llm::RuntimeClock::system(),
                                         {},
                                         [](const std::string&) {}}};

    void SetUp() override {
        settings.set(SettingsKeys::mlxModelSource, "local");
        settings.set(SettingsKeys::mlxLocalModelBookmark, tinyModelFolder(tinyDecoder()).string());
        settings.set("mlxMaxAnswerTokens", 1024);
    }
    void TearDown() override {
        log.flush();
        debug.sync();
        std::filesystem::remove_all(folder);
    }

    //! A request of its own stop, sampling greedily so every run takes the same path.
    static RequestContext request(std::stop_source& stop) {
        RequestContext context;
        context.stop = stop.get_token();
        platform::llm::GenerateParameters greedy;
        greedy.temperature = 0;
        MLXClient::bindSampling(context, greedy);
        return context;
    }
    std::future<CoreChatResult> ask(RequestContext& context, TokenCallback onToken = {}) {
        return std::async(std::launch::async, [this, &context, onToken] {
            return client.chatDetailed(context, std::string("Be brief."), "Say something.", std::nullopt, "image/png",
                                       {}, std::nullopt, onToken);
        });
    }
    bool logged(const std::string& part) {
        log.flush();
        for (const auto& entry : log.entries())
            if (entry.message.find(part) != std::string::npos) return true;
        return false;
    }
    bool waitLogged(const std::string& part) {
        const auto until = std::chrono::steady_clock::now() + patience;
        while (!logged(part)) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
};

template <class T>
bool ready(std::future<T>& future, std::chrono::seconds within = patience) {
    return future.wait_for(within) == std::future_status::ready;
}

void endsStoppedOrAnswered(std::future<CoreChatResult>& future) {
    try {
        EXPECT_GT(future.get().tokensOut.value_or(0), 0);
    } catch (const MLXClientError& error) {
        EXPECT_EQ(error.kind(), MLXClientError::Case::abgebrochen);
    }
}

TEST_F(MLXClientQueueTest, CountsAndWindowNeverWaitAndAQueuedRequestEndsOnItsStop) {
    std::stop_source warmStop;
    RequestContext warm = request(warmStop);
    const auto expected = client.countTokens(warm, "How many tokens are these?");
    ASSERT_TRUE(expected.has_value());
    ASSERT_TRUE(client.hasCachedContainer());

    // Everything the asynchronous calls use is declared before the gate's opener, which
    // goes first on the way out: a failed expectation must not leave the answer held.
    std::stop_source runningStop, nextStop;
    RequestContext runningContext = request(runningStop), nextContext = request(nextStop);
    std::list<std::stop_source> stops;
    std::list<RequestContext> contexts;
    std::list<std::atomic<int>> pieces;
    std::future<CoreChatResult> running, next;
    std::list<std::future<CoreChatResult>> queued;
    std::future<std::optional<int>> counted, window, loadingCount;
    std::promise<void> nextStreamed;
    std::once_flag held, streamedOnce;
    Gate gate;
    struct Opener {
        Gate& gate;
        ~Opener() { gate.release(); }
    } opener{gate};

    running = ask(runningContext, [&](const std::string&) { std::call_once(held, [&] { gate.hold(); }); });
    ASSERT_TRUE(gate.waitReached()) << "the running answer never streamed";

    // While the answer is held inside its generation.
    counted = std::async(std::launch::async, [&] { return client.countTokensIfLoaded("How many tokens are these?"); });
    ASSERT_TRUE(ready(counted)) << "token count waited for the running answer";
    EXPECT_EQ(counted.get(), expected);
    window = std::async(std::launch::async, [&] { return client.contextLengthIfLoaded(); });
    ASSERT_TRUE(ready(window)) << "context length waited for the running answer";
    EXPECT_EQ(window.get(), tinyDecoder().context);
    loadingCount = std::async(std::launch::async, [&] {
        std::stop_source none;
        RequestContext context = request(none);
        return client.countTokens(context, "How many tokens are these?");
    });
    ASSERT_TRUE(ready(loadingCount));
    EXPECT_EQ(loadingCount.get(), expected);

    struct Case {
        const char* name;
        bool stopFirst;  // stopped before it asks, else once it waits
    };
    for (const Case c : {Case{"stopped while queued", false}, Case{"stopped before asking", true}}) {
        SCOPED_TRACE(c.name);
        log.clear();
        auto& stop = stops.emplace_back();
        auto& context = contexts.emplace_back(request(stop));
        auto& streamed = pieces.emplace_back(0);
        if (c.stopFirst) stop.request_stop();
        auto& waiting = queued.emplace_back(ask(context, [&](const std::string&) { ++streamed; }));
        if (!c.stopFirst) {
            ASSERT_TRUE(waitLogged("Local model is busy with another answer; this request waits for it."));
            stop.request_stop();
        }
        ASSERT_TRUE(ready(waiting)) << "the queued request did not end on its stop";
        try {
            waiting.get();
            ADD_FAILURE() << "a stopped request gave an answer";
        } catch (const MLXClientError& error) {
            EXPECT_EQ(error.kind(), MLXClientError::Case::abgebrochen);
            EXPECT_STREQ(error.what(), "The answer was stopped.");
        }
        EXPECT_EQ(streamed, 0);
        EXPECT_FALSE(ready(running, 0s)) << "the running answer is still held";
    }

    // A queued request that is not stopped gets the model once the running answer ends.
    // Both are stopped once they have shown that much (whole answers would only cost time),
    // so each ends either stopped or, when it was quicker than the watchdog, answered.
    log.clear();
    next =
        ask(nextContext, [&](const std::string&) { std::call_once(streamedOnce, [&] { nextStreamed.set_value(); }); });
    ASSERT_TRUE(waitLogged("Local model is busy with another answer; this request waits for it."));
    runningStop.request_stop();
    gate.release();
    ASSERT_TRUE(ready(running));
    endsStoppedOrAnswered(running);
    auto streamed = nextStreamed.get_future();
    ASSERT_EQ(streamed.wait_for(patience), std::future_status::ready) << "the queued request never got the model";
    nextStop.request_stop();
    ASSERT_TRUE(ready(next));
    endsStoppedOrAnswered(next);
}

// What an OpenAI client sets reaches llama.cpp's sampler: a seed gives the same answer at a
// temperature where another seed gives another, and the request's cap holds.
TEST_F(MLXClientQueueTest, TheRequestsSeedAndCapReachTheModel) {
    auto answer = [&](std::optional<std::uint64_t> seed, std::optional<int> cap) {
        std::stop_source stop;
        RequestContext context;
        context.stop = stop.get_token();
        platform::llm::GenerateParameters p = MLXClient::jsonGenerateParameters;
        p.temperature = 1.5f;
        p.seed = seed;
        p.maxTokens = cap.value_or(16);
        MLXClient::bindSampling(context, p);
        return client.chatDetailed(context, std::string("Be brief."), "Say something.", std::nullopt, "image/png", {},
                                   std::nullopt, {});
    };
    const auto first = answer(11, std::nullopt);
    EXPECT_LE(first.tokensOut.value_or(0), 16);
    EXPECT_EQ(answer(11, std::nullopt).text, first.text);
    // 16 tokens drawn from a vocabulary of 32,000 at this temperature: another seed meets the same
    // ones by chance next to never.
    EXPECT_NE(answer(12, std::nullopt).text, first.text);
    const auto capped = answer(11, 3);
    EXPECT_LE(capped.tokensOut.value_or(0), 3);
    if (capped.tokensOut == 3) {
        EXPECT_EQ(capped.stopReason, "token limit");
    }
}

// A reply schema reaches the real model as a grammar: its random weights write only what the
// schema allows, so a reply that ended is the asked object, and one the cap cut off begins it.
TEST_F(MLXClientQueueTest, AReplySchemaHoldsTheModelToItsGrammar) {
    const auto schema = std::make_shared<const ReplySchema>(
        "naming", std::vector<ReplySchema::Field>{{"date", ReplySchema::Kind::text, "", {}},
                                                  {"amount", ReplySchema::Kind::value, "", {}},
                                                  {"attributes", ReplySchema::Kind::textMap, "", {}},
                                                  {"fields",
                                                   ReplySchema::Kind::object,
                                                   "",
                                                   {{"F\u00E4llig \"am\" \\ Tag", ReplySchema::Kind::value, "", {}}}}});
    for (std::uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(seed);
        RequestContext context;
        context.replySchema = schema;
        platform::llm::GenerateParameters p = MLXClient::jsonGenerateParameters;
        p.temperature = 1.0f;
        p.seed = seed;
        p.maxTokens = 48;
        MLXClient::bindSampling(context, p);
        const CoreChatResult reply = client.chatDetailed(context, std::string("Answer as JSON."), "Name it.",
                                                         std::nullopt, "image/png", {}, std::nullopt, {});
        std::string text = reply.text;
        text.erase(0, text.find_first_not_of(" \n\t"));
        if (reply.stopReason == "token limit") {
            std::string opening = text.substr(0, 16);
            std::erase_if(opening, [](char c) { return c == ' ' || c == '\n' || c == '\t'; });
            EXPECT_EQ(opening.rfind("{\"date\":", 0), 0u) << text;
            continue;
        }
        const auto parsed = nlohmann::json::parse(text, nullptr, false);
        ASSERT_TRUE(parsed.is_object()) << text;
        EXPECT_EQ(parsed.size(), 4u) << text;
        EXPECT_TRUE(parsed["fields"].is_null() || parsed["fields"].contains("F\u00E4llig \"am\" \\ Tag")) << text;
        EXPECT_TRUE(parsed["date"].is_string() || parsed["date"].is_null()) << text;
        EXPECT_FALSE(parsed["amount"].is_object() || parsed["amount"].is_array()) << text;
        EXPECT_TRUE(parsed["attributes"].is_object() || parsed["attributes"].is_null()) << text;
    }
}

}  // namespace
}  // namespace kelvane::testing
