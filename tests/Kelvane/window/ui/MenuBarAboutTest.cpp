/*
 * Checks the tray menu, its icon and the About window through what a user could read or trigger.
 * The fixture joins a settings store in a temporary home, a folder double set by hand and
 * callbacks that count, and builds a MenuBarExtra from them. Tests then change the folder or a
 * setting, let the pending work run, and read the menu back by text or by object name. Two kinds
 * of pending work matter: Qt events for the menu's entries, and the shared MainExecutor for the
 * icon that follows a setting. The About tests call the static text helpers directly and open the
 * window through a SceneRegistry.
 */
#include "Kelvane/processing/LooseFileActivity.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/window/ui/AboutWindow.h"
#include "Kelvane/shelllib/UpdaterService.h"
#include "Kelvane/window/ui/MenuBarExtra.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/support/TempHome.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>

#include <gtest/gtest.h>

using namespace kelvane;
using kelvane::testing::TempHome;

namespace {

// A watched folder as the monitor will report it: chosen or not, watched or not.
class Folder final : public LooseFileActivity {
public:
    // Tests write these fields directly, and that emits nothing: a change made after the menu is
    // built needs a changed.emitNow() to be noticed.
    bool watching = false;
    // No value means no folder was chosen; hasChosenFolder() is derived from it, so the two
    // answers cannot disagree.
    std::optional<std::string> path;
    int processing = 0;
    bool isWatching() const override { return watching; }
    std::optional<std::string> folderDisplayPath() const override { return path; }
    bool hasChosenFolder() const override { return path.has_value(); }
    // Starting and stopping flip the flag without emitting changed, so the new texts after a pause
    // reach the menu by another way than this folder's signal.
    void startWatching() override { watching = true; }
    void stopWatching() override { watching = false; }
    int activeCount() const override { return processing; }
};

// The order of the members counts: home comes before settings, whose file lies in it, and is
// destroyed after it.
struct MenuBarTest : ::testing::Test {
    TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    Folder folder;
    // Read through a lambda at the moment it is asked, so a test can take the tray away from a
    // MenuBarExtra that already exists.
    bool trayAvailable = true;
    int opened = 0, settingsShown = 0, quits = 0;

