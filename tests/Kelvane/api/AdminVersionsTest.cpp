// The version routes against a real store, real stored files and the manager's own edit road.
#include "KelvaneCore/store/VaultCrypto.h"
#include "platform/paths/AtomicFile.h"
#include "platform/paths/Paths.h"
#include "tests/Kelvane/api/AdminFixture.h"

#include <gmock/gmock.h>

namespace kelvane {
namespace {

using testing::AdminFixture;
using testing::eventually;
using testing::writeFile;
namespace fs = std::filesystem;

class AdminVersionsTest : public AdminFixture {
protected:
    std::string projectId;
    std::string doc;

    void SetUp() override {
        AdminFixture::SetUp();
        projectId = makeStore("Default");
        doc = addDocument(projectId, "Notes.txt", KBSourceType::document, "old content");
        writeFile(files.storedFileURL(doc, "Notes.txt"), "old content");
    }

    std::string versions(const std::string& id) { return "/admin/documents/" + id + "/versions"; }

    std::size_t leftTemporaryFolders() {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(platform::Paths::privateTemporaryFolder()))
            if (entry.path().filename().string().starts_with("api-version-")) ++count;
        return count;
    }
};

TEST_F(AdminVersionsTest, AddingKeepsThePreviousContentAsAVersion) {
    auto response = admin("GET", versions(doc));
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json(response), nlohmann::json::parse(R"({"versions":[],"docId":")" + doc + R"("})"));

    // Base64 broken by line breaks and blanks is read.
    response = admin("POST", versions(doc), R"({"data":"bmV3IGNvbnRl\nbnQgb2Yg dGhlIG5vdGVz"})");
    ASSERT_EQ(response.status, 200) << response.body;
    auto list = json(response)["versions"];
    ASSERT_EQ(list.size(), 2u) << response.body;
    EXPECT_TRUE(list[0]["isActive"]);
    EXPECT_EQ(list[0]["byteSize"], 24);
    EXPECT_FALSE(list[1]["isActive"]);
    EXPECT_EQ(list[0]["docId"], doc);
    EXPECT_FALSE(list[0].contains("storedName"));
    EXPECT_THAT(list[0]["createdAt"].get<std::string>(), ::testing::MatchesRegex("....-..-..T..:..:..Z"));
    EXPECT_EQ(platform::AtomicFile::read(files.storedFileURL(doc, "Notes.txt")), "new content of the notes");
    EXPECT_TRUE(eventually([&] { return leftTemporaryFolders() == 0; }));

    // Unknown documents, whatever the route.
    EXPECT_EQ(admin("GET", versions("NOWHERE")).status, 404);
    response = admin("POST", versions("NOWHERE"), R"({"data":"eA=="})");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(json(response)["error"], "No document with this id.");
    EXPECT_TRUE(eventually([&] { return leftTemporaryFolders() == 0; }));
}

TEST_F(AdminVersionsTest, UnusableBodiesAreRefusedBeforeAnyWork) {
    for (const std::string body :
         {"", "not json", "[]", R"({"data":5})", R"({"data":""})", R"({"data":"@@@"})", R"({"filename":"a.pdf"})"}) {
        auto response = admin("POST", versions(doc), body);
        EXPECT_EQ(response.status, 400) << body;
        EXPECT_EQ(json(response)["error"],
                  body == R"({"data":5})" ? "\"data\" must be a text." : "Body must be JSON with Base64 \"data\".")
            << body;
    }
    EXPECT_TRUE(store.versions(doc).empty());
}

TEST_F(AdminVersionsTest, ActivatingAndDeleting) {
    ASSERT_EQ(admin("POST", versions(doc), R"({"data":"bmV3IGNvbnRlbnQgb2YgdGhlIG5vdGVz"})").status, 200);
    auto rows = store.versions(doc);
    ASSERT_EQ(rows.size(), 2u);
    const std::string active = rows[0].isActive ? rows[0].id : rows[1].id;
    const std::string older = rows[0].isActive ? rows[1].id : rows[0].id;

    // The active one again: the same list, nothing changes.
    auto response = admin("POST", versions(doc) + "/" + active + "/activate");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(store.versions(doc), rows);

    // The active version is never deleted.
    response = admin("DELETE", versions(doc) + "/" + active);
    EXPECT_EQ(response.status, 422);
    EXPECT_EQ(json(response)["error"], "The active version cannot be deleted \xE2\x80\x93 activate another one first.");
    EXPECT_EQ(store.versions(doc).size(), 2u);

    // A version of another document is not found through this one.
    const std::string other = addDocument(projectId, "Other.txt");
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"POST", versions(other) + "/" + older + "/activate"}, {"DELETE", versions(other) + "/" + older}}) {
        response = admin(method, path);
        EXPECT_EQ(response.status, 404) << path;
        EXPECT_EQ(json(response)["error"], "No version with this id.") << path;
    }

    response = admin("POST", versions(doc) + "/" + older + "/activate");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(platform::AtomicFile::read(files.storedFileURL(doc, "Notes.txt")), "old content");
    const auto listed = json(response)["versions"];
    for (const auto& version : listed) EXPECT_EQ(version["isActive"], version["id"] == older);

    response = admin("DELETE", versions(doc) + "/" + active);
    ASSERT_EQ(response.status, 200) << response.body;
    ASSERT_EQ(json(response)["versions"].size(), 1u);
    EXPECT_EQ(json(response)["versions"][0]["id"], older);
}

