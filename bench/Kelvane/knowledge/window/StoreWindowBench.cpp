// The store window over a large store, offscreen at 1440 × 900: a store of 20,000 documents
// (KELVANE_BENCH_WINDOW_DOCUMENTS sets another count) written through the store itself, every
// fourth one tagged, then the real window (view and view-model) on it, first the All Knowledge
// Stores window and then the store's own. A 1 ms heartbeat timer on the main thread measures
// the longest stretch the thread was busy (the longest gap between two beats, less the beat)
// while each step runs and for half a second after the list settled:
//   start   the window made and shown until its list shows every document;
//   open    the shown window turned from an empty store to the large one;
//   overview  the store's window made in place of the overview (the dashboard), as the main
//             window's detail area makes it, after the store had been shown once and left;
//   sort    the sort key changed (name, then back);
//   name reversed, size, size reversed  sorted by name, then the direction turned; the sort
//           key changed to size; sorted by size, then the direction turned;
//   filter  a tag filter switched on;
//   clear   the tag filter switched off;
//   select  a click on a row, then on another;
//   select all  Ctrl+A in the files area until the info panel says how many files are selected;
//   icons, columns  the view mode switched from the list to icons or columns until every
//           document's tile or row is there (the grid or the column holds every document and
//           makes only the tiles or rows in sight);
//   icons select, columns select  in that view, a click on a document's tile or row until it
//           is selected;
//           Baseline at 20,000 offscreen (RelWithDebInfo, shared machine): icons busy 73 s
//           before the grid was laid out once per refresh, 10.7 s after (wall 2.5 s), then 9.6 s →
//           0.10 s (wall 2.5 s → 0.09 s; at 6,000 1.3 s → 0.03 s) once only the tiles in sight
//           were made; icons select 2.1 s → 0.11 s per click (at 6,000 0.21 s → 0.04 s).
//           Columns busy 10.1 s and columns select 77 s a click while every row was a widget
//           and each click moved them all into a new column; 51 ms and 86 ms once a column was
//           kept and made only the rows in view (6,000: 618 ms and 2.9 s before, 17 ms and
//           27 ms after).
//           Goal: under 1 s each.
//   quiet   the started window left alone for three seconds (rss_mb: what it keeps then);
//   cycles  20 times: the store opened from the overview, Select All, back to the overview
//           (rss_first_mb and rss_last_mb: after the first and the last cycle's Select All;
//           rss_quiet_mb: three seconds after the last).
// Counters: busy_ms (the longest stretch), wall_ms (until the list showed what the step asked
// for), cpu_ms (the main thread's time on a core during the step and the half second after)
// and rss_mb (the resident memory after the step).
//
// With KELVANE_BENCH_WINDOW_DISPLAY=1 the window is shown on the X server of $DISPLAY instead
// (Xvfb with openbox: scripts/bench-window-x11 starts both and runs the benchmark there), so the
// stretches include painting into the window system and its round trips. There ping_ms is the
// same stretch measured from outside: the longest wait for the window's answer to a
// `_NET_WM_PING` sent every 5 ms from a thread and an X connection of the benchmark's own.
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/ui/list/DocumentColumnView.h"
#include "Kelvane/knowledge/ui/list/DocumentIconView.h"
#include "Kelvane/knowledge/ui/list/DocumentListView.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "Kelvane/knowledge/ui/root/KnowledgeBaseView.h"
#include "Kelvane/dashboard/ui/DashboardView.h"
#include "Kelvane/ui/QtMainExecutor.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "bench/Kelvane/knowledge/ManagerRig.h"
#include "bench/Kelvane/knowledge/window/WindowPing.h"
#include "platform/system/SystemInfo.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <iostream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace kelvane;
using Clock = std::chrono::steady_clock;

const std::string emptyStoreId = "B2000000-0000-4000-8000-000000000002";

// The heaps as the program's start limits them, before any thread runs.
const bool heapsLimited = (platform::SystemInfo::limitHeaps(), true);

int documentCount() {
    const char* raw = std::getenv("KELVANE_BENCH_WINDOW_DOCUMENTS");
    const int n = raw ? std::atoi(raw) : 0;
    return n > 0 ? n : 20000;
}

double rssMB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

bool onDisplay() {
    const char* raw = std::getenv("KELVANE_BENCH_WINDOW_DISPLAY");
    return raw && std::string(raw) == "1" && std::getenv("DISPLAY");
}

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_store_window";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", onDisplay() ? "xcb" : "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

