// The Document Processing tab: its view-model on a private settings suite, log and a real
// watched-folder monitor, and the widget offscreen, found by object name.
#include "Kelvane/processing/ui/ProcessingView.h"

#include "Kelvane/processing/WatchFolderMonitor.h"
#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

using Tint = ProcessingViewModel::Tint;
using Button = ProcessingViewModel::Button;

// Runs progressFor on plain counts and a loading flag, so no view model, settings or log is
// needed. Each row is a complete state of the section, and neighbouring rows often differ in one
// input to show what that input alone changes.
TEST(ProcessingProgressTest, StatesOfTheSection) {
    struct Case {
        std::string name;
        // Filled by position. The second and third values make the counter ("2 of 5" from 5 and
        // 2), the fifth the number in "Resume (3)", the seventh the failed files and the eighth
        // those left unchanged. Rows that stop early leave the rest at their defaults.
        ProcessorCounts counts;
        bool loading;
        bool shown;
        QString title, counter;
        // Finished files over all files: 2 of 5 gives 0.4. With 0 of 0 at launch the expected
        // value is 0, so the empty batch must not end up as a division by zero.
        double fraction;
        // Files left unchanged turn the section orange even when none failed. Red is kept for a
        // batch in which the failed count equals the total, as in 2 of 2 or 1 of 1.
        Tint tint;
        // Resume is offered only once the worker has ended. The two stopped rows share {0, 5, 2,
        // true, 3} and differ in the sixth value: false gives "Resume (3)", true gives no button.
        Button button;
        QString buttonText;
    };
    // The loading flag changes the title only while files are in work: {1, 1, 0, ...} shows the
    // model being loaded, while {0, 2, 2, ...} with the same flag stays at "Done".
    const std::vector<Case> cases = {
        {"at launch", {}, false, false, "Done", "0 of 0", 0, Tint::green, Button::none, ""},
        {"one PDF in work",
         {1, 1, 0, false, 0, true},
         false,
         true,
         "Processing files …",
         "0 of 1",
         0,
         Tint::accent,
         Button::stop,
         "Stop"},
        {"loading the model",
         {1, 1, 0, false, 0, true},
         true,
         true,
         "Loading the AI model – first use after launch …",
         "0 of 1",
         0,
         Tint::accent,
         Button::stop,
         "Stop"},
        {"one PDF done", {0, 1, 1, false, 0, false}, false, true, "Done", "1 of 1", 1, Tint::green, Button::none, ""},
        {"stopped during the second of five",
         {0, 5, 2, true, 3, false},
         false,
         true,
         "Stopped",
         "2 of 5",
         0.4,
         Tint::orange,
         Button::resume,
         "Resume (3)"},
        {"stopped, worker still ending",
         {0, 5, 2, true, 3, true},
         false,
         true,
         "Stopped",
         "2 of 5",
         0.4,
         Tint::orange,
         Button::none,
         ""},
        // A failed file is finished but no success: red when every file failed, orange when some did.
        {"both of two failed",
         {0, 2, 2, false, 0, false, 2},
         false,
         true,
         "All 2 files failed – see the log for why",
         "2 of 2",
         1,
         Tint::red,
         Button::none,
         ""},
        {"the one file failed",
         {0, 1, 1, false, 0, false, 1},
         false,
         true,
         "Failed – see the log for why",
         "1 of 1",
         1,
         Tint::red,
         Button::none,
         ""},
        {"one of three failed",
         {0, 3, 3, false, 0, false, 1},
         false,
         true,
         "Done – 1 file failed, see the log",
         "3 of 3",
         1,
         Tint::orange,
         Button::none,
         ""},
        {"two of three failed",
         {0, 3, 3, false, 0, false, 2},
         false,
         true,
         "Done – 2 files failed, see the log",
         "3 of 3",
         1,
         Tint::orange,
         Button::none,
         ""},
        // What became of every file: an empty file left as it was is neither done nor failed.
        {"two failed and an empty file left unchanged",
         {0, 3, 3, false, 0, false, 2, 1},
         false,
         true,
         "Done – 2 files failed, 1 left unchanged, see the log",
         "3 of 3",
         1,
         Tint::orange,
         Button::none,
         ""},
        {"one of two left unchanged",
         {0, 2, 2, false, 0, false, 0, 1},
         false,
         true,
         "Done – 1 file left unchanged, see the log",
         "2 of 2",
         1,
         Tint::orange,
         Button::none,
         ""},
        {"both left unchanged",
         {0, 2, 2, false, 0, false, 0, 2},
         false,
         true,
         "Done – 2 files left unchanged, see the log",
         "2 of 2",
         1,
         Tint::orange,
         Button::none,
         ""},
        {"loading without files in work",
         {0, 2, 2, false, 0, false},
         true,
         true,
         "Done",
         "2 of 2",
         1,
         Tint::green,
         Button::none,
         ""},
    };
    for (const auto& c : cases) {
        const auto p = ProcessingViewModel::progressFor(c.counts, c.loading);
        // The checks don't stop the loop, so each one prints the row's name to tell which state
        // failed.
        EXPECT_EQ(p.shown, c.shown) << c.name;
        EXPECT_EQ(p.title, c.title) << c.name;
        EXPECT_EQ(p.counter, c.counter) << c.name;
        EXPECT_DOUBLE_EQ(p.fraction, c.fraction) << c.name;
        EXPECT_EQ(p.tint, c.tint) << c.name;
        EXPECT_EQ(p.button, c.button) << c.name;
        EXPECT_EQ(p.buttonText, c.buttonText) << c.name;
    }
}

