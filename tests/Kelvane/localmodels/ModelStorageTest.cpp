/*
 * Checks where models are kept on disk and how they get there, using a fake hub and a temporary
 * cache folder. A download resolves the revision to a commit, reads that commit's file listing,
 * chooses files by pattern, stores each as a blob and links it into a snapshot folder named after
 * the commit. The fixtures build on one another: ModelStorageTest owns the folder, HubDownloadTest
 * adds the hub and the log, HubFileChoiceTest adds repositories with chosen contents. HF_ENDPOINT
 * and HubReachability::shared() belong to the whole process, so tests that change them have to
 * reset them.
 */
#include "Kelvane/localmodels/EmbeddingModels.h"
#include "Kelvane/localmodels/HubClient.h"
#include "Kelvane/localmodels/HubReachability.h"
#include "Kelvane/localmodels/ModelStorage.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "platform/llm/LlamaRuntime.h"
#include "tests/Kelvane/localmodels/FakeHub.h"
#include "tests/platform/llm/fixtures/TinyModels.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

// Gives each test a cache folder of its own and removes it afterwards. repo() follows the cache's
// naming, in which the slash of "acme/tiny" becomes "--" behind the prefix "models--".
class ModelStorageTest : public ::testing::Test {
protected:
    fs::path root = makeTempFolder("kelvane-hubcache");
    void TearDown() override { fs::remove_all(root); }
    fs::path repo(const std::string& name = "models--acme--tiny") { return root / name; }
};

TEST_F(ModelStorageTest, RepositoryIds) {
    for (const char* good : {"acme/tiny", "Qwen/Qwen3-Embedding-0.6B-GGUF", "a.b_c-d/e.f"})
        EXPECT_TRUE(ModelStorage::isValidRepoId(good)) << good;
    // An ID becomes part of a path and of a URL, so it must be exactly two non-empty parts around
    // one slash. Parts made of dots, blanks and a trailing newline are refused too.
    for (const char* bad : {"a/../../x", "../x", "a/..", "./b", "noslash", "a/b/c", "/a", "a/", "a b/c", "a/b\n", ""})
        EXPECT_FALSE(ModelStorage::isValidRepoId(bad)) << bad;
    EXPECT_EQ(ModelStorage::repoFolder("acme/tiny", root), root / "models--acme--tiny");
    EXPECT_FALSE(ModelStorage::repoFolder("a/../../x", root).has_value());
    // A path counts as inside only when it lies below root after ".." has been resolved; root
    // itself does not count.
    EXPECT_TRUE(ModelStorage::staysInside(root, root / "x" / "y"));
    EXPECT_FALSE(ModelStorage::staysInside(root, root / ".." / "y"));
    EXPECT_FALSE(ModelStorage::staysInside(root, root));
}

TEST_F(ModelStorageTest, CompletenessOfDownloadedTrees) {
    const fs::path snapshot = repo() / "snapshots" / "abc";
    writeFile(snapshot / "model-Q4_K_M.gguf", "x");
    writeFile(snapshot / "README.md", "x");
    const std::vector<std::string> patterns{"*Q4_K_M.gguf"};
    EXPECT_TRUE(ModelStorage::isRepoComplete(repo(), patterns));  // no blobs folder
    writeFile(repo() / "blobs" / "0123abcd", "x");
    EXPECT_TRUE(ModelStorage::isRepoComplete(repo(), patterns));
    EXPECT_TRUE(ModelStorage::isRepoComplete(repo()));
    // One part file among the blobs makes the whole repository count as unfinished, even though
    // the wanted file is there.
    writeFile(repo() / "blobs" / "feedbeef.incomplete", "x");
    EXPECT_FALSE(ModelStorage::isRepoComplete(repo(), patterns));
    fs::remove(repo() / "blobs" / "feedbeef.incomplete");

    // A vision entry also needs its projector.
    EXPECT_FALSE(ModelStorage::isRepoComplete(repo(), {"*Q4_K_M.gguf", "mmproj-*.gguf"}));
    writeFile(snapshot / "mmproj-model-f16.gguf", "x");
    EXPECT_TRUE(ModelStorage::isRepoComplete(repo(), {"*Q4_K_M.gguf", "mmproj-*.gguf"}));

    // Only in a subfolder, or a snapshot without the wanted file: not complete.
    const fs::path other = repo("models--acme--nested");
    writeFile(other / "snapshots" / "abc" / "sub" / "model-Q4_K_M.gguf", "x");
    EXPECT_FALSE(ModelStorage::isRepoComplete(other, patterns));
    EXPECT_FALSE(ModelStorage::isRepoComplete(other));
    writeFile(other / "snapshots" / "def" / "model-Q8_0.gguf", "x");
    EXPECT_FALSE(ModelStorage::isRepoComplete(other, patterns));
    fs::create_directories(other / "snapshots" / "empty");
    // One snapshot with the wanted file at its top level is enough. The empty one, the one with
    // another quantisation and the one with the file in a subfolder do not stand in the way.
    writeFile(other / "snapshots" / "ghi" / "model-Q4_K_M.gguf", "x");
    EXPECT_TRUE(ModelStorage::isRepoComplete(other, patterns));
    EXPECT_FALSE(ModelStorage::isRepoComplete(repo("models--acme--missing")));
}

