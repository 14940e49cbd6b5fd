// The admin chat routes: sessions, their messages and pinned documents.
#include "tests/Kelvane/api/AdminFixture.h"

#include "Kelvane/api/ChatAPIGate.h"

namespace kelvane {
namespace {

using namespace kelvane::testing;
using JSON = nlohmann::json;

class AdminChatsTest : public AdminFixture {
protected:
    std::string projectId;
    void SetUp() override {
        AdminFixture::SetUp();
        projectId = makeStore("Chats");
        APIServer::useAdminChatStore(chat.get());
    }
    void TearDown() override {
        APIServer::useAdminChatStore(nullptr);
        AdminFixture::TearDown();
    }
};

TEST(ChatGateTest, GateAndPins) {
    ChatAPIGate gate;
    EXPECT_TRUE(gate.acquire());
    EXPECT_FALSE(gate.acquire());
    gate.release();
    EXPECT_TRUE(gate.acquire());

    ChatFocusStore pins;
    EXPECT_TRUE(pins.docIds("S").empty());
    pins.add("D1", "S");
    pins.add("D2", "S");
    EXPECT_EQ(pins.add("D1", "S"), (std::vector<std::string>{"D1", "D2"}));
    EXPECT_EQ(pins.remove("D1", "S"), (std::vector<std::string>{"D2"}));
    EXPECT_TRUE(pins.remove("X", "T").empty());
    EXPECT_EQ(pins.docIdsBySession().count("T"), 1u) << "a remove leaves an entry";
    pins.clear("S");
    EXPECT_EQ(pins.docIdsBySession().count("S"), 0u);
}

TEST_F(AdminChatsTest, CreateRenameListAndDelete) {
    auto response = admin("POST", "/admin/chats", R"({"project":"Chats","title":"  Plans \n"})");
    ASSERT_EQ(response.status, 200) << response.body;
    auto created = bodyOf(response);
    const std::string id = created["id"];
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(created["title"], "Plans");
    EXPECT_FALSE(created.contains("smartSearchId"));
    EXPECT_EQ(bodyOf(admin("POST", "/admin/chats", R"({"project":"Chats","title":7})"))["title"], "New Chat");
    EXPECT_EQ(admin("POST", "/admin/chats", R"({"project":"Chats","smartSearchId":"none"})").status, 422);
    EXPECT_EQ(admin("POST", "/admin/chats", "[]").status, 400);
    EXPECT_EQ(admin("POST", "/admin/chats", R"({"project":"Nowhere"})").status, 404);

    EXPECT_EQ(bodyOf(admin("PATCH", "/admin/chats/" + id, R"({"title":"  "})"))["error"],
              "Body must be JSON with \"title\".");
    response = admin("PATCH", "/admin/chats/" + id, R"({"title":"Renamed"})");
    EXPECT_EQ(bodyOf(response)["title"], "Renamed");
    EXPECT_EQ(bodyOf(response)["updatedAt"], created["updatedAt"]);

    auto list = bodyOf(admin("GET", "/admin/chats?project=Chats"));
    EXPECT_EQ(list["projectId"], projectId);
    EXPECT_EQ(list["chats"].size(), 2u);

    ChatMessage message;
    message.id = "M1";
    message.sessionId = id;
    message.role = ChatRole::assistant;
    message.text = "Hello";
    message.sourcesJSON = "{broken";
    message.createdAt = std::chrono::system_clock::now();
    store.addMessage(message, false);
    auto messages = bodyOf(admin("GET", "/admin/chats/" + id + "/messages"));
    ASSERT_EQ(messages["messages"].size(), 1u);
    EXPECT_EQ(messages["messages"][0]["role"], "assistant");
    EXPECT_FALSE(messages["messages"][0].contains("sources"));
    EXPECT_FALSE(messages["messages"][0].contains("hasImage"));

    EXPECT_EQ(bodyOf(admin("DELETE", "/admin/chats/" + id)), JSON({{"deleted", id}}));
    EXPECT_TRUE(sync.recentLocalDeletions.count(projectId + "|" + id));
    EXPECT_EQ(bodyOf(admin("DELETE", "/admin/chats/" + id))["error"], "No chat with this id.");
    EXPECT_EQ(admin("GET", "/admin/chats/" + id + "/messages").status, 404);
}

TEST_F(AdminChatsTest, PinnedDocuments) {
    const std::string id = bodyOf(admin("POST", "/admin/chats", R"({"project":"Chats"})"))["id"];
    const std::string doc = addDocument(projectId, "pinned.txt");
    const std::string foreign = addDocument(makeStore("Other"), "other.txt");
    const std::string path = "/admin/chats/" + id + "/documents";
    EXPECT_EQ(bodyOf(admin("GET", path)), JSON({{"chatId", id}, {"documents", JSON::array()}}));
    EXPECT_EQ(bodyOf(admin("POST", path, JSON{{"docId", 5}, {"documentId", doc}}.dump()))["documents"],
              JSON::array({doc}));
    EXPECT_EQ(bodyOf(admin("POST", path, JSON{{"docId", doc}}.dump()))["documents"], JSON::array({doc}));
    EXPECT_EQ(admin("POST", path, R"({"docId":5})").status, 400);
    EXPECT_EQ(admin("POST", path, JSON{{"docId", foreign}}.dump()).status, 422);
    EXPECT_EQ(admin("POST", path, R"({"docId":"nope"})").status, 404);
    EXPECT_EQ(bodyOf(admin("DELETE", path + "/nope"))["documents"], JSON::array({doc}));
    EXPECT_EQ(bodyOf(admin("DELETE", path + "/" + doc))["documents"], JSON::array());
    EXPECT_EQ(admin("GET", "/admin/chats/nope/documents").status, 404);
}

}  // namespace
}  // namespace kelvane
