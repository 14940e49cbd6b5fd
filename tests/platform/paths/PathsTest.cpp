#include "platform/paths/AtomicFile.h"
#include "platform/paths/Paths.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace kelvane::platform {
namespace {

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_mode & 0777;
}

TEST(PathsTest, KelvaneHomeMovesEveryFolder) {
    kelvane::testing::TempHome home;
    EXPECT_EQ(Paths::configHome(), home.path() / "config");
    EXPECT_EQ(Paths::settingsFolder(), home.path() / "config" / "kelvane");
    EXPECT_EQ(Paths::applicationSupport("Kelvane"), home.path() / "data" / "kelvane");
    EXPECT_EQ(Paths::caches("Pramwick"), home.path() / "cache" / "pramwick");
    EXPECT_EQ(Paths::groupContainer("ABCDE12345.group.com.oskadel.aimodels"),
              home.path() / "data" / "oskadel-aimodels");
    EXPECT_EQ(Paths::groupContainer("group.com.oskadel.kelvane"), home.path() / "data" / "oskadel-kelvane");
}

TEST(PathsTest, XdgUserDirectories) {
    kelvane::testing::TempHome home;
    const fs::path user = "/home/someone";
    struct Case {
        std::string name;
        std::string dirs;  // "user-dirs.dirs"; none written when empty
        std::string key;
        std::optional<fs::path> expected;
    };
    const std::vector<Case> cases = {
        {"no file, desktop", "", "DESKTOP", user / "Desktop"},
        {"no file, documents", "", "DOCUMENTS", user / "Documents"},
        {"no file, downloads", "", "DOWNLOAD", user / "Downloads"},
        {"other key", "", "MUSIC", std::nullopt},
        {"home expanded", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", "DESKTOP", user / "Schreibtisch"},
        {"absolute", "XDG_DOCUMENTS_DIR=\"/data/docs\"\n", "DOCUMENTS", fs::path("/data/docs")},
        {"whole home", "XDG_DOWNLOAD_DIR=\"$HOME\"\n", "DOWNLOAD", user},
        {"unquoted ignored", "XDG_DESKTOP_DIR=$HOME/Elsewhere\n", "DESKTOP", user / "Desktop"},
        {"other lines only", "XDG_MUSIC_DIR=\"$HOME/M\"\n", "DOCUMENTS", user / "Documents"},
    };
    for (const auto& c : cases) {
        fs::remove(Paths::configHome() / "user-dirs.dirs");
        if (!c.dirs.empty()) kelvane::testing::writeFile(Paths::configHome() / "user-dirs.dirs", c.dirs);
        EXPECT_EQ(Paths::xdgUserDirectory(c.key, user), c.expected) << c.name;
    }
    EXPECT_EQ(Paths::xdgUserDirectory("DESKTOP", fs::path()), std::nullopt);
}

TEST(PathsTest, PrivateTemporaryFolderIs0700) {
    kelvane::testing::TempHome home;
    auto folder = Paths::privateTemporaryFolder();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(modeOf(folder), 0700u);
    ::chmod(folder.c_str(), 0755);  // a widened folder is narrowed again
    EXPECT_EQ(Paths::privateTemporaryFolder(), folder);
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST(AtomicFileTest, ReplacesWholeFilesWithTheGivenMode) {
    kelvane::testing::TempHome home;
    auto file = home.path() / "a" / "b" / "file.json";
    ASSERT_TRUE(AtomicFile::write(file, "one", 0600));
    ASSERT_TRUE(AtomicFile::write(file, "two", 0600));
    EXPECT_EQ(AtomicFile::read(file), "two");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(modeOf(file.parent_path()), 0700u);
    std::size_t entries = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(file.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary file left behind
    EXPECT_FALSE(AtomicFile::read(home.path() / "missing"));
}

}  // namespace
}  // namespace kelvane::platform
