// The trace window's state on a real store and settings: loading by target, the tab
// rules, the switches every window shares, and scrolling after a highlight.
#include "Kelvane/trace/ui/AnswerTraceViewModel.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/Kelvane/trace/ui/HandWorker.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace kelvane::testing {
namespace {

using Phase = AnswerTraceViewModel::Phase;
using Tab = AnswerTraceViewModel::Tab;

// The store and settings are real, while the worker and the clock move only when a test moves
// them. A load therefore stops at two points: the read waits in the worker, then its result waits
// in main. TraceStoreFixture is a base class, so home exists before settings takes its path from
// it.
struct AnswerTraceViewModelTest : ::testing::Test, TraceStoreFixture {
    SettingsStore settings{home.path() / "settings.json", nullptr};
    HandWorker worker;
    MainExecutor main;
    MainExecutor::Clock::time_point now{};

    AnswerTraceViewModelTest() {
        main.useClock([this] { return now; });
    }
    std::unique_ptr<AnswerTraceViewModel> make(AnswerTraceTarget target) {
        return std::make_unique<AnswerTraceViewModel>(AnswerTraceViewModel::Services{store, settings, worker, main},
                                                      std::move(target));
    }
    // The order matters: the worker's jobs put their results on main, so draining first would
    // leave the results undelivered.
    void finish() {
        worker.runAll();
        main.drain();
    }
    // The clock moves before the drain, so work due exactly at the new time runs within the same
    // call.
    void advance(std::chrono::milliseconds by) {
        now += by;
        main.drain();
    }
    // Settings report their changes on the application's main executor.
    static void deliverSettings() { MainExecutor::shared().drain(); }
};

TEST_F(AnswerTraceViewModelTest, ATargetWithOnlyASessionFailsWithoutReadingTheStore) {
    auto model = make({traceSession, std::nullopt, std::nullopt});
    QSignalSpy loaded(model.get(), &AnswerTraceViewModel::loadChanged);
    model->load();
    // Nothing is queued and finish() is not called: the failure is decided inside load() itself
    // and still announced once.
    EXPECT_EQ(worker.pending(), 0u);
    EXPECT_EQ(model->phase(), Phase::failed);
    EXPECT_EQ(loaded.count(), 1);
}

TEST_F(AnswerTraceViewModelTest, ASlowStoreKeepsTheWindowLoading) {
    addRequest("R1", "Due on Friday.", sampleTrace("What is due?").jsonString(false));
    auto model = make({traceSession, "M1", "R1"});
    model->load();
    // Draining main alone cannot end the load, because the read has not run in the worker yet.
    main.drain();
    EXPECT_EQ(model->phase(), Phase::loading);
    EXPECT_FALSE(model->drawerShown());
    finish();
    ASSERT_EQ(model->phase(), Phase::loaded);
    EXPECT_EQ(model->trace()->question, "What is due?");
    EXPECT_EQ(model->answerText(), "Due on Friday.");
    EXPECT_EQ(model->projectId(), traceStore);
    EXPECT_TRUE(model->drawerShown());
}

TEST_F(AnswerTraceViewModelTest, AMessageWithoutTraceFailsAndKeepsItsStore) {
    addMessage("old", "Answered before traces.", std::nullopt);
    auto model = make({traceSession, "old", std::nullopt});
    model->load();
    finish();
    EXPECT_EQ(model->phase(), Phase::failed);
    // A failed phase does not mean an empty project id: the message was found, only its trace is
    // absent.
    EXPECT_EQ(model->projectId(), traceStore);
    EXPECT_FALSE(model->drawerShown());
}

TEST_F(AnswerTraceViewModelTest, AResultArrivingAfterTheWindowClosedIsDropped) {
    addRequest("R1", "a", sampleTrace("Q").jsonString(false));
    auto model = make({std::nullopt, std::nullopt, "R1"});
    model->load();
    // The model dies between queueing the read and running it. Both the read and its delivery then
    // run without a model, and the test passes by reaching its end.
    model.reset();
    finish();
    SUCCEED();
}

TEST_F(AnswerTraceViewModelTest, StartsOnTheDocumentsTabInTheRankOrder) {
    auto model = make({});
    // tab() is the raw number and shownTab() the tab that number resolves to. Both hold before any
    // load.
    EXPECT_EQ(model->tab(), 1);
    EXPECT_EQ(model->shownTab(), Tab::documents);
    ASSERT_EQ(model->hitSort().size(), 1u);
    EXPECT_EQ(model->hitSort()[0], (TraceHitSort{"rank", true}));
    EXPECT_FALSE(model->showRerun());
    EXPECT_FALSE(model->exportNote());
    EXPECT_FALSE(model->comparison());
    EXPECT_EQ(model->flowHighlight().current(), std::nullopt);
    EXPECT_EQ(model->flowHighlight().pinned(), std::nullopt);
}

TEST(AnswerTraceViewModelTabs, NumbersWithoutATabOfTheirOwnShowTheHints) {
    struct Case {
        int tab;
        bool comparison;
        Tab shown;
    };
    // Only 6 depends on the comparison: it gives compare with one and hints without. Numbers
    // outside the range, such as 9 and -1, give hints either way.
    const Case cases[] = {
        {0, false, Tab::request}, {1, false, Tab::documents}, {2, false, Tab::prompt}, {3, false, Tab::model},
        {4, false, Tab::result},  {5, false, Tab::hints},     {6, false, Tab::hints},  {6, true, Tab::compare},
        {9, false, Tab::hints},   {9, true, Tab::hints},      {-1, false, Tab::hints}, {5, true, Tab::hints},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tab << " " << c.comparison);
        EXPECT_EQ(AnswerTraceViewModel::shownTab(c.tab, c.comparison), c.shown);
    }
}

