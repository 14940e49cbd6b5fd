/*
 * Drives the filing page by clicking its child widgets, found by object name, and then compares
 * what was stored, which calls reached the fake monitor and what the widgets show. FilingFixture
 * supplies settings, view state and monitor. The toggles mirror the outside state (monitor,
 * autostart entry) and not the click, so a test usually stages that state, clicks and reads the
 * widget again. Values written straight into the settings reach the page through settle(). The
 * fixture has to outlive the page, which works on the fixture's objects.
 */
#include "Kelvane/settings/ui/FilingPage.h"
#include "Kelvane/settings/ui/KnowledgeStoresPage.h"
#include "Kelvane/settings/ui/SettingsViewState.h"
#include "Kelvane/ui/FileChooser.h"
#include "platform/desktop/Autostart.h"
#include "tests/Kelvane/settings/ui/SettingsUiFixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>

using namespace kelvane;
using namespace kelvane::testing;
using K = SettingsKeys;
namespace fs = std::filesystem;

namespace {

// The monitor's side as the page sees it; `start` fails the way a lost folder does.
struct FakeMonitor final : WatchFolderControl {
    // Tests write these fields directly to stage the monitor's state. Such a write notifies
    // nobody, so the page shows it only after it reads the monitor again, for example through
    // refresh().
    bool watching = false;
    std::optional<std::string> folder, output, error;
    // While this is set, start() copies it into error and leaves watching false.
    std::optional<std::string> startError;
    // Calls that change something are recorded here in order, so a test can compare the whole list
    // and catch an extra call. The const queries leave no entry.
    std::vector<std::string> calls;

    bool isWatching() const override { return watching; }
    std::optional<std::string> folderDisplayPath() const override { return folder; }
    std::optional<std::string> outputFolderDisplayPath() const override { return output; }
    std::optional<std::string> lastError() const override { return error; }
    // Choosing a folder also begins watching, without a "start" entry. That is why a successful
    // choice shows up as a single "select" call.
    void selectFolder(const fs::path& chosen) override {
        calls.push_back("select " + chosen.string());
        folder = chosen.string();
        watching = true;
    }
    void selectOutputFolder(const fs::path& chosen) override {
        calls.push_back("output " + chosen.string());
        output = chosen.string();
    }
    void clearOutputFolder() override {
        calls.push_back("clear");
        output.reset();
    }
    void start() override {
        calls.push_back("start");
        // Assigning the optional as a whole also clears an earlier error when startError is empty.
        error = startError;
        watching = !startError;
    }
    void stop() override {
        calls.push_back("stop");
        watching = false;
    }
};

// The page calls back into view and monitor, so tests declare the fixture before the page and the
// page is destroyed first.
struct FilingFixture : SettingsUiFixture {
    SettingsViewState view{settings};
    FakeMonitor monitor;
    // Used only to shorten displayed paths, so /home/tester/Scans appears as ~/Scans. The
    // autostart entry goes under the fixture's own home member instead.
    std::string homeFolder = "/home/tester";

