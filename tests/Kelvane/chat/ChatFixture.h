// Fixture of the chat-store tests: a real store on a fresh KELVANE_HOME, private settings,
// user log and debug log, a sync service and window state of the test's own, and an
// answer engine that records each request (tests swap in their own behaviour). Tests
// drain the main executor until the chat store's tasks have ended.
#pragma once

#include "Kelvane/chat/ChatStore.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/window/MainViewChats.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "KelvaneCore/services/CoreServices.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::testing {

inline const std::string storeA = "A1000000-0000-4000-8000-000000000001";
inline const std::string storeB = "B2000000-0000-4000-8000-000000000002";

//! Blocks the calling worker until the request bound on its thread is stopped; `entered`
//! goes true first. Throws when no request is bound (the stop would never arrive).
inline void waitForBoundStop(std::atomic<bool>& entered) {
    RequestContext* context = RequestContext::bound();
    if (!context) {
        entered = true;
        throw std::runtime_error("no request bound");
    }
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    entered = true;
    wake.wait(lock, context->stop, [] { return false; });
}

inline RAGEngine::Answer answered(std::string text) {
    RAGEngine::Answer answer;
    answer.text = std::move(text);
    return answer;
}

//! One-shot latch a worker waits on until the test opens it.
struct Latch {
    std::mutex mutex;
    std::condition_variable wake;
    bool open = false;
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        wake.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return open; });
    }
};

struct ChatFixture : ::testing::Test {
    TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    LogManager log{home.path() / "logs", "com.oskadel.kelvane.test.log"};
    DebugLog debugLog{settings, home.path() / "logs" / "debug.log"};
    KnowledgeBaseStore store{home.path() / "kb"};
    CloudSyncService sync{store};
    //! Every change reported to the sync queue, in order (the queue keeps only the newest of each record).
    std::vector<CloudSyncService::PendingChange> reported;
    MainViewState view{settings};
    MainViewChats viewChats{&view};

    std::mutex mutex;
    std::vector<RAGEngine::AnswerRequest> requests;
    std::vector<std::stop_token> environmentStops;
    //! What the engine does with a request; by default it answers "The answer.".
    std::function<RAGEngine::Answer(const RAGEngine::AnswerRequest&)> behaviour;

    std::unique_ptr<ChatStore> chat;
    //! The chat store's delayed steps, in order; a test runs them by hand.
    std::vector<std::function<void()>> delayed;
    //! Runs the delayed steps asked for so far (the ones they ask for wait for the next call).
    void runDelayed() {
        auto due = std::move(delayed);
        delayed.clear();
        for (auto& step : due) step();
        settle();
    }

    void SetUp() override {
        CoreServices::reset();
        store.useSettings(&settings);
        store.createProject(storeA, kelvane::testing::storeName("Alpha"));
        store.createProject(storeB, kelvane::testing::storeName("Beta"));
        // Both take part in sync, so the chat's reports reach the queue.
        store.setProjectSyncEnabled(storeA, true);
        store.setProjectSyncEnabled(storeB, true);
        sync.onQueued = [this](const CloudSyncService::PendingChange& change) { reported.push_back(change); };
        chat = std::make_unique<ChatStore>(store, collaborators());
        settle();
    }
    void TearDown() override {
        chat.reset();
        CoreServices::reset();
    }

    ChatStore::Collaborators collaborators() {
        ChatStore::Collaborators c;
        c.settings = &settings;
        c.sync = &sync;
        c.window = &viewChats;
        c.log = &log;
        c.debugLog = &debugLog;
        c.after = [this](std::chrono::milliseconds, std::function<void()> step) { delayed.push_back(std::move(step)); };
        c.answerEngine = [this](const RAGEngine::AnswerRequest& request, const RAGEngine::Environment& environment) {
            {
                std::lock_guard lock(mutex);
                requests.push_back(request);
                environmentStops.push_back(environment.context.stop);
            }
            if (behaviour) return behaviour(request);
            RAGEngine::Answer answer;
            answer.text = "The answer.";
            return answer;
        };
        return c;
    }

    //! Runs the main executor until every task of the chat store has ended.
    void settle() {
        while (chat->runningTasks() > 0) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        MainExecutor::shared().drain();
    }
    template <typename Predicate>
    void drainUntil(Predicate done) {
        while (!done()) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
    }

    //! A new session of the store, listed and (with `shown`) on screen with its messages.
    std::string session(const std::string& projectId = storeA, bool shown = true,
                        const std::optional<std::string>& smartSearchId = std::nullopt) {
        const std::string id = chat->newSession(projectId, smartSearchId, false);
        settle();
        if (shown) {
            chat->chatAppeared(id);
            settle();
        }
        return id;
    }

    //! A message written straight into the database (the chat reloads it when shown).
    ChatMessage stored(const std::string& sessionId, ChatRole role, std::string text, bool pinned = false,
                       bool excluded = false) {
        ChatMessage m;
        m.id = KnowledgeBaseStore::makeUUID();
        m.sessionId = sessionId;
        m.role = role;
        m.text = std::move(text);
        m.createdAt = std::chrono::system_clock::now();
        m.pinned = pinned;
        m.excludedFromContext = excluded;
        store.addMessage(m, false);
        return m;
    }

    std::vector<ChatMessage> messages(const std::string& sessionId) {
        auto it = chat->messagesBySession().find(sessionId);
        return it == chat->messagesBySession().end() ? std::vector<ChatMessage>{} : it->second;
    }
    std::string title(const std::string& sessionId) {
        auto s = store.session(sessionId);
        return s ? s->title : std::string();
    }
    std::vector<std::string> logLines(LogLevel level) {
        std::vector<std::string> lines;
        for (const auto& entry : log.entries())
            if (entry.level == level) lines.push_back(entry.message);
        return lines;
    }
    RAGEngine::AnswerRequest lastRequest() {
        std::lock_guard lock(mutex);
        return requests.back();
    }
    std::size_t requestCount() {
        std::lock_guard lock(mutex);
        return requests.size();
    }
};

}  // namespace kelvane::testing
