// The autostart entry in a folder of the test's own.
#include "platform/desktop/Autostart.h"

#include "platform/desktop/Process.h"
#include "platform/paths/Paths.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kelvane::platform {
namespace {

using kelvane::testing::makeTempFolder;
using kelvane::testing::readFile;
using kelvane::testing::TempHome;
using kelvane::testing::writeFile;

TEST(Autostart, TheEntryLivesInTheConfigurationHome) {
    // The temporary home has to exist before a path is asked for, and it stays in place until the
    // test ends.
    TempHome home;
    EXPECT_EQ(Autostart::entryFile(), Paths::configHome() / "autostart" / "kelvane.desktop");
    // rfind with position 0 can match only at the start, so this tests for a prefix: the entry
    // lies inside the temporary home and not in the home of whoever runs the tests.
    EXPECT_EQ(Autostart::entryFile().string().rfind(home.path().string(), 0), 0u);
}

TEST(Autostart, ExecQuotesAndEscapesByTheDesktopEntryRules) {
    struct Case {
        std::string program;
        std::string exec;
    };
    // Inside quotes a backslash goes before each ", $ and \, and then the string rules of the file
    // double every backslash. So " becomes \\" in the file, $ becomes \\$, and one backslash
    // becomes four. A percent sign is doubled because it starts a field code, but needs no quotes;
    // an apostrophe needs the quotes but no backslash. The C++ literals double each backslash once
    // more.
    const Case cases[] = {
        {"/usr/bin/kelvane", "/usr/bin/kelvane"},
        {"/opt/My Apps/kelvane", "\"/opt/My Apps/kelvane\""},
        {"/opt/100%/kelvane", "/opt/100%%/kelvane"},
        {"/opt/a \"b\"/k", "\"/opt/a \\\\\"b\\\\\"/k\""},
        {"/opt/back\\slash/k", "\"/opt/back\\\\\\\\slash/k\""},
        {"/opt/$HOME/k", "\"/opt/\\\\$HOME/k\""},
        {"/opt/it's/k", "\"/opt/it's/k\""},
    };
    for (const auto& c : cases) EXPECT_EQ(Autostart::execValue(c.program), c.exec) << c.program;
}

TEST(Autostart, EnableWritesAValidEntryAndDisableRemovesIt) {
    const fs::path root = makeTempFolder("kelvane-autostart");
    const fs::path entry = root / "autostart" / "kelvane.desktop";
    // The path has both a space and a percent sign, so the quotes and the doubling have to work
    // together. The program itself is never created: enable does not ask for it to exist.
    const fs::path program = root / "My 100% Apps" / "kelvane";
    EXPECT_FALSE(Autostart::isEnabled(entry));
    // An empty optional means success; on failure enable and disable return the sentence to show.
    EXPECT_EQ(Autostart::enable(entry, program), std::nullopt);
    ASSERT_TRUE(fs::exists(entry));
    const std::string text = readFile(entry);
    // The closing quote and the newline belong to the pattern, so nothing may follow the path on
    // the Exec line.
    EXPECT_NE(text.find("Exec=\"" + (root / "My 100%% Apps" / "kelvane").string() + "\"\n"), std::string::npos) << text;
    // Each pattern ends in a newline, so a longer value that merely begins alike does not pass.
    for (const char* line : {"Type=Application\n", "Name=Kelvane\n", "Icon=kelvane\n", "Terminal=false\n",
                             "X-GNOME-Autostart-enabled=true\n", "X-Kelvane-Autostart=true\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_TRUE(Autostart::isEnabled(entry));
    // This needs desktop-file-validate on the PATH; where it is absent, run reports a failure and
    // the test fails.
    auto validated = Process::run("desktop-file-validate", {entry.string()});
    EXPECT_TRUE(validated.succeeded()) << validated.failure << " status " << validated.exitStatus;
    for (const auto& item : fs::directory_iterator(entry.parent_path()))
        EXPECT_EQ(item.path().filename(), "kelvane.desktop") << "no temporary file is left";

    EXPECT_EQ(Autostart::disable(entry), std::nullopt);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_FALSE(Autostart::isEnabled(entry));
    EXPECT_EQ(Autostart::disable(entry), std::nullopt) << "nothing to remove is no failure";
    fs::remove_all(root);
}

TEST(Autostart, EnabledOnlyForAnEntryThatParsesAndIsNotSwitchedOff) {
    const fs::path root = makeTempFolder("kelvane-autostart");
    const fs::path entry = root / "kelvane.desktop";
    struct Case {
        std::string text;
        bool enabled;
    };
    // A comment above the group is allowed, and a missing Exec does not matter here. Hidden=true
    // counts only inside [Desktop Entry], so the row that has it under an action group stays
    // enabled. A key outside a group, a different group, a line that is no key, and an empty file
    // each count as not enabled.
    const Case cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=kelvane\n", true},
        {"# mine\n[Desktop Entry]\nType=Application\nHidden=false\n", true},
        {"[Desktop Entry]\nType=Application\nHidden=true\n", false},
        {"[Desktop Entry]\nType=Application\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nType=Application\n[Desktop Action x]\nHidden=true\n", true},
        {"Type=Application\n", false},
        {"[Other]\nType=Application\n", false},
        {"[Desktop Entry]\nnot a key\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        // The cases share one path, so each write replaces the text of the case before.
        writeFile(entry, c.text);
        EXPECT_EQ(Autostart::isEnabled(entry), c.enabled) << c.text;
    }
    fs::remove_all(root);
}

TEST(Autostart, AForeignEntryIsLeftAndAnUnwritableFolderGivesTheSystemsSentence) {
    const fs::path root = makeTempFolder("kelvane-autostart");
    const fs::path entry = root / "kelvane.desktop";
    writeFile(entry, "[Desktop Entry]\nType=Application\nExec=other\n");
    // The entry has none of the X-Kelvane lines that enable writes. Disable refuses to delete it
    // and names the file, yet isEnabled still says true, because it goes by the entry's content
    // and not by who wrote it.
    EXPECT_EQ(Autostart::disable(entry), "The autostart entry “" + entry.string() + "” was not written by Kelvane.");
    EXPECT_TRUE(fs::exists(entry));
    EXPECT_TRUE(Autostart::isEnabled(entry));

    // A file where the folder belongs refuses even the superuser.
    writeFile(root / "blocked", "not a folder");
    // Enable has to create the missing autostart folder below "blocked", which is a regular file,
    // so the system answers with ENOTDIR.
    auto blocked = Autostart::enable(root / "blocked" / "autostart" / "kelvane.desktop", "/usr/bin/kelvane");
    ASSERT_TRUE(blocked.has_value());
    EXPECT_NE(blocked->find("Not a directory"), std::string::npos) << *blocked;

    // The superuser is not held back by permission bits, so this part would fail when run as root.
    // Mode 0500 lets the folder be entered and listed, but nothing can be created in it.
    if (::geteuid() != 0) {
        const fs::path locked = root / "locked";
        fs::create_directories(locked);
        ::chmod(locked.c_str(), 0500);
        auto failure = Autostart::enable(locked / "kelvane.desktop", "/usr/bin/kelvane");
        ASSERT_TRUE(failure.has_value());
        EXPECT_NE(failure->find("Permission denied"), std::string::npos) << *failure;
        EXPECT_FALSE(fs::exists(locked / "kelvane.desktop"));
        ::chmod(locked.c_str(), 0700);
    }
    // The locked folder got its write bit back just above; the tree is removed only after that.
    fs::remove_all(root);
}

}  // namespace
}  // namespace kelvane::platform
