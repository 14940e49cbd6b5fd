// The admin folder routes and folder tags, on a real store and socket; a watcher of the
// test's own binds stores to folders on disk.
#include "tests/Kelvane/api/AdminFixture.h"
#include "tests/support/StoredNames.h"
#include "tests/Kelvane/knowledge/BoundFolders.h"

#include <gmock/gmock.h>

#include <future>
#include <set>

namespace kelvane {
namespace {

using namespace kelvane::testing;
namespace fs = std::filesystem;

class AdminFoldersTest : public AdminFixture {
protected:
    BoundFolders watcher;
    std::string projectId;

    void SetUp() override {
        AdminFixture::SetUp();
        projectId = makeStore("Main");
        APIServer::useAdminFolderWatcher(&watcher);
    }
    void TearDown() override {
        APIServer::useAdminFolderWatcher(nullptr);
        AdminFixture::TearDown();
    }
    std::string create(const std::string& name, const std::optional<std::string>& parent = std::nullopt) {
        nlohmann::json body = {{"name", name}, {"project", projectId}};
        if (parent) body["parentId"] = *parent;
        auto response = admin("POST", "/admin/folders", body.dump());
        EXPECT_EQ(response.status, 200) << response.body;
        return json(response).value("id", "");
    }
    void putIn(const std::string& docId, const std::string& folderId) { store.setDocumentFolder(docId, folderId); }
};

TEST(FolderTreeTest, WalksEndOnAStoredCycle) {
    auto at = std::chrono::system_clock::now();
    std::vector<KBFolder> folders = {{"A", "P", std::string("C"), "a", at, {}, {}, {}, {}},
                                     {"B", "P", std::string("A"), "b", at, {}, {}, {}, {}},
                                     {"C", "P", std::string("B"), "c", at, {}, {}, {}, {}},
                                     {"D", "P", std::string("B"), "d", at, {}, {}, {}, {}}};
    EXPECT_EQ(APIServer::subtreeIds("A", folders), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_TRUE(APIServer::isDescendant("D", "A", folders));
    EXPECT_FALSE(APIServer::isDescendant("D", "X", folders)) << "the cycle A-B-C ends the walk";
    EXPECT_EQ(APIServer::folderJSON(folders[3], folders)["path"], "c/a/b/d") << "each ancestor once";
    EXPECT_EQ(APIServer::subtreeIds("Z", folders), (std::vector<std::string>{"Z"}));
}

TEST(FolderTreeTest, OneDirectoryLevelPerName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Plain", "Plain"}, {"../x", "..-x"}, {"a/b", "a-b"},
        {"..", "-.."},      {".", "-."},      {std::string("n\0ul", 4), "n-ul"},
        {"...", "..."}};
    for (const auto& [name, directory] : cases) EXPECT_EQ(APIServer::directoryName(name), directory) << name;
}

TEST_F(AdminFoldersTest, CreateListAndMirrorOnDisk) {
    const fs::path root = home.path() / "bound";
    fs::create_directories(root);
    watcher.bound[projectId] = root;

    auto response = admin("POST", "/admin/folders", R"({"name":"  Invoices \t","project":"Main","icon":"doc"})");
    ASSERT_EQ(response.status, 200) << response.body;
    auto top = json(response);
    EXPECT_EQ(top["name"], "Invoices");
    EXPECT_EQ(top["path"], "Invoices");
    EXPECT_FALSE(top.contains("parentId"));
    EXPECT_FALSE(top.contains("tagIds"));
    EXPECT_TRUE(fs::is_directory(root / "Invoices"));

    const std::string sub = create("2024", top["id"].get<std::string>());
    EXPECT_TRUE(fs::is_directory(root / "Invoices" / "2024"));
    // Names that would leave their level or the bound folder are refused: a folder answers
    // the name it keeps.
    for (const std::string name : {"../escape", "..", ".", "a\\b"}) {
        response = admin("POST", "/admin/folders", nlohmann::json{{"name", name}, {"project", "Main"}}.dump());
        EXPECT_EQ(response.status, 400) << name;
    }
    EXPECT_FALSE(fs::exists(home.path() / "escape"));
    EXPECT_FALSE(fs::exists(root / "..-escape"));
    EXPECT_FALSE(fs::exists(root / "-.."));

    // A null parent, as the documentation's example sends it, makes a folder at the top.
    response = admin("POST", "/admin/folders", R"({"name":"Letters","project":"Main","parentId":null})");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json(response)["path"], "Letters");
    EXPECT_TRUE(fs::is_directory(root / "Letters"));