// Gives each test its own folder, settings, log and monitor. The processor is replaced by plain
// members: tests set counts and loading to steer what the model sees, and read queued, stops,
// resumes, settingsOpened and links to learn what it asked for.
class ProcessingViewTest : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(inbox); }
    // Goes from user to used: the model was handed the monitor, and the monitor the settings and
    // the log, so they are destroyed in that order. The log is flushed before its folder is
    // deleted from under it.
    void TearDown() override {
        model.reset();
        monitor.reset();
        log.flush();
        fs::remove_all(folder);
    }
    // The values are matched to the members by position, so a new member in Services shifts those
    // after it. The callbacks read counts and loading when called, so a later change shows at the
    // next query. The monitor must still exist, since it is dereferenced here.
    ProcessingViewModel::Services services() {
        return {settings,
                log,
                *monitor,
                [this] { return counts; },
                [this] { return loading; },
                [this](const std::vector<fs::path>& files) {
                    // Appends, so files of several drops add up. A test that makes more than one
                    // drop has to clear queued in between.
                    for (const auto& file : files) queued.push_back(file);
                },
                [this] { ++stops; },
                [this] { ++resumes; },
                nullptr,
                nullptr,
                &settingsWindow,
                [this] { ++settingsOpened; },
                [this](const QUrl& url) { links.push_back(url); }};
    }
    // Keeps only the text of each entry. A test that cares about the level has to read the entries
    // itself.
    std::vector<std::string> logLines() {
        log.flush();
        std::vector<std::string> lines;
        for (const auto& entry : log.entries()) lines.push_back(entry.message);
        return lines;
    }

    // Members are initialised in the order they are declared, and the paths, settings, log and
    // executor below are used by later members. Moving this line down would build those from a
    // path that isn't set yet.
    fs::path folder = testing::makeTempFolder("kelvane-processing-view");
    fs::path inbox = folder / "Inbox";
    // Both the settings and the secrets are files inside the test's folder, so nothing is read
    // from or left in the user's own store.
    SettingsStore settings{folder / "settings.json",
                           std::make_shared<platform::FileSecretStore>(folder / "secrets.json")};
    LogManager log{folder / "logs", "test.processing.view"};
    // Belongs to the monitor alone. The drop test below drains MainExecutor::shared(), which is a
    // different object.
    MainExecutor main;
    // Held by pointer so that TearDown can end the monitor before the folder it may be watching is
    // removed.
    std::unique_ptr<WatchFolderMonitor> monitor = std::make_unique<WatchFolderMonitor>(
        WatchFolderMonitor::Services{settings, log, main, {}, {}, {}, {}, false, false});
    // Stays empty until a test builds it, because services() may first need changes. The widget
    // tests leave it empty and create their own view model.
    std::unique_ptr<ProcessingViewModel> model;
    // A plain value that tells nobody when it changes. After setting it a test has to emit a
    // signal before it can expect the widget or the model to follow.
    ProcessorCounts counts;
    bool loading = false;
    std::vector<fs::path> queued;
    int stops = 0;
    int resumes = 0;
    // Built on settings, so it has to be declared after them.
    SettingsWindowState settingsWindow{settings};
    int settingsOpened = 0;
    // Receives the links the model passes on to be opened. The hint's own settings link must not
    // turn up here.
    std::vector<QUrl> links;
};