//! The main thread's time on a core so far, in ms (the benchmark's steps run on it).
double mainThreadCpuMs() {
    std::ifstream schedstat("/proc/self/task/" + std::to_string(getpid()) + "/schedstat");
    double ns = 0;
    schedstat >> ns;
    return ns / 1e6;
}

//! The pinger, on the X server only.
bench::WindowPing* windowPing() {
    static bench::WindowPing* ping = [] {
        if (!onDisplay()) return static_cast<bench::WindowPing*>(nullptr);
        auto* made = new bench::WindowPing;
        if (!made->available()) std::cerr << "store window bench: no X connection for the ping\n";
        return made->available() ? made : nullptr;
    }();
    return ping;
}

//! The shown top-level window the pinger asks (0: none yet). The windows, not the widgets:
//! listing the top-level widgets walks every widget of the application.
std::uint32_t shownWindow() {
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && window->type() == Qt::Window && window->handle())
            return static_cast<std::uint32_t>(window->winId());
    return 0;
}

//! The longest stretch between two beats of a 1 ms timer, less the beat.
class Heartbeat {
public:
    Heartbeat() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { beat(); });
    }
    void start() {
        longest_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
    }
    double stopMs() {
        beat();
        timer_.stop();
        return std::max<double>(0, longest_ / 1e6 - 1.0);
    }

private:
    void beat() {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

struct Library {
    bench::ManagerRig rig{[](const std::vector<std::string>& texts) {
                              return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1, 0, 0});
                          },
                          "bench-model"};
    NotificationCenter notifications;
    KBTag tag;
    int documents = documentCount();
    std::unique_ptr<QtMainExecutor> qtMain;

    Library() {
        application();
        // The window's pieces, as the program registers them.
        KnowledgeBaseView::registerView();
        const auto started = Clock::now();
        auto& store = rig.store;
        store.setProjectFolderBookmark(bench::storeId, Data{1, 2, 3});
        store.createProject(emptyStoreId, kelvane::testing::storeName("Empty"));
        store.setProjectFolderBookmark(emptyStoreId, Data{1, 2, 3});
        tag = store.createTag(kelvane::testing::tagName("Invoice"), std::nullopt);
        const Date added = std::chrono::system_clock::now();
        const char* kinds[] = {"Letter", "Invoice", "Notes", "Offer", "Reminder"};
        const char* extensions[] = {".pdf", ".docx", ".txt", ".eml", ".md"};
        for (int i = 0; i < documents; ++i) {
            const std::string id = KnowledgeBaseStore::makeUUID();
            const std::string name =
                std::string(kinds[i % 5]) + " " + std::to_string((i * 7919) % 100000) + extensions[(i / 5) % 5];
            store.addDocument(id, bench::storeId, kelvane::testing::storedName(name), KBSourceType::document,
                              1000 + (i * 37) % 40000, "bench-model", "hash-" + std::to_string(i), std::nullopt,
                              added - std::chrono::minutes(i));
            store.insertChunks(id, bench::storeId,
                               {{0, std::nullopt, name + " of the bench library.", {1.0f, 0.0f, 0.0f}}}, {});
            if (i % 4 == 0) store.setTag(id, tag.id, true);
        }
        std::cerr << "store window bench: " << documents << " documents written in "
                  << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count() << " s\n";
        rig.manager->refresh();
        rig.settle();
        qtMain = std::make_unique<QtMainExecutor>();
    }

    KnowledgeBaseViewModel::Services services() {
        KnowledgeBaseViewModel::Services s{rig.settings, *rig.manager, notifications, rig.debugLog};
        s.windowState = &rig.view;
        s.files = &rig.files;
        return s;
    }
};

Library& library() {
    static Library* shared = new Library;
    return *shared;
}

int shownRows(KnowledgeBaseView& view) {
    auto* list = view.findChild<DocumentListView*>();
    return list && list->listView()->model() ? list->listView()->model()->rowCount() : 0;
}

std::string firstRowId(KnowledgeBaseView& view) {
    auto* list = view.findChild<DocumentListView*>();
    // The outline: asking for the rows whole would make every one of them.
    if (!list || list->rows().size() == 0) return {};
    return list->rows().outline(0).id;
}