    response = admin("GET", "/admin/folders?project=Main");
    auto list = json(response);
    EXPECT_EQ(list["projectId"], projectId);
    ASSERT_EQ(list["folders"].size(), 3u);
    EXPECT_EQ(list["folders"][1]["path"], "Invoices/2024");

    for (const auto& [body, status] :
         std::vector<std::pair<std::string, int>>{{R"({"name":"  "})", 400},
                                                  {"[]", 400},
                                                  {R"({"name":"x","parentId":""})", 422},
                                                  {R"({"name":"x","project":"Nowhere"})", 404}}) {
        EXPECT_EQ(admin("POST", "/admin/folders", body).status, status) << body;
    }
    EXPECT_EQ(json(admin("GET", "/admin/folders?project=Nowhere"))["error"],
              "No knowledge store with this id or name.");
}

TEST_F(AdminFoldersTest, AFolderThatCannotBeMadeOnDiskIsAFailure) {
    const fs::path root = home.path() / "bound";
    fs::create_directories(root);
    watcher.bound[projectId] = root;
    writeFile(root / "Blocked", "a file where the folder would go");
    auto response = admin("POST", "/admin/folders", R"({"name":"Blocked","project":"Main"})");
    EXPECT_EQ(response.status, 500) << response.body;
    EXPECT_THAT(json(response).value("error", ""), ::testing::StartsWith("The folder could not be made on disk: "));
    EXPECT_TRUE(store.listFolders(projectId).empty()) << "no record of a folder that is not there";
    EXPECT_TRUE(fs::is_regular_file(root / "Blocked"));
}

TEST_F(AdminFoldersTest, MovesAndTheirChecks) {
    const std::string a = create("A"), b = create("B", a), grandchild = create("G", b), other = create("O");
    auto response = admin("PATCH", "/admin/folders/" + a, nlohmann::json{{"parentId", grandchild}}.dump());
    EXPECT_EQ(response.status, 422);
    EXPECT_EQ(json(response)["error"], "A folder cannot be moved into itself.");
    EXPECT_EQ(json(admin("PATCH", "/admin/folders/" + a, nlohmann::json{{"parentId", a}}.dump()))["error"],
              "A folder cannot be moved into itself.");
    // The parent check comes before the name check.
    response = admin("PATCH", "/admin/folders/" + a, nlohmann::json{{"parentId", "nope"}, {"name", " "}}.dump());
    EXPECT_EQ(json(response)["error"], "No folder with this id in the knowledge store.");
    EXPECT_EQ(json(admin("PATCH", "/admin/folders/" + a, R"({"name":" "})"))["error"], "\"name\" must not be empty.");
    EXPECT_EQ(admin("PATCH", "/admin/folders/" + a, "{}").status, 400);
    EXPECT_EQ(admin("PATCH", "/admin/folders/nope", "{}").status, 400) << "the body is checked first";
    EXPECT_EQ(admin("PATCH", "/admin/folders/nope", R"({"name":"x"})").status, 404);

    response = admin("PATCH", "/admin/folders/" + b,
                     nlohmann::json{{"parentId", other}, {"icon", "star"}, {"notes", "n"}}.dump());
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json(response)["path"], "O/B");
    // A name that is no text leaves the name as it is.
    response = admin("PATCH", "/admin/folders/" + b, R"({"name":5})");
    EXPECT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json(response)["name"], "B");
    EXPECT_EQ(json(response)["path"], "O/B");
    response = admin("PATCH", "/admin/folders/" + b, R"({"parentId":null,"icon":null})");
    auto object = json(response);
    EXPECT_FALSE(object.contains("parentId"));
    EXPECT_FALSE(object.contains("icon"));
    EXPECT_EQ(object["name"], "B");
    EXPECT_EQ(object["notes"], "n");

    // The write's own step refuses a parent that would close a cycle.
    auto stored = *APIServer::folder(a);
    stored.parentId = grandchild;
    EXPECT_EQ(kelvane::testing::writeFolderChecked(store, stored), KnowledgeBaseStore::FolderWrite::written)
        << "B moved away";
    auto moved = *APIServer::folder(b);
    moved.parentId = grandchild;
    EXPECT_EQ(kelvane::testing::writeFolderChecked(store, moved), KnowledgeBaseStore::FolderWrite::intoItself);
}

