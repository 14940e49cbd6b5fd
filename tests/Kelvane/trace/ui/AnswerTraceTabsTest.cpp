// The trace window's tabs offscreen on a real store: value rows with their help, the
// Documents tab's figures, hit table and its order, the Prompt, Model and Result tabs,
// the export menu, and the drawer's highlight with its scrolling.
#include "Kelvane/chat/ui/ContextBarView.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/trace/AnswerTraceMarkdown.h"
#include "Kelvane/trace/TraceValues.h"
#include "Kelvane/trace/ui/AnswerTraceView.h"
#include "Kelvane/trace/ui/FlowHighlighter.h"
#include "Kelvane/trace/ui/TraceHelpDot.h"
#include "Kelvane/ui/FileChooser.h"
#include "Kelvane/ui/QtClipboard.h"
#include "Kelvane/ui/Style.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/Kelvane/trace/FullTraceFixture.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "tests/Kelvane/trace/ui/HandWorker.h"
#include "tests/support/gui/GuiTestMain.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::testing {
namespace {

// Drives the real trace window against a temporary store and checks what its widgets show. open()
// records a trace as a request, builds the view on it, then runs the queued worker jobs and drains
// the main executor so that the loaded trace reaches the widgets. Time and background work move
// just when a test says so, through advance(), runAll() and drain(), so nothing here waits. Tests
// switch tabs through the view's model and look widgets up by object name in the shown page.
// Clicks that would open other windows are recorded in inspected and citedOpened.
struct AnswerTraceTabsTest : ::testing::Test, TraceStoreFixture {
    SettingsStore settings{home.path() / "settings.json", nullptr};
    HandWorker worker;
    MainExecutor main;
    // A hand-moved clock; delayed work on the main executor becomes due when advance() moves it.
    MainExecutor::Clock::time_point now{};
    std::vector<std::string> inspected;
    //! Set: the trace reads this PDF for every document and opens cited sections by target.
    std::optional<std::filesystem::path> pdf;
    std::vector<SectionsTarget> citedOpened;

    AnswerTraceTabsTest() {
        // The lambda reads the member at each call, so later changes to now take effect without
        // setting the clock again.
        main.useClock([this] { return now; });
    }

