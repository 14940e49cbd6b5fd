// Indexing 1,000 generated documents (half plain text of about 3 KB, half two-page PDFs
// with a text layer) into a fresh store through the manager's own reading path (the
// reader dispatch, the chunking, the embedding, the section rows in one transaction):
//  - StubEmbedder: a 384-component vector computed from the text, so the reading, the
//    chunking and the database are what is measured;
//  - TinyRealEmbedder: the embedding service running the tiny BERT encoder the tests
//    write, in batches of 16 as it does for every model. Beside it, the baseline: the same
//    encoder called through llama.cpp directly, with the same thread count, over exactly
//    the texts the indexing handed to the service, packed into decodes as large as its
//    context allows. It reports the embedding step's sections/s (time inside the
//    service), the baseline's, and their ratio.
// Reports documents/s, MB/s of input, CPU use per core over the run and the process's
// peak resident memory. One iteration each: the store is filled only once.
#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/knowledge/FileProviderBridge.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/VaultSession.h"
#include "Kelvane/localmodels/EmbeddingService.h"
#include "Kelvane/localmodels/HubClient.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/llm/LlamaRuntime.h"
#include "tests/platform/llm/fixtures/TinyModels.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "tests/support/TempHome.h"
#include "bench/Kelvane/knowledge/ManagerRig.h"

#include <benchmark/benchmark.h>
#include <llama.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace kelvane;

using bench::storeId;
constexpr int documentCount = 1000;
constexpr std::size_t dimensions = 384;

// The tiny encoder stands in for the one repository the settings name.
class TinyDownloads final : public platform::llm::Downloader {
public:
    fs::path download(const std::string&, const std::string&, const std::vector<std::string>&,
                      const platform::llm::ProgressHandler&, std::stop_token) override {
        return testing::tinyModelFolder(testing::tinyEncoder());
    }
};

std::string sentence(std::mt19937& random) {
    static const char* words[] = {"invoice", "lease",  "tenant", "amount", "payment", "contract", "delivery",
                                  "repair",  "roof",   "window", "tax",    "office",  "meeting",  "deadline",
                                  "march",   "annual", "report", "total",  "due",     "signed"};
    std::uniform_int_distribution<int> pick(0, 19);
    std::string s;
    for (int i = 0; i < 12; ++i) s += std::string(words[pick(random)]) + " ";
    s.back() = '.';
    return s + " ";
}

// The input files, written before anything is measured.
std::vector<fs::path> writeDocuments(const fs::path& folder, std::uint64_t& bytes) {
    std::mt19937 random(11);
    std::vector<fs::path> paths;
    bytes = 0;
    for (int i = 0; i < documentCount; ++i) {
        fs::path path;
        std::string content;
        if (i % 2 == 0) {
            path = folder / ("Note " + std::to_string(i) + ".txt");
            while (content.size() < 3000) content += sentence(random);
        } else {
            path = folder / ("Scan " + std::to_string(i) + ".pdf");
            std::vector<testing::FixturePage> pages;
            for (int p = 0; p < 2; ++p) {
                testing::FixturePage page{.width = 595, .height = 842};
                for (int line = 0; line < 6; ++line) page.texts.push_back({sentence(random), 30, 80.0 + 40 * line, 11});
                pages.push_back(page);
            }
            const auto pdf = testing::makePdf(pages);
            content.assign(pdf.begin(), pdf.end());
        }
        testing::writeFile(path, content);
        bytes += content.size();
        paths.push_back(path);
    }
    return paths;
}

struct Usage {
    double cpuSeconds = 0;
    double peakMB = 0;
};
Usage usage() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    Usage u;
    u.cpuSeconds = r.ru_utime.tv_sec + r.ru_utime.tv_usec / 1e6 + r.ru_stime.tv_sec + r.ru_stime.tv_usec / 1e6;
    u.peakMB = r.ru_maxrss / 1024.0;
    return u;
}

using Rig = bench::ManagerRig;

