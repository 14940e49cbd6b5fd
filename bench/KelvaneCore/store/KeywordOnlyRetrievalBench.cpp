// Retrieval by keyword alone over 10^5 sections stored without vectors (a store indexed
// while no embedding model was there), k = 6, neighbour widening 300 as the answer
// engine asks:
//  - Question: a typed question, every word OR-ed as the engine sends it, so its common
//    words match a large share of the sections;
//  - RareTerm: one word that a few hundred sections hold.
// Reports p50 and p99 of the whole retrieval and how many sections the words match.
//  - KeywordQueryByPageCache: the store's keyword query alone, on its own connection,
//    with page caches from SQLite's default 2000 KiB to 256 MiB (more than the file).
//
// Unlike the dense benchmarks every section here is a real row written through the
// store's own insertChunks, since the keyword query and the row reads are what is
// measured. The words follow a Zipf-like law over a generated vocabulary, so a few are
// in almost every section and most are rare, as in real text.
#include "bench/KelvaneCore/store/BenchStore.h"
#include "tests/support/StoredNames.h"

#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using kelvane::KnowledgeBaseStore;

const std::string storeId = "B0000000-0000-4000-8000-000000000002";
constexpr int documents = 1000;
constexpr int sectionsPerDocument = 100;  // 10^5 sections
constexpr int wordsPerSection = 120;
constexpr int vocabulary = 20000;
constexpr int k = 6;

// Pronounceable made-up words, distinct per index.
std::string word(int index) {
    static const char* syllables[] = {"ka", "ro", "mi", "te", "lu", "san", "vo", "ber", "ne", "ti", "gra", "fo"};
    std::string w;
    int n = index + 1;
    while (n > 0) {
        w += syllables[n % 12];
        n /= 12;
    }
    return w;
}

// Built by the first case that runs, removed at exit.
kelvane::bench::BenchStore keywords("keyword", [](KnowledgeBaseStore& store) {
    store.createProject(storeId, kelvane::testing::storeName("Keywords"));
    std::mt19937 random(7);
    // Zipf-like: the word of rank r is drawn with weight 1 / (r + 1).
    std::vector<double> weights(vocabulary);
    for (int r = 0; r < vocabulary; ++r) weights[r] = 1.0 / (r + 1);
    std::discrete_distribution<int> draw(weights.begin(), weights.end());
    std::vector<KnowledgeBaseStore::ChunkInput> input;
    for (int doc = 0; doc < documents; ++doc) {
        const std::string id = "kw-" + std::to_string(doc);
        store.addDocument(id, storeId, kelvane::testing::storedName(id + ".pdf"), kelvane::KBSourceType::document, 1,
                          "", std::nullopt, std::nullopt, std::chrono::system_clock::now());
        input.clear();
        for (int i = 0; i < sectionsPerDocument; ++i) {
            std::string text;
            for (int w = 0; w < wordsPerSection; ++w) text += word(draw(random)) + (w % 15 == 14 ? ". " : " ");
            input.push_back({i, std::nullopt, std::move(text), {}});
        }
        store.insertChunks(id, storeId, input, {});
    }
});

// How many sections hold at least one of the words, read around the store.
int matches(const fs::path& folder, const std::string& words) {
    sqlite3* db = nullptr;
    sqlite3_open_v2((folder / "KnowledgeBase.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string expression;
    std::size_t start = 0;
    while (start < words.size()) {
        std::size_t end = words.find(' ', start);
        if (end == std::string::npos) end = words.size();
        if (end > start) expression += (expression.empty() ? "\"" : " OR \"") + words.substr(start, end - start) + "\"";
        start = end + 1;
    }
    sqlite3_stmt* st = nullptr;
    int count = -1;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM kb_fts WHERE kb_fts MATCH ?", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) count = sqlite3_column_int(st, 0);
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return count;
}

void run(benchmark::State& state, const std::string& query) {
    auto& store = keywords.store();
    const std::vector<float> noVector;
    std::vector<double> millis;
    std::size_t returned = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto hits = store.topK(storeId, noVector, query, k, false, 300, std::nullopt);
        benchmark::DoNotOptimize(hits);
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        returned = hits.size();
    }
    std::sort(millis.begin(), millis.end());
    auto at = [&](double p) {
        return millis[std::min(millis.size() - 1, static_cast<std::size_t>(p * millis.size()))];
    };
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["hits"] = static_cast<double>(returned);
    state.counters["matching_sections"] = matches(keywords.folder(), query);
}

// Words of rank 0, 3, 40 and 900: one in nearly every section, one in many, two rarer.
void BM_KeywordOnlyQuestion(benchmark::State& state) {
    run(state, word(0) + " " + word(3) + " " + word(40) + " " + word(900) + "?");
}
BENCHMARK(BM_KeywordOnlyQuestion)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_KeywordOnlyRareTerm(benchmark::State& state) {
    run(state, word(2500));
}
BENCHMARK(BM_KeywordOnlyRareTerm)->Unit(benchmark::kMillisecond)->MinTime(3);

// The store's keyword query alone on a connection of its own, with the page cache as
// given in KiB (SQLite's default is 2000): whether the cache size is what limits it.
void BM_KeywordQueryByPageCache(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2((keywords.folder() / "KnowledgeBase.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_exec(db, ("PRAGMA cache_size = -" + std::to_string(state.range(0))).c_str(), nullptr, nullptr, nullptr);
    const std::string expression =
        "\"" + word(0) + "\" OR \"" + word(3) + "\" OR \"" + word(40) + "\" OR \"" + word(900) + "\"";
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT f.rowid\nFROM kb_fts f\nJOIN kb_chunks c ON c.id = f.rowid\nJOIN kb_documents d ON "
                       "d.id = c.doc_id\nWHERE kb_fts MATCH ? AND d.project_id = ? AND d.missing_since IS NULL\nORDER "
                       "BY bm25(kb_fts, 2.0, 1.0)\nLIMIT 300",
                       -1, &st, nullptr);
    std::vector<double> millis;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        sqlite3_reset(st);
        sqlite3_bind_text(st, 1, expression.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 2, storeId.c_str(), -1, SQLITE_TRANSIENT);
        int rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) ++rows;
        benchmark::DoNotOptimize(rows);
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    std::sort(millis.begin(), millis.end());
    state.counters["p50_ms"] = millis[millis.size() / 2];
}
BENCHMARK(BM_KeywordQueryByPageCache)
    ->Arg(2000)
    ->Arg(16384)
    ->Arg(65536)
    ->Arg(262144)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(3);

}  // namespace
