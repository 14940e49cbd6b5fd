// Requests a hostile or careless client sends: an id of the wrong kind, a change refused in
// one of its parts, a name the server has to make up, a file name that is not UTF-8. Each
// is answered with its status and sentence, and a refusal leaves the store as it was.
#include "tests/Kelvane/api/AdminFixture.h"
#include "tests/support/StoredNames.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

namespace kelvane {
namespace {

using namespace kelvane::testing;
namespace fs = std::filesystem;

class AdminFaultAnswersTest : public AdminFixture {
protected:
    std::string projectId;
    std::string lease;

    void SetUp() override {
        AdminFixture::SetUp();
        projectId = makeStore("Default");
        lease = addDocument(projectId, "lease.txt", KBSourceType::document, "The lease runs until May.");
    }

    Response upload(const std::string& filename, const std::string& bytes) {
        const nlohmann::json body = {
            {"filename", filename},
            {"mimeType", "text/plain"},
            {"data", base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))}};
        return admin("POST", "/admin/documents", body.dump());
    }

    //! What a refused request must not change: every row's name and folder, notes, deadlines.
    std::string storeState() {
        std::string state;
        for (const auto& document : store.listDocuments(std::nullopt, std::nullopt))
            state += document.id + "|" + document.filename + "|" + document.folderId.value_or("-") + "|" +
                     std::to_string(document.chunkCount) + "\n";
        for (const auto& [id, note] : store.notesByDocument(std::nullopt)) state += "note " + id + "|" + note + "\n";
        for (const auto& [id, deadline] : store.deadlinesByDocument(std::nullopt)) state += "deadline " + id + "\n";
        return state;
    }
};

TEST_F(AdminFaultAnswersTest, ARefusedRequestSaysWhyAndChangesNothing) {
    const std::string entry = *manager->addQA("When does the lease end?", "In May.", projectId);
    store.createFolder(projectId, std::nullopt, kelvane::testing::folderName("Mail"), "F1",
                       std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
    struct Case {
        std::string name, method, target, body;
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"a rename with a folder that is not there", "PATCH", "/admin/documents/" + lease,
         R"({"filename":"renamed.txt","folderId":"no-such-folder"})", 422,
         "No folder with this id in the document's knowledge store."},
        {"a name that climbs out of the folder", "PATCH", "/admin/documents/" + lease,
         R"({"filename":"../../escape.pdf"})", 400, "\"filename\" must not contain \"/\" or \"\\\"."},
        {"a name that climbs out, with a move", "PATCH", "/admin/documents/" + lease,
         R"({"filename":"../x.txt","folderId":"F1"})", 400, "\"filename\" must not contain \"/\" or \"\\\"."},
        {"removing a deadline the document has not", "DELETE", "/admin/documents/" + lease + "/deadline", "", 404,
         "This document has no deadline."},
        {"a note for no document", "PUT", "/admin/documents/NOWHERE/note", R"({"text":"x"})", 404,
         "No document with this id."},
        {"deleting an entry twice over the documents' id", "DELETE", "/admin/qa/NOWHERE", "", 404,
         "No entry with this id."},
    };
    for (const auto& c : cases) {
        const std::string before = storeState();
        auto response = admin(c.method, c.target, c.body);
        EXPECT_EQ(response.status, c.status) << c.name << " " << response.body;
        EXPECT_EQ(json(response)["error"], c.error) << c.name;
        EXPECT_EQ(storeState(), before) << c.name;
    }
    // The entry's own route still deletes the entry.
    auto response = admin("DELETE", "/admin/qa/" + entry);
    EXPECT_EQ(response.status, 200) << response.body;
    EXPECT_FALSE(APIServer::document(entry));
    EXPECT_TRUE(APIServer::document(lease));
}

TEST_F(AdminFaultAnswersTest, ANoteOfBlanksIsAnsweredAsRemoved) {
    struct Case {
        std::string text, answered;
        bool stored;
    };
    const std::vector<Case> cases = {
        {"  Pay by Friday.\n", "Pay by Friday.", true},
        {" \t \n ", "", false},
    };
    for (const auto& c : cases) {
        auto response = admin("PUT", "/admin/documents/" + lease + "/note", nlohmann::json{{"text", c.text}}.dump());
        ASSERT_EQ(response.status, 200) << response.body;
        EXPECT_EQ(json(response), nlohmann::json({{"id", lease}, {"note", c.answered}})) << c.text;
        EXPECT_EQ(store.notesByDocument(projectId).count(lease), c.stored ? 1u : 0u) << c.text;
    }
}

TEST_F(AdminFaultAnswersTest, NamesTheServerWouldHaveToMakeUpAreRefused) {
    // "." and ".." name no file and a blank name is no name: each is refused as a rename refuses
    // it, with nothing stored; a name given after them is a document of its own.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"..", "first text", "\"filename\" must not be \".\" or \"..\"."},
        {".", "second text", "\"filename\" must not be \".\" or \"..\"."},
        {"", "third text", "\"filename\" must not be empty."},
        {"file.txt", "fourth text", ""}};
    std::set<std::string> ids, names;
    for (const auto& [filename, text, refusal] : cases) {
        auto response = upload(filename, text);
        if (!refusal.empty()) {
            EXPECT_EQ(response.status, 400) << response.body;
            EXPECT_EQ(json(response)["error"], refusal);
            continue;
        }
        ASSERT_EQ(response.status, 200) << "\"" << filename << "\" " << response.body;
        EXPECT_EQ(json(response)["outcome"], "added") << "\"" << filename << "\"";
        ids.insert(json(response)["id"].get<std::string>());
    }
    for (const auto& document : store.listDocuments(projectId, KBSourceType::document)) names.insert(document.filename);
    EXPECT_EQ(ids.size(), 1u);
    EXPECT_EQ(names, (std::set<std::string>{"lease.txt", "file.txt"}));
    const auto texts = [&] {
        std::set<std::string> out;
        for (const auto& document : store.listDocuments(projectId, KBSourceType::document))
            for (const auto& chunk : store.allChunks(document.id)) out.insert(chunk.text);
        return out;
    }();
    EXPECT_FALSE(texts.count("first text"));
    EXPECT_FALSE(texts.count("second text"));
    EXPECT_FALSE(texts.count("third text"));
    EXPECT_TRUE(texts.count("fourth text"));
}

