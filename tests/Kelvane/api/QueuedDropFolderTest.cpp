// A folder deleted, renamed or moved over the API while a drop into it waits in the queue
// behind a long import: the request answers at once, not after the queue, and when the drop's
// batch runs the rows, the directories and the files agree with what the request said.
#include "tests/Kelvane/api/AdminFixture.h"
#include "tests/Kelvane/knowledge/BoundFolders.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <thread>

namespace kelvane {
namespace {

using namespace kelvane::testing;
namespace fs = std::filesystem;

// Runs real imports through the manager while the admin API serves requests over a socket, with
// the costly batch steps stubbed out. The test thread doubles as the main executor's loop: nothing
// posted there runs until serveUntil drains it, so each wait in the test has to go through that
// helper. The single test holds the queue with a paused import, queues a drop behind it, sends one
// folder request, then lets the queue run and compares store rows, import counts, error text and
// disk.
class QueuedDropFolder : public AdminFixture {
protected:
    BoundFolders watcher;
    // Both paths derive from the base fixture's home, which is constructed before these members.
    // `root` becomes the bound store's directory; `picked` holds the files to drop and stays
    // outside it, so a source file can't be mistaken for an imported copy.
    fs::path root = home.path() / "Bound";
    fs::path picked = home.path() / "picked";

