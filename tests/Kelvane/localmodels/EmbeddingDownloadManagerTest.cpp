/*
 * Checks how the embedding download manager reports a running download and what it leaves behind
 * when one ends. Progress comes from two sources: reports of the scripted preload, and a poll that
 * measures unfinished blobs in a temporary cache folder. Updates arrive through the shared main
 * executor, so tests drain it before they look at the state. A typical test starts a download,
 * waits for the preload to be called, feeds one or both sources and then ends the run by success,
 * failure or cancel.
 */
#include "Kelvane/localmodels/EmbeddingDownloadManager.h"
#include "Kelvane/localmodels/HubClient.h"
#include "tests/Kelvane/localmodels/ScriptedPreload.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

class EmbeddingDownloadManagerTest : public ::testing::Test {
protected:
    fs::path root = makeTempFolder("kelvane-embeddownloads");
    ScriptedPreload preload;
    std::vector<std::string> deleted;
    int invalidations = 0;
    // The services replace the outside world: the preload stands in for the real download, cache
    // invalidations and deleted repositories are recorded, and the cache root is the temporary
    // folder.
    std::unique_ptr<EmbeddingDownloadManager> manager =
        std::make_unique<EmbeddingDownloadManager>(EmbeddingDownloadManager::Services{
            [this](const KBEmbeddingModel& m, const platform::llm::ProgressHandler& h, std::stop_token stop) {
                preload.run(m.repoId, h, stop);
            },
            [this] { ++invalidations; },
            [this](const std::string& repo) { deleted.push_back(repo); },
            [this] { return root; },
            std::chrono::milliseconds(2),
        });

    // The order matters. The manager goes first because its callbacks use this fixture, then the
    // tasks already queued on the main executor run while the fixture still exists, and the folder
    // is removed last.
    void TearDown() override {
        manager.reset();
        MainExecutor::shared().drain();
        fs::remove_all(root);
    }
    // An expected size of 0 stands for a model whose size is not known in advance.
    static KBEmbeddingModel model(std::int64_t expected, std::string repo = "acme/embed") {
        KBEmbeddingModel m = KBEmbeddingModel::multilingualE5Small();
        m.repoId = std::move(repo);
        m.expectedWeightBytes = expected;
        return m;
    }
    //! An unfinished blob of `size` bytes (sparse, so it costs no disk).
    void unfinished(std::int64_t size, const std::string& name = "beef.incomplete") {
        // The folder name is the hub cache's form of acme/embed, so the poll finds these blobs for
        // the default repository of model() and not for another one. A repeated call with the
        // default name resizes the same file.
        const fs::path blob = root / "models--acme--embed" / "blobs" / name;
        writeFile(blob, "");
        fs::resize_file(blob, std::uintmax_t(size));
    }
    // Ends the running download through `how` and then drains the main executor until the manager
    // no longer names a download, so the checks that follow see the final state.
    void end(const std::function<void()>& how) {
        how();
        ASSERT_TRUE(drainUntil([&] { return !manager->downloadingKey(); }));
    }
};

TEST_F(EmbeddingDownloadManagerTest, PollCountsOnlyLargeUnfinishedFiles) {
    const fs::path blobs = root / "models--acme--embed" / "blobs";
    EXPECT_EQ(EmbeddingDownloadManager::measureBlobs(blobs), std::nullopt);  // not there yet
    // The limit is exclusive: exactly 5,000,000 bytes do not count, one byte more does. The
    // finished blob is larger still but is ignored because its name lacks the .incomplete ending.
    unfinished(5'000'000);
    writeFile(blobs / "finishedblob", std::string(10, 'x'));
    fs::resize_file(blobs / "finishedblob", 9'000'000);
    EXPECT_EQ(EmbeddingDownloadManager::measureBlobs(blobs), std::nullopt);
    unfinished(5'000'001, "cafe.incomplete");
    EXPECT_EQ(EmbeddingDownloadManager::measureBlobs(blobs), 5'000'001);
}

TEST_F(EmbeddingDownloadManagerTest, PollAgainstTheExpectedSize) {
    const auto m = model(471'000'000);
    manager->download(m);
    EXPECT_EQ(manager->downloadingKey(), m.modelKey());
    // Waits until the preload has really been entered, so the file sizes below are measured during
    // a running download.
    preload.waitForCall();
    unfinished(235'500'000);
    // 235.5 million of 471 million bytes is exactly half.
    ASSERT_TRUE(drainUntil([&] { return manager->bytes() == ByteCounts{235'500'000, 471'000'000}; }));
    EXPECT_GE(*manager->progress(), 0.5);

    // Larger than expected: the poll stops short of done …
    unfinished(500'000'000);
    ASSERT_TRUE(drainUntil([&] { return manager->bytes() && manager->bytes()->completed == 500'000'000; }));
    // 500 of 471 million would be more than 1, so the polled share is capped at 0.99 and the bar
    // does not look finished while the preload is still running.
    EXPECT_EQ(manager->progress(), 0.99);
    // … a hub report may take it further, and the bar never moves back.
    preload.report(999, 1000);
    MainExecutor::shared().drain();
    EXPECT_EQ(manager->progress(), 0.999);
    EXPECT_EQ(manager->bytes()->total, 471'000'000);  // a report of 1000 units says nothing of bytes

    // The generation is read before the end and must rise by exactly one, which tells observers to
    // look at the disk again.
    const int generation = manager->diskGeneration();
    end([&] { preload.succeed(); });
    EXPECT_EQ(manager->progress(), std::nullopt);
    EXPECT_EQ(manager->bytes(), std::nullopt);
    EXPECT_EQ(manager->error(), std::nullopt);
    EXPECT_EQ(manager->diskGeneration(), generation + 1);
    EXPECT_FALSE(manager->hasTask());
}

