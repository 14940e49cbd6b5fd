// The trace window offscreen on a real store: its three states, the toolbar toggle, the
// header's controls, the tab picker and the Hints tab with its actions.
#include "Kelvane/chat/ui/ChatAnswerRules.h"
#include "Kelvane/trace/ui/AnswerTraceView.h"
#include "Kelvane/trace/ui/RerunSheet.h"
#include "Kelvane/trace/ui/TraceComparisonView.h"
#include "Kelvane/ui/ContentUnavailableView.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/Kelvane/trace/ui/HandWorker.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace kelvane::testing {
namespace {

// Each test opens real view widgets on a store it fills first, with reads held in the worker until
// they are run by hand. The two callbacks that lead out of the window only record their calls in
// openedTabs and settingsOpened, so tests can check where an action went.
struct AnswerTraceViewTest : ::testing::Test, TraceStoreFixture {
    SettingsStore settings{home.path() / "settings.json", nullptr};
    HandWorker worker;
    MainExecutor main;
    std::vector<std::pair<std::string, std::string>> openedTabs;
    int settingsOpened = 0;

    AnswerTraceView::Services services() {
        // The initialiser is positional: the first braces are the view model's services, and the
        // rest start out empty. The callbacks capture this fixture, so a view must not outlive it;
        // views held in locals of a test body are destroyed before it.
        AnswerTraceView::Services s{{store, settings, worker, main}, {}, {}, {}, {}, {}, {}, {}, {}};
        s.openProjectTab = [this](const std::string& id, const std::string& tab) { openedTabs.emplace_back(id, tab); };
        s.openSettings = [this] { ++settingsOpened; };
        return s;
    }
    // Opening a view starts its load, so no test here calls load(). With finish set to false the
    // read stays queued and the view remains in its loading state.
    std::unique_ptr<AnswerTraceView> open(AnswerTraceTarget target, bool finish = true) {
        auto view = std::make_unique<AnswerTraceView>(services(), std::move(target));
        if (finish) {
            worker.runAll();
            main.drain();
        }
        return view;
    }
    template <typename T>
    static T* child(QWidget& view, const char* name) {
        // The search goes through all descendants and gives null when no object has both the name
        // and the type T. Some tests rely on that null to prove that a widget is absent.
        return view.findChild<T*>(QString::fromLatin1(name));
    }
    static QString shown(AnswerTraceView& view) {
        // The window's state is read from the page on top of the main stack: trace-loading,
        // trace-loaded or trace-failed.
        return child<QStackedWidget>(view, "trace-main")->currentWidget()->objectName();
    }
};

TEST_F(AnswerTraceViewTest, ShowsTheSpinnerUntilTheTraceIsThere) {
    addRequest("R1", "Due on Friday.", sampleTrace("What is due?").jsonString(false));
    auto view = open({std::nullopt, std::nullopt, "R1"}, false);
    EXPECT_EQ(shown(*view), "trace-loading");
    worker.runAll();
    main.drain();
    EXPECT_EQ(shown(*view), "trace-loaded");
    EXPECT_EQ(child<QLabel>(*view, "trace-question")->text(), "What is due?");
    // These are lower bounds, so a larger minimum size also passes.
    EXPECT_GE(child<QStackedWidget>(*view, "trace-main")->minimumWidth(), 820);
    EXPECT_GE(child<QStackedWidget>(*view, "trace-main")->minimumHeight(), 560);
}

// The trace of a question of megabytes opens and shows every tab: each label holds the start
// of the long texts and says that they are shortened, none the whole question.
TEST_F(AnswerTraceViewTest, ATraceOfAQuestionOfMegabytesShowsEveryTab) {
    // The sentence has 49 bytes, so the loop stops after 102041 rounds at 5000009 bytes, the first
    // length that is not below five million.
    std::string question;
    while (question.size() < 5'000'000) question += "The lease of the flat, the deposit and the keys. ";
    addRequest("R1", "Due on Friday.", sampleTrace(question).jsonString(false));
    auto view = open({std::nullopt, std::nullopt, "R1"});
    view->resize(1000, 700);
    // The view is really shown and its events processed, so that layout and painting also meet the
    // long question.
    view->show();
    QApplication::processEvents();
    ASSERT_EQ(shown(*view), "trace-loaded");
    EXPECT_TRUE(child<QLabel>(*view, "trace-question")->text().startsWith(QStringLiteral("The lease of the flat")));
    auto* tabs = child<QTabBar>(*view, "trace-tabs");
    ASSERT_NE(tabs, nullptr);
    bool said = false;
    for (int i = 0; i < tabs->count(); ++i) {
        SCOPED_TRACE(tabs->tabText(i).toStdString());
        tabs->setCurrentIndex(i);
        // Selecting a tab may queue work, so the worker and main run again before the labels are
        // read.
        worker.runAll();
        main.drain();
        QApplication::processEvents();
        // The search covers the whole view on every round, header included, not just the selected
        // tab. The limit is tied to shownCharacters, so it follows a change of that constant.
        for (auto* label : view->findChildren<QLabel*>()) {
            EXPECT_LE(label->text().size(), 3 * static_cast<qsizetype>(ChatAnswerRules::shownCharacters))
                << label->objectName().toStdString();
            // One label on one of the tabs is enough, so the flag is collected over all rounds and
            // checked after the loop.
            said = said || label->text().contains(QStringLiteral("Shortened in the window"));
        }
    }
    EXPECT_TRUE(said) << "no label says the question is shortened";
}

TEST_F(AnswerTraceViewTest, AnAnswerWithoutTraceShowsTheFailedState) {
    addMessage("old", "Answered before traces.", std::nullopt);
    auto view = open({traceSession, "old", std::nullopt});
    ASSERT_EQ(shown(*view), "trace-failed");
    // The page in the stack is itself the ContentUnavailableView, so the same name finds it with
    // its own type.
    auto* failed = child<ContentUnavailableView>(*view, "trace-failed");
    EXPECT_EQ(failed->title(), "No trace for this answer");
    EXPECT_EQ(failed->symbol(), "waveform.path.ecg");
    EXPECT_EQ(failed->description(), "Answers given before the trace existed have no record.");
}

TEST_F(AnswerTraceViewTest, TheToolbarToggleFlipsTheDrawerInEveryState) {
    // A target with only a session fails at once, which shows that the toggle does not need a
    // loaded trace.
    auto view = open({traceSession, std::nullopt, std::nullopt});
    EXPECT_EQ(shown(*view), "trace-failed");
    auto* toggle = child<QAction>(*view, "trace-flow-toggle");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), "How the Chat Works");
    // The drawer starts open in fresh settings, so the first trigger closes it and the second
    // brings it back.
    toggle->trigger();
    EXPECT_FALSE(view->model().flowDrawerOpen());
    toggle->trigger();
    EXPECT_TRUE(view->model().flowDrawerOpen());
}

