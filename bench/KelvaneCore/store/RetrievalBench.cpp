// Hybrid retrieval over 10^5 and 10^6 cached sections of 384 components, k = 6, against
// the machine's memory bandwidth measured in the same run by a plain read loop.
//
// The database holds a few thousand real sections (keyword ranking, row reads and
// widening run on them); the cache around them is built in memory, since filling a
// database with a million rows would take far longer than the measurement.
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kelvane::KnowledgeBaseStore;

const std::string storeId = "A0000000-0000-4000-8000-000000000001";
constexpr std::size_t dim = 384;
constexpr int realSections = 2000;

// Uniform components in [-1, 1); a cheap generator keeps building 10^6 vectors short.
std::vector<float> randomVector(std::mt19937& random) {
    std::vector<float> v(dim);
    for (auto& x : v) x = static_cast<float>(random() >> 8) / 8388608.0f - 1.0f;
    return v;
}

struct Setup {
    fs::path folder;
    std::unique_ptr<KnowledgeBaseStore> store;
    std::vector<float> query;
};

Setup makeStore(std::size_t sections) {
    Setup s;
    s.folder = fs::temp_directory_path() / ("kelvane-bench-retrieval-" + std::to_string(::getpid()));
    fs::remove_all(s.folder);
    s.store = std::make_unique<KnowledgeBaseStore>(s.folder);
    s.store->createProject(storeId, "Bench");
    std::mt19937 random(11);
    const char* words[] = {"Rechnung", "Vertrag", "Miete", "Frist", "Zahlung", "Konto", "Steuer", "Antrag"};
    std::vector<KnowledgeBaseStore::ChunkInput> input;
    kelvane::EmbeddingCache cache;
    for (int doc = 0; doc < realSections / 20; ++doc) {
        const std::string id = "doc-" + std::to_string(doc);
        s.store->addDocument(id, storeId, id + ".pdf", kelvane::KBSourceType::document, 1, "m", std::nullopt,
                             std::nullopt, std::chrono::system_clock::now());
        input.clear();
        for (int i = 0; i < 20; ++i) {
            std::string text;
            for (int w = 0; w < 80; ++w) text += std::string(words[(doc * 7 + i * 3 + w) % 8]) + " ";
            input.push_back({i, std::nullopt, text, randomVector(random)});
        }
        s.store->insertChunks(id, storeId, input, {});
    }
    s.store->prewarmSearchCaches();
    const auto real = s.store->embeddingCache().value();
    for (const auto& e : real) cache.append(e);
    const std::int64_t firstFree = cache.size() + 1;
    for (std::size_t i = cache.size(); i < sections; ++i)
        cache.append({firstFree + static_cast<std::int64_t>(i), storeId, randomVector(random),
                      "mem-" + std::to_string(i / 20), static_cast<std::int64_t>(i % 20),
                      kelvane::KBSearchPriority::normal});
    s.query = randomVector(random);
    s.store->adoptEmbeddingCache(std::move(cache));
    return s;
}

void reportLatencies(benchmark::State& state, std::vector<double> millis, double bytesPerQuery) {
    std::sort(millis.begin(), millis.end());
    auto at = [&](double p) {
        return millis[std::min(millis.size() - 1, static_cast<std::size_t>(p * millis.size()))];
    };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["scan_GBps_p50"] = bytesPerQuery / (at(0.50) / 1000) / 1e9;
}

void BM_HybridRetrieval(benchmark::State& state) {
    const auto sections = static_cast<std::size_t>(state.range(0));
    Setup s = makeStore(sections);
    std::vector<double> millis;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto hits = s.store->topK(storeId, s.query, std::string("Rechnung Frist"), 6, false, 300, std::nullopt);
        benchmark::DoNotOptimize(hits);
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    reportLatencies(state, millis, static_cast<double>(sections * dim * sizeof(float)));
    s.store.reset();
    fs::remove_all(s.folder);
}
BENCHMARK(BM_HybridRetrieval)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(3);

// A plain read of 1.5 GB (the vector bytes of 10^6 sections) on every core.
void BM_MemoryRead(benchmark::State& state) {
    const std::size_t words = std::size_t{1000000} * dim * sizeof(float) / sizeof(std::uint64_t);
    std::vector<std::uint64_t> buffer(words, 1);
    const unsigned threads = static_cast<unsigned>(state.range(0));
    std::vector<double> millis;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::uint64_t> sums(threads);
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                const std::size_t begin = words * t / threads, end = words * (t + 1) / threads;
                std::uint64_t sum = 0;
                for (std::size_t i = begin; i < end; ++i) sum += buffer[i];
                sums[t] = sum;
            });
        for (auto& th : pool) th.join();
        benchmark::DoNotOptimize(sums);
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(millis.begin(), millis.end());
    state.counters["read_GBps_p50"] =
        static_cast<double>(words * sizeof(std::uint64_t)) / (millis[millis.size() / 2] / 1000) / 1e9;
}
BENCHMARK(BM_MemoryRead)
    ->Arg(1)
    ->Arg(std::max(1u, std::thread::hardware_concurrency()))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2);

}  // namespace