// A store that refuses the change: the answer is a failure with a sentence, and the
// versions, the active file and the kept version's file stay as they were.
TEST_F(AdminVersionsTest, RefusedVersionChangesAreAnsweredAsFailures) {
    ASSERT_EQ(admin("POST", versions(doc), R"({"data":"bmV3IGNvbnRlbnQgb2YgdGhlIG5vdGVz"})").status, 200);
    const auto before = store.versions(doc);
    ASSERT_EQ(before.size(), 2u);
    const std::string older = before[0].isActive ? before[1].id : before[0].id;
    ASSERT_EQ(files.versionFiles(doc).size(), 1u);
    execSQL(
        "CREATE TRIGGER keep_active BEFORE UPDATE ON kb_document_versions BEGIN SELECT RAISE(ABORT, 'refused'); "
        "END;");
    execSQL(
        "CREATE TRIGGER keep_versions BEFORE DELETE ON kb_document_versions BEGIN SELECT RAISE(ABORT, 'refused'); "
        "END;");
    struct Case {
        std::string method, target, error;
    };
    const Case cases[] = {
        {"POST", versions(doc) + "/" + older + "/activate", "The version could not be activated: "},
        {"DELETE", versions(doc) + "/" + older, "The version could not be deleted: "},
    };
    for (const auto& c : cases) {
        const auto response = admin(c.method, c.target);
        EXPECT_EQ(response.status, 500) << c.target << ": " << response.body;
        const std::string error = json(response).value("error", "");
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << response.body;
        EXPECT_EQ(error.back(), '.') << response.body;
        EXPECT_EQ(store.versions(doc), before) << c.target;
        EXPECT_EQ(platform::AtomicFile::read(files.storedFileURL(doc, "Notes.txt")), "new content of the notes")
            << c.target;
        ASSERT_EQ(files.versionFiles(doc).size(), 1u) << c.target;
        EXPECT_EQ(platform::AtomicFile::read(files.versionFiles(doc)[0]), "old content") << c.target;
    }
}

TEST_F(AdminVersionsTest, ARefusedEditIsNotAnsweredWithTheList) {
    const std::string vault = makeStore("Vault");
    store.encryptProjectData(vault, VaultKeyBundle{}, SymmetricKey(Data(32, 0x42)));
    const std::string secret = addDocument(vault, "secret.txt");
    auto response = admin("POST", versions(secret), R"({"data":"eA=="})");
    EXPECT_EQ(response.status, 500) << response.body;
    EXPECT_EQ(json(response)["error"], "The content of a document in a vault store cannot be replaced from outside.");
    EXPECT_TRUE(store.versions(secret).empty());
    EXPECT_TRUE(eventually([&] { return leftTemporaryFolders() == 0; }));
}

// A change that did not happen as asked is answered as a failure with a sentence, never
// with the list as if it had: the previous content not kept (nothing written over it),
// the new content stored but not read, an activation whose sections find no room (nothing
// switched).
TEST_F(AdminVersionsTest, ChangesThatDidNotHappenAsAskedAreFailures) {
    const std::string added = R"({"data":"bmV3IGNvbnRlbnQgb2YgdGhlIG5vdGVz"})";
    struct Case {
        std::string name;
        std::function<void(const std::string& id)> before;  // after the document is made
        bool activate;                                      // else add new content
        std::string error;
        std::string storedAfter;
        std::function<void()> after;
    };
    const std::vector<Case> cases = {
        {"no version row",
         [&](const std::string&) {
             execSQL(
                 "CREATE TRIGGER no_rows BEFORE INSERT ON kb_document_versions BEGIN SELECT RAISE(ABORT, "
                 "'refused'); END;");
         },
         false, "The previous content could not be kept as a version: ", "old content",
         [&] { execSQL("DROP TRIGGER no_rows"); }},
        {"reading the new content fails",
         [&](const std::string&) {
             KnowledgeBaseManager::DocumentServices services;
             services.ingestOne = [](const fs::path&, const std::string&, const std::string&,
                                     const std::string&) -> KnowledgeBaseManager::IngestOutcome {
                 throw std::runtime_error("the reader broke");
             };
             manager->useDocumentServices(services);
         },
         false, "The new content is stored, but reading it failed: the reader broke.", "new content of the notes",
         [&] { manager->useDocumentServices({}); }},
        {"the activated version's sections are refused",
         [&](const std::string& id) {
             ASSERT_EQ(admin("POST", versions(id), added).status, 200);
             execSQL(
                 "CREATE TRIGGER no_sections BEFORE INSERT ON kb_chunks BEGIN SELECT RAISE(ABORT, 'refused'); "
                 "END;");
         },
         true, "The version could not be activated: ", "new content of the notes",
         [&] { execSQL("DROP TRIGGER no_sections"); }},
    };
    for (const auto& c : cases) {
        const std::string id = addDocument(projectId, "Notes.txt", KBSourceType::document, "old content");
        writeFile(files.storedFileURL(id, "Notes.txt"), "old content");
        c.before(id);
        testing::Response response;
        if (c.activate) {
            std::string older;
            for (const auto& row : store.versions(id))
                if (!row.isActive) older = row.id;
            response = admin("POST", versions(id) + "/" + older + "/activate");
        } else {
            response = admin("POST", versions(id), added);
        }
        c.after();
        EXPECT_EQ(response.status, 500) << c.name << ": " << response.body;
        const std::string error = json(response).value("error", "");
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << response.body;
        EXPECT_EQ(error.back(), '.') << c.name;
        EXPECT_EQ(platform::AtomicFile::read(files.storedFileURL(id, "Notes.txt")), c.storedAfter) << c.name;
    }
    EXPECT_TRUE(eventually([&] { return leftTemporaryFolders() == 0; }));
}

}  // namespace
}  // namespace kelvane
