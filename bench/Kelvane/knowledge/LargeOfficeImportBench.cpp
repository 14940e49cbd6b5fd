// Office files of a few megabytes that unpack to about a gigabyte, imported as an upload
// to POST /admin/documents imports them (the manager's ingestData on the file's bytes,
// sections stored without vectors, as without an embedding model):
//  - LargeWordDocument: a DOCX whose document.xml is 1,000 MiB (about 3 MB);
//  - SharedStringWorkbook: an XLSX of 1,000,000 cells naming one shared string of 10 KB;
//  - NormalWordDocument, the baseline: a DOCX whose document.xml is 1 MiB.
// Reports the time of the import, its sections, and the process's peak resident memory
// above what it held before the import (run one benchmark per process for a figure of its
// own: --benchmark_filter=<name>).
#include "bench/Kelvane/knowledge/ManagerRig.h"
#include "tests/KelvaneCore/extraction/LargeOfficeFiles.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace kelvane;

using bench::peakMB;
using bench::storeId;

// Sections keep no vector, as with no embedding model on disk.
KnowledgeBaseManager::Embedder noVectors() {
    return [](const std::vector<std::string>& texts) { return std::vector<std::vector<float>>(texts.size()); };
}

struct Rig : bench::ManagerRig {
    Rig() : ManagerRig(noVectors(), "") {}
};

std::string zipBytes(const fs::path& file, const std::vector<testing::RepeatedEntry>& entries) {
    testing::writeRepeatedZip(file, entries);
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    fs::remove(file);
    return bytes;
}

void importOnce(benchmark::State& state, const std::string& filename,
                const std::vector<testing::RepeatedEntry>& entries) {
    Rig rig;
    const std::string bytes = zipBytes(rig.home.path() / filename, entries);
    const double before = peakMB();
    int sections = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto [id, chunks, outcome] =
            rig.manager->ingestData(filename, "application/octet-stream", bytes, storeId, std::nullopt, true);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (id.empty()) state.SkipWithError("the file was not imported");
        sections = chunks;
    }
    rig.settle();
    state.counters["sections"] = sections;
    state.counters["fileMB"] = static_cast<double>(bytes.size()) / 1e6;
    state.counters["peakAboveMiB"] = peakMB() - before;
}

void LargeWordDocument(benchmark::State& state) {
    importOnce(state, "large.docx", testing::largeWordDocument(1000));
}

void SharedStringWorkbook(benchmark::State& state) {
    importOnce(state, "large.xlsx", testing::repeatedSharedStringWorkbook(1'000'000, 10'000));
}

void NormalWordDocument(benchmark::State& state) {
    importOnce(state, "normal.docx", testing::largeWordDocument(1));
}

BENCHMARK(LargeWordDocument)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SharedStringWorkbook)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(NormalWordDocument)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
