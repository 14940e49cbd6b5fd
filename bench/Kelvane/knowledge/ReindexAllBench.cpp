// Re-embedding every section of a store of 100,000 sections (1,000 documents of 100
// sections, 384-component vectors) through the manager's store-wide run: the reading of
// all sections, the batches of 32, the vectors held until the end and the one write.
// The embedder is a stub that computes a vector from the text, so the run's own cost and
// the database are what is measured. Reports sections/s and the growth of the process's
// peak resident memory during the run (the vectors held in memory). One iteration: the
// store is filled only once.
#include "Kelvane/chat/ChatStore.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/FileProviderBridge.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/VaultSession.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/TempHome.h"
#include "bench/Kelvane/knowledge/ManagerRig.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

namespace {

using namespace kelvane;

using bench::peakMB;
using bench::storeId;
constexpr int documentCount = 1000;
constexpr int sectionsPerDocument = 100;
constexpr std::size_t dimensions = 384;

std::vector<float> stubVector(const std::string& text) {
    std::vector<float> v(dimensions);
    std::size_t h = std::hash<std::string>{}(text);
    double norm = 0;
    for (std::size_t i = 0; i < dimensions; ++i) {
        h = h * 6364136223846793005ULL + 1442695040888963407ULL;
        v[i] = static_cast<float>(static_cast<double>(h >> 11) / 9007199254740992.0 - 0.5);
        norm += double(v[i]) * v[i];
    }
    for (float& x : v) x = static_cast<float>(x / std::sqrt(norm));
    return v;
}

struct Rig : bench::ManagerRig {
    Rig()
        : ManagerRig(
              [](const std::vector<std::string>& texts) {
                  std::vector<std::vector<float>> out;
                  out.reserve(texts.size());
                  for (const auto& text : texts) out.push_back(stubVector(text));
                  return out;
              },
              "bench-new") {}
    // The sections of the previous model, written before anything is measured.
    void fill() {
        for (int d = 0; d < documentCount; ++d) {
            const std::string id = KnowledgeBaseStore::makeUUID();
            store.addDocument(id, storeId, kelvane::testing::storedName("Document " + std::to_string(d) + ".txt"),
                              KBSourceType::document, 1000, "bench-old", std::nullopt, std::nullopt,
                              std::chrono::system_clock::now());
            std::vector<KnowledgeBaseStore::ChunkInput> rows;
            rows.reserve(sectionsPerDocument);
            for (int s = 0; s < sectionsPerDocument; ++s) {
                std::string text = "Section " + std::to_string(s) + " of document " + std::to_string(d) +
                                   ": the tenant pays the annual amount for the repair of the roof by March.";
                rows.push_back({s, std::nullopt, text, stubVector("old " + text)});
            }
            store.insertChunks(id, storeId, rows, {});
        }
        store.setIndexedEmbeddingModel("bench-old");
    }
};

void ReindexAllStub(benchmark::State& state) {
    Rig rig;
    rig.fill();
    MainExecutor::shared().drain();  // this thread serves the main executor
    for (auto _ : state) {
        const double peakBefore = peakMB();
        const auto start = std::chrono::steady_clock::now();
        rig.manager->reindexAll();
        rig.settle();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        const double sections = static_cast<double>(documentCount) * sectionsPerDocument;
        state.counters["sections_per_s"] = sections / seconds;
        state.counters["peak_MB"] = peakMB();
        state.counters["peak_growth_MB"] = peakMB() - peakBefore;
        state.counters["model_recorded"] = rig.store.indexedEmbeddingModel() == "bench-new";
    }
}

}  // namespace

BENCHMARK(ReindexAllStub)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
