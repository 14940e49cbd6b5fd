// Fixture of the manager tests: a real store on a fresh home, private settings (standard
// and group suites), logs, stored-file area, bridge, sync service and chat store of the
// test's own, a vault session of the test's own on a clock the test moves, and an embedder that records its texts.
// Tests drain the main executor until the manager's tasks have ended; blocking operations
// run on a helper thread meanwhile.
#pragma once

#include "Kelvane/chat/ChatStore.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/FileProviderBridge.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/VaultSession.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/window/MainViewChats.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/Sql.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::testing {

inline const std::string storeA = "A1000000-0000-4000-8000-000000000001";
inline const std::string storeB = "B2000000-0000-4000-8000-000000000002";
inline const std::string storeV = "C3000000-0000-4000-8000-000000000003";

struct ManagerFixture : ::testing::Test {
    TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    SettingsStore group{home.path() / "group.json", nullptr};
    LogManager log{home.path() / "logs", "com.oskadel.kelvane.test.log"};
    DebugLog debugLog{settings, home.path() / "logs" / "debug.log"};
    KnowledgeBaseStore store{home.path() / "kb"};
    StoredFiles files{
        {home.path() / "kb" / "KnowledgeBaseFiles", &store, &settings, &debugLog, home.path() / "private"}};
    //! Dormant like the application's; a test that starts it gets its signal without the wait.
    FileProviderBridge bridge{{home.path() / "kb" / "FileProvider" / "revision", &debugLog, nullptr,
                               [](std::chrono::milliseconds, std::stop_token) { return true; }}};
    CloudSyncService sync{store};
    std::vector<CloudSyncService::PendingChange> queued;
    MainViewState view{settings};
    MainViewChats viewChats{&view};
    //! The session's clock; tests move it.
    Date clock = std::chrono::system_clock::now();
    std::unique_ptr<VaultSession> vault;
    std::vector<std::string> mailRemoved;

    std::mutex mutex;
    std::vector<std::string> embedded;
    bool embeddingFails = false;
    //! Called with each batch before it is embedded, outside the lock: a test holds a reading there.
    std::function<void(const std::vector<std::string>&)> beforeEmbedding;
    //! The manager's model id; emptied, the manager reads the embedding model from the settings.
    std::function<std::string()> embeddingModelId = [] { return std::string("test-model"); };

    std::unique_ptr<ChatStore> chat;
    std::unique_ptr<KnowledgeBaseManager> manager;

    void SetUp() override {
        CoreServices::reset();
        settings.set(SettingsKeys::debugLogEnabled, true);
        store.useSettings(&settings);
        sync.onQueued = [this](const CloudSyncService::PendingChange& change) { queued.push_back(change); };
        ChatStore::Collaborators c;
        c.settings = &settings;
        c.sync = &sync;
        c.window = &viewChats;
        c.log = &log;
        c.debugLog = &debugLog;
        c.answerEngine = [](const RAGEngine::AnswerRequest&, const RAGEngine::Environment&) {
            return RAGEngine::Answer{};
        };
        chat = std::make_unique<ChatStore>(store, c);
        VaultSession::Environment v;
        v.store = &store;
        v.chat = chat.get();
        v.settings = &settings;
        v.debugLog = &debugLog;
        v.files = &files;
        v.refresh = [this] {
            if (manager) manager->refresh();
        };
        // As in the program, though on the session's own queue, so that settling waits for it.
        v.resume = [this] {
            if (manager) manager->fortsetzenNachStart();
        };
        v.removeDecryptedCopies = [this](const std::string& id) { files.removeDecryptedCopies(id); };
        v.openFailed = [this](const std::string& id, const std::string& sentence) {
            if (!manager) return;
            manager->lastError.set(sentence);
            manager->lastErrorProjectId = id;
        };
        v.now = [this] {
            std::lock_guard lock(mutex);
            return clock;
        };
        vault = std::make_unique<VaultSession>(v);
    }
    void TearDown() override {
        settle();
        vault.reset();
        manager.reset();
        chat.reset();
        CoreServices::reset();
    }

    //! Starts the manager (its start task runs the migration and the first refresh).
    void startManager() {
        KnowledgeBaseManager::Collaborators c;
        c.settings = &settings;
        c.group = &group;
        c.sync = &sync;
        c.log = &log;
        c.debugLog = &debugLog;
        c.chat = chat.get();
        c.files = &files;
        c.bridge = &bridge;
        c.vault = vault.get();
        c.removeMailSettings = [this](const std::string& id) {
            std::lock_guard lock(mutex);
            mailRemoved.push_back(id);
        };
        c.embed = [this](const std::vector<std::string>& texts) {
            if (beforeEmbedding) beforeEmbedding(texts);
            std::lock_guard lock(mutex);
            if (embeddingFails) throw KBStoreError::sqlError("embedding failed");
            std::vector<std::vector<float>> out;
            for (const auto& t : texts) {
                embedded.push_back(t);
                out.push_back({1.0f, 0.0f, 0.0f});
            }
            return out;
        };
        c.embeddingModel = embeddingModelId;
        manager = std::make_unique<KnowledgeBaseManager>(store, c);
        settle();
    }

    void settle() {
        while ((manager && manager->runningTasks() > 0) || chat->runningTasks() > 0 || bridge.runningTasks() > 0 ||
               (vault && vault->runningTasks() > 0)) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        MainExecutor::shared().drain();
        files.sync();
    }
    //! Runs a blocking operation on a helper thread while this one serves the main executor.
    template <typename F>
    auto blocking(F work) {
        auto future = std::async(std::launch::async, std::move(work));
        while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        auto result = future.get();
        settle();
        return result;
    }

    std::string document(const std::string& projectId, const std::string& filename,
                         const std::string& text = "Some text of the document.") {
        const std::string id = KnowledgeBaseStore::makeUUID();
        // A name no writer takes now (a blank one) is one an older store may still hold.
        const auto name = givenname::found(filename, givenname::NameKind::document);
        store.addDocument(id, projectId, name ? *name : oldStoreName(), KBSourceType::document, 10, "test-model",
                          std::nullopt, std::nullopt, std::chrono::system_clock::now());
        if (!name) writeOldStoreName(store, id, filename);
        store.insertChunks(id, projectId, {{0, std::nullopt, text, {1.0f, 0.0f, 0.0f}}}, {});
        return id;
    }
    //! A second connection to the database file, for damage a test needs.
    void execSQL(const std::string& sql) {
        auto db = sql::Db::open(store.dataFolder() / "KnowledgeBase.sqlite");
        db.exec(sql);
    }
    std::string debugText() {
        debugLog.sync();
        return std::filesystem::exists(debugLog.file()) ? readFile(debugLog.file()) : std::string();
    }
    //! Every change of the kind reported to the sync queue, in order (the queue itself keeps
    //! only the newest report of each record).
    std::vector<CloudSyncService::PendingChange> pendingOf(CloudSyncService::PendingChange::Kind kind) {
        std::vector<CloudSyncService::PendingChange> out;
        for (const auto& p : queued)
            if (p.kind == kind) out.push_back(p);
        return out;
    }
    std::vector<std::string> embeddedTexts() {
        std::lock_guard lock(mutex);
        return embedded;
    }
};

}  // namespace kelvane::testing
