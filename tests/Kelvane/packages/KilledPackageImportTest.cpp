// A package imported as a new store into a chosen folder, the importing run killed with SIGKILL at
// moments over the import: the next start finds either no store of the package and the folder as
// the user left it, or the store whole (bound to the folder, every document of the package there
// in full, its Q&A pairs, chats and quick commands), never a half-imported store or files that
// nothing accounts for.
#include "tests/Kelvane/packages/ImportFixture.h"
#include "tests/support/TestChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <set>
#include <thread>

namespace kelvane::ProjectArchive::testing {
namespace {

namespace fs = std::filesystem;
using kelvane::testing::childTestEnvironment;
using kelvane::testing::publishFile;
using kelvane::testing::readFile;
using kelvane::testing::TestChild;
using kelvane::testing::writeFile;

constexpr int letterCount = 160;
const std::string packageName = "Killed Receipts";

std::string letterText(int n) {
    return "Letter " + std::to_string(n) + " of the package says zqpackage" + std::to_string(n) + "x.\n";
}

nlohmann::json killedManifest() {
    auto manifest = minimalManifest(packageName);
    for (int i = 0; i < 40; ++i)
        manifest["qa"].push_back({{"question", "Question " + std::to_string(i) + "?"}, {"answer", "Answer."}});
    for (int i = 0; i < 20; ++i)
        manifest["chats"].push_back(
            {{"title", "Chat " + std::to_string(i)},
             {"messages", {{{"role", "user"}, {"text", "Hello?"}, {"createdAt", "2025-03-01T09:15:00Z"}}}}});
    manifest["commands"] = {{{"name", "short"}, {"prompt", "Sum it up"}}, {{"name", "long"}, {"prompt", "Tell all"}}};
    return manifest;
}

struct PackageImportKills : ImportFixture {
    //! The folder the import is given, which holds a file of the user's before.
    fs::path chosen() const { return home.path() / "chosen"; }
    //! The package sealed with a vault's key, as a vault's export makes it.
    std::shared_ptr<PreparedImport> openSealed() {
        const auto created = VaultCrypto::createBundle("sender's password");
        kelvane::testing::writeFile(packageDir / "manifest.json", manifest.dump(2));
        const std::string archive = packed(packageDir, home.path() / "plain.zip");
        kelvane::testing::writeFile(packageFile, container(created.bundle, created.dek, archive));
        {
            std::lock_guard lock(dialogs.mutex);
            dialogs.secrets.push_back("sender's password");
        }
        OpenEnvironment opening = env.opening;
        opening.prompter = &dialogs;
        return prepare(packageFile, opening);
    }
};

// The child the test below starts and kills: it imports the package into a new store, then waits
// to be killed. Started as "start", it is the program's next start over the files.
TEST_F(PackageImportKills, DISABLED_ChildImportsUntilKilled) {
    const char* ready = std::getenv("KELVANE_IMPORT_READY");
    const char* go = std::getenv("KELVANE_IMPORT_GO");
    const char* role = std::getenv("KELVANE_IMPORT_ROLE");
    const bool sealed = std::getenv("KELVANE_IMPORT_SEALED") != nullptr;
    if (!ready || !go || !role || !std::getenv("KELVANE_TEST_SHARED_HOME"))
        GTEST_SKIP() << "started by the test that kills it";
    // The manager's start ran in SetUp, as the program's does.
    if (std::string(role) == "start") return;
    manifest = killedManifest();
    for (int i = 1; i <= letterCount; ++i) packageDocument("letter-" + std::to_string(i) + ".txt", letterText(i));
    auto package = sealed ? openSealed() : open();
    {
        std::lock_guard lock(dialogs.mutex);
        dialogs.folders.push_back(chosen());
        // "hold": the store is made and the folder question stays open, as a user leaves it.
        if (std::string(role) == "hold")
            dialogs.whilePicking = [ready] {
                writeFile(ready, "holding");
                for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
            };
    }
    if (std::string(role) != "hold") writeFile(ready, "ready");
    while (!fs::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto began = std::chrono::steady_clock::now();
    both([&] { return run(package, ImportMode::newStore(""), recorder(), env); });
    // An imported vault is whole once its completion sealed it again.
    if (sealed) secondsToCallback();
    publishFile(
        fs::path(go).parent_path() / "imported",
        std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count()));
    for (;;) {
        serve();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

struct ImportCheck : PackageImportKills {
    void TestBody() override {}
};

// Every entry below `folder`, as paths relative to it.
std::set<std::string> entriesBelow(const fs::path& folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        out.insert(it->path().lexically_relative(folder).string());
    return out;
}

TEST(PackageImportKilled, AnImportKilledMidWayLeavesAWholeStoreOrNone) {
    struct Row {
        const char* name;
        bool sealed;
    };
    const Row rows[] = {
        {"a package", false},
        {"a vault's sealed package", true},
    };
    const std::string filter = "PackageImportKills.DISABLED_ChildImportsUntilKilled";
    // Over the import, as parts of how long a whole one takes here.
    const double at[] = {0.02, 0.08, 0.15, 0.25, 0.35, 0.45, 0.55, 0.65, 0.75, 0.85, 0.92, 0.97, 1.0, 1.1};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::chrono::milliseconds took{0};
        int stores = 0, none = 0;
        for (int round = 0; round <= static_cast<int>(std::size(at)); ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const fs::path home = kelvane::testing::makeTempFolder("kelvane-killed-package");
            const fs::path ready = home / "ready", go = home / "go";
            writeFile(home / "chosen" / "mine.txt", "The user's own file.\n");
            const auto environment = [&](const char* role) {
                std::vector<std::pair<std::string, std::string>> variables = {
                    {"KELVANE_TEST_SHARED_HOME", home.string()},
                    {"KELVANE_IMPORT_READY", ready.string()},
                    {"KELVANE_IMPORT_GO", go.string()},
                    {"KELVANE_IMPORT_ROLE", role}};
                if (row.sealed) variables.emplace_back("KELVANE_IMPORT_SEALED", "1");
                return childTestEnvironment(variables);
            };
            TestChild child(filter, environment("import"), home / "child.txt");
            ASSERT_TRUE(child.started());
            ASSERT_TRUE(child.waitFor(ready)) << "the child ended before it imported: " << readFile(home / "child.txt");
            writeFile(go, "go");
            if (round == 0) {
                // A whole import, which tells how long one takes here.
                ASSERT_TRUE(child.waitFor(home / "imported")) << readFile(home / "child.txt");
                took = std::chrono::milliseconds(std::stoll(readFile(home / "imported")));
            } else {
                std::this_thread::sleep_for(
                    std::chrono::duration_cast<std::chrono::microseconds>(took * at[round - 1]));
            }
            child.kill();
            // The next start is a process of its own.
            TestChild start(filter, environment("start"), home / "start.txt");
            ASSERT_TRUE(start.started());
            start.wait();
            EXPECT_TRUE(start.exitedWith(0)) << "the next start failed";

            ::setenv("KELVANE_TEST_SHARED_HOME", home.c_str(), 1);
            {
                ImportCheck next;
                next.SetUp();
                const auto project = next.projectNamed(packageName);
                const auto left = entriesBelow(next.chosen());
                if (!project) {
                    ++none;
                    EXPECT_EQ(left, std::set<std::string>{"mine.txt"})
                        << "no store, and the folder keeps what it did not hold";
                    EXPECT_EQ(readFile(next.chosen() / "mine.txt"), "The user's own file.\n");
                } else {
                    ++stores;
                    EXPECT_EQ(project->isVault, row.sealed) << "the store of a vault's package stayed plain";
                    EXPECT_EQ(next.savedFolder(project->id), std::optional<std::string>(next.chosen().string()))
                        << "a store of the package that is not bound to its folder";
                    std::set<std::string> wanted{"mine.txt"};
                    std::vector<std::string> cut;
                    for (int i = 1; i <= letterCount; ++i) {
                        const std::string name = "letter-" + std::to_string(i) + ".txt";
                        wanted.insert(name);
                        if (readFile(next.chosen() / name) != letterText(i)) cut.push_back(name);
                    }
                    EXPECT_TRUE(cut.empty())
                        << cut.size() << " documents are not there in full, the first " << cut.front();
                    EXPECT_EQ(left, wanted)
                        << "the folder holds other than the package's documents and the user's file";
                    // A vault's rows are read once it is opened; its sealing came after them.
                    if (!row.sealed) {
                        EXPECT_EQ(next.store.listDocuments(project->id, KBSourceType::qa).size(), 40u)
                            << "Q&A pairs missing";
                        EXPECT_EQ(next.store.listSessions(project->id).size(), 20u) << "chats missing";
                        EXPECT_EQ(next.store.listCustomCommands(project->id).size(), 2u) << "quick commands missing";
                    }
                }
                next.TearDown();
            }
            ::unsetenv("KELVANE_TEST_SHARED_HOME");
            fs::remove_all(home);
            if (::testing::Test::HasFailure()) return;
        }
        // Both ends were met: kills before the store was whole, and after.
        EXPECT_GT(none, 0);
        EXPECT_GT(stores, 0);
    }
}

// Another program on the same data folder imports while this one starts (the window beside
// `serve`): its store under way stays, and goes only at a start after that program ended.
TEST(PackageImportKilled, AnImportUnderWayInAnotherProgramIsLeftAlone) {
    const fs::path home = kelvane::testing::makeTempFolder("kelvane-held-package");
    const fs::path ready = home / "ready", go = home / "go";
    writeFile(home / "chosen" / "mine.txt", "The user's own file.\n");
    writeFile(go, "go");
    const auto environment = [&](const char* role) {
        return childTestEnvironment({{"KELVANE_TEST_SHARED_HOME", home.string()},
                                     {"KELVANE_IMPORT_READY", ready.string()},
                                     {"KELVANE_IMPORT_GO", go.string()},
                                     {"KELVANE_IMPORT_ROLE", role}});
    };
    TestChild holder("PackageImportKills.DISABLED_ChildImportsUntilKilled", environment("hold"), home / "child.txt");
    ASSERT_TRUE(holder.started());
    ASSERT_TRUE(holder.waitFor(ready)) << readFile(home / "child.txt");
    const auto startAndLook = [&] {
        TestChild start("PackageImportKills.DISABLED_ChildImportsUntilKilled", environment("start"),
                        home / "start.txt");
        start.wait();
        EXPECT_TRUE(start.exitedWith(0)) << "the start failed";
        ::setenv("KELVANE_TEST_SHARED_HOME", home.c_str(), 1);
        ImportCheck next;
        next.SetUp();
        const bool there = next.projectNamed(packageName).has_value();
        next.TearDown();
        ::unsetenv("KELVANE_TEST_SHARED_HOME");
        return there;
    };
    EXPECT_TRUE(startAndLook()) << "a start took back the import another program is running";
    holder.kill();
    EXPECT_FALSE(startAndLook()) << "the import of a program that ended stayed";
    fs::remove_all(home);
}

}  // namespace
}  // namespace kelvane::ProjectArchive::testing
