// The explanation drawer in a trace window offscreen: shown with the switch, closed in every
// window at once, the walkthrough with its buttons and Return, the pinned card scrolled to
// the top, the trace links and the settings link.
#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "Kelvane/trace/ui/AnswerTraceView.h"
#include "Kelvane/trace/ui/FlowHighlighter.h"
#include "Kelvane/trace/ui/TraceFlowDrawer.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/Kelvane/trace/FullTraceFixture.h"
#include "tests/Kelvane/trace/ui/HandWorker.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace kelvane::testing {
namespace {

// Opens trace windows offscreen on one recorded request and checks their explanation drawer. The
// windows share the store, settings, worker and main executor, so a drawer switched in one shows
// up in the others once deliverSettings() has run. Loading needs the worker first and then the
// main executor, which open() does before showing the view. Delayed work follows a hand-moved
// clock, so flashes and scrolling change only through advance(). Links and the settings button end
// in callbacks that record what they were given.
struct TraceFlowDrawerTest : ::testing::Test, TraceStoreFixture {
    SettingsStore settings{home.path() / "settings.json", nullptr};
    HandWorker worker;
    MainExecutor main;
    MainExecutor::Clock::time_point now{};
    SettingsWindowState settingsWindow{settings, main};
    std::vector<std::string> browsed;
    std::vector<bool> settingsOpenedWithDrawer;

