/*
 * Checks where the folder of built-in plugins is looked for and which names count as embedded. The
 * folder follows from the program's path unless a test sets another one; that setting is shared by
 * the whole process, so the fixture resets it after each test.
 */
#include "platform/paths/BuiltInPlugins.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace kelvane::platform {
namespace {

struct BuiltInPluginsTest : ::testing::Test {
    void TearDown() override { BuiltInPlugins::reset(); }
};

TEST_F(BuiltInPluginsTest, TheFolderSitsBesideTheProgramsPrefix) {
    // The folder is found from the parent of bin: /usr/bin/kelvane leads to /usr and from there to
    // lib/kelvane/plugins.
    EXPECT_EQ(BuiltInPlugins::folderFor("/usr/bin/kelvane"), fs::path("/usr/lib/kelvane/plugins"));
    EXPECT_EQ(BuiltInPlugins::folderFor("/opt/kelvane/bin/kelvane"), fs::path("/opt/kelvane/lib/kelvane/plugins"));
    // The running program (this test) has one, from its own path.
    const auto folder = BuiltInPlugins::folder();
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(*folder, BuiltInPlugins::folderFor(fs::read_symlink("/proc/self/exe")));
}

TEST_F(BuiltInPluginsTest, AnythingOfThatNameCountsAndNothingElse) {
    kelvane::testing::TempHome home;
    const fs::path plugins = home.path() / "plugins";
    fs::create_directories(plugins / "Tarnlow.appex" / "Contents");
    std::ofstream(plugins / "Postwing.appex") << "not a bundle";
    // The target doesn't exist, so a check that followed the link would miss this entry.
    fs::create_symlink(plugins / "gone", plugins / "Dangling.appex");
    BuiltInPlugins::setFolderForTesting(plugins);
    struct Case {
        std::string name;
        bool embedded;
    };
    // A folder, a plain file and a dangling link count alike, and case matters. The empty name
    // needs a refusal of its own, since joined to the folder it would name the folder itself.
    for (const Case& c : std::vector<Case>{{"Tarnlow.appex", true},
                                           {"Postwing.appex", true},
                                           {"Dangling.appex", true},
                                           {"Other.appex", false},
                                           {"tarnlow.appex", false},
                                           {"", false}})
        EXPECT_EQ(BuiltInPlugins::embedded(c.name), c.embedded) << c.name;

    BuiltInPlugins::setFolderForTesting(home.path() / "missing");
    EXPECT_FALSE(BuiltInPlugins::embedded("Tarnlow.appex"));
    // No folder at all is a different state from a missing one, but the answer is again that
    // nothing is embedded.
    BuiltInPlugins::setFolderForTesting(std::nullopt);
    EXPECT_FALSE(BuiltInPlugins::folder().has_value());
    EXPECT_FALSE(BuiltInPlugins::embedded("Postwing.appex"));
}

}  // namespace
}  // namespace kelvane::platform
