// Finding the first JSON fragment of a long model reply whose brackets nest 400 levels,
// each level a list of numbers, with a broken value at the innermost: every fragment fails
// only there. Beside it the former reading, a parse from every opening, as the baseline.
#include "KelvaneCore/records/TagSuggestionRules.h"

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

using namespace kelvane;

namespace {

std::string nestedReply(std::size_t bytes) {
    constexpr std::size_t levels = 400;
    const std::size_t perLevel = bytes / levels / 2;
    std::string reply = "Here are the tags: ";
    for (std::size_t level = 0; level < levels; ++level) {
        reply += '[';
        for (std::size_t n = 0; n + 2 <= perLevel; n += 2) reply += "1,";
    }
    reply += "x";
    reply += std::string(levels, ']');
    return reply;
}

std::optional<std::string> fromEveryOpening(const std::string& reply) {
    const std::string stripped = TagSuggestionRules::strippedCodeFences(reply);
    const auto ends = TagSuggestionRules::balancedEnds(stripped, '[');
    for (std::size_t i = 0; i < stripped.size(); ++i) {
        if (stripped[i] != '[' || ends[i] == std::string::npos) continue;
        const std::string_view fragment = std::string_view(stripped).substr(i, ends[i] - i + 1);
        if (!nlohmann::json::parse(fragment.begin(), fragment.end(), nullptr, false).is_discarded())
            return std::string(fragment);
    }
    return std::nullopt;
}

void BM_FirstFragment(benchmark::State& state) {
    const std::string reply = nestedReply(static_cast<std::size_t>(state.range(0)) * 1024);
    for (auto _ : state) benchmark::DoNotOptimize(TagSuggestionRules::firstJSONFragment(reply, '['));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(BM_FirstFragment)->Arg(18)->Arg(36)->Arg(73)->Arg(146)->Unit(benchmark::kMillisecond);

void BM_FirstFragmentFromEveryOpening(benchmark::State& state) {
    const std::string reply = nestedReply(static_cast<std::size_t>(state.range(0)) * 1024);
    for (auto _ : state) benchmark::DoNotOptimize(fromEveryOpening(reply));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(reply.size()));
}
BENCHMARK(BM_FirstFragmentFromEveryOpening)->Arg(18)->Arg(36)->Arg(73)->Arg(146)->Unit(benchmark::kMillisecond);

}  // namespace
