// Retrieval over 10^5 and 10^6 cached sections of 384 components, k = 6, against what
// the machine does with the same floats, all in the same run:
//  - PlainScan: the baseline, a plain vectorised top-6 dot-product scan of a row-major
//    array on every core (multiply-adds allowed, no exactness promised);
//  - DenseScan: the store's cache scan and ranking alone, with the request the store
//    makes for k = 6 (its best 200 places and every similarity);
//  - HybridRetrieval: the store's whole retrieval (dense, keyword, fusion, row reads,
//    widening);
//  - MemoryRead: a plain read loop, for the memory bandwidth.
// DenseScan and HybridRetrieval report x_plain, their p50 over the last PlainScan's p50
// of the same size (run PlainScan first, as registered; with repetitions, compare the
// medians).
//
// The database holds a few thousand real sections (keyword ranking, row reads and
// widening run on them); the cache around them is built in memory, since filling a
// database with a million rows would take far longer than the measurement.
#include "KelvaneCore/services/Executors.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <latch>
#include <map>
#include <random>
#include <string>
#include <thread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kelvane::KnowledgeBaseStore;

const std::string storeId = "A0000000-0000-4000-8000-000000000001";
constexpr std::size_t dim = 384;
constexpr int realSections = 2000;
constexpr std::size_t k = 6;

// p50 of the last PlainScan per size, for the ratios of the later cases.
std::map<std::size_t, double> plainP50;

// Uniform components in [-1, 1); a cheap generator keeps building 10^6 vectors short.
std::vector<float> randomVector(std::mt19937& random) {
    std::vector<float> v(dim);
    for (auto& x : v) x = static_cast<float>(random() >> 8) / 8388608.0f - 1.0f;
    return v;
}

double p50(std::vector<double> millis) {
    std::sort(millis.begin(), millis.end());
    return millis[millis.size() / 2];
}

void reportLatencies(benchmark::State& state, std::vector<double> millis, std::size_t sections) {
    std::sort(millis.begin(), millis.end());
    auto at = [&](double p) {
        return millis[std::min(millis.size() - 1, static_cast<std::size_t>(p * millis.size()))];
    };
    const double bytes = static_cast<double>(sections * dim * sizeof(float));
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["scan_GBps_p50"] = bytes / (at(0.50) / 1000) / 1e9;
    if (auto plain = plainP50.find(sections); plain != plainP50.end())
        state.counters["x_plain"] = at(0.50) / plain->second;
}

// ---- The baseline ----

struct Best {
    float score;
    std::size_t row;
};

// The best k so far, best first.
struct TopSix {
    std::array<Best, k> items;
    std::size_t size = 0;
    void offer(float score, std::size_t row) {
        if (size == k && !(score > items[k - 1].score)) return;
        std::size_t i = size < k ? size++ : k - 1;
        for (; i > 0 && items[i - 1].score < score; --i) items[i] = items[i - 1];
        items[i] = {score, row};
    }
};

// dim is a multiple of 32, so neither loop needs a remainder.
static_assert(dim % 32 == 0);

float plainDot(const float* a, const float* b) {
    float s[8] = {};
    for (std::size_t i = 0; i < dim; i += 8)
        for (std::size_t j = 0; j < 8; ++j) s[j] += a[i + j] * b[i + j];
    return ((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7]));
}

#if defined(__x86_64__)
__attribute__((target("avx2,fma"))) float plainDotAvx2(const float* a, const float* b) {
    __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
    for (std::size_t i = 0; i < dim; i += 32) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
        s2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), s2);
        s3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), s3);
    }
    const __m256 s = _mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3));
    __m128 h = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    h = _mm_add_ps(h, _mm_movehl_ps(h, h));
    h = _mm_add_ss(h, _mm_shuffle_ps(h, h, 1));
    return _mm_cvtss_f32(h);
}
#endif

void plainScanRows(const float* rows, const float* query, std::size_t begin, std::size_t end, TopSix& top) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (avx2) {
        for (std::size_t r = begin; r < end; ++r) top.offer(plainDotAvx2(rows + r * dim, query), r);
        return;
    }
#endif
    for (std::size_t r = begin; r < end; ++r) top.offer(plainDot(rows + r * dim, query), r);
}

