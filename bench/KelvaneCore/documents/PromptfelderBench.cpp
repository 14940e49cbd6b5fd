// The prompt field editor re-reads the whole prompt on every change: the skeleton search
// and the flattening on the longest built-in extraction prompt, and on a long prompt whose
// skeleton stands last behind many braces that do not open one.
#include "KelvaneCore/documents/Promptfelder.h"

#include "content/defaults/LocalizedContent.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace kelvane;

namespace {

std::string longestBuiltInPrompt() {
    std::string longest;
    for (AppLanguage language : AppLanguage::allCases())
        for (const auto& rule : LocalizedContent::table(language).defaultTagRules)
            if (rule.extractionPrompt && rule.extractionPrompt->size() > longest.size())
                longest = *rule.extractionPrompt;
    return longest;
}

std::string skeletonLast(std::size_t length) {
    const std::string skeleton =
        "{\n  \"invoiceNumber\": \"\xE2\x80\xA6\",\n  \"issuer\": {\"name\": \"\xE2\x80\xA6\"},\n"
        "  \"vatRates\": [\n    {\"rate\": 0.0, \"net\": 0.0}\n  ]\n}";
    std::string text;
    while (text.size() + skeleton.size() < length) text += "Read {{DOKUMENTTEXT}} and write {\"a\" b} carefully. ";
    return text + skeleton;
}

void lesen(benchmark::State& state, const std::string& prompt) {
    for (auto _ : state) {
        auto geruest = Promptfelder::geruest(prompt);
        if (geruest) benchmark::DoNotOptimize(Promptfelder::felder(geruest->wurzel));
        benchmark::DoNotOptimize(geruest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(prompt.size()));
}

void BM_LongestBuiltInPrompt(benchmark::State& state) {
    static const std::string prompt = longestBuiltInPrompt();
    lesen(state, prompt);
}
void BM_SkeletonLastIn20000Characters(benchmark::State& state) {
    static const std::string prompt = skeletonLast(20000);
    lesen(state, prompt);
}

}  // namespace

BENCHMARK(BM_LongestBuiltInPrompt);
BENCHMARK(BM_SkeletonLastIn20000Characters);
