// Renaming and moving a document through the admin route, in a store bound to a folder.
#include "tests/Kelvane/api/AdminFixture.h"
#include "tests/support/StoredNames.h"
#include "tests/Kelvane/knowledge/BoundFolders.h"

namespace kelvane {
namespace {

using namespace kelvane::testing;
namespace fs = std::filesystem;

class AdminDocumentUpdateTest : public AdminFixture {
protected:
    BoundFolders watcher;
    fs::path root = home.path() / "Bound";
    std::string projectId;
    std::string doc;

    void SetUp() override {
        AdminFixture::SetUp();
        KnowledgeBaseManager::DocumentServices services;
        services.folders = &watcher;
        manager->useDocumentServices(services);
        projectId = makeStore("Bound");
        watcher.bound[projectId] = root;
        fs::create_directories(root);
        doc = addDocument(projectId, "letter.pdf");
        writeFile(root / "letter.pdf", "%PDF");
        store.setDocumentSource(doc, (root / "letter.pdf").string(), std::nullopt);
        const Date now = std::chrono::system_clock::now();
        store.createFolder(projectId, std::nullopt, kelvane::testing::folderName("Mail"), "F1", now, std::nullopt,
                           std::nullopt, {store.createTag(kelvane::testing::tagName("Post"), std::nullopt).id},
                           std::nullopt);
        store.createFolder(projectId, "F1", kelvane::testing::folderName("2026"), "F2", now + std::chrono::seconds(1),
                           std::nullopt, std::nullopt,
                           {store.createTag(kelvane::testing::tagName("Year"), std::nullopt).id}, std::nullopt);
    }
    std::vector<std::string> tagsOfDoc() {
        std::vector<std::string> names;
        auto byDocument = store.tagsByDocument(projectId);
        for (const auto& tag : byDocument[doc]) names.push_back(tag.name);
        return names;
    }
};

TEST_F(AdminDocumentUpdateTest, BodyChecks) {
    const std::vector<std::tuple<std::string, int, std::string>> cases = {
        {"[]", 400, "Body must be a JSON object."},
        {"", 400, "Body must contain \"filename\" and/or \"folderId\"."},
        // A name that is no text counts as absent.
        {R"({"filename":5})", 400, "Body must contain \"filename\" and/or \"folderId\"."},
        {R"({"filename":" \t\u00a0"})", 400, "\"filename\" must not be empty."},
        {R"({"filename":"x","projectId":null})", 422, "Moving between knowledge stores is not supported."},
        {R"({"project":"Bound"})", 422, "Moving between knowledge stores is not supported."},
    };
    for (const auto& [body, status, message] : cases) {
        auto response = admin("PATCH", "/admin/documents/NOWHERE", body);
        EXPECT_EQ(response.status, status) << body;
        EXPECT_EQ(json(response)["error"], message) << body;
    }
    EXPECT_EQ(admin("PATCH", "/admin/documents/NOWHERE", R"({"filename":"x"})").status, 404);
}

TEST_F(AdminDocumentUpdateTest, RenameAndMoveInOneRequest) {
    auto response = admin("PATCH", "/admin/documents/" + doc, R"({"filename":" Invoice.txt ","folderId":"F2"})");
    ASSERT_EQ(response.status, 200) << response.body;
    auto object = json(response);
    EXPECT_EQ(object["filename"], "Invoice.txt.pdf") << "the extension stays";
    EXPECT_EQ(object["folderId"], "F2");
    EXPECT_EQ(object["folderPath"], "Mail/2026");
    EXPECT_FALSE(object.contains("tags"));
    // The move worked from the renamed file, so it lands in the folder's directory.
    EXPECT_TRUE(fs::exists(root / "Mail" / "2026" / "Invoice.txt.pdf"));
    EXPECT_FALSE(fs::exists(root / "Invoice.txt.pdf"));
    EXPECT_EQ(*APIServer::document(doc)->sourcePath, (root / "Mail" / "2026" / "Invoice.txt.pdf").string());
    EXPECT_EQ(tagsOfDoc(), (std::vector<std::string>{"Post", "Year"}));

    // Back to the top level: tags stay.
    object = json(admin("PATCH", "/admin/documents/" + doc, R"({"folderId":null})"));
    EXPECT_FALSE(object.contains("folderId"));
    EXPECT_FALSE(object.contains("folderPath"));
    EXPECT_EQ(object["filename"], "Invoice.txt.pdf");
    EXPECT_TRUE(fs::exists(root / "Invoice.txt.pdf"));
    EXPECT_EQ(tagsOfDoc().size(), 2u);

    const std::string other = makeStore("Other");
    store.createFolder(other, std::nullopt, kelvane::testing::folderName("Elsewhere"), "FX",
                       std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
    response = admin("PATCH", "/admin/documents/" + doc, R"({"folderId":"FX"})");
    EXPECT_EQ(response.status, 422);
    EXPECT_EQ(json(response)["error"], "No folder with this id in the document's knowledge store.");
}

TEST_F(AdminDocumentUpdateTest, ARefusedRenameIsNotAnsweredOK) {
    writeFile(root / "taken.pdf", "someone else");
    auto response = admin("PATCH", "/admin/documents/" + doc, R"({"filename":"taken.pdf"})");
    EXPECT_EQ(response.status, 409);
    EXPECT_EQ(json(response)["error"],
              "There is already a file named \xE2\x80\x9Ctaken.pdf\xE2\x80\x9D in this folder.");
    EXPECT_EQ(APIServer::document(doc)->filename, "letter.pdf");

    response = admin("PATCH", "/admin/documents/" + doc, R"({"filename":"a/b"})");
    EXPECT_EQ(response.status, 400);
    EXPECT_EQ(json(response)["error"], "\"filename\" must not contain \"/\" or \"\\\".");
    EXPECT_EQ(APIServer::document(doc)->filename, "letter.pdf");
    EXPECT_EQ(json(admin("PATCH", "/admin/documents/" + doc, R"({"filename":"letter.pdf"})"))["filename"],
              "letter.pdf");
}

// A name taken on disk in the target folder by a file the store has not found yet is
// refused as one the store holds: the answer never names a file the document did not get.
TEST_F(AdminDocumentUpdateTest, AMoveOntoANameTakenOnDiskIsRefused) {
    const std::string taken = "There is already a file named \xE2\x80\x9Ctaken.pdf\xE2\x80\x9D in this folder.";
    const std::string letter = "There is already a file named \xE2\x80\x9Cletter.pdf\xE2\x80\x9D in this folder.";
    struct Case {
        std::string name, body, error;
    };
    const std::vector<Case> cases{
        {"a rename and a move", R"({"filename":"taken.pdf","folderId":"F1"})", taken},
        {"a move alone", R"({"folderId":"F1"})", letter},
    };
    writeFile(root / "Mail" / "taken.pdf", "someone else's");
    writeFile(root / "Mail" / "letter.pdf", "another one's");
    for (const auto& c : cases) {
        const auto response = admin("PATCH", "/admin/documents/" + doc, c.body);
        EXPECT_EQ(response.status, 409) << c.name << ": " << response.body;
        EXPECT_EQ(json(response)["error"], c.error) << c.name;
        const auto now = APIServer::document(doc);
        EXPECT_EQ(now->filename, "letter.pdf") << c.name;
        EXPECT_EQ(now->folderId, std::nullopt) << c.name;
        EXPECT_EQ(*now->sourcePath, (root / "letter.pdf").string()) << c.name;
        EXPECT_EQ(readFile(root / "letter.pdf"), "%PDF") << c.name;
        EXPECT_EQ(readFile(root / "Mail" / "taken.pdf"), "someone else's") << c.name;
        EXPECT_EQ(readFile(root / "Mail" / "letter.pdf"), "another one's") << c.name;
        EXPECT_FALSE(fs::exists(root / "Mail" / "taken 2.pdf")) << c.name;
        EXPECT_FALSE(fs::exists(root / "Mail" / "letter 2.pdf")) << c.name;
    }
}

}  // namespace
}  // namespace kelvane