TEST_F(AnswerTraceViewTest, HeaderControls) {
    addRequest("R1", "a", sampleTrace("What is due?").jsonString(false));
    auto view = open({std::nullopt, std::nullopt, "R1"});
    auto* rerun = child<QPushButton>(*view, "trace-rerun");
    // isHidden() is used because this test never shows the view: isVisible() is false for a child
    // of a window that is not shown, while isHidden() tells whether the widget itself was hidden.
    // The sheet can be visible below because it is a window of its own.
    EXPECT_FALSE(rerun->isHidden());
    EXPECT_TRUE(rerun->isEnabled());
    rerun->click();
    EXPECT_TRUE(view->model().showRerun());
    auto* sheet = view->findChild<RerunSheet*>("trace-rerun-sheet");
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    rerun->click();  // one sheet at a time
    EXPECT_EQ(view->findChildren<RerunSheet*>("trace-rerun-sheet").size(), 1);
    QTest::keyClick(sheet, Qt::Key_Escape);
    // Closing the sheet by key must also reset the model's flag, not just hide the widget, or the
    // model would still report an open sheet.
    EXPECT_FALSE(view->model().showRerun());
    EXPECT_FALSE(sheet->isVisible());

    auto* menu = child<QToolButton>(*view, "trace-export")->menu();
    ASSERT_NE(menu, nullptr);
    QStringList items;
    // Separators have no text of their own and are written as "-", so one comparison checks both
    // order and grouping.
    for (auto* action : menu->actions()) items << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(items, (QStringList{"Copy JSON", "-", "Export as JSON …", "Export as Markdown …"}));

    // The sample trace has no hits, hence the zeros. Only the start is compared, which leaves the
    // text after the prompt count open.
    EXPECT_TRUE(
        child<QLabel>(*view, "trace-summary")->text().startsWith("0 hits, 0 filtered, 0 companions · prompt 1200"));
    auto* note = child<QLabel>(*view, "trace-export-note");
    EXPECT_TRUE(note->isHidden());
    view->model().setExportNote("Exported to answer-trace.md.");
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(note->text(), "Exported to answer-trace.md.");

    auto* explanations = child<QCheckBox>(*view, "trace-explanations-toggle");
    EXPECT_EQ(explanations->text(), "Explanations");
    EXPECT_TRUE(explanations->isChecked());
    // The click passes through the model into the settings, and both show the new value without
    // any executor being drained.
    explanations->click();
    EXPECT_FALSE(view->model().showExplanations());
    EXPECT_EQ(settings.object(AnswerTraceViewModel::showExplanationsKey), nlohmann::json(false));
}