TEST_F(ModelStorageTest, TreeSizes) {
    // For a file kept in LFS the size in "lfs" replaces the outer one, and directories add
    // nothing: 100 + 5000 = 5100, without the 12 and the 777.
    EXPECT_EQ(ModelStorage::treeSize(R"([{"type":"file","path":"a","size":100},
        {"type":"file","path":"b","size":12,"lfs":{"oid":"x","size":5000}},
        {"type":"directory","path":"d","size":777}])"),
              5100);
    // A listing that names no file gives no value instead of 0, so an unknown size cannot be
    // mistaken for an empty repository.
    EXPECT_FALSE(ModelStorage::treeSize("[]").has_value());
    EXPECT_FALSE(ModelStorage::treeSize(R"([{"type":"directory","size":5}])").has_value());
    EXPECT_FALSE(ModelStorage::treeSize(R"({"type":"file"})").has_value());
    EXPECT_FALSE(ModelStorage::treeSize("not json").has_value());
}

TEST_F(ModelStorageTest, TotalBytesAsksTheHubsTreeListing) {
    FakeHub hub;
    hub.route("/api/models/acme/tiny/tree/main?recursive=1",
              {200, R"([{"type":"file","path":"a","size":100},{"type":"file","path":"b","lfs":{"size":5000}}])"});
    ::setenv("HF_ENDPOINT", hub.base().c_str(), 1);
    // The endpoint is taken from HF_ENDPOINT, which points at the fake hub here. The second file
    // has just an LFS size and still counts in full, 100 + 5000. An unknown repository and an
    // invalid ID both give no value.
    EXPECT_EQ(ModelStorage::totalBytes("acme/tiny"), 5100);
    EXPECT_FALSE(ModelStorage::totalBytes("acme/none").has_value());
    EXPECT_FALSE(ModelStorage::totalBytes("a/../../x").has_value());
    ::unsetenv("HF_ENDPOINT");
    for (const auto& head : hub.heads()) EXPECT_EQ(head.find("Authorization"), std::string::npos);
}

TEST_F(ModelStorageTest, SummaryFromTheGGUFHeaderAndBytesOnDisk) {
    const fs::path folder = root / "local";
    fs::create_directories(folder);
    fs::copy_file(tinyModelFile(tinyDecoder()), folder / "model.gguf");
    auto info = ModelStorage::configInfo(folder);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->modelType, "llama");
    EXPECT_FALSE(info->vision);
    // rfind with start position 0 can match at the beginning only, so this checks the prefix and
    // leaves the number of keys open.
    EXPECT_EQ(info->summary().rfind("model_type=llama architectures=llama vision=nein keys=", 0), 0u)
        << info->summary();
    EXPECT_EQ(ModelStorage::ModelConfigInfo{}.summary(), "model_type=— architectures=— vision=nein keys=");
    fs::create_symlink(folder / "model.gguf", folder / "link.gguf");
    writeFile(folder / ".hidden", "12345");
    // Neither the link nor the hidden file is counted, so the sum is the size of the one real
    // file. Counting the link as well would double it.
    EXPECT_EQ(ModelStorage::bytesOnDisk(folder), std::int64_t(fs::file_size(folder / "model.gguf")));
    EXPECT_EQ(ModelStorage::bytesOnDisk(root / "nothing"), 0);
}

// Sets up a hub with the repository "acme/tiny" and points HF_ENDPOINT at it. A test may replace
// single routes before it downloads. Clients from client() write their log into lines, so they
// must not outlive the fixture.
class HubDownloadTest : public ModelStorageTest {
protected:
    FakeHub hub;
    const std::string commit = "0123456789abcdef0123456789abcdef01234567";
    std::string weights = std::string(200000, 'w');

    void SetUp() override {
        hub.route("/api/models/acme/tiny/revision/main", {200, "{\"sha\":\"" + commit + "\"}"});
        // The listing is asked for by commit and not by "main", so listing and files belong to the
        // same state. For the weights the LFS entry counts: its size is 200000 and its oid names
        // the blob, while the outer 10 and "1111" are not used. The oid is too short for a
        // SHA-256; EveryFileIsVerifiedBeforeItIsKept lists a real one.
        hub.route("/api/models/acme/tiny/tree/" + commit + "?recursive=1",
                  {200, R"([{"type":"file","path":"model-Q4_K_M.gguf","oid":"1111","size":10,
                            "lfs":{"oid":"aaaabbbbccccdddd","size":200000}},
                           {"type":"file","path":"README.md","oid":"2222","size":5},
                           {"type":"directory","path":"docs"}])"});
        hub.route("/acme/tiny/resolve/" + commit + "/model-Q4_K_M.gguf", {200, weights});
        ::setenv("HF_ENDPOINT", hub.base().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("HF_ENDPOINT");
        // The base class removes the cache folder; without this call it would stay behind.
        ModelStorageTest::TearDown();
    }
    // Each call builds a new client on the same cache folder, so a second client finds what the
    // first one stored. Without a token the requests carry no credentials. The log callback takes
    // linesMutex, as do the readers of lines.
    HubClient client(std::optional<std::string> token = std::nullopt) {
        HubClient::Options options;
        options.cacheRoot = root;
        options.token = [token] { return token; };
        options.log = [this](const std::string& line) {
            std::lock_guard lock(linesMutex);
            lines.push_back(line);
        };
        return HubClient(options);
    }
    bool logMentions(const std::string& part) {
        std::lock_guard lock(linesMutex);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }
    // Counts the requests for one file since the hub was started. The blank after the name ends
    // the path in the request line, so a file whose name merely begins the same way is not
    // counted.
    int fetches(const std::string& file) const {
        int n = 0;
        for (const auto& head : hub.heads())
            if (head.find("/resolve/" + commit + "/" + file + " ") != std::string::npos) ++n;
        return n;
    }

