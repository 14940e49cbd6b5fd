// Uploads of one name into a store whose folders hold that name already: the name is taken only
// in its own folder, so each upload is a document of its own until one meets the name at the
// top level, where the client's answer to a taken name applies to that document alone.
#include "tests/Kelvane/api/AdminFixture.h"

#include "Kelvane/knowledge/ImportFiles.h"
#include "KelvaneCore/store/VaultCrypto.h"

#include <map>

namespace kelvane {
namespace {

using namespace kelvane::testing;

class AdminUploadFoldersTest : public AdminFixture {
protected:
    std::string projectId;
    void SetUp() override {
        AdminFixture::SetUp();
        projectId = makeStore("Main");
    }
    std::string folder(const std::string& name) {
        auto response = admin("POST", "/admin/folders", nlohmann::json{{"name", name}, {"project", projectId}}.dump());
        EXPECT_EQ(response.status, 200) << response.body;
        return json(response).value("id", "");
    }
    nlohmann::json upload(const std::string& filename, const std::string& text, const char* onDuplicateName) {
        nlohmann::json body = {
            {"filename", filename},
            {"mimeType", "text/plain"},
            {"project", projectId},
            {"data", base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()))}};
        if (onDuplicateName) body["onDuplicateName"] = onDuplicateName;
        auto response = admin("POST", "/admin/documents", body.dump());
        EXPECT_EQ(response.status, 200) << response.body;
        return json(response);
    }
    void moveInto(const std::string& docId, const std::string& folderId) {
        auto response = admin("PATCH", "/admin/documents/" + docId, nlohmann::json{{"folderId", folderId}}.dump());
        EXPECT_EQ(response.status, 200) << response.body;
    }
};

TEST_F(AdminUploadFoldersTest, ANameIsTakenOnlyInItsOwnFolder) {
    const std::string a = folder("a"), b = folder("b");
    struct Step {
        const char* what;
        std::string text;
        const char* onDuplicateName;
        std::string moveTo;  //!< empty: stays at the top
        const char* outcome;
    };
    const std::vector<Step> steps = {
        {"the first, moved into a", "The readme of part a.", nullptr, a, "added"},
        {"beside it at the top, moved into b", "The readme of part b.", "replace", b, "added"},
        {"a third at the top", "The readme of the whole.", "replace", "", "added"},
        {"the top one replaced", "The readme of the whole, again.", "replace", "", "replaced"},
    };
    std::map<std::string, std::string> idOf;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const auto answer = upload("readme.txt", step.text, step.onDuplicateName);
        EXPECT_EQ(answer.value("outcome", ""), step.outcome);
        const std::string id = answer.value("id", "");
        if (!step.moveTo.empty()) moveInto(id, step.moveTo);
        idOf[step.moveTo] = id;
    }
    // One document per folder, each with the content that went there last.
    const auto documents = store.listDocuments(projectId, KBSourceType::document);
    ASSERT_EQ(documents.size(), 3u);
    std::map<std::string, std::optional<std::string>> hashIn;
    for (const auto& d : documents) {
        EXPECT_EQ(d.filename, "readme.txt");
        EXPECT_EQ(d.id, idOf[d.folderId.value_or("")]);
        hashIn[d.folderId.value_or("")] = d.contentHash;
    }
    EXPECT_EQ(hashIn[a], importfiles::sha256Hex(steps[0].text));
    EXPECT_EQ(hashIn[b], importfiles::sha256Hex(steps[1].text));
    EXPECT_EQ(hashIn[""], importfiles::sha256Hex(steps[3].text));
}

}  // namespace
}  // namespace kelvane