TEST_F(AnswerTraceViewTest, WithoutATraceTheReRunButtonIsHiddenAndOpensNothing) {
    addRequest("R1", "a", sampleTrace("What is due?").jsonString(false));
    auto view = open({std::nullopt, std::nullopt, "R1"}, false);
    EXPECT_TRUE(child<QPushButton>(*view, "trace-rerun")->isHidden());
    // Setting the flag directly goes past the hidden button. The view opens no sheet and puts the
    // flag back to false, so it cannot stay on with nothing shown.
    view->model().setShowRerun(true);
    EXPECT_EQ(view->findChild<RerunSheet*>(), nullptr);
    EXPECT_FALSE(view->model().showRerun());

    // No message with this id was added, so this load ends without a trace.
    auto failed = open({traceSession, "none", std::nullopt});
    EXPECT_TRUE(child<QPushButton>(*failed, "trace-rerun")->isHidden());
}

TEST_F(AnswerTraceViewTest, TheCompareTabShowsBothSidesAndANewResultReplacesIt) {
    AnswerTrace recorded = sampleTrace("Q");
    AnswerTrace::Hit shared;
    shared.rank = 1;
    shared.docId = "lease";
    shared.filename = "lease.pdf";
    shared.kind = "content";
    shared.score = 0.8123f;
    // The copies keep the score and kind. The recorded side ends up with lease at rank 1, rules at
    // rank 2 and lease again at rank 3, this time filtered.
    AnswerTrace::Hit own = shared;
    own.rank = 2;
    own.docId = "rules";
    own.filename = "a-very-long-file-name-that-will-not-fit-in-the-column-at-all-rules.pdf";
    AnswerTrace::Hit filtered = shared;
    filtered.rank = 3;
    filtered.filtered = true;
    recorded.hits = {shared, own, filtered};
    addRequest("R1", "# Recorded\n**bold** answer", recorded.jsonString(false));
    auto view = open({std::nullopt, std::nullopt, "R1"});
    // The new run differs from the recorded one only in its hits and the requested k, so just the
    // rows for these two may be marked below.
    AnswerTrace fresh = recorded;
    fresh.hits = {shared};
    fresh.requestedK = 3;
    view->model().setComparison({fresh, "Fresh *answer*", "Re-run \u00B7 k 3"});
    auto* compare = view->findChild<TraceComparisonView*>("trace-tab-6");
    ASSERT_NE(compare, nullptr);
    EXPECT_EQ(child<QLabel>(*compare, "trace-compare-left-label")->text(), "This answer");
    EXPECT_EQ(child<QLabel>(*compare, "trace-compare-right-label")->text(), "Re-run \u00B7 k 3");
    auto* table = child<QWidget>(*compare, "trace-compare-table");
    // Only direct children count as rows; a deeper search would also return the labels inside
    // them.
    const auto rows = table->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(rows.size(), 14);
    QStringList marked;
    for (QWidget* row : rows)
        if (row->findChild<QLabel*>("right")->property("differs").toBool())
            marked << row->findChild<QLabel*>("name")->text();
    EXPECT_EQ(marked, (QStringList{"k", "Hits / filtered / companions"}));

    // Gives one entry per row, with an empty string for a row without a mark label, so positions
    // match the order of the hits. It captures compare by reference and therefore follows the
    // reassignment further down.
    const auto marks = [&](const char* list) {
        QStringList out;
        auto* side = child<QWidget>(*compare, list);
        for (QWidget* row : side->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            auto* mark = row->findChild<QLabel*>("mark");
            out << (mark ? mark->text() : QString());
        }
        return out;
    };
    // On the left, lease is also in the new run and has no mark, rules is missing there, and the
    // third hit was filtered.
    EXPECT_EQ(marks("trace-compare-left-hits"), (QStringList{"", "only here", "filtered"}));
    EXPECT_EQ(marks("trace-compare-right-hits"), (QStringList{""}));
    auto* leftHits = child<QWidget>(*compare, "trace-compare-left-hits");
    // The score 0.8123 is shown with three decimals. findChild gives one match, and the hits on
    // this side share the same score.
    EXPECT_EQ(leftHits->findChild<QLabel*>("score")->text(), "0.812");
    EXPECT_EQ(child<QWidget>(*compare, "trace-compare-left-answer")->findChild<QLabel*>("text")->text(),
              "# Recorded\n**bold** answer");
    // As plain text the Markdown signs of the answer stay visible and are not rendered.
    EXPECT_EQ(child<QWidget>(*compare, "trace-compare-left-answer")->findChild<QLabel*>("text")->textFormat(),
              Qt::PlainText);
    EXPECT_EQ(child<QWidget>(*compare, "trace-compare-right-answer")->findChild<QLabel*>("text")->text(),
              "Fresh *answer*");

    // A second result while the tab is shown; a side without hits shows "–".
    fresh.hits.clear();
    view->model().setComparison({fresh, "Second", "Re-run \u00B7 k 4"});
    // The tab is looked up again because the new result may have replaced the widget, which would
    // leave the old pointer dangling.
    compare = view->findChild<TraceComparisonView*>("trace-tab-6");
    ASSERT_NE(compare, nullptr);
    EXPECT_EQ(child<QLabel>(*compare, "trace-compare-right-label")->text(), "Re-run \u00B7 k 4");
    EXPECT_NE(child<QWidget>(*compare, "trace-compare-right-hits")->findChild<QLabel*>("trace-compare-no-hits"),
              nullptr);
    // With nothing on the right, lease now becomes "only here" too. The third hit is also missing
    // there but keeps "filtered", so that mark wins over "only here".
    EXPECT_EQ(marks("trace-compare-left-hits"), (QStringList{"only here", "only here", "filtered"}));
    EXPECT_EQ(child<QTabBar>(*view, "trace-tabs")->tabText(6), "Compare");
    EXPECT_EQ(child<QTabBar>(*view, "trace-tabs")->currentIndex(), 6);
}