    // The trace makes a round trip through its stored JSON, so the view shows what was saved and
    // not the object passed in. Tests that open more than one view reuse the id R1 and expect the
    // later one to show the later trace.
    std::unique_ptr<AnswerTraceView> open(const AnswerTrace& trace, std::optional<std::string> answer = "Shown.") {
        addRequest("R1", std::move(answer), trace.jsonString(false));
        AnswerTraceView::Services s{
            {store, settings, worker, main}, {}, {}, {}, std::make_shared<QtClipboard>(), {}, {}, {}, {}};
        s.openChunkInspector = [this](const std::string& docId) { inspected.push_back(docId); };
        // Must be set before open(), since the handlers are connected here. Without a PDF, a click
        // on a citation goes to openChunkInspector; with one, it goes to openCitedSections.
        if (pdf) {
            s.pdfFile = [this](const std::string&) { return pdf; };
            s.openCitedSections = [this](const SectionsTarget& target) { citedOpened.push_back(target); };
        }
        auto view = std::make_unique<AnswerTraceView>(s, AnswerTraceTarget{std::nullopt, std::nullopt, "R1"});
        // The worker runs first and the drain follows, because the loaded result is handed back to
        // the main executor. In the other order the view would still be without its trace.
        worker.runAll();
        main.drain();
        // A fixed size and a shown window give the widgets real geometry, which the mouse clicks
        // and scroll checks depend on.
        view->resize(1100, 800);
        view->show();
        return view;
    }
    // The clock moves before the drain, so work due exactly at the new time runs in this call.
    void advance(std::chrono::milliseconds by) {
        now += by;
        main.drain();
    }
    // Asked for anew on each use. After a tab switch the tests look their widgets up again rather
    // than keep pointers from before it.
    static QWidget* page(AnswerTraceView& view) {
        return view.findChild<QStackedWidget*>("trace-content")->currentWidget();
    }
    template <typename T = QWidget>
    static T* inPage(AnswerTraceView& view, const QString& name) {
        // Searches just the shown tab and gives null when the name is absent, which the tests use
        // to check that a section is gone.
        return page(view)->findChild<T*>(name);
    }
    // Label and value of every row of the shown tab, in order.
    static std::vector<std::pair<QString, QString>> rows(AnswerTraceView& view) {
        std::vector<std::pair<QString, QString>> out;
        for (auto* row : page(view)->findChildren<QWidget*>("trace-row"))
            out.emplace_back(row->property("label").toString(), row->findChild<QLabel*>("trace-row-value")->text());
        return out;
    }
    static QString pillValue(AnswerTraceView& view, const QString& label) {
        for (auto* pill : page(view)->findChildren<QWidget*>("trace-pill"))
            if (pill->property("label").toString() == label)
                return pill->findChild<QLabel*>("trace-pill-value")->text();
        // A marker text instead of an empty string, so that an absent pill cannot pass for one
        // with an empty value.
        return "<none>";
    }
    static std::vector<int> ranks(QTableView* table) {
        std::vector<int> out;
        // Goes through the view's own model, so the ranks come in the displayed order; column 0
        // holds the rank.
        for (int r = 0; r < table->model()->rowCount(); ++r) out.push_back(table->model()->index(r, 0).data().toInt());
        return out;
    }
};

TEST_F(AnswerTraceTabsTest, HelpShowsInlineOrBehindTheButtonNeverBoth) {
    auto view = open(fullTrace());
    view->model().setTab(0);
    // The fixture's rewritten question adds a seventh row to the usual six.
    ASSERT_EQ(rows(*view).size(), 7u);
    EXPECT_TRUE(view->findChildren<TraceHelpDot*>().isEmpty());
    EXPECT_EQ(page(*view)->findChildren<QWidget*>("trace-row-help").size(), 7);
    view->model().setTab(3);
    // The Model tab's rows carry no help text, so they show neither inline help here nor buttons
    // once explanations are off.
    EXPECT_TRUE(page(*view)->findChildren<QWidget*>("trace-row-help").isEmpty());

    view->model().setShowExplanations(false);
    EXPECT_TRUE(view->findChildren<TraceHelpDot*>().isEmpty());
    view->model().setTab(0);
    EXPECT_TRUE(page(*view)->findChildren<QWidget*>("trace-row-help").isEmpty());
    const auto dots = page(*view)->findChildren<TraceHelpDot*>();
    // The same seven rows now have a button each, in place of their inline text.
    ASSERT_EQ(dots.size(), 7);
    auto* dot = dots.front();
    EXPECT_EQ(dot->toolTip(), "Explain");
    EXPECT_FALSE(dot->shown());
    // The button is a toggle: one click opens the popover, the next closes it, and a third opens
    // it again.
    dot->click();
    ASSERT_TRUE(dot->shown());
    auto* text = dot->popover()->findChild<QLabel*>("trace-help-text");
    EXPECT_EQ(text->width(), 340);
    EXPECT_TRUE(text->text().startsWith("Your wording as typed in the chat."));
    dot->click();
    QApplication::processEvents();
    EXPECT_FALSE(dot->shown());
    dot->click();
    ASSERT_TRUE(dot->shown());
    // Switching explanations on takes every button and its popover away.
    QPointer<QFrame> popover = dot->popover();
    // The popover is open at this point, which is the harder case: it has to go together with its
    // button. The QPointer turns null on deletion and can be checked safely afterwards.
    view->model().setShowExplanations(true);
    // Objects passed to deleteLater() are not destroyed by a plain processEvents() at this level,
    // so the deferred deletions are delivered explicitly.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(popover.isNull());
    EXPECT_TRUE(view->findChildren<TraceHelpDot*>().isEmpty());
}

TEST_F(AnswerTraceTabsTest, TheRequestTab) {
    auto view = open(fullTrace());
    view->model().setTab(0);
    const auto shown = rows(*view);
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_EQ(shown[0], (std::pair<QString, QString>{"Question", "and gross?"}));
    EXPECT_EQ(shown[1].first, "Search question (rewritten from the conversation)");
    EXPECT_EQ(shown[3].second, "3 tags");
    EXPECT_EQ(shown[6].first, "Recorded");
    // The expectation uses the same formatter as the view, so it holds in any time zone.
    EXPECT_EQ(shown[6].second, QString::fromStdString(TraceValues::recorded(fullTrace().createdAt)));
    // Compares widget identity: the highlighter must have registered the very row that is shown
    // second, not another widget with the same key.
    EXPECT_EQ(view->highlighter().element("rewritten"), page(*view)->findChildren<QWidget*>("trace-row")[1]);
    EXPECT_NE(view->highlighter().element("history"), nullptr);
}

TEST_F(AnswerTraceTabsTest, TheDocumentsTab) {
    auto view = open(fullTrace());
    // No tab has been chosen yet, so this pins the Documents tab as the one a new view starts on.
    ASSERT_EQ(view->model().tab(), 1);
    EXPECT_EQ(pillValue(*view, "Embedding"), "nomic-embed-text");
    EXPECT_EQ(pillValue(*view, "Embed"), "42 ms");
    EXPECT_EQ(pillValue(*view, "Search"), "7 ms");
    EXPECT_EQ(pillValue(*view, "k"), "8 (5)");
    EXPECT_EQ(pillValue(*view, "Min. similarity"), "0.30");
    EXPECT_EQ(pillValue(*view, "Neighbors"), "200");

    auto* table = inPage<QTableView>(*view, "trace-hits");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->selectionMode(), QAbstractItemView::NoSelection);
    auto* model = table->model();
    ASSERT_EQ(model->rowCount(), 2);
    QStringList titles;
    for (int c = 0; c < model->columnCount(); ++c) titles << model->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles,
              (QStringList{"#", "Kind", "Document", "Page", "Score", "Dense", "Keyword", "RRF", "Priority", "Flags"}));
    // The cell shows the label for the stored kind "note"; the sort check further down relies on
    // the stored word instead.
    EXPECT_EQ(model->index(1, 1).data().toString(), "Add. knowledge");
    EXPECT_EQ(model->index(0, 9).data().toString(), "KW");
    // The flags are drawn in the secondary colour, and in red for the filtered hit.
    EXPECT_EQ(model->index(0, 9).data(Qt::ForegroundRole).value<QColor>(), Style::color(SemanticColor::secondaryLabel));
    EXPECT_EQ(model->index(1, 9).data().toString(), "KW COMP FILTERED");
    EXPECT_EQ(model->index(1, 9).data(Qt::ForegroundRole).value<QColor>(), Style::color(SemanticColor::systemRed));
    EXPECT_EQ(model->index(0, 9).data(Qt::ToolTipRole).toString(), "512 characters");
    EXPECT_EQ(model->index(0, 2).data(Qt::ToolTipRole).toString(), "Open the document's sections");
    EXPECT_FALSE(model->index(0, 0).flags() & Qt::ItemIsSelectable);

    // Dense puts the unranked hit last, RRF first, a second click reverses; the order
    // outlives a tab switch.
    auto* header = table->horizontalHeader();
    // Emitting the header's signal stands in for a click on the column. Hit 2 has no dense rank,
    // so it sorts last.
    Q_EMIT header->sectionClicked(5);
    EXPECT_EQ(ranks(table), (std::vector<int>{1, 2}));
    // Without an RRF score, hit 2 now comes first when ascending.
    Q_EMIT header->sectionClicked(7);
    EXPECT_EQ(ranks(table), (std::vector<int>{2, 1}));
    Q_EMIT header->sectionClicked(7);
    EXPECT_EQ(ranks(table), (std::vector<int>{1, 2}));
    EXPECT_EQ(header->sortIndicatorSection(), 7);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // Sorted by the displayed text, "Add. knowledge" would come before "Content" and give 2, 1.
    Q_EMIT header->sectionClicked(1);
    EXPECT_EQ(ranks(table), (std::vector<int>{1, 2}));  // "content" before "note"
    view->model().setTab(0);
    view->model().setTab(1);
    // Fetched again after the switch. The order survives because it is kept in the view's model
    // and not in the table widget.
    table = inPage<QTableView>(*view, "trace-hits");
    EXPECT_EQ(view->model().hitSort().front(), (TraceHitSort{"kind", true}));
    EXPECT_EQ(ranks(table), (std::vector<int>{1, 2}));

    // The document link opens the document's sections.
    QApplication::processEvents();
    const QRect cell = table->visualRect(table->model()->index(1, 2));
    // The first click lands in the Document column and the second in the Score column of the same
    // row. The single recorded "D2" shows that the first one opens the document and the second one
    // does nothing.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    const QRect other = table->visualRect(table->model()->index(1, 4));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, other.center());
    EXPECT_EQ(inspected, (std::vector<std::string>{"D2"}));

    ASSERT_NE(inPage(*view, "trace-ranking"), nullptr);
    EXPECT_EQ(view->highlighter().element("ranking"), inPage(*view, "trace-ranking"));
    // Turning explanations off removes the ranking text while the figures and the hit table stay.
    view->model().setShowExplanations(false);
    EXPECT_EQ(inPage(*view, "trace-ranking"), nullptr);
    EXPECT_NE(inPage<QTableView>(*view, "trace-hits"), nullptr);
    EXPECT_EQ(pillValue(*view, "k"), "8 (5)");
}

