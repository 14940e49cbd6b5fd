// A drop into a bound store places its copies into the folder at once, also while its batch
// waits behind another import. A batch that ends without running takes its copies along; one
// that runs takes them in once; a copy the user wrote into since is the user's file.
#include "tests/Kelvane/folders/ReconcileFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <optional>

namespace kelvane {
namespace {

using namespace kelvane::testing;
namespace fs = std::filesystem;

struct QueuedDropCopies : ReconcileTest {
    //! Serves both main executors until `done`, or gives up after a while: false.
    bool serveUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            main.drain();
            MainExecutor::shared().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    int documentsNamed(const std::string& projectId, const std::string& filename) {
        int n = 0;
        for (const auto& d : store.listDocuments(projectId, KBSourceType::document)) n += d.filename == filename;
        return n;
    }
};

TEST_F(QueuedDropCopies, AQueuedDropsCopiesGoWithItsBatchUnlessTheUserChangedThem) {
    enum class End { storeDeleted, quit, stop };
    struct Row {
        const char* name;
        End end;
        bool userWrites;
        //! Whether the drop's letter is a document afterwards, and its file in the folder.
        bool letterStays;
    };
    const Row rows[] = {
        {"the store deleted", End::storeDeleted, false, false},
        {"the store deleted after the user wrote into the copy", End::storeDeleted, true, true},
        {"a quit, then the next start's pass", End::quit, false, false},
        {"a quit after the user wrote into the copy", End::quit, true, true},
        // Stop ends the running import only: the queued drop runs after it and is taken in once.
        {"the running import stopped", End::stop, false, true},
    };
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string n = std::to_string(++round);
        const std::string projectId = KnowledgeBaseStore::makeUUID();
        store.createProject(projectId, storeName("Round " + n));
        const fs::path folder = u / ("Bound " + n);
        put(folder / "own.txt", "The user's own note of round " + n + ".");
        offMain([&] { watcher->setFolder(folder, projectId); });
        ASSERT_EQ(documentsNamed(projectId, "own.txt"), 1);

        // A long import into another store, held at its first file.
        manager->togglePause();
        put(u / "long" / ("long " + n + ".txt"), "The long import of round " + n + ".");
        manager->ingest({u / "long" / ("long " + n + ".txt")}, storeB, std::nullopt, {}, {}, nullptr);
        ASSERT_TRUE(manager->isIndexing());
        const fs::path picked = u / ("picked " + n) / "letter.txt";
        put(picked, "A letter about the roof repair, round " + n + ".");
        std::optional<std::array<int, 3>> counts;
        manager->ingest({picked}, projectId, std::nullopt, {}, {}, [&](int added, int replaced, int skipped) {
            counts = {added, replaced, skipped};
        });
        ASSERT_FALSE(counts) << "the drop did not wait in the queue";
        const fs::path copy = folder / "letter.txt";
        ASSERT_TRUE(fs::exists(copy)) << "the drop placed no copy";
        if (row.userWrites) std::ofstream(copy, std::ios::app) << " The user's own addition.";

        switch (row.end) {
            case End::storeDeleted: {
                std::optional<std::string> failed = "not run";
                // Served without waiting for the manager's tasks: the long import is held.
                auto deleting = std::async(std::launch::async, [&] { failed = manager->deleteProjectNow(projectId); });
                ASSERT_TRUE(serveUntil(
                    [&] { return deleting.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
                deleting.get();
                EXPECT_EQ(failed, std::nullopt);
                EXPECT_EQ(counts, (std::array<int, 3>{0, 0, 0}));
                break;
            }
            case End::quit: manager->dropQueuedBatches(); break;
            case End::stop: manager->cancelIndexing(); break;
        }
        if (row.end != End::stop) manager->togglePause();
        ASSERT_TRUE(serveUntil([&] { return !manager->isIndexing() && manager->runningTasks() == 0; }));
        serve();
        if (row.end != End::storeDeleted) {
            const int before = containing("new file");
            if (row.end == End::quit) {
                // The next start: the store's folder is taken up again with its first pass.
                restart();
                manager->fortsetzenNachStart();
                settle();
                offMain([&] { watcher->setFolder(folder, projectId); });
            }
            pass(projectId);
            EXPECT_EQ(documentsNamed(projectId, "letter.txt"), row.letterStays ? 1 : 0);
            EXPECT_EQ(documentsNamed(projectId, "own.txt"), 1);
            // Only a file of the user's is news of the folder's.
            EXPECT_EQ(containing("new file") - before, row.end == End::quit && row.userWrites ? 1 : 0);
        }
        EXPECT_EQ(fs::exists(copy), row.letterStays) << "the drop's copy";
        EXPECT_TRUE(fs::exists(folder / "own.txt"));
        EXPECT_TRUE(fs::exists(picked)) << "the dropped file itself";
    }
}

// A stopped import removes the copies it placed that became no document, and only those: a
// copy the user wrote into meanwhile is the user's file and stays.
TEST_F(QueuedDropCopies, AStoppedImportLeavesACopyTheUserWroteInto) {
    put(docs / "own.txt", "The user's own note.");
    bind();
    manager->togglePause();
    const fs::path picked = u / "picked";
    put(picked / "invoice.txt", "An invoice for the roof repair.");
    put(picked / "letter.txt", "A letter about the garden fence.");
    manager->ingest({picked / "invoice.txt", picked / "letter.txt"}, storeA, std::nullopt, {}, {}, nullptr);
    ASSERT_TRUE(manager->isIndexing());
    ASSERT_TRUE(fs::exists(docs / "invoice.txt") && fs::exists(docs / "letter.txt")) << "the drop placed no copies";
    std::ofstream(docs / "letter.txt", std::ios::app) << " The user's own addition.";
    manager->cancelIndexing();
    ASSERT_TRUE(serveUntil([&] { return !manager->isIndexing() && manager->runningTasks() == 0; }));
    serve();
    EXPECT_FALSE(fs::exists(docs / "invoice.txt")) << "the copy of a stopped import stayed";
    EXPECT_TRUE(fs::exists(docs / "letter.txt")) << "the user's writing went with the stopped import";
    pass();
    EXPECT_FALSE(named("invoice.txt"));
    EXPECT_TRUE(named("letter.txt"));
}

// A store let go of its folder while a drop into it waited: the drop is taken in as into a
// plain store, and its copy does not stay behind in the folder that is the user's again.
TEST_F(QueuedDropCopies, ADropQueuedWhileItsStoreLetsGoOfTheFolderLeavesNoCopyThere) {
    put(docs / "own.txt", "The user's own note.");
    bind();
    manager->togglePause();
    put(u / "long.txt", "The long import.");
    manager->ingest({u / "long.txt"}, storeB, std::nullopt, {}, {}, nullptr);
    const fs::path picked = u / "picked" / "letter.txt";
    put(picked, "A letter about the garden fence.");
    manager->ingest({picked}, storeA, std::nullopt, {}, {}, nullptr);
    ASSERT_TRUE(fs::exists(docs / "letter.txt")) << "the drop placed no copy";
    // Served without waiting for the manager's tasks: the long import is held.
    auto unbinding = std::async(std::launch::async, [&] { watcher->removeFolder(storeA); });
    ASSERT_TRUE(
        serveUntil([&] { return unbinding.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; }));
    unbinding.get();
    manager->togglePause();
    ASSERT_TRUE(serveUntil([&] { return !manager->isIndexing() && manager->runningTasks() == 0; }));
    serve();
    ASSERT_TRUE(named("letter.txt")) << "the drop was not taken in";
    EXPECT_GT(named("letter.txt")->chunkCount, 0) << "the drop was not read";
    EXPECT_FALSE(fs::exists(docs / "letter.txt")) << "the drop's copy stayed in the user's folder";
    EXPECT_TRUE(fs::exists(docs / "own.txt"));
    EXPECT_TRUE(fs::exists(picked));
}

}  // namespace
}  // namespace kelvane