TEST_F(AnswerTraceViewModelTest, AComparisonReplacesTheLastAndSelectsItsTab) {
    auto model = make({});
    model->setTab(3);
    model->setComparison({sampleTrace("Q"), "first", "Re-run"});
    EXPECT_EQ(model->shownTab(), Tab::compare);
    // Leaving tab 6 first shows that the second comparison selects the tab again, not just the
    // first one.
    model->setTab(0);
    model->setComparison({sampleTrace("Q"), "second", "Re-run"});
    EXPECT_EQ(model->tab(), 6);
    EXPECT_EQ(model->comparison()->answer, "second");
}

TEST_F(AnswerTraceViewModelTest, TheSwitchesAreSharedByEveryWindow) {
    auto first = make({});
    auto second = make({});
    EXPECT_TRUE(first->flowDrawerOpen());
    EXPECT_TRUE(first->showExplanations());
    QSignalSpy drawer(second.get(), &AnswerTraceViewModel::flowDrawerOpenChanged);
    QSignalSpy explanations(second.get(), &AnswerTraceViewModel::showExplanationsChanged);
    first->setFlowDrawerOpen(false);
    first->setShowExplanations(false);
    // The second model's signals wait on the shared executor, so it is drained before they are
    // counted.
    deliverSettings();
    EXPECT_FALSE(second->flowDrawerOpen());
    EXPECT_FALSE(second->showExplanations());
    ASSERT_GE(drawer.count(), 1);
    EXPECT_FALSE(drawer.last().at(0).toBool());
    ASSERT_GE(explanations.count(), 1);
    EXPECT_FALSE(explanations.last().at(0).toBool());
    // A model made after the change starts from the stored values.
    auto third = make({});
    EXPECT_FALSE(third->flowDrawerOpen());
    EXPECT_FALSE(third->showExplanations());
    EXPECT_EQ(settings.object(AnswerTraceViewModel::flowDrawerOpenKey), nlohmann::json(false));
}

TEST_F(AnswerTraceViewModelTest, AStoredValueOfAnotherTypeReadsAsOn) {
    // The text "no" is not taken as false; a value that is not a boolean gives the default, on.
    settings.set(AnswerTraceViewModel::flowDrawerOpenKey, "no");
    EXPECT_TRUE(make({})->flowDrawerOpen());
}

TEST_F(AnswerTraceViewModelTest, AHighlightScrollsToItsElementEightyMillisecondsLater) {
    auto model = make({});
    QSignalSpy scrolls(model.get(), &AnswerTraceViewModel::scrollRequested);
    // Time passing without a highlight scrolls nowhere. The flash then comes at 1000 ms, so
    // nothing may happen at 1079 and the scroll is due at 1080.
    advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(scrolls.count(), 0);
    model->flowHighlight().flash("hits");
    advance(std::chrono::milliseconds(79));
    EXPECT_EQ(scrolls.count(), 0);
    advance(std::chrono::milliseconds(1));
    ASSERT_EQ(scrolls.count(), 1);
    EXPECT_EQ(scrolls.at(0).at(0).toString(), "hits");
    // A later key does not cancel the earlier scroll; clearing scrolls nowhere.
    model->flowHighlight().setCurrent("budget");
    model->flowHighlight().setCurrent("model");
    // Both keys were set at the same instant, so one step of 80 ms delivers both, in the order
    // they were set, and the count goes from 1 to 3.
    advance(std::chrono::milliseconds(80));
    ASSERT_EQ(scrolls.count(), 3);
    EXPECT_EQ(scrolls.at(1).at(0).toString(), "budget");
    EXPECT_EQ(scrolls.at(2).at(0).toString(), "model");
    model->flowHighlight().setCurrent(std::nullopt);
    // Five seconds is far beyond the delay, so a scroll caused by the clearing would have arrived
    // by now.
    advance(std::chrono::seconds(5));
    EXPECT_EQ(scrolls.count(), 3);
}

}  // namespace
}  // namespace kelvane::testing
