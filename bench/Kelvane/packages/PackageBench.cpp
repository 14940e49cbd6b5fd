// Export and opening of a store package of generated documents (random bytes, so nothing
// compresses, like the PDFs and images of a real store): 1,000 documents of 500 KB (about
// 500 MB, the goal's size) and 100 of 50 KB for a quick run.
//  - ExportPlain / OpenPlain: the plain package, written and then opened into a work folder;
//  - ExportEncrypted / OpenEncrypted: the encrypted form under a vault bundle of the
//    standard iteration count (one derivation on opening).
// Reports MB/s of document bytes and the process's peak resident memory; the encrypted
// runs come last, so their peak is the encrypted form's (two copies of the archive are
// held at once: plain and sealed on export, sealed file and opened archive on opening).
// One iteration each.
#include "Kelvane/packages/ProjectArchive.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "bench/Kelvane/knowledge/ManagerRig.h"
#include "tests/support/TempHome.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <future>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace kelvane;
using bench::peakMB;
using bench::storeId;

KnowledgeBaseManager::Embedder noEmbedder() {
    return [](const std::vector<std::string>& texts) { return std::vector<std::vector<float>>(texts.size()); };
}

class OneAnswer : public ProjectArchive::ImportPrompter {
public:
    std::optional<std::string> askSecret(const SecretRequest&) override { return "bench password"; }
    void alert(const std::string&) override {}
};

struct Rig : bench::ManagerRig {
    fs::path destination = home.path() / "out" / "Bench.kelvane";
    std::int64_t documentBytes = 0;

    Rig(int count, std::int64_t size) : ManagerRig(noEmbedder(), "bench") {
        std::mt19937_64 random(7);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        for (int i = 0; i < count; ++i) {
            for (std::size_t k = 0; k + 8 <= bytes.size(); k += 8) {
                const std::uint64_t word = random();
                std::memcpy(bytes.data() + k, &word, 8);
            }
            const std::string name = "Dokument " + std::to_string(i) + ".pdf";
            const fs::path file = home.path() / "sources" / name;
            testing::writeFile(file, bytes);
            const std::string id = KnowledgeBaseStore::makeUUID();
            store.addDocument(id, storeId, kelvane::testing::storedName(name), KBSourceType::document, size, "bench",
                              std::nullopt, std::nullopt, std::chrono::system_clock::now());
            store.setDocumentSource(id, file.string(), std::nullopt);
            documentBytes += size;
        }
        fs::create_directories(destination.parent_path());
    }

    template <typename F>
    auto offMain(F work) {
        auto future = std::async(std::launch::async, std::move(work));
        while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        return future.get();
    }

    void exportOnce(const std::optional<ProjectArchive::ExportVault>& vault) {
        ProjectArchive::ExportEnvironment environment;
        environment.manager = manager.get();
        environment.window = &viewChats;
        environment.temporaryFolder = home.path() / "tmp";
        environment.privateTemporaryFolder = home.path() / "private-tmp";
        environment.folderURL = [](const std::string&) { return std::optional<fs::path>(); };
        KBProject project = *store.project(storeId);
        project.isVault = vault.has_value();
        offMain([&] { return ProjectArchive::exportProject(project, true, true, destination, vault, environment); });
    }
};

ProjectArchive::ExportVault benchVault() {
    SymmetricKey dek(VaultCrypto::randomBytes(32));
    VaultKeyBundle bundle = VaultCrypto::makeBundle(dek, "bench password", VaultCrypto::generateRecoveryCode());
    return {std::move(bundle), std::move(dek)};
}

template <typename F>
void measure(benchmark::State& state, Rig& rig, F&& work) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["MB_per_s"] = static_cast<double>(rig.documentBytes) / 1e6 / seconds;
        state.counters["package_MB"] = static_cast<double>(fs::file_size(rig.destination)) / 1e6;
        state.counters["peak_MB"] = peakMB();
    }
}

void ExportPlain(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)), state.range(1) * 1000);
    measure(state, rig, [&] { rig.exportOnce(std::nullopt); });
}

void OpenPlain(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)), state.range(1) * 1000);
    rig.exportOnce(std::nullopt);
    measure(state, rig, [&] {
        auto opened = ProjectArchive::prepare(rig.destination, {nullptr, rig.home.path() / "tmp", {}, nullptr});
        benchmark::DoNotOptimize(opened->manifest.name);
        opened->cleanup();
    });
}

void ExportEncrypted(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)), state.range(1) * 1000);
    const auto vault = benchVault();
    measure(state, rig, [&] { rig.exportOnce(vault); });
}

void OpenEncrypted(benchmark::State& state) {
    Rig rig(static_cast<int>(state.range(0)), state.range(1) * 1000);
    rig.exportOnce(benchVault());
    OneAnswer prompter;
    measure(state, rig, [&] {
        auto opened =
            ProjectArchive::prepare(rig.destination, {&prompter, {}, rig.home.path() / "private-tmp", nullptr});
        benchmark::DoNotOptimize(opened->manifest.name);
        opened->cleanup();
    });
}

}  // namespace

// (documents, KB each): a quick size, then the goal's 1,000 documents of about 500 MB.
BENCHMARK(ExportPlain)->Args({100, 50})->Args({1'000, 500})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(OpenPlain)->Args({100, 50})->Args({1'000, 500})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(ExportEncrypted)
    ->Args({100, 50})
    ->Args({1'000, 500})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(OpenEncrypted)->Args({100, 50})->Args({1'000, 500})->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
