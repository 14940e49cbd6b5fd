// A hybrid search with k = 20 in a store holding one document of 10^4 sections, every
// hit in that document, as the admin search answers it:
//  - HitsNameTheirSection: the search; each hit names its section from its ranking.
//  - EachHitLoadsItsDocument (baseline): the search, then every section of the hit's
//    document loaded per hit to find the one that reads like it, as the admin search
//    did (4.2 s with a document of 42k sections).
#include "bench/KelvaneCore/store/BenchStore.h"
#include "tests/support/StoredNames.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>

namespace {

using kelvane::KnowledgeBaseStore;

const std::string storeId = "B0000000-0000-4000-8000-000000000003";
const std::string docId = "D0000000-0000-4000-8000-000000000003";
constexpr int sectionCount = 10'000;
constexpr int dimensions = 64;

kelvane::bench::BenchStore large("large-document", [](KnowledgeBaseStore& store) {
    store.createProject(storeId, kelvane::testing::storeName("One large document"));
    store.addDocument(docId, storeId, kelvane::testing::storedName("large.docx"), kelvane::KBSourceType::document, 1,
                      "bench-model", std::nullopt, std::nullopt, std::chrono::system_clock::now());
    std::mt19937 random(5);
    std::normal_distribution<float> normal;
    std::vector<KnowledgeBaseStore::ChunkInput> input;
    for (int i = 0; i < sectionCount; ++i) {
        std::vector<float> vector(dimensions);
        for (auto& x : vector) x = normal(random);
        std::string text = "Section " + std::to_string(i) + " of the maintenance log: the boiler was checked";
        while (text.size() < 1400) text += " and the readings were written down";
        input.push_back({i, std::nullopt, std::move(text), std::move(vector)});
    }
    store.insertChunks(docId, storeId, input, {});
});

std::vector<float> query() {
    std::vector<float> vector(dimensions, 0.1f);
    return vector;
}

void BM_HitsNameTheirSection(benchmark::State& state) {
    auto& store = large.store();
    const auto vector = query();
    std::int64_t sum = 0;
    for (auto _ : state) {
        const auto hits = store.topK(storeId, vector, std::string("boiler readings"), 20, false, 0, std::nullopt);
        for (const auto& hit : hits) sum += hit.ranking ? hit.ranking->seq : 0;
        if (hits.size() != 20) state.SkipWithError("fewer than 20 hits");
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_HitsNameTheirSection)->Unit(benchmark::kMillisecond);

void BM_EachHitLoadsItsDocument(benchmark::State& state) {
    auto& store = large.store();
    const auto vector = query();
    std::int64_t sum = 0;
    for (auto _ : state) {
        const auto hits = store.topK(storeId, vector, std::string("boiler readings"), 20, false, 0, std::nullopt);
        for (const auto& hit : hits)
            for (const auto& chunk : store.chunkPreviews(hit.docId))
                if (chunk.text == hit.text) {
                    sum += chunk.seq;
                    break;
                }
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_EachHitLoadsItsDocument)->Unit(benchmark::kMillisecond);

}  // namespace
