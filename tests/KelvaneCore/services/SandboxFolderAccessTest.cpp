/*
 * Checks that SandboxFolderAccess tells whether a folder can be written, saves the grant in the
 * settings and logs the outcome. A new access object on the same settings stands for a later run:
 * it has nothing active yet but finds the saved grants. Both tests work in a temporary folder that
 * is removed afterwards.
 */
#include "KelvaneCore/services/SandboxFolderAccess.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

class SandboxFolderAccessTest : public ::testing::Test {
protected:
    fs::path root = kelvane::testing::makeTempFolder("kelvane-access");
    void TearDown() override { fs::remove_all(root); }
};

TEST_F(SandboxFolderAccessTest, RecordsPlainPathsAndReportsWritability) {
    fs::create_directories(root / "a" / "b");
    fs::create_directories(root / "a" / "c");
    SettingsStore settings(root / "settings.json", nullptr);
    LogManager log(root / "log", "test.logfile");
    {
        SandboxFolderAccess access(settings, log);
        // The path is normalised before it is saved: a/b/../c ends up as a/c, which serves as both
        // key and value.
        EXPECT_TRUE(access.ensureWriteAccess(root / "a" / "b" / ".." / "c"));
        auto grants = settings.object("sandboxFolderBookmarks");
        ASSERT_TRUE(grants);
        std::string key = (root / "a" / "c").string();
        EXPECT_EQ(*grants, nlohmann::json({{key, key}}));
        // The same folder in another spelling: already active, no second log line.
        EXPECT_TRUE(access.ensureWriteAccess(root / "a" / "." / "c" / ""));
        log.flush();
        ASSERT_EQ(log.entries().size(), 1u);
        EXPECT_EQ(log.entries()[0].message, "Access to \"c\" granted and saved for future runs.");
        EXPECT_TRUE(access.isActive(root / "a" / "c"));
    }
    {
        // A later run finds the saved grant.
        SandboxFolderAccess access(settings, log);
        // This object has not activated the folder itself, so the saved grant is used and logged
        // with a text of its own.
        EXPECT_TRUE(access.ensureWriteAccess(root / "a" / "c"));
        log.flush();
        EXPECT_EQ(log.entries().back().message, "Used saved folder access for \"c\".");
        EXPECT_EQ(log.entries().back().level, LogLevel::success);
    }
    {
        SandboxFolderAccess access(settings, log);
        // A missing folder is refused and leaves no grant behind: the saved object still holds a/c
        // alone.
        EXPECT_FALSE(access.ensureWriteAccess(root / "missing"));
        log.flush();
        EXPECT_EQ(log.entries().back().message, "Access to \"missing\" could not be activated.");
        EXPECT_EQ(log.entries().back().level, LogLevel::error);
        EXPECT_EQ(settings.object("sandboxFolderBookmarks")->size(), 1u);
    }
    EXPECT_EQ(SandboxFolderAccess::standardizedPath("/x/y/../z/"), "/x/z");
}

TEST_F(SandboxFolderAccessTest, AStoredValueOfAnotherFormCountsAsEmpty) {
    fs::create_directories(root / "d");
    SettingsStore settings(root / "settings.json", nullptr);
    // An array where an object of paths belongs; the grant below must succeed and put an object in
    // its place.
    settings.set("sandboxFolderBookmarks", nlohmann::json::array({1, 2}));
    LogManager log(root / "log", "test.logfile");
    SandboxFolderAccess access(settings, log);
    EXPECT_TRUE(access.ensureWriteAccess(root / "d"));
    EXPECT_TRUE(settings.object("sandboxFolderBookmarks")->is_object());
}

}  // namespace
}  // namespace kelvane
