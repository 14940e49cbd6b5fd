/*
 * Feeds progress values to the model under a clock moved by hand and checks which of them get
 * shown and announced. For indexing and analysis, gedrosselt() weighs a new value against the
 * shown one and the time recorded under its key, and the caller then sets what it returns. Package
 * progress goes through setzeArchive(), which throttles and sets in one call. Nothing here sleeps:
 * time passes only when a test adds to its own time variable.
 */
#include "Kelvane/knowledge/KBFortschritt.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {
namespace {

using namespace std::chrono_literals;

class ProgressModelTest : public ::testing::Test {
protected:
    KBFortschritt::Clock::time_point now = KBFortschritt::Clock::time_point{} + 1h;
    // The model asks for the time through this function, so changing the member above moves the
    // model's clock. That member is declared first and is therefore ready before the model is
    // built.
    KBFortschritt model{[this] { return now; }};

    // What the manager's progress setters do: the published value as `bisher`.
    void publish(std::string_view key, double value) {
        // The condition asks whether there is a value, not whether it is nonzero, so a returned
        // 0.0 is set as well.
        if (key == KBFortschritt::indexingKey) {
            if (auto shown = model.gedrosselt(value, model.indexing(), key)) model.setIndexing(*shown);
        } else {
            if (auto shown = model.gedrosselt(value, model.analyzing(), key)) model.setAnalyzing(*shown);
        }
    }
    double shown(std::string_view key) const {
        return key == KBFortschritt::indexingKey ? model.indexing() : model.analyzing();
    }
};

TEST_F(ProgressModelTest, ThrottleLetsThroughWhatTheViewsShouldSee) {
    struct Step {
        std::chrono::milliseconds after;  // since the previous step
        std::string_view key;
        double value;
        double expectShown;
    };
    const std::string_view ix = KBFortschritt::indexingKey;
    const std::string_view an = KBFortschritt::analyzingKey;
    struct Case {
        std::string name;
        std::vector<Step> steps;
    };
    // Waiting times add up within a case. In "the same value renews nothing" 0.30 is shown at 0 ms
    // and repeated at 60 ms; 0.45 comes at 100 ms and passes, because the interval counts from the
    // first 0.30 and not from the repeat 40 ms earlier.
    const std::vector<Case> cases = {
        {"same whole percentage at once", {{0ms, ix, 0.50, 0.50}, {0ms, ix, 0.503, 0.50}}},
        {"too soon, then late enough", {{0ms, ix, 0.50, 0.50}, {50ms, ix, 0.52, 0.50}, {100ms, ix, 0.52, 0.52}}},
        {"exactly the interval later", {{0ms, ix, 0.40, 0.40}, {100ms, ix, 0.41, 0.41}}},
        {"the end at once", {{0ms, ix, 0.98, 0.98}, {1ms, ix, 0.99, 0.98}, {1ms, ix, 1.0, 1.0}}},
        {"the start at once after anything", {{0ms, ix, 0.70, 0.70}, {1ms, ix, 0.0, 0.0}}},
        {"beyond the ends count as ends", {{0ms, ix, 0.70, 0.70}, {1ms, ix, 1.5, 1.5}, {1ms, ix, -0.5, -0.5}}},
        // A repeated value is no update: it must not renew the recorded time.
        {"the same value renews nothing", {{0ms, ix, 0.30, 0.30}, {60ms, ix, 0.30, 0.30}, {40ms, ix, 0.45, 0.45}}},
        {"keys do not hold each other back", {{0ms, ix, 0.20, 0.20}, {10ms, an, 0.20, 0.20}, {10ms, an, 0.0, 0.0}}},
        // Truncated toward zero: 0.29 × 100 lies just below 29.
        {"whole percentages are truncated", {{0ms, ix, 0.28, 0.28}, {200ms, ix, 0.29, 0.28}}},
        {"no number is dropped",
         {{0ms, ix, 0.30, 0.30},
          {200ms, ix, std::numeric_limits<double>::quiet_NaN(), 0.30},
          {200ms, ix, std::numeric_limits<double>::infinity(), 0.30}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // These setters bypass the throttle, so every case starts from 0 whatever was shown last.
        model.setIndexing(0);
        model.setAnalyzing(0);
        now += 1h;  // earlier cases' times lie far back
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const auto& step = c.steps[i];
            now += step.after;
            publish(step.key, step.value);
            // Exact comparison of doubles works here because a value is either shown unchanged or
            // not at all.
            EXPECT_EQ(shown(step.key), step.expectShown) << "step " << i;
        }
    }
}

TEST_F(ProgressModelTest, DroppedAndRepeatedValuesNotifyNobody) {
    int indexingSignals = 0;
    int analyzingSignals = 0;
    model.indexingChanged.connect([&] { ++indexingSignals; });
    model.analyzingChanged.connect([&] { ++analyzingSignals; });
    // Only the first value signals: the second repeats it, 0.505 is still 50 percent, and 0.6
    // comes just 10 ms later.
    publish(KBFortschritt::indexingKey, 0.5);
    publish(KBFortschritt::indexingKey, 0.5);
    publish(KBFortschritt::indexingKey, 0.505);
    now += 10ms;
    publish(KBFortschritt::indexingKey, 0.6);
    EXPECT_EQ(indexingSignals, 1);
    EXPECT_EQ(analyzingSignals, 0);
    // The count is not throttled.
    int countSignals = 0;
    model.analyzedCountChanged.connect([&] { ++countSignals; });
    model.setAnalyzedCount(1);
    model.setAnalyzedCount(2);
    EXPECT_EQ(model.analyzedCount(), 2);
    EXPECT_EQ(countSignals, 2);
}

TEST_F(ProgressModelTest, PackageProgressStartsAndEnds) {
    int signals = 0;
    model.archiveChanged.connect([&] { ++signals; });
    EXPECT_EQ(model.archive(), std::nullopt);

    // A missing value counts as -1, so the first step always differs from it.
    model.setzeArchive(0.0);
    EXPECT_EQ(model.archive(), 0.0);
    now += 20ms;
    // Held back at 20 ms after the first value; the same 0.25 passes below at 120 ms. The final
    // 1.0 then needs no waiting.
    model.setzeArchive(0.25);
    EXPECT_EQ(model.archive(), 0.0);
    now += 100ms;
    model.setzeArchive(0.25);
    EXPECT_EQ(model.archive(), 0.25);
    model.setzeArchive(1.0);
    EXPECT_EQ(model.archive(), 1.0);
    EXPECT_EQ(signals, 3);

    // Ending signals once, the fourth time in all, and forgets the recorded time. That is why 0.3
    // is shown next although the clock has not moved since 1.0.
    model.setzeArchive(std::nullopt);
    EXPECT_EQ(model.archive(), std::nullopt);
    EXPECT_EQ(signals, 4);
    // Right after the end a new run shows its first value at once.
    model.setzeArchive(0.3);
    EXPECT_EQ(model.archive(), 0.3);
}

TEST_F(ProgressModelTest, EndingWhileIdleOnlyForgetsTheTime) {
    model.setzeArchive(0.5);
    // Setting the value directly leaves the throttle's time alone, so 0.3 is refused 10 ms later
    // although nothing is shown.
    model.setArchive(std::nullopt);  // idle, with the time of 0.5 still recorded
    now += 10ms;
    model.setzeArchive(0.3);
    EXPECT_EQ(model.archive(), std::nullopt) << "held back by the recorded time";

    int signals = 0;
    model.archiveChanged.connect([&] { ++signals; });
    // Nothing visible changes, hence no signal, but the recorded time is dropped and 0.3 passes
    // without the clock moving.
    model.setzeArchive(std::nullopt);
    EXPECT_EQ(signals, 0) << "nothing to end";
    model.setzeArchive(0.3);
    EXPECT_EQ(model.archive(), 0.3);
    EXPECT_EQ(signals, 1);
}

TEST_F(ProgressModelTest, SharedModelTakesAnInjectedClock) {
    auto& shared = KBFortschritt::shared();
    EXPECT_EQ(&shared, &KBFortschritt::shared());
    auto fixed = KBFortschritt::Clock::time_point{} + 5h;
    shared.useClock([&] { return fixed; });
    // gedrosselt() only decides and sets nothing, so the shown value is passed by hand. At the
    // same instant 0.6 is refused; 150 ms later it passes.
    EXPECT_EQ(shared.gedrosselt(0.4, 0.1, "test-key"), 0.4);
    EXPECT_EQ(shared.gedrosselt(0.6, 0.4, "test-key"), std::nullopt);
    fixed += 150ms;
    EXPECT_EQ(shared.gedrosselt(0.6, 0.4, "test-key"), 0.6);
    // The shared model outlives this test, while its clock refers to a local variable. The clock
    // must be replaced before that variable goes away.
    shared.useClock({});
}

}  // namespace
}  // namespace kelvane