// "Delete folder and all contents …" in the window while clients move documents into the
// folder and make subfolders in it: what was answered 200 went in before the deletion took
// the folder and went with it; the rest was refused with a sentence; no folder comes back.
TEST_F(AdminFoldersTest, AFolderDeletedInTheWindowTakesWhatWentInAndRefusesTheRest) {
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string box = create("Box " + std::to_string(round));
        std::optional<KBFolder> folder;
        for (const auto& f : store.listFolders(projectId))
            if (f.id == box) folder = f;
        ASSERT_TRUE(folder);
        std::vector<std::string> documents;
        for (int i = 0; i < 6; ++i)
            documents.push_back(addDocument(projectId, "r" + std::to_string(round) + "-" + std::to_string(i) + ".txt"));
        const auto call = [&](const std::string& method, const std::string& target, const std::string& body) {
            return roundTrip(port, method + " " + target + " HTTP/1.1\r\nX-API-Key: " + adminKey +
                                       "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        };
        std::vector<Response> moves(documents.size()), subfolders(2);
        std::vector<std::future<void>> clients;
        for (std::size_t i = 0; i < documents.size(); ++i)
            clients.push_back(std::async(std::launch::async, [&, i] {
                std::this_thread::sleep_for(std::chrono::milliseconds((round * 7 + i * 3) % 11));
                moves[i] = call("PATCH", "/admin/documents/" + documents[i], nlohmann::json{{"folderId", box}}.dump());
            }));
        for (std::size_t i = 0; i < subfolders.size(); ++i)
            clients.push_back(std::async(std::launch::async, [&, i] {
                std::this_thread::sleep_for(std::chrono::milliseconds((round * 5 + i * 4) % 11));
                subfolders[i] =
                    call("POST", "/admin/folders",
                         nlohmann::json{{"name", "Sub " + std::to_string(i)}, {"parentId", box}, {"project", projectId}}
                             .dump());
            }));
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 9));
        manager->deleteFolderRecursive(*folder);
        for (auto& client : clients)
            while (client.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
                MainExecutor::shared().drain();
        settle();
        EXPECT_TRUE(store.listFolders(projectId).empty()) << "a folder came back";
        std::set<std::string> present;
        for (const auto& d : store.listDocuments(projectId, std::nullopt)) {
            present.insert(d.id);
            EXPECT_EQ(d.folderId, std::nullopt) << d.filename << " lies in a folder that is not there";
        }
        for (std::size_t i = 0; i < documents.size(); ++i) {
            ASSERT_TRUE(moves[i].status == 200 || moves[i].status == 422) << moves[i].status << " " << moves[i].body;
            if (moves[i].status == 200) {
                EXPECT_FALSE(present.count(documents[i])) << "a document answered as moved in outlived the folder";
            } else {
                EXPECT_TRUE(present.count(documents[i])) << "a refused move lost its document";
                EXPECT_FALSE(json(moves[i]).value("error", "").empty());
            }
        }
        for (const auto& answer : subfolders)
            ASSERT_TRUE(answer.status == 200 || answer.status == 422) << answer.status << " " << answer.body;
        if (::testing::Test::HasFailure()) break;
    }
}