void indexAll(benchmark::State& state, const std::function<std::unique_ptr<Rig>()>& makeRig, const std::string& model) {
    auto rig = makeRig();
    const fs::path input = rig->home.path() / "input";
    std::uint64_t bytes = 0;
    const auto paths = writeDocuments(input, bytes);
    MainExecutor::shared().drain();  // this thread serves the main executor
    int failed = 0;
    for (auto _ : state) {
        const Usage before = usage();
        const auto start = std::chrono::steady_clock::now();
        for (const auto& path : paths) {
            try {
                rig->manager->ingestOne(path, storeId, model, std::nullopt);
            } catch (const std::exception&) {
                ++failed;
            }
        }
        rig->settle();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const Usage after = usage();
        state.SetIterationTime(seconds);
        state.counters["docs_per_s"] = documentCount / seconds;
        state.counters["MB_per_s"] = bytes / 1e6 / seconds;
        state.counters["cpu_per_core"] =
            (after.cpuSeconds - before.cpuSeconds) / seconds / std::thread::hardware_concurrency();
        state.counters["peak_MB"] = after.peakMB;
        state.counters["input_MB"] = bytes / 1e6;
        state.counters["failed"] = failed;
        state.counters["sections"] = static_cast<double>(rig->store.allChunksForReindex().size());
    }
}

void StubEmbedder(benchmark::State& state) {
    indexAll(
        state,
        [] {
            return std::make_unique<Rig>(
                [](const std::vector<std::string>& texts) {
                    std::vector<std::vector<float>> out;
                    out.reserve(texts.size());
                    for (const auto& text : texts) {
                        std::vector<float> v(dimensions);
                        std::size_t h = std::hash<std::string>{}(text);
                        for (std::size_t i = 0; i < dimensions; ++i) {
                            h = h * 6364136223846793005ULL + 1442695040888963407ULL;
                            v[i] = static_cast<float>(static_cast<double>(h >> 11) / 9007199254740992.0 - 0.5);
                        }
                        double norm = 0;
                        for (float x : v) norm += double(x) * x;
                        for (float& x : v) x = static_cast<float>(x / std::sqrt(norm));
                        out.push_back(std::move(v));
                    }
                    return out;
                },
                "bench-stub");
        },
        "bench-stub");
}

// The encoder run the way llama.cpp runs best on its own: one context, its tokenizer, as
// many texts per decode as the context holds, mean-pooled and normalised like the service's.
double directBaselineSectionsPerSecond(const std::vector<std::string>& texts, int threads, std::uint32_t capacity) {
    struct Freer {
        void operator()(llama_model* m) const { llama_model_free(m); }
        void operator()(llama_context* c) const { llama_free(c); }
    };
    llama_backend_init();
    auto modelParams = llama_model_default_params();
    modelParams.n_gpu_layers = 0;
    std::unique_ptr<llama_model, Freer> model(
        llama_model_load_from_file(testing::tinyModelFile(testing::tinyEncoder()).c_str(), modelParams));
    if (!model) return 0;
    // llama.cpp takes at most 256 sequences in one context.
    const std::uint32_t sequences = std::min<std::uint32_t>(256, capacity / 8);
    auto params = llama_context_default_params();
    params.n_ctx = capacity;
    params.n_batch = capacity;
    params.n_ubatch = capacity;
    params.n_seq_max = sequences;
    params.kv_unified = true;
    params.embeddings = true;
    params.flash_attn_type = LLAMA_FLASH_ATTN_TYPE_DISABLED;
    params.pooling_type = LLAMA_POOLING_TYPE_MEAN;
    params.n_threads = threads;
    params.n_threads_batch = threads;
    params.no_perf = true;
    std::unique_ptr<llama_context, Freer> context(llama_init_from_model(model.get(), params));
    if (!context) return 0;
    const llama_vocab* vocab = llama_model_get_vocab(model.get());
    const int limit = llama_model_n_ctx_train(model.get());
    const int width = llama_model_n_embd(model.get());
    llama_batch batch = llama_batch_init(int(capacity), 0, 1);
    std::vector<llama_token> tokens(capacity);
    std::size_t embedded = 0;
    double checksum = 0;

    const auto start = std::chrono::steady_clock::now();
    auto run = [&](int seqs) {
        if (seqs == 0) return;
        llama_memory_clear(llama_get_memory(context.get()), true);
        if (llama_decode(context.get(), batch) != 0) throw std::runtime_error("decode failed");
        for (int s = 0; s < seqs; ++s) {
            const float* e = llama_get_embeddings_seq(context.get(), s);
            if (!e) throw std::runtime_error("no pooled output");
            double sum = 0;
            for (int i = 0; i < width; ++i) sum += double(e[i]) * e[i];
            checksum += e[0] / std::sqrt(sum);
        }
        embedded += std::size_t(seqs);
        batch.n_tokens = 0;
    };
    batch.n_tokens = 0;
    int seqs = 0;
    for (const auto& text : texts) {
        int n = llama_tokenize(vocab, text.data(), int(text.size()), tokens.data(), int(tokens.size()), true, true);
        if (n < 0) n = 0;
        n = std::min(n, limit);
        if (n == 0) continue;
        if (batch.n_tokens + n > int(capacity) || seqs == int(sequences)) {
            run(seqs);
            seqs = 0;
        }
        for (int i = 0; i < n; ++i) {
            const int at = batch.n_tokens++;
            batch.token[at] = tokens[std::size_t(i)];
            batch.pos[at] = i;
            batch.n_seq_id[at] = 1;
            batch.seq_id[at][0] = seqs;
            batch.logits[at] = 1;
        }
        ++seqs;
    }
    run(seqs);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    llama_batch_free(batch);
    benchmark::DoNotOptimize(checksum);
    return embedded / seconds;
}