    std::mutex linesMutex;
    std::vector<std::string> lines;
};

TEST_F(HubDownloadTest, SnapshotInTheCacheLayout) {
    std::vector<platform::llm::Progress> seen;
    auto hubClient = client("hf_secret_token");
    const auto snapshot = hubClient.download("acme/tiny", "main", {"*Q4_K_M.gguf"},
                                             [&](const platform::llm::Progress& p) { seen.push_back(p); }, {});
    EXPECT_EQ(snapshot, repo() / "snapshots" / commit);
    // The snapshot holds a link and the bytes lie in blobs under the oid.
    EXPECT_TRUE(fs::is_symlink(snapshot / "model-Q4_K_M.gguf"));
    EXPECT_EQ(readFile(snapshot / "model-Q4_K_M.gguf"), weights);
    EXPECT_TRUE(fs::exists(repo() / "blobs" / "aaaabbbbccccdddd"));
    // README.md is listed but matches no pattern, so it is not fetched.
    EXPECT_FALSE(fs::exists(snapshot / "README.md"));
    EXPECT_EQ(readFile(repo() / "refs" / "main"), commit);
    EXPECT_TRUE(ModelStorage::isRepoComplete(repo(), {"*Q4_K_M.gguf"}));
    ASSERT_FALSE(seen.empty());
    // The total covers the chosen file alone, with its LFS size, and the last report has to reach
    // it exactly.
    EXPECT_EQ(seen.back().completedUnitCount, 200000);
    EXPECT_EQ(seen.back().totalUnitCount, 200000);
    for (const auto& head : hub.heads()) {
        EXPECT_NE(head.find("Authorization: Bearer hf_secret_token"), std::string::npos);
        // The token belongs in the header. In the request line it would be part of the URL, which
        // tends to end up in logs.
        EXPECT_EQ(head.substr(0, head.find("\r\n")).find("hf_secret_token"), std::string::npos);
    }
}

// No way to the hub: a name that does not resolve and a port that refuses. The failure is
// remembered, so the next load does not ask again; what is on disk serves all the same.
TEST_F(HubDownloadTest, AHubOutOfReachIsRememberedAndWhatIsOnDiskServes) {
    auto& reachability = HubReachability::shared();
    // The socket stays open until the end of the test, which keeps its port taken so that no other
    // program can begin to answer there.
    const LoopbackSocket refusing = openLoopbackSocket(0);
    const std::string closedPort = "http://127.0.0.1:" + std::to_string(refusing.port);
    auto hubClient = client();
    for (const std::string& endpoint : {std::string("http://kelvane-hub.invalid"), closedPort}) {
        SCOPED_TRACE(endpoint);
        // Both endpoints start without a remembered failure and without files. Otherwise the
        // second download could be refused from memory or served from the snapshot built in the
        // first pass.
        reachability.forget();
        fs::remove_all(repo());
        ::setenv("HF_ENDPOINT", endpoint.c_str(), 1);
        try {
            hubClient.download("acme/tiny", "main", {"*Q4_K_M.gguf"}, {}, {});
            ADD_FAILURE() << "downloaded";
        } catch (const HubError& error) {
            EXPECT_EQ(error.kind(), HubError::Case::unreachable);
            EXPECT_EQ(std::string(error.what()).rfind("The model hub cannot be reached: ", 0), 0u) << error.what();
        }
        const auto remembered = reachability.knownFailure(endpoint);
        ASSERT_TRUE(remembered.has_value());
        // Failures are kept per endpoint: the fake hub's address is not affected by the one that
        // failed.
        EXPECT_FALSE(reachability.knownFailure(hub.base()).has_value());

        // A snapshot that is complete on disk is loaded without the hub, asked or not.
        const fs::path snapshot = repo() / "snapshots" / commit;
        writeFile(repo() / "blobs" / "aaaabbbbccccdddd", weights);
        fs::create_directories(snapshot);
        // The link is relative and is resolved from the snapshot folder, two levels below the
        // repository, so it leads to the repository's blobs. Together with refs/main this is the
        // layout a real download leaves behind.
        fs::create_symlink("../../blobs/aaaabbbbccccdddd", snapshot / "model-Q4_K_M.gguf");
        writeFile(repo() / "refs" / "main", commit);
        EXPECT_EQ(hubClient.download("acme/tiny", "main", {"*Q4_K_M.gguf"}, {}, {}), snapshot);
        // The download before this ran with a remembered failure. With that forgotten, the hub is
        // asked again and fails again, which the next check shows, and the snapshot is returned
        // all the same.
        reachability.forget();
        EXPECT_EQ(hubClient.download("acme/tiny", "main", {"*Q4_K_M.gguf"}, {}, {}), snapshot);
        EXPECT_TRUE(reachability.knownFailure(endpoint).has_value());
    }
    reachability.forget();
    ::close(refusing.fd);
}

