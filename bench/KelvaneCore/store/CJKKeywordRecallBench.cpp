// Keyword-only recall on the Japanese and Chinese question set of the tests: for each
// question, whether its document is among the distinct documents of the first six
// sections the store returns (no vectors, as in a store indexed without a model), beside
// a plain Okapi BM25 over character pairs, the usual baseline in these scripts. Counters:
// recall@6 of both over all questions and over the paraphrases alone (questions that
// share only some characters with their document), how often each ranks the document
// first, and the store's milliseconds per question.
#include "tests/KelvaneCore/store/CJKQuestionSet.h"
#include "tests/support/StoredNames.h"

#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kelvane::KnowledgeBaseStore;
namespace cjkset = kelvane::testing::cjkset;

const std::string storeId = "C0000000-0000-4000-8000-000000000003";
constexpr int k = 6;

void BM_CJKKeywordRecall(benchmark::State& state) {
    const fs::path folder = fs::temp_directory_path() / ("kelvane-bench-cjk-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    double ours = 0, oursParaphrases = 0, baseline = 0, baselineParaphrases = 0, paraphrases = 0;
    double oursFirst = 0, baselineFirst = 0;
    double seconds = 0;
    const auto questions = static_cast<double>(std::size(cjkset::questions));
    {
        KnowledgeBaseStore store(folder);
        store.createProject(storeId, kelvane::testing::storeName("CJK"));
        for (const auto& d : cjkset::documents) {
            store.addDocument(d.id, storeId, kelvane::testing::storedName(d.filename), kelvane::KBSourceType::document,
                              1, "", std::nullopt, std::nullopt, std::chrono::system_clock::now());
            store.insertChunks(d.id, storeId, {{0, std::nullopt, d.text, {}}}, {});
        }
        for (auto _ : state) {
            ours = oursParaphrases = baseline = baselineParaphrases = paraphrases = oursFirst = baselineFirst = 0;
            const auto start = std::chrono::steady_clock::now();
            for (const auto& q : cjkset::questions) {
                std::vector<std::string> found;
                for (const auto& hit : store.topK(storeId, {}, q.text, k, false, 0, std::nullopt))
                    if (std::find(found.begin(), found.end(), hit.docId) == found.end()) found.push_back(hit.docId);
                const bool mine = std::find(found.begin(), found.end(), q.document) != found.end();
                const auto plain = cjkset::bigramBM25(q.text, k);
                const bool theirs = std::find(plain.begin(), plain.end(), q.document) != plain.end();
                ours += mine;
                baseline += theirs;
                oursFirst += !found.empty() && found.front() == q.document;
                baselineFirst += !plain.empty() && plain.front() == q.document;
                if (q.paraphrase) {
                    ++paraphrases;
                    oursParaphrases += mine;
                    baselineParaphrases += theirs;
                }
            }
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    fs::remove_all(folder);
    state.counters["recall6_ours"] = ours / questions;
    state.counters["recall6_bigram_bm25"] = baseline / questions;
    state.counters["recall6_ours_paraphrases"] = oursParaphrases / paraphrases;
    state.counters["recall6_bigram_bm25_paraphrases"] = baselineParaphrases / paraphrases;
    state.counters["first_ours"] = oursFirst;
    state.counters["first_bigram_bm25"] = baselineFirst;
    state.counters["questions"] = questions;
    state.counters["paraphrases"] = paraphrases;
    state.counters["documents"] = static_cast<double>(std::size(cjkset::documents));
    state.counters["ms_per_question"] = seconds * 1000.0 / questions;
}
BENCHMARK(BM_CJKKeywordRecall)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
