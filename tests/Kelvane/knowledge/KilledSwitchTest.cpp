// A run killed with SIGKILL in the middle of a change of a document's content: a child run of
// this test program replaces a document's content, adds a version, activates a version or
// imports a new file from the window while another connection holds the database's write
// lock, so its files are in place and its rows wait; it is killed then. The next start on the
// same files finds the store whole as it was: the file a document serves is the one its rows
// describe, the store's folder agrees with them, no row is listed without its original,
// nothing lies aside, and the same change made again goes in.
#include "Kelvane/knowledge/ImportFiles.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/store/Sql.h"
#include "tests/Kelvane/knowledge/ImportFixture.h"
#include "tests/support/TestChild.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using Outcome = KnowledgeBaseManager::IngestOutcome;

const std::string before = "The lease runs until March and the rent is paid monthly.";
const std::string after = "The lease was extended until December with a quarterly rent.";

struct ProgramRun : ImportFixture {
    void TestBody() override {}
};

VersionConflictChoice choiceNamed(const std::string& name) {
    return name == "version" ? VersionConflictChoice::version : VersionConflictChoice::replace;
}

// What the child (and the next start again) does to the document "lease.txt" of store A:
// "replace" and "version" send new content, "activate" makes its other version active, "add"
// imports it as a new file through the window's path.
using Taken = std::pair<std::string, std::optional<Outcome>>;
Taken act(ImportFixture& run, const std::string& action) {
    if (action == "activate") {
        const auto documents = run.store.listDocuments(storeA, KBSourceType::document);
        if (documents.size() != 1) return {"", std::nullopt};
        for (const auto& version : run.store.versions(documents.front().id))
            if (!version.isActive) {
                run.run([&] {
                    run.manager->activateVersion(version, documents.front());
                    return 0;
                });
                return {documents.front().id, std::nullopt};
            }
        return {documents.front().id, std::nullopt};
    }
    if (action == "add") {
        const auto incoming = run.file("lease.txt", after);
        const auto result = run.run([&] {
            return run.manager->preRegister(incoming, storeA, std::nullopt, {}, VersionConflictChoice::replace);
        });
        return {result.id, result.outcome};
    }
    const auto [id, chunks, outcome] = run.run(
        [&] { return run.manager->ingestData("lease.txt", "text/plain", after, storeA, choiceNamed(action), false); });
    EXPECT_GE(chunks, 1);
    return {id, outcome};
}

// The child, started by the test below: it makes its change and waits for its rows.
TEST(KilledSwitch, DISABLED_ChildSwitchesUntilKilled) {
    const char* ready = std::getenv("KELVANE_SWITCH_READY");
    const char* go = std::getenv("KELVANE_SWITCH_GO");
    const char* action = std::getenv("KELVANE_SWITCH_CHOICE");
    if (!ready || !go || !action || !std::getenv("KELVANE_TEST_SHARED_HOME"))
        GTEST_SKIP() << "started by the test that kills it";
    ProgramRun child;
    child.SetUp();
    child.start();
    if (const char* folder = std::getenv("KELVANE_SWITCH_FOLDER"); folder && *folder)
        child.watcher.bound[storeA] = folder;
    writeFile(ready, "started");
    while (!fs::exists(go)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    act(child, action);
}

std::vector<std::string> hiddenFiles(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.path().filename().string().find(".previous-") != std::string::npos ||
            entry.path().extension() == ".switch")
            out.push_back(entry.path().filename().string());
    return out;
}

// A change has moved the files once the new content is in the folder's file or is a
// document's active file in the stored files (any document's, for one not registered yet).
bool newContentInPlace(const fs::path& storedFiles, const fs::path& folderFile) {
    if (!folderFile.empty()) return fs::exists(folderFile) && readFile(folderFile) == after;
    std::error_code ec;
    for (const auto& entry : fs::recursive_directory_iterator(storedFiles, ec)) {
        const std::string name = entry.path().filename().string();
        const std::string base = fs::path(name).stem().string();
        if (entry.is_regular_file(ec) && !name.starts_with(".") && StoredFiles::belongsTo(name, base) &&
            readFile(entry.path()) == after)
            return true;
    }
    return false;
}

