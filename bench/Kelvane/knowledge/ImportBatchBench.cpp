// The import batch on small text files (about 200 bytes each, all different) into
// one fresh store (1,000 and 10,000 of them), with a stub embedder so that registration, reading, the database and
// the batch's own bookkeeping are what is measured:
//  - WholeBatch: one drop of all files through `ingest`, from the start to its callback;
//  - RegistrationOnly: the registration of every file (hash, unchanged check, row,
//    stored original) without reading;
//  - ReadAndHash: reading and hashing the same files, the floor registration stands on.
// Reports files/s and the process's peak resident memory. One iteration each.
#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/knowledge/FileProviderBridge.h"
#include "Kelvane/knowledge/ImportFiles.h"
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
#include <random>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace kelvane;

using bench::peakMB;
using bench::storeId;

std::vector<fs::path> writeFiles(const fs::path& folder, int fileCount) {
    static const char* words[] = {"invoice", "lease", "tenant", "amount", "payment", "contract", "delivery", "repair",
                                  "roof",    "tax",   "office", "report", "total",   "due",      "signed",   "march"};
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, 15);
    std::vector<fs::path> paths;
    paths.reserve(fileCount);
    for (int i = 0; i < fileCount; ++i) {
        std::string content = "Note " + std::to_string(i) + ":";
        while (content.size() < 200) content += std::string(" ") + words[pick(random)];
        const fs::path path = folder / ("note-" + std::to_string(i) + ".txt");
        testing::writeFile(path, content + ".\n");
        paths.push_back(path);
    }
    return paths;
}

// A stub vector from the text's hash.
KnowledgeBaseManager::Embedder stubEmbedder() {
    return [](const std::vector<std::string>& texts) {
        std::vector<std::vector<float>> out;
        out.reserve(texts.size());
        for (const auto& text : texts) {
            std::vector<float> v(384);
            std::size_t h = std::hash<std::string>{}(text);
            for (auto& x : v) {
                h = h * 6364136223846793005ULL + 1442695040888963407ULL;
                x = static_cast<float>(static_cast<double>(h >> 11) / 9007199254740992.0 - 0.5);
            }
            out.push_back(std::move(v));
        }
        return out;
    };
}

struct Rig : bench::ManagerRig {
    Rig() : ManagerRig(stubEmbedder(), "bench-stub") {}
};

void WholeBatch(benchmark::State& state) {
    Rig rig;
    const int fileCount = static_cast<int>(state.range(0));
    const auto paths = writeFiles(rig.home.path() / "input", fileCount);
    for (auto _ : state) {
        int added = -1;
        const auto start = std::chrono::steady_clock::now();
        rig.manager->ingest(paths, storeId, std::nullopt, {}, {}, [&](int a, int, int) { added = a; });
        rig.settle();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["files_per_s"] = fileCount / seconds;
        state.counters["added"] = added;
        state.counters["peak_MB"] = peakMB();
    }
}

void RegistrationOnly(benchmark::State& state) {
    Rig rig;
    const int fileCount = static_cast<int>(state.range(0));
    const auto paths = writeFiles(rig.home.path() / "input", fileCount);
    MainExecutor::shared().drain();
    for (auto _ : state) {
        int failed = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const auto& path : paths) {
            try {
                rig.manager->preRegister(path, storeId, std::nullopt, {}, VersionConflictChoice::replace);
            } catch (const std::exception&) {
                ++failed;
            }
        }
        rig.settle();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["files_per_s"] = fileCount / seconds;
        state.counters["failed"] = failed;
        state.counters["peak_MB"] = peakMB();
    }
}

void ReadAndHash(benchmark::State& state) {
    testing::TempHome home;
    const int fileCount = static_cast<int>(state.range(0));
    const auto paths = writeFiles(home.path() / "input", fileCount);
    for (auto _ : state) {
        std::size_t digits = 0;
        const auto start = std::chrono::steady_clock::now();
        for (const auto& path : paths)
            if (auto data = importfiles::readWholeFile(path)) digits += importfiles::sha256Hex(*data).size();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(digits);
        state.SetIterationTime(seconds);
        state.counters["files_per_s"] = fileCount / seconds;
    }
}

}  // namespace

// 1,000 files show how the cost per file grows with the store; 10,000 is the goal's size.
BENCHMARK(WholeBatch)->Arg(1'000)->Arg(10'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(RegistrationOnly)->Arg(1'000)->Arg(10'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(ReadAndHash)->Arg(1'000)->Arg(10'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