TEST_F(AnswerTraceTabsTest, ThePromptTab) {
    struct Case {
        const char* name;
        std::function<void(AnswerTrace&)> change;
        // Whether the context section is expected. It depends on a recorded window size, and its
        // highlight target comes and goes with it.
        bool section;
        QString usage;
        std::vector<QString> shows;  // what each part expands to
    };
    const std::vector<Case> cases{
        {"full",
         [](AnswerTrace&) {},
         true,
         "310 of 8,192 tokens used (%1), plus 1,024 reserved for the answer",
         {"text", "excerpts", "text"}},
        {"no window", [](AnswerTrace& t) { t.contextWindowTokens.reset(); }, false, "", {"text", "excerpts", "text"}},
        {"no excerpts, a history with texts",
         [](AnswerTrace& t) {
             // With no excerpts recorded, the excerpts part falls back to its plain text. The
             // added history part can list its turns because each has a text. The absent token
             // count is shown as 0 of the window, and the recorded reserve replaces the default of
             // 1,024.
             t.excerpts.clear();
             t.promptParts.push_back({"history", 720, std::nullopt, "user: What is the net?"});
             t.promptTokens.reset();
             t.answerReserveTokens = 2048;
         },
         true,
         "0 of 8,192 tokens used (%1), plus 2,048 reserved for the answer",
         {"text", "text", "text", "history"}},
        {"a history turn without text",
         [](AnswerTrace& t) {
             // One turn without text is enough for the history part to fall back to its plain text
             // instead of the list of turns.
             t.historyTurns[1].text.reset();
             t.promptParts.push_back({"history", 720, std::nullopt, "user: What is the net?"});
         },
         true,
         "310 of 8,192 tokens used (%1), plus 1,024 reserved for the answer",
         {"text", "excerpts", "text", "text"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerTrace trace = fullTrace();
        c.change(trace);
        auto view = open(trace);
        view->model().setTab(2);
        EXPECT_EQ(pillValue(*view, "Prompt"), "1200 characters");
        EXPECT_EQ(pillValue(*view, "Excerpt budget"), "6000 characters");
        // Without a token count the pill is left out altogether, though the usage line still
        // reports 0.
        EXPECT_EQ(pillValue(*view, "Tokens"), trace.promptTokens ? "\u2248 310" : "<none>");
        auto* section = inPage(*view, "trace-context");
        EXPECT_EQ(section != nullptr, c.section);
        EXPECT_EQ(view->highlighter().element("contextWindow") != nullptr, c.section);
        // The lookups inside the section are skipped where no section is expected, as there would
        // be no widget to search.
        if (section) {
            EXPECT_EQ(section->findChild<QLabel*>("trace-context-usage")->text(),
                      c.usage.arg(ContextBarView::sourceLabel("model")));
            // The turns are counted whole: 4 in the conversation, 2 sent and so 2 left out.
            EXPECT_EQ(section->findChild<QLabel*>("trace-history-budget")->text(),
                      "History budget 2,000 tokens: 2 of 4 turns sent as whole turns, 2 left out");
            EXPECT_NE(section->findChild<QLabel*>("trace-turn-cut"), nullptr);
            EXPECT_EQ(section->findChildren<QLabel*>("trace-turn-pinned").size(), 1);
        }
        std::vector<QString> shows;
        for (std::size_t i = 0; i < trace.promptParts.size(); ++i) {
            // Widgets are numbered by the part's position in the trace. Each starts collapsed, but
            // its content exists already and names its kind in the "shows" property, so the test
            // need not expand it.
            auto* content = inPage(*view, QStringLiteral("trace-part-%1-content").arg(i));
            ASSERT_NE(content, nullptr);
            EXPECT_TRUE(content->isHidden());
            shows.push_back(content->property("shows").toString());
        }
        EXPECT_EQ(shows, c.shows);
        EXPECT_NE(view->highlighter().element("budget"), nullptr);
        EXPECT_NE(view->highlighter().element("promptParts"), nullptr);
    }
}

TEST_F(AnswerTraceTabsTest, PromptPartsAndExcerptsExpandAndCollapseAgainOnReturn) {
    auto view = open(fullTrace());
    view->model().setTab(2);
    // Part 1 is the excerpts part, the second of the fixture's three.
    auto* toggle = inPage<QToolButton>(*view, "trace-part-1-toggle");
    toggle->click();
    auto* content = inPage(*view, "trace-part-1-content");
    EXPECT_FALSE(content->isHidden());
    // The first excerpt has its text behind a disclosure; the second, without, stands inset.
    auto* first = content->findChild<QWidget*>("trace-excerpt-0");
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->findChild<QToolButton*>("trace-excerpt-0-toggle"), nullptr);
    auto* second = content->findChild<QWidget*>("trace-excerpt-1");
    ASSERT_NE(second, nullptr);
    // An excerpt without text has nothing to disclose, so it has no toggle and gets a left margin
    // of 16 instead.
    EXPECT_EQ(second->findChild<QToolButton*>(), nullptr);
    EXPECT_EQ(second->contentsMargins().left(), 16);
    EXPECT_EQ(first->findChild<QLabel*>("trace-excerpt-count")->text(),
              "trimmed to 300 of 900 characters (window 100\u2013400)");
    EXPECT_EQ(first->findChild<QLabel*>("trace-excerpt-page")->text(), "Page 2");
    // An excerpt without a page has no page label at all, rather than one with a dash.
    EXPECT_EQ(second->findChild<QLabel*>("trace-excerpt-page"), nullptr);
    EXPECT_EQ(second->findChild<QLabel*>("trace-excerpt-count")->text(), "complete, 80 characters");
    EXPECT_NE(content->findChild<QLabel*>("trace-excerpts-caption"), nullptr);

    // Leaving the tab and coming back discards the expanded state, so the content is looked up
    // again and found hidden.
    view->model().setTab(3);
    view->model().setTab(2);
    EXPECT_TRUE(inPage(*view, "trace-part-1-content")->isHidden());
}

TEST_F(AnswerTraceTabsTest, TheModelTab) {
    auto view = open(fullTrace());
    view->model().setTab(3);
    const auto shown = rows(*view);
    std::vector<QString> values;
    for (const auto& [label, value] : shown) values.push_back(value);
    // The first-token time is a recorded 0 and stays "0 ms". The outgoing token count is absent
    // and shows as a dash.
    EXPECT_EQ(values, (std::vector<QString>{"Ollama (local)", "llama3", "yes", "2.4 s", "0 ms", "15 ms", "812 / \u2013",
                                            "stop"}));
    // The "model" target is a container around the provider and model rows, so a highlight tints
    // both together; "modelTime" is one row.
    auto* call = view->highlighter().element("model");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->findChildren<QWidget*>("trace-row").size(), 2);
    EXPECT_EQ(view->highlighter().element("modelTime")->property("label").toString(), "Total time");
}