    TraceFlowDrawerTest() {
        main.useClock([this] { return now; });
        addRequest("R1", "Shown.", fullTrace().jsonString(false));
    }
    std::unique_ptr<AnswerTraceView> open() {
        AnswerTraceView::Services s{{store, settings, worker, main}, {}, {}, {}, {}, {}, &settingsWindow, {}, {}};
        // Stores the state of the settings drawer at the moment of the call, so a test can tell
        // that it was opened before the window was asked for.
        s.openSettings = [this] { settingsOpenedWithDrawer.push_back(settingsWindow.flowDrawerOpen()); };
        s.openInBrowser = [this](const std::string& url) { browsed.push_back(url); };
        auto view = std::make_unique<AnswerTraceView>(s, AnswerTraceTarget{std::nullopt, std::nullopt, "R1"});
        worker.runAll();
        main.drain();
        view->resize(1300, 800);
        view->show();
        return view;
    }
    // Moves the clock before draining, so that work falling due within the step runs in this call.
    void advance(std::chrono::milliseconds by) {
        now += by;
        main.drain();
    }
    // Settings report their changes on the application's main executor.
    static void deliverSettings() { MainExecutor::shared().drain(); }
    template <typename T = QWidget>
    static T* in(QWidget* parent, const char* name) {
        // Searches all descendants and gives null when there is no match, which the tests use to
        // check that a widget is gone.
        return parent->findChild<T*>(QString::fromLatin1(name));
    }
};

TEST_F(TraceFlowDrawerTest, ClosingTheDrawerClosesItInEveryWindow) {
    auto first = open();
    auto second = open();
    ASSERT_NE(first->drawer(), nullptr);
    ASSERT_NE(second->drawer(), nullptr);
    EXPECT_EQ(first->drawer()->width(), 360);
    EXPECT_FALSE(in(first.get(), "trace-drawer-divider")->isHidden());
    EXPECT_EQ(in<QLabel>(first->drawer(), "trace-flow-title")->text(), "How the Chat Works");

    in<QToolButton>(first->drawer(), "trace-flow-close")->click();
    deliverSettings();
    EXPECT_EQ(first->drawer(), nullptr);
    EXPECT_EQ(second->drawer(), nullptr);
    EXPECT_TRUE(in(first.get(), "trace-drawer-divider")->isHidden());
    // A window opened later also starts without the drawer, since the choice lives in the shared
    // settings and not in a window.
    auto third = open();
    EXPECT_EQ(third->drawer(), nullptr);

    // A QAction is not a QWidget, so the default type of in() would not find it.
    in<QAction>(third.get(), "trace-flow-toggle")->trigger();
    deliverSettings();
    EXPECT_NE(first->drawer(), nullptr);
    EXPECT_NE(third->drawer(), nullptr);
}

TEST_F(TraceFlowDrawerTest, TheWalkthrough) {
    auto view = open();
    // Qt's shortcut and focus handling depends on the active window, and Return is sent to this
    // view below.
    QApplication::setActiveWindow(view.get());
    TraceFlowDrawer* drawer = view->drawer();
    auto& highlight = view->model().flowHighlight();
    ASSERT_NE(in(drawer, "trace-walkthrough-start"), nullptr);
    EXPECT_EQ(in(drawer, "trace-walkthrough-back"), nullptr);
    in<QPushButton>(drawer, "trace-walkthrough-start")->click();
    // Widgets released with deleteLater() remain children until this event is handled, and no
    // event loop runs here. Without it the lookups could still find buttons of the previous step.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Both lists start with what step 1 shows; the five rounds of the loop bring them to six
    // entries.
    std::vector<int> tabs{view->model().tab()};
    std::vector<std::string> flashed{highlight.current().value_or("")};
    EXPECT_EQ(highlight.pinned(), "step1");
    EXPECT_FALSE(in<QToolButton>(drawer, "trace-walkthrough-back")->isEnabled());
    EXPECT_EQ(in<QLabel>(drawer, "trace-walkthrough-counter")->text(), "Step 1 of 6");
    EXPECT_EQ(in(drawer, "trace-walkthrough-start"), nullptr);
    for (int step = 1; step < 6; ++step) {
        // Steps 1, 3 and 5 advance by the button and steps 2 and 4 by Return, so both ways are
        // covered in one pass.
        if (step % 2 == 1) {
            in<QPushButton>(drawer, "trace-walkthrough-next")->click();
        } else {
            QTest::keyClick(view.get(), Qt::Key_Return);
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        tabs.push_back(view->model().tab());
        flashed.push_back(highlight.current().value_or(""));
        EXPECT_EQ(highlight.pinned(), "step" + std::to_string(step + 1));
    }
    // The tabs do not simply move forward: step 3 goes back to tab 0 before step 4 returns to tab
    // 1.
    EXPECT_EQ(tabs, (std::vector<int>{1, 1, 0, 1, 2, 4}));
    EXPECT_EQ(flashed, (std::vector<std::string>{"hits", "embedding", "rewritten", "minSimilarity", "promptParts",
                                                 "citations"}));
    EXPECT_EQ(in(drawer, "trace-walkthrough-next"), nullptr);
    ASSERT_NE(in(drawer, "trace-walkthrough-done"), nullptr);
    EXPECT_TRUE(in<QToolButton>(drawer, "trace-walkthrough-back")->isEnabled());
    in<QToolButton>(drawer, "trace-walkthrough-back")->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The index counts from 0 while the pins and the counter count from 1, so going back from step
    // 6 gives 4, which is "step5".
    EXPECT_EQ(drawer->stepIndex(), 4);
    EXPECT_EQ(view->model().tab(), 2);
    drawer->show(5);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // On the last step Return ends the walkthrough instead of advancing.
    QTest::keyClick(view.get(), Qt::Key_Return);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(drawer->stepIndex(), std::nullopt);
    EXPECT_EQ(highlight.pinned(), std::nullopt);
    // The flash of the last step runs out on its own.
    EXPECT_EQ(highlight.current(), "citations");
    ASSERT_NE(in(drawer, "trace-walkthrough-start"), nullptr);

    // Out of range changes nothing; the end button ends.
    drawer->show(-1);
    // Valid indexes are 0 to 5, so -1 and 6 are the nearest values outside.
    drawer->show(6);
    EXPECT_EQ(drawer->stepIndex(), std::nullopt);
    // Starts the walkthrough in the middle, without the start button, so that the end button is
    // there before the last step.
    drawer->show(2);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    in<QToolButton>(drawer, "trace-walkthrough-end")->click();
    EXPECT_EQ(drawer->stepIndex(), std::nullopt);
    EXPECT_EQ(highlight.pinned(), std::nullopt);
}

TEST_F(TraceFlowDrawerTest, ThePinnedCardComesToTheTopAndClosingClearsThePin) {
    auto view = open();
    // Makes the window too low for the drawer's cards; without a scroll range the position checks
    // would prove nothing.
    view->resize(1300, 420);
    QApplication::processEvents();
    TraceFlowDrawer* drawer = view->drawer();
    auto* bar = drawer->scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Index 3 is the card "step4". It is highlighted at once, while the scrolling waits 80 ms:
    // nothing has moved at 79, and one more millisecond brings it.
    drawer->show(3);
    EXPECT_EQ(bar->value(), 0);
    auto* overlay = drawer->highlighter().overlay("step4");
    ASSERT_NE(overlay, nullptr);
    EXPECT_TRUE(overlay->highlighted());
    advance(std::chrono::milliseconds(79));
    EXPECT_EQ(bar->value(), 0);
    advance(std::chrono::milliseconds(1));
    auto* card = in(drawer, "trace-flow-step4");
    // A card near the end cannot reach the top, so the expected position is capped: a card at 500
    // with a maximum of 420 stops at 420.
    EXPECT_EQ(bar->value(), std::min(bar->maximum(), card->mapTo(drawer->scrollArea()->widget(), QPoint(0, 0)).y()));
    EXPECT_GT(bar->value(), 0);

    view->model().setFlowDrawerOpen(false);
    deliverSettings();
    EXPECT_EQ(view->drawer(), nullptr);
    EXPECT_EQ(view->model().flowHighlight().pinned(), std::nullopt);
    // The reopened drawer starts afresh, with no step and the start button showing, although the
    // walkthrough was at step 4 when it closed.
    view->model().setFlowDrawerOpen(true);
    deliverSettings();
    ASSERT_NE(view->drawer(), nullptr);
    EXPECT_EQ(view->drawer()->stepIndex(), std::nullopt);
    EXPECT_NE(in(view->drawer(), "trace-walkthrough-start"), nullptr);
}

TEST_F(TraceFlowDrawerTest, TraceLinks) {
    auto view = open();
    auto& highlight = view->model().flowHighlight();
    // A pin set beforehand shows that links change the flash and the tab but leave the pin alone.
    highlight.setPinned("step2");
    struct Case {
        const char* link;
        bool handled;
        int tab;
        std::optional<std::string> current;
    };
    // Names match without regard to case, as QUrl lower-cases a host: "minsimilarity" has to lead
    // to "minSimilarity". None of the handled links leads to tab 3, the tab set before each case,
    // so staying there means the link moved nothing.
    const std::vector<Case> cases{
        {"kv-trace://HITS", true, 1, "hits"},
        {"kv-trace://minsimilarity", true, 1, "minSimilarity"},
        {"kv-trace://citations", true, 4, "citations"},
        {"kv-trace://hints", true, 5, "hints"},
        {"kv-trace://nothing", false, 3, std::nullopt},
        {"kv-trace:", false, 3, std::nullopt},
        {"kv-settings://hits", false, 3, std::nullopt},
        {"https://example.org/help", false, 3, std::nullopt},
        {"mailto:someone@example.org", false, 3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        view->model().setTab(3);
        highlight.setCurrent(std::nullopt);
        EXPECT_EQ(view->handleTraceLink(QUrl(c.link)), c.handled);
        EXPECT_EQ(view->model().tab(), c.tab);
        EXPECT_EQ(highlight.current(), c.current);
        EXPECT_EQ(highlight.pinned(), "step2");
    }
    // The web link reports false like the other unhandled ones, yet it is the only one passed to
    // the browser.
    EXPECT_EQ(browsed, (std::vector<std::string>{"https://example.org/help"}));

    // The words of a step text lead there too.
    auto* text = in<QLabel>(in(view->drawer(), "trace-flow-step4"), "trace-flow-step-text");
    EXPECT_TRUE(text->text().contains("<a href=\"kv-trace://minSimilarity\">minimum similarity 0.30</a>"));
    // Stands in for a click on the link in the label.
    Q_EMIT text->linkActivated("kv-trace://k");
    EXPECT_EQ(view->model().tab(), 1);
    EXPECT_EQ(highlight.current(), "k");
    // The flash ends by the hand-moved clock, with no real waiting.
    advance(std::chrono::seconds(3));
    EXPECT_EQ(highlight.current(), std::nullopt);
}

TEST_F(TraceFlowDrawerTest, TheSettingsLinkOpensTheSettingsWithTheirDrawer) {
    auto view = open();
    // Closed first, so that the recorded true can only come from the click.
    settingsWindow.setFlowDrawerOpen(false);
    in<QPushButton>(view->drawer(), "trace-flow-open-settings")->click();
    EXPECT_EQ(settingsOpenedWithDrawer, (std::vector<bool>{true}));
    EXPECT_EQ(settings.object(SettingsWindowState::flowDrawerOpenKey), nlohmann::json(true));
}

}  // namespace
}  // namespace kelvane::testing