    void SetUp() override {
        AdminFixture::SetUp();
        KnowledgeBaseManager::DocumentServices services;
        services.folders = &watcher;
        manager->useDocumentServices(services);
        KnowledgeBaseManager::BatchServices batch;
        batch.loadEmbeddingModel = [] {};
        batch.analyzeDocument = [](const std::string&, const std::string&) {};
        batch.suggestTags = [](const KBDocument&) {};
        batch.notifyImport = [](const std::string&) {};
        // The paused import looks again every few milliseconds.
        batch.sleep = [](std::chrono::milliseconds, std::stop_token) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        };
        manager->useBatchServices(batch);
        APIServer::useAdminFolderWatcher(&watcher);
        fs::create_directories(root);
    }
    void TearDown() override {
        settle();
        // The API server keeps this pointer in static state, so it is cleared before the fixture
        // and its watcher go away, and only after settle().
        APIServer::useAdminFolderWatcher(nullptr);
        AdminFixture::TearDown();
    }
    //! Serves the main executor until `done`, or gives up after a while: false.
    bool serveUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            MainExecutor::shared().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    std::string makeFolder(const std::string& projectId, const std::string& name) {
        const auto response =
            admin("POST", "/admin/folders", nlohmann::json{{"name", name}, {"project", projectId}}.dump());
        EXPECT_EQ(response.status, 200) << response.body;
        // A reply without an id gives an empty string; the EXPECT above doesn't stop the test, so
        // the caller has to check for it.
        return json(response).value("id", "");
    }
    std::optional<KBFolder> folderNamed(const std::string& projectId, const std::string& name) {
        for (const auto& f : store.listFolders(projectId))
            if (f.name == name) return f;
        return std::nullopt;
    }
    std::set<std::string> filesBelow(const fs::path& directory) {
        std::set<std::string> found;
        std::error_code ec;
        // A missing directory counts as empty, as the iterator would throw on it. Paths come back
        // relative with forward slashes, which the round filter at the end of the test relies on.
        if (!fs::exists(directory, ec)) return found;
        for (const auto& entry : fs::recursive_directory_iterator(directory))
            if (entry.is_regular_file()) found.insert(entry.path().lexically_relative(directory).generic_string());
        return found;
    }
};

TEST_F(QueuedDropFolder, AFolderRequestAnswersWhileADropIntoItWaitsInTheQueue) {
    // `deletion` sends recursive=true and takes the contents along; `deletionAlone` omits it, and
    // the subfolders move up one level.
    enum class Change { deletion, deletionAlone, rename, move };
    struct Row {
        const char* name;
        bool bound;
        Change change;
    };
    const Row rows[] = {
        {"a bound folder deleted with its contents", true, Change::deletion},
        {"a bound folder deleted on its own", true, Change::deletionAlone},
        {"a bound folder renamed", true, Change::rename},
        {"a bound folder moved into another", true, Change::move},
        {"a folder of a plain store deleted with its contents", false, Change::deletion},
        {"a folder of a plain store deleted on its own", false, Change::deletionAlone},
        {"a folder of a plain store renamed", false, Change::rename},
        {"a folder of a plain store moved into another", false, Change::move},
    };
    const std::string plain = makeStore("Plain");
    const std::string bound = makeStore("Bound");
    // This entry, keyed by project id, is what makes the store bound; the plain store has none, so
    // its rows skip the disk checks.
    watcher.bound[bound] = root;
    int round = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Both stores live through all the rounds, so each folder and file name carries the round
        // number to keep one round's leftovers out of the next one's checks.
        const std::string n = std::to_string(++round);
        const std::string projectId = row.bound ? bound : plain;
        const std::string boxName = "Box " + n, keepName = "Keep " + n, papersName = "Papers " + n;
        const std::string boxId = makeFolder(projectId, boxName), keepId = makeFolder(projectId, keepName);
        ASSERT_FALSE(boxId.empty() || keepId.empty());

        // The long import, paused at its first file.
        manager->togglePause();
        writeFile(home.path() / "long" / ("long " + n + ".txt"), "The long import of round " + n + ".");
        manager->ingest({home.path() / "long" / ("long " + n + ".txt")}, plain, std::nullopt, {}, {}, nullptr);
        // The first import must already hold the queue, or the drop below would have nothing to
        // wait behind.
        ASSERT_TRUE(manager->isIndexing());
        const std::string letter = "letter " + n + ".txt", inner = "inner " + n + ".txt";
        writeFile(picked / letter, "Letter number " + n + " about the roof repair.");
        fs::create_directories(picked / papersName);
        writeFile(picked / papersName / inner, "Paper number " + n + " about the garden fence.");
        // Stays empty until the drop's completion callback runs, which tells "not run yet" apart
        // from a finished run that added nothing, {0, 0, 0}.
        std::optional<std::array<int, 3>> counts;
        manager->ingest({picked / letter, picked / papersName}, projectId, boxId, {}, {},
                        [&](int added, int replaced, int skipped) {
                            counts = {added, replaced, skipped};
                        });
        ASSERT_FALSE(counts) << "the drop did not wait in the queue";
        // The folder row for the dropped directory exists while its files still wait. Its id is
        // kept now because the request may change where the folder sits, and the documents are
        // matched against it later.
        const auto papers = folderNamed(projectId, papersName);
        ASSERT_TRUE(papers);

        std::string method = "DELETE", target = "/admin/folders/" + boxId, body;
        switch (row.change) {
            case Change::deletion: target += "?recursive=true"; break;
            case Change::deletionAlone: break;
            case Change::rename:
                method = "PATCH";
                body = nlohmann::json{{"name", "Crate " + n}}.dump();
                break;
            case Change::move:
                method = "PATCH";
                body = nlohmann::json{{"parentId", keepId}}.dump();
                break;
        }
        const std::string request = method + " " + target + " HTTP/1.1\r\nX-API-Key: " + adminKey +
                                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        // roundTrip blocks, so it gets its own thread while this one keeps draining the executor.
        // The async policy matters: a deferred future would never report ready to the wait below.
        auto answer = std::async(std::launch::async, [this, request] { return roundTrip(port, request); });
        const bool answered =
            serveUntil([&] { return answer.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
        EXPECT_TRUE(answered) << "the request waited for the drop queued behind the long import";
        EXPECT_FALSE(counts) << "the queued drop ran before the long import";
        // Second toggle of the round: it releases the long import, and the drop queued behind it
        // can follow.
        manager->togglePause();
        const Response response = answer.get();
        EXPECT_EQ(response.status, 200) << response.body;
        // The callback alone isn't enough: indexing and remaining tasks must also end before rows
        // and files are compared.
        ASSERT_TRUE(serveUntil([&] { return counts && !manager->isIndexing() && manager->runningTasks() == 0; }));
        settle();

        const bool deleted = row.change == Change::deletion || row.change == Change::deletionAlone;
        // Where the drop's folders lie now, below the bound folder.
        fs::path boxDirectory = root / boxName;
        if (row.change == Change::rename) boxDirectory = root / ("Crate " + n);
        if (row.change == Change::move) boxDirectory = root / keepName / boxName;
        // Round 2, deleted alone, expects "Papers 2" directly under the root; round 4, moved,
        // expects "Keep 4/Box 4/Papers 4".
        const fs::path papersDirectory =
            row.change == Change::deletionAlone ? root / papersName : boxDirectory / papersName;
        // Counts per file name, so a document imported twice shows up as 2 rather than passing as
        // present.
        std::map<std::string, int> dropped;
        for (const auto& d : store.listDocuments(projectId, KBSourceType::document)) {
            // The plain store also holds the long imports and earlier rounds' documents.
            if (d.filename != letter && d.filename != inner) continue;
            ++dropped[d.filename];
            // The drop's own folder deleted alone leaves the folder made for its folder, one up.
            EXPECT_EQ(d.folderId, d.filename == letter ? std::optional(boxId) : std::optional(papers->id))
                << d.filename;
            if (!row.bound) continue;
            const fs::path expected = d.filename == letter ? boxDirectory / letter : papersDirectory / inner;
            EXPECT_EQ(d.sourcePath, expected.string()) << d.filename;
            EXPECT_TRUE(fs::exists(expected)) << expected;
        }
        // Taken from the store's own exception, so the expected messages follow its wording.
        const std::string gone = KnowledgeBaseStore::folderGone().what();
        switch (row.change) {
            case Change::deletion:
                EXPECT_EQ(dropped, (std::map<std::string, int>{}));
                // Files refused because their folder is gone aren't counted as skipped; they
                // appear only in the error text below.
                EXPECT_EQ(*counts, (std::array<int, 3>{0, 0, 0}));
                EXPECT_EQ(manager->lastError().value_or(""), "2 files could not be imported: \"" + letter + "\" (" +
                                                                 gone + "); \"" + inner + "\" (" + gone + ")");
                break;
            case Change::deletionAlone:
                // Its subfolder moved up with its contents and takes in what the drop put there.
                EXPECT_EQ(dropped, (std::map<std::string, int>{{inner, 1}}));
                EXPECT_EQ(*counts, (std::array<int, 3>{1, 0, 0}));
                EXPECT_EQ(manager->lastError().value_or(""), "\"" + letter + "\" could not be imported: " + gone);
                break;
            case Change::rename:
            case Change::move:
                // The drop refers to its folders by id, so a new name or parent loses neither
                // file, and both land in the folder's new directory.
                EXPECT_EQ(dropped, (std::map<std::string, int>{{letter, 1}, {inner, 1}}));
                EXPECT_EQ(*counts, (std::array<int, 3>{2, 0, 0}));
                break;
        }
        if (deleted) {
            EXPECT_FALSE(folderNamed(projectId, boxName)) << "the folder came back";
        }
        if (row.bound) {
            // Nothing of the drop on disk but the documents the store holds.
            std::set<std::string> expected;
            for (const auto& [name, count] : dropped)
                expected.insert((name == letter ? boxDirectory / letter : papersDirectory / inner)
                                    .lexically_relative(root)
                                    .string());
            std::set<std::string> found;
            for (const auto& file : filesBelow(root))
                if (file.find(" " + n + "/") != std::string::npos || file.find(" " + n + ".txt") != std::string::npos)
                    found.insert(file);
            EXPECT_EQ(found, expected);
            if (deleted || row.change == Change::rename) {
                // filesBelow lists regular files only, so an empty directory left behind needs
                // this check of its own.
                EXPECT_FALSE(fs::exists(root / boxName)) << "the folder's old directory stayed";
            }
        }
    }
}

}  // namespace
}  // namespace kelvane