// One model is kept through the whole test, so each answer has to follow the monitor, the log
// toggle and the settings as they are at that moment rather than as they were at construction.
TEST_F(ProcessingViewTest, WatchButtonLogToggleAndSidecarHint) {
    model = std::make_unique<ProcessingViewModel>(services());
    EXPECT_FALSE(model->showsWatchButton());
    monitor->selectFolder(inbox);
    ASSERT_TRUE(monitor->isWatching());
    EXPECT_TRUE(model->showsWatchButton());
    EXPECT_EQ(model->watchButtonText(), QString::fromUtf8("Watching “Inbox”"));
    // The path is sought without its first character, so "/tmp/a/Inbox" is looked for as
    // "tmp/a/Inbox" and the check doesn't depend on how the tooltip shows the leading slash.
    EXPECT_TRUE(model->watchButtonToolTip().contains(QString::fromStdString(inbox.string().substr(1))));
    // The closing quotation mark may be curly or straight; the words after it are fixed.
    EXPECT_TRUE(model->watchButtonToolTip().endsWith("” – click to open the folder in the file manager") ||
                model->watchButtonToolTip().endsWith("\" – click to open the folder in the file manager"));
    monitor->stop();
    EXPECT_FALSE(model->showsWatchButton());

    // The two rotations go with the drawer: -90 while it is closed, 0 once it is open, and the
    // tooltip names what the next click will do.
    EXPECT_EQ(model->chevronRotation(), -90);
    EXPECT_EQ(model->logToggleToolTip(), "Show log");
    model->toggleLog();
    EXPECT_EQ(model->chevronRotation(), 0);
    EXPECT_EQ(model->logToggleToolTip(), "Hide log");

    // The stored format is compared with its case: "json" is recognised, while "JSON" gives the
    // same hint as no value at all.
    const std::vector<std::pair<std::optional<std::string>, QString>> hints = {
        {std::nullopt, "As configured, no [sidecar](kelvane:sidecar) files are created."},
        {"json", "In addition, JSON [sidecar](kelvane:sidecar) files with the extracted data are created."},
        {"csv", "In addition, CSV [sidecar](kelvane:sidecar) files with the extracted data are created."},
        {"JSON", "As configured, no [sidecar](kelvane:sidecar) files are created."},
    };
    for (const auto& [stored, hint] : hints) {
        // The unset case removes the key, since a stored empty text would be a different input.
        if (stored)
            settings.set(SettingsKeys::sidecarFormat, *stored);
        else
            settings.remove(SettingsKeys::sidecarFormat);
        EXPECT_EQ(model->sidecarHint(), hint) << stored.value_or("unset");
    }
    EXPECT_TRUE(ProcessingViewModel::isSettingsLink(QUrl("kelvane:sidecar")));
    EXPECT_FALSE(ProcessingViewModel::isSettingsLink(QUrl("https://example.org")));
}

