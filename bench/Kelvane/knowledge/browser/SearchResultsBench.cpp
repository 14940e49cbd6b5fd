// The store search's passes that run on the GUI thread after each retrieval:
//  - FilenamePass: the file-name hits of a two-word query over 50,000 documents, a fifth of
//    them without sections, every tenth carrying the required tag (one pass per iteration);
//  - TagPass: the tag hits of one tag over the same documents;
//  - Snippets: the highlighted excerpts of 120 hits of 600 characters for a query of a word,
//    a stem and a phrase (120 excerpts per iteration).
#include "Kelvane/knowledge/browser/SearchResults.h"

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace kelvane;

struct Store {
    std::vector<KBDocument> documents;
    std::map<std::string, std::vector<KBTag>> tagsByDoc;
    std::map<std::string, KBDeadline> deadlinesByDoc;
};

const Store& largeStore() {
    static const Store store = [] {
        Store s;
        KBTag tag;
        tag.id = "tax";
        tag.name = "Tax";
        for (int i = 0; i < 50000; ++i) {
            KBDocument d;
            d.id = "d" + std::to_string(i);
            d.filename = (i % 3 == 0 ? "Scan " : "Invoice ") + std::to_string(2000 + i % 30) + " no " +
                         std::to_string(i) + ".pdf";
            d.chunkCount = i % 5 == 0 ? 0 : 4;
            if (i % 10 == 0) s.tagsByDoc[d.id] = {tag};
            s.documents.push_back(std::move(d));
        }
        return s;
    }();
    return store;
}

void FilenamePass(benchmark::State& state) {
    const auto& s = largeStore();
    const KBBrowser::SearchScope scope{s.documents, s.tagsByDoc, s.deadlinesByDoc};
    for (auto _ : state) benchmark::DoNotOptimize(KBBrowser::filenameOnlyResults("scan 2015", {"tax"}, {}, scope));
}
BENCHMARK(FilenamePass)->Unit(benchmark::kMillisecond);

void TagPass(benchmark::State& state) {
    const auto& s = largeStore();
    const KBBrowser::SearchScope scope{s.documents, s.tagsByDoc, s.deadlinesByDoc};
    for (auto _ : state) benchmark::DoNotOptimize(KBBrowser::tagOnlyResults({"tax"}, scope));
}
BENCHMARK(TagPass)->Unit(benchmark::kMillisecond);

void Snippets(benchmark::State& state) {
    std::vector<std::string> texts;
    for (int i = 0; i < 120; ++i) {
        std::string text;
        while (text.size() < 600)
            text += "Die Überweisung der Miete für " + std::to_string(i) + " erfolgt jährlich im Voraus.\n";
        texts.push_back(text + " annual rent invoice");
    }
    const std::string query = "miete überw* \"annual rent\"";
    for (auto _ : state)
        for (const auto& text : texts) benchmark::DoNotOptimize(KBBrowser::snippet(text, query));
    state.counters["excerpts/s"] =
        benchmark::Counter(static_cast<double>(state.iterations() * texts.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(Snippets)->Unit(benchmark::kMillisecond);

}  // namespace
