/*
 * Exercises how a model manager starts, measures, cancels, lists and deletes downloads, using a
 * fake hub, a scripted download function and a throwaway cache folder. A started download calls
 * the injected function, whose progress reports come back through the main executor, while a watch
 * on the cache folder supplies byte counts. News of a running download is therefore seen only
 * after draining that executor, which is why the tests wait with drainUntil before they read the
 * outcome. Some tests build a second manager over the same folder, one of them with a real hub
 * client behind it.
 */
#include "Kelvane/localmodels/HubClient.h"
#include "Kelvane/localmodels/LocalModelManager.h"
#include "Kelvane/localmodels/ModelStorage.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "tests/Kelvane/localmodels/FakeHub.h"
#include "tests/Kelvane/localmodels/ScriptedPreload.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

// Every test gets its own folder, settings, log and hub, so nothing carries over but the shared
// main executor, which TearDown empties.
class LocalModelManagerTest : public ::testing::Test {
protected:
    // Must stay the first member: root, settings and log are initialised from it.
    fs::path folder = makeTempFolder("kelvane-modelmanager");
    fs::path root = folder / "hub";
    SettingsStore settings{folder / "settings.json",
                           std::make_shared<platform::FileSecretStore>(folder / "secrets.json")};
    LogManager log{folder / "log", "test.manager.log"};
    FakeHub hub;
    ScriptedPreload preload;
    int cacheDrops = 0;
    // Declared last, so that it is destroyed before the members its callbacks use.
    std::unique_ptr<LocalModelManager> manager;

    void SetUp() override {
        fs::create_directories(root);
        manager = makeManager();
    }
    void TearDown() override {
        // The manager goes first because its callbacks point into this fixture. Draining then runs
        // what was already queued, and the folder is removed only after the log inside it has been
        // flushed.
        manager.reset();
        MainExecutor::shared().drain();
        log.flush();
        fs::remove_all(folder);
    }
    using Preload = std::function<void(const std::string&, const platform::llm::ProgressHandler&, std::stop_token)>;
    // Without an argument the download is scripted through preload; a test that wants another kind
    // passes its own function. The lambdas capture the fixture, so the manager may not outlive it.
    std::unique_ptr<LocalModelManager> makeManager(Preload given = {}) {
        if (!given)
            given = [this](const std::string& id, const platform::llm::ProgressHandler& h, std::stop_token stop) {
                preload.run(id, h, stop);
            };
        return std::make_unique<LocalModelManager>(LocalModelManager::Services{
            settings,
            log,
            std::move(given),
            [this] { ++cacheDrops; },
            [this] { return root; },
            hub.base(),
            std::chrono::milliseconds(2),
        });
    }
    // Compares the whole message, so a different quotation mark or ellipsis in the log text
    // already counts as not found. The flush comes first so that the entries read are up to date.
    bool logged(const std::string& text, LogLevel level) {
        log.flush();
        for (const auto& entry : log.entries())
            if (entry.message == text && entry.level == level) return true;
        return false;
    }
    //! A snapshot with the entry's model file, as the downloader leaves it.
    void writeComplete(const std::string& folderName, const std::string& file) {
        // The folder name is the repository id with a models-- prefix and -- for the slash:
        // acme/tiny becomes models--acme--tiny.
        writeFile(root / folderName / "snapshots" / "abc" / file, "gguf");
        writeFile(root / folderName / "blobs" / "0123", "gguf");
    }
    // The script's success does not by itself end the download for the manager; that takes a
    // drained executor. A failed ASSERT in here leaves only this helper, not the test that called
    // it.
    void endDownload() {
        preload.succeed();
        ASSERT_TRUE(drainUntil([&] { return !manager->isDownloading(); }));
    }
};

