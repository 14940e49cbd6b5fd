// The five HTML functions of the crawler on 5 MB pages: a hostile one of unclosed nav
// and link tags (where a backtracking engine goes quadratic) and an ordinary one.
#include "Kelvane/crawler/WebCrawler.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace kelvane;

namespace {

// Runs five WebCrawler functions over three generated pages and reports time and throughput for
// each pairing. The pages and the base address are static locals, built on first use and shared by
// the benchmarks after that. Each small benchmark function only picks a page and a number;
// measure() turns the number into the call and holds the timed loop.
constexpr std::size_t pageBytes = 5 << 20;

// Appends whole pieces until the size is reached, so the result can exceed it by less than one
// piece, which the reserve allows for. The piece must not be empty, or the loop would never end.
std::string repeated(const std::string& piece, std::size_t bytes) {
    std::string text;
    text.reserve(bytes + piece.size());
    while (text.size() < bytes) text += piece;
    return text;
}

// This piece contains no '>' at all, so not one of its tags is ever closed. The page is built
// while the argument for measure() is evaluated, and thus outside the timed loop.
const std::string& hostilePage() {
    static const std::string page = repeated("<nav <a href <img src=x <title <aside ", pageBytes);
    return page;
}

// The same with quoted values: every tag could still become a match once a ">" follows.
const std::string& hostileQuotedPage() {
    // The one '>' in each piece ends "<title>", and no closing title tag follows anywhere; the
    // quoted values themselves are complete.
    static const std::string page = repeated("<nav <a href='x.html' <img src='y.png' alt='z' <title>t ", pageBytes);
    return page;
}

// Here all tags are closed. The page mixes elements to be removed (header, nav, aside, footer)
// with links and images to be found, and has entities in the title and a link as well as square
// brackets in an alt text.
const std::string& ordinaryPage() {
    static const std::string page =
        "<html><head><title>Handbuch &amp; Hilfe</title></head><body><header><a href=\"/\">Start</a></header>"
        "<nav class=\"menu\"><ul><li><a href=\"/a\">A</a></li><li><a href=\"/b\">B</a></li></ul></nav>" +
        repeated(
            "<section><h2>Kapitel</h2><p>Ein Absatz mit <a href=\"kapitel.html?x=1&amp;y=2\">einem Link</a> "
            "und einem Bild <img src=\"/bilder/foto.jpg\" alt=\"Ein [Foto]\"> im Text.</p>"
            "<aside>Hinweis</aside></section>\n",
            pageBytes) +
        "<footer>Impressum</footer></body></html>";
    return page;
}

const WebAddress& base() {
    // The result of parse() is dereferenced without a test, which relies on this fixed address
    // being valid. Change the literal only to another one that parses.
    static const WebAddress address = *WebAddress::parse("https://example.org/handbuch/index.html");
    return address;
}

// which selects the function: 0 title, 1 boilerplate, 2 inlined images, 3 links, and anything else
// images. The numbers in the benchmark functions below must match this order, as a wrong one would
// still run but under another function's name.
void measure(benchmark::State& state, const std::string& html, int which) {
    for (auto _ : state) {
        switch (which) {
            case 0: benchmark::DoNotOptimize(WebCrawler::pageTitle(html, base())); break;
            case 1: benchmark::DoNotOptimize(WebCrawler::strippedBoilerplate(html)); break;
            case 2: benchmark::DoNotOptimize(WebCrawler::inlinedImages(html, base())); break;
            case 3: benchmark::DoNotOptimize(WebCrawler::links(html, base())); break;
            default: benchmark::DoNotOptimize(WebCrawler::images(html, base())); break;
        }
    }
    // Total bytes over all iterations, from which the library derives bytes per second; this makes
    // pages of slightly different length comparable.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}

void BM_HostileTitle(benchmark::State& state) {
    measure(state, hostilePage(), 0);
}
void BM_HostileBoilerplate(benchmark::State& state) {
    measure(state, hostilePage(), 1);
}
void BM_HostileInlinedImages(benchmark::State& state) {
    measure(state, hostilePage(), 2);
}
void BM_HostileLinks(benchmark::State& state) {
    measure(state, hostilePage(), 3);
}
void BM_HostileImages(benchmark::State& state) {
    measure(state, hostilePage(), 4);
}
void BM_HostileQuotedTitle(benchmark::State& state) {
    measure(state, hostileQuotedPage(), 0);
}
void BM_HostileQuotedBoilerplate(benchmark::State& state) {
    measure(state, hostileQuotedPage(), 1);
}
void BM_HostileQuotedInlinedImages(benchmark::State& state) {
    measure(state, hostileQuotedPage(), 2);
}
void BM_HostileQuotedLinks(benchmark::State& state) {
    measure(state, hostileQuotedPage(), 3);
}
void BM_HostileQuotedImages(benchmark::State& state) {
    measure(state, hostileQuotedPage(), 4);
}
void BM_OrdinaryTitle(benchmark::State& state) {
    measure(state, ordinaryPage(), 0);
}
void BM_OrdinaryBoilerplate(benchmark::State& state) {
    measure(state, ordinaryPage(), 1);
}
void BM_OrdinaryInlinedImages(benchmark::State& state) {
    measure(state, ordinaryPage(), 2);
}
void BM_OrdinaryLinks(benchmark::State& state) {
    measure(state, ordinaryPage(), 3);
}
void BM_OrdinaryImages(benchmark::State& state) {
    measure(state, ordinaryPage(), 4);
}

}  // namespace

// The fifteen registrations pair each page with each function. No iteration count is set, so the
// library chooses how often to repeat each one.
BENCHMARK(BM_HostileTitle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileBoilerplate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileInlinedImages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileLinks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileImages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileQuotedTitle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileQuotedBoilerplate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileQuotedInlinedImages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileQuotedLinks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostileQuotedImages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrdinaryTitle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrdinaryBoilerplate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrdinaryInlinedImages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrdinaryLinks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrdinaryImages)->Unit(benchmark::kMillisecond);