    // The callbacks capture the fixture and the extra is given its settings and folder, so the
    // result must go before the fixture does; as a local of the test body it does.
    std::unique_ptr<MenuBarExtra> make() {
        MenuBarModel::Actions actions;
        actions.openMainWindow = [this] { ++opened; };
        actions.openSettings = [this] { ++settingsShown; };
        actions.quit = [this] { ++quits; };
        return std::make_unique<MenuBarExtra>(settings, folder, std::move(actions), [this] { return trayAvailable; });
    }
    // Runs the waiting events first, so the list shows the menu after its last update. Separators
    // become "-", which lets one comparison check the grouping as well as the texts.
    static QStringList entries(const MenuBarExtra& extra) {
        QApplication::processEvents();
        QStringList texts;
        for (auto* action : extra.menu()->actions()) texts << (action->isSeparator() ? "-" : action->text());
        return texts;
    }
    // Gives null when the menu has no such entry, which tests use to prove an absence. It runs no
    // events itself, and entries come and go, so look an entry up again after each change.
    static QAction* entry(const MenuBarExtra& extra, const char* name) {
        for (auto* action : extra.menu()->actions())
            if (action->objectName() == name) return action;
        return nullptr;
    }
};

// With no path there is nothing to pause or resume, so the entry between "Open Kelvane" and the
// next separator is missing, not merely disabled.
TEST_F(MenuBarTest, WithoutAFolderWatchingIsOffAndHasNoToggle) {
    auto extra = make();
    EXPECT_EQ(entries(*extra),
              (QStringList{"Folder watching is off", "-", "Open Kelvane", "-", "Settings…", "Quit Kelvane"}));
    for (auto* action : extra->menu()->actions()) EXPECT_TRUE(action->shortcut().isEmpty());
    entry(*extra, "menu-bar-open")->trigger();
    entry(*extra, "menu-bar-settings")->trigger();
    entry(*extra, "menu-bar-quit")->trigger();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(settingsShown, 1);
    EXPECT_EQ(quits, 1);
}

// The toggle has two effects that must stay together: it switches the folder itself and stores the
// choice under watchFolderEnabled. The status line shows just the last part of the path, here
// "Inbox".
TEST_F(MenuBarTest, AWatchedInboxCanBePausedAndResumed) {
    folder.path = "/home/someone/Documents/Inbox";
    folder.watching = true;
    auto extra = make();
    EXPECT_EQ(entries(*extra), (QStringList{"Watching \"Inbox\"", "-", "Open Kelvane", "Pause Folder Watching", "-",
                                            "Settings…", "Quit Kelvane"}));
    entry(*extra, "menu-bar-watch")->trigger();
    EXPECT_FALSE(folder.watching);
    EXPECT_EQ(settings.object(SettingsKeys::watchFolderEnabled), nlohmann::json(false));
    // Keep this before the next check: entries() runs the events, while entry() reads the menu as
    // it stands.
    EXPECT_EQ(entries(*extra)[0], "Folder watching is off");
    EXPECT_EQ(entry(*extra, "menu-bar-watch")->text(), "Resume Folder Watching");
    entry(*extra, "menu-bar-watch")->trigger();
    EXPECT_TRUE(folder.watching);
    EXPECT_EQ(settings.object(SettingsKeys::watchFolderEnabled), nlohmann::json(true));
    EXPECT_EQ(entries(*extra)[0], "Watching \"Inbox\"");
}

// The watched folder's name reads as it is called: an "&" in it is drawn, not taken for the mark
// of a keyboard shortcut.
TEST_F(MenuBarTest, TheWatchedFolderIsNamedAsItIsCalled) {
    folder.path = "/home/someone/R&D Inbox";
    folder.watching = true;
    auto extra = make();
    // A menu entry draws "&&" as "&".
    EXPECT_EQ(entries(*extra)[0], "Watching \"R&&D Inbox\"");
}

TEST_F(MenuBarTest, TheProcessingLineShowsOnlyWhileFilesAreProcessed) {
    auto extra = make();
    EXPECT_EQ(entry(*extra, "menu-bar-processing"), nullptr);
    folder.processing = 3;
    folder.changed.emitNow();
    QApplication::processEvents();
    ASSERT_NE(entry(*extra, "menu-bar-processing"), nullptr);
    EXPECT_EQ(entry(*extra, "menu-bar-processing")->text(), "3 files processing…");
    // At zero the entry goes away altogether; it does not stay as "0 files processing…".
    folder.processing = 0;
    folder.changed.emitNow();
    QApplication::processEvents();
    EXPECT_EQ(entry(*extra, "menu-bar-processing"), nullptr);
}

TEST_F(MenuBarTest, TheIconFollowsTheSettingWhereADesktopHasATray) {
    auto extra = make();
    EXPECT_EQ(extra->icon(), nullptr);  // off by default
    settings.set(SettingsKeys::menuBarIconEnabled, true);
    // The icon follows the setting through work left on the main executor; without draining it,
    // the check would still see the state from before the change.
    MainExecutor::shared().drain();
    ASSERT_NE(extra->icon(), nullptr);
    EXPECT_EQ(extra->icon()->contextMenu(), extra->menu());
    settings.set(SettingsKeys::menuBarIconEnabled, false);
    MainExecutor::shared().drain();
    EXPECT_EQ(extra->icon(), nullptr);

    // The icon is off at this point, so the tray's absence is met when the setting asks for a new
    // icon, on the same extra as before.
    trayAvailable = false;  // no tray: nothing, and no error
    settings.set(SettingsKeys::menuBarIconEnabled, true);
    MainExecutor::shared().drain();
    EXPECT_EQ(extra->icon(), nullptr);
}

// The name is the first of the two texts that is not empty, then the fixed "Kelvane". In the
// version line a missing version becomes "?", while a missing build drops its brackets too.
TEST(AboutWindowTest, NamesAndVersionLineHaveTheirFallbacks) {
    EXPECT_EQ(AboutWindow::appName("Kelvane Beta", "kelvane"), "Kelvane Beta");
    EXPECT_EQ(AboutWindow::appName("", "kelvane"), "kelvane");
    EXPECT_EQ(AboutWindow::appName("", ""), "Kelvane");
    EXPECT_EQ(AboutWindow::versionLine("0.1.0", "42"), "Version 0.1.0 (42)");
    EXPECT_EQ(AboutWindow::versionLine("", ""), "Version ?");
    EXPECT_EQ(AboutWindow::versionLine("0.1.0", ""), "Version 0.1.0") << "no \"(?)\" a user cannot read";
    // The window's own line tells the build's values, as the command line and /ping do.
    const auto build = UpdaterService::Configuration::ofThisBuild();
    EXPECT_EQ(AboutWindow::versionLine(),
              AboutWindow::versionLine(QString::fromStdString(build.version), QString::fromStdString(build.build)));
    struct Case {
        const char* text;
        bool valid;
    };
    const Case addresses[] = {
        {"https://kelvane.example", true}, {"  http://example.org/x ", true}, {"", false},
        {"kelvane.example", false},        {"ftp://example.org", false},      {"https://", false},
    };
    for (const auto& c : addresses) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(AboutWindow::webAddress(c.text).has_value(), c.valid);
    }
}