TEST_F(AnswerTraceViewTest, TheTabPickerOffersCompareOnlyWithAComparison) {
    AnswerTrace trace = sampleTrace("Q");
    // This stop reason gives the single hint counted in "Hints (1)". Both estimate flags are
    // turned off because estimated token counts bring a hint of their own.
    trace.model.stopReason = "length";
    trace.promptTokensEstimated = false;
    trace.model.tokensEstimated = false;
    addRequest("R1", "a", trace.jsonString(false));
    auto view = open({std::nullopt, std::nullopt, "R1"});
    auto* tabs = child<QTabBar>(*view, "trace-tabs");
    ASSERT_EQ(tabs->count(), 6);
    EXPECT_EQ(tabs->currentIndex(), 1);
    EXPECT_EQ(tabs->tabText(0), "Request");
    EXPECT_EQ(tabs->tabText(5), "Hints (1)");
    // The bar and the model follow each other: here a choice in the bar reaches the model, and the
    // next step goes the other way.
    tabs->setCurrentIndex(3);
    EXPECT_EQ(view->model().tab(), 3);
    // Without a comparison the bar has no index 6, so the bar and the content both fall back to
    // the hints at 5.
    view->model().setTab(6);
    EXPECT_EQ(tabs->currentIndex(), 5);
    EXPECT_EQ(child<QStackedWidget>(*view, "trace-content")->currentWidget()->objectName(), "trace-tab-5");
    // The comparison adds the seventh tab and selects it without a further call to setTab().
    view->model().setComparison({trace, "b", "Re-run"});
    ASSERT_EQ(tabs->count(), 7);
    EXPECT_EQ(tabs->tabText(6), "Compare");
    EXPECT_EQ(tabs->currentIndex(), 6);
}

TEST_F(AnswerTraceViewTest, TheHintsTabWithoutHints) {
    AnswerTrace trace = sampleTrace("Q");
    // With the estimate flags off, the sample's numbers give no hint at all, which is what the
    // empty text needs.
    trace.promptTokensEstimated = false;
    trace.model.tokensEstimated = false;
    addRequest("R1", "a", trace.jsonString(false));
    auto view = open({std::nullopt, std::nullopt, "R1"});
    view->model().setTab(5);
    EXPECT_EQ(child<QLabel>(*view, "trace-hints-empty-text")->text(), "Nothing stands out in this answer's numbers.");
    EXPECT_EQ(child<QWidget>(*view, "trace-hint-0"), nullptr);
    // The stage explanations do not depend on hints and stay on the tab when there are none.
    EXPECT_EQ(child<QLabel>(*view, "trace-stages-heading")->text(), "How each stage works");
}