TEST_F(HubDownloadTest, ARememberedFailureAsksNoMoreUntilItExpiresOrTheUserDownloads) {
    auto& reachability = HubReachability::shared();
    auto now = std::chrono::steady_clock::now();
    // The clock reads the local variable now, so the test moves time forward by adding to it,
    // without waiting.
    reachability.setClock([&] { return now; });
    auto hubClient = client();
    // Returns the error text of a download, or an empty string when it succeeded.
    auto fails = [&] {
        try {
            hubClient.download("acme/tiny", "main", {"*Q4_K_M.gguf"}, {}, {});
            return std::string();
        } catch (const HubError& error) {
            return std::string(error.what());
        }
    };
    struct Case {
        const char* what;
        std::chrono::minutes later;
        bool byUser;
        bool asks;
    };
    // A failure is remembered for ten minutes: at nine the hub is still not asked, at ten it is. A
    // download started by the user asks at once, whatever the age.
    for (const Case& c : {Case{"at once", std::chrono::minutes(0), false, false},
                          Case{"nine minutes on", std::chrono::minutes(9), false, false},
                          Case{"the user's download", std::chrono::minutes(0), true, true},
                          Case{"ten minutes on", std::chrono::minutes(10), false, true}}) {
        SCOPED_TRACE(c.what);
        fs::remove_all(repo());
        // Recorded anew for each case, because a successful download clears it. Time moves on
        // afterwards, so the failure is exactly c.later old when the download starts.
        reachability.recordFailure(hub.base(), "Could not resolve host: hub.example");
        now += c.later;
        const auto before = hub.heads().size();
        std::string error;
        if (c.byUser) {
            HubReachability::UserDownload asked;
            error = fails();
        } else {
            error = fails();
        }
        if (c.asks) {
            EXPECT_EQ(error, "");
            EXPECT_GT(hub.heads().size(), before);
            // The hub answered: nothing is remembered any more.
            EXPECT_FALSE(reachability.knownFailure(hub.base()).has_value());
        } else {
            EXPECT_EQ(error, "The model hub cannot be reached: Could not resolve host: hub.example");
            EXPECT_EQ(hub.heads().size(), before);
        }
    }
    // The clock refers to a local variable and the object outlives this test, so the clock has to
    // be taken out before now goes out of scope.
    reachability.setClock({});
    reachability.forget();
}

TEST(HubReachability, AChangedModelSettingOrNetworkForgetsTheFailure) {
    const fs::path folder = makeTempFolder("kelvane-reachability");
    SettingsStore settings{folder / "settings.json", std::make_shared<platform::FileSecretStore>(folder / "s.json")};
    // A separate object and not the shared one, so nothing needs to be reset afterwards.
    HubReachability reachability;
    reachability.watch(settings);
    for (const std::string_view key :
         {SettingsKeys::mlxModelID, SettingsKeys::kbEmbeddingModel, SettingsKeys::provider}) {
        SCOPED_TRACE(std::string(key));
        reachability.recordFailure("http://hub.invalid", "Could not resolve host: hub.invalid");
        // A key that has nothing to do with models comes first and must leave the failure in
        // place. Changes are delivered through MainExecutor, so the queue is drained before each
        // check; otherwise this one could pass simply because the notice had not arrived yet.
        settings.set(SettingsKeys::apiServerWebEnabled, true);
        MainExecutor::shared().drain();
        EXPECT_TRUE(reachability.knownFailure("http://hub.invalid").has_value());
        settings.set(key, "other");
        MainExecutor::shared().drain();
        EXPECT_FALSE(reachability.knownFailure("http://hub.invalid").has_value());
    }

    // A network that comes up may reach the hub.
    std::string network = "-";
    reachability.setNetworkState([&] { return network; });
    reachability.recordFailure("http://hub.invalid", "Could not resolve host: hub.invalid");
    EXPECT_TRUE(reachability.knownFailure("http://hub.invalid").has_value());
    // Nothing announces this change. The state is compared with the one at the time of the failure
    // when knownFailure() is called, so a difference is enough to forget it.
    network = "wlan0 wlan0=192.168.1.20";
    EXPECT_FALSE(reachability.knownFailure("http://hub.invalid").has_value());
    fs::remove_all(folder);
}

TEST_F(HubDownloadTest, InvalidIdsAreRefused) {
    auto hubClient = client();
    for (const char* id : {"a/../../x", "../../etc", "noslash"}) {
        try {
            hubClient.download(id, "main", {}, {}, {});
            ADD_FAILURE() << id;
        } catch (const HubError& error) {
            EXPECT_EQ(error.kind(), HubError::Case::invalidRepositoryID);
            EXPECT_EQ(std::string(error.what()), std::string("Invalid repository ID: ") + id);
        }
    }
    // The IDs are refused before a request is made. This check has to stand before the next
    // download, which uses a valid ID with an unusable revision.
    EXPECT_TRUE(hub.heads().empty());
    EXPECT_THROW(hubClient.download("acme/tiny", "../main", {}, {}, {}), HubError);
}