TEST_F(AdminFoldersTest, DeletesAloneAndWithEverythingBelow) {
    const std::string a = create("A"), b = create("B", a), d = create("D", b), c = create("C", a);
    const std::string inA = addDocument(projectId, "a.txt"), inD = addDocument(projectId, "d.txt"),
                      outside = addDocument(projectId, "top.txt");
    putIn(inA, a);
    putIn(inD, d);

    auto response = admin("DELETE", "/admin/folders/" + b + "?recursive=TRUE");
    EXPECT_EQ(json(response), nlohmann::json::parse(R"({"deleted":[")" + b + R"("],"deletedDocuments":0})"));
    EXPECT_EQ(APIServer::folder(d)->parentId, a) << "the subfolder moved up";

    response = admin("DELETE", "/admin/folders/" + a + "?recursive=true");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json(response)["deleted"], nlohmann::json::array({a, d, c}));
    EXPECT_EQ(json(response)["deletedDocuments"], 2);
    EXPECT_FALSE(store.documentInfo(inA));
    EXPECT_FALSE(store.documentInfo(inD));
    EXPECT_TRUE(store.documentInfo(outside));
    EXPECT_TRUE(store.listFolders(projectId).empty());
    EXPECT_EQ(admin("DELETE", "/admin/folders/" + a).status, 404);
}

TEST_F(AdminFoldersTest, ARefusedDocumentDeleteIsNeverAnswered200) {
    const std::string a = create("A"), b = create("B", a);
    const std::string doc = addDocument(projectId, "kept.txt");
    putIn(doc, b);
    execSQL(
        "CREATE TRIGGER refuse_documents BEFORE DELETE ON kb_documents BEGIN SELECT RAISE(ABORT, 'no deleting'); END");
    auto response = admin("DELETE", "/admin/folders/" + a + "?recursive=true");
    EXPECT_EQ(response.status, 500);
    EXPECT_NE(json(response)["error"].get<std::string>().find("no deleting"), std::string::npos) << response.body;
    EXPECT_TRUE(APIServer::folder(a)) << "the folders stay with the document";
    EXPECT_TRUE(store.documentInfo(doc));
}

