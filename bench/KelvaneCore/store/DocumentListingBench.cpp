// The documents' list of a store of 20,000 documents (KELVANE_BENCH_LISTING_DOCUMENTS sets
// another count), as GET "/admin/documents" reads it, over every store and with the store named:
//  - Page: a page of 100 at an offset (0, the middle, the last page), `listDocumentsPage`;
//  - WholeList: the whole list in pieces of 500, `listDocumentsAfter`, as the answer is written.
// The baseline of each is the same read with the store named (argument scope 1): a list over
// every store should cost what the store's own does.
#include "bench/KelvaneCore/store/BenchStore.h"
#include "tests/support/StoredNames.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

namespace {

using kelvane::KBSourceType;
using kelvane::KnowledgeBaseStore;

const std::string storeId = "B0000000-0000-4000-8000-000000000005";
const std::string otherStoreId = "B0000000-0000-4000-8000-000000000006";

int documentCount() {
    const char* raw = std::getenv("KELVANE_BENCH_LISTING_DOCUMENTS");
    const int n = raw ? std::atoi(raw) : 0;
    return n > 0 ? n : 20000;
}

const int documents = documentCount();

kelvane::bench::BenchStore library("listing", [](KnowledgeBaseStore& store) {
    store.createProject(storeId, kelvane::testing::storeName("Library"));
    store.createProject(otherStoreId, kelvane::testing::storeName("Empty"));
    const auto started = std::chrono::steady_clock::now();
    const auto added = std::chrono::system_clock::now();
    for (int i = 0; i < documents; ++i) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.addDocument(id, storeId, kelvane::testing::storedName("Letter " + std::to_string(i) + ".pdf"),
                          KBSourceType::document, 1000 + (i * 37) % 40000, "bench-model", "hash-" + std::to_string(i),
                          std::nullopt, added - std::chrono::minutes(i));
    }
    std::cerr << "listing bench: " << documents << " documents written in "
              << std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count()
              << " s\n";
});

std::optional<std::string> scope(const benchmark::State& state) {
    return state.range(0) ? std::optional(storeId) : std::nullopt;
}

void BM_Page(benchmark::State& state) {
    auto& store = library.store();
    const auto project = scope(state);
    const std::int64_t offset = state.range(1) * (documents - 100) / 2;
    for (auto _ : state) {
        auto page = store.listDocumentsPage(project, KBSourceType::document, 100, offset);
        if (page.size() != 100) state.SkipWithError("a page of fewer than 100 documents");
        benchmark::DoNotOptimize(page);
    }
    state.counters["offset"] = static_cast<double>(offset);
}
BENCHMARK(BM_Page)
    ->ArgNames({"scope", "at"})
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1);

void BM_WholeList(benchmark::State& state) {
    auto& store = library.store();
    const auto project = scope(state);
    for (auto _ : state) {
        std::optional<KnowledgeBaseStore::ListPosition> position;
        std::size_t total = 0;
        for (;;) {
            const auto piece = store.listDocumentsAfter(project, KBSourceType::document, position, 500);
            total += piece.size();
            if (piece.size() < 500) break;
        }
        if (static_cast<int>(total) != documents) state.SkipWithError("the list missed documents");
    }
}
BENCHMARK(BM_WholeList)->ArgNames({"scope"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
