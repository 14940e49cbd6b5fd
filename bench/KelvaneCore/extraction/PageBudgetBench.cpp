// A PDF's text and barcodes read as `/process` and `kelvane analyze` read them, against its
// number of pages: each page has a text layer, so the cost is the barcode search rendering
// every page (small pages, so the bench stays short; an A4 page renders in about 60 ms).
// The figure is the time at 8,000 pages against the time at the page budget (1,000).
// Baseline: every page rendered, 1,000 pages 0.83 s and 8,000 7.0 s (8.4 times); with the
// budget 1,000 pages 0.84 s and 8,000 1.0 s (1.2 times: the text layers past the budget).
#include "KelvaneCore/extraction/OCRService.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace kelvane;

namespace {

void BM_ProcessPagesOfAPdf(benchmark::State& state) {
    std::vector<testing::FixturePage> pages;
    for (std::int64_t i = 1; i <= state.range(0); ++i)
        pages.push_back({.width = 72, .height = 48, .texts = {{"Page number " + std::to_string(i), 4, 20, 6}}});
    const auto bytes = testing::makePdf(pages);
    const auto document = platform::PdfDocument::open(bytes);
    if (!document) state.SkipWithError("the PDF does not open");
    for (auto _ : state) {
        OCRService::PageWork work;
        auto text =
            OCRService::joinedText(OCRService::pageTexts(*document, OCRService::defaultLanguages(), false, work));
        auto hits = OCRService::detectBarcodes(*document, work);
        benchmark::DoNotOptimize(text);
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ProcessPagesOfAPdf)->Arg(1000)->Arg(8000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