TEST_F(HubDownloadTest, CancelKeepsTheOldCache) {
    // An older complete snapshot is already there.
    const fs::path old = repo() / "snapshots" / "old";
    writeFile(repo() / "blobs" / "oldblob", "old");
    fs::create_directories(old);
    fs::create_symlink("../../blobs/oldblob", old / "model-Q4_K_M.gguf");
    // The reply is slowed down so that the download is still running when the stop arrives.
    hub.route("/acme/tiny/resolve/" + commit + "/model-Q4_K_M.gguf", {200, weights, 50, std::chrono::milliseconds(20)});

    std::stop_source stop;
    std::atomic<bool> sawIncomplete{false};
    auto hubClient = client();
    // Waits until the part file appears and then stops the download. The loop ends after about a
    // second at the latest, so the stop is requested even if the file is never seen; sawIncomplete
    // then reports the failure.
    std::thread canceller([&] {
        for (int i = 0; i < 200 && !sawIncomplete; ++i) {
            if (fs::exists(repo() / "blobs" / "aaaabbbbccccdddd.incomplete")) sawIncomplete = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        stop.request_stop();
    });
    try {
        hubClient.download("acme/tiny", "main", {"*Q4_K_M.gguf"}, {}, stop.get_token());
        // ADD_FAILURE and not FAIL, because FAIL would leave the function before canceller.join(),
        // and destroying a thread that has not been joined ends the program.
        ADD_FAILURE() << "no cancellation";
    } catch (const HubError& error) {
        EXPECT_EQ(error.kind(), HubError::Case::cancelled);
    }
    canceller.join();
    EXPECT_TRUE(sawIncomplete);
    EXPECT_FALSE(fs::exists(repo() / "blobs" / "aaaabbbbccccdddd.incomplete"));
    EXPECT_FALSE(fs::exists(repo() / "blobs" / "aaaabbbbccccdddd"));
    EXPECT_EQ(readFile(old / "model-Q4_K_M.gguf"), "old");
    // The repository counts as complete again because the part file is gone and the old snapshot
    // still has its file. Had the part file stayed, the old model would be unusable too.
    EXPECT_TRUE(ModelStorage::isRepoComplete(repo(), {"*Q4_K_M.gguf"}));
}

TEST_F(HubDownloadTest, HubErrorsAndUnsafeFileNames) {
    auto hubClient = client();
    EXPECT_THROW(hubClient.download("acme/missing", "main", {}, {}, {}), HubError);
    // File names come from the server and become paths. One that climbs out of the folder makes
    // the whole download fail.
    hub.route("/api/models/acme/tiny/tree/" + commit + "?recursive=1",
              {200, R"([{"type":"file","path":"../../escape.gguf","oid":"1111","size":1}])"});
    EXPECT_THROW(hubClient.download("acme/tiny", "main", {}, {}, {}), HubError);
    EXPECT_FALSE(fs::exists(root / "escape.gguf"));
}

TEST_F(HubDownloadTest, EveryFileIsVerifiedBeforeItIsKept) {
    // SHA-256 of the 200000 bytes of `weights`.
    const std::string sha = "ee1dce07d3cb88fbe44a0f3c27d000d45cd6f98758f0ac706b873376cf0a0ae2";
    struct Case {
        const char* name;
        std::string listing;
        std::string file;
        std::string body;
        std::optional<std::string> error;  // none: the file is kept
    };
    const std::string lfs = R"([{"type":"file","path":"model-Q4_K_M.gguf","oid":"1111","size":10,"lfs":{"oid":")" +
                            sha + R"(","size":200000}}])";
    const std::string plain = R"([{"type":"file","path":"config.json","oid":"2222","size":5}])";
    std::string damaged = weights;
    damaged[123456] = 'x';
    // The changed byte keeps the length, so the checksum alone can reveal it. The cut file fails
    // both tests and is reported by its size, so the size is compared first. config.json is listed
    // without a checksum and is judged by its 5 bytes: {"a"} fits, {"ab"} has 6. The last case
    // sends 64 MB more than listed, which must be cut off during the transfer.
    const std::vector<Case> cases = {
        {"matching checksum", lfs, "model-Q4_K_M.gguf", weights, std::nullopt},
        {"one byte changed", lfs, "model-Q4_K_M.gguf", damaged,
         "The downloaded file model-Q4_K_M.gguf does not match the checksum the model hub lists, so it was not "
         "kept."},
        {"cut short", lfs, "model-Q4_K_M.gguf", weights.substr(0, 199999),
         "The downloaded file model-Q4_K_M.gguf does not match the size the model hub lists, so it was not kept."},
        {"matching size", plain, "config.json", "{\"a\"}", std::nullopt},
        {"size without a checksum", plain, "config.json", "{\"ab\"}",
         "The downloaded file config.json does not match the size the model hub lists, so it was not kept."},
        {"far more than listed", plain, "config.json", "{\"a\"}" + std::string(std::size_t(64) << 20, ' '),
         "The downloaded file config.json does not match the size the model hub lists, so it was not kept."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(repo());
        hub.route("/api/models/acme/tiny/tree/" + commit + "?recursive=1", {200, c.listing});
        hub.route("/acme/tiny/resolve/" + commit + "/" + c.file, {200, c.body});
        auto hubClient = client();
        // The blob is named by the LFS checksum where there is one and otherwise by the plain oid.
        const std::string blob = c.file == "config.json" ? "2222" : sha;
        // What is written of a file never passes what the hub lists for it.
        std::int64_t mostCompleted = 0;
        std::int64_t listed = 0;
        const auto progress = [&](const platform::llm::Progress& p) {
            mostCompleted = std::max(mostCompleted, p.completedUnitCount);
            listed = p.totalUnitCount;
        };
        try {
            const auto snapshot = hubClient.download("acme/tiny", "main", {}, progress, {});
            EXPECT_FALSE(c.error.has_value()) << "kept a damaged file";
            EXPECT_EQ(readFile(snapshot / c.file), c.body);
        } catch (const HubError& error) {
            ASSERT_TRUE(c.error.has_value()) << error.what();
            EXPECT_EQ(error.kind(), HubError::Case::damagedFile);
            EXPECT_EQ(std::string(error.what()), *c.error);
            // Nothing of it is left in the cache.
            EXPECT_FALSE(fs::exists(repo() / "blobs" / blob));
            EXPECT_FALSE(fs::exists(repo() / "blobs" / (blob + ".incomplete")));
            EXPECT_FALSE(fs::exists(repo() / "snapshots" / commit / c.file));
            // The reference is written after the files have passed, so a failed download does not
            // leave "main" pointing at an incomplete snapshot.
            EXPECT_FALSE(fs::exists(repo() / "refs" / "main"));
            EXPECT_TRUE(logMentions("The part file of " + c.file));
        }
        // Holds for the failing cases too: with 5 bytes listed, progress must not go past 5
        // however much the server sends. Without any report both values stay 0.
        EXPECT_LE(mostCompleted, listed);
    }
}

