/*
 * Drives the advanced settings page through its widgets and checks the store, the row of the debug
 * log and the request to show the log file. The fixture hands the page a reveal callback that
 * records the path and, when asked, passes it on to the real desktop code. That code runs
 * dbus-send, which FakeBus replaces by a script that writes its arguments to a file. Clicks write
 * to the settings, and the page catches up with them when the fixture settles.
 */
#include "Kelvane/settings/ui/AdvancedPage.h"
#include "Kelvane/settings/ui/SettingsViewState.h"
#include "platform/desktop/Desktop.h"
#include "tests/Kelvane/settings/ui/SettingsUiFixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>

#include <sys/stat.h>

#include <cstdlib>

using namespace kelvane;
using namespace kelvane::testing;
using K = SettingsKeys;
namespace fs = std::filesystem;

namespace {

// A dbus-send first on PATH that writes down its arguments, standing in for the session bus.
class FakeBus {
public:
    explicit FakeBus(const fs::path& folder) : folder_(folder / "bin"), record_(folder / "dbus-calls.txt") {
        // The script appends one argument per line, so a test can look for a whole argument by
        // including the line break.
        writeFile(folder_ / "dbus-send",
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" + record_.string() + "'\n");
        ::chmod((folder_ / "dbus-send").c_str(), 0755);
        const char* path = std::getenv("PATH");
        // PATH belongs to the whole process. The old value is kept for the destructor to put back,
        // so later tests find the real programs again.
        previous_ = path ? path : "";
        ::setenv("PATH", (folder_.string() + ":" + previous_).c_str(), 1);
    }
    ~FakeBus() { ::setenv("PATH", previous_.c_str(), 1); }
    // No record file means that dbus-send was not run yet, which reads as an empty string instead
    // of an error.
    std::string calls() const { return fs::exists(record_) ? readFile(record_) : std::string(); }

private:
    fs::path folder_, record_;
    std::string previous_;
};

struct AdvancedFixture : SettingsUiFixture {
    SettingsViewState view{settings};
    std::vector<fs::path> revealed;
    // Off by default, so a click on the button only records the path and starts no process.
    bool useBus = false;

    std::unique_ptr<AdvancedPage> page() {
        // The callback holds this fixture by pointer, so the fixture must outlive the page. The
        // tests declare it first for that reason.
        return std::make_unique<AdvancedPage>(view, AdvancedPage::Services{log, [this](const fs::path& file) {
                                                                               revealed.push_back(file);
                                                                               if (useBus)
                                                                                   platform::Desktop::reveal(file);
                                                                           }});
    }
};

}  // namespace

TEST(AdvancedPage, TheShowButtonFollowsTheDebugLogAtOnce) {
    AdvancedFixture f;
    auto page = f.page();
    auto* debug = page->findChild<QCheckBox*>("debugLogEnabled");
    auto* row = page->findChild<QWidget*>("debug-log-row");
    ASSERT_TRUE(debug && row);
    EXPECT_FALSE(debug->isChecked());
    // The page is not shown in this test, so isVisible would be false in any case. isVisibleTo
    // asks whether the row would be visible if the page were.
    EXPECT_FALSE(row->isVisibleTo(page.get()));
    debug->click();
    EXPECT_EQ(f.settings.object(K::debugLogEnabled), nlohmann::json(true));
    f.settle();
    EXPECT_TRUE(row->isVisibleTo(page.get()));

    // This goes straight to the store and not through the box, so the page can learn of it only
    // from the store's change signal.
    f.settings.set(K::debugLogEnabled, false);
    f.settle();
    EXPECT_FALSE(row->isVisibleTo(page.get())) << "a change made elsewhere shows too";
    EXPECT_FALSE(debug->isChecked());

    auto* crash = page->findChild<QCheckBox*>("crashReportsEnabled");
    ASSERT_TRUE(crash);
    EXPECT_FALSE(crash->isChecked());
    crash->click();
    EXPECT_EQ(f.settings.object(K::crashReportsEnabled), nlohmann::json(true));
}

TEST(AdvancedPage, AMissingDebugLogIsStillAskedForAndNothingIsReported) {
    AdvancedFixture f;
    FakeBus bus(f.home.path());
    f.useBus = true;
    f.settings.set(K::debugLogEnabled, true);
    auto page = f.page();
    // The debug log is expected beside the regular log file, in the same folder. The next line
    // makes sure that it does not exist, since the test is about a missing file.
    const fs::path expected = f.log.logFileURL().parent_path() / "debug.log";
    ASSERT_FALSE(fs::exists(expected));
    page->findChild<QPushButton*>("debug-log-show")->click();
    EXPECT_EQ(f.revealed, (std::vector<fs::path>{expected}));
    const std::string calls = bus.calls();
    // The trailing line break ties the match to the end of an argument, so a longer method name
    // would not pass.
    EXPECT_NE(calls.find("org.freedesktop.FileManager1.ShowItems\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("array:string:" + platform::Desktop::fileURI(expected) + "\n"), std::string::npos) << calls;
    EXPECT_TRUE(f.log.entries().empty());
}
