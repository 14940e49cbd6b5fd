// The Requests tab's widgets offscreen on a real store and request folder: the empty states,
// the table's threads and running rows, the detail panel with its tabs and preview, the
// toolbar's buttons, the export through the file chooser and the clearing dialog.
#include "Kelvane/api/APIRequestLog.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/api/ui/APIRequestsView.h"
#include "Kelvane/api/ui/WirdErzeugtBalken.h"
#include "Kelvane/ui/ContentUnavailableView.h"
#include "Kelvane/ui/FileChooser.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/AtomicFile.h"
#include "tests/support/TempHome.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QHeaderView>
#include <QApplication>
#include <QStandardItemModel>
#include <QTabBar>
#include <QToolButton>
#include <QTreeView>

#include "Kelvane/ui/SceneRegistry.h"

#include <gtest/gtest.h>

#include <fstream>

namespace kelvane {
namespace {

using namespace kelvane::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Runs the task inside post(), so the reading half of a load is over when the call returns. What
// remains is the result waiting in the main executor, which is why the tests drain that one alone.
class AtOnce final : public Executor {
public:
    void post(Task task) override { task(); }
};

const Date noon = Date(std::chrono::seconds(1'773'144'000));  // 2026-03-10 12:00 UTC

class RequestsViewTest : public ::testing::Test {
protected:
    // The order of these three matters: data is built from home and the store from data.
    // Destruction runs the other way, so the store is gone before its folder is removed.
    TempHome home;
    fs::path data = home.path() / "data";
    KnowledgeBaseStore store{data};
    NotificationCenter notifications;
    AtOnce reader;
    std::string projectId = KnowledgeBaseStore::makeUUID();
    bool allStores = true;
    //! The store's own switch, as stored.
    bool storeLogging = true;
    //! Why a switch of recording is not stored; none: it is.
    std::optional<std::string> refusal;
    // Must be filled before view() for a row with status 0 to stay open, since the first load
    // marks open rows that are not named here.
    std::set<std::string> heldOpen;
    std::vector<std::string> stopped;
    std::vector<std::string> traces;
    std::vector<std::string> opened;
    std::string clipboard;

    // The request log's environment and the animation switch are static, shared by the tests of
    // one program run, so both are set to known values before each test.
    void SetUp() override {
        store.createProject(projectId, kelvane::testing::storeName("Store"));
        APIRequestLog::Environment env;
        env.store = &store;
        // No vault key is available, so the log works here with unencrypted stores.
        env.vaultKey = [](const std::string&) { return std::optional<SymmetricKey>(); };
        APIRequestLog::useEnvironment(env);
        fs::create_directories(folder());
        WirdErzeugtBalken::setAnimationsEnabled(true);
    }
    // Replaces the environment that points to this fixture's store, which is destroyed right
    // after.
    void TearDown() override { APIRequestLog::useEnvironment({}); }

    // Preview files go here, named after the request's id, such as png.png for the request "png".
    fs::path folder() { return data / APIRequestLog::folderName; }
    // Writes the row and returns a copy. Tests change fields of the copy and store it again: the
    // same id replaces the row, so the count stays the same.
    APIRequestRecord add(const std::string& id, std::int64_t status = 200, Date at = noon,
                         std::optional<std::string> session = {}) {
        APIRequestRecord r;
        r.id = id;
        r.projectId = projectId;
        r.endpoint = "/ask";
        r.question = "q " + id;
        r.answer = "a " + id;
        r.status = status;
        r.session = std::move(session);
        r.createdAt = at;
        store.addAPIRequest(r);
        return r;
    }
    //! With `ownTrace` false the view opens traces as the program does.
    std::unique_ptr<APIRequestsView> view(std::string id = {}, bool ownTrace = true) {
        APIRequestsViewModel::Services services;
        services.store = &store;
        services.notifications = &notifications;
        services.reader = &reader;
        services.now = [] { return noon; };
        services.timeZoneId = "UTC";
        services.locale = "en_US";
        // Built anew at each call from storeLogging, so a stored switch shows the next time the
        // list is asked for.
        services.projects = [this] {
            KBProject shown;
            shown.id = projectId;
            shown.apiLogEnabled = storeLogging;
            return std::vector<KBProject>{shown};
        };
        services.allStoresEnabled = [this] { return allStores; };
        services.heldOpen = [this] { return heldOpen; };
        // As the settings do: an unwritten value holds until the program ends.
        services.setAllStoresEnabled = [this](bool on) {
            allStores = on;
            // The answer is a bare yes or no, without the reason in refusal. The tab of all stores
            // therefore has to word its own reason.
            return !refusal;
        };
        services.setProjectLogEnabled = [this](const std::string&, bool on,
                                               const APIRequestsViewModel::Services::Written& written) {
            // Unlike the switch for all stores above, a refused value is not kept here. The
            // callback runs before this function returns and carries the reason, or none when the
            // switch was stored.
            if (!refusal) storeLogging = on;
            written(refusal);
        };
        services.observeRecording = [](std::function<void()>) { return std::function<void()>([] {}); };
        APIRequestsView::Hooks hooks;
        hooks.stop = [this](const std::string& id) { stopped.push_back(id); };
        // Left empty when ownTrace is false; the view then opens the trace window through the
        // SceneRegistry.
        if (ownTrace) hooks.openTrace = [this](const std::string& id) { traces.push_back(id); };
        hooks.openFile = [this](const std::string& path) { opened.push_back(path); };
        hooks.copy = [this](const std::string& text) { clipboard = text; };
        hooks.privateFolder = home.path() / "private";
        auto model = std::make_unique<APIRequestsViewModel>(id.empty() ? projectId : id, std::move(services));
        auto v = std::make_unique<APIRequestsView>(std::move(model), hooks);
        v->resize(1200, 800);
        // Needed for the isVisible() checks: a child widget counts as visible only while its
        // window is shown.
        v->show();
        // No reload() is called here: the view starts its first load itself, and the drain
        // delivers the result. The returned view therefore already shows the stored rows.
        MainExecutor::shared().drain();
        return v;
    }
    // Searches the whole tree below root and gives nullptr when no child has both this type and
    // this name, so a test can also use it to show that a widget is absent.
    template <typename T>
    static T* find(QWidget& root, const QString& name) {
        return root.findChild<T*>(name);
    }
    // Asked for again after a reload instead of being kept, as are the indexes taken from it: both
    // may be out of date once the rows are rebuilt.
    static QStandardItemModel* items(APIRequestsView& v) {
        return static_cast<QStandardItemModel*>(v.table()->model());
    }
    // Sets the selection in the model rather than by mouse, so a test can also select several ids
    // or one that has no row.
    static void select(APIRequestsView& v, std::set<std::string> ids) { v.model().setSelection(std::move(ids)); }
};

// A switch of recording that is not stored says so under the switch, which goes on showing
// what is stored; the next switch that is stored takes the sentence away.
TEST_F(RequestsViewTest, ASwitchOfRecordingThatIsNotStoredSaysSo) {
    // Both tabs meet the same refusal but word it differently: the store's switch passes on
    // "refused", while the switch for all stores reports just that it failed.
    const struct {
        const char* tab;
        std::string id;
        std::string reason;
    } cases[] = {
        {"the store's tab", projectId, "refused"},
        {"the tab of all stores", "all-projects", "the settings file could not be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        // The first case ends with the store's own switch off. The second still starts with
        // "Recording on" because the tab of all stores goes by allStores, which that case did not
        // touch.
        auto v = view(c.id);
        auto* toggle = find<QPushButton>(*v, "api-requests-toggle");
        auto* state = find<QLabel>(*v, "api-requests-recording");
        ASSERT_TRUE(toggle && state);
        EXPECT_EQ(state->text(), "Recording on");
        refusal = "refused";
        // The second click matters on the tab of all stores: after the first one allStores is
        // already false although nothing was written. The tab must still show the stored state and
        // offer "Turn off" again, not flip with the unwritten value.
        for (int attempt = 0; attempt < 2; ++attempt) {
            SCOPED_TRACE(attempt);
            toggle->click();
            MainExecutor::shared().drain();
            EXPECT_EQ(state->text(), "Recording on") << "the tab shows a switch that is not stored";
            EXPECT_EQ(toggle->text(), "Turn off");
            auto* sentence = find<QLabel>(*v, "api-requests-recording-error-text");
            ASSERT_TRUE(sentence);
            EXPECT_TRUE(sentence->isVisible());
            EXPECT_EQ(sentence->text().toStdString(),
                      "The recording of API requests could not be switched: " + c.reason);
        }
        // With the refusal gone the same button stores the switch. The error widget is hidden, not
        // removed, which is why it can still be looked up below.
        refusal.reset();
        toggle->click();
        MainExecutor::shared().drain();
        EXPECT_EQ(state->text(), "Recording off");
        EXPECT_FALSE(find<QWidget>(*v, "api-requests-recording-error")->isVisible());
    }
}

TEST_F(RequestsViewTest, EmptyStateTellsWhetherRecordingIsOn) {
    allStores = true;
    auto on = view("all-projects");
    auto* empty = find<ContentUnavailableView>(*on, "api-requests-empty");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->title(), "No recorded requests");
    EXPECT_EQ(empty->description(), "Requests appear here with their answer, timing and trace as soon as one arrives.");
    // Without records there is nothing to export or delete, so both buttons are disabled, whatever
    // the recording switch says.
    EXPECT_FALSE(find<QPushButton>(*on, "api-requests-export")->isEnabled());
    EXPECT_FALSE(find<QPushButton>(*on, "api-requests-clear")->isEnabled());
    EXPECT_EQ(find<QPushButton>(*on, "api-requests-toggle")->text(), "Turn off");

    allStores = false;
    // A second view is built because observeRecording announces nothing in this fixture: the first
    // one would not learn of the change to allStores.
    auto off = view("all-projects");
    EXPECT_EQ(find<ContentUnavailableView>(*off, "api-requests-empty")->description(),
              "Recording is off \u2013 turn it on above to see new requests here.");
    EXPECT_EQ(find<QPushButton>(*off, "api-requests-toggle")->text(), "Turn on");
}

TEST_F(RequestsViewTest, FiltersHidingEverythingShowAnEmptyTable) {
    add("one");
    auto v = view();
    v->model().setSearch("nothing like it");
    // The record still exists and is just filtered out, so the table stays and the empty state is
    // not shown.
    EXPECT_TRUE(v->table()->isVisible());
    EXPECT_EQ(items(*v)->rowCount(), 0);
    // Export works on the filtered rows and has none; clearing works on the stored records and has
    // one.
    EXPECT_FALSE(find<QPushButton>(*v, "api-requests-export")->isEnabled());
    EXPECT_TRUE(find<QPushButton>(*v, "api-requests-clear")->isEnabled());
    // The noun follows the total, not the number shown: 0 of 1 takes the singular.
    EXPECT_EQ(find<QLabel>(*v, "api-requests-count")->text(), "0 of 1 request");
}

// The summary line counts in whole words: one request, one error; two requests, two errors.
TEST_F(RequestsViewTest, TheSummaryCountsInWholeWords) {
    add("first", 500);
    auto one = view();
    EXPECT_EQ(find<QLabel>(*one, "api-requests-count")->text(), "1 of 1 request");
    EXPECT_EQ(find<QToolButton>(*one, "api-requests-errors")->text(), "1 error");
    // A 404 counts as an error just as the 500 does. The new row reaches a view built afterwards;
    // the first view is not reloaded.
    add("second", 404);
    auto two = view();
    EXPECT_EQ(find<QLabel>(*two, "api-requests-count")->text(), "2 of 2 requests");
    EXPECT_EQ(find<QToolButton>(*two, "api-requests-errors")->text(), "2 errors");
}

// The table's columns fit its width: in the detail area of the default window (700) and
// maximised (1200) nothing scrolls sideways; where there is room every short column shows
// its cells and its title whole, also beside a long question, and the question takes what is
// left.
TEST_F(RequestsViewTest, TheColumnsFitTheTableWithoutScrollingSideways) {
    // Fills the optional fields with long values so the short columns have wide cells to fit, next
    // to a question much longer than its column.
    APIRequestRecord r;
    r.id = "long";
    r.projectId = projectId;
    r.endpoint = "/v1/chat/completions";
    r.question = "Which of the household's insurance contracts covers a bicycle stolen from the cellar?";
    r.answer = "The household insurance covers it up to 1,500 EUR when the cellar was locked.";
    r.model = "llama-3.1-8b-instruct";
    r.status = 200;
    r.durationMs = 2400;
    r.tokensIn = 1834;
    r.tokensOut = 212;
    r.hits = 4;
    r.costUSD = 0.0021;
    r.createdAt = noon;
    store.addAPIRequest(r);
    add("short", 500);
    auto v = view();
    auto* table = v->table();
    const int count = items(*v)->columnCount();
    for (const int width : {1200, 700}) {
        SCOPED_TRACE(width);
        v->resize(width, 700);
        // The first round handles the resize, the second gives work posted during the first its
        // turn, so the widths are measured after the layout has settled.
        QApplication::processEvents();
        QApplication::processEvents();
        int used = 0;
        for (int c = 0; c < count; ++c) used += table->header()->sectionSize(c);
        EXPECT_LE(used, table->viewport()->width());
        // A scroll bar whose maximum is 0 has no range. This is checked besides the sum of the
        // widths, as the bar is what a user would see.
        EXPECT_LE(table->horizontalScrollBar()->maximum(), 0);
        // Column 4 holds the question, which takes the remaining width; 90 pixels is the least it
        // may shrink to, also at a width of 700.
        const int question = table->header()->sectionSize(4);
        EXPECT_GE(question, 90);
        // A title its column cannot hold ends in "…" and is whole in its tooltip.
        for (int c = 0; c < count; ++c) {
            const QString shown = items(*v)->headerData(c, Qt::Horizontal).toString();
            const QString whole = items(*v)->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString();
            EXPECT_FALSE(whole.isEmpty()) << c;
            // Either the whole title is shown or a cut one. For example, "Dur…" for "Duration":
            // chopped(1) removes the ellipsis, and the tooltip's text must start with the "Dur"
            // that is left.
            EXPECT_TRUE(shown == whole || (shown.endsWith(QChar(0x2026)) && whole.startsWith(shown.chopped(1))))
                << shown.toStdString();
            EXPECT_LE(table->header()->fontMetrics().horizontalAdvance(shown), table->header()->sectionSize(c)) << c;
        }
        // At 700 the short columns may be cut, so the checks for whole cells and titles apply to
        // the wide window alone.
        if (width < 1200) continue;
        // Leaves out the question (4), the column with the running bar (5), the status (10) and
        // the trace (11).
        for (const int c : {0, 1, 2, 3, 6, 7, 8, 9}) {
            // The cast is needed to compile: QTreeView makes sizeHintForColumn() protected, while
            // QAbstractItemView has it public. The call is virtual, so the tree's own version
            // still runs.
            EXPECT_GE(table->header()->sectionSize(c), static_cast<QAbstractItemView*>(table)->sizeHintForColumn(c))
                << c;
            // Its title whole too, where the question and the answer keep a good part of a line.
            EXPECT_GE(table->header()->sectionSize(c), table->header()->sectionSizeHint(c)) << c;
            EXPECT_GT(question, table->header()->sectionSize(c)) << c;
        }
    }
}

TEST_F(RequestsViewTest, ASessionOfThreeIsOneThreadThatExpands) {
    add("a", 200, noon - 3min, "s");
    add("b", 500, noon - 2min, "s");
    add("c", 200, noon - 1min, "s");
    add("alone", 200, noon);
    auto v = view();
    auto* model = items(*v);
    // Four records give two rows. The thread's newest request is one minute before noon, so it
    // stands below "alone", which is at noon.
    ASSERT_EQ(model->rowCount(), 2);
    // Qt::UserRole + 1 of the first column carries the row's id: the request's own, or "thread:"
    // and the session for a thread.
    EXPECT_EQ(model->index(0, 0).data(Qt::UserRole + 1).toString(), "alone");
    const QModelIndex thread = model->index(1, 0);
    EXPECT_EQ(thread.data(Qt::UserRole + 1).toString(), "thread:s");
    EXPECT_EQ(model->index(1, 4).data().toString(), "3 requests");
    EXPECT_EQ(model->rowCount(thread), 3);
    // One failed request shows on the thread: b has 500 although the older a and the newer c have
    // 200.
    EXPECT_EQ(model->index(1, 10).data().toString(), "500");
    v->table()->expand(thread);
    // One minute past noon makes the thread the newest row, so it moves from row 1 to row 0. It
    // has to stay expanded by its id, not by its position, and the index is taken afresh because
    // the old one belongs to the rows before the reload.
    add("d", 200, noon + 1min, "s");
    v->model().reload();
    MainExecutor::shared().drain();
    EXPECT_TRUE(v->table()->isExpanded(items(*v)->index(0, 0)));
    EXPECT_EQ(items(*v)->rowCount(items(*v)->index(0, 0)), 4);
}

TEST_F(RequestsViewTest, ARunningRowShowsItsBarAndStopsThenShowsStopped) {
    add("run", 0);
    // Without this the first load would mark the row as stale, and it would have neither a bar nor
    // a stop button.
    heldOpen = {"run"};
    auto v = view();
    // The bar is a widget laid over the cell. The cast gives nullptr when the cell has no widget
    // or one of another type.
    auto* bar = qobject_cast<WirdErzeugtBalken*>(v->table()->indexWidget(items(*v)->index(0, 5)));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->sweeps());
    auto* stop = find<QToolButton>(*v, "api-requests-stop-run");
    ASSERT_TRUE(stop);
    stop->click();
    // The hook just notes the id and leaves the row alone, so the view still counts it as running
    // on the next line.
    EXPECT_EQ(stopped, std::vector<std::string>{"run"});
    EXPECT_EQ(find<QLabel>(*v, "api-requests-running")->text(), "1 running");

    // Stores by hand the end of a stopped request: the same row with 499 in place of 0. The reload
    // must then remove the bar and give the status cell an icon and a tooltip.
    APIRequestRecord done = store.apiRequest("run").value();
    done.status = 499;
    store.addAPIRequest(done);
    v->model().reload();
    MainExecutor::shared().drain();
    EXPECT_FALSE(v->table()->indexWidget(items(*v)->index(0, 5)));
    EXPECT_EQ(items(*v)->index(0, 10).data(Qt::ToolTipRole).toString(), "Stopped by the user.");
    EXPECT_FALSE(items(*v)->index(0, 10).data(Qt::DecorationRole).isNull());
}

TEST_F(RequestsViewTest, AStoppedRowSaysWhoStoppedIt) {
    struct Case {
        std::string id;
        std::int64_t status;
        std::string answer;
        std::string tip;
    };
    // Two rows share the status 499 and differ in the answer: the log's readerLeftText means that
    // the client went away, any other text here that the user stopped it. The status 1 has a
    // sentence of its own.
    const std::vector<Case> cases = {
        {"user", 499, "Stopped by the user.", "Stopped by the user."},
        {"client", 499, std::string(APIRequestLog::readerLeftText),
         "The client closed the connection before the answer."},
        {"quit", 1, "", "No answer arrived \u2013 the app was quit."},
    };
    for (const auto& c : cases) {
        APIRequestRecord row = add(c.id, c.status);
        row.answer = c.answer;
        store.addAPIRequest(row);
    }
    auto v = view();
    // The three rows have the same time, so the test does not count on their order and finds each
    // one's case by its question, such as "q client".
    for (int at = 0; at < items(*v)->rowCount(); ++at) {
        const std::string question = items(*v)->index(at, 4).data().toString().toStdString();
        for (const auto& c : cases)
            if (question.find("q " + c.id) != std::string::npos) {
                SCOPED_TRACE(c.id);
                EXPECT_EQ(items(*v)->index(at, 10).data(Qt::ToolTipRole).toString().toStdString(), c.tip);
            }
    }
}

TEST_F(RequestsViewTest, WithoutAnimationsTheBarIsTheTrackAlone) {
    // The switch is static and applies to bars made later, so it is turned on again before the
    // second bar is built.
    WirdErzeugtBalken::setAnimationsEnabled(false);
    WirdErzeugtBalken still;
    EXPECT_FALSE(still.sweeps());
    WirdErzeugtBalken::setAnimationsEnabled(true);
    WirdErzeugtBalken narrow;
    narrow.resize(80, 16);
    // At a width of 80 the highlight is 40 wide and starts at -40. Its right edge is then at 0, so
    // the sweep begins just outside the track.
    EXPECT_EQ(narrow.highlightWidth(), 40);
    EXPECT_EQ(narrow.highlightOffset(), -40);
}

TEST_F(RequestsViewTest, OpenTraceOpensTheAnswerTraceWindowForTheRequest) {
    APIRequestRecord traced = add("traced");
    traced.traceJSON = R"({"steps":[]})";
    store.addAPIRequest(traced);
    std::vector<AnswerTraceTarget> opened;
    // Stands in for the real trace window and notes which target it is opened with. The lambda
    // refers to a local vector, so this content has to be replaced before the test ends.
    SceneRegistry::shared().setContent("answer-trace", [&opened](const SceneValue& value) -> QWidget* {
        if (const auto* target = std::get_if<AnswerTraceTarget>(&value)) opened.push_back(*target);
        return new QWidget;
    });
    // With ownTrace false the hook is empty, so the click below takes the route through the
    // registry.
    auto v = view({}, false);
    select(*v, {"traced"});
    find<QPushButton>(*v, "api-requests-open-trace")->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].requestId, "traced");
    // The target names the single request and no session.
    EXPECT_FALSE(opened[0].sessionId);
    // The windows are reached through the shared registry and are not part of the view, so they
    // are deleted here and not left for the next test.
    for (auto* window : SceneRegistry::shared().windows("answer-trace")) delete window;
    // Back to the placeholder a run without the trace window shows.
    SceneRegistry::shared().setContent("answer-trace", [](const SceneValue&) -> QWidget* { return nullptr; });
}

TEST_F(RequestsViewTest, OneSelectedRequestShowsTheDetailAndKeepsItsTab) {
    add("open", 0);
    heldOpen = {"open"};
    APIRequestRecord traced = add("traced", 200, noon - 1min);
    traced.traceJSON = R"({"steps":[]})";
    store.addAPIRequest(traced);
    auto v = view();
    select(*v, {"open"});
    ASSERT_TRUE(v->detail());
    EXPECT_EQ(find<QLabel>(*v->detail(), "api-requests-detail-status")->text(), "0");
    EXPECT_FALSE(find<QPushButton>(*v, "api-requests-open-trace")->isEnabled());
    auto* tabs = find<QTabBar>(*v->detail(), "api-requests-detail-tabs");
    // Tab 2 is the answer. The row has the text "a open" stored, yet the panel shows the waiting
    // sentence, because the status 0 decides.
    tabs->setCurrentIndex(2);
    EXPECT_EQ(find<QLabel>(*v->detail(), "api-requests-block-value")->text(), "The answer is still being written.");

    select(*v, {"traced"});
    ASSERT_TRUE(v->detail());
    // The tab index outlasts the change of request while the contents change. The widgets are
    // looked up again because the panel may have been built anew for the other record.
    EXPECT_EQ(find<QTabBar>(*v->detail(), "api-requests-detail-tabs")->currentIndex(), 2);
    EXPECT_EQ(find<QLabel>(*v->detail(), "api-requests-block-value")->text(), "a traced");
    EXPECT_TRUE(find<QPushButton>(*v, "api-requests-open-trace")->isEnabled());
    find<QPushButton>(*v, "api-requests-open-trace")->click();
    EXPECT_EQ(traces, std::vector<std::string>{"traced"});
    // The trace cells: only the traced request's opens, as its double click does.
    Q_EMIT v->table()->clicked(items(*v)->index(0, 11));
    // Row 0 is "open", without a trace, and row 1 is "traced", one minute older. The signals are
    // emitted directly, so no mouse position is needed.
    Q_EMIT v->table()->clicked(items(*v)->index(1, 11));
    Q_EMIT v->table()->doubleClicked(items(*v)->index(0, 3));
    // One entry comes from the button and one from the click on row 1. The click and the double
    // click on row 0 add nothing.
    EXPECT_EQ(traces, (std::vector<std::string>{"traced", "traced"}));
    find<QTabBar>(*v->detail(), "api-requests-detail-tabs")->setCurrentIndex(5);
    // Tab 5 is the data sheet, and its entry 11 shows a check mark for a stored trace where a
    // request without one has a dash.
    EXPECT_EQ(find<QLabel>(*v->detail(), "api-requests-data-11")->text(), "\u2713");
    find<QToolButton>(*v->detail(), "api-requests-copy-json")->click();
    MainExecutor::shared().drain();
    EXPECT_NE(clipboard.find("\"trace\""), std::string::npos);

    // The panel needs exactly one request: two ids close it, and so does a thread's id, which
    // stands for no single record.
    select(*v, {"open", "traced"});
    EXPECT_FALSE(v->detail());
    select(*v, {"thread:none"});
    EXPECT_FALSE(v->detail());
}

TEST_F(RequestsViewTest, TheDataSheetShowsMissingValuesAsADash) {
    APIRequestRecord free = add("free", 499);
    // Zero is a known cost and is shown as "$0.00"; the second record leaves the field unset and
    // gets the dash. The two must not be mixed up.
    free.costUSD = 0.0;
    // An empty model name counts as missing: the label is left out of the panel altogether, not
    // shown empty.
    free.model = "";
    free.answer = "Stopped half way";
    store.addAPIRequest(free);
    APIRequestRecord none = add("none", 200, noon - 1min);
    none.model = "ollama \u00b7 llama3.2";
    store.addAPIRequest(none);
    auto v = view();
    select(*v, {"free"});
    ASSERT_TRUE(v->detail());
    EXPECT_EQ(find<QLabel>(*v->detail(), "api-requests-detail-status")->text(), "499");
    EXPECT_FALSE(find<QLabel>(*v->detail(), "api-requests-detail-model"));
    auto* tabs = find<QTabBar>(*v->detail(), "api-requests-detail-tabs");
    tabs->setCurrentIndex(1);
    EXPECT_EQ(find<QLabel>(*v->detail(), "api-requests-block-value")->text(), "\u2013");
    tabs->setCurrentIndex(2);
    // A stopped request keeps the part of the answer that had arrived, so the text is shown in
    // spite of the 499.
    EXPECT_EQ(find<QLabel>(*v->detail(), "api-requests-block-value")->text(), "Stopped half way");
    tabs->setCurrentIndex(5);
    EXPECT_EQ(find<QLabel>(*v->detail(), "api-requests-data-4")->text(), "\u2013");
    EXPECT_EQ(find<QLabel>(*v->detail(), "api-requests-data-9")->text(), "$0.00");
    EXPECT_EQ(find<QLabel>(*v->detail(), "api-requests-data-11")->text(), "\u2013");

    select(*v, {"none"});
    EXPECT_TRUE(find<QLabel>(*v->detail(), "api-requests-detail-model"));
    EXPECT_EQ(find<QLabel>(*v->detail(), "api-requests-data-9")->text(), "\u2013");
}

TEST_F(RequestsViewTest, PreviewShowsImagesThatDecodeAndAnIconOtherwise) {
    add("png");
    add("gif", 200, noon - 1min);
    add("broken", 200, noon - 2min);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString((folder() / "png.png").string()), "PNG"));
    // The format is passed explicitly, so this file has PNG content under a .gif name; Qt would
    // otherwise choose by the ending. The next file is the reverse, a .png name over plain text.
    // Neither may appear as an image.
    ASSERT_TRUE(image.save(QString::fromStdString((folder() / "gif.gif").string()), "PNG"));
    ASSERT_TRUE(platform::AtomicFile::write(folder() / "broken.png", "not a picture", 0600));
    auto v = view();
    select(*v, {"png"});
    ASSERT_TRUE(v->detail());
    EXPECT_TRUE(find<QWidget>(*v->detail(), "api-requests-preview-image"));
    EXPECT_TRUE(find<QToolButton>(*v->detail(), "api-requests-download"));
    find<QToolButton>(*v->detail(), "api-requests-preview-open")->click();
    // The hook receives the full path of the stored file itself.
    EXPECT_EQ(opened, std::vector<std::string>{(folder() / "png.png").string()});
    // Both requests do have a file, so the preview stays and shows an icon in place of the
    // picture. That differs from "plain" below, which has no file and therefore neither preview
    // nor download button.
    for (std::string id : {"gif", "broken"}) {
        select(*v, {id});
        ASSERT_TRUE(v->detail());
        EXPECT_FALSE(find<QWidget>(*v->detail(), "api-requests-preview-image")) << id;
        EXPECT_TRUE(find<QLabel>(*v->detail(), "api-requests-preview-none")) << id;
    }
    add("plain", 200, noon - 3min);
    // "plain" was stored after the view had loaded. Without the reload its id would be unknown to
    // the model and selecting it would open no panel.
    v->model().reload();
    MainExecutor::shared().drain();
    select(*v, {"plain"});
    EXPECT_FALSE(find<QWidget>(*v->detail(), "api-requests-preview"));
    EXPECT_FALSE(find<QToolButton>(*v->detail(), "api-requests-download"));
}