// Checks three things for each kind of dropped data: whether it is taken, what reaches the
// processor and how many items are reported as unreadable.
TEST_F(ProcessingViewTest, DropOutcomes) {
    model = std::make_unique<ProcessingViewModel>(services());
    // Neither a PDF nor an image, yet the first row expects it to be queued: the drop passes on
    // every local file and doesn't sort by kind.
    testing::writeFile(folder / "letter.txt", "text");
    struct Case {
        std::string name;
        // Fills the data in place, because QMimeData is a QObject and can't be copied into the
        // table.
        std::function<void(QMimeData&)> fill;
        bool accepted;
        std::vector<fs::path> queued;
        int errors;
    };
    // In a mixed drop the usable part still counts: the web address costs one error line and the
    // folder is queued as the folder itself, not as its files. Text without a URL is refused with
    // no error line.
    const std::vector<Case> cases = {
        {"file with text",
         [&](QMimeData& d) {
             d.setUrls({QUrl::fromLocalFile(QString::fromStdString((folder / "letter.txt").string()))});
             d.setText("plain text");
         },
         true,
         {folder / "letter.txt"},
         0},
        {"non-file URL beside a folder",
         [&](QMimeData& d) {
             d.setUrls(
                 {QUrl("https://example.org/a.pdf"), QUrl::fromLocalFile(QString::fromStdString(inbox.string()))});
         },
         true,
         {inbox},
         1},
        {"text only", [](QMimeData& d) { d.setText("no URL"); }, false, {}, 0},
    };
    for (const auto& c : cases) {
        // The queue and the log outlive a row, so without clearing them the second row would also
        // count the results of the first.
        queued.clear();
        log.clear();
        QMimeData data;
        c.fill(data);
        // The answer given while dragging and the one given on dropping are held to the same
        // value, so the view can't invite a drop that it then refuses.
        EXPECT_EQ(ProcessingViewModel::acceptsDrag(data), c.accepted) << c.name;
        EXPECT_EQ(model->drop(data), c.accepted) << c.name;
        EXPECT_EQ(queued, c.queued) << c.name;
        const auto lines = logLines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Dropped item could not be read as a file."), c.errors)
            << c.name;
    }
}

