// The overview's load over 100,000 documents in one store, 20 tags and about 1.5 tags per
// document:
//  - Statistics: the store's totals and per-store figures;
//  - TagCountsByListing: every document listed with the map of each document's tags, counted
//    here (the page's own way);
//  - TagCountsGrouped: one grouped query per open database.
// Reports documents/s. The store is filled once, through SQL in one transaction.
#include "Kelvane/dashboard/DashboardData.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/Sql.h"
#include "tests/support/TempHome.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace kelvane;

constexpr int documentCount = 100'000;
constexpr int tagCount = 20;

struct Library {
    testing::TempHome home;
    std::unique_ptr<KnowledgeBaseStore> store;

    Library() {
        const std::string project = "A0000000-0000-4000-8000-000000000001";
        store = std::make_unique<KnowledgeBaseStore>(home.path() / "kb");
        store->createProject(project, kelvane::testing::storeName("Library"));
        for (int t = 0; t < tagCount; ++t)
            store->createTag(kelvane::testing::tagName("Tag " + std::to_string(t)), "#3A7BD5");
        auto db = sql::Db::open(home.path() / "kb" / "KnowledgeBase.sqlite");
        db.exec("BEGIN");
        db.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " +
                std::to_string(documentCount) +
                ") INSERT INTO kb_documents (id, project_id, filename, source_type, byte_size, added_at, "
                "embedding_model, chunk_count) SELECT 'doc-' || i, '" +
                project + "', 'Document ' || i || '.pdf', 'document', 2048, i, 'bench', 3 FROM n");
        // Every document one tag, every other one a second.
        db.exec(
            "INSERT INTO document_tags (doc_id, tag_id) SELECT d.id, t.id FROM kb_documents d JOIN tags t ON "
            "t.name = 'Tag ' || CAST(d.rowid % 20 AS INTEGER)");
        db.exec(
            "INSERT OR IGNORE INTO document_tags (doc_id, tag_id) SELECT d.id, t.id FROM kb_documents d JOIN "
            "tags t ON t.name = 'Tag ' || CAST((d.rowid * 7 + 3) % 20 AS INTEGER) WHERE d.rowid % 2 = 0");
        db.exec("COMMIT");
        store = std::make_unique<KnowledgeBaseStore>(home.path() / "kb");
    }
};

Library& library() {
    static Library shared;
    return shared;
}

void Statistics(benchmark::State& state) {
    auto& l = library();
    for (auto _ : state) benchmark::DoNotOptimize(DashboardData::loadStatistics(*l.store));
    state.counters["documents/s"] = benchmark::Counter(documentCount, benchmark::Counter::kIsIterationInvariantRate);
}

void TagCountsByListing(benchmark::State& state) {
    auto& l = library();
    std::size_t tags = 0;
    for (auto _ : state) tags = DashboardData::loadTagCounts(*l.store).size();
    if (tags != tagCount) state.SkipWithError(("counted " + std::to_string(tags) + " tags").c_str());
    state.counters["documents/s"] = benchmark::Counter(documentCount, benchmark::Counter::kIsIterationInvariantRate);
}

void TagCountsGrouped(benchmark::State& state) {
    auto& l = library();
    std::size_t tags = 0;
    for (auto _ : state) tags = DashboardData::loadTagCountsGrouped(*l.store).size();
    if (tags != tagCount) state.SkipWithError(("counted " + std::to_string(tags) + " tags").c_str());
    state.counters["documents/s"] = benchmark::Counter(documentCount, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(Statistics)->Unit(benchmark::kMillisecond);
BENCHMARK(TagCountsByListing)->Unit(benchmark::kMillisecond);
BENCHMARK(TagCountsGrouped)->Unit(benchmark::kMillisecond);
