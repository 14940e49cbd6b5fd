// One knowledge-base manager on a store of its own, as the manager tests build it, for the
// manager's benchmarks; the embedder and the model's name are the benchmark's.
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
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/TempHome.h"

#include <sys/resource.h>

#include <memory>
#include <string>
#include <thread>

namespace kelvane::bench {

// Wires a KnowledgeBaseManager to real stores, settings and logs under a temporary home, with
// stubs where chat answers, cloud sync or waiting would come in. A benchmark derives from the rig,
// passes its embedder and model name, starts work on the manager and calls settle() before it
// reads results. Background tasks and the main executor's queue meet in settle(), which the
// constructor and destructor also run.
inline const std::string storeId = "A1000000-0000-4000-8000-000000000001";

//! The process's peak resident memory so far.
inline double peakMB() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    // Linux gives ru_maxrss in KiB, so 204800 becomes 200 MiB. The mark never falls: a difference
    // of two readings stays 0 while usage remains below an earlier peak.
    return r.ru_maxrss / 1024.0;
}

// Declaration order matters: later members take paths from home and addresses of earlier members,
// and destruction runs in reverse, so home goes last.
struct ManagerRig {
    testing::TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    SettingsStore group{home.path() / "group.json", nullptr};
    LogManager log{home.path() / "logs", "com.oskadel.kelvane.bench.log"};
    DebugLog debugLog{settings, home.path() / "logs" / "debug.log"};
    KnowledgeBaseStore store{home.path() / "kb"};
    StoredFiles files{
        {home.path() / "kb" / "KnowledgeBaseFiles", &store, &settings, &debugLog, home.path() / "private"}};
    // The wait callback returns true at once, so no delay is slept through.
    FileProviderBridge bridge{{home.path() / "kb" / "FileProvider" / "revision", &debugLog, nullptr,
                               [](std::chrono::milliseconds, std::stop_token) { return true; }}};
    CloudSyncService sync;
    MainViewState view{settings};
    MainViewChats viewChats{&view};
    std::unique_ptr<ChatStore> chat;
    std::unique_ptr<VaultSession> vault;
    std::unique_ptr<KnowledgeBaseManager> manager;

    ManagerRig(KnowledgeBaseManager::Embedder embed, std::string model) {
        store.useSettings(&settings);
        sync.syncedProjectIds = [] { return std::vector<std::string>{}; };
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
        v.refresh = [] {};
        v.removeDecryptedCopies = [](const std::string&) {};
        vault = std::make_unique<VaultSession>(v);
        store.createProject(storeId, kelvane::testing::storeName("Bench"));
        KnowledgeBaseManager::Collaborators m;
        m.settings = &settings;
        m.group = &group;
        m.sync = &sync;
        m.log = &log;
        m.debugLog = &debugLog;
        m.chat = chat.get();
        m.files = &files;
        m.bridge = &bridge;
        m.vault = vault.get();
        m.removeMailSettings = [](const std::string&) {};
        m.embed = std::move(embed);
        // Captured by copy, because the lambda outlives the constructor's parameter.
        m.embeddingModel = [model] { return model; };
        manager = std::make_unique<KnowledgeBaseManager>(store, m);
        // Finishes whatever construction queued, before a benchmark takes its first reading.
        settle();
    }
    ~ManagerRig() {
        // Tasks must end while the manager and its collaborators still exist; then the users go
        // before what they point to.
        settle();
        manager.reset();
        vault.reset();
        chat.reset();
    }
    void settle() {
        // Drains inside the loop because a running task may need the main executor, which this
        // thread serves. There is no time limit.
        while (manager && manager->runningTasks() > 0) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        // Runs jobs posted between the last drain and the count reaching zero.
        MainExecutor::shared().drain();
    }
};

}  // namespace kelvane::bench
