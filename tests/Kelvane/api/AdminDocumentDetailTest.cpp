// The document object, its detail and the stored original as a download.
#include "KelvaneCore/store/VaultCrypto.h"
#include "tests/support/StoredNames.h"
#include "tests/Kelvane/api/AdminFixture.h"

#include <gmock/gmock.h>

namespace kelvane {
namespace {

using namespace kelvane::testing;

KBFolder folderOf(std::string id, std::optional<std::string> parent, std::string name) {
    KBFolder folder;
    folder.id = std::move(id);
    folder.parentId = std::move(parent);
    folder.name = std::move(name);
    return folder;
}

TEST(DocumentObjectTest, FolderPathsAndOptionalKeys) {
    const std::vector<KBFolder> folders = {folderOf("A", std::nullopt, "Invoices"), folderOf("B", "A", "2026"),
                                           folderOf("C", "GONE", "Orphan"), folderOf("X", "Y", "x"),
                                           folderOf("Y", "X", "y")};
    EXPECT_EQ(APIServer::folderPath("B", folders), "Invoices/2026");
    EXPECT_EQ(APIServer::folderPath("A", folders), "Invoices");
    EXPECT_EQ(APIServer::folderPath("C", folders), "Orphan");
    EXPECT_EQ(APIServer::folderPath("NONE", folders), "");
    EXPECT_EQ(APIServer::folderPath("X", folders), "y/x") << "a stored cycle ends the walk";

    KBDocument document;
    document.id = "D";
    document.projectId = "P";
    document.filename = "a.pdf";
    document.addedAt = std::chrono::system_clock::from_time_t(1'790'000'000);
    auto plain = APIServer::documentJSON(document, std::nullopt, folders);
    EXPECT_EQ(plain, nlohmann::json::parse(R"({"id":"D","projectId":"P","filename":"a.pdf","sourceType":"document",
        "byteSize":0,"addedAt":"2026-09-21T14:13:20Z","chunks":0,"fileRevision":0})"));
    document.folderId = "GONE";
    document.summary = "";
    document.autoAttributes = {{"Amount", "1"}, {"Amount", "2"}};
    auto full = APIServer::documentJSON(document, std::vector<std::string>{}, folders);
    EXPECT_EQ(full["folderPath"], "");
    EXPECT_EQ(full["summary"], "");
    EXPECT_EQ(full["tags"], nlohmann::json::array());
    EXPECT_EQ(full["attributes"], nlohmann::json::parse(R"({"Amount":"2"})"));
    EXPECT_FALSE(full.contains("contentHash"));
}

class AdminDocumentDetailTest : public AdminFixture {};

TEST_F(AdminDocumentDetailTest, Detail) {
    const std::string projectId = makeStore("Default");
    const std::string doc = addDocument(projectId, "invoice.pdf");
    store.createFolder(projectId, std::nullopt, kelvane::testing::folderName("Invoices"), "F1",
                       std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
    store.createFolder(projectId, "F1", kelvane::testing::folderName("2026"), "F2", std::chrono::system_clock::now(),
                       std::nullopt, std::nullopt, {}, std::nullopt);
    store.setDocumentFolder(doc, "F2");
    for (const std::string name : {"zeta", "Alpha"})
        store.setTag(doc, store.createTag(kelvane::testing::tagName(name), std::nullopt).id, true);

    auto detail = json(admin("GET", "/admin/documents/" + doc));
    EXPECT_EQ(detail["folderId"], "F2");
    EXPECT_EQ(detail["folderPath"], "Invoices/2026");
    EXPECT_EQ(detail["tags"], nlohmann::json::parse(R"(["Alpha","zeta"])"));
    EXPECT_EQ(detail["hasNote"], false);
    EXPECT_FALSE(detail.contains("note"));
    EXPECT_EQ(detail["versions"], 0);

    admin("POST", "/admin/documents/" + doc + "/note", R"({"text":"Paid."})");
    detail = json(admin("GET", "/admin/documents/" + doc));
    EXPECT_EQ(detail["hasNote"], true);
    EXPECT_EQ(detail["note"], "Paid.");

    const std::string qa = addDocument(projectId, "Why?", KBSourceType::qa);
    EXPECT_EQ(json(admin("GET", "/admin/documents/" + qa))["sourceType"], "qa");
    auto response = admin("GET", "/admin/documents/" + qa + "/content");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(json(response)["error"], "No stored original for this document.");
    response = admin("GET", "/admin/documents/NOWHERE");
    EXPECT_EQ(response.status, 404);
    EXPECT_EQ(json(response)["error"], "No document with this id.");
    EXPECT_EQ(json(admin("GET", "/admin/documents/NOWHERE/content"))["error"], "No document with this id.");
}

TEST_F(AdminDocumentDetailTest, StoredOriginals) {
    const std::string projectId = makeStore("Default");
    const std::string bare = addDocument(projectId, "scan");
    writeFile(files.storedFileURL(bare, "scan"), "%PDF-bare");
    auto response = admin("GET", "/admin/documents/" + bare + "/content");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.body, "%PDF-bare");
    EXPECT_EQ(response.headers["content-type"], "application/pdf");
    EXPECT_THAT(response.headers["content-disposition"], ::testing::HasSubstr("filename=\"scan.pdf\""));

    const std::string upper = addDocument(projectId, "Notes.TXT");
    writeFile(files.storedFileURL(upper, "Notes.TXT"), "text");
    response = admin("GET", "/admin/documents/" + upper + "/content");
    EXPECT_THAT(response.headers["content-disposition"], ::testing::HasSubstr("filename=\"Notes.TXT\""));

    // An extension no type knows is served as bytes, whatever they look like.
    const std::string odd = addDocument(projectId, "notes.xyz");
    writeFile(files.storedFileURL(odd, "notes.xyz"), "plain words\n");
    response = admin("GET", "/admin/documents/" + odd + "/content");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.headers["content-type"], "application/octet-stream");
    EXPECT_THAT(response.headers["content-disposition"], ::testing::HasSubstr("filename=\"notes.xyz\""));
}

TEST_F(AdminDocumentDetailTest, VaultOriginals) {
    const std::string vault = makeStore("Vault");
    const SymmetricKey key(Data(32, 0x42));
    store.encryptProjectData(vault, VaultKeyBundle{}, key);
    const std::string doc = addDocument(vault, "secret.pdf");
    const std::string plain = "%PDF-secret";
    auto sealed = VaultCrypto::seal(Data(plain.begin(), plain.end()), key);
    writeFile(files.shardDirectory(doc) / (doc + ".pdf.enc"), std::string(sealed.begin(), sealed.end()));

    // Open database, no key in the session: locked.
    auto response = admin("GET", "/admin/documents/" + doc + "/content");
    EXPECT_EQ(response.status, 423);
    EXPECT_EQ(json(response)["error"], "The knowledge store's vault is locked.");
    {
        std::lock_guard lock(clockMutex);
        vaultKeys.emplace(vault, key);
    }
    response = admin("GET", "/admin/documents/" + doc + "/content");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.body, plain);

    store.closeVaultDatabase(vault);
    EXPECT_EQ(admin("GET", "/admin/documents/" + doc + "/content").status, 423);
    EXPECT_EQ(admin("GET", "/admin/documents/" + doc).status, 404);
}

}  // namespace
}  // namespace kelvane
