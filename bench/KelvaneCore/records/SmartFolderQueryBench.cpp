// Parsing long smart-search queries: an OR chain of many terms, and the same number of
// terms as one AND group for comparison.
#include "KelvaneCore/records/SmartFolderQuery.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace kelvane;

namespace {

std::string chain(std::size_t terms, const char* joiner) {
    std::string query;
    for (std::size_t i = 0; i < terms; ++i) {
        if (i > 0) query += joiner;
        query += "wort" + std::to_string(i);
    }
    return query;
}

void BM_OrChain(benchmark::State& state) {
    const std::string query = chain(static_cast<std::size_t>(state.range(0)), " OR ");
    for (auto _ : state) benchmark::DoNotOptimize(SmartQueryParser::parse(query));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_OrChain)->Arg(1000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_AndGroup(benchmark::State& state) {
    const std::string query = chain(static_cast<std::size_t>(state.range(0)), " ");
    for (auto _ : state) benchmark::DoNotOptimize(SmartQueryParser::parse(query));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_AndGroup)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
