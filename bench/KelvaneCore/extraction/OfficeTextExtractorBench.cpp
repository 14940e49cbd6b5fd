// Office and iWork files of a few megabytes that unpack to about a gigabyte, as an upload
// can bring them:
//  - PreviewOfZeros: an iWork file whose preview PDF is 1,000 MiB of zeros (1 MB);
//  - LargeWordDocument: a DOCX whose document.xml is 1,000 MiB (about 3 MB);
//  - SharedStringWorkbook: an XLSX of 1,000,000 cells naming one shared string of 10 KB.
// Each is read as an import reads it; the counter peakMiB is the process's peak resident
// memory afterwards (run one benchmark per process for a figure of its own). Baseline:
// unpacking the same file's large entry to its end without reading it, which is what the
// readers did on the way before they stopped at their budget.
#include "KelvaneCore/extraction/OfficeTextExtractor.h"
#include "KelvaneCore/extraction/ZipContainer.h"
#include "tests/KelvaneCore/extraction/LargeOfficeFiles.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>

using namespace kelvane;

namespace {

namespace fs = std::filesystem;

struct LargeFile {
    fs::path file;
    std::string largeEntry;
    LargeFile(const std::string& name, const std::vector<testing::RepeatedEntry>& entries) {
        std::string folder = (fs::temp_directory_path() / "kelvane-bench-office-XXXXXX").string();
        if (!::mkdtemp(folder.data())) std::abort();
        file = fs::path(folder) / name;
        testing::writeRepeatedZip(file, entries);
        std::uint64_t largest = 0;
        for (const auto& entry : entries)
            if (entry.size() > largest) largest = entry.size(), largeEntry = entry.name;
    }
    ~LargeFile() {
        std::error_code ignored;
        fs::remove_all(file.parent_path(), ignored);
    }
};

double peakMiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void report(benchmark::State& state, const LargeFile& large) {
    state.counters["peakMiB"] = peakMiB();
    state.counters["fileMB"] = static_cast<double>(fs::file_size(large.file)) / 1e6;
}

void BM_PreviewOfZeros(benchmark::State& state) {
    const LargeFile large("Large.pages", testing::zeroPreviewPages(1000));
    for (auto _ : state) {
        try {
            fs::remove(OfficeTextExtractor::embeddedPreviewPDF(large.file));
            state.SkipWithError("the zeros were taken for a preview");
        } catch (const std::exception&) {
        }
    }
    report(state, large);
}

void BM_LargeWordDocument(benchmark::State& state) {
    const LargeFile large("large.docx", testing::largeWordDocument(1000));
    std::size_t bytes = 0;
    for (auto _ : state) bytes = OfficeTextExtractor::extractText(large.file).size();
    report(state, large);
    state.counters["textMiB"] = static_cast<double>(bytes) / (1 << 20);
}

void BM_SharedStringWorkbook(benchmark::State& state) {
    const LargeFile large("large.xlsx", testing::repeatedSharedStringWorkbook(1'000'000, 10'000));
    std::size_t bytes = 0;
    for (auto _ : state) bytes = OfficeTextExtractor::extractText(large.file).size();
    report(state, large);
    state.counters["textMiB"] = static_cast<double>(bytes) / (1 << 20);
}

// The baseline: the large entry unpacked to its end in 64 KiB pieces, nothing kept.
void BM_UnpackTheWholeEntry(benchmark::State& state) {
    const std::vector<std::pair<std::string, std::vector<testing::RepeatedEntry>>> files = {
        {"Large.pages", testing::zeroPreviewPages(1000)},
        {"large.docx", testing::largeWordDocument(1000)},
        {"large.xlsx", testing::repeatedSharedStringWorkbook(1'000'000, 10'000)},
    };
    const auto& [name, entries] = files[static_cast<std::size_t>(state.range(0))];
    const LargeFile large(name, entries);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        auto container = ZipContainer::open(large.file);
        if (!container) state.SkipWithError("the archive does not open");
        bytes = 0;
        container->read(large.largeEntry, [&](std::string_view piece) { bytes += piece.size(); });
    }
    report(state, large);
    state.SetLabel(name);
    state.counters["unpackedMiB"] = static_cast<double>(bytes) / (1 << 20);
}

BENCHMARK(BM_PreviewOfZeros)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LargeWordDocument)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SharedStringWorkbook)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_UnpackTheWholeEntry)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
