// What a message's text costs the chat window, offscreen: a word-wrapping label holding what a
// bubble shows of a message of 100 KB, 1 MB and 5 MB (its first characters past the limit), laid
// out at two widths as the list does when the window is resized. "whole" is the same label
// holding the whole text, as the bubble did before it showed long messages by their start.
//   Baseline (RelWithDebInfo, shared machine): whole 100 KB 11 ms a width, 1 MB 126 ms (the
//   window lays a bubble out several times a resize: a chat with a 5 MB question did not open
//   within ten minutes); shown 2.2 ms at every size.
//   Goal: the same at 5 MB as at 100 KB.
#include "Kelvane/chat/ui/ChatAnswerRules.h"
#include "Kelvane/ui/WrapAnywhere.h"

#include <QApplication>
#include <QLabel>

#include <benchmark/benchmark.h>

#include <string>

namespace kelvane {
namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_chat";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

std::string message(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 64);
    while (text.size() < bytes) text += "The lease of the flat, the deposit and the keys. ";
    return text;
}

void layOut(benchmark::State& state, bool whole) {
    application();
    const std::string text = message(static_cast<std::size_t>(state.range(0)));
    const std::string_view shown = whole ? std::string_view(text) : ChatAnswerRules::shownText(text).text;
    QLabel label;
    label.setWordWrap(true);
    setWrappingAnywhere(label, QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size())), false);
    int width = 600;
    for (auto _ : state) {
        benchmark::DoNotOptimize(label.heightForWidth(width));
        width = width == 600 ? 640 : 600;
    }
    state.SetLabel(std::to_string(shown.size() / 1000) + " KB shown");
}

void BM_BubbleTextShown(benchmark::State& state) {
    layOut(state, false);
}
BENCHMARK(BM_BubbleTextShown)->Arg(100'000)->Arg(1'000'000)->Arg(5'000'000)->Unit(benchmark::kMillisecond);

void BM_BubbleTextWhole(benchmark::State& state) {
    layOut(state, true);
}
BENCHMARK(BM_BubbleTextWhole)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace kelvane