// A file the hub lists without a size is kept up to a bound, not written until the disk is
// full when the server sends without end.
TEST_F(HubDownloadTest, AFileListedWithoutASizeIsBoundedToo) {
    const std::string unlisted = R"([{"type":"file","path":"config.json","oid":"2222"}])";
    hub.route("/api/models/acme/tiny/tree/" + commit + "?recursive=1", {200, unlisted});
    hub.route("/acme/tiny/resolve/" + commit + "/config.json", {200, "{\"a\":1}"});
    const auto snapshot = client().download("acme/tiny", "main", {}, {}, {});
    EXPECT_EQ(readFile(snapshot / "config.json"), "{\"a\":1}");

    fs::remove_all(repo());
    // One byte more than 64 × 1024 × 1024, so the bound itself is still allowed and the first byte
    // beyond it ends the download.
    hub.route("/acme/tiny/resolve/" + commit + "/config.json", {200, std::string((std::size_t(64) << 20) + 1, ' ')});
    try {
        client().download("acme/tiny", "main", {}, {}, {});
        FAIL() << "kept a file past the bound";
    } catch (const HubError& error) {
        EXPECT_EQ(error.kind(), HubError::Case::damagedFile);
        EXPECT_EQ(std::string(error.what()),
                  "The file config.json, which the model hub lists without a size, grew past 64 MB, so it was not "
                  "kept.");
    }
    EXPECT_FALSE(fs::exists(repo() / "blobs" / "2222"));
    EXPECT_FALSE(fs::exists(repo() / "blobs" / "2222.incomplete"));
}

