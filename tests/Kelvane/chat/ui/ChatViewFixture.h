// Fixture of the chat view tests: the manager fixture's real store, manager and window
// state, a chat store whose answer engine, model hook and form reader record what they
// were asked, a worker the test runs by hand and a clock it moves by hand.
#pragma once

#include "Kelvane/chat/ui/ChatViewModel.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/localmodels/MLXClient.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"

#include "KelvaneCore/services/RequestContext.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::testing {

//! Holds posted work until the test runs it on its own thread.
class HandWorker final : public Executor {
public:
    void post(Task task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    std::size_t pending() {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    bool runOne() {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return false;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
        return true;
    }

private:
    std::mutex mutex_;
    std::deque<Task> tasks_;
};

//! Delays that fire only when the test moves the clock.
struct HandClock {
    std::chrono::milliseconds now{0};
    std::multimap<std::chrono::milliseconds, std::function<void()>> pending;
    void after(std::chrono::milliseconds delay, std::function<void()> fire) {
        pending.emplace(now + delay, std::move(fire));
    }
    void advance(std::chrono::milliseconds by) {
        const auto target = now + by;
        while (!pending.empty() && pending.begin()->first <= target) {
            now = pending.begin()->first;
            auto fire = std::move(pending.begin()->second);
            pending.erase(pending.begin());
            fire();
        }
        now = target;
    }
};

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

//! Blocks the engine until the request bound on its thread is stopped.
inline void waitForBoundStop(std::atomic<bool>& entered) {
    RequestContext* context = RequestContext::bound();
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    entered = true;
    if (!context) return;
    wake.wait(lock, context->stop, [] { return false; });
}

struct ChatViewFixture : ManagerFixture {
    HandWorker worker;
    HandClock timers;
    NotificationCenter notifications;
    KBFortschritt progress;
    ModelLoadIndicator loading;
    std::filesystem::path staging;

    std::vector<RAGEngine::AnswerRequest> requests;
    std::function<RAGEngine::Answer(const RAGEngine::AnswerRequest&)> behaviour;
    std::vector<std::pair<std::string, std::string>> modelCalls;  // (system, user)
    std::vector<std::optional<std::string>> readouts;
    int estimates = 0;
    //! Moved on by each read of the view-model's clock (none: the steady clock).
    std::optional<std::chrono::milliseconds> clockStep;
    std::chrono::steady_clock::time_point clockNow{};

    std::unique_ptr<ChatViewModel> vm;

    //! The page budget of an attached PDF's reading (none: a request's).
    std::optional<int> attachmentPages;

    void SetUp() override {
        ManagerFixture::SetUp();
        staging = home.path() / "runtime" / "staging";
        // The chat store again, with an engine that records and a form reader.
        vault.reset();
        chat.reset();
        ChatStore::Collaborators c;
        c.settings = &settings;
        c.sync = &sync;
        c.window = &viewChats;
        c.log = &log;
        c.debugLog = &debugLog;
        c.answerEngine = [this](const RAGEngine::AnswerRequest& request, const RAGEngine::Environment&) {
            {
                std::lock_guard lock(mutex);
                requests.push_back(request);
            }
            if (behaviour) return behaviour(request);
            RAGEngine::Answer answer;
            answer.text = "The answer.";
            return answer;
        };
        c.formReader = [this](const Data&, const std::string&, const std::optional<std::string>& type) {
            {
                std::lock_guard lock(mutex);
                readouts.push_back(type);
            }
            return ChatFormReadout{type, "Read."};
        };
        // A page budget a test can reach with a few pages, instead of a reading's thousand.
        c.attachmentPageWork = [this] {
            return attachmentPages ? OCRService::PageWork(*attachmentPages) : OCRService::PageWork();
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
        v.resume = [] {};
        v.removeDecryptedCopies = [this](const std::string& id) { files.removeDecryptedCopies(id); };
        v.now = [this] {
            std::lock_guard lock(mutex);
            return clock;
        };
        vault = std::make_unique<VaultSession>(v);
        CoreServices::chatHandler = [this](const std::optional<std::string>& system, const std::string& user,
                                           const std::optional<Data>&, const std::string&, const TokenCallback&) {
            std::lock_guard lock(mutex);
            modelCalls.emplace_back(system.value_or(""), user);
            return std::string("Translated.");
        };
        store.createProject(storeA, kelvane::testing::storeName("Alpha"));
        store.createProject(storeB, kelvane::testing::storeName("Beta"));
        // A remote model with a known window: no provider query, no tokenizer.
        settings.set(SettingsKeys::provider, "openai");
        settings.set("openaiModel", "gpt-4o");
        SettingsStore::standard().set("contextWindowOverride.openai", 8192);
        startManager();
    }
    void TearDown() override {
        vm.reset();
        pump();
        SettingsStore::standard().remove("contextWindowOverride.openai");
        ManagerFixture::TearDown();
    }

    ChatViewModel::Services services() {
        ChatViewModel::Services s{*chat, *manager, settings, notifications, progress, loading};
        s.worker = &worker;
        s.after = [this](std::chrono::milliseconds d, std::function<void()> f) { timers.after(d, std::move(f)); };
        s.now = [this] {
            if (clockStep) clockNow += *clockStep;
            return clockNow;
        };
        s.estimate = [this](const AppSettings& a, const std::optional<std::string>& i,
                            const std::vector<ChatMessage>& h, const std::string& d) {
            ++estimates;
            return ContextEstimator::estimate(a, i, h, d);
        };
        s.stagingRoot = staging;
        return s;
    }

    //! A shown chat view-model of `sessionId` in `projectId`, its first loads done.
    ChatViewModel& open(const std::string& sessionId, const std::string& projectId = storeA,
                        std::optional<ChatViewModel::Services> with = std::nullopt) {
        vm = std::make_unique<ChatViewModel>(with ? std::move(*with) : services(), sessionId, projectId);
        vm->appear();
        pump();
        return *vm;
    }
    std::string newSession(const std::string& projectId = storeA) {
        const std::string id = chat->newSession(projectId, std::nullopt, false);
        settle();
        return id;
    }

    //! Runs the worker, the main executor and the stores until nothing is left.
    void pump() {
        for (;;) {
            settle();
            bool ran = false;
            while (worker.runOne()) ran = true;
            if (MainExecutor::shared().drain() > 0) ran = true;
            if (!ran && chat->runningTasks() == 0 && (!manager || manager->runningTasks() == 0)) break;
        }
    }
    template <typename Predicate>
    void drainUntil(Predicate done) {
        while (!done()) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
    }
    //! Moves the clock and runs what follows from it.
    void advance(std::chrono::milliseconds by) {
        pump();
        timers.advance(by);
        pump();
    }
    //! Lets the quiet time of the estimate pass.
    void estimate() { advance(ChatViewModel::estimateQuiet); }

    ChatMessage addMessage(const std::string& sessionId, ChatRole role, const std::string& text, bool pinned = false,
                           bool excluded = false, std::optional<std::string> kind = std::nullopt) {
        ChatMessage m;
        m.id = KnowledgeBaseStore::makeUUID();
        m.sessionId = sessionId;
        m.role = role;
        m.text = text;
        m.createdAt = std::chrono::system_clock::now();
        m.pinned = pinned;
        m.excludedFromContext = excluded;
        m.kind = std::move(kind);
        store.addMessage(m, false);
        return m;
    }
    //! Loads the session's messages into the chat store again (as a view showing it does).
    void reloadMessages(const std::string& sessionId) {
        chat->chatAppeared(sessionId);
        pump();
        chat->chatDisappeared(sessionId);
        pump();
    }
    std::vector<ChatMessage> stored(const std::string& sessionId) { return store.listMessages(sessionId); }
    std::size_t requestCount() {
        std::lock_guard lock(mutex);
        return requests.size();
    }
    KBCustomCommand command(const std::optional<std::string>& projectId, const std::string& name,
                            const std::string& prompt) {
        KBCustomCommand c;
        c.id = KnowledgeBaseStore::makeUUID();
        c.projectId = projectId;
        c.name = name;
        c.prompt = prompt;
        c.createdAt = std::chrono::system_clock::now();
        store.saveCustomCommand(c);
        return c;
    }
    std::filesystem::path file(const std::string& name, const std::string& contents = "content") {
        const auto path = home.path() / "files" / name;
        writeFile(path, contents);
        return path;
    }
};

}  // namespace kelvane::testing
