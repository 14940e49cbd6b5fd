/*
 * Times DraftDiff::lines on two drafts built once outside the timed loop; nine equal lines
 * separate neighbouring changes, so the diff meets 500 single changes and not one large block.
 */
#include "KelvaneCore/drafts/DraftDiff.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Two texts of 5,000 lines that differ in every tenth line.
void BM_DraftDiffLines(benchmark::State& state) {
    std::string before, after;
    for (int i = 0; i < 5000; ++i) {
        std::string line = "Line " + std::to_string(i) + " of the draft, with some words in it.";
        before += line + "\n";
        after += (i % 10 == 3 ? line + " (changed)" : line) + "\n";
    }
    for (auto _ : state) benchmark::DoNotOptimize(kelvane::DraftDiff::lines(before, after));
}
BENCHMARK(BM_DraftDiffLines)->Unit(benchmark::kMillisecond);

}  // namespace