TEST_F(AnswerTraceViewTest, HintActionsOpenTheStoreOrTheSettings) {
    AnswerTrace trace = sampleTrace("Q");
    // The estimate flags stay as the sample sets them, so together with these two values the trace
    // gives three hints.
    trace.model.firstTokenMs = 6000;    // expert settings
    trace.model.stopReason = "length";  // no action
    addRequest("R1", "a", trace.jsonString(false));

    auto view = open({std::nullopt, std::nullopt, "R1"});
    view->model().setTab(5);
    // The stop reason (a warning without action), the estimate (Settings), the prompt time (expert).
    EXPECT_EQ(child<QFrame>(*view, "trace-hint-0")->property("severity").toString(), "warning");
    EXPECT_EQ(child<QFrame>(*view, "trace-hint-1")->property("severity").toString(), "info");
    // Buttons carry the index of their hint, so a hint without an action leaves a gap in the
    // numbers and the next button is still 1.
    EXPECT_EQ(child<QPushButton>(*view, "trace-hint-action-0"), nullptr);
    auto* estimate = child<QPushButton>(*view, "trace-hint-action-1");
    ASSERT_NE(estimate, nullptr);
    EXPECT_EQ(estimate->text(), "Open Settings");
    auto* expert = child<QPushButton>(*view, "trace-hint-action-2");
    ASSERT_NE(expert, nullptr);
    EXPECT_EQ(expert->text(), "Open the knowledge store's expert settings");
    estimate->click();
    expert->click();
    // Each button leads to one place: the expert action opens a tab of the store, and the estimate
    // action opens the general settings once.
    EXPECT_EQ(openedTabs, (std::vector<std::pair<std::string, std::string>>{{traceStore, "expert"}}));
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(AnswerTraceViewTest, WithoutAStoreIdTheStoreActionsOpenTheSettings) {
    addRequest("R1", "a", sampleTrace("Q").jsonString(false));
    auto view = open({std::nullopt, std::nullopt, "R1"});
    ASSERT_TRUE(view->model().projectId());
    // The second view fails without a store id. Both views report to the same recorders, so the
    // order of the calls and checks below matters.
    auto none = open({traceSession, std::nullopt, std::nullopt});
    ASSERT_FALSE(none->model().projectId());
    // Without an id there is no store tab to open, so both store actions fall back to the general
    // settings and the counter reaches 2.
    none->perform(AnswerTraceHints::Action::projectExpert);
    none->perform(AnswerTraceHints::Action::projectSettings);
    EXPECT_TRUE(openedTabs.empty());
    EXPECT_EQ(settingsOpened, 2);
    // The same action with an id opens the store's own settings tab instead.
    view->perform(AnswerTraceHints::Action::projectSettings);
    EXPECT_EQ(openedTabs, (std::vector<std::pair<std::string, std::string>>{{traceStore, "settings"}}));
}

TEST_F(AnswerTraceViewTest, TheSceneShowsAWindowPerTargetAndThePlaceholderWithoutOne) {
    SceneRegistry scenes;
    AnswerTraceView::registerScene(scenes, services());
    // The test takes ownership of the widgets that open() returns. The registry is declared first,
    // so it is destroyed after them.
    std::unique_ptr<QWidget> placeholder(scenes.open("answer-trace"));
    EXPECT_EQ(dynamic_cast<AnswerTraceView*>(placeholder.get()), nullptr);
    ASSERT_NE(placeholder->findChild<ContentUnavailableView*>(), nullptr);
    EXPECT_EQ(placeholder->findChild<ContentUnavailableView*>()->title(), "No answer");
    // R9 is not in the store: a target alone decides that a trace window opens, whatever its load
    // finds later.
    std::unique_ptr<QWidget> window(scenes.open("answer-trace", AnswerTraceTarget{std::nullopt, std::nullopt, "R9"}));
    EXPECT_NE(dynamic_cast<AnswerTraceView*>(window.get()), nullptr);
    // The same target gives back the window that is already open. The pointer is only compared,
    // since window owns it and a second owner would delete it twice.
    EXPECT_EQ(scenes.open("answer-trace", AnswerTraceTarget{std::nullopt, std::nullopt, "R9"}), window.get());
}

}  // namespace
}  // namespace kelvane::testing
