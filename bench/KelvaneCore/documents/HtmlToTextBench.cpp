// HTML to text on hostile and ordinary input: a run of one repeated piece that opens a
// tag, a comment or a style block and never closes it, and an ordinary mail-like page.
#include "KelvaneCore/documents/EmailParser.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace kelvane;

namespace {

// Appends whole pieces, so the result can run past the wanted size by less than one piece: 25,600
// bytes of a 6-byte piece become 4,267 pieces or 25,602 bytes. The reserve covers that excess.
std::string repeated(const std::string& piece, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) text += piece;
    return text;
}

void convert(benchmark::State& state, const std::string& html) {
    for (auto _ : state) benchmark::DoNotOptimize(EmailParser::htmlToText(html));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}

void BM_OpenAngles(benchmark::State& state) {
    convert(state, repeated("<", static_cast<std::size_t>(state.range(0))));
}
void BM_OpenComments(benchmark::State& state) {
    convert(state, repeated("<!--", static_cast<std::size_t>(state.range(0))));
}
void BM_OpenStyles(benchmark::State& state) {
    convert(state, repeated("<style", static_cast<std::size_t>(state.range(0))));
}
void BM_OrdinaryPage(benchmark::State& state) {
    // The argument sizes only the repeated body; head and script come on top, which is why
    // convert() counts html.size(). The script holds a bare angle bracket that opens no tag.
    convert(state, "<html><head><title>T</title><style>p{margin:0}</style></head><body>" +
                       repeated("<div class=\"m\"><p>Sehr geehrte Damen &amp; Herren,<br>anbei die Rechnung "
                                "Nr.&nbsp;42 &uuml;ber 5&#8364;.</p><!-- x --><ul><li>eins<li>zwei</ul></div>\n",
                                static_cast<std::size_t>(state.range(0))) +
                       "<script>var a = 1 < 2;</script></body></html>");
}

// The two sizes are 25,600 and 1,048,576 bytes, a factor of about 41. Linear work grows by about
// that factor between them, quadratic work by about 1,700.
constexpr int64_t small = 25 << 10;
constexpr int64_t large = 1 << 20;
BENCHMARK(BM_OpenAngles)->Arg(small)->Arg(large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenComments)->Arg(small)->Arg(large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenStyles)->Arg(small)->Arg(large)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrdinaryPage)->Arg(small)->Arg(large)->Unit(benchmark::kMillisecond);

}  // namespace
