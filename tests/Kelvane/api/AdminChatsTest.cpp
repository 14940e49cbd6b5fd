// The admin chat routes: sessions, their messages and pinned documents.
#include "KelvaneCore/services/LLMError.h"
#include "KelvaneCore/services/RequestContext.h"
#include "tests/Kelvane/api/AdminFixture.h"
#include "tests/Kelvane/api/OpenAIFixture.h"

#include "Kelvane/api/ChatAPIGate.h"
#include "Kelvane/api/OpenAPIDocument.h"
#include "tests/Kelvane/api/DescriptionCheck.h"
#include "Kelvane/localmodels/MLXClientError.h"

#include <atomic>
#include <future>
#include <thread>

#include <gmock/gmock.h>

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
    // A title that is no text is no title.
    EXPECT_EQ(bodyOf(admin("POST", "/admin/chats", R"({"project":"Chats","title":7})"))["title"], "New Chat");
    EXPECT_EQ(bodyOf(admin("POST", "/admin/chats", R"({"project":"Chats"})"))["title"], "New Chat");
    EXPECT_EQ(admin("POST", "/admin/chats", R"({"project":"Chats","smartSearchId":"none"})").status, 422);
    EXPECT_EQ(admin("POST", "/admin/chats", "[]").status, 400);
    EXPECT_EQ(admin("POST", "/admin/chats", R"({"project":"Nowhere"})").status, 404);

    EXPECT_EQ(bodyOf(admin("PATCH", "/admin/chats/" + id, R"({"title":"  "})"))["error"],
              "\"title\" must not be empty.");
    EXPECT_EQ(bodyOf(admin("PATCH", "/admin/chats/" + id, "[]"))["error"], "Body must be JSON with \"title\".");
    response = admin("PATCH", "/admin/chats/" + id, R"({"title":"Renamed"})");
    EXPECT_EQ(bodyOf(response)["title"], "Renamed");
    EXPECT_EQ(bodyOf(response)["updatedAt"], created["updatedAt"]);

    auto list = bodyOf(admin("GET", "/admin/chats?project=Chats"));
    EXPECT_EQ(list["projectId"], projectId);
    EXPECT_EQ(list["chats"].size(), 3u);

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
    EXPECT_EQ(bodyOf(admin("POST", path, JSON{{"docId", 5}, {"documentId", doc}}.dump()))["error"],
              "\"docId\" must be a text.");
    EXPECT_EQ(bodyOf(admin("POST", path, JSON{{"documentId", doc}}.dump()))["documents"], JSON::array({doc}));
    EXPECT_EQ(bodyOf(admin("POST", path, JSON{{"docId", doc}}.dump()))["documents"], JSON::array({doc}));
    EXPECT_EQ(admin("POST", path, R"({"docId":5})").status, 400);
    EXPECT_EQ(admin("POST", path, JSON{{"docId", foreign}}.dump()).status, 422);
    EXPECT_EQ(admin("POST", path, R"({"docId":"nope"})").status, 404);
    EXPECT_EQ(bodyOf(admin("DELETE", path + "/nope"))["documents"], JSON::array({doc}));
    EXPECT_EQ(bodyOf(admin("DELETE", path + "/" + doc))["documents"], JSON::array());
    EXPECT_EQ(admin("GET", "/admin/chats/nope/documents").status, 404);
}

class AdminChatAskTest : public AdminChatsTest {
protected:
    std::mutex clockMutex_;
    std::chrono::steady_clock::time_point fakeNow = std::chrono::steady_clock::now();
    std::atomic<int> sleeps{0};

    void SetUp() override {
        AdminChatsTest::SetUp();
        // Each poll moves the clock on by its pause: no test waits.
        APIServer::useChatAskTiming({[this] {
                                         std::lock_guard lock(clockMutex_);
                                         return fakeNow;
                                     },
                                     [this](std::chrono::milliseconds pause) {
                                         std::lock_guard lock(clockMutex_);
                                         fakeNow += pause;
                                         ++sleeps;
                                     }});
    }
    //! The steady clock, for a test whose answer the chat store's worker gives: a clock moved
    //! by the route's polls alone reaches the deadline before a worker under load has answered.
    void answersComeFromTheWorker() { APIServer::useChatAskTiming({}); }
    void TearDown() override {
        APIServer::useChatAskTiming({});
        ChatAPIGate::shared().release();
        AdminChatsTest::TearDown();
    }
    std::string newChat() { return bodyOf(admin("POST", "/admin/chats", R"({"project":"Chats"})"))["id"]; }
};