TEST_F(HubDownloadTest, CachedFilesOfTheWrongSizeAndLeftoverPartsAreFetchedAgain) {
    const fs::path blob = repo() / "blobs" / "aaaabbbbccccdddd";
    struct Case {
        const char* name;
        std::optional<std::string> cached;
        std::optional<std::string> leftover;
        int fetched;
        std::optional<std::string> logged;
    };
    // A blob already present is judged by its size: with 200000 bytes it is linked without a
    // request, with 1000 it is replaced. A part file is not continued but discarded, although its
    // 5000 bytes are the right beginning. In all three cases the snapshot ends up with the full
    // contents.
    const std::vector<Case> cases = {
        {"right size is trusted", weights, std::nullopt, 0, std::nullopt},
        {"wrong size", std::string(1000, 'w'), std::nullopt, 1,
         "The cached file model-Q4_K_M.gguf of acme/tiny has 1000 bytes instead of 200000; it is fetched again."},
        {"unfinished part", std::nullopt, std::string(5000, 'w'), 1,
         "An unfinished download of model-Q4_K_M.gguf (5000 bytes) was discarded; the file is fetched from the "
         "start."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(repo());
        {
            std::lock_guard lock(linesMutex);
            lines.clear();
        }
        if (c.cached) writeFile(blob, *c.cached);
        if (c.leftover) writeFile(blob.string() + ".incomplete", *c.leftover);
        // The hub keeps the heads of all cases, so the difference is what this download asked for.
        const int before = fetches("model-Q4_K_M.gguf");
        const auto snapshot = client().download("acme/tiny", "main", {"*Q4_K_M.gguf"}, {}, {});
        EXPECT_EQ(fetches("model-Q4_K_M.gguf") - before, c.fetched);
        EXPECT_EQ(readFile(snapshot / "model-Q4_K_M.gguf"), weights);
        EXPECT_FALSE(fs::exists(blob.string() + ".incomplete"));
        if (c.logged) {
            EXPECT_TRUE(logMentions(*c.logged)) << *c.logged;
        }
    }

    // A stopped download says that its part was removed.
    fs::remove_all(repo());
    hub.route("/acme/tiny/resolve/" + commit + "/model-Q4_K_M.gguf", {200, weights, 50, std::chrono::milliseconds(20)});
    std::stop_source stop;
    // Polls for the part file for up to two seconds and then waits another 50 ms, so that the
    // download is stopped in the middle of the transfer. EXPECT_THROW does not leave the function,
    // so the join below is reached either way.
    std::thread canceller([&] {
        for (int i = 0; i < 400 && !fs::exists(blob.string() + ".incomplete"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.request_stop();
    });
    EXPECT_THROW(client().download("acme/tiny", "main", {"*Q4_K_M.gguf"}, {}, stop.get_token()), HubError);
    canceller.join();
    EXPECT_TRUE(logMentions("bytes) was deleted; the next attempt fetches it from the start."));
}

TEST(EmbeddingCatalogue, ModelsPrefixesAndKeys) {
    TempHome home;
    auto folder = makeTempFolder("kelvane-embedcat");
    SettingsStore settings{folder / "s.json", std::make_shared<platform::FileSecretStore>(folder / "x.json")};
    EXPECT_EQ(KBEmbeddingModel::current(settings).rawValue, "multilingualE5Small");
    settings.set(SettingsKeys::kbEmbeddingModel, "qwen3Embedding0.6B");
    EXPECT_EQ(KBEmbeddingModel::current(settings).rawValue, "qwen3Embedding0.6B");
    EXPECT_FALSE(KBEmbeddingModel::named("qwen3Embedding06B", settings).has_value());
    // With "custom" the repository and the prompt style come from two further settings. Blanks
    // around the repository are trimmed, and since it has no name of its own its ID is shown. "E5"
    // is not a known style, as the spelling must be exact, so the style falls back to none.
    settings.set(SettingsKeys::kbEmbeddingModel, "custom");
    settings.set(SettingsKeys::kbEmbeddingCustomRepo, "  acme/embed \n");
    settings.set(SettingsKeys::kbEmbeddingCustomPrompt, "E5");
    auto custom = KBEmbeddingModel::current(settings);
    EXPECT_EQ(custom.repoId, "acme/embed");
    EXPECT_EQ(custom.name, "acme/embed");
    EXPECT_EQ(custom.promptStyle, KBEmbeddingModel::PromptStyle::none);
    // The key joins model, repository and prompt style, so a change to any of the three gives a
    // different key.
    EXPECT_EQ(custom.modelKey(), "custom|acme/embed|none");
    settings.set(SettingsKeys::kbEmbeddingCustomRepo, "");
    // An empty repository still gives an entry that can be shown, but it never counts as
    // downloaded. An invalid ID yields no folder at all.
    EXPECT_EQ(KBEmbeddingModel::custom(settings).name, "Custom");
    EXPECT_FALSE(KBEmbeddingModel::custom(settings).isDownloaded());
    settings.set(SettingsKeys::kbEmbeddingCustomRepo, "a/../../x");
    EXPECT_FALSE(KBEmbeddingModel::custom(settings).blobsDirectory().has_value());

    const auto& e5 = KBEmbeddingModel::multilingualE5Small();
    EXPECT_EQ(e5.modelKey(), "multilingualE5Small|" + e5.repoId + "|e5");
    // E5 marks queries and passages differently, bgeM3 gets no prefix for its query, and Qwen puts
    // an instruction before queries alone. A prefix that does not fit the model would change the
    // vectors.
    EXPECT_EQ(e5.prefix(KBEmbeddingKind::query, std::nullopt, settings), "query: ");
    EXPECT_EQ(e5.prefix(KBEmbeddingKind::passage, std::nullopt, settings), "passage: ");
    EXPECT_EQ(KBEmbeddingModel::bgeM3().prefix(KBEmbeddingKind::query, "x", settings), "");
    const auto& qwen = KBEmbeddingModel::qwen3Embedding06B();
    EXPECT_EQ(qwen.prefix(KBEmbeddingKind::passage, "anything", settings), "");
    // The given task is trimmed and set into "Instruct: …\nQuery: ". A task of blanks counts as
    // none and leads to the default instruction.
    EXPECT_EQ(qwen.prefix(KBEmbeddingKind::query, " find laws \n", settings), "Instruct: find laws\nQuery: ");
    EXPECT_EQ(qwen.prefix(KBEmbeddingKind::query, "   ", settings),
              std::string(KBEmbeddingModel::defaultInstructPrefix));
    EXPECT_EQ(KBEmbeddingModel::defaultInstructPrefix.size(), 88u);
    // The setting contains a backslash followed by n, as typed into a single-line field, and it is
    // turned into a real line break. An empty override does not mean an empty prefix but brings
    // the default back.
    settings.set("kbEmbeddingInstructOverride", "Instruct: mine\\nQuery: ");
    EXPECT_EQ(qwen.prefix(KBEmbeddingKind::query, std::nullopt, settings), "Instruct: mine\nQuery: ");
    settings.set("kbEmbeddingInstructOverride", "");
    EXPECT_EQ(qwen.prefix(KBEmbeddingKind::query, std::nullopt, settings),
              std::string(KBEmbeddingModel::defaultInstructPrefix));

    EXPECT_EQ(KBEmbeddingModel::allCases().size(), 5u);
    for (const auto& m : KBEmbeddingModel::allCases()) EXPECT_TRUE(ModelStorage::isValidRepoId(m.repoId)) << m.repoId;
    EXPECT_FALSE(KBEmbeddingModel::sizeClassFromRaw(5).has_value());
    EXPECT_FALSE(KBEmbeddingModel::promptStyleFromRaw("E5").has_value());
    fs::remove_all(folder);
}

}  // namespace
}  // namespace kelvane::testing

namespace kelvane::testing {
namespace {

TEST(ModelFileChoiceTest, PreferenceListsTakeTheFirstQuantisationThatIsThere) {
    const std::vector<std::string> mixed = {"m-Q8_0.gguf", "m-Q5_K_M.gguf", "mmproj-m-f16.gguf", "README.md"};
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> patterns;
        std::vector<std::string> taken;
    };
    // standardMuster takes Q5_K_M before Q8_0, embeddingMuster takes Q8_0 before Q5_K_M, and both
    // fall back to another GGUF file when no preferred one is there, the first by name in the case
    // of a.gguf. Case does not matter, so q4_k_m matches. A model split into parts is taken with
    // all of them. A projector is not a model, so mmproj-only.gguf gives nothing unless a pattern
    // asks for it.
    const Case cases[] = {
        {mixed, ModelStorage::standardMuster(), {"m-Q5_K_M.gguf"}},
        {mixed, ModelStorage::embeddingMuster(), {"m-Q8_0.gguf"}},
        {{"e5-f16.gguf", "mmproj-x.gguf"}, ModelStorage::embeddingMuster(), {"e5-f16.gguf"}},
        {{"b.gguf", "a.gguf"}, ModelStorage::standardMuster(), {"a.gguf"}},
        {{"m-q4_k_m-00001-of-00002.gguf", "m-q4_k_m-00002-of-00002.gguf", "m-Q8_0.gguf"},
         ModelStorage::standardMuster(),
         {"m-q4_k_m-00001-of-00002.gguf", "m-q4_k_m-00002-of-00002.gguf"}},
        {{"mmproj-only.gguf"}, ModelStorage::standardMuster(), {}},
        // A catalogue entry's own patterns take every match.
        {{"x-Q4_K_M.gguf", "mmproj-x-Q8_0.gguf", "x-Q8_0.gguf"},
         {"*Q4_K_M.gguf", "mmproj-*Q8_0.gguf"},
         {"mmproj-x-Q8_0.gguf", "x-Q4_K_M.gguf"}},
    };
    // The trace uses the first name, so a case must list at least one file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names.front());
        EXPECT_EQ(ModelStorage::chooseFiles(c.names, c.patterns), c.taken);
    }
}

}  // namespace
}  // namespace kelvane::testing

