// One answer end to end except for the model: hooks return at once, so the time is the
// engine's own work (index check, embedding hook, hybrid retrieval over 10^5 sections of
// 384 components, similarity filter, history selection, prompt assembly, trace).
//
// As in the store's retrieval benchmark, a few thousand real sections sit in the
// database (keyword ranking, row reads, widening) and the cache around them is built in
// memory.
#include "KelvaneCore/answers/RAGEngine.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace kelvane;

const std::string storeId = "A0000000-0000-4000-8000-000000000001";
constexpr std::size_t dim = 384;
constexpr int realSections = 2000;

// Each draw keeps its top 24 bits, which a float holds exactly, and maps them to [-1, 1): 0
// becomes -1 and 8388608 becomes 0. The vectors are not scaled to unit length.
std::vector<float> randomVector(std::mt19937& random) {
    std::vector<float> v(dim);
    for (auto& x : v) x = static_cast<float>(random() >> 8) / 8388608.0f - 1.0f;
    return v;
}

// The store gets a raw pointer to the settings, so `settings` is declared first and therefore
// destroyed last. Moving a Setup leaves that pointer valid, since the object on the heap stays
// where it is.
struct Setup {
    fs::path folder;
    std::unique_ptr<SettingsStore> settings;
    std::unique_ptr<KnowledgeBaseStore> store;
    std::vector<float> query;
};

Setup makeStore(std::size_t sections) {
    Setup s;
    // The process id keeps benchmarks running side by side apart; leftovers under the same name
    // are removed before anything is opened.
    s.folder = fs::temp_directory_path() / ("kelvane-bench-answer-" + std::to_string(::getpid()));
    fs::remove_all(s.folder);
    s.settings = std::make_unique<SettingsStore>(s.folder / "settings.json", nullptr);
    s.store = std::make_unique<KnowledgeBaseStore>(s.folder / "kb");
    s.store->useSettings(s.settings.get());
    s.store->createProject(storeId, kelvane::testing::storeName("Bench"));
    // The fixed seed yields the same vectors in every run, as long as the order of the draws below
    // stays unchanged.
    std::mt19937 random(7);
    const char* words[] = {"Rechnung", "Vertrag", "Miete", "Frist", "Zahlung", "Konto", "Steuer", "Antrag"};
    std::vector<KnowledgeBaseStore::ChunkInput> input;
    for (int doc = 0; doc < realSections / 20; ++doc) {
        const std::string id = "doc-" + std::to_string(doc);
        s.store->addDocument(id, storeId, kelvane::testing::storedName(id + ".pdf"), KBSourceType::document, 1, "m",
                             std::nullopt, std::nullopt, std::chrono::system_clock::now());
        input.clear();
        for (int i = 0; i < 20; ++i) {
            std::string text;
            // The 120 words are 15 rounds through the list of eight, so every section holds every
            // word 15 times and only the starting word differs: doc 1, section 2 starts at (7 + 6)
            // % 8 = 5, "Konto".
            for (int w = 0; w < 120; ++w) text += std::string(words[(doc * 7 + i * 3 + w) % 8]) + " ";
            input.push_back({i, i / 4 + 1, text, randomVector(random)});
        }
        s.store->insertChunks(id, storeId, input, {});
    }
    s.store->prewarmSearchCaches();
    // The store's own entries are copied first, so the sections in the database keep their ids and
    // vectors; the filler follows, and the whole replaces the store's cache.
    EmbeddingCache cache;
    const auto real = s.store->embeddingCache().value();
    for (const auto& e : real) cache.append(e);
    const std::int64_t firstFree = static_cast<std::int64_t>(cache.size()) + 1;
    // Filler continues the count of 20 sections a document: with 2000 entries copied, i = 2000
    // becomes section 0 of "mem-100". Nothing is added if `sections` is not above the copied
    // count.
    for (std::size_t i = cache.size(); i < sections; ++i)
        cache.append({firstFree + static_cast<std::int64_t>(i), storeId, randomVector(random),
                      "mem-" + std::to_string(i / 20), static_cast<std::int64_t>(i % 20), KBSearchPriority::normal});
    s.store->adoptEmbeddingCache(std::move(cache));
    s.query = randomVector(random);
    return s;
}

// The library may call this several times while it settles on an iteration count, and each call
// builds the store anew, outside the timed loop.
void BM_AnswerPreparation(benchmark::State& state) {
    const auto sections = static_cast<std::size_t>(state.range(0));
    const bool withHistory = state.range(1) != 0;
    Setup s = makeStore(sections);
    CoreServices::reset();
    // The same "m" the documents were added with; change both together.
    CoreServices::embeddingModelId = [] { return std::string("m"); };
    // Returns one vector per text, the same for any wording, and captures `s` by reference, so the
    // hook must not outlive this call.
    CoreServices::embedHandler = [&](const std::vector<std::string>& texts, KBEmbeddingKind,
                                     const std::optional<std::string>&) {
        return std::vector<std::vector<float>>(texts.size(), s.query);
    };
    CoreServices::settings = [] { return CoreAnswerSettings{CoreLLMProvider::openai, false, false}; };
    CoreServices::chatHandler = [](const std::optional<std::string>&, const std::string&, const std::optional<Data>&,
                                   const std::string&, const TokenCallback&) {
        return std::string("Wann ist die Frist der Rechnung fällig?");
    };
    CoreServices::detailedChatHandler = [](const std::optional<std::string>&, const std::string& user,
                                           const std::optional<Data>&, const std::string&, const TokenCallback&) {
        CoreChatResult r;
        r.text = "Die Frist endet am 30. Juni [1][2].";
        r.tokensIn = static_cast<int>(user.size() / 4);
        return r;
    };
    CoreServices::contextWindow = [] { return std::optional<ContextWindowInfo>({8192, "bench"}); };

    RAGEngine::AnswerRequest request;
    request.question = withHistory ? "Und die Frist?" : "Wann ist die Frist der Rechnung fällig und was kostet sie?";
    request.projectId = storeId;
    if (withHistory)
        for (int i = 0; i < 12; ++i) {
            // Even turns are the user's and odd ones the assistant's, so the 12 turns form six
            // exchanges and end with a reply before the new question.
            RAGEngine::HistoryTurn turn;
            turn.role = i % 2 ? ChatRole::assistant : ChatRole::user;
            turn.text = std::string(300, i % 2 ? 'a' : 'u');
            request.history.push_back(turn);
        }
    RAGEngine::RetrievalOverrides overrides;
    overrides.minSimilarity = 0.0f;  // random vectors: keep every excerpt
    request.overrides = overrides;
    const RAGEngine::Environment environment{.store = *s.store, .settings = *s.settings};

    std::vector<double> millis;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto answer = RAGEngine::answer(request, environment);
        benchmark::DoNotOptimize(answer);
        // The clock is read before `answer` is destroyed, so freeing it is not part of these
        // figures.
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(millis.begin(), millis.end());
    // Picks from the sorted times without interpolating: of 50 samples, p50 is index 25 and p99
    // index 49, the slowest. It needs at least one sample.
    auto at = [&](double p) {
        return millis[std::min(millis.size() - 1, static_cast<std::size_t>(p * millis.size()))];
    };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    // The hooks go first because one refers to `s`; the store is then closed before its folder is
    // deleted.
    CoreServices::reset();
    s.store.reset();
    fs::remove_all(s.folder);
}
// The arguments arrive as range(0) and range(1), in the order of the names. The minimum time
// gathers more samples for the percentiles.
BENCHMARK(BM_AnswerPreparation)
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->ArgNames({"sections", "history"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

}  // namespace