TEST_F(AdminChatAskTest, AnswersThroughTheChatStore) {
    answersComeFromTheWorker();
    const std::string id = newChat();
    auto response = admin("POST", "/admin/chats/" + id + "/messages", R"({"text":"  What is new? "})");
    ASSERT_EQ(response.status, 200) << response.body;
    auto body = bodyOf(response);
    EXPECT_EQ(body["chatId"], id);
    EXPECT_EQ(body["question"]["text"], "What is new?");
    EXPECT_EQ(body["answer"]["role"], "assistant");
    EXPECT_FALSE(ChatAPIGate::shared().busy()) << "released after the answer";
    EXPECT_EQ(bodyOf(admin("GET", "/admin/chats/" + id + "/messages"))["messages"].size(), 2u);
}

// A client generated from the description asks as the server reads it.
TEST_F(AdminChatAskTest, AGeneratedRequestIsAnswered) {
    answersComeFromTheWorker();
    const auto document = nlohmann::json::parse(OpenAPIDocument::json());
    const auto body = generatedBody(document, "post", "/admin/chats/{id}/messages", "What is new?");
    const std::string id = newChat();
    auto response = admin("POST", "/admin/chats/" + id + "/messages", body.dump());
    ASSERT_EQ(response.status, 200) << body.dump() << ": " << response.body;
    EXPECT_EQ(bodyOf(response)["question"]["text"], "What is new?");
}

TEST_F(AdminChatAskTest, RefusalsAndTimeLimits) {
    const std::string id = newChat();
    const std::string path = "/admin/chats/" + id + "/messages";
    EXPECT_EQ(admin("POST", path, R"({"text":" \n"})").status, 400);
    EXPECT_EQ(bodyOf(admin("POST", "/admin/chats/nope/messages", R"({"text":"q","onBusy":"wait"})"))["error"],
              "\"onBusy\" must be \"conflict\" or \"queue\".");
    EXPECT_EQ(admin("POST", "/admin/chats/nope/messages", R"({"text":"q"})").status, 404);

    ASSERT_TRUE(ChatAPIGate::shared().acquire());  // another API question holds the gate
    auto response = admin("POST", path, R"({"text":"q"})");
    EXPECT_EQ(response.status, 409);
    EXPECT_EQ(bodyOf(response)["busy"], true);
    EXPECT_EQ(sleeps.load(), 0);

    const std::vector<std::pair<std::string, int>> limits = {
        {R"(,"timeout":1)", 5}, {R"(,"timeout":5000)", 900}, {"", 180}};
    for (const auto& [timeout, seconds] : limits) {
        sleeps = 0;
        response = admin("POST", path, R"({"text":"q","onBusy":"QUEUE")" + timeout + "}");
        EXPECT_EQ(response.status, 504) << timeout;
        EXPECT_EQ(bodyOf(response)["error"], "Timed out waiting for the running answer to finish.");
        EXPECT_EQ(sleeps.load(), seconds * 2 + 1) << timeout;
    }
    EXPECT_TRUE(ChatAPIGate::shared().busy()) << "a queued request never frees a gate it did not take";
}

// A busy chat refuses a question that does not wait before its body is built into values
// (its text was copied four times first): only a top-level "onBusy" counts then.
TEST_F(AdminChatAskTest, ABusyChatRefusesOnTheBodysOnBusyAlone) {
    const std::string id = newChat();
    const std::string path = "/admin/chats/" + id + "/messages";
    ASSERT_TRUE(ChatAPIGate::shared().acquire());  // another API question holds the gate
    struct Case {
        const char* name;
        std::string path;
        std::string body;
        int status;
    };
    const std::vector<Case> cases = {
        {"no onBusy", path, R"({"text":"q"})", 409},
        {"onBusy only nested", path, R"({"text":"q","docIds":[],"extra":{"onBusy":"queue"}})", 409},
        {"no text, busy", path, R"({"onBusy":"conflict"})", 409},
        {"not JSON", path, "text", 409},
        {"no such chat", "/admin/chats/nope/messages", R"({"text":"q"})", 404},
        {"waits", path, R"({"text":"q","onBusy":"Queue","timeout":1})", 504},
    };
    for (const auto& c : cases) {
        const auto response = admin("POST", c.path, c.body);
        EXPECT_EQ(response.status, c.status) << c.name << ": " << response.body;
    }
}

