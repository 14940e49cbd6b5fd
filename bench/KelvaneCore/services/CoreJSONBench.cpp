/*
 * Times JSON extraction from text replies, grapheme counting and log writing. The text cases build
 * their input before the timed loop and report bytes per second over its size; the log case
 * reports only time per line.
 */
#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/TextUnits.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

// Whole fragments are appended, so the reply can exceed `bytes` by less than one fragment. The
// escaped quotes and the braces inside it leave the JSON string open.
std::string longReply(std::size_t bytes) {
    std::string reply = "Here is the result:\n```json\n{\"summary\": \"";
    while (reply.size() < bytes) reply += "Die Rechnung \\\"Nr. 42\\\" über {Beträge} ";
    return reply;  // cut off inside the string: the repair path
}

void BM_ExtractCutOffReply(benchmark::State& state) {
    const std::string reply = longReply(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(kelvane::CoreJSON::extractJSON<nlohmann::json>(reply));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_ExtractCutOffReply)->Arg(4 << 10)->Arg(1 << 20);

void BM_FirstBalancedObject(benchmark::State& state) {
    // With 1 << 20, a mebibyte of prose precedes the first brace. The "}" inside the string value
    // must not count as a closing brace.
    std::string reply =
        "prose " + std::string(static_cast<std::size_t>(state.range(0)), 'x') + " {\"a\": [1, 2, {\"b\": \"}\"}]}";
    for (auto _ : state) benchmark::DoNotOptimize(kelvane::CoreJSON::firstBalancedJSONObject(reply));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(reply.size()));
}
BENCHMARK(BM_FirstBalancedObject)->Arg(1 << 20);

void BM_GraphemeCountMixed(benchmark::State& state) {
    std::string text;
    while (text.size() < (1 << 20)) text += "Größe 大きさ 👍🏽 ";
    for (auto _ : state) benchmark::DoNotOptimize(kelvane::graphemeCount(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_GraphemeCountMixed);

void BM_LogLine(benchmark::State& state) {
    auto folder = std::filesystem::temp_directory_path() / "kelvane-bench-log";
    // Lines left by an earlier run would otherwise still be in the folder.
    std::filesystem::remove_all(folder);
    {
        kelvane::LogManager log(folder, "bench.logfile");
        for (auto _ : state)
            log.log("Import finished: 3 added, 0 replaced, 0 saved as new version, 1 skipped.",
                    kelvane::LogLevel::success);
        // Runs after the loop, so its cost is not in the time per line.
        log.flush();
    }
    // The inner scope has already destroyed the log here, so nothing writes to the folder while it
    // is removed.
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LogLine);

}  // namespace