TEST_F(AnswerTraceTabsTest, TheResultTab) {
    AnswerTrace trace = fullTrace();
    trace.citations[0].heading = "Invoice \u203A Heating \u203A Totals and taxes";
    auto view = open(trace);
    view->model().setTab(4);
    EXPECT_EQ(inPage<QLabel>(*view, "trace-raw-box-text")->text(), "The gross amount is 1,190 EUR [1].");
    auto* table = inPage<QTableWidget>(*view, "trace-citations");
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), "[1]");
    EXPECT_EQ(table->item(0, 4)->text(), "\u2713");
    EXPECT_EQ(table->item(0, 4)->foreground().color(), Style::color(SemanticColor::systemGreen));
    // The second citation lacks these values and was not cited, so the dashes stand both for
    // absent data and for "not cited"; the colour of the last column sets the cited one apart.
    EXPECT_EQ(table->item(1, 2)->text(), "\u2013");
    EXPECT_EQ(table->item(1, 3)->text(), "\u2013");
    EXPECT_EQ(table->item(1, 4)->text(), "\u2013");
    EXPECT_EQ(table->item(1, 4)->foreground().color(), Style::color(SemanticColor::secondaryLabel));
    QApplication::processEvents();
    // Events are processed first so that the table is laid out and the item's rectangle is valid.
    // No PDF is set in this test, so the click reaches the chunk inspector.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(0, 1)).center());
    EXPECT_EQ(inspected, (std::vector<std::string>{"D1"}));
    EXPECT_NE(view->highlighter().element("citations"), nullptr);
    // The citations highlight target goes away together with the explanatory caption.
    view->model().setShowExplanations(false);
    EXPECT_EQ(inPage(*view, "trace-citations-caption"), nullptr);
    EXPECT_EQ(view->highlighter().element("citations"), nullptr);

    // An empty result keeps its structure: the table stays with five columns and no rows, and the
    // raw answer box remains.
    AnswerTrace bare = fullTrace();
    bare.citations.clear();
    bare.model.rawText.clear();
    auto empty = open(bare);
    empty->model().setTab(4);
    EXPECT_EQ(inPage<QTableWidget>(*empty, "trace-citations")->rowCount(), 0);
    EXPECT_EQ(inPage<QTableWidget>(*empty, "trace-citations")->columnCount(), 5);
    EXPECT_NE(inPage(*empty, "trace-raw-box"), nullptr);
}