TEST(LocalModelRules, RuntimeProgressIsPublishedInSteps) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // From 0.10, a report of 0.104 is too close to publish and 0.106 is far enough, so the
    // smallest step lies between 0.004 and 0.006. Reaching 1.0 is published even from 0.999, and a
    // first value however small. Values that fall back, are negative or are not finite are
    // dropped, so a bad report cannot move the bar.
    struct Case {
        std::optional<double> current;
        double reported;
        std::optional<double> published;
    } cases[] = {
        {0.0, 0.10, 0.10},
        {0.10, 0.102, std::nullopt},
        {0.10, 0.104, std::nullopt},
        {0.10, 0.106, 0.106},
        {0.999, 1.0, 1.0},
        {std::nullopt, 0.001, 0.001},
        {0.5, 0.2, std::nullopt},
        {0.1, nan, std::nullopt},
        {0.1, inf, std::nullopt},
        {0.1, -0.5, std::nullopt},
        {std::nullopt, -1.0, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LocalModelManager::nextProgress(c.current, c.reported), c.published)
            << c.current.value_or(-9) << " then " << c.reported;
}

TEST(LocalModelRules, ByteProgressText) {
    // Units are decimal: 1000 bytes make 1 KB. Trailing zeros are left off, so 1,200,000 bytes
    // read 1.2 MB while 4,510,000,000 read 4.51 GB.
    EXPECT_EQ(LocalModelManager::byteProgressText(400, 1000), "400 bytes of 1 KB");
    EXPECT_EQ(LocalModelManager::byteProgressText(1'200'000, 4'510'000'000), "1.2 MB of 4.51 GB");
}

TEST_F(LocalModelManagerTest, OneDownloadAtATimeWithFreshState) {
    std::optional<std::string> lastError;
    manager->download("acme/first");
    preload.waitForCall();
    // A failure clears the progress instead of leaving the bar where it stopped. Its text stays
    // readable until the next download starts, which resets it.
    preload.fail(std::make_exception_ptr(std::runtime_error("The disk is full.")));
    ASSERT_TRUE(drainUntil([&] { return !manager->isDownloading(); }));
    EXPECT_EQ(manager->downloadError(), "The disk is full.");
    EXPECT_EQ(manager->downloadProgress(), std::nullopt);
    EXPECT_TRUE(logged("Downloading local model failed: The disk is full.", LogLevel::error));

    manager->download("acme/tiny");
    // Ignored while acme/tiny runs: it neither replaces that download nor queues behind it, as the
    // list of ids at the end shows.
    manager->download("acme/other");
    EXPECT_TRUE(manager->isDownloading());
    EXPECT_EQ(manager->downloadingModelID(), "acme/tiny");
    EXPECT_EQ(manager->downloadProgress(), 0.0);
    EXPECT_EQ(manager->downloadBytes(), std::nullopt);
    EXPECT_EQ(manager->downloadError(), std::nullopt);
    EXPECT_TRUE(logged("Downloading local model \"acme/tiny\" …", LogLevel::info));

    // The count includes the failed first call. The signal is connected only after the start, so
    // the start's own change does not end up in published.
    preload.waitForCall(2);
    std::vector<double> published;
    manager->changed.connect([&] { published.push_back(manager->downloadProgress().value_or(-1)); });
    // Reports go through the main executor in the order they came.
    for (std::int64_t done : {100, 102, 104}) preload.report(done, 1000);
    MainExecutor::shared().drain();
    // 0.102 and 0.104 are too close to the published 0.10, and a report that is held back sends no
    // signal either, hence exactly one entry.
    EXPECT_EQ(published, std::vector<double>{0.10});
    // 0.106 is only 0.002 above the last report but 0.006 above the last published value. The
    // published value is what counts, so small steps add up instead of being lost.
    preload.report(106, 1000);
    MainExecutor::shared().drain();
    EXPECT_EQ(manager->downloadProgress(), 0.106);
    EXPECT_DOUBLE_EQ(manager->libraryFraction(), 0.106);

    endDownload();
    EXPECT_EQ(preload.ids(), (std::vector<std::string>{"acme/first", "acme/tiny"}));
    // After a success the bar stays full, while the byte counts and the model id are cleared.
    EXPECT_EQ(manager->downloadProgress(), 1.0);
    EXPECT_EQ(manager->downloadBytes(), std::nullopt);
    EXPECT_EQ(manager->downloadingModelID(), std::nullopt);
    EXPECT_EQ(manager->downloadError(), std::nullopt);
    EXPECT_TRUE(logged("Local model \"acme/tiny\" ready.", LogLevel::success));
}

TEST_F(LocalModelManagerTest, DiskWatchAgainstTheHubTotal) {
    // The total is 600 from the plain size plus 400 from the lfs size, so 1000; the directory's 99
    // is left out.
    hub.route("/api/models/acme/tiny/tree/main?recursive=1",
              {200, R"([{"type":"file","path":"m.gguf","size":600},{"type":"file","path":"p.gguf","lfs":{"size":400}},
                        {"type":"directory","path":"x","size":99}])"});
    manager->download("acme/tiny");
    preload.waitForCall();
    preload.report(250, 1000);
    // Waiting for the reported 250 of 1000 before any file exists makes sure that the 0.4 below
    // comes from the disk and not from a report.
    ASSERT_TRUE(drainUntil([&] { return manager->libraryFraction() == 0.25; }));

    // An unfinished blob counts with the bytes it has so far, here 400 of 1000.
    const fs::path blob = root / "models--acme--tiny" / "blobs" / "feed.incomplete";
    writeFile(blob, std::string(400, 'x'));
    ASSERT_TRUE(drainUntil([&] { return manager->downloadBytes() == ByteCounts{400, 1000}; }));
    EXPECT_DOUBLE_EQ(*manager->downloadProgress(), 0.4);

    // More on disk than the hub lists: capped at the total.
    writeFile(blob, std::string(1200, 'x'));
    ASSERT_TRUE(drainUntil([&] { return manager->downloadBytes() == ByteCounts{1000, 1000}; }));
    EXPECT_EQ(manager->downloadProgress(), 1.0);

    endDownload();
    EXPECT_EQ(manager->downloadBytes(), std::nullopt);
}

TEST_F(LocalModelManagerTest, DiskWatchWithoutAKnownTotal) {
    manager->download("acme/tiny");  // the hub knows no tree for it
    preload.waitForCall();
    writeFile(root / "models--acme--tiny" / "blobs" / "feed.incomplete", "12345");
    // The five bytes are shown with a total of 0, which means the total is unknown. No fraction
    // can be formed from that, so progress stays at its starting 0.0.
    ASSERT_TRUE(drainUntil([&] { return manager->downloadBytes() == ByteCounts{5, 0}; }));
    EXPECT_EQ(manager->downloadProgress(), 0.0);
    endDownload();
}

TEST_F(LocalModelManagerTest, DownloadsFromTheHubIntoTheCache) {
    const std::string commit = "0123456789abcdef0123456789abcdef01234567";
    // The length equals the lfs size in both listings below; change all three together.
    const std::string weights(300'000, 'w');
    // The branch name resolves to a commit, and the file is served under that commit only.
    hub.route("/api/models/acme/tiny/revision/main", {200, "{\"sha\":\"" + commit + "\"}"});
    hub.route("/api/models/acme/tiny/tree/" + commit + "?recursive=1",
              {200, R"([{"type":"file","path":"tiny-Q4_K_M.gguf","oid":"1","size":1,
                         "lfs":{"oid":"aaaabbbbccccdddd","size":300000}}])"});
    // The manager asks for this listing under main to learn its total, as in the disk watch test
    // above.
    hub.route("/api/models/acme/tiny/tree/main?recursive=1",
              {200, R"([{"type":"file","path":"tiny-Q4_K_M.gguf","lfs":{"size":300000}}])"});
    hub.route("/acme/tiny/resolve/" + commit + "/tiny-Q4_K_M.gguf", {200, weights, 20, std::chrono::milliseconds(2)});
    HubClient::Options options;
    options.cacheRoot = root;
    options.endpoint = hub.base();
    options.token = [] { return std::nullopt; };
    HubClient client(options);
    // The callback refers to the local client, so it must not run once this test body has ended.
    manager = makeManager([&](const std::string& id, const platform::llm::ProgressHandler& h, std::stop_token stop) {
        client.download(id, "main", ModelStorage::standardMuster(), h, stop);
    });
    // A repository outside the catalogue is listed as downloaded only if the settings name it,
    // which the check on downloadedModelIDs below relies on.
    settings.set(SettingsKeys::mlxModelID, "acme/tiny");
    std::vector<double> seen;
    manager->changed.connect([&] {
        if (auto p = manager->downloadProgress()) seen.push_back(*p);
    });

    manager->download("acme/tiny");
    ASSERT_TRUE(drainUntil([&] { return !manager->isDownloading(); }));
    EXPECT_EQ(manager->downloadError(), std::nullopt);
    EXPECT_EQ(manager->downloadProgress(), 1.0);
    EXPECT_EQ(manager->downloadedModelIDs(), std::set<std::string>{"acme/tiny"});
    // The disk watch publishes what it measures, which may trail a runtime report by a few
    // bytes; it never takes the bar back by a visible step.
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1] - 0.005) << i;

    // An id that leads out of the cache fails in the hub client; nothing is written outside.
    manager->download("acme/../../outside");
    ASSERT_TRUE(drainUntil([&] { return !manager->isDownloading(); }));
    EXPECT_EQ(manager->downloadError(), "Invalid repository ID: acme/../../outside");
    // Taken as a plain path, hub/acme/../../outside would be this folder's outside. The next check
    // looks one level further up.
    EXPECT_FALSE(fs::exists(folder / "outside"));
    EXPECT_FALSE(fs::exists(root.parent_path().parent_path() / "outside"));
}