TEST_F(RequestsViewTest, ExportWritesTheChosenFileAndShowsTheNote) {
    add("one");
    add("two", 500, noon - 1min);
    auto v = view();
    const fs::path target = home.path() / "out.json";
    // Answers the file chooser in place of a user and keeps the requests made to it. It has to
    // exist before the click that opens the chooser.
    FileChooser::Script script;
    script.answer({target});
    // Leaves "two" with its 500 as the one filtered row, so the file shows whether the export
    // follows the filters.
    v->model().setErrorsOnly(true);
    find<QPushButton>(*v, "api-requests-export")->click();
    MainExecutor::shared().drain();
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(std::get<FileChooser::SaveRequest>(script.requests()[0]).proposedName, "api-requests.json");
    // The note gives the file's name without its folder, and its count is that of the exported
    // rows, not of the stored ones.
    EXPECT_EQ(find<QLabel>(*v, "api-requests-note")->text(), "1 request exported to out.json.");
    std::ifstream in(target);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Searched with the quotes, so the match is the id as a whole JSON string and not the word
    // inside "q two" or "a two".
    EXPECT_NE(text.find("\"two\""), std::string::npos);
    EXPECT_EQ(text.find("\"one\""), std::string::npos);
}

TEST_F(RequestsViewTest, ClearingAsksFirstAndDeletesOnlyOnDelete) {
    add("one");
    auto v = view();
    find<QPushButton>(*v, "api-requests-clear")->click();
    // The click returns while the dialog is still open, so the dialog does not block and the test
    // can press its buttons itself.
    ASSERT_TRUE(v->clearDialog());
    EXPECT_TRUE(v->model().confirmClear());
    EXPECT_EQ(v->clearDialog()->text(), "Delete all recorded requests of this knowledge store?");
    find<QPushButton>(*v->clearDialog(), "api-requests-clear-cancel")->click();
    MainExecutor::shared().drain();
    // Cancelling has to reset the flag as well as close the dialog, so the next click on the
    // button can ask again.
    EXPECT_FALSE(v->model().confirmClear());
    EXPECT_EQ(v->model().records().size(), 1u);

    find<QPushButton>(*v, "api-requests-clear")->click();
    ASSERT_TRUE(v->clearDialog());
    find<QPushButton>(*v->clearDialog(), "api-requests-clear-delete")->click();
    MainExecutor::shared().drain();
    // The delete is followed by a drain because the emptied list reaches the model through the
    // main executor; the empty state can be found after that.
    EXPECT_TRUE(v->model().records().empty());
    EXPECT_TRUE(find<ContentUnavailableView>(*v, "api-requests-empty"));
}

}  // namespace
}  // namespace kelvane
