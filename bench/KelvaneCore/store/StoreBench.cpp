// Writing one document's sections and ranking a store by keywords; one document's tags beside
// 1,000 and 40,000 others; a question of many different
// words against one of the query's word limit (the figure: the time of 100 times the limit over
// the time of the limit, about 1 when the cost stops growing with the words past it).
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/StoredNames.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kelvane::KnowledgeBaseStore;

const std::string storeId = "A0000000-0000-4000-8000-000000000001";
const char* const vocabulary[] = {"Rechnung", "Vertrag",      "Miete",   "Kündigung", "Frist",  "Zahlung",  "Betrag",
                                  "Konto",    "Versicherung", "Angebot", "Lieferung", "Steuer", "Bescheid", "Antrag"};

fs::path freshFolder(const char* name) {
    fs::path folder =
        fs::temp_directory_path() / (std::string("kelvane-bench-") + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    return folder;
}

std::vector<KnowledgeBaseStore::ChunkInput> sections(int count, std::mt19937& random) {
    std::vector<KnowledgeBaseStore::ChunkInput> out;
    std::uniform_int_distribution<std::size_t> word(0, std::size(vocabulary) - 1);
    for (int i = 0; i < count; ++i) {
        std::string text;
        for (int w = 0; w < 120; ++w) text += std::string(vocabulary[word(random)]) + " ";
        out.push_back({i, i / 4, text, std::vector<float>(384, 0.25f)});
    }
    return out;
}

void BM_InsertChunks200(benchmark::State& state) {
    const fs::path folder = freshFolder("insert");
    KnowledgeBaseStore store(folder);
    store.createProject(storeId, kelvane::testing::storeName("Bench"));
    std::mt19937 random(7);
    const auto input = sections(200, random);
    int n = 0;
    for (auto _ : state) {
        const std::string doc = "doc-" + std::to_string(n++);
        store.addDocument(doc, storeId, kelvane::testing::storedName(doc + ".pdf"), kelvane::KBSourceType::document, 1,
                          "m", std::nullopt, std::nullopt, std::chrono::system_clock::now());
        store.insertChunks(doc, storeId, input, {});
    }
    state.SetItemsProcessed(state.iterations() * 200);
    fs::remove_all(folder);
}
BENCHMARK(BM_InsertChunks200)->Unit(benchmark::kMillisecond);

void BM_KeywordRanking5000(benchmark::State& state) {
    const fs::path folder = freshFolder("rank");
    KnowledgeBaseStore store(folder);
    store.createProject(storeId, kelvane::testing::storeName("Bench"));
    std::mt19937 random(11);
    for (int d = 0; d < 25; ++d) {
        const std::string doc = "doc-" + std::to_string(d);
        store.addDocument(doc, storeId, kelvane::testing::storedName(doc + ".pdf"), kelvane::KBSourceType::document, 1,
                          "m", std::nullopt, std::nullopt, std::chrono::system_clock::now());
        store.insertChunks(doc, storeId, sections(200, random), {});
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(store.keywordRanking(storeId, "Kündigung der Versicherung zum Monatsende", false));
    fs::remove_all(folder);
}
BENCHMARK(BM_KeywordRanking5000)->Unit(benchmark::kMillisecond);

// A question of `words` different words, the store's vocabulary among them.
void BM_KeywordRankingLongQuestion(benchmark::State& state) {
    const fs::path folder = freshFolder("long-question");
    KnowledgeBaseStore store(folder);
    store.createProject(storeId, kelvane::testing::storeName("Bench"));
    std::mt19937 random(11);
    for (int d = 0; d < 200; ++d) {
        const std::string doc = "doc-" + std::to_string(d);
        store.addDocument(doc, storeId, kelvane::testing::storedName(doc + ".pdf"), kelvane::KBSourceType::document, 1,
                          "m", std::nullopt, std::nullopt, std::chrono::system_clock::now());
        store.insertChunks(doc, storeId, sections(20, random), {});
    }
    std::string question;
    for (const char* word : vocabulary) question += std::string(word) + " ";
    for (std::int64_t w = 0; w < state.range(0); ++w) question += "wort" + std::to_string(w) + "x ";
    for (auto _ : state) benchmark::DoNotOptimize(store.keywordRanking(storeId, question, false));
    state.counters["words"] = static_cast<double>(state.range(0));
    fs::remove_all(folder);
}
// One untagged document's tags in a store of `tags` tags, each on a document of its own: read by
// the document (what the API answers) against the store's whole tag map it was found in before.
void tagStore(KnowledgeBaseStore& store, std::int64_t tags) {
    store.createProject(storeId, kelvane::testing::storeName("Bench"));
    const auto now = std::chrono::system_clock::now();
    store.addDocument("untagged", storeId, kelvane::testing::storedName("untagged.pdf"),
                      kelvane::KBSourceType::document, 1, "m", std::nullopt, std::nullopt, now);
    for (std::int64_t t = 0; t < tags; t += 100) {
        const std::string doc = "doc-" + std::to_string(t);
        store.addDocument(doc, storeId, kelvane::testing::storedName(doc + ".pdf"), kelvane::KBSourceType::document, 1,
                          "m", std::nullopt, std::nullopt, now);
        std::vector<kelvane::givenname::Name> names;
        for (std::int64_t n = t; n < std::min(tags, t + 100); ++n)
            names.push_back(kelvane::testing::tagName("tag " + std::to_string(n)));
        store.createAndAssignTags(doc, names);
    }
}

void BM_TagsOfOneDocument(benchmark::State& state) {
    const fs::path folder = freshFolder("document-tags");
    KnowledgeBaseStore store(folder);
    tagStore(store, state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(store.tagsOfDocument("untagged"));
    fs::remove_all(folder);
}
BENCHMARK(BM_TagsOfOneDocument)->Arg(1000)->Arg(40000)->Unit(benchmark::kMicrosecond);

void BM_TagsOfOneDocumentFromTheStoresMap(benchmark::State& state) {
    const fs::path folder = freshFolder("document-tags-map");
    KnowledgeBaseStore store(folder);
    tagStore(store, state.range(0));
    for (auto _ : state) {
        auto map = store.tagsByDocument(storeId);
        benchmark::DoNotOptimize(map.find("untagged"));
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_TagsOfOneDocumentFromTheStoresMap)->Arg(1000)->Arg(40000)->Unit(benchmark::kMicrosecond);

// One tag given to a document beside `tags` tags, found by its name as the store compares tags.
void BM_OneTagGivenBesideMany(benchmark::State& state) {
    const fs::path folder = freshFolder("one-tag");
    KnowledgeBaseStore store(folder);
    tagStore(store, state.range(0));
    const auto name = kelvane::testing::tagName("TAG 17");
    for (auto _ : state) benchmark::DoNotOptimize(store.createAndAssignTags("untagged", {name}));
    fs::remove_all(folder);
}
BENCHMARK(BM_OneTagGivenBesideMany)->Arg(1000)->Arg(40000)->Unit(benchmark::kMicrosecond);

// The limit (256), ten and a hundred times it.
BENCHMARK(BM_KeywordRankingLongQuestion)->Arg(256)->Arg(2560)->Arg(25600)->Unit(benchmark::kMillisecond);

}  // namespace