// In a store bound to a folder on disk each folder change through the API changes the folder's
// directory as the window does, and its documents keep reaching their files; a change the disk
// refuses is answered with a sentence and changes nothing.
TEST_F(AdminFoldersTest, ChangesOfABoundStoresFoldersActOnTheirDirectories) {
    const fs::path root = home.path() / "bound";
    fs::create_directories(root);
    watcher.bound[projectId] = root;
    const std::string letters = create("Letters"), old = create("Old", letters), archive = create("Archive");
    const std::string doc = addDocument(projectId, "offer.txt");
    putIn(doc, old);
    writeFile(root / "Letters" / "Old" / "offer.txt", "An offer.");
    store.setDocumentSource(doc, (root / "Letters" / "Old" / "offer.txt").string(), std::nullopt);
    writeFile(root / "Archive" / "Taken" / "keep.txt", "in the way");

    struct Row {
        std::string label;
        std::string method, folderId, body;
        int status;
        fs::path fileAfter;  // where the document's file lies afterwards
        std::string error;
    };
    const std::vector<Row> rows = {
        {"rename", "PATCH", old, R"({"name":"2024"})", 200, root / "Letters" / "2024" / "offer.txt", ""},
        {"rename and move into another folder", "PATCH", old, R"({"name":"2024","parentId":")" + archive + R"("})", 200,
         root / "Archive" / "2024" / "offer.txt", ""},
        {"move onto a name that is taken", "PATCH", old, R"({"name":"Taken"})", 409,
         root / "Archive" / "2024" / "offer.txt", "The folder \u201CTaken\u201D already exists there."},
        {"move back to the top", "PATCH", old, R"({"parentId":null})", 200, root / "2024" / "offer.txt", ""},
        {"delete alone", "DELETE", old, "", 200, root / "offer.txt", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        auto response = admin(row.method, "/admin/folders/" + row.folderId, row.body);
        EXPECT_EQ(response.status, row.status) << response.body;
        if (!row.error.empty()) {
            EXPECT_EQ(json(response).value("error", ""), row.error);
        }
        EXPECT_TRUE(fs::is_regular_file(row.fileAfter));
        std::optional<std::string> source;
        for (const auto& d : store.listDocuments(projectId, KBSourceType::document))
            if (d.id == doc) source = d.sourcePath;
        EXPECT_EQ(source, row.fileAfter.string());
        // Every folder row has its directory, so a folder pass keeps them as they are.
        for (const auto& folder : store.listFolders(projectId)) {
            fs::path directory = root;
            std::vector<std::string> names{folder.name};
            for (auto up = folder.parentId; up; up = APIServer::folder(*up)->parentId)
                names.insert(names.begin(), APIServer::folder(*up)->name);
            for (const auto& name : names) directory /= name;
            EXPECT_TRUE(fs::is_directory(directory)) << directory;
        }
    }
    EXPECT_FALSE(fs::exists(root / "2024"));
    EXPECT_FALSE(APIServer::folder(old));

    // A folder that cannot go on its own, since a name inside it is taken above it.
    const std::string taken = create("Taken", archive);
    writeFile(root / "Archive" / "keep.txt", "above");
    auto response = admin("DELETE", "/admin/folders/" + taken);
    EXPECT_EQ(response.status, 409) << response.body;
    EXPECT_EQ(json(response).value("error", ""),
              "The folder cannot be removed on its own: \u201Ckeep.txt\u201D already exists in the folder above it.");
    EXPECT_TRUE(APIServer::folder(taken));
    EXPECT_EQ(readFile(root / "Archive" / "Taken" / "keep.txt"), "in the way");

    // With everything below it: the emptied directories go with the folders.
    const std::string deep = create("Deep", letters);
    response = admin("DELETE", "/admin/folders/" + letters + "?recursive=true");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_FALSE(fs::exists(root / "Letters"));
    EXPECT_FALSE(APIServer::folder(deep));
}

TEST_F(AdminFoldersTest, FolderTagsReachTheSubtree) {
    const std::string a = create("A"), b = create("B", a), c = create("C", b), other = create("O");
    const std::string inB = addDocument(projectId, "b.txt"), inC = addDocument(projectId, "c.txt"),
                      elsewhere = addDocument(projectId, "o.txt");
    putIn(inB, b);
    putIn(inC, c);
    putIn(elsewhere, other);

    // A blank tag among them refuses them all: none is dropped unsaid.
    auto response = admin("POST", "/admin/folders/" + a + "/tags", R"({"tags":[" Urgent ","  ","urgent"]})");
    EXPECT_EQ(response.status, 400) << response.body;
    EXPECT_EQ(json(response)["error"], "\"tags\" must not hold a blank entry.");
    EXPECT_TRUE(APIServer::folder(a)->tagIds.empty());
    response = admin("POST", "/admin/folders/" + a + "/tags", R"({"tags":[" Urgent ","urgent"]})");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json(response), nlohmann::json::parse(R"({"folderId":")" + a + R"(","tags":["Urgent"]})"));
    auto tagged = [&](const std::string& docId) {
        auto tags = store.tagsByDocument(projectId);
        return tags.count(docId) && !tags[docId].empty();
    };
    EXPECT_TRUE(tagged(inB));
    EXPECT_TRUE(tagged(inC));
    EXPECT_FALSE(tagged(elsewhere));
    EXPECT_EQ(json(admin("GET", "/admin/folders/" + c + "/tags"))["tags"], nlohmann::json::array({"Urgent"}));

    response = admin("DELETE", "/admin/folders/" + b + "/tags/URGENT");
    EXPECT_EQ(json(response)["tags"], nlohmann::json::array());
    EXPECT_FALSE(tagged(inC));
    EXPECT_EQ(json(admin("GET", "/admin/folders/" + a + "/tags"))["tags"], nlohmann::json::array({"Urgent"}));
    EXPECT_EQ(json(admin("DELETE", "/admin/folders/" + b + "/tags/Urgent"))["error"],
              "This folder does not carry that tag.");
    for (const std::string body : {R"({"tags":[]})", R"({"tags":"x"})", R"({"tags":["a",1]})", "x"})
        EXPECT_EQ(admin("POST", "/admin/folders/nope/tags", body).status, 400) << body;
}

}  // namespace
}  // namespace kelvane