TEST_F(LocalModelManagerTest, CancelEndsWithoutError) {
    manager->download("acme/tiny");
    preload.waitForCall();
    // The call may return while the download is still winding down, hence the wait. Unlike a
    // failure, a cancel leaves no error behind, only a warning in the log.
    manager->cancelDownload();
    ASSERT_TRUE(drainUntil([&] { return !manager->isDownloading(); }));
    EXPECT_EQ(manager->downloadError(), std::nullopt);
    EXPECT_EQ(manager->downloadProgress(), std::nullopt);
    EXPECT_TRUE(logged("Model download cancelled. Already downloaded parts are reused on the next attempt.",
                       LogLevel::warning));
}

TEST_F(LocalModelManagerTest, DownloadedModelsAreCatalogueAndConfiguredOnly) {
    // Of the four repositories written here only two count: gemma as a catalogue entry and
    // acme/tiny because the settings name it. acme/stray is neither, although its file is
    // complete.
    writeComplete("models--ggml-org--gemma-3-1b-it-GGUF", "gemma-3-1b-it-Q4_K_M.gguf");
    writeComplete("models--acme--tiny", "tiny-Q4_K_M.gguf");
    writeComplete("models--acme--stray", "stray-Q4_K_M.gguf");
    // Half a download of a vision entry: no projector yet.
    writeComplete("models--Qwen--Qwen3-VL-4B-Instruct-GGUF", "Qwen3-VL-4B-Instruct-Q4_K_M.gguf");
    settings.set(SettingsKeys::mlxModelID, "acme/tiny");
    // A manager built after the files exist lists them without a call to refreshDownloadedState.
    manager = makeManager();
    EXPECT_EQ(manager->downloadedModelIDs(), (std::set<std::string>{"ggml-org/gemma-3-1b-it-GGUF", "acme/tiny"}));

    // acme/tiny loses its place in two ways at once: it gets an unfinished blob and is no longer
    // the configured model. The configured id with parent steps must not add an entry of its own.
    writeFile(root / "models--acme--tiny" / "blobs" / "beef.incomplete", "x");
    settings.set(SettingsKeys::mlxModelID, "acme/../../tiny");
    manager->refreshDownloadedState();
    EXPECT_EQ(manager->downloadedModelIDs(), (std::set<std::string>{"ggml-org/gemma-3-1b-it-GGUF"}));
}