void TinyRealEmbedder(benchmark::State& state) {
    static platform::llm::LlamaRuntime runtime(0);
    static TinyDownloads downloads;
    static std::unique_ptr<EmbeddingService> service;
    static std::unique_ptr<SettingsStore> settings;
    const fs::path folder = testing::makeTempFolder("kelvane-bench-embedder");
    settings = std::make_unique<SettingsStore>(folder / "settings.json", nullptr);
    settings->set(SettingsKeys::kbEmbeddingModel, "custom");
    settings->set(SettingsKeys::kbEmbeddingCustomRepo, "acme/encoder");
    service = std::make_unique<EmbeddingService>(EmbeddingService::Services{*settings, runtime, downloads});
    const std::string model = KBEmbeddingModel::current(*settings).rawValue;
    // What the indexing hands to the service, and the time spent inside it.
    static std::mutex seen;
    static std::vector<std::string> texts;
    static double embedSeconds = 0;
    texts.clear();
    embedSeconds = 0;
    indexAll(
        state,
        [&] {
            return std::make_unique<Rig>(
                [](const std::vector<std::string>& given) {
                    const auto start = std::chrono::steady_clock::now();
                    auto vectors =
                        service->embed(given, KBEmbeddingKind::passage, KBEmbeddingModel::current(*settings));
                    std::lock_guard lock(seen);
                    embedSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    texts.insert(texts.end(), given.begin(), given.end());
                    return vectors;
                },
                model);
        },
        model);
    const std::string prefix =
        KBEmbeddingModel::current(*settings).prefix(KBEmbeddingKind::passage, std::nullopt, *settings);
    std::vector<std::string> prefixed;
    prefixed.reserve(texts.size());
    for (const auto& text : texts) prefixed.push_back(prefix + text);
    const double pipeline = embedSeconds > 0 ? texts.size() / embedSeconds : 0;
    // The texts of one decode attend within one shared cache, so a larger decode costs more
    // per text past some size: the baseline is the best of a few context sizes.
    double baseline = 0;
    for (const std::uint32_t capacity : {512u, 1024u, 2048u, 4096u}) {
        const double figure = directBaselineSectionsPerSecond(prefixed, runtime.threads(), capacity);
        state.counters["baseline_" + std::to_string(capacity) + "_tokens"] = figure;
        baseline = std::max(baseline, figure);
    }
    state.counters["embed_sections_per_s"] = pipeline;
    state.counters["baseline_sections_per_s"] = baseline;
    state.counters["embed_vs_baseline"] = baseline > 0 ? pipeline / baseline : 0;
    service.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
}

}  // namespace

BENCHMARK(StubEmbedder)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(TinyRealEmbedder)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