TEST_F(EmbeddingDownloadManagerTest, HubReportsAndUnknownSize) {
    manager->download(model(0));
    preload.waitForCall();
    // With no expected size the hub's own total is the base: 300 of 600 million gives 0.5.
    preload.report(300'000'000, 600'000'000);
    MainExecutor::shared().drain();
    EXPECT_EQ(manager->progress(), 0.5);
    EXPECT_EQ(manager->bytes(), (ByteCounts{300'000'000, 600'000'000}));

    // The poll follows with a smaller file against the hub's total.
    unfinished(150'000'000);
    ASSERT_TRUE(drainUntil([&] { return manager->bytes() == ByteCounts{150'000'000, 600'000'000}; }));
    // The poll alone would give 150 / 600 = 0.25, but the bar keeps the higher value it has
    // already shown, even though the byte counts do go down.
    EXPECT_EQ(manager->progress(), 0.5);
    // Past the hub's total the expected size (none for this model) takes over: bytes only.
    unfinished(700'000'000);
    ASSERT_TRUE(drainUntil([&] { return manager->bytes() == ByteCounts{700'000'000, 0}; }));
    EXPECT_EQ(manager->progress(), 0.5);
    end([&] { preload.succeed(); });
}

TEST_F(EmbeddingDownloadManagerTest, OneDownloadAtATime) {
    manager->download(model(100, ""));  // no repository: nothing
    EXPECT_EQ(manager->downloadingKey(), std::nullopt);

    const auto first = model(471'000'000);
    manager->download(first);
    preload.waitForCall();
    preload.report(1, 4);
    MainExecutor::shared().drain();
    // Connected after the first report was drained, so the counter sees nothing but what the
    // second download() does: it is ignored without even a change signal.
    int changes = 0;
    manager->changed.connect([&] { ++changes; });
    manager->download(model(1, "acme/second"));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(manager->downloadingKey(), first.modelKey());
    EXPECT_EQ(manager->progress(), 0.25);
    end([&] { preload.succeed(); });
    // The second repository never reached the preload, not even after the first download had
    // finished; it is dropped and not queued.
    EXPECT_EQ(preload.ids(), std::vector<std::string>{"acme/embed"});
}

TEST_F(EmbeddingDownloadManagerTest, FailureAndCancel) {
    manager->download(model(471'000'000));
    preload.waitForCall();
    end([&] { preload.fail(std::make_exception_ptr(HubError::requestFailed("HTTP status 503 for acme/embed"))); });
    // The text is built in layers: the manager's "Download failed: ", then the hub error's own
    // sentence, then the detail given above.
    EXPECT_EQ(manager->error(), "Download failed: The model hub request failed: HTTP status 503 for acme/embed");
    // A failed or cancelled run raises the generation as well, since it may have left files on the
    // disk.
    EXPECT_EQ(manager->diskGeneration(), 1);

    // The next download clears the text; a cancel sets none.
    manager->download(model(471'000'000));
    EXPECT_EQ(manager->error(), std::nullopt);
    // The count is needed because the first call has already happened; without it the wait could
    // return before the second preload has started.
    preload.waitForCall(2);
    EXPECT_TRUE(manager->hasTask());
    end([&] { manager->cancelTask(); });
    EXPECT_EQ(manager->error(), std::nullopt);
    EXPECT_EQ(manager->diskGeneration(), 2);

    // The hub client's own cancellation counts as a cancel too.
    manager->download(model(471'000'000));
    preload.waitForCall(3);
    // This cancellation comes as an exception from the preload and not through cancelTask(), and
    // still leaves no error text.
    end([&] { preload.fail(std::make_exception_ptr(HubError::cancelled())); });
    EXPECT_EQ(manager->error(), std::nullopt);
}

TEST_F(EmbeddingDownloadManagerTest, DeleteRemovesAndDropsTheCache) {
    manager->deleteModel(model(1));
    EXPECT_EQ(deleted, std::vector<std::string>{"acme/embed"});
    EXPECT_EQ(manager->diskGeneration(), 1);
    // Deletion and generation are visible right after the call, while the cache invalidation is
    // checked after the main executor has been drained.
    MainExecutor::shared().drain();
    EXPECT_EQ(invalidations, 1);
}

}  // namespace
}  // namespace kelvane::testing