TEST(AboutWindowTest, OneWindowShownAgainWithLinksOnlyForValidAddresses) {
    TempHome home;
    SettingsStore settings(home.path() / "settings.json", nullptr);
    settings.set(SettingsKeys::productWebsiteURL, "https://kelvane.example");
    // A text that is no address leaves its link out of the window, as the null maker link below
    // shows.
    settings.set(SettingsKeys::makerWebsiteURL, "not an address");
    SceneRegistry scenes;
    scenes.setContent("about", [&settings](const SceneValue&) -> QWidget* { return new AboutWindow(settings); });
    QWidget* first = scenes.open("about");
    ASSERT_NE(qobject_cast<AboutWindow*>(first), nullptr);
    EXPECT_EQ(first->windowTitle(), "About " + AboutWindow::appName());
    EXPECT_EQ(first->width(), 400);
    EXPECT_NE(first->findChild<QLabel*>("about-product-link"), nullptr);
    EXPECT_EQ(first->findChild<QLabel*>("about-maker-link"), nullptr);
    EXPECT_EQ(first->findChild<QLabel*>("about-variant")->text(), "Direct version");
    EXPECT_TRUE(first->findChild<QLabel*>("about-description")->text().contains("file tags"));
    EXPECT_TRUE(first->findChild<QLabel*>("about-description")->text().endsWith("on your computer."));
    // Closing hides the window without deleting it, which is what lets the next open() give back
    // the same pointer.
    first->close();
    EXPECT_FALSE(first->isVisible());
    QWidget* second = scenes.open("about");
    EXPECT_EQ(second, first);
    EXPECT_TRUE(second->isVisible());
    EXPECT_EQ(scenes.windows("about").size(), 1u);
    // The factory gave the window no parent, so it is deleted here, while the settings it was
    // built with still exist.
    delete first;
}

TEST(AboutWindowTest, TheWordMarkFollowsItsGeometry) {
    const double s = 15;
    QImage mark = AboutWindow::wordMark(s, Qt::black);
    QFont font = QApplication::font();
    font.setPixelSize(15);
    font.setBold(true);
    QFontMetricsF metrics(font);
    const double a = metrics.ascent();
    // The parts are the text's width rounded up, a gap of 0.9 times the size, and a square mark as
    // wide as the ascent. With an advance of 60.2 and an ascent of 14 that is 61 + 13.5 + 14 =
    // 88.5, so 89 pixels.
    EXPECT_EQ(mark.width(), static_cast<int>(std::ceil(std::ceil(metrics.horizontalAdvance("oskadel")) + 0.9 * s + a)));
    EXPECT_EQ(mark.height(), static_cast<int>(std::ceil(std::max(metrics.height(), a + metrics.descent()))));
    // The bottom-right square is teal and sits on the baseline; the top-left one is navy.
    const double q = (a - 0.09 * a) / 2;
    // Two squares of side q and a gap of 0.09a fill the ascent. For a = 14, q is 6.37, so the
    // right square is sampled at column 10, 3 rows above the baseline, and the left one at column
    // 3, 10 rows above. Points in the middle of a square stay clear of its smoothed edges.
    const int baselineRow = mark.height() - static_cast<int>(std::lround(metrics.descent()));
    QColor bottomRight = mark.pixelColor(static_cast<int>(q + 0.09 * a + q / 2), baselineRow - static_cast<int>(q / 2));
    EXPECT_EQ(bottomRight, QColor(13, 148, 136));
    QColor topLeft = mark.pixelColor(static_cast<int>(q / 2), baselineRow - static_cast<int>(q + 0.09 * a + q / 2));
    EXPECT_EQ(topLeft, QColor(25, 35, 58));
}

}  // namespace