struct Step {
    double busyMs = 0;
    double wallMs = 0;
    double cpuMs = 0;
    std::optional<double> pingMs;
};

//! Runs `act` from the event loop and pumps it until `done` holds, then half a second more.
Step measure(const std::function<void()>& act, const std::function<bool()>& done) {
    Heartbeat heart;
    bench::WindowPing* ping = windowPing();
    if (ping) {
        ping->setWindow(shownWindow());
        ping->start();
    }
    const double cpuBefore = mainThreadCpuMs();
    heart.start();
    const auto started = Clock::now();
    QTimer::singleShot(0, act);
    std::optional<Clock::time_point> reached;
    const auto limit = started + std::chrono::minutes(10);
    while (Clock::now() < limit) {
        // Waits for the next event (at the latest the heartbeat's) rather than spinning, so the
        // main thread's time on a core is the window's own.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // A window made or replaced by the step is asked from now on.
        if (ping) ping->setWindow(shownWindow());
        if (!reached && done()) reached = Clock::now();
        if (reached && Clock::now() - *reached > std::chrono::milliseconds(500)) break;
    }
    Step out;
    out.busyMs = heart.stopMs();
    out.cpuMs = mainThreadCpuMs() - cpuBefore;
    if (ping) {
        out.pingMs = ping->stopMs();
        if (ping->answered() == 0 && ping->window() != 0)
            std::cerr << "store window bench: no ping was answered during a step\n";
    }
    out.wallMs = std::chrono::duration<double, std::milli>((reached ? *reached : Clock::now()) - started).count();
    if (!reached) std::cerr << "store window bench: a step did not reach its end in 10 minutes\n";
    return out;
}

void report(benchmark::State& state, const Step& step) {
    state.counters["busy_ms"] = step.busyMs;
    state.counters["wall_ms"] = step.wallMs;
    state.counters["cpu_ms"] = step.cpuMs;
    if (step.pingMs) state.counters["ping_ms"] = *step.pingMs;
    state.counters["rss_mb"] = rssMB();
}

//! One window of the benchmark: made, shown and then driven step by step.
struct Window {
    std::unique_ptr<KnowledgeBaseView> view;
};

//! The main window's detail column: the overview (the dashboard) or a store's window in its
//! place, the one it replaces hidden and deleted later, as the detail area does.
struct DetailColumn {
    QWidget column;
    QVBoxLayout* layout = new QVBoxLayout(&column);
    QWidget* detail = nullptr;

    DetailColumn() {
        layout->setContentsMargins(0, 0, 0, 0);
        column.resize(1440, 900);
        column.show();
    }
    ~DetailColumn() { replace(nullptr); }
    void replace(QWidget* next) {
        if (detail) {
            layout->removeWidget(detail);
            detail->hide();
            detail->deleteLater();
        }
        detail = next;
        if (next) layout->addWidget(next);
    }
    void showOverview(Library& lib) {
        replace(new DashboardView(
            std::make_unique<DashboardViewModel>(lib.rig.store, *lib.rig.manager, lib.notifications), &column));
    }
    KnowledgeBaseView* showStore(Library& lib, const std::string& projectId) {
        auto* view = new KnowledgeBaseView(
            lib.services(), KnowledgeBaseViewModel::Arguments{projectId, KnowledgeBaseViewModel::Mode::documents, {}},
            &column);
        replace(view);
        return view;
    }
    KnowledgeBaseView* store() const { return qobject_cast<KnowledgeBaseView*>(detail); }
};

