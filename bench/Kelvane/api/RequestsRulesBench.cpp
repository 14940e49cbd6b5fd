// The Requests tab recomputes its filter and rows on every redraw: 5,000 records (the most
// one load reads), searched, grouped into threads or not, with long questions to shorten.
#include "Kelvane/api/APIRequestsRules.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace kelvane {
namespace {

std::vector<APIRequestRecord> fiveThousand() {
    std::vector<APIRequestRecord> records;
    const Date now = std::chrono::system_clock::now();
    const std::string question(900, 'q');
    for (int i = 0; i < 5000; ++i) {
        APIRequestRecord r;
        r.id = "r" + std::to_string(i);
        r.projectId = "p";
        r.endpoint = i % 3 == 0 ? "/ask" : "/process";
        r.question = question + "\n" + std::to_string(i);
        r.answer = "answer " + std::to_string(i);
        if (i % 4 != 0) r.session = "session " + std::to_string(i % 250);
        r.status = i % 10 == 0 ? 500 : 200;
        r.durationMs = 1000 + i;
        r.costUSD = 0.001 * i;
        r.createdAt = now - std::chrono::seconds(i);
        records.push_back(std::move(r));
    }
    return records;
}

void filterAndRows(benchmark::State& state) {
    const auto records = fiveThousand();
    APIRequestsRules::Filter filter;
    filter.search = "answer";
    const bool threads = state.range(0) != 0;
    for (auto _ : state) {
        auto kept = APIRequestsRules::filtered(records, filter, std::chrono::system_clock::now());
        benchmark::DoNotOptimize(APIRequestsRules::rows(kept, threads));
    }
}
BENCHMARK(filterAndRows)->Arg(0)->Arg(1)->ArgName("threads")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kelvane
