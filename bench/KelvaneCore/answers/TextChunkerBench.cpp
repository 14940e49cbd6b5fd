// Chunking one document of about 1 MB: plain prose (fixed windows) and a structured text
// with Markdown and legal headings (section tree).
#include "KelvaneCore/answers/TextChunker.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <unistd.h>

using namespace kelvane;

namespace {

// The escaped bytes are UTF-8 umlauts. prose() draws with a modulus of 16, so the list must keep
// 16 entries or that modulus must change with it.
const char* const words[] = {
    "Vertrag", "Lieferung", "K\xc3\xbcndigung", "Zahlung", "Frist",  "Haftung", "Gew\xc3\xa4hr", "the",
    "of",      "agreement", "delivery",         "payment", "notice", "term",    "party",         "shall"};

// Fourteen words make a sentence and six sentences a paragraph. Structured text wraps its sentence
// count at 24, so a heading opens the text and returns after every 336 words: section 1 is a
// chapter, 2 and 3 are paragraph signs, 4 is a chapter again.
std::string prose(std::size_t bytes, bool structured) {
    std::string text;
    text.reserve(bytes + 200);
    unsigned state = 12345;
    std::size_t sentence = 0, paragraph = 0, section = 0;
    while (text.size() < bytes) {
        if (structured && paragraph == 0 && sentence == 0) {
            ++section;
            text += (section % 3 == 1) ? "# Kapitel " + std::to_string(section) + "\n"
                                       : "\xc2\xa7 " + std::to_string(section) + " Regelung\n(1) ";
        }
        // A fixed seed gives the same text in each run. Unsigned overflow wraps as intended, and
        // the word is taken from bit 16 upward because the low bits of such a generator repeat
        // after a few steps.
        state = state * 1103515245u + 12345u;
        text += words[(state >> 16) % 16];
        if (++sentence % 14 == 0) {
            text += ". ";
            if (++paragraph % 6 == 0) {
                text += "\n\n";
                paragraph = structured ? paragraph % 24 : paragraph;
            }
            sentence = 0;
        } else {
            text += ' ';
        }
    }
    return text;
}

SettingsStore& benchSettings() {
    static auto folder = std::filesystem::temp_directory_path() / ("kelvane-bench-" + std::to_string(::getpid()));
    static SettingsStore settings(folder / "settings.json", nullptr);
    return settings;
}

void chunkText(benchmark::State& state, bool structured) {
    // The page is built before the timed loop, so only the chunking is measured.
    std::vector<TextChunker::Page> pages = {{1, prose(1 << 20, structured)}};
    std::size_t count = 0;
    for (auto _ : state) {
        auto chunks = TextChunker::chunk(pages, benchSettings());
        count = chunks.size();
        benchmark::DoNotOptimize(chunks);
    }
    state.counters["chunks"] = static_cast<double>(count);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pages[0].text.size()));
}

void BM_ChunkProse1MB(benchmark::State& state) {
    chunkText(state, false);
}
void BM_ChunkStructured1MB(benchmark::State& state) {
    chunkText(state, true);
}

}  // namespace

BENCHMARK(BM_ChunkProse1MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChunkStructured1MB)->Unit(benchmark::kMillisecond);
