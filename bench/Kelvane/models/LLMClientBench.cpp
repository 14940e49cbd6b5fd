// What our own code adds to a streamed answer: the stream reader per token on bytes in
// memory, the whole client per token against a loopback server, and the time to the
// first token through the front door compared with the bare HTTP client.
#include "Kelvane/models/LLMClient.h"
#include "Kelvane/models/StromLeser.h"

#include "KelvaneCore/services/SettingsKeys.h"
#include "tests/Kelvane/models/FakeChatServer.h"
#include "tests/support/TempHome.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace kelvane {
namespace {

using testing::FakeChatServer;

// Builds the stream as the model server would send it: one chunk per token, then a usage chunk,
// then the end mark, so 1000 tokens give 1002 lines. Each token's text is " word", five bytes with
// its space.
std::vector<std::string> tokenLines(int tokens) {
    std::vector<std::string> lines;
    // The extra pair of braces inside "choices" makes it an array of one object; with one pair
    // fewer the JSON library would build a plain object.
    for (int i = 0; i < tokens; ++i)
        lines.push_back("data: " + nlohmann::json({{"id", "chatcmpl-1"},
                                                   {"object", "chat.completion.chunk"},
                                                   {"model", "bench-model"},
                                                   {"choices", {{{"index", 0}, {"delta", {{"content", " word"}}}}}}})
                                       .dump());
    // The empty "choices" carries no text, so this line must not reach a token callback:
    // BM_ClientStreamPerToken counts on exactly one call per token.
    lines.push_back(R"(data: {"choices":[],"usage":{"prompt_tokens":10,"completion_tokens":)" + std::to_string(tokens) +
                    "}}");
    lines.push_back("data: [DONE]");
    return lines;
}

// The blank line after each line ends a server-sent event; without it the events would run
// together.
std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += line + "\n\n";
    return out;
}

void BM_StreamReaderPerToken(benchmark::State& state) {
    const int tokens = static_cast<int>(state.range(0));
    // Built before the loop, so that making the JSON is not timed.
    std::string body = joined(tokenLines(tokens));
    for (auto _ : state) {
        std::size_t seen = 0;
        // Each iteration starts a new reader on the same bytes. One token's event is 134 bytes
        // with its blank line, so a piece of 16384 holds 122 whole events and cuts the next one;
        // the reader has to join it across two calls. A body of 1000 tokens takes nine calls, the
        // last one short because substr stops at the end.
        StromLeser leser([&](const std::string& piece) { seen += piece.size(); }, StromLeser::Clock::now());
        // Pieces of the size curl typically hands over.
        for (std::size_t at = 0; at < body.size(); at += 16384) leser.feed(std::string_view(body).substr(at, 16384));
        leser.finish();
        benchmark::DoNotOptimize(seen);
    }
    // A rate turned over: tokens per second become seconds per token. 500 iterations of 1000
    // tokens in one second are 500,000 per second, held as 0.000002 and printed with a micro
    // suffix.
    state.counters["us_per_token"] = benchmark::Counter(static_cast<double>(state.iterations()) * tokens,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The members are built in this order and destroyed in reverse: the folder comes first because the
// settings and logs take paths in it, the client last because it is made from the others.
struct Rig {
    std::filesystem::path folder = testing::makeTempFolder("kelvane-bench-models");
    SettingsStore settings{folder / "settings.json", nullptr};
    LogManager log{folder / "logs", "bench.log"};
    DebugLog debugLog{settings, folder / "debug.log"};
    UnavailableLocalModelClient local;
    UnavailableVideoFrameSampler video;
    FakeChatServer server;
    LLMClient client{LLMClient::Services{settings, log, debugLog, local, video, FoundationModelsClient::shared()}};
    Rig() {
        settings.set(SettingsKeys::provider, "ollama");
        // The address is known only once the server member exists, so it is set here and not in an
        // initializer.
        settings.set(SettingsKeys::ollamaURL, server.base());
    }
    ~Rig() { std::filesystem::remove_all(folder); }
};

void BM_ClientStreamPerToken(benchmark::State& state) {
    const int tokens = static_cast<int>(state.range(0));
    Rig rig;
    FakeChatServer::Reply reply = FakeChatServer::sse({});
    // Replaces the reply's pieces with a single one that holds every event.
    reply.pieces = {joined(tokenLines(tokens))};
    rig.server.setReply(reply);
    for (auto _ : state) {
        RequestContext context;
        std::size_t seen = 0;
        auto result = rig.client.chatDetailed(context, "system", "question", std::nullopt, "image/jpeg", {},
                                              std::nullopt, [&](const std::string&) { ++seen; });
        benchmark::DoNotOptimize(result);
        // Compares calls, not bytes: two tokens handed over in one call would fail here as well,
        // though no text is missing.
        if (seen != static_cast<std::size_t>(tokens)) state.SkipWithError("lost tokens");
    }
    state.counters["us_per_token"] = benchmark::Counter(static_cast<double>(state.iterations()) * tokens,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Time from the call to the first token, through the front door.
void BM_FirstTokenThroughClient(benchmark::State& state) {
    Rig rig;
    rig.server.setReply(FakeChatServer::sse(tokenLines(1)));
    for (auto _ : state) {
        RequestContext context;
        auto start = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point first;
        // The callback overwrites the time on every call, so it gives the first token only because
        // the reply holds just one. What the client does after that token is left out of the
        // result.
        rig.client.chatDetailed(context, "system", "question", std::nullopt, "image/jpeg", {}, std::nullopt,
                                [&](const std::string&) { first = std::chrono::steady_clock::now(); });
        state.SetIterationTime(std::chrono::duration<double>(first - start).count());
    }
}

// The same exchange with the bare HTTP client: time to the first body byte.
void BM_FirstByteBareHttp(benchmark::State& state) {
    Rig rig;
    rig.server.setReply(FakeChatServer::sse(tokenLines(1)));
    std::string body = R"({"model":"llama3","messages":[{"role":"user","content":"question"}],"stream":true})";
    for (auto _ : state) {
        platform::HttpRequest request;
        request.method = "POST";
        request.url = rig.server.base() + "/v1/chat/completions";
        request.headers = {{"Content-Type", "application/json"}};
        request.body = body;
        // The request is filled in before the clock starts, whereas the client's benchmark also
        // times how chatDetailed prepares its own.
        auto start = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> first;
        request.onData = [&](const char*, std::size_t) {
            // Data may arrive in several calls; only the first one sets the time.
            if (!first) first = std::chrono::steady_clock::now();
            return true;
        };
        platform::HttpClient::send(request);
        state.SetIterationTime(std::chrono::duration<double>(*first - start).count());
    }
}

BENCHMARK(BM_StreamReaderPerToken)->Arg(1000);
BENCHMARK(BM_ClientStreamPerToken)->Arg(1000);
// UseManualTime makes the library report what SetIterationTime was given; without it the figure
// would cover the whole exchange.
BENCHMARK(BM_FirstTokenThroughClient)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstByteBareHttp)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvane
