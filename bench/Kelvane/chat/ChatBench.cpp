// The chat's own work around a question: shrinking a phone photo before it is stored and
// sent, and the context estimate the chat window redraws while the user types.
#include "Kelvane/chat/ChatAttachments.h"
#include "Kelvane/chat/ContextEstimator.h"

#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/platform/image/fixtures/ImageFixtures.h"
#include "tests/support/TempHome.h"

#include <benchmark/benchmark.h>

namespace kelvane {
namespace {

// Measures two pieces of work with all input prepared before the timed loop: scaling a JPEG down
// to a limit of 1280, and estimating the context of a synthetic chat. The photo's size and the
// number of turns come from the registered arguments, and DoNotOptimize keeps the unused results
// from being optimised away.
void BM_DownscalePhoto(benchmark::State& state) {
    const Data photo = testing::jpegImage(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        auto jpeg = ChatAttachments::downscaledJPEG(photo, 1280);
        benchmark::DoNotOptimize(jpeg);
    }
    state.SetLabel(std::to_string(photo.size() / 1024) + " KiB in");
}
// One photo well above the limit of 1280 and one whose longer side already equals it.
BENCHMARK(BM_DownscalePhoto)->Args({4032, 3024})->Args({1280, 960})->Unit(benchmark::kMillisecond);

// Questions of 120 characters alternate with answers of 900, so 20 turns hold 10,200 characters.
// Every 17th message from the first is pinned: m0 and m17 among 20.
std::vector<ChatMessage> chat(int turns) {
    std::vector<ChatMessage> messages;
    for (int i = 0; i < turns; ++i) {
        ChatMessage m;
        m.id = "m" + std::to_string(i);
        m.sessionId = "s";
        m.role = i % 2 ? ChatRole::assistant : ChatRole::user;
        m.text = std::string(i % 2 ? 900 : 120, 'a' + i % 26);
        m.pinned = i % 17 == 0;
        messages.push_back(std::move(m));
    }
    return messages;
}

void BM_ContextEstimate(benchmark::State& state) {
    // Static, because the library may call this function several times; the home is made once,
    // before the settings are written.
    static testing::TempHome home;
    SettingsStore::standard().set(SettingsKeys::provider, "openai");
    SettingsStore::standard().set(SettingsKeys::openaiModel, "gpt-4o-mini");
    const auto settings = AppSettings::current(SettingsStore::standard(), RequestContext{});
    const auto history = chat(static_cast<int>(state.range(0)));
    const std::string draft = "What did the landlord say about the deposit in March?";
    for (auto _ : state) {
        auto estimate = ContextEstimator::estimate(settings, std::string("Answer briefly."), history, draft);
        benchmark::DoNotOptimize(estimate);
    }
}
BENCHMARK(BM_ContextEstimate)->Arg(20)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kelvane
