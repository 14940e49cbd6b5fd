// Keyword searches side by side, as `/admin/search` and the questions run them over a store
// of 20,000 sections stored without vectors, k = 5:
//  - SearchesSideBySide: searches a second with 1 and 8 searching threads (the figure is
//    the rate with 8 against the rate with 1);
//  - ListingBesideSearches: one listing of the store's documents (as `GET /admin/documents`
//    reads it) while 8 threads search without pause, its p50 and p99 in milliseconds.
// Baseline, while each search held the store's lock for its whole ranking: 1 thread
// 67 searches/s, 8 threads 94/s (1.4 times); a listing beside them 681 ms on average, p99
// 14.9 s (the lock is not fair: a listing may wait out many searches).
// With the ranking on readers of their own: 1 thread 66/s, 8 threads 236/s (3.6 times); the
// listing 0.9 ms on average, p50 0.3 ms, p99 13 ms (on the shared build machine, 15 cores
// while others built).
//  - VaultSearchesSideBySide: the same store made a vault and open, searches a second with 1
//    and 8 threads. While a vault's ranking ran under the store's lock: 68 and 80/s (1.2
//    times); on readers of the vault keyed with its key: 69 and 524/s (7.6 times).
#include "bench/KelvaneCore/store/BenchStore.h"
#include "tests/support/StoredNames.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using kelvane::KnowledgeBaseStore;

const std::string storeId = "B0000000-0000-4000-8000-000000000031";
constexpr int documents = 200;
constexpr int sectionsPerDocument = 100;
constexpr int vocabulary = 5000;
const std::string question = "kündigung vertrag frist monat ende versicherung zahlung rechnung betrag konto";

std::string word(int index) {
    static const char* syllables[] = {"ka", "ro", "mi", "te", "lu", "san", "vo", "ber", "ne", "ti", "gra", "fo"};
    std::string w;
    for (int n = index + 1; n > 0; n /= 12) w += syllables[n % 12];
    return w;
}

void fill(KnowledgeBaseStore& store) {
    store.createProject(storeId, kelvane::testing::storeName("Searched"));
    std::mt19937 random(5);
    std::vector<double> weights(vocabulary);
    for (int r = 0; r < vocabulary; ++r) weights[r] = 1.0 / (r + 1);
    std::discrete_distribution<int> draw(weights.begin(), weights.end());
    std::uniform_int_distribution<int> pick(0, 9);
    std::vector<std::string> asked;
    for (std::size_t at = 0, next; at < question.size(); at = next + 1) {
        next = question.find(' ', at);
        if (next == std::string::npos) next = question.size();
        asked.push_back(question.substr(at, next - at));
    }
    std::vector<KnowledgeBaseStore::ChunkInput> input;
    for (int doc = 0; doc < documents; ++doc) {
        const std::string id = "side-" + std::to_string(doc);
        store.addDocument(id, storeId, kelvane::testing::storedName(id + ".pdf"), kelvane::KBSourceType::document, 1,
                          "", std::nullopt, std::nullopt, std::chrono::system_clock::now());
        input.clear();
        for (int i = 0; i < sectionsPerDocument; ++i) {
            std::string text;
            for (int w = 0; w < 100; ++w) text += (w % 20 == 0 ? asked[pick(random)] : word(draw(random))) + " ";
            input.push_back({i, std::nullopt, std::move(text), {}});
        }
        store.insertChunks(id, storeId, input, {});
    }
}

kelvane::bench::BenchStore searched("side-by-side", fill);

// The same sections in an open vault: its rankings read the vault's own file.
kelvane::bench::BenchStore vaulted("side-by-side-vault", [](KnowledgeBaseStore& store) {
    fill(store);
    store.encryptProjectData(storeId, kelvane::VaultKeyBundle{},
                             kelvane::SymmetricKey(kelvane::VaultCrypto::randomBytes(32)));
});

void search(KnowledgeBaseStore& store) {
    benchmark::DoNotOptimize(store.topKAllProjects({}, question, 5, false, 0, std::nullopt, {}));
}

void BM_SearchesSideBySide(benchmark::State& state) {
    KnowledgeBaseStore& store = searched.store();
    for (auto _ : state) search(store);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SearchesSideBySide)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_VaultSearchesSideBySide(benchmark::State& state) {
    KnowledgeBaseStore& store = vaulted.store();
    for (auto _ : state) search(store);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VaultSearchesSideBySide)->Threads(1)->Threads(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ListingBesideSearches(benchmark::State& state) {
    KnowledgeBaseStore& store = searched.store();
    std::atomic<bool> done{false};
    std::vector<std::thread> searchers;
    for (int i = 0; i < 8; ++i)
        searchers.emplace_back([&] {
            while (!done) search(store);
        });
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(store.listDocuments(storeId, kelvane::KBSourceType::document));
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    done = true;
    for (auto& searcher : searchers) searcher.join();
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}
BENCHMARK(BM_ListingBesideSearches)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
