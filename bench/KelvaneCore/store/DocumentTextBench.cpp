// Joining a document's sections into its text, one after the other as the document text
// of the analysis does, each section overlapping the one before by about 100 characters
// (as the chunker cuts them), about 1,500 characters each with some letters of two bytes:
//  - JoinSections: 10^3 and 10^4 sections; linear when the time per section stays the same.
//  - FormerJoin (baseline): the join as it was, which segmented the whole text built so far
//    into characters and copied it at every section: 100 and 300 sections (quadratic; 470
//    sections took 6 s of CPU in a real document, 3,098 more than 240 s).
#include "KelvaneCore/store/SectionJoin.h"

#include <benchmark/benchmark.h>

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using kelvane::appendDeduplicatingOverlap;

std::vector<std::string> sections(std::size_t count) {
    static const char* words[] = {"Wärme",    "pump", "service", "Kessel", "überprüft", "annual",
                                  "Rechnung", "due",  "Gebäude", "März",   "contract",  "Ölstand",
                                  "ok",       "next", "spring",  "Zähler"};
    std::mt19937 random(11);
    std::string text;
    while (text.size() < count * 1500 + 200) text += std::string(words[random() % 16]) + ' ';
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t start = i * 1400;
        while ((static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
        std::size_t end = start + 1500;
        while ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        out.push_back(text.substr(start, end - start));
    }
    return out;
}

void BM_JoinSections(benchmark::State& state) {
    const auto pieces = sections(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string text = pieces.front();
        for (std::size_t i = 1; i < pieces.size(); ++i) appendDeduplicatingOverlap(text, pieces[i]);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_JoinSections)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// ---- Baseline: the former join ----

std::vector<std::size_t> boundaries(std::string_view text) {
    std::vector<std::size_t> bounds{0};
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    it->setText(ut, status);
    for (std::int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next())
        bounds.push_back(static_cast<std::size_t>(b));
    utext_close(ut);
    return bounds;
}

std::string formerJoin(const std::string& a, const std::string& b) {
    const auto boundsA = boundaries(a);
    const auto boundsB = boundaries(b);
    const std::size_t countA = boundsA.size() - 1, countB = boundsB.size() - 1;
    const std::size_t n = std::min(countA, countB);
    if (n > 20) {
        for (std::size_t length = std::min<std::size_t>(n, 400); length >= 21; --length) {
            const std::string_view tail = std::string_view(a).substr(boundsA[countA - length]);
            const std::string_view head = std::string_view(b).substr(0, boundsB[length]);
            if (tail == head) return a + b.substr(boundsB[length]);
        }
    }
    return a + "\n" + b;
}

void BM_FormerJoin(benchmark::State& state) {
    const auto pieces = sections(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string text = pieces.front();
        for (std::size_t i = 1; i < pieces.size(); ++i) text = formerJoin(text, pieces[i]);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FormerJoin)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
