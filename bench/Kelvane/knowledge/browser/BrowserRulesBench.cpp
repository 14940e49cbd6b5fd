// The store window's rules that run for every visible row or cell:
//  - BelegAnzeige: the display text of one field-table cell, over a mix of dates,
//    numbers, number texts and plain texts (cells/s);
//  - ChildFoldersByName: the top-level folders of a store with 1,000 folders in the
//    user's name order, collator included (one call per iteration).
#include "Kelvane/knowledge/browser/FieldColumns.h"
#include "Kelvane/knowledge/browser/FolderTree.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using namespace kelvane;

void BelegAnzeige(benchmark::State& state) {
    const std::vector<std::pair<nlohmann::json, bool>> cells = {
        {"2024-03-05", false}, {1234.5, true},       {"12,50", true},  {42, true}, {"Rechnung 4711 vom März", false},
        {nullptr, false},      {"05.03.2024", true}, {"offen", false},
    };
    const KBBrowser::BelegAnzeige anzeige("de_DE");
    std::size_t shown = 0;
    for (auto _ : state) {
        for (const auto& [wert, numerisch] : cells) benchmark::DoNotOptimize(anzeige.format(wert, numerisch));
        shown += cells.size();
    }
    state.counters["cells/s"] = benchmark::Counter(static_cast<double>(shown), benchmark::Counter::kIsRate);
}
BENCHMARK(BelegAnzeige);

void ChildFoldersByName(benchmark::State& state) {
    std::vector<KBFolder> folders;
    for (int i = 0; i < 1000; ++i) {
        KBFolder folder;
        folder.id = "f" + std::to_string(i);
        folder.name = "Folder " + std::to_string((i * 7919) % 1000);
        if (i % 4 != 0) folder.parentId = "f" + std::to_string(i / 4);
        folders.push_back(std::move(folder));
    }
    const KBBrowser::SortSetting byName{"name", true};
    for (auto _ : state) benchmark::DoNotOptimize(KBBrowser::childFolders(folders, std::nullopt, byName, "en_US"));
}
BENCHMARK(ChildFoldersByName);

}  // namespace