// What a drop came to is said in the log; with the drawer closed a drop that brings a warning
// or an error opens it, until the processor starts on the dropped files.
TEST_F(ProcessingViewTest, ADropThatBringsAProblemOpensTheLog) {
    // Declared outside the loop so that it outlives the model of each pass, which is reset at the
    // end of the pass.
    Signal<> processorChanged;
    testing::writeFile(folder / "archive.zip", "zip");
    const auto local = [&](const fs::path& file) { return QUrl::fromLocalFile(QString::fromStdString(file.string())); };
    struct Case {
        std::string name;
        QList<QUrl> dropped;  // none: no drop
        bool batchStarts;     // the processor reports files under way before the warning
        std::optional<std::string> laterWarning;
        // True only when a warning or an error follows a drop whose batch hasn't started. The
        // third row has the drop and the warning but a started batch, the fourth the warning but
        // no drop, and both stay closed.
        bool opens;
    };
    const std::vector<Case> cases = {
        {"a file the processor finds nothing in",
         {local(folder / "archive.zip")},
         false,
         "No supported files (PDF/images) found in the selection.",
         true},
        {"a link that is no file", {QUrl("https://example.org/a.pdf")}, false, std::nullopt, true},
        {"a folder whose files are under way", {local(inbox)}, true, "A later warning.", false},
        {"no drop at all", {}, false, "A warning of the watched folder.", false},
        {"a drop that brings only news", {local(inbox)}, false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row with a started batch leaves counts at one file in work, which would otherwise
        // carry over into the next row's model.
        counts = {};
        auto with = services();
        with.processorChanged = &processorChanged;
        model = std::make_unique<ProcessingViewModel>(std::move(with));
        // Stops the test if a new model already shows the log, since the check at the end of the
        // pass would then prove nothing.
        ASSERT_FALSE(model->isLogVisible());
        if (!c.dropped.isEmpty()) {
            QMimeData data;
            data.setUrls(c.dropped);
            EXPECT_TRUE(model->drop(data));
            // Work queued on the shared executor is run after each step, so the drop, the news
            // line, the start of the batch and the warning take effect one after the other.
            MainExecutor::shared().drain();
            // An ordinary line after the drop must neither open the log nor use up the wait for a
            // warning; the first row still expects the later warning to open it.
            log.log("1 file queued.", LogLevel::info);
            MainExecutor::shared().drain();
        }
        if (c.batchStarts) {
            // Set before the signal, which carries no data: the model has to fetch the new counts
            // through its callback.
            counts = {1, 1, 0, false, 0, true};
            processorChanged.emit();
            MainExecutor::shared().drain();
        }
        if (c.laterWarning) log.log(*c.laterWarning, LogLevel::warning);
        MainExecutor::shared().drain();
        EXPECT_EQ(model->isLogVisible(), c.opens);
        model.reset();
    }
}

// Walks the widget through its states in one go, so the order matters: the stop and resume clicks,
// the bar and the link counts each build on the counts set just before.
TEST_F(ProcessingViewTest, WidgetFollowsTheModel) {
    // Kept as a separate pointer because the test emits the model's signal itself. The view is a
    // local, so it is gone before TearDown ends the monitor.
    auto* viewModel = new ProcessingViewModel(services());
    ProcessingView view(viewModel);
    view.resize(700, 520);
    // Needed for the visibility checks: in Qt a child of a window that isn't shown reports
    // isVisible() as false whatever its own state.
    view.show();
    auto* progress = view.findChild<QWidget*>("processing-progress");
    auto* watch = view.findChild<QToolButton*>("watch-folder-status");
    auto* toggle = view.findChild<QToolButton*>("processing-log-toggle");
    auto* drawer = view.findChild<QWidget*>("processing-log-drawer");
    ASSERT_TRUE(progress && watch && toggle && drawer);
    EXPECT_FALSE(progress->isVisible());
    EXPECT_FALSE(watch->isVisible());
    EXPECT_FALSE(drawer->isVisible());

    monitor->selectFolder(inbox);
    // No signal is emitted by hand here, so the button has to follow the monitor on its own,
    // unlike the counts further down.
    EXPECT_TRUE(watch->isVisible());
    EXPECT_EQ(watch->text(), QString::fromUtf8("Watching “Inbox”"));

    counts = {1, 1, 0, false, 0, true};
    // The test's counts can't announce themselves, so the signal that makes the widget read them
    // again is sent from here.
    Q_EMIT viewModel->changed();
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(view.findChild<QPushButton*>("processing-stop")->isVisible());
    view.findChild<QPushButton*>("processing-stop")->click();
    EXPECT_EQ(stops, 1);
    counts = {0, 5, 2, true, 3, false};
    Q_EMIT viewModel->changed();
    auto* resume = view.findChild<QPushButton*>("processing-resume");
    EXPECT_TRUE(resume->isVisible());
    EXPECT_EQ(resume->text(), "Resume (3)");
    resume->click();
    EXPECT_EQ(resumes, 1);
    // Two of five files are a fraction of 0.4, and the bar shows it as 400, so its value counts
    // thousandths.
    EXPECT_EQ(view.findChild<QProgressBar*>("processing-bar")->value(), 400);

    toggle->click();
    EXPECT_TRUE(drawer->isVisible());
    EXPECT_EQ(toggle->toolTip(), "Hide log");

    auto* hint = view.findChild<QLabel*>("processing-sidecar-hint");
    // Emitted directly, which spares the test from finding the link's place inside the label's
    // text. It must choose the filing tab and ask once for the settings window.
    Q_EMIT hint->linkActivated("kelvane:sidecar");
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(settingsWindow.selectedTab(), SettingsTab::filing);
    EXPECT_TRUE(links.empty());
    // Any other link takes the second path: the settings counter stays at 1 and the address goes
    // to the link callback.
    Q_EMIT hint->linkActivated("https://example.org/help");
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(links, std::vector<QUrl>{QUrl("https://example.org/help")});

    // The drag events keep only a pointer to this data, so it has to live until both have been
    // sent.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(inbox.string()))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    // The highlight lasts from the entering drag to the drop; if the drop didn't clear it, the
    // view would stay marked.
    EXPECT_TRUE(view.isDropHighlighted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &drop);
    EXPECT_FALSE(view.isDropHighlighted());
    EXPECT_EQ(queued, std::vector<fs::path>{inbox});
    view.hide();
}

// In a Qt button's text a single "&" marks the next letter as a shortcut and isn't shown.
// Unescaped, "R&D Inbox" would lose its "&" and make the button answer to Alt+D.
TEST_F(ProcessingViewTest, TheWatchButtonNamesTheFolderAsTyped) {
    auto* viewModel = new ProcessingViewModel(services());
    ProcessingView view(viewModel);
    view.show();
    const fs::path lab = inbox.parent_path() / "R&D Inbox";
    fs::create_directories(lab);
    monitor->selectFolder(lab);
    ASSERT_TRUE(monitor->isWatching());
    Q_EMIT viewModel->changed();
    auto* watch = view.findChild<QToolButton*>("watch-folder-status");
    ASSERT_NE(watch, nullptr);
    // Read through the accessible name, which must hold the folder's name with one "&", not the
    // doubled one that a button's text needs.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(watch)->text(QAccessible::Name).toStdString(),
              "Watching \u201CR&D Inbox\u201D");
    EXPECT_TRUE(watch->shortcut().isEmpty()) << "the folder's name gave the button a keyboard shortcut";
    monitor->stop();
    view.hide();
}