TEST_F(AdminChatAskTest, AQuestionThatWasNotStoredIsAConflict) {
    const std::string id = newChat();
    execSQL("CREATE TRIGGER refuse BEFORE INSERT ON chat_messages BEGIN SELECT RAISE(ABORT, 'refused'); END");
    auto response = admin("POST", "/admin/chats/" + id + "/messages", R"({"text":"q"})");
    EXPECT_EQ(response.status, 409) << response.body;
    EXPECT_EQ(bodyOf(response)["busy"], true);
    EXPECT_THAT(bodyOf(response)["error"].get<std::string>(), ::testing::StartsWith("The question was not stored"));
    EXPECT_FALSE(ChatAPIGate::shared().busy());
}

TEST_F(AdminChatAskTest, AnAnswerThatDidNotComeIsNoSuccess) {
    answersComeFromTheWorker();
    struct Case {
        std::string name;
        std::function<RAGEngine::Answer()> hook;
        std::string refusal;  // a trigger on the messages, or none
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"failed", []() -> RAGEngine::Answer { throw Error("The language model is not reachable."); }, "", 500,
         "The language model is not reachable."},
        {"stopped", []() -> RAGEngine::Answer { throw CancellationError(); }, "", 409,
         "The answer was stopped before it was done."},
        // What failed names the status, as on /ask and the model routes.
        {"an empty store", []() -> RAGEngine::Answer { throw RAGError(RAGError::Case::emptyKnowledgeBase); }, "", 422,
         std::string(RAGError::description(RAGError::Case::emptyKnowledgeBase))},
        {"nothing matched", []() -> RAGEngine::Answer { throw RAGError(RAGError::Case::nothingRelevant); }, "", 422,
         std::string(RAGError::description(RAGError::Case::nothingRelevant))},
        {"a busy model", []() -> RAGEngine::Answer { throw LLMError::httpError(429, "slow down", std::string("7")); },
         "", 429, LLMError::httpError(429, "slow down", std::string("7")).what()},
        {"a refused key", []() -> RAGEngine::Answer { throw LLMError::unauthorized(403); }, "", 502,
         LLMError::unauthorized(403).what()},
        {"a model server that is down",
         []() -> RAGEngine::Answer { throw LLMError::unreachable("http://127.0.0.1:9", "served-model"); }, "", 503,
         LLMError::unreachable("http://127.0.0.1:9", "served-model").what()},
        {"answer not stored",
         [] {
             RAGEngine::Answer a;
             a.text = "lost";
             return a;
         },
         "CREATE TRIGGER refuse BEFORE INSERT ON chat_messages WHEN NEW.role = 'assistant' "
         "BEGIN SELECT RAISE(ABORT, 'refused'); END",
         500, "The answer could not be stored."},
    };
    for (const auto& c : cases) {
        const std::string id = newChat();
        answerHook = c.hook;
        if (!c.refusal.empty()) execSQL(c.refusal);
        auto response = admin("POST", "/admin/chats/" + id + "/messages", R"({"text":"q"})");
        if (!c.refusal.empty()) execSQL("DROP TRIGGER refuse");
        EXPECT_EQ(response.status, c.status) << c.name << ": " << response.body;
        EXPECT_EQ(bodyOf(response)["error"], c.error) << c.name;
        EXPECT_EQ(bodyOf(response)["chatId"], id) << c.name;
        if (c.status == 429) {
            EXPECT_EQ(response.headers["retry-after"], "7") << c.name;
        }
        EXPECT_FALSE(ChatAPIGate::shared().busy()) << c.name;
    }
}

// An answer the model broke off (an error event, a dropped connection, a time-out) keeps its
// text, marked as cut off with the reason, and is no success.
TEST_F(AdminChatAskTest, ACutOffAnswerKeepsItsTextMarked) {
    answersComeFromTheWorker();
    const std::vector<LLMError> endings = {
        LLMError::interrupted(429, "rate limit", "The invoice", std::string("7")),
        LLMError::interrupted(502, "transfer closed with outstanding read data remaining", "The invoice"),
        LLMError::timedOut(60, "The invoice"),
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.what());
        const std::string id = newChat();
        answerHook = [ending]() -> RAGEngine::Answer { throw ending; };
        auto response = admin("POST", "/admin/chats/" + id + "/messages", R"({"text":"Which invoice?"})");
        EXPECT_EQ(response.status, 502) << response.body;
        const auto body = bodyOf(response);
        EXPECT_EQ(body["cutOff"], true);
        EXPECT_EQ(body["error"], ending.what());
        const std::string stored = std::string("The invoice") + "\n\n\xE2\x9D\x8C Cut off: " + ending.what();
        EXPECT_EQ(body["answer"]["text"], stored);
        const auto messages = bodyOf(admin("GET", "/admin/chats/" + id + "/messages"))["messages"];
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[1]["text"], stored);
    }
}

