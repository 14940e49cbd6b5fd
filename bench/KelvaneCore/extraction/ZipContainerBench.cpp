// Reading every entry of a ZIP container by name, as the package unpacking does: an
// archive of many tiny entries (a store package of many small documents).
// Baseline: while each lookup scanned the list of entries, unpacking a package of 5,000
// entries took 1.6 s, of 20,000 24.7 s and of 40,000 over 60 s (quadratic). Through the
// name map, reading every entry on the shared (busy) build machine: 5,000 in 14 ms,
// 20,000 in 77 ms, 60,000 in 213 ms (linear).
#include "KelvaneCore/extraction/Zip.h"
#include "KelvaneCore/extraction/ZipContainer.h"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace kelvane;

namespace {

namespace fs = std::filesystem;

fs::path archiveOf(std::int64_t count) {
    std::string folder = (fs::temp_directory_path() / "kelvane-bench-zip-XXXXXX").string();
    if (!::mkdtemp(folder.data())) std::abort();
    std::vector<Zip::Eintrag> entries;
    for (std::int64_t i = 0; i < count; ++i) entries.push_back({"documents/" + std::to_string(i) + ".txt", "x"});
    const fs::path file = fs::path(folder) / "package.zip";
    std::ofstream(file, std::ios::binary) << Zip::archiv(entries, Date{});
    return file;
}

void BM_ReadEveryEntryByName(benchmark::State& state) {
    const fs::path file = archiveOf(state.range(0));
    for (auto _ : state) {
        auto container = ZipContainer::open(file);
        if (!container) state.SkipWithError("the archive does not open");
        std::size_t bytes = 0;
        for (const auto& name : container->fileNames()) bytes += container->readAll(name)->size();
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    std::error_code ignored;
    fs::remove_all(file.parent_path(), ignored);
}
BENCHMARK(BM_ReadEveryEntryByName)->Arg(5000)->Arg(20000)->Arg(60000)->Unit(benchmark::kMillisecond);

}  // namespace