TEST(KilledSwitch, AChangeKilledBeforeItsRowsLeavesTheStoreAsItWas) {
    for (const auto& [action, bound] : std::vector<std::pair<std::string, bool>>{{"replace", false},
                                                                                 {"version", false},
                                                                                 {"replace", true},
                                                                                 {"version", true},
                                                                                 {"activate", false},
                                                                                 {"activate", true},
                                                                                 {"add", false},
                                                                                 {"add", true}}) {
        SCOPED_TRACE(action + (bound ? " in a bound folder" : " in the stored files"));
        const fs::path home = makeTempFolder("kelvane-killed-switch");
        const fs::path folder = bound ? home / "bound" : fs::path();
        if (bound) fs::create_directories(folder);
        const fs::path folderFile = bound ? folder / "lease.txt" : fs::path();
        ::setenv("KELVANE_TEST_SHARED_HOME", home.c_str(), 1);
        std::string id;
        {
            ProgramRun first;
            first.SetUp();
            first.store.createProject(storeA, kelvane::testing::storeName("A"));
            first.start();
            if (bound) first.watcher.bound[storeA] = folder;
            const auto take = [&](const std::string& content, VersionConflictChoice choice) {
                return std::get<0>(first.run([&] {
                    return first.manager->ingestData("lease.txt", "text/plain", content, storeA, choice, false);
                }));
            };
            // An activation brings back the content the document had before its active one.
            if (action == "activate") take(after, VersionConflictChoice::replace);
            if (action != "add") id = take(before, VersionConflictChoice::version);
            first.TearDown();
        }
        ::unsetenv("KELVANE_TEST_SHARED_HOME");

        const fs::path ready = home / "ready", go = home / "go";
        std::vector<std::string> environment = childTestEnvironment({{"KELVANE_TEST_SHARED_HOME", home.string()},
                                                                     {"KELVANE_SWITCH_READY", ready.string()},
                                                                     {"KELVANE_SWITCH_GO", go.string()},
                                                                     {"KELVANE_SWITCH_CHOICE", action},
                                                                     {"KELVANE_SWITCH_FOLDER", folder.string()}});
        TestChild child("KilledSwitch.DISABLED_ChildSwitchesUntilKilled", environment);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.waitFor(ready)) << "the child ended before it started";

        // The rows wait behind this lock (for up to three seconds) while the files move.
        auto lock = sql::Db::open(home / "kb" / "KnowledgeBase.sqlite");
        lock.exec("BEGIN IMMEDIATE");
        writeFile(go, "go");
        const fs::path storedFiles = home / "kb" / "KnowledgeBaseFiles";
        // Generous for a loaded machine: once in place, the content stays there at least as
        // long as the rows wait.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        bool moved = false;
        while (!(moved = newContentInPlace(storedFiles, folderFile)) && std::chrono::steady_clock::now() < deadline &&
               !child.ended())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        child.kill();
        lock.exec("ROLLBACK");
        ASSERT_TRUE(moved) << "the child never put its content in place before its rows";
        EXPECT_TRUE(child.killed());

        ::setenv("KELVANE_TEST_SHARED_HOME", home.c_str(), 1);
        {
            ProgramRun next;
            next.SetUp();
            next.start();
            if (bound) next.watcher.bound[storeA] = folder;
            EXPECT_EQ(hiddenFiles(home), std::vector<std::string>{});
            if (action == "add") {
                // No row of the import that never committed; none is listed without its original.
                EXPECT_EQ(next.store.listDocuments(storeA, KBSourceType::document).size(), 0u);
            } else {
                const auto row = next.row(id);
                ASSERT_TRUE(row);
                EXPECT_EQ(row->contentHash.value_or(""), importfiles::sha256Hex(before));
                const auto file = next.run([&] { return next.manager->fileURL(id); });
                ASSERT_TRUE(file);
                EXPECT_EQ(readFile(*file), before) << "the document serves content its rows do not describe";
                if (bound) {
                    EXPECT_EQ(readFile(folderFile), before) << "the store's folder and the rows disagree";
                }
                for (const auto& version : next.store.versions(id))
                    if (version.isActive) {
                        EXPECT_EQ(version.contentHash.value_or(""), importfiles::sha256Hex(before));
                    }
            }
            // The same change made again goes in whole.
            const auto [again, outcome] = act(next, action);
            if (action == "add") {
                EXPECT_EQ(outcome, std::optional<Outcome>(Outcome::added));
                id = again;
            } else {
                EXPECT_EQ(again, id);
            }
            if (action == "replace" || action == "version") {
                EXPECT_EQ(outcome, action == "version" ? Outcome::newVersion : Outcome::replaced);
            }
            const auto now = next.run([&] { return next.manager->fileURL(id); });
            ASSERT_TRUE(now);
            EXPECT_EQ(readFile(*now), after);
            EXPECT_EQ(next.row(id)->contentHash.value_or(""), importfiles::sha256Hex(after));
            if (bound && action != "add") {
                EXPECT_EQ(readFile(folderFile), after);
            }
            next.TearDown();
        }
        ::unsetenv("KELVANE_TEST_SHARED_HOME");
        fs::remove_all(home);
    }
}

}  // namespace
}  // namespace kelvane::testing
