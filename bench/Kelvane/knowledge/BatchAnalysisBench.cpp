// The batch analysis of a store's unanalysed documents, with a model that answers at once, so
// that what the batch itself does around each document is what is measured:
//  - Batch: `analyzeUnanalyzedNow` over a store of N documents without a summary;
//  - OneByOne, the baseline: the same documents analysed and tagged one after another, each
//    read by its id, without the batch.
//  - TagStep: the tag step alone (`suggestTagsNow`) for 200 untagged documents of a store whose
//    N other documents each carry a tag; TagStep/0 is its baseline.
// Reports documents/s and the batch's time per document against the baseline's. With a cost per
// document that grows with the store, the ratio grows from 1,000 to 5,000 documents.
#include "bench/Kelvane/knowledge/ManagerRig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using namespace kelvane;

using bench::peakMB;
using bench::storeId;

KnowledgeBaseManager::Embedder flatEmbedder() {
    return [](const std::vector<std::string>& texts) {
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>(8, 0.5f));
    };
}

struct Rig : bench::ManagerRig {
    std::vector<std::string> ids;

    explicit Rig(int count) : ManagerRig(flatEmbedder(), "bench-stub") {
        KnowledgeBaseManager::AnalysisServices services;
        services.chat = [](RequestContext&, const std::string& system, const std::string&) {
            return system.find("JSON array") != std::string::npos ? std::string("[]")
                                                                  : std::string(R"({"summary":"A summary."})");
        };
        services.documentTypes = [] { return std::vector<TagRule>{}; };
        services.readFields = [](const KBDocument&) {};
        manager->useAnalysisServices(services);
        const auto now = std::chrono::system_clock::now();
        ids.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            const std::string id = KnowledgeBaseStore::makeUUID();
            const std::string name = "note-" + std::to_string(i) + ".txt";
            store.addDocument(id, storeId, *givenname::found(name, givenname::NameKind::document),
                              KBSourceType::document, 10, "bench-stub", std::nullopt, std::nullopt,
                              now - std::chrono::seconds(i));
            std::string text = "Note " + std::to_string(i) + ": invoice for the repair of the office roof";
            while (text.size() < 200) text += ", due in March";
            store.insertChunks(id, storeId, {{0, std::nullopt, text + ".", {1.0f, 0.0f, 0.0f}}}, {});
            ids.push_back(id);
        }
        settle();
    }
};

void Batch(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Rig rig(count);
        const auto start = std::chrono::steady_clock::now();
        rig.manager->analyzeUnanalyzedNow(storeId);
        rig.settle();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["docs_per_s"] = count / seconds;
        state.counters["ms_per_doc"] = 1000 * seconds / count;
        state.counters["peak_MB"] = peakMB();
    }
}

void OneByOne(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Rig rig(count);
        const auto start = std::chrono::steady_clock::now();
        for (const auto& id : rig.ids) {
            rig.manager->analyzeDocumentNow(id, storeId);
            if (auto fresh = rig.store.document(id)) rig.manager->suggestTagsNow(*fresh);
            rig.settle();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        state.counters["docs_per_s"] = count / seconds;
        state.counters["ms_per_doc"] = 1000 * seconds / count;
    }
}

void TagStep(benchmark::State& state) {
    constexpr int untagged = 200;
    const int tagged = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Rig rig(tagged + untagged);
        const auto tags = rig.store.createTags({*givenname::found("Invoice", givenname::NameKind::tag)});
        for (int i = untagged; i < tagged + untagged; ++i)
            rig.store.assignTags(rig.ids[static_cast<std::size_t>(i)], {tags.at(0).id});
        std::vector<KBDocument> documents;
        for (int i = 0; i < untagged; ++i)
            if (auto document = rig.store.document(rig.ids[static_cast<std::size_t>(i)]))
                documents.push_back(*document);
        rig.settle();
        const auto start = std::chrono::steady_clock::now();
        for (const auto& document : documents) rig.manager->suggestTagsNow(document);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rig.settle();
        state.SetIterationTime(seconds);
        state.counters["ms_per_doc"] = 1000 * seconds / untagged;
    }
}

}  // namespace

BENCHMARK(TagStep)->Arg(0)->Arg(1'000)->Arg(5'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Batch)->Arg(1'000)->Arg(5'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(OneByOne)->Arg(1'000)->Arg(5'000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
