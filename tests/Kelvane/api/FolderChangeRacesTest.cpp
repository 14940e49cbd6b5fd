// Clients moving documents into a folder of a store bound to a folder on disk, and into the
// folder below it, while the folder is renamed or moved, over the API or in the window: afterwards
// every document of a folder has its file in that folder's directory as the rows name it, no
// directory of a name the folder left stays behind, a move answered 200 was made and one refused
// (409) was not and says why.
#include "tests/Kelvane/api/AdminFixture.h"
#include "tests/Kelvane/knowledge/BoundFolders.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <thread>

namespace kelvane {
namespace {

using namespace kelvane::testing;
namespace fs = std::filesystem;

// Binds one store to a directory below the test's home and gives the same watcher to the manager
// and to the API server, so a change over either way meets the same binding. The helpers make
// folders and letters, and expectFilesWhereTheirRowsSay then compares the rows with the disk in
// both directions.
class FolderChangeRaces : public AdminFixture {
protected:
    BoundFolders watcher;
    fs::path root = home.path() / "Bound";
    std::string projectId;

    void SetUp() override {
        AdminFixture::SetUp();
        KnowledgeBaseManager::DocumentServices services;
        services.folders = &watcher;
        manager->useDocumentServices(services);
        APIServer::useAdminFolderWatcher(&watcher);
        // The binding is keyed by the store's id, so it can only be entered once makeStore has
        // returned one.
        projectId = makeStore("Bound");
        watcher.bound[projectId] = root;
        fs::create_directories(root);
        manager->selectProject(projectId);
        settle();
    }
    void TearDown() override {
        settle();
        // The server was given a bare pointer to a member of this fixture, so it is taken back
        // before the fixture goes.
        APIServer::useAdminFolderWatcher(nullptr);
        AdminFixture::TearDown();
    }
    // Client threads run this at the same time; it only reads port and adminKey. The length is the
    // body's size in bytes, which is what Content-Length counts.
    Response call(const std::string& method, const std::string& target, const std::string& body) {
        const std::string request = method + " " + target + " HTTP/1.1\r\nX-API-Key: " + adminKey +
                                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return roundTrip(port, request);
    }
    std::string makeFolder(const std::string& name, const std::optional<std::string>& parent) {
        nlohmann::json body = {{"name", name}, {"project", projectId}};
        // Without a parent the key is left out altogether, which makes a folder at the top of the
        // store.
        if (parent) body["parentId"] = *parent;
        const auto response = admin("POST", "/admin/folders", body.dump());
        EXPECT_EQ(response.status, 200) << response.body;
        return json(response).value("id", "");
    }
    // Makes a document in no folder, its file directly in the bound directory, and ties the two by
    // the source path. The number names the file, so it must not repeat within a test: a second
    // "letter 7.txt" would overwrite the first.
    std::string letter(int number) {
        const std::string name = "letter " + std::to_string(number) + ".txt";
        const std::string id = addDocument(projectId, name);
        writeFile(root / name, "Letter " + std::to_string(number));
        store.setDocumentSource(id, (root / name).string(), std::nullopt);
        return id;
    }
    //! The directory each folder's rows name, below the bound folder.
    std::map<std::string, fs::path> directories() {
        std::map<std::string, fs::path> out;
        const auto folders = store.listFolders(projectId);
        // A folder's directory depends on the folders above it, so the whole list goes along with
        // each one. Dereferencing the result relies on the binding made in SetUp.
        for (const auto& f : folders) out[f.id] = *watcher.diskURL(f, folders);
        return out;
    }
    void expectFilesWhereTheirRowsSay(const std::string& when) {
        SCOPED_TRACE(when);
        const auto byFolder = directories();
        std::set<fs::path> named{root};
        for (const auto& [id, directory] : byFolder) named.insert(directory.lexically_normal());
        // From the disk to the rows: if "Box 0.3" became "Box 0.4" and the old directory stayed,
        // no row names it and it is reported here.
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.is_directory()) {
                EXPECT_TRUE(named.count(entry.path().lexically_normal()))
                    << entry.path() << " is the directory of no folder: a name the folder left";
            }
        // From the rows to the disk: the file must exist, and in the right directory. Existence
        // alone would pass a row that names its new folder while its path still points to the old
        // place.
        for (const auto& d : store.listDocuments(projectId, KBSourceType::document)) {
            ASSERT_TRUE(d.sourcePath) << d.filename;
            EXPECT_TRUE(fs::exists(*d.sourcePath)) << *d.sourcePath << " is not there";
            const fs::path expected = d.folderId ? byFolder.at(*d.folderId) : root;
            EXPECT_EQ(fs::path(*d.sourcePath).parent_path().lexically_normal(), expected.lexically_normal())
                << d.filename << " lies elsewhere than its folder's directory";
        }
    }
};

TEST_F(FolderChangeRaces, MovesIntoAFolderBeingRenamedOrMovedLandInItsNewDirectoryOrAreRefused) {
    // The API changes go out as requests from one more client thread; the window changes call the
    // manager directly on the test's own thread.
    enum class Change { apiRename, apiMove, windowRename, windowMove };
    struct Row {
        const char* name;
        Change change;
    };
    const Row rows[] = {
        {"moves racing a rename over the API", Change::apiRename},
        {"moves racing a move over the API", Change::apiMove},
        {"moves racing a rename in the window", Change::windowRename},
        {"moves racing a move in the window", Change::windowMove},
    };
    const std::string shelf = makeFolder("Shelf", std::nullopt);
    // Counts on over all rows and rounds, so each letter gets a number of its own.
    int made = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string box =
            makeFolder(std::string("Box ") + std::to_string(static_cast<int>(row.change)), std::nullopt);
        const std::string inner = makeFolder("Inner", box);
        // The same box serves all twelve rounds. Letters that got in stay there, so later changes
        // have to carry a fuller directory along.
        for (int round = 0; round < 12; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            std::vector<std::string> documents;
            for (int i = 0; i < 6; ++i) documents.push_back(letter(++made));
            // letter() writes the source path straight to the store, so the manager reloads before
            // the race begins.
            manager->refresh();
            settle();
            std::optional<KBFolder> current;
            // Read anew each round: updateFolder takes the folder as it stands, and a move needs
            // to know its present parent.
            for (const auto& f : store.listFolders(projectId))
                if (f.id == box) current = f;
            ASSERT_TRUE(current);
            const std::string newName =
                "Box " + std::to_string(static_cast<int>(row.change)) + "." + std::to_string(round);
            // The move goes back and forth: in round 0 the box lies at the top and goes into
            // Shelf, in round 1 it comes out again, and so on.
            const std::optional<std::string> newParent =
                current->parentId ? std::nullopt : std::optional<std::string>(shelf);
            std::mt19937 random(static_cast<unsigned>(round));
            std::vector<int> pauses;
            // One pause more than there are documents: six for the movers and the last for the
            // folder's change, each 0 to 7 ms. Seeded with the round, they are the same in every
            // run.
            for (std::size_t i = 0; i <= documents.size(); ++i) pauses.push_back(static_cast<int>(random() % 8));
            // Sized before the threads start, so each client writes to its own element and no lock
            // is needed.
            std::vector<Response> moves(documents.size());
            Response changed;
            std::vector<std::thread> clients;
            for (std::size_t i = 0; i < documents.size(); ++i)
                clients.emplace_back([&, i] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(pauses[i]));
                    // Odd numbers go into Inner and even ones into the box, so the change is also
                    // tested on a folder whose path changes only through its parent.
                    moves[i] = call("PATCH", "/admin/documents/" + documents[i],
                                    nlohmann::json{{"folderId", i % 2 ? inner : box}}.dump());
                });
            switch (row.change) {
                case Change::apiRename:
                case Change::apiMove:
                    clients.emplace_back([&] {
                        std::this_thread::sleep_for(std::chrono::milliseconds(pauses.back()));
                        nlohmann::json body = nlohmann::json::object();
                        if (row.change == Change::apiRename)
                            body["name"] = newName;
                        else
                            body["parentId"] = newParent ? nlohmann::json(*newParent) : nlohmann::json(nullptr);
                        changed = call("PATCH", "/admin/folders/" + box, body.dump());
                    });
                    break;
                case Change::windowRename:
                    std::this_thread::sleep_for(std::chrono::milliseconds(pauses.back()));
                    manager->updateFolder(*current, newName, current->icon, current->colorHex);
                    // A call to the manager gives no response, so the status is filled in for the
                    // check that all four kinds share.
                    changed.status = 200;
                    break;
                case Change::windowMove:
                    std::this_thread::sleep_for(std::chrono::milliseconds(pauses.back()));
                    manager->moveFolder(box, newParent);
                    changed.status = 200;
                    break;
            }
            bool done = false;
            std::thread joiner([&] {
                for (auto& client : clients) client.join();
                done = true;
            });
            while (!done) {
                // This thread keeps running the main executor's queue while the clients wait for
                // their answers, which is why the joining is left to another thread.
                MainExecutor::shared().drain();
                std::this_thread::yield();
            }
            joiner.join();
            settle();
            // The folder's change itself must go through; only the moves of documents may be
            // refused.
            ASSERT_EQ(changed.status, 200) << changed.body;
            std::map<std::string, KBDocument> now;
            for (const auto& d : store.listDocuments(projectId, KBSourceType::document)) now[d.id] = d;
            for (std::size_t i = 0; i < documents.size(); ++i) {
                const auto& answer = moves[i];
                ASSERT_TRUE(answer.status == 200 || answer.status == 409) << answer.status << " " << answer.body;
                ASSERT_TRUE(now.count(documents[i]));
                const auto& document = now.at(documents[i]);
                if (answer.status == 200) {
                    // A rename or move keeps the folder's id, so the row can be compared with the
                    // ids from before the race.
                    EXPECT_EQ(document.folderId, std::optional<std::string>(i % 2 ? inner : box))
                        << "a move answered 200 is not there";
                } else {
                    EXPECT_NE(json(answer).value("error", ""), "") << "a refusal without a sentence";
                    // The letters began in no folder, so a refused one must still be in none.
                    EXPECT_EQ(document.folderId, std::nullopt) << "a refused move was made";
                }
            }
            expectFilesWhereTheirRowsSay("after the round");
            // Later rounds use the same box and would only repeat the failure.
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace kelvane
