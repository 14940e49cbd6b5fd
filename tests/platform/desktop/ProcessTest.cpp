#include "platform/desktop/Desktop.h"

#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace kelvane::platform {
namespace {

using kelvane::testing::writeFile;

TEST(ProcessTest, FindsExecutablesOnlyInAbsoluteFolders) {
    fs::path folder = kelvane::testing::makeTempFolder("kelvane-process");
    writeFile(folder / "tool", "#!/bin/sh\nexit 7\n");
    writeFile(folder / "plain", "not executable");
    fs::permissions(folder / "tool", fs::perms::owner_all);
    EXPECT_EQ(Process::findExecutable("tool", "::relative:" + folder.string()), folder / "tool");
    EXPECT_EQ(Process::findExecutable("plain", folder.string()), std::nullopt);
    EXPECT_EQ(Process::findExecutable("tool", ""), std::nullopt);
    EXPECT_EQ(Process::findExecutable((folder / "tool").string(), ""), folder / "tool");
    EXPECT_EQ(Process::findExecutable("", folder.string()), std::nullopt);

    EXPECT_EQ(Process::run((folder / "tool").string(), {}).exitStatus, 7);
    EXPECT_FALSE(Process::run((folder / "tool").string(), {}).succeeded());
    auto missing = Process::run("kelvane-no-such-tool", {});
    EXPECT_EQ(missing.exitStatus, -1);
    EXPECT_EQ(missing.failure, "kelvane-no-such-tool was not found on the PATH.");
    fs::remove_all(folder);
}

TEST(ProcessTest, MailtoURIAndOpenRefusesOptions) {
    EXPECT_EQ(Desktop::mailtoURI("anna.berg+x@example.com"), "mailto:anna.berg+x@example.com");
    EXPECT_EQ(Desktop::mailtoURI("a b?c&d"), "mailto:a%20b%3Fc%26d");
    EXPECT_EQ(Desktop::mailtoURI("ü@x"), "mailto:%C3%BC@x");
    EXPECT_FALSE(Desktop::open("--help").succeeded());
    EXPECT_FALSE(Desktop::open("").succeeded());
}

}  // namespace
}  // namespace kelvane::platform
