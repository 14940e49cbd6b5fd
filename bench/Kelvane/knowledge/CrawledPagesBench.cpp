// Crawled pages into a store bound to a folder, each page a Markdown file in the host's
// subfolder, with an embedder that answers at once:
//  - IntoAFullStore: 300 new pages into a store that holds 1,000 or 5,000 documents already;
//  - IntoAnEmptyStore, the baseline: the same pages into a store of its own that holds none.
// Reports the time per page; with a cost per page that grows with the store, the full store's
// pages take longer than the empty one's, the more the more it holds.
#include "bench/Kelvane/knowledge/ManagerRig.h"
#include "tests/Kelvane/knowledge/BoundFolders.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

using namespace kelvane;

using bench::storeId;

constexpr int pageCount = 300;

KnowledgeBaseManager::Embedder flatEmbedder() {
    return [](const std::vector<std::string>& texts) {
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>(8, 0.5f));
    };
}

struct Rig {
    testing::BoundFolders folders;
    bench::ManagerRig rig{flatEmbedder(), "bench-stub"};

    explicit Rig(int documents) {
        KnowledgeBaseManager::DocumentServices services;
        services.folders = &folders;
        rig.manager->useDocumentServices(services);
        const std::filesystem::path folder = rig.home.path() / "Bound";
        std::filesystem::create_directories(folder);
        folders.bound[storeId] = folder;
        const auto now = std::chrono::system_clock::now();
        for (int i = 0; i < documents; ++i) {
            const std::string name = "kept-" + std::to_string(i) + ".txt";
            rig.store.addDocument(KnowledgeBaseStore::makeUUID(), storeId,
                                  *givenname::found(name, givenname::NameKind::document), KBSourceType::document, 10,
                                  "bench-stub", std::nullopt, "https://kept.example/" + std::to_string(i),
                                  now - std::chrono::seconds(i));
        }
        rig.settle();
    }

    double crawl() {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < pageCount; ++i) {
            const std::string n = std::to_string(i);
            rig.manager->ingestCrawledPage("The page " + n + " tells of the roof repair and its invoice.", std::nullopt,
                                           "Page " + n, "https://site.example/page/" + n, storeId);
        }
        rig.settle();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

void IntoAFullStore(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig(static_cast<int>(state.range(0)));
        const double seconds = rig.crawl();
        state.SetIterationTime(seconds);
        state.counters["ms_per_page"] = 1000 * seconds / pageCount;
    }
}

void IntoAnEmptyStore(benchmark::State& state) {
    for (auto _ : state) {
        Rig rig(0);
        const double seconds = rig.crawl();
        state.SetIterationTime(seconds);
        state.counters["ms_per_page"] = 1000 * seconds / pageCount;
    }
}

}  // namespace

BENCHMARK(IntoAFullStore)->Arg(1'000)->Arg(5'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(IntoAnEmptyStore)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