TEST_F(LocalModelManagerTest, DeleteStaysInsideTheCache) {
    writeComplete("models--ggml-org--gemma-3-1b-it-GGUF", "gemma-3-1b-it-Q4_K_M.gguf");
    manager->refreshDownloadedState();
    ASSERT_EQ(manager->downloadedModelIDs().size(), 1u);
    // Folder, list and log are checked right after the call, so deleteModel has to finish these
    // before it returns. The cache drop is checked only after a drain.
    manager->deleteModel("ggml-org/gemma-3-1b-it-GGUF");
    EXPECT_FALSE(fs::exists(root / "models--ggml-org--gemma-3-1b-it-GGUF"));
    EXPECT_TRUE(manager->downloadedModelIDs().empty());
    EXPECT_TRUE(logged("Removed downloaded model \"ggml-org/gemma-3-1b-it-GGUF\".", LogLevel::info));
    MainExecutor::shared().drain();
    EXPECT_EQ(cacheDrops, 1);

    // Not on disk: still logged.
    manager->deleteModel("acme/absent");
    EXPECT_TRUE(logged("Removed downloaded model \"acme/absent\".", LogLevel::info));

    // Ids that would lead out of the cache remove nothing and log nothing.
    writeFile(folder / "victim" / "keep.txt", "x");
    writeFile(folder / "models--victim" / "keep.txt", "x");
    for (const char* id : {"x/../../victim", "../victim", "a/..", "/victim", "victim", ""}) {
        manager->deleteModel(id);
        EXPECT_FALSE(logged(std::string("Removed downloaded model \"") + id + "\".", LogLevel::info)) << id;
    }
    EXPECT_TRUE(fs::exists(folder / "victim" / "keep.txt"));
    EXPECT_TRUE(fs::exists(folder / "models--victim" / "keep.txt"));

    // A repository folder that is a link loses the link, not what it points to.
    fs::create_directory_symlink(folder / "victim", root / "models--acme--link");
    manager->deleteModel("acme/link");
    // symlink_status looks at the link itself, whereas a plain exists would follow it to the
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "models--acme--link")));
    EXPECT_TRUE(fs::exists(folder / "victim" / "keep.txt"));
    MainExecutor::shared().drain();
    // One drop each for gemma, acme/absent and acme/link; the refused ids add none.
    EXPECT_EQ(cacheDrops, 3);
}