// A model that never answers: the question that timed out stops its answer, as the window's
// Stop does, and the chat takes the next question at once instead of staying busy.
TEST_F(AdminChatAskTest, AnAnswerPastTheTimeOutIsStoppedAndFreesTheChat) {
    const std::string id = newChat();
    answerHook = []() -> RAGEngine::Answer {
        // Hangs as a model call does until its request is stopped (bounded, so a chat that
        // is never stopped fails the test instead of hanging it).
        const auto* context = RequestContext::bound();
        if (!context) throw Error("no request context");
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!context->stop.stop_requested() && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (context->stop.stop_requested()) throw CancellationError();
        RAGEngine::Answer late;
        late.text = "late";
        return late;
    };
    const std::string path = "/admin/chats/" + id + "/messages";
    auto response = admin("POST", path, R"({"text":"first","timeout":1})");
    EXPECT_EQ(response.status, 504) << response.body;
    EXPECT_EQ(bodyOf(response)["error"], "The answer took longer than the timeout and was stopped.");
    EXPECT_FALSE(ChatAPIGate::shared().busy());

    answerHook = [] {
        RAGEngine::Answer answer;
        answer.text = "second answered";
        return answer;
    };
    response = admin("POST", path, R"({"text":"second"})");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(bodyOf(response)["answer"]["text"], "second answered");
    // The first question stays in the chat with its stopped answer.
    const auto messages = bodyOf(admin("GET", path))["messages"];
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0]["text"], "first");
    EXPECT_EQ(messages[1]["text"], "The answer was stopped.");
}

// A chat deleted while its answer runs: the answer is stopped at once, so the model is not
// kept busy for a chat that is gone and the next chat's question is taken.
TEST_F(AdminChatAskTest, DeletingAChatWhileItsAnswerRunsStopsTheAnswer) {
    // The real clock: the question's own time-out must not be what stops the answer.
    APIServer::useChatAskTiming({});
    const std::string id = newChat();
    std::atomic<bool> entered{false};
    std::atomic<bool> stopped{false};
    answerHook = [&]() -> RAGEngine::Answer {
        const auto* context = RequestContext::bound();
        if (!context) throw Error("no request context");
        entered = true;
        // Bounded, so an answer that is never stopped fails the test instead of hanging it.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!context->stop.stop_requested() && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stopped = context->stop.stop_requested();
        if (stopped) throw CancellationError();
        RAGEngine::Answer late;
        late.text = "late";
        return late;
    };
    auto asked = std::async(std::launch::async, [&] {
        return admin("POST", "/admin/chats/" + id + "/messages", R"({"text":"first","timeout":60})");
    });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!entered && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(entered.load()) << "the answer never started";

    EXPECT_EQ(admin("DELETE", "/admin/chats/" + id).status, 200);
    const auto answered = asked.get();
    EXPECT_TRUE(stopped.load()) << "the answer of the deleted chat went on";
    // The caller is told its chat is gone, not that the model was busy.
    EXPECT_EQ(answered.status, 404) << answered.body;
    EXPECT_EQ(bodyOf(answered)["error"], "No chat with this id.");

    answerHook = [] {
        RAGEngine::Answer answer;
        answer.text = "second answered";
        return answer;
    };
    const auto response = admin("POST", "/admin/chats/" + newChat() + "/messages", R"({"text":"second"})");
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(bodyOf(response)["answer"]["text"], "second answered");
}