TEST_F(AdminFaultAnswersTest, ANameThatIsNotUTF8KeepsTheWholeAnswer) {
    const std::string latin1 = "Caf\xE9 Quittung.txt";
    // Shown by a visible escape: a name one byte apart is shown apart.
    const std::string shown = "Caf%E9 Quittung.txt";
    const std::string receipt = addDocument(projectId, latin1, KBSourceType::document, "Quittung über 12 Euro.");
    struct Case {
        std::string target;
        std::function<void(const nlohmann::json&)> check;
    };
    const std::vector<Case> cases = {
        {"/admin/documents?project=Default",
         [&](const nlohmann::json& body) {
             std::set<std::string> names;
             for (const auto& row : body["documents"]) names.insert(row["filename"].get<std::string>());
             EXPECT_EQ(names, (std::set<std::string>{"lease.txt", shown}));
         }},
        {"/admin/documents/" + receipt, [&](const nlohmann::json& body) { EXPECT_EQ(body["filename"], shown); }},
        {"/admin/search?q=Quittung",
         [&](const nlohmann::json& body) {
             ASSERT_FALSE(body.empty());
             EXPECT_NE(body.dump().find(receipt), std::string::npos) << body.dump();
             EXPECT_NE(body.dump().find(shown), std::string::npos) << body.dump();
         }},
    };
    for (const auto& c : cases) {
        auto response = admin("GET", c.target);
        ASSERT_EQ(response.status, 200) << c.target << " " << response.body;
        auto body = json(response);
        ASSERT_FALSE(body.is_discarded()) << c.target;
        EXPECT_NE(body, nlohmann::json::object()) << c.target;
        c.check(body);
    }
    // The row keeps its bytes, so the file it names stays reachable.
    EXPECT_EQ(APIServer::document(receipt)->filename, latin1);
}

TEST_F(AdminFaultAnswersTest, ARenamedEntryIsFoundByItsNewQuestion) {
    auto added = admin("POST", "/admin/qa", R"({"question":"When does the lease end?","answer":"In May."})");
    ASSERT_EQ(added.status, 200) << added.body;
    const std::string entry = json(added)["id"];
    auto response = admin("PATCH", "/admin/documents/" + entry, R"({"filename":"Until when does the lease run?"})");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(json(response)["filename"], "Until when does the lease run?");
    EXPECT_EQ(store.qaChunkText(entry), "Q: Until when does the lease run?\nA: In May.");
    auto list = json(admin("GET", "/admin/qa"));
    ASSERT_EQ(list["qa"].size(), 1u);
    EXPECT_EQ(list["qa"][0]["question"], "Until when does the lease run?");
    EXPECT_EQ(list["qa"][0]["answer"], "In May.");
}

// A folder the program may not write into: the rename is refused with a sentence that names
// the file and the cause, and the document keeps its name. Root writes past permissions, so
// there the folder is made immutable, where the file system lets it.
TEST_F(AdminFaultAnswersTest, ARenameInAFolderThatRefusesWritesNamesTheFile) {
    const fs::path folder = home.path() / "Locked";
    fs::create_directories(folder);
    writeFile(folder / "lease.txt", "The lease runs until May.");
    store.setDocumentSource(lease, (folder / "lease.txt").string(), std::nullopt);
    const bool root = ::geteuid() == 0;
    const std::string chattr = "chattr -f {} '" + folder.string() + "' 2>/dev/null";
    auto runChattr = [&](const char* flag) {
        std::string command = chattr;
        command.replace(command.find("{}"), 2, flag);
        return std::system(command.c_str()) == 0;
    };
    if (root) {
        if (!runChattr("+i"))
            GTEST_SKIP() << "this file system cannot make a folder immutable, and root writes past "
                            "permissions";
    } else {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    auto response = admin("PATCH", "/admin/documents/" + lease, R"({"filename":"contract.txt"})");
    if (root)
        runChattr("-i");
    else
        fs::permissions(folder, fs::perms::owner_all);
    EXPECT_EQ(response.status, 500) << response.body;
    const std::string error = json(response)["error"];
    const std::string start =
        "\xE2\x80\x9Clease.txt\xE2\x80\x9D could not be renamed to \xE2\x80\x9C"
        "contract.txt\xE2\x80\x9D: ";
    EXPECT_TRUE(error.starts_with(start)) << error;
    EXPECT_EQ(error, start + (root ? "Operation not permitted." : "Permission denied."));
    EXPECT_EQ(APIServer::document(lease)->filename, "lease.txt");
    EXPECT_TRUE(fs::exists(folder / "lease.txt"));
}

}  // namespace
}  // namespace kelvane