void BM_PlainScan(benchmark::State& state) {
    const auto sections = static_cast<std::size_t>(state.range(0));
    std::mt19937 random(11);
    std::vector<float> rows(sections * dim);
    for (std::size_t r = 0; r < sections; ++r) {
        const auto v = randomVector(random);
        std::copy(v.begin(), v.end(), rows.begin() + static_cast<std::ptrdiff_t>(r * dim));
    }
    const auto query = randomVector(random);
    const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<TopSix> tops(threads);
    std::vector<double> millis;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // Shared, since a worker may still be inside count_down() when wait() returns.
        auto finished = std::make_shared<std::latch>(static_cast<std::ptrdiff_t>(threads));
        auto part = [&](std::size_t t) {
            tops[t] = {};
            plainScanRows(rows.data(), query.data(), sections * t / threads, sections * (t + 1) / threads, tops[t]);
            finished->count_down();
        };
        for (std::size_t t = 1; t < threads; ++t) kelvane::ThreadPool::shared().post([&part, finished, t] { part(t); });
        part(0);
        finished->wait();
        TopSix best;
        for (const auto& top : tops)
            for (std::size_t i = 0; i < top.size; ++i) best.offer(top.items[i].score, top.items[i].row);
        benchmark::DoNotOptimize(best);
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    plainP50[sections] = p50(millis);
    reportLatencies(state, std::move(millis), sections);
}
BENCHMARK(BM_PlainScan)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(3);

// ---- The store ----

// The cache entries after the real ones, in the order PlainScan's rows have them.
void appendRandom(kelvane::EmbeddingCache& cache, std::size_t sections, std::mt19937& random) {
    const std::int64_t firstFree = static_cast<std::int64_t>(cache.size()) + 1;
    for (std::size_t i = cache.size(); i < sections; ++i)
        cache.append({firstFree + static_cast<std::int64_t>(i), storeId, randomVector(random),
                      "mem-" + std::to_string(i / 20), static_cast<std::int64_t>(i % 20),
                      kelvane::KBSearchPriority::normal});
}

void BM_DenseScan(benchmark::State& state) {
    const auto sections = static_cast<std::size_t>(state.range(0));
    std::mt19937 random(11);
    kelvane::EmbeddingCache cache;
    appendRandom(cache, sections, random);
    const auto query = randomVector(random);
    // What retrieval asks for k = 6 in one store.
    std::vector<bool> allowed{true};
    kelvane::EmbeddingCache::ScanRequest request;
    request.allowedProjects = &allowed;
    request.rankingLength = std::max<std::size_t>(200, 5 * k);
    std::vector<double> millis;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto scan = cache.denseScan(query, request);
        benchmark::DoNotOptimize(scan);
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    reportLatencies(state, std::move(millis), sections);
}
BENCHMARK(BM_DenseScan)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(3);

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
    s.store->createProject(storeId, kelvane::testing::storeName("Bench"));
    std::mt19937 random(11);
    const char* words[] = {"Rechnung", "Vertrag", "Miete", "Frist", "Zahlung", "Konto", "Steuer", "Antrag"};
    std::vector<KnowledgeBaseStore::ChunkInput> input;
    kelvane::EmbeddingCache cache;
    for (int doc = 0; doc < realSections / 20; ++doc) {
        const std::string id = "doc-" + std::to_string(doc);
        s.store->addDocument(id, storeId, kelvane::testing::storedName(id + ".pdf"), kelvane::KBSourceType::document, 1,
                             "m", std::nullopt, std::nullopt, std::chrono::system_clock::now());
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
    appendRandom(cache, sections, random);
    s.query = randomVector(random);
    s.store->adoptEmbeddingCache(std::move(cache));
    return s;
}

void BM_HybridRetrieval(benchmark::State& state) {
    const auto sections = static_cast<std::size_t>(state.range(0));
    Setup s = makeStore(sections);
    std::vector<double> millis;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto hits = s.store->topK(storeId, s.query, std::string("Rechnung Frist"), static_cast<int>(k), false, 300,
                                  std::nullopt);
        benchmark::DoNotOptimize(hits);
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    reportLatencies(state, std::move(millis), sections);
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