TEST_F(AnswerTraceTabsTest, CopyAndExport) {
    auto view = open(fullTrace(), "The shown answer.");
    auto* menu = view->findChild<QToolButton*>("trace-export")->menu();
    // The actions are found by object name, so their visible wording can change without touching
    // this test.
    auto action = [menu](const char* name) { return menu->findChild<QAction*>(name); };
    for (const char* name : {"trace-copy-json", "trace-export-json", "trace-export-markdown"})
        EXPECT_TRUE(action(name)->isEnabled()) << name;

    choose(action("trace-copy-json"));
    // The store received the form from jsonString(false), the clipboard gets the one from
    // jsonString(true). Equality with a fresh trace shows that loading lost nothing.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), fullTrace().jsonString(true));
    EXPECT_EQ(view->model().exportNote(), "JSON copied to the clipboard.");

    // Reads in binary mode, so the comparison covers the exact bytes written, line ends included.
    const auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    {
        // Each block has its own script, which answers the file dialog and records what was asked,
        // so the requests of one export do not mix with the next.
        FileChooser::Script script;
        script.cancel();
        choose(action("trace-export-markdown"));
        // A cancelled dialog leaves the earlier note standing instead of reporting an export or an
        // error.
        EXPECT_EQ(view->model().exportNote(), "JSON copied to the clipboard.");
        ASSERT_EQ(script.requests().size(), 1u);
        const auto& asked = std::get<FileChooser::SaveRequest>(script.requests()[0]);
        EXPECT_EQ(asked.proposedName, "answer-trace.md");
        EXPECT_EQ(asked.nameFilter, "Markdown (*.md)");
    }
    {
        FileChooser::Script script;
        const auto chosen = home.path() / "heating report.md";
        { std::ofstream(chosen) << "old"; }
        // The chosen file already holds "old", so the comparison below also proves that the export
        // replaces the content. The note names the file without its folder.
        script.answer({chosen});
        choose(action("trace-export-markdown"));
        EXPECT_EQ(view->model().exportNote(), "Exported to heating report.md.");
        const AnswerTrace trace = fullTrace();
        EXPECT_EQ(read(chosen),
                  AnswerTraceMarkdown::markdown(trace, "The shown answer.", TraceValues::recorded(trace.createdAt)));
    }
    {
        FileChooser::Script script;
        const auto chosen = home.path() / "answer-trace.json";
        script.answer({chosen});
        choose(action("trace-export-json"));
        EXPECT_EQ(std::get<FileChooser::SaveRequest>(script.requests()[0]).proposedName, "answer-trace.json");
        EXPECT_EQ(std::get<FileChooser::SaveRequest>(script.requests()[0]).nameFilter, "JSON (*.json)");
        EXPECT_EQ(read(chosen), fullTrace().jsonString(true));
        EXPECT_EQ(view->model().exportNote(), "Exported to answer-trace.json.");
    }
    {
        FileChooser::Script script;
        // The folder "gone" does not exist, so the write fails. The failure ends up in the note,
        // with the file's name and the system's reason.
        script.answer({home.path() / "gone" / "answer-trace.json"});
        choose(action("trace-export-json"));
        EXPECT_EQ(view->model().exportNote(),
                  "\u201Canswer-trace.json\u201D could not be saved: No such file or directory.");
    }
}

