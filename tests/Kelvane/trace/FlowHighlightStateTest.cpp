// The drawer's highlight: flashes end after three seconds on the executor's clock.
#include "Kelvane/trace/FlowHighlightState.h"

#include <gtest/gtest.h>

#include <memory>

namespace kelvane::testing {
namespace {

// Drives the highlight with a hand-set time instead of real waiting. The executor reads now
// through the clock installed in the constructor, and at() moves that time and then drains the
// executor so that due clearings run. Time should therefore be moved only through at(), or a
// clearing that is due stays queued.
struct FlowHighlightStateTest : ::testing::Test {
    MainExecutor main;
    MainExecutor::Clock::time_point now{};
    FlowHighlightStateTest() {
        main.useClock([this] { return now; });
    }
    void at(double seconds) {
        now = MainExecutor::Clock::time_point{} +
              std::chrono::duration_cast<MainExecutor::Clock::duration>(std::chrono::duration<double>(seconds));
        main.drain();
    }
};

TEST_F(FlowHighlightStateTest, AFlashEndsThreeSecondsLaterUnlessFlashedAgain) {
    FlowHighlightState state(main);
    at(0);
    state.flash("hits");
    EXPECT_EQ(state.current(), "hits");
    at(2);
    state.flash("hits");
    // The first flash would have ended at 3, but the repeat at 2 moves the end to 2 + 3 = 5.
    at(4.9);
    EXPECT_EQ(state.current(), "hits");
    at(5);
    EXPECT_EQ(state.current(), std::nullopt);
}

TEST_F(FlowHighlightStateTest, ANewFlashCancelsTheOldClearing) {
    FlowHighlightState state(main);
    at(0);
    state.flash("hits");
    at(1);
    state.flash("budget");
    // Past the end of the first flash at 3, before that of the second at 4.
    at(3.5);
    EXPECT_EQ(state.current(), "budget");
    at(4);
    EXPECT_EQ(state.current(), std::nullopt);
}

TEST_F(FlowHighlightStateTest, APinnedKeyStaysWhenItsFlashEnds) {
    FlowHighlightState state(main);
    at(0);
    state.setPinned("model");
    state.flash("model");
    EXPECT_TRUE(state.isHighlighted("model"));
    at(10);
    EXPECT_EQ(state.current(), std::nullopt);
    EXPECT_EQ(state.pinned(), "model");
    EXPECT_TRUE(state.isHighlighted("model"));
    EXPECT_FALSE(state.isHighlighted("hits"));
}

TEST_F(FlowHighlightStateTest, AKeySetByHandIsNotClearedByAnEarlierFlash) {
    FlowHighlightState state(main);
    at(0);
    state.flash("hits");
    state.setCurrent("ranking");
    // The flash from 0 is due now and must leave the newer key alone.
    at(3);
    EXPECT_EQ(state.current(), "ranking");
}

TEST_F(FlowHighlightStateTest, TheClearingDiesWithTheState) {
    auto state = std::make_unique<FlowHighlightState>(main);
    at(0);
    state->flash("hits");
    state.reset();
    at(3);  // would touch the destroyed state
    SUCCEED();
}

}  // namespace
}  // namespace kelvane::testing