TEST_F(LocalModelManagerTest, LocalFolderIsKept) {
    const fs::path models = folder / "models";
    fs::create_directories(models);
    // An empty answer from the picker means no choice was made, so no setting is written.
    EXPECT_EQ(manager->pickLocalFolder([] { return std::nullopt; }), std::nullopt);
    EXPECT_EQ(settings.string(SettingsKeys::mlxLocalModelBookmark), std::nullopt);
    EXPECT_EQ(manager->pickLocalFolder([&] { return models; }), models);
    EXPECT_EQ(settings.string(SettingsKeys::mlxLocalModelBookmark), models.string());
    // A folder that is gone: nothing kept, the earlier choice stays.
    EXPECT_EQ(manager->pickLocalFolder([&] { return folder / "gone"; }), std::nullopt);
    EXPECT_EQ(settings.string(SettingsKeys::mlxLocalModelBookmark), models.string());
    // Saving directly refuses a missing folder too and reports it by returning false.
    EXPECT_FALSE(MLXLocalModelBookmark::save(folder / "gone", settings));
}

TEST_F(LocalModelManagerTest, PublishesChanges) {
    int changes = 0;
    manager->changed.connect([&] { ++changes; });
    manager->setPendingCapabilityFilter(std::set<ModellEigenschaft>{ModellEigenschaft::bilder});
    EXPECT_EQ(changes, 1);
    manager->download("acme/tiny");
    // The start is signalled from within download itself, so the count is exact before anything
    // has been drained.
    EXPECT_EQ(changes, 2);
    preload.waitForCall();
    endDownload();
    // Only a lower bound, because progress may add signals of its own before the end is announced.
    EXPECT_GE(changes, 3);
}

}  // namespace
}  // namespace kelvane::testing