TEST_F(AnswerTraceTabsTest, AHighlightTintsItsElementAndScrollsItToTheCentre) {
    auto view = open(fullTrace());
    view->model().setTab(3);
    auto& highlight = view->model().flowHighlight();
    auto* overlay = view->highlighter().overlay("modelTime");
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(overlay->highlighted());
    // The overlay lies over the element, so it has to let mouse events through to what is beneath.
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    QApplication::processEvents();
    auto* element = view->highlighter().element("modelTime");
    // Taken after the events are processed, so the layout has settled. The flash must leave this
    // geometry unchanged; the tint is drawn by the overlay, which extends 6 pixels beyond the
    // element on each side.
    const QRect before = element->geometry();
    highlight.flash("modelTime");
    EXPECT_TRUE(overlay->highlighted());
    EXPECT_EQ(element->geometry(), before);
    EXPECT_EQ(overlay->geometry(), before.adjusted(-6, -6, 6, 6));
    // A flash ends by itself within the three seconds moved here; a pinned highlight is set and
    // cleared explicitly.
    advance(std::chrono::seconds(3));
    EXPECT_FALSE(overlay->highlighted());
    highlight.setPinned("modelTime");
    EXPECT_TRUE(overlay->highlighted());
    highlight.setPinned(std::nullopt);

    // A long Request tab: the last row scrolls to the middle 80 ms after the flash.
    AnswerTrace longTrace = fullTrace();
    // Adds 7,500 characters, so the wrapped question pushes the history row far enough down for
    // the page to need scrolling.
    for (int i = 0; i < 1500; ++i) longTrace.question += "word ";
    auto tall = open(longTrace);
    tall->model().setTab(0);
    QApplication::processEvents();
    auto* area = qobject_cast<QScrollArea*>(page(*tall));
    ASSERT_NE(area, nullptr);
    // Without a scroll range the remaining checks would prove nothing, so the test stops here.
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    tall->model().flowHighlight().flash("history");
    // 79 ms is still too early, and one more millisecond reaches the delay of 80. This pins the
    // boundary from both sides.
    advance(std::chrono::milliseconds(79));
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    advance(std::chrono::milliseconds(1));
    auto* history = tall->highlighter().element("history");
    // The row's middle in the coordinates of the scrolled content, less half the viewport's
    // height, puts the row in the centre. The result is capped at the bar's maximum: a middle at
    // 1500 in a viewport 800 high asks for 1100, but a maximum of 900 gives 900.
    const int centre = history->mapTo(area->widget(), QPoint(0, 0)).y() + history->height() / 2;
    const int expected = std::min(area->verticalScrollBar()->maximum(), centre - area->viewport()->height() / 2);
    EXPECT_GT(area->verticalScrollBar()->value(), 0);
    EXPECT_EQ(area->verticalScrollBar()->value(), expected);
}

