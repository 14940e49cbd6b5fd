// The request-log fixture with a knowledge-base manager of the test's own on the same
// store, installed as the admin handlers' manager. Requests go out from a helper thread
// while this one serves the main executor, as the manager's steps need it.
#pragma once

#include "Kelvane/chat/ChatStore.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/window/MainViewChats.h"
#include "KelvaneCore/store/Sql.h"
#include "tests/Kelvane/api/RequestLogFixture.h"

#include <future>

namespace kelvane::testing {

class AdminFixture : public RequestLogFixture {
protected:
    CloudSyncService sync;
    std::unique_ptr<ChatStore> chat;
    std::unique_ptr<KnowledgeBaseManager> manager;
    std::mutex embedMutex;
    std::vector<std::string> embeddedTexts;
    //! What the chat's answer engine does; an empty answer at once when unset.
    std::function<RAGEngine::Answer()> answerHook;

    void SetUp() override {
        RequestLogFixture::SetUp();
        ChatStore::Collaborators c;
        c.settings = &settings;
        c.sync = &sync;
        c.debugLog = &debugLog;
        c.answerEngine = [this](const RAGEngine::AnswerRequest&, const RAGEngine::Environment&) {
            return answerHook ? answerHook() : RAGEngine::Answer{};
        };
        static MainViewChats frontChats;  // the window in front, as in the program
        c.window = &frontChats;
        chat = std::make_unique<ChatStore>(store, c);
        KnowledgeBaseManager::Collaborators m;
        m.settings = &settings;
        m.group = &group;
        m.sync = &sync;
        m.debugLog = &debugLog;
        m.chat = chat.get();
        m.files = &files;
        m.removeMailSettings = [](const std::string&) {};
        m.embed = [this](const std::vector<std::string>& texts) {
            std::lock_guard lock(embedMutex);
            std::vector<std::vector<float>> out;
            for (const auto& text : texts) {
                embeddedTexts.push_back(text);
                out.push_back({1.0f, 0.0f, 0.0f});
            }
            return out;
        };
        m.embeddingModel = [] { return std::string("test-model"); };
        // The answers and the searches take the manager's model, as in the program.
        CoreServices::embeddingModelId = [] { return std::string("test-model"); };
        manager = std::make_unique<KnowledgeBaseManager>(store, m);
        settle();
        APIServer::useAdminManager(manager.get());
        startServer();
    }

    void TearDown() override {
        settle();
        APIServer::useAdminManager(nullptr);
        RequestLogFixture::TearDown();
        manager.reset();
        chat.reset();
        CoreServices::embeddingModelId = nullptr;
    }

    void settle() {
        while ((manager && manager->runningTasks() > 0) || (chat && chat->runningTasks() > 0)) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        MainExecutor::shared().drain();
    }

    //! One admin request; the main executor is served until its answer arrived, and then
    //! until the work it started is done unless `settleAfter` is false.
    Response admin(const std::string& method, const std::string& target, const std::string& body = "",
                   bool settleAfter = true) {
        std::string request = method + " " + target + " HTTP/1.1\r\nX-API-Key: " + adminKey +
                              "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        auto future = std::async(std::launch::async, [this, request] { return roundTrip(port, request); });
        while (future.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            MainExecutor::shared().drain();
        auto response = future.get();
        if (settleAfter) settle();
        return response;
    }

    static nlohmann::json json(const Response& response) {
        return nlohmann::json::parse(response.body, nullptr, false);
    }
    //! The same, for tests that name the JSON type `json`.
    static nlohmann::json bodyOf(const Response& response) { return json(response); }

    //! A second connection to the database file, for refusals a test needs.
    void execSQL(const std::string& statement) {
        auto db = sql::Db::open(store.dataFolder() / "KnowledgeBase.sqlite");
        // The store may still be writing what the request before set off (a new version's reading).
        db.exec("PRAGMA busy_timeout = 30000");
        db.exec(statement);
    }

    std::string addDocument(const std::string& projectId, const std::string& filename,
                            KBSourceType type = KBSourceType::document, const std::string& text = "Some text.") {
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.addDocument(id, projectId, kelvane::testing::storedName(filename), type, 10, "test-model", std::nullopt,
                          std::nullopt, std::chrono::system_clock::now());
        store.insertChunks(id, projectId, {{0, std::nullopt, text, {1.0f, 0.0f, 0.0f}}}, {});
        return id;
    }
};

}  // namespace kelvane::testing