namespace kelvane::testing {
namespace {

// Fails on any download, so a model that loads with it must have come from the given folder.
class NoDownloader final : public platform::llm::Downloader {
public:
    std::filesystem::path download(const std::string& id, const std::string&, const std::vector<std::string>&,
                                   const platform::llm::ProgressHandler&, std::stop_token) override {
        throw std::runtime_error("not here: " + id);
    }
};

class HubFileChoiceTest : public HubDownloadTest {
protected:
    //! Lists `files` (name → contents) as the repository "acme/choice".
    void offer(const std::map<std::string, std::string>& files) {
        std::string listing = "[";
        int n = 0;
        for (const auto& [name, contents] : files) {
            if (n) listing += ",";
            // Each file gets an oid of its own, "100", "101" and so on, because the oid names the
            // blob and two equal ones would share a file. The listed size is that of the contents,
            // as the download is checked against it.
            listing += R"({"type":"file","path":")" + name + R"(","oid":"10)" + std::to_string(n) + R"(","size":)" +
                       std::to_string(contents.size()) + "}";
            hub.route("/acme/choice/resolve/" + commit + "/" + name, {200, contents});
            ++n;
        }
        hub.route("/api/models/acme/choice/revision/main", {200, "{\"sha\":\"" + commit + "\"}"});
        hub.route("/api/models/acme/choice/tree/" + commit + "?recursive=1", {200, listing + "]"});
    }
    // The names of the files requested from the hub, sorted so that the order of the requests does
    // not matter. A file requested twice would appear twice.
    std::vector<std::string> fetched() const {
        std::vector<std::string> names;
        for (const auto& head : hub.heads()) {
            const auto at = head.find("/resolve/" + commit + "/");
            if (at == std::string::npos) continue;
            // Skips "/resolve/" with 9 characters, the commit, and the slash after it: 9 + 1 = 10.
            // The name then runs up to the blank before the protocol version.
            const auto start = at + commit.size() + 10;
            names.push_back(head.substr(start, head.find(' ', start) - start));
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(HubFileChoiceTest, ALanguageModelRepositoryGivesItsQ5File) {
    offer({{"m-Q5_K_M.gguf", "five"}, {"m-Q8_0.gguf", "eight"}});
    client().download("acme/choice", "main", ModelStorage::standardMuster(), {}, {});
    EXPECT_EQ(fetched(), std::vector<std::string>{"m-Q5_K_M.gguf"});
    // The completeness check has to make the same choice as the download. If it insisted on a
    // quantisation the repository lacks, a finished download would count as incomplete.
    EXPECT_TRUE(ModelStorage::isRepoComplete(repo("models--acme--choice"), ModelStorage::standardMuster()));
}

TEST_F(HubFileChoiceTest, ACuratedEntryStillFetchesItsOwnPattern) {
    offer({{"m-Q4_K_M.gguf", "four"}, {"m-Q5_K_M.gguf", "five"}, {"m-Q8_0.gguf", "eight"}});
    // A plain pattern is taken literally: neither Q4_K_M nor Q5_K_M is fetched, although both are
    // offered.
    client().download("acme/choice", "main", {"*Q8_0.gguf"}, {}, {});
    EXPECT_EQ(fetched(), std::vector<std::string>{"m-Q8_0.gguf"});
}

TEST_F(HubFileChoiceTest, AnEmbeddingRepositoryWithOnlyAnF16FileIsFetchedAndLoads) {
    // The contents of a real small encoder are served, so the test can go on from the download to
    // loading the snapshot. The repository has no Q8_0 file, which makes embeddingMuster fall back
    // to f16, and README.md is left alone.
    const std::string encoder = readFile(tinyModelFile(tinyEncoder()));
    offer({{"encoder-f16.gguf", encoder}, {"README.md", "hello"}});
    const auto snapshot = client().download("acme/choice", "main", ModelStorage::embeddingMuster(), {}, {});
    EXPECT_EQ(fetched(), std::vector<std::string>{"encoder-f16.gguf"});
    EXPECT_TRUE(ModelStorage::isRepoComplete(repo("models--acme--choice"), ModelStorage::embeddingMuster()));
    platform::llm::LlamaRuntime runtime(2);
    NoDownloader none;
    auto container = runtime.loadEmbedding(platform::llm::ModelConfiguration::folder(snapshot), none, {}, {});
    EXPECT_TRUE(container);
}

}  // namespace
}  // namespace kelvane::testing