// A source in the prompt names and opens the page the citation opens, as the chat's chip names
// it: in a one-section PDF, the page whose words the citing sentence carries, not the page the
// section begins on.
TEST_F(AnswerTraceTabsTest, ACitedSourceNamesAndOpensThePageOfTheCitingSentence) {
    // The words about the deposit stand on the third page alone, which makes that page the one the
    // citing sentence must lead to.
    const auto bytes = makePdf({
        {400, 200, 0, {{"Lease agreement", 20, 40, 14}, {"The flat lies on the second floor.", 20, 70, 14}}},
        {400, 200, 0, {{"The garden may be used by all tenants.", 20, 40, 14}}},
        {400, 200, 0, {{"The deposit is 1800 euros, paid in March.", 20, 40, 14}}},
    });
    // Set before open() so that the view gets the PDF reader and the handler for cited sections.
    pdf = home.path() / "lease.pdf";
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before anything reads it.
    std::ofstream(*pdf, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::string text =
        "Lease agreement\nThe flat lies on the second floor.\nThe garden may be used by all tenants.\n"
        "The deposit is 1800 euros, paid in March.";
    store.addDocument("D1", traceStore, kelvane::testing::storedName("lease.pdf"), KBSourceType::document,
                      static_cast<std::int64_t>(bytes.size()), "test-model", std::nullopt, std::nullopt,
                      std::chrono::system_clock::now());
    // A single chunk spans the text of all three pages but is recorded with page 1, so the stored
    // page alone cannot give the right answer. Its document id matches the one in the citation
    // below.
    store.insertChunks("D1", traceStore, {{0, 1, text, std::vector<float>(4, 0.5f)}}, {std::nullopt});
    AnswerTrace trace = fullTrace();
    trace.citations = {{1, "D1", "lease.pdf", 1, true, std::nullopt}};
    trace.excerpts = {{1, "lease.pdf", 1, 140, 140, false, 0, 140, text}};
    // The sentence before the marker shares "deposit", "1800 euros" and "paid in March" with page
    // 3, and those are the words that decide the page.
    auto view = open(trace, "The flat has a deposit of 1800 euros, paid in March [1].");
    view->model().setTab(4);
    auto* table = inPage<QTableWidget>(*view, "trace-citations");
    ASSERT_EQ(table->rowCount(), 1);
    // The table's page names that page too, once the file has been read.
    EXPECT_EQ(table->item(0, 2)->text(), "1");
    // The file is read on the worker, so the table first shows the stored page 1 and changes to 3
    // after the job has run and its result has been drained.
    worker.runAll();
    main.drain();
    EXPECT_EQ(table->item(0, 2)->text(), "3");
    QApplication::processEvents();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(0, 1)).center());
    // The click's target is worked out through the worker as well, so it is recorded after this
    // second round.
    worker.runAll();
    main.drain();
    // The last value is the page found from the sentence, 3. The chunk inspector stays unused
    // because the cited-sections handler took the click.
    EXPECT_EQ(citedOpened, (std::vector<SectionsTarget>{{"D1", 1, std::nullopt, 3}}));
    EXPECT_TRUE(inspected.empty());
}

}  // namespace
}  // namespace kelvane::testing