// The same with a model server on loopback that takes the question and never answers: the
// time-out ends the model's request, and the next question is admitted.
class AdminChatHangingModelTest : public OpenAIFixture {
protected:
    std::mutex clockMutex_;
    std::chrono::steady_clock::time_point fakeNow = std::chrono::steady_clock::now();
    void SetUp() override {
        OpenAIFixture::SetUp();
        makeStore("Chats");
        APIServer::useAdminChatStore(chat.get());
        // A poll passes its pause at once, but only after the model has the request.
        APIServer::useChatAskTiming({[this] {
                                         std::lock_guard lock(clockMutex_);
                                         return fakeNow;
                                     },
                                     [this](std::chrono::milliseconds pause) {
                                         eventually([this] { return !model.requests().empty(); });
                                         std::lock_guard lock(clockMutex_);
                                         fakeNow += pause;
                                     }});
        answerHook = [this] {
            RequestContext fresh;
            RAGEngine::Answer answer;
            answer.text = client
                              ->chatDetailed(RequestContext::boundOr(fresh), std::nullopt, "q", std::nullopt, "", {},
                                             std::nullopt, {})
                              .text;
            return answer;
        };
    }
    //! The steady clock, for a test whose answer the chat store's worker gives: a clock moved
    //! by the route's polls alone reaches the deadline before a worker under load has answered.
    void answersComeFromTheWorker() { APIServer::useChatAskTiming({}); }
    void TearDown() override {
        APIServer::useChatAskTiming({});
        ChatAPIGate::shared().release();
        APIServer::useAdminChatStore(nullptr);
        OpenAIFixture::TearDown();
    }
};

TEST_F(AdminChatHangingModelTest, ATimedOutQuestionEndsTheModelRequestAndFreesTheChat) {
    auto hanging = FakeChatServer::sse({"data: " + piece("never")});
    // Long past the time-out; bounded, so a request that is never ended fails the test instead of hanging it.
    hanging.pauseBeforeEachPiece = std::chrono::seconds(30);
    model.setReply(hanging);
    const std::string id = bodyOf(admin("POST", "/admin/chats", R"({"project":"Chats"})"))["id"];
    const std::string path = "/admin/chats/" + id + "/messages";
    auto response = admin("POST", path, R"({"text":"first","timeout":5})");
    EXPECT_EQ(response.status, 504) << response.body;
    EXPECT_TRUE(eventually([this] { return model.repliesLeftEarly() == 1; })) << "the model's request was ended";

    replyPlain("second answered");
    response = admin("POST", path, R"({"text":"second"})");
    EXPECT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(bodyOf(response)["answer"]["text"], "second answered");
}

// A store deleted while one of its chats is answering, through the API or the window's delete:
// the model's request ends at once, so the model is not kept busy for a chat that is gone, and
// the waiting question is told so.
TEST_F(AdminChatHangingModelTest, DeletingTheStoreOfAnAnsweringChatEndsTheModelRequest) {
    // The real clock: the question's own time-out must not be what ends the request.
    APIServer::useChatAskTiming({});
    struct Case {
        std::string name;
        std::string store;
        std::function<void(const std::string& storeId)> deleteStore;
    };
    const std::vector<Case> cases = {
        {"DELETE /admin/projects", "Asked",
         [this](const std::string& storeId) { EXPECT_EQ(admin("DELETE", "/admin/projects/" + storeId).status, 200); }},
        {"the window's delete", "Shown", [this](const std::string& storeId) { manager->deleteProject(storeId); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string storeId = makeStore(c.store);
        auto hanging = FakeChatServer::sse({"data: " + piece("never")});
        // Long past the wait below; bounded, so a request that is never ended fails the test instead of hanging it.
        hanging.pauseBeforeEachPiece = std::chrono::seconds(30);
        model.setReply(hanging);
        const auto asksBefore = model.requests().size();
        const auto endedBefore = model.repliesLeftEarly();
        const std::string id = bodyOf(admin("POST", "/admin/chats", nlohmann::json{{"project", c.store}}.dump()))["id"];
        auto asked = std::async(std::launch::async, [&] {
            return admin("POST", "/admin/chats/" + id + "/messages", R"({"text":"first","timeout":60})");
        });
        ASSERT_TRUE(eventually([&] { return model.requests().size() > asksBefore; }))
            << "the model never got the question";

        c.deleteStore(storeId);
        EXPECT_TRUE(eventually([&] { return model.repliesLeftEarly() == endedBefore + 1; }))
            << "the model's request went on";
        const auto answered = asked.get();
        EXPECT_EQ(answered.status, 404) << answered.body;
        EXPECT_EQ(bodyOf(answered)["error"], "No chat with this id.");
    }
}

}  // namespace
}  // namespace kelvane