    // The monitor is a fake, but the two autostart callbacks are the real ones and create or
    // delete an actual entry file.
    std::unique_ptr<FilingPage> page() {
        return std::make_unique<FilingPage>(
            view, FilingPage::Services{
                      monitor, log, [] { return platform::Autostart::isEnabled(); },
                      [](bool on) { return on ? platform::Autostart::enable() : platform::Autostart::disable(); },
                      homeFolder});
    }
};

template <typename T>
T* child(QWidget& page, const char* name) {
    // A missing widget is recorded with its name and null is still returned, because the fatal
    // ASSERT macros cannot be used in a function that returns a value.
    auto* found = page.findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Keeps the log's order and drops lower levels, so tests can compare exact error lists without
// depending on informational messages.
std::vector<std::string> errorLines(LogManager& log) {
    std::vector<std::string> lines;
    for (const auto& entry : log.entries())
        if (entry.level == LogLevel::error) lines.push_back(entry.message);
    return lines;
}

}  // namespace

TEST(FilingPage, WatchToggleWithoutAFolderAsksForOneAndStoresNothingOnCancel) {
    FilingFixture f;
    auto page = f.page();
    // Replies queued on the script answer the folder dialogs in order, and each dialog is recorded
    // in requests(), cancelled ones included.
    FileChooser::Script script;
    script.cancel();
    child<QCheckBox>(*page, "watch-folder-toggle")->click();
    ASSERT_EQ(script.requests().size(), 1u);
    EXPECT_EQ(std::get<FileChooser::FolderRequest>(script.requests()[0]).acceptLabel, "Watch This Folder");
    // The click itself has already checked the box. The page has to take that back, because the
    // monitor is not watching after a cancel.
    EXPECT_FALSE(child<QCheckBox>(*page, "watch-folder-toggle")->isChecked());
    // The key must be absent altogether; a stored false would also count as a failure here.
    EXPECT_FALSE(f.settings.contains(K::watchFolderEnabled));
    EXPECT_TRUE(f.monitor.calls.empty());

    script.answer({"/srv/scans"});
    child<QCheckBox>(*page, "watch-folder-toggle")->click();
    EXPECT_EQ(f.monitor.calls, (std::vector<std::string>{"select /srv/scans"}));
    EXPECT_TRUE(child<QCheckBox>(*page, "watch-folder-toggle")->isChecked());
    EXPECT_EQ(child<MiddleElidedLabel>(*page, "watch-folder-path")->fullText(), "/srv/scans");
}

TEST(FilingPage, WatchToggleStartsAStoredFolderAndStopsEvenWhenIdle) {
    FilingFixture f;
    // With a folder already stored, switching on goes to start() and opens no chooser, so this
    // test needs no script.
    f.settings.set(K::watchFolderBookmark, "/gone");
    f.monitor.startError = "The watched folder is no longer accessible. Please choose it again.";
    auto page = f.page();
    auto* toggle = child<QCheckBox>(*page, "watch-folder-toggle");
    auto* error = child<QLabel>(*page, "watch-folder-error");
    // isVisibleTo(page) tells whether the label would show if the page did, so the page itself
    // never has to be shown.
    EXPECT_FALSE(error->isVisibleTo(page.get()));

    toggle->click();
    // The setting keeps the user's wish and the checkbox the outcome: true is stored although the
    // start failed and the box is off again.
    EXPECT_EQ(f.settings.object(K::watchFolderEnabled), nlohmann::json(true));
    EXPECT_EQ(f.monitor.calls, (std::vector<std::string>{"start"}));
    EXPECT_FALSE(toggle->isChecked()) << "the toggle shows the monitor, which did not start";
    EXPECT_TRUE(error->isVisibleTo(page.get()));
    EXPECT_EQ(error->text(), "The watched folder is no longer accessible. Please choose it again.");

    // Off always stores false and stops; the toggle is on only while the monitor says so.
    f.monitor.watching = true;
    // Without this the checkbox would still be off from the failed start, and the next click would
    // mean on instead of off.
    page->refresh();
    toggle->click();
    EXPECT_EQ(f.settings.object(K::watchFolderEnabled), nlohmann::json(false));
    EXPECT_EQ(f.monitor.calls.back(), "stop");
    EXPECT_FALSE(toggle->isChecked());
}

TEST(FilingPage, TheTargetRowNeedsAWatchedFolder) {
    FilingFixture f;
    f.settings.set(K::watchFolderOutputBookmark, "/srv/done");
    f.monitor.output = "/srv/done";
    auto page = f.page();
    auto* row = child<QWidget>(*page, "watch-folder-target-row");
    EXPECT_FALSE(row->isVisibleTo(page.get())) << "a stored target alone shows no row";
    EXPECT_EQ(child<MiddleElidedLabel>(*page, "watch-folder-path")->fullText(), "No folder selected");

    // The bookmark in the settings and the path reported by the monitor are staged together;
    // settle() then lets the page pick up both.
    f.settings.set(K::watchFolderBookmark, "/home/tester/Scans");
    f.monitor.folder = "/home/tester/Scans";
    f.settle();
    EXPECT_TRUE(row->isVisibleTo(page.get()));
    EXPECT_EQ(child<MiddleElidedLabel>(*page, "watch-folder-path")->fullText(), "~/Scans");
    EXPECT_EQ(child<MiddleElidedLabel>(*page, "watch-folder-output-path")->fullText(),
              "Move processed files to: /srv/done");
    auto* remove = child<QPushButton>(*page, "watch-folder-output-remove");
    EXPECT_TRUE(remove->isVisibleTo(page.get()));
    remove->click();
    EXPECT_EQ(f.monitor.calls, (std::vector<std::string>{"clear"}));
    EXPECT_EQ(child<MiddleElidedLabel>(*page, "watch-folder-output-path")->fullText(),
              "Processed files stay in the watched folder");
    EXPECT_FALSE(remove->isVisibleTo(page.get()));

    FileChooser::Script script;
    // The first click on the choose button gets the cancel, the second gets the folder.
    script.cancel().answer({"/home/tester/Done"});
    child<QPushButton>(*page, "watch-folder-output-choose")->click();
    EXPECT_EQ(f.monitor.calls.size(), 1u) << "a cancel selects nothing";
    child<QPushButton>(*page, "watch-folder-output-choose")->click();
    // Index 1 is the second dialog, since the cancelled one keeps its place at index 0.
    EXPECT_EQ(std::get<FileChooser::FolderRequest>(script.requests()[1]).acceptLabel, "Move Processed Files Here");
    EXPECT_EQ(f.monitor.calls.back(), "output /home/tester/Done");
    EXPECT_EQ(child<MiddleElidedLabel>(*page, "watch-folder-output-path")->fullText(),
              "Move processed files to: ~/Done");
}

TEST(FilingPage, PathsAbbreviateTheHomeFolderAndLongOnesKeepBothEnds) {
    struct Case {
        std::string path, home, shown;
    };
    // The home folder matches only at a folder boundary, so /home/testers is not shortened by
    // /home/tester. A trailing slash on the home makes no difference, and a home of "/" shortens
    // nothing.
    const Case cases[] = {
        {"/home/tester/Scans", "/home/tester", "~/Scans"},
        {"/home/tester", "/home/tester/", "~"},
        {"/home/testers/Scans", "/home/tester", "/home/testers/Scans"},
        {"/srv/Scans", "/home/tester", "/srv/Scans"},
        {"/srv/Scans", "/", "/srv/Scans"},
    };
    for (const auto& c : cases) EXPECT_EQ(FilingPage::tildePath(c.path, c.home), c.shown) << c.path;

    MiddleElidedLabel label({});
    // The width is set before the text so there is a limit to elide against. The path has 7 + 40 *
    // 7 + 7 = 294 characters, far more than 160 pixels can hold.
    label.resize(160, 20);
    const QString full = "/begin/" + QString("middle/").repeated(40) + "end.pdf";
    label.setFullText(full);
    EXPECT_TRUE(label.text().startsWith("/begin/")) << label.text().toStdString();
    EXPECT_TRUE(label.text().endsWith("end.pdf")) << label.text().toStdString();
    EXPECT_LT(label.text().size(), full.size());
    EXPECT_EQ(label.toolTip(), full);
}

TEST(FilingPage, TheTrayIconOffSwitchesTrayOnlyModeOff) {
    FilingFixture f;
    f.settings.set(K::menuBarIconEnabled, true);
    f.settings.set(K::menuBarOnlyMode, true);
    auto page = f.page();
    auto* icon = child<QCheckBox>(*page, "menuBarIconEnabled");
    auto* only = child<QCheckBox>(*page, "menuBarOnlyMode");
    EXPECT_TRUE(only->isVisibleTo(page.get()));
    EXPECT_TRUE(only->isChecked());
    // One click has to write both keys; otherwise tray-only mode would stay stored with no tray
    // icon to reach the program by.
    icon->click();
    EXPECT_EQ(f.settings.object(K::menuBarIconEnabled), nlohmann::json(false));
    EXPECT_EQ(f.settings.object(K::menuBarOnlyMode), nlohmann::json(false));
    EXPECT_FALSE(only->isVisibleTo(page.get()));
    // Switching the icon back on brings the row back but does not restore the earlier true.
    icon->click();
    EXPECT_TRUE(only->isVisibleTo(page.get()));
    EXPECT_FALSE(only->isChecked());
    EXPECT_EQ(f.settings.object(K::menuBarOnlyMode), nlohmann::json(false)) << "on changes nothing else";
}

TEST(FilingPage, SidecarAndNotificationAreBound) {
    FilingFixture f;
    auto page = f.page();
    auto* none = child<QPushButton>(*page, "sidecar-none");
    auto* json = child<QPushButton>(*page, "sidecar-json");
    auto* csv = child<QPushButton>(*page, "sidecar-csv");
    EXPECT_EQ(json->text(), "JSON");
    EXPECT_EQ(csv->text(), "CSV");
    EXPECT_TRUE(none->isChecked()) << "nothing stored is \"none\"";
    csv->click();
    EXPECT_EQ(f.settings.object(K::sidecarFormat), nlohmann::json("csv"));
    EXPECT_TRUE(csv->isChecked());
    EXPECT_FALSE(none->isChecked());
    // Written past the page, as another part of the program might do it; the buttons must follow
    // the stored value after settle().
    f.settings.set(K::sidecarFormat, "json");
    f.settle();
    EXPECT_TRUE(json->isChecked());
    EXPECT_FALSE(csv->isChecked());

    auto* notify = child<QCheckBox>(*page, "notificationsEnabled");
    // Nothing is stored for this key yet, so the checked box shows the default.
    EXPECT_TRUE(notify->isChecked());
    notify->click();
    EXPECT_EQ(f.settings.object(K::notificationsEnabled), nlohmann::json(false));
}

TEST(FilingPage, TheLoginToggleWritesAndRemovesTheAutostartEntry) {
    FilingFixture f;
    const fs::path entry = platform::Autostart::entryFile();
    // rfind with position 0 is a prefix test. It is fatal because the clicks below write and
    // delete the real entry file, which must not happen outside the test's home.
    ASSERT_EQ(entry.string().rfind(f.home.path().string(), 0), 0u) << "the entry stays in the test's home";
    auto page = f.page();
    auto* login = child<QCheckBox>(*page, "watch-folder-login");
    EXPECT_FALSE(login->isChecked());
    login->click();
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_TRUE(platform::Autostart::isEnabled());
    EXPECT_TRUE(f.view.transient().launchAtLogin);
    login->click();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(login->isChecked());
    EXPECT_TRUE(errorLines(f.log).empty());

    // Shown again after someone else switched it on: mirrored, not written.
    writeFile(entry, "[Desktop Entry]\nType=Application\nExec=other\n");
    // Hiding and showing makes the page read the entry again; the file was written without any
    // notice to it.
    page->hide();
    page->show();
    EXPECT_TRUE(login->isChecked());
    // Unchanged bytes show that checking the box from the entry did not run the enable callback as
    // a click would.
    EXPECT_EQ(readFile(entry), "[Desktop Entry]\nType=Application\nExec=other\n");
    EXPECT_TRUE(errorLines(f.log).empty());
}

TEST(FilingPage, ARefusedLoginChangeIsLoggedAndTheToggleShowsTheEntry) {
    FilingFixture f;
    const fs::path entry = platform::Autostart::entryFile();
    writeFile(entry, "[Desktop Entry]\nType=Application\nExec=other\n");
    auto page = f.page();
    auto* login = child<QCheckBox>(*page, "watch-folder-login");
    EXPECT_TRUE(login->isChecked());
    login->click();
    EXPECT_TRUE(fs::exists(entry)) << "a foreign entry stays";
    // The refused removal leaves the entry in place, so the box must return to checked.
    EXPECT_TRUE(login->isChecked());
    EXPECT_EQ(errorLines(f.log), (std::vector<std::string>{"Could not change the login item: The autostart entry “" +
                                                           entry.string() + "” was not written by Kelvane."}));

    // An autostart folder that cannot be made (a file stands in its place, which stops the
    // superuser too) puts the system's sentence in the line.
    fs::remove_all(entry.parent_path());
    writeFile(entry.parent_path(), "not a folder");
    // The entry vanished with its folder, but the view still holds true. Resetting it unchecks the
    // box, so the next click means on and reaches enable().
    f.view.update([](SettingsViewState::Transient& t) { t.launchAtLogin = false; });
    login->click();
    EXPECT_FALSE(login->isChecked());
    auto lines = errorLines(f.log);
    // Fatal because lines[1] is read next; the first line is the refusal from above.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("Could not change the login item: ", 0), 0u) << lines[1];
    // Only this fragment is compared, since the rest of the sentence is worded elsewhere.
    EXPECT_NE(lines[1].find("Not a directory"), std::string::npos) << lines[1];
}