// A folder whose name holds what cannot show as itself (a bidi mark that would turn the text
// round, a backslash, a "%" before two hex digits) is named on the button and in its tooltip as
// every list names it, one "%" and two hex digits a byte.
TEST_F(ProcessingViewTest, TheWatchButtonNamesAFolderAsTheListsDo) {
    // The first name is split into two literals because a hex escape takes every hex digit that
    // follows: "\xAE" directly before "fd" would be read as one longer escape.
    const std::vector<std::string> names = {
        "Inbox \xE2\x80\xAE"
        "fdp.exe",
        "Ablage\\2024", "100%41 sure"};
    for (const auto& name : names) {
        // On a POSIX system a backslash is an ordinary character in a file name, so "Ablage\2024"
        // makes one folder and not two levels.
        const fs::path watched = folder / name;
        fs::create_directories(watched);
        model = std::make_unique<ProcessingViewModel>(services());
        monitor->selectFolder(watched);
        ASSERT_TRUE(monitor->isWatching()) << name;
        // Taken from the function under which names are shown, so the test ties the button to it.
        // "100%41 sure" becomes "100%2541 sure", since the "%" itself is written as its byte, 25.
        const QString shown = QString::fromStdString(givenname::shownForm(name));
        EXPECT_EQ(model->watchButtonText(), QString::fromUtf8("Watching “%1”").arg(shown)) << name;
        // Looks for the name together with the closing quotation mark and the words after it, so
        // the path in the tooltip has to end with the shown form.
        EXPECT_TRUE(model->watchButtonToolTip().contains(shown + QStringLiteral("\" – click")) ||
                    model->watchButtonToolTip().contains(shown + QString::fromUtf8("” – click")))
            << model->watchButtonToolTip().toStdString();
        // Ends this watch before the next pass replaces the model and selects another folder.
        monitor->stop();
    }
}

// The tab as the program builds it: the hint's "sidecar" link shows the settings window on its
// filing page.
TEST(ProcessingViewSharedTest, SidecarLinkOpensTheFilingPage) {
    // Declared first and therefore destroyed last, after the view that is built on it.
    testing::TempHome home;
    std::unique_ptr<ProcessingView> view(ProcessingView::makeShared(nullptr));
    auto* hint = view->findChild<QLabel*>("processing-sidecar-hint");
    ASSERT_NE(hint, nullptr);
    // The shared state is first put on another tab, so the check for the filing tab can't pass on
    // a value left from earlier.
    SettingsWindowState::shared().setSelectedTab(SettingsTab::updates);
    // The registry is shared by the whole process, so the test expects one window more than before
    // instead of exactly one.
    const auto before = SceneRegistry::shared().windows(QStringLiteral("settings")).size();
    Q_EMIT hint->linkActivated("kelvane:sidecar");
    const auto windows = SceneRegistry::shared().windows(QStringLiteral("settings"));
    EXPECT_EQ(windows.size(), before + 1);
    EXPECT_EQ(SettingsWindowState::shared().selectedTab(), SettingsTab::filing);
    // Goes over the test's own copy of the list, which deleting the windows doesn't disturb.
    for (QWidget* window : windows) delete window;
}

}  // namespace
}  // namespace kelvane
