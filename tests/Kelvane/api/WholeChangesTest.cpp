// Changes of versions and folders that are whole or change nothing: an activation on a full
// disk, an activation racing the version's deletion, a rename and move refused in the target
// folder, a second folder of one name beside the first, and a name of nearly 255 bytes taking
// a version in a store bound to a folder.
#include "platform/paths/AtomicFile.h"
#include "tests/Kelvane/api/AdminFixture.h"
#include "tests/Kelvane/knowledge/BoundFolders.h"

#include <gmock/gmock.h>

namespace kelvane {
namespace {

using namespace kelvane::testing;
namespace fs = std::filesystem;

std::string base64(const std::string& bytes) {
    return base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

class WholeChangesTest : public AdminFixture {
public:
    // The rows below act through the fixture.
    using AdminFixture::addDocument;
    using AdminFixture::admin;
    using AdminFixture::execSQL;
    using AdminFixture::json;
    using AdminFixture::manager;
    using AdminFixture::settle;
    using AdminFixture::store;
    BoundFolders watcher;
    std::string plain;
    std::string bound;
    fs::path folder;

    void SetUp() override {
        AdminFixture::SetUp();
        KnowledgeBaseManager::DocumentServices services;
        services.folders = &watcher;
        manager->useDocumentServices(services);
        APIServer::useAdminFolderWatcher(&watcher);
        plain = makeStore("Plain");
        bound = makeStore("Bound");
        folder = home.path() / "Bound";
        fs::create_directories(folder);
        watcher.bound[bound] = folder;
    }
    void TearDown() override {
        APIServer::useAdminFolderWatcher(nullptr);
        AdminFixture::TearDown();
    }

    std::string upload(const std::string& project, const std::string& name, const std::string& text) {
        const auto answer = admin(
            "POST", "/admin/documents",
            nlohmann::json{{"filename", name}, {"mimeType", "text/plain"}, {"data", base64(text)}, {"project", project}}
                .dump());
        return json(answer).value("id", "");
    }
    Response newVersion(const std::string& id, const std::string& text) {
        return admin("POST", "/admin/documents/" + id + "/versions", nlohmann::json{{"data", base64(text)}}.dump());
    }
    //! Ids of the document's versions, newest first, and which is active.
    std::vector<KBDocumentVersion> versions(const std::string& id) { return store.versions(id); }
    std::string activeId(const std::string& id) {
        for (const auto& version : versions(id))
            if (version.isActive) return version.id;
        return "";
    }
    //! Whether the document's sections, as search reads them, hold `word`.
    bool sectionsHold(const std::string& id, const std::string& word) {
        for (const auto& chunk : store.allChunks(id))
            if (chunk.text.find(word) != std::string::npos) return true;
        return false;
    }
    //! A request sent from another thread; its answer is waited for with `serveUntil`.
    std::future<Response> sent(const std::string& method, const std::string& target) {
        const std::string request =
            method + " " + target + " HTTP/1.1\r\nX-API-Key: " + adminKey + "\r\nContent-Length: 0\r\n\r\n";
        return std::async(std::launch::async, [this, request] { return roundTrip(port, request); });
    }
    void serveFor(std::chrono::milliseconds length) {
        const auto end = std::chrono::steady_clock::now() + length;
        while (std::chrono::steady_clock::now() < end) MainExecutor::shared().drain();
    }
    Response serveUntil(std::future<Response>& answer) {
        while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            MainExecutor::shared().drain();
        return answer.get();
    }
};

// A disk that takes no new section: the activation answers with a sentence, and the version
// that was active stays so, with its file and its sections; with room again it goes through.
std::string activationOnAFullDisk(WholeChangesTest& t, bool keptSections) {
    const std::string id = t.upload(t.plain, keptSections ? "kept.txt" : "read.txt", "The kvearlier words.");
    if (id.empty()) return "no upload";
    if (const auto added = t.newVersion(id, "The kvlater words."); added.status != 200)
        return "no second version: " + added.body;
    const std::string later = t.activeId(id);
    std::string earlier;
    for (const auto& version : t.versions(id))
        if (!version.isActive) earlier = version.id;
    if (earlier.empty()) return "no earlier version";
    // Without the sections it kept, the version's file is read again.
    if (!keptSections) t.execSQL("UPDATE kb_document_versions SET snapshot_model = NULL WHERE id = '" + earlier + "'");
    t.execSQL(
        "CREATE TRIGGER full_disk BEFORE INSERT ON kb_chunks BEGIN SELECT RAISE(ABORT, 'database or disk is full'); "
        "END");
    const auto refused = t.admin("POST", "/admin/documents/" + id + "/versions/" + earlier + "/activate");
    t.execSQL("DROP TRIGGER full_disk");
    if (refused.status != 507) return "the activation answered " + std::to_string(refused.status) + " " + refused.body;
    if (refused.body.find("full") == std::string::npos) return "the answer does not say why: " + refused.body;
    if (t.activeId(id) != later) return "another version is active after \"" + refused.body + "\"";
    if (!t.sectionsHold(id, "kvlater") || t.sectionsHold(id, "kvearlier"))
        return "search does not find what the active version holds";
    const auto content = t.admin("GET", "/admin/documents/" + id + "/content");
    if (content.body != "The kvlater words.") return "the content is " + content.body;
    const auto again = t.admin("POST", "/admin/documents/" + id + "/versions/" + earlier + "/activate");
    if (again.status != 200) return "with room again: " + again.body;
    if (t.activeId(id) != earlier || !t.sectionsHold(id, "kvearlier") || t.sectionsHold(id, "kvlater"))
        return "with room again the sections do not follow the activation";
    return "";
}

// An activation and the deletion of the same version at once, the activation first: the
// version it made active is not deleted, and no third version becomes active.
std::string activationBesideItsDeletion(WholeChangesTest& t) {
    const std::string id = t.upload(t.plain, "race.txt", "The kvone words.");
    if (id.empty()) return "no upload";
    for (const char* text : {"The kvtwo words.", "The kvthree words."})
        if (const auto added = t.newVersion(id, text); added.status != 200) return "no version: " + added.body;
    const auto all = t.versions(id);
    if (all.size() != 3) return std::to_string(all.size()) + " versions";
    const std::string oldest = all.back().id;
    const std::string route = "/admin/documents/" + id + "/versions/" + oldest;
    std::future<Response> activation, deletion;
    {
        // Both requests have read the rows and wait for the document's turn, the activation first.
        auto turn = t.manager->versionTurn(id);
        activation = t.sent("POST", route + "/activate");
        t.serveFor(std::chrono::milliseconds(300));
        deletion = t.sent("DELETE", route);
        t.serveFor(std::chrono::milliseconds(300));
    }
    const auto activated = t.serveUntil(activation);
    const auto deleted = t.serveUntil(deletion);
    t.settle();
    const std::string active = t.activeId(id);
    if (activated.status == 200) {
        if (deleted.status != 422) return "the deletion after the activation answered " + deleted.body;
        if (active != oldest) return "a version neither request named is active";
    } else if (activated.status != 404 || deleted.status != 200) {
        return "activation " + std::to_string(activated.status) + ", deletion " + std::to_string(deleted.status);
    }
    return "";
}

// A rename into a name the target folder holds, with a move there: 409, and the document
// keeps its name and place, also when its old name could no longer be given back (here a
// second document of that name, as an upload racing the request would make it).
std::string refusedRenameAndMove(WholeChangesTest& t) {
    const std::string x = t.addDocument(t.plain, "x.txt");
    t.addDocument(t.plain, "x.txt");
    const auto box =
        t.json(t.admin("POST", "/admin/folders", nlohmann::json{{"name", "F"}, {"project", t.plain}}.dump()));
    const std::string boxId = box.value("id", "");
    if (boxId.empty()) return "no folder: " + box.dump();
    const std::string y = t.addDocument(t.plain, "y.txt");
    t.store.setDocumentFolder(y, boxId);
    const auto answer =
        t.admin("PATCH", "/admin/documents/" + x, nlohmann::json{{"filename", "y.txt"}, {"folderId", boxId}}.dump());
    if (answer.status != 409) return "the request answered " + std::to_string(answer.status) + " " + answer.body;
    if (answer.body.find("y.txt") == std::string::npos) return "the answer does not name the name: " + answer.body;
    const auto now = t.store.document(x);
    if (!now || now->filename != "x.txt" || now->folderId) return "the document was changed: " + now->filename;
    return "";
}

// Two folders of one name beside each other, by creating and by renaming, through the API
// and through the window's folder sheets.
std::string siblingFoldersOfOneName(WholeChangesTest& t) {
    const auto create = [&](const std::string& name) {
        return t.admin("POST", "/admin/folders", nlohmann::json{{"name", name}, {"project", t.plain}}.dump());
    };
    const auto first = create("Same");
    if (first.status != 200) return "the first folder: " + first.body;
    const auto second = create("Same");
    if (second.status != 409) return "a second \"Same\" answered " + std::to_string(second.status);
    if (t.json(second).value("error", "").find("Same") == std::string::npos) return "no sentence: " + second.body;
    const auto other = t.json(create("Other"));
    const auto renamed =
        t.admin("PATCH", "/admin/folders/" + other.value("id", ""), nlohmann::json{{"name", "Same"}}.dump());
    if (renamed.status != 409) return "a rename to \"Same\" answered " + std::to_string(renamed.status);
    // A subfolder of another parent may carry the name.
    const auto inside =
        t.admin("POST", "/admin/folders",
                nlohmann::json{{"name", "Same"}, {"project", t.plain}, {"parentId", other.value("id", "")}}.dump());
    if (inside.status != 200) return "\"Same\" inside another folder: " + inside.body;
    // The window's rename sheet.
    auto folders = t.store.listFolders(t.plain);
    const auto otherFolder =
        std::find_if(folders.begin(), folders.end(), [&](const KBFolder& f) { return f.name == "Other"; });
    t.manager->updateFolder(*otherFolder, "Same", std::nullopt, std::nullopt);
    t.settle();
    if (t.manager->lastError().value_or("").find("Same") == std::string::npos)
        return "the rename sheet says nothing: " + t.manager->lastError().value_or("");
    int same = 0;
    for (const auto& f : t.store.listFolders(t.plain)) same += f.name == "Same" && !f.parentId;
    if (same != 1) return std::to_string(same) + " folders named \"Same\" at the top level";
    return "";
}

// A name of 250 bytes in a store bound to a folder takes a new version, as a short one does.
std::string longNameTakesAVersion(WholeChangesTest& t) {
    const std::string name = std::string(246, 'l') + ".txt";
    const std::string id = t.upload(t.bound, name, "The kvshort words.");
    if (id.empty()) return "the long name was not taken";
    const auto added = t.newVersion(id, "The kvlonger words.");
    if (added.status != 200) return "no version: " + added.body;
    if (t.versions(id).size() != 2) return std::to_string(t.versions(id).size()) + " versions";
    if (platform::AtomicFile::read(t.folder / name) != "The kvlonger words.") return "the folder's file is not new";
    std::string earlier;
    for (const auto& version : t.versions(id))
        if (!version.isActive) earlier = version.id;
    const auto back = t.admin("POST", "/admin/documents/" + id + "/versions/" + earlier + "/activate");
    if (back.status != 200) return "no activation: " + back.body;
    if (platform::AtomicFile::read(t.folder / name) != "The kvshort words.") return "the folder's file did not follow";
    return "";
}

// A rename and a move in one request whose move the disk refuses (full): the answer says so,
// and the document keeps its old name as well as its place.
std::string renameAndMoveOnAFullDisk(WholeChangesTest& t) {
    const std::string x = t.addDocument(t.plain, "full.txt");
    const auto box =
        t.json(t.admin("POST", "/admin/folders", nlohmann::json{{"name", "G"}, {"project", t.plain}}.dump()));
    const std::string boxId = box.value("id", "");
    if (boxId.empty()) return "no folder: " + box.dump();
    t.execSQL(
        "CREATE TRIGGER full_disk BEFORE UPDATE OF folder_id ON kb_documents WHEN NEW.folder_id IS NOT OLD.folder_id "
        "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    const auto answer = t.admin("PATCH", "/admin/documents/" + x,
                                nlohmann::json{{"filename", "renamed.txt"}, {"folderId", boxId}}.dump());
    t.execSQL("DROP TRIGGER full_disk");
    if (answer.status != 507) return "the request answered " + std::to_string(answer.status) + " " + answer.body;
    const auto now = t.store.document(x);
    if (!now) return "the document is gone";
    if (now->filename != "full.txt") return "the document is now named " + now->filename + " after " + answer.body;
    if (now->folderId) return "the document moved";
    return "";
}

TEST_F(WholeChangesTest, EachChangeIsWholeOrChangesNothing) {
    const std::vector<std::pair<std::string, std::function<std::string(WholeChangesTest&)>>> rows = {
        {"an activation on a full disk (kept sections)", [](auto& t) { return activationOnAFullDisk(t, true); }},
        {"an activation on a full disk (read again)", [](auto& t) { return activationOnAFullDisk(t, false); }},
        {"an activation beside the version's deletion", activationBesideItsDeletion},
        {"a rename and move refused in the target folder", refusedRenameAndMove},
        {"a rename and move on a full disk", renameAndMoveOnAFullDisk},
        {"sibling folders of one name", siblingFoldersOfOneName},
        {"a long name in a bound store takes a version", longNameTakesAVersion},
    };
    for (const auto& [name, row] : rows) EXPECT_EQ(row(*this), "") << name;
}

// A folder moved into a folder whose deletion has begun is refused as a move into a folder that
// is not there: answered 200, it would be kept out of the deletion (put back at the top) and so
// outlive a deletion its client was told happened.
TEST_F(WholeChangesTest, AFolderIsNotMovedIntoAFolderBeingDeleted) {
    const auto make = [&](const std::string& name) {
        return json(admin("POST", "/admin/folders", nlohmann::json{{"name", name}, {"project", plain}}.dump()))
            .value("id", "");
    };
    const std::string going = make("Going"), moved = make("Moved");
    ASSERT_FALSE(going.empty());
    ASSERT_FALSE(moved.empty());
    auto writer = manager->folderTurn(plain, {going});  // a write under way holds the deletion
    auto deletion = sent("DELETE", "/admin/folders/" + going + "?recursive=true");
    // Until the deletion has begun, a new writer is still let in.
    const auto begun = [&] {
        try {
            manager->folderTurn(plain, {going});
            return false;
        } catch (const std::exception& e) {
            return KnowledgeBaseStore::isFolderGone(e);
        }
    };
    for (int i = 0; i < 5000 && !begun(); ++i) serveFor(std::chrono::milliseconds(1));
    ASSERT_TRUE(begun());
    const std::string body = nlohmann::json{{"parentId", going}}.dump();
    auto move = std::async(std::launch::async, [&] {
        return roundTrip(port, "PATCH /admin/folders/" + moved + " HTTP/1.1\r\nX-API-Key: " + adminKey +
                                   "\r\nContent-Type: application/json\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body);
    });
    const Response refused = serveUntil(move);
    writer.unlock();
    const Response deleted = serveUntil(deletion);
    EXPECT_EQ(refused.status, 422) << refused.body;
    EXPECT_EQ(json(refused).value("error", ""), "No folder with this id in the knowledge store.");
    EXPECT_EQ(deleted.status, 200) << deleted.body;
    std::map<std::string, KBFolder> left;
    for (const auto& f : store.listFolders(plain)) left[f.id] = f;
    EXPECT_FALSE(left.count(going));
    ASSERT_TRUE(left.count(moved)) << "the folder the move was refused for is gone";
    EXPECT_FALSE(left.at(moved).parentId);
}

}  // namespace
}  // namespace kelvane
