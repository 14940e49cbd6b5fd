// Every route that takes a name, tried with the one table of names: each name is refused with
// the same sentence or kept as the same name at every route; a shortened name still takes
// versions, and names one byte apart download under different names.
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/TextEnds.h"
#include "platform/paths/AtomicFile.h"
#include "tests/Kelvane/api/AdminFixture.h"
#include "tests/support/NameInputs.h"

#include <gmock/gmock.h>

namespace kelvane {
namespace {

using testing::AdminFixture;
using testing::NameInput;
using testing::nameInputs;
using testing::writeFile;

class NameRuleTest : public AdminFixture {
protected:
    //! The body `{member: given, ...rest}`; written by hand where JSON cannot carry the name.
    static std::string body(const std::string& member, const NameInput& input,
                            nlohmann::json rest = nlohmann::json::object()) {
        if (input.inJSON) {
            rest[member] = input.given;
            return rest.dump();
        }
        std::string text = rest.dump();
        text.pop_back();
        return text + (rest.empty() ? "" : ",") + "\"" + member + "\":\"" + input.given + "\"}";
    }
    static std::string base64(const std::string& text) {
        static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        for (std::size_t i = 0; i < text.size(); i += 3) {
            const std::size_t n = std::min<std::size_t>(3, text.size() - i);
            unsigned v = 0;
            for (std::size_t j = 0; j < 3; ++j) v = (v << 8) | (j < n ? static_cast<unsigned char>(text[i + j]) : 0u);
            for (std::size_t j = 0; j < 4; ++j) out += j <= n ? alphabet[(v >> (18 - 6 * j)) & 63] : '=';
        }
        return out;
    }
};

TEST_F(NameRuleTest, EveryRouteRefusesOrKeepsANameAlike) {
    // What each route stores, read back from the database; and the status it refuses a blank with.
    struct Route {
        std::string name;
        std::string member;
        int refusal;
        std::function<testing::Response(const NameInput&, const std::string& store)> send;
        std::function<std::optional<std::string>(const testing::Response&, const std::string& store)> stored;
        //! An answer is blank or not as a name is, but it is no name: it is kept whole.
        bool shortened = true;
    };
    auto onlyDocument = [this](const testing::Response&, const std::string& store) -> std::optional<std::string> {
        const auto documents = this->store.listDocuments(store, std::nullopt);
        if (documents.size() != 1) return std::nullopt;
        return documents[0].filename;
    };
    auto onlyFolder = [this](const testing::Response&, const std::string& store) -> std::optional<std::string> {
        const auto folders = this->store.listFolders(store);
        if (folders.size() != 1) return std::nullopt;
        return folders[0].name;
    };
    int uploads = 0;
    const std::vector<Route> routes = {
        {"upload", "filename", 400,
         [&](const NameInput& input, const std::string& store) {
             return admin("POST", "/admin/documents",
                          body("filename", input,
                               {{"mimeType", "text/plain"},
                                {"data", base64("upload " + std::to_string(++uploads))},
                                {"project", store}}));
         },
         onlyDocument},
        {"document rename", "filename", 422,
         [&](const NameInput& input, const std::string& store) {
             const std::string doc = addDocument(store, "start.txt");
             return admin("PATCH", "/admin/documents/" + doc, body("filename", input));
         },
         [this](const testing::Response& response, const std::string& store) -> std::optional<std::string> {
             const auto documents = this->store.listDocuments(store, std::nullopt);
             if (documents.size() != 1 || response.status != 200) return std::nullopt;
             return documents[0].filename;
         }},
        {"folder create", "name", 400,
         [&](const NameInput& input, const std::string& store) {
             return admin("POST", "/admin/folders", body("name", input, {{"project", store}}));
         },
         onlyFolder},
        {"folder rename", "name", 422,
         [&](const NameInput& input, const std::string& store) {
             this->store.createFolder(store, std::nullopt, "Start", "F-" + store, std::chrono::system_clock::now(),
                                      std::nullopt, std::nullopt, {}, std::nullopt);
             return admin("PATCH", "/admin/folders/F-" + store, body("name", input));
         },
         [this](const testing::Response& response, const std::string& store) -> std::optional<std::string> {
             const auto folders = this->store.listFolders(store);
             if (folders.size() != 1 || response.status != 200) return std::nullopt;
             return folders[0].name;
         }},
        {"store create", "name", 400,
         [&](const NameInput& input, const std::string&) {
             return admin("POST", "/admin/projects", body("name", input));
         },
         [this](const testing::Response& response, const std::string&) -> std::optional<std::string> {
             if (response.status != 200) return std::nullopt;
             auto project = this->store.project(json(response)["id"].get<std::string>());
             if (!project) return std::nullopt;
             return project->name;
         }},
        {"store rename", "name", 400,
         [&](const NameInput& input, const std::string& store) {
             return admin("PATCH", "/admin/projects/" + store, body("name", input));
         },
         [this](const testing::Response& response, const std::string& store) -> std::optional<std::string> {
             if (response.status != 200) return std::nullopt;
             return this->store.project(store)->name;
         }},
        {"question", "question", 400,
         [&](const NameInput& input, const std::string& store) {
             return admin("POST", "/admin/qa", body("question", input, {{"answer", "Yes."}, {"project", store}}));
         },
         onlyDocument},
        {"answer", "answer", 400,
         [&](const NameInput& input, const std::string& store) {
             return admin("POST", "/admin/qa", body("answer", input, {{"question", "Who?"}, {"project", store}}));
         },
         [this](const testing::Response& response, const std::string& store) -> std::optional<std::string> {
             if (response.status != 200) return std::nullopt;
             const auto documents = this->store.listDocuments(store, std::nullopt);
             if (documents.size() != 1) return std::nullopt;
             const std::string text = this->store.qaChunkText(documents[0].id).value_or("");
             return text.substr(text.find("\nA: ") + 4);
         },
         false},
        {"smart folder", "name", 400,
         [&](const NameInput& input, const std::string& store) {
             return admin("POST", "/admin/smart-searches", body("name", input, {{"query", "tax"}, {"project", store}}));
         },
         [this](const testing::Response&, const std::string& store) -> std::optional<std::string> {
             const auto searches = this->store.listSmartSearches(store);
             if (searches.size() != 1) return std::nullopt;
             return searches[0].name;
         }},
        {"chat rename", "title", 400,
         [&](const NameInput& input, const std::string& store) {
             this->store.createSession("C-" + store, store, "Start", std::nullopt);
             return admin("PATCH", "/admin/chats/C-" + store, body("title", input));
         },
         [this](const testing::Response& response, const std::string& store) -> std::optional<std::string> {
             const auto sessions = this->store.listSessions(store);
             if (sessions.size() != 1 || response.status != 200) return std::nullopt;
             return sessions[0].title;
         },
         // A chat's title is no file's name: it is kept whole.
         false},
    };
    APIServer::useAdminChatStore(chat.get());

    int stores = 0;
    for (const auto& route : routes) {
        for (const auto& input : nameInputs()) {
            SCOPED_TRACE(route.name + " \xC2\xB7 " + input.label);
            const std::string projectId = makeStore("Store " + std::to_string(++stores));
            const auto response = route.send(input, projectId);
            const auto stored = route.stored(response, projectId);
            if (!input.inJSON) {
                // No JSON carries it: the body is refused as one, and nothing is written.
                EXPECT_EQ(response.status, 400) << response.body;
                EXPECT_NE(stored, input.kept);
            } else if (!input.kept) {
                EXPECT_EQ(response.status, route.refusal) << response.body;
                EXPECT_EQ(json(response)["error"], givenname::blankRefusal(route.member));
            } else {
                EXPECT_EQ(response.status, 200) << response.body.substr(0, 300);
                EXPECT_EQ(stored, route.shortened ? input.kept : trimmedWhiteSpace(input.given));
            }
        }
    }
    APIServer::useAdminChatStore(nullptr);
}

TEST_F(NameRuleTest, AShortenedRenameStillTakesAVersionAndAnActivation) {
    const std::string projectId = makeStore("Default");
    const std::string doc = addDocument(projectId, "Notes.txt", KBSourceType::document, "old content");
    writeFile(files.storedFileURL(doc, "Notes.txt"), "old content");

    auto response =
        admin("PATCH", "/admin/documents/" + doc, nlohmann::json{{"filename", std::string(300, 'N') + ".txt"}}.dump());
    ASSERT_EQ(response.status, 200) << response.body.substr(0, 300);
    const std::string name = json(response)["filename"];
    EXPECT_EQ(name, std::string(251, 'N') + ".txt");

    response = admin("POST", "/admin/documents/" + doc + "/versions", R"({"data":"bmV3IGNvbnRlbnQ="})");
    ASSERT_EQ(response.status, 200) << response.body.substr(0, 300);
    auto rows = store.versions(doc);
    ASSERT_EQ(rows.size(), 2u);
    const std::string older = rows[0].isActive ? rows[1].id : rows[0].id;
    EXPECT_EQ(platform::AtomicFile::read(files.storedFileURL(doc, name)), "new content");

    response = admin("POST", "/admin/documents/" + doc + "/versions/" + older + "/activate");
    ASSERT_EQ(response.status, 200) << response.body.substr(0, 300);
    response = admin("GET", "/admin/documents/" + doc + "/content");
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "old content");
    EXPECT_LE(response.headers["content-disposition"].size(), 1024u);
}

TEST_F(NameRuleTest, NamesOneByteApartDownloadUnderTwoNamesAndALongOneInASmallHeader) {
    const std::string projectId = makeStore("Default");
    std::map<std::string, std::string> disposition;
    // The last one was stored before names were shortened.
    for (const std::string& name :
         std::vector<std::string>{"r\xE8gle.txt", "r\xE9gle.txt", std::string(150000, 'N') + ".txt"}) {
        const std::string doc = addDocument(projectId, name);
        writeFile(files.storedFileURL(doc, "x.txt"), "text");
        auto response = admin("GET", "/admin/documents/" + doc + "/content");
        ASSERT_EQ(response.status, 200) << response.body;
        disposition[name] = response.headers["content-disposition"];
        EXPECT_LE(disposition[name].size(), 1024u);
    }
    // What curl -OJ saves under: the plain name.
    EXPECT_THAT(disposition["r\xE8gle.txt"], ::testing::HasSubstr("filename=\"r_E8gle.txt\""));
    EXPECT_THAT(disposition["r\xE9gle.txt"], ::testing::HasSubstr("filename=\"r_E9gle.txt\""));
    EXPECT_THAT(disposition["r\xE8gle.txt"], ::testing::HasSubstr("filename*=UTF-8''r%EF%BF%BDgle.txt"));
}

}  // namespace
}  // namespace kelvane