//! Ctrl+A in the view's files area, as the keyboard sends it.
void pressSelectAll(KnowledgeBaseView& view) {
    auto* area = view.findChild<QWidget*>(QStringLiteral("kb-drop-container"));
    if (!area) return;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(area, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(area, &release);
}

//! The documents' tiles (icon view) or rows (column view) the view shows now.
int shownTiles(KnowledgeBaseView& view, bool icons) {
    if (icons) {
        // Only the tiles in sight are made: every document is there once the grid holds them
        // all and shows its first tiles.
        auto* grid = view.findChild<DocumentIconView*>();
        return grid && grid->isVisible() && !grid->tiles().empty() ? grid->entryCount() : 0;
    }
    auto* columns = view.findChild<DocumentColumnView*>();
    if (!columns || !columns->isVisible()) return 0;
    // The column lists them all; only the rows in view are made.
    auto* first = columns->findChild<QWidget*>(QStringLiteral("kb-column-0"));
    auto* rows = first ? first->findChild<ColumnRows*>() : nullptr;
    return rows ? static_cast<int>(rows->rowCount()) : 0;
}

//! A left click on a tile or row, as the mouse sends it.
void clickTile(ClickableTile& tile) {
    const QPointF at(4, 4);
    QMouseEvent press(QEvent::MouseButtonPress, at, tile.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(&tile, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, tile.mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(&tile, &release);
}

//! Every document selected and the info panel saying so.
bool allSelectedShown(KnowledgeBaseView& view, int expected) {
    if (static_cast<int>(view.model().state().selection().selectedDocIds.size()) != expected) return false;
    const QString title = QStringLiteral("%1 files selected").arg(expected);
    for (auto* label : view.findChildren<QLabel*>(QStringLiteral("kb-panel-multi-title")))
        if (label->isVisible() && label->text() == title) return true;
    return false;
}

enum class Action {
    start,
    open,
    overview,
    sort,
    sortNameReversed,
    sortSize,
    sortSizeReversed,
    filter,
    clear,
    select,
    selectAll,
    icons,
    columns,
    iconsSelect,
    columnsSelect,
    quiet,
    cycles
};

//! The store opened from the overview, Select All and back, `cycles` times; the longest
//! stretch of any of them and the resident memory after the first and the last Select All.
void runCycles(benchmark::State& state, int cycles) {
    auto& lib = library();
    const int expected = lib.documents;
    DetailColumn column;
    // The store was shown once before, as a user comes back to it. Replaced from the event
    // loop, as the detail area does, so that the replaced view is deleted.
    measure([&] { column.showStore(lib, bench::storeId); },
            [&] { return column.store() && shownRows(*column.store()) >= expected; });
    measure([&] { column.showOverview(lib); }, [] { return true; });
    double busy = 0, openBusy = 0, selectBusy = 0, wall = 0, first = 0, last = 0;
    std::optional<double> openPing, selectPing;
    // Per cycle: the ping's wait where there is one, else the heartbeat's stretch.
    std::vector<double> openFrozen, selectFrozen;
    for (int i = 0; i < cycles; ++i) {
        const Step opened = measure([&] { column.showStore(lib, bench::storeId); },
                                    [&] { return column.store() && shownRows(*column.store()) >= expected; });
        const Step selected = measure([&] { pressSelectAll(*column.store()); },
                                      [&] { return allSelectedShown(*column.store(), expected); });
        (i == 0 ? first : last) = rssMB();
        measure([&] { column.showOverview(lib); }, [] { return true; });
        openFrozen.push_back(opened.pingMs.value_or(opened.busyMs));
        selectFrozen.push_back(selected.pingMs.value_or(selected.busyMs));
        if (opened.pingMs) openPing = std::max(openPing.value_or(0), *opened.pingMs);
        if (selected.pingMs) selectPing = std::max(selectPing.value_or(0), *selected.pingMs);
        openBusy = std::max(openBusy, opened.busyMs);
        selectBusy = std::max(selectBusy, selected.busyMs);
        busy = std::max({busy, opened.busyMs, selected.busyMs});
        wall = std::max({wall, opened.wallMs, selected.wallMs});
    }
    const Step quiet =
        measure([] {}, [since = Clock::now()] { return Clock::now() - since > std::chrono::seconds(3); });
    for (auto _ : state) {
    }
    state.counters["busy_ms"] = busy;
    state.counters["open_busy_ms"] = openBusy;
    state.counters["select_busy_ms"] = selectBusy;
    if (openPing) state.counters["open_ping_ms"] = *openPing;
    if (selectPing) state.counters["select_ping_ms"] = *selectPing;
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    };
    const auto over100 = [](const std::vector<double>& v) {
        return static_cast<double>(std::count_if(v.begin(), v.end(), [](double ms) { return ms > 100; }));
    };
    state.counters["open_median_ms"] = median(openFrozen);
    state.counters["select_median_ms"] = median(selectFrozen);
    state.counters["open_over_100"] = over100(openFrozen);
    state.counters["select_over_100"] = over100(selectFrozen);
    state.counters["wall_ms"] = wall;
    state.counters["rss_first_mb"] = first;
    state.counters["rss_last_mb"] = last;
    state.counters["growth_pct"] = first > 0 ? (last - first) * 100.0 / first : 0;
    state.counters["quiet_busy_ms"] = quiet.busyMs;
    state.counters["rss_quiet_mb"] = rssMB();
}

void runWindow(benchmark::State& state, const std::string& projectId, Action action) {
    auto& lib = library();
    const int expected = lib.documents;
    Window w;
    const auto make = [&](const std::string& id) {
        w.view = std::make_unique<KnowledgeBaseView>(
            lib.services(), KnowledgeBaseViewModel::Arguments{id, KnowledgeBaseViewModel::Mode::documents, {}});
        w.view->resize(1440, 900);
        w.view->show();
    };
    const auto all = [&] { return w.view && shownRows(*w.view) >= expected; };
    Step step;
    if (action == Action::cycles) {
        runCycles(state, 20);
        return;
    }
    if (action == Action::overview) {
        DetailColumn column;
        measure([&] { column.showStore(lib, projectId); },
                [&] { return column.store() && shownRows(*column.store()) >= expected; });
        measure([&] { column.showOverview(lib); }, [] { return true; });
        step = measure([&] { column.showStore(lib, projectId); },
                       [&] { return column.store() && shownRows(*column.store()) >= expected; });
        for (auto _ : state) {
        }
        report(state, step);
        measure([&] { column.replace(nullptr); }, [] { return true; });
        return;
    }
    if (action == Action::start) {
        step = measure([&] { make(projectId); }, all);
    } else if (action == Action::open) {
        make(emptyStoreId);
        measure([] {}, [] { return true; });
        step = measure(
            [&] {
                w.view->model().setArguments({projectId, KnowledgeBaseViewModel::Mode::documents, {}});
            },
            all);
    } else {
        make(projectId);
        measure([] {}, all);
        auto& model = w.view->model();
        if (action == Action::sort) {
            const std::string before = firstRowId(*w.view);
            const std::string key = model.sortKeyRaw();
            step = measure([&] { model.setSortKeyRaw(key == "name" ? "dateAdded" : "name"); },
                           [&] { return firstRowId(*w.view) != before; });
            const Step back = measure([&] { model.setSortKeyRaw(key); }, all);
            step.busyMs = std::max(step.busyMs, back.busyMs);
            step.cpuMs += back.cpuMs;
            if (step.pingMs && back.pingMs) step.pingMs = std::max(*step.pingMs, *back.pingMs);
        } else if (action == Action::sortNameReversed || action == Action::sortSize ||
                   action == Action::sortSizeReversed) {
            const std::string key = model.sortKeyRaw();
            const bool ascending = model.sortAscending();
            const std::string wanted = action == Action::sortNameReversed ? "name" : "size";
            const std::string original = firstRowId(*w.view);
            std::string before = original;
            step = measure([&] { model.setSortKeyRaw(wanted); }, [&] { return firstRowId(*w.view) != before; });
            if (action != Action::sortSize) {
                before = firstRowId(*w.view);
                step =
                    measure([&] { model.setSortAscending(!ascending); }, [&] { return firstRowId(*w.view) != before; });
            }
            // Back to the order the other steps start from.
            measure(
                [&] {
                    model.setSortAscending(ascending);
                    model.setSortKeyRaw(key);
                },
                [&] { return firstRowId(*w.view) == original; });
        } else if (action == Action::selectAll) {
            step = measure([&] { pressSelectAll(*w.view); }, [&] { return allSelectedShown(*w.view, expected); });
        } else if (action == Action::filter || action == Action::clear) {
            const int quarter = (expected + 3) / 4;
            const auto filtered = [&] { return shownRows(*w.view) == quarter; };
            const Step on = measure([&] { model.toggleTagFilter(lib.tag); }, filtered);
            const Step off = measure([&] { model.toggleTagFilter(lib.tag); }, all);
            step = action == Action::filter ? on : off;
        } else if (action == Action::icons || action == Action::columns || action == Action::iconsSelect ||
                   action == Action::columnsSelect) {
            const bool icons = action == Action::icons || action == Action::iconsSelect;
            auto* main = model.windowState();
            step = measure([&] { main->setKbViewMode(icons ? "icons" : "columns"); },
                           [&] { return shownTiles(*w.view, icons) >= expected; });
            if (action == Action::iconsSelect || action == Action::columnsSelect) {
                // The list's rows are not made while another view shows: the tiles themselves.
                const auto tileOf = [&](int index) -> ClickableTile* {
                    std::vector<ClickableTile*> tiles;
                    if (icons) {
                        for (auto* tile : w.view->findChild<DocumentIconView*>()->tiles()) tiles.push_back(tile);
                    } else if (auto* first = w.view->findChild<QWidget*>(QStringLiteral("kb-column-0"))) {
                        for (auto* row : first->findChildren<ColumnRow*>()) tiles.push_back(row);
                    }
                    return index < static_cast<int>(tiles.size()) ? tiles[static_cast<std::size_t>(index)] : nullptr;
                };
                const auto selected = [&](int index) -> std::function<bool()> {
                    const QString prefix = icons ? QStringLiteral("kb-tile-") : QStringLiteral("kb-column-row-");
                    ClickableTile* tile = tileOf(index);
                    const std::string id = tile ? tile->objectName().mid(prefix.size()).toStdString() : std::string();
                    return
                        [&model, id] { return !id.empty() && model.state().selection().selectedDocIds.contains(id); };
                };
                step = measure(
                    [&] {
                        if (auto* t = tileOf(3)) clickTile(*t);
                    },
                    selected(3));
                const Step second = measure(
                    [&] {
                        if (auto* t = tileOf(7)) clickTile(*t);
                    },
                    selected(7));
                step.busyMs = std::max(step.busyMs, second.busyMs);
                step.wallMs = std::max(step.wallMs, second.wallMs);
                step.cpuMs += second.cpuMs;
                if (step.pingMs && second.pingMs) step.pingMs = std::max(*step.pingMs, *second.pingMs);
            }
            measure([&] { main->setKbViewMode("list"); }, all);
        } else if (action == Action::quiet) {
            // The window left alone after its start: what it still does, and the memory it keeps.
            const auto since = Clock::now();
            step = measure([] {}, [&] { return Clock::now() - since > std::chrono::seconds(3); });
        } else if (action == Action::select) {
            auto* list = w.view->findChild<DocumentListView*>();
            const auto selected = [&](int row) {
                return [&model, list, row] {
                    const auto& rows = list->rows();
                    return row < static_cast<int>(rows.size()) &&
                           model.state().selection().selectedDocIds.contains(rows.outline(row).id.substr(4));
                };
            };
            step = measure([&] { list->clickRow(3, false); },
                           [&] { return !model.state().selection().selectedDocIds.empty(); });
            const Step second = measure([&] { list->clickRow(7, false); }, selected(7));
            step.busyMs = std::max(step.busyMs, second.busyMs);
            step.wallMs = std::max(step.wallMs, second.wallMs);
            step.cpuMs += second.cpuMs;
            if (step.pingMs && second.pingMs) step.pingMs = std::max(*step.pingMs, *second.pingMs);
        }
    }
    for (auto _ : state) {
    }
    report(state, step);
    w.view.reset();
    measure([] {}, [] { return true; });
}

void AllStoresWindow(benchmark::State& state, Action action) {
    runWindow(state, KnowledgeBaseViewModel::allProjectsID, action);
}
void StoreWindow(benchmark::State& state, Action action) {
    runWindow(state, bench::storeId, action);
}

}  // namespace

BENCHMARK_CAPTURE(AllStoresWindow, Start, Action::start)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AllStoresWindow, Sort, Action::sort)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AllStoresWindow, Filter, Action::filter)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AllStoresWindow, Clear, Action::clear)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AllStoresWindow, Select, Action::select)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AllStoresWindow, SelectAll, Action::selectAll)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AllStoresWindow, Quiet, Action::quiet)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreWindow, Start, Action::start)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreWindow, Open, Action::open)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreWindow, FromOverview, Action::overview)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreWindow, Sort, Action::sort)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreWindow, SortNameReversed, Action::sortNameReversed)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreWindow, SortSize, Action::sortSize)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreWindow, SortSizeReversed, Action::sortSizeReversed)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreWindow, Filter, Action::filter)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreWindow, Clear, Action::clear)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreWindow, Select, Action::select)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreWindow, SelectAll, Action::selectAll)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreWindow, Icons, Action::icons)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreWindow, Columns, Action::columns)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreWindow, IconsSelect, Action::iconsSelect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreWindow, ColumnsSelect, Action::columnsSelect)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreWindow, Quiet, Action::quiet)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreWindow, Cycles, Action::cycles)->Iterations(1)->Unit(benchmark::kMillisecond);
