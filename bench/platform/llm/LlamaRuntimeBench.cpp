// Our token iterator against llama.cpp's own decode-and-sample loop on the same tiny
// model (prompt processing and generation tokens/s), and embedding throughput of the
// embedding service with all cores.
#include "Kelvane/localmodels/EmbeddingService.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "platform/llm/LlamaRuntime.h"
#include "tests/platform/llm/fixtures/TinyModels.h"

#include "llama.h"

#include <benchmark/benchmark.h>

#include <thread>

namespace kelvane {
namespace {

using namespace platform::llm;

constexpr int threads = 4;
// Both sides get this same token count, so the two generation figures cover the same number of
// sampled tokens.
constexpr int generated = 64;

// Whatever repository, revision or file list is asked for, the answer is the local tiny encoder's
// folder. This lets the embedding benchmark name a made-up repository and still run without a
// network.
class NoDownloads final : public Downloader {
public:
    std::filesystem::path download(const std::string&, const std::string&, const std::vector<std::string>&,
                                   const ProgressHandler&, std::stop_token) override {
        return testing::tinyModelFolder(testing::tinyEncoder());
    }
};

std::shared_ptr<ModelContainer> decoder() {
    // The three statics are built in this order on the first call and destroyed in reverse, so the
    // container goes while the runtime and the downloader still exist.
    static LlamaRuntime runtime(threads);
    static NoDownloads none;
    static auto container = runtime.loadLanguage(
        ModelConfiguration::folder(testing::tinyModelFolder(testing::tinyDecoder())), none, ProgressHandler{});
    return container;
}

std::string longPrompt() {
    std::string text;
    for (int i = 0; i < 30; ++i) text += "The tenant pays the rent on the first day of each month. ";
    return text;
}

const std::vector<int>& promptTokens() {
    // Encoded once and shared, so both decoders work on exactly the same token ids and no timed
    // run pays for tokenizing again.
    static const std::vector<int> tokens = [] {
        std::vector<int> t;
        decoder()->perform([&](ModelContext& m) { t = m.tokenizer().encode(longPrompt(), true); });
        return t;
    }();
    return tokens;
}

GenerateParameters greedy() {
    GenerateParameters p;
    // Temperature 0 is meant to match the greedy sampler in runLlama; random sampling would make
    // the two loops do different work.
    p.temperature = 0;
    return p;
}

// Ours: prefill (and one sample), then `maximum - 1` further tokens.
void runOurs(int maximum) {
    PreparedInput input;
    // Fetched before entering perform: on its first use promptTokens() calls perform itself, and
    // the two calls must not be nested.
    input.textTokens = promptTokens();
    decoder()->perform([&](ModelContext& m) {
        auto iterator = m.makeIterator(input, greedy(), nullptr, maximum);
        while (auto token = iterator->next()) benchmark::DoNotOptimize(*token);
    });
}

// llama.cpp's own loop with its greedy sampler.
void runLlama(int maximum) {
    // The model is loaded once and kept for the whole process, while each run creates its own
    // context and so starts with an empty cache.
    static llama_model* model = [] {
        auto params = llama_model_default_params();
        return llama_model_load_from_file(testing::tinyModelFile(testing::tinyDecoder()).c_str(), params);
    }();
    std::vector<llama_token> tokens;
    for (int t : promptTokens()) tokens.push_back(t);
    auto params = llama_context_default_params();
    // Room for the prompt, the generated tokens and 16 spare. A prompt of 100 tokens with
    // `maximum` 64 gives a context of 180 and, being below 512, a batch of 180 too.
    params.n_ctx = std::uint32_t(tokens.size() + maximum + 16);
    params.n_batch = std::min<std::uint32_t>(params.n_ctx, 512);
    params.n_ubatch = params.n_batch;
    params.n_threads = threads;
    params.n_threads_batch = threads;
    params.no_perf = true;
    llama_context* context = llama_init_from_model(model, params);
    llama_sampler* sampler = llama_sampler_init_greedy();
    llama_decode(context, llama_batch_get_one(tokens.data(), int(tokens.size())));
    for (int i = 0; i < maximum; ++i) {
        // Index -1 reads the logits of the last decoded token, the only ones needed to choose the
        // next.
        llama_token token = llama_sampler_sample(sampler, context, -1);
        benchmark::DoNotOptimize(token);
        // The last sampled token is not decoded, since nothing is sampled after it: `maximum` 64
        // costs the prompt and 63 single-token steps, `maximum` 1 the prompt alone.
        if (i + 1 < maximum) llama_decode(context, llama_batch_get_one(&token, 1));
    }
    llama_sampler_free(sampler);
    llama_free(context);
}

void BM_PromptProcessing_Ours(benchmark::State& state) {
    // Asking for the size here also loads our model and encodes the prompt before the timed loop
    // starts.
    const auto n = promptTokens().size();
    for (auto _ : state) runOurs(1);
    // The counter is multiplied by the iterations and divided by the time: 400 prompt tokens over
    // 10 iterations in 2 seconds would show as 2,000 tokens/s.
    state.counters["tokens/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}
void BM_PromptProcessing_LlamaCpp(benchmark::State& state) {
    const auto n = promptTokens().size();
    for (auto _ : state) runLlama(1);
    state.counters["tokens/s"] = benchmark::Counter(double(n), benchmark::Counter::kIsIterationInvariantRate);
}
// Generation is measured as the difference to a prefill-only run, so only the token
// steps count.
void BM_Generation_Ours(benchmark::State& state) {
    for (auto _ : state) runOurs(generated);
    // A plain counter, shown as 64 and not as a rate.
    state.counters["tokens"] = double(generated);
}
void BM_Generation_LlamaCpp(benchmark::State& state) {
    for (auto _ : state) runLlama(generated);
    state.counters["tokens"] = double(generated);
}

BENCHMARK(BM_PromptProcessing_Ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PromptProcessing_LlamaCpp)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Generation_Ours)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Generation_LlamaCpp)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_EmbeddingSections(benchmark::State& state) {
    static auto folder = std::filesystem::temp_directory_path() / "kelvane-embedding-bench";
    static SettingsStore settings(folder / "settings.json", nullptr);
    settings.set(SettingsKeys::kbEmbeddingModel, "custom");
    settings.set(SettingsKeys::kbEmbeddingCustomRepo, "acme/encoder");
    // Argument 0: every core; otherwise that many threads.
    const int wanted =
        state.range(0) > 0 ? int(state.range(0)) : int(std::max(1u, std::thread::hardware_concurrency()));
    // `wanted` is at least 1, even where hardware_concurrency() returns 0 because the count is
    // unknown.
    LlamaRuntime runtime(wanted);
    NoDownloads none;
    EmbeddingService service(EmbeddingService::Services{settings, runtime, none});
    std::vector<std::string> sections;
    for (int i = 0; i < 64; ++i)
        sections.push_back("Section " + std::to_string(i) +
                           ": the tenant pays the rent on the first day of each month.");
    // Runs outside the timed loop, so that work done only on first use stays out of the figure.
    service.embed({"warm up"}, KBEmbeddingKind::passage);
    for (auto _ : state) benchmark::DoNotOptimize(service.embed(sections, KBEmbeddingKind::passage));
    state.counters["sections/s"] =
        benchmark::Counter(double(sections.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EmbeddingSections)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace kelvane
