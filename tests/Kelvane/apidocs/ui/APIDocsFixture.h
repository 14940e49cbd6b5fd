// A documentation window's services on a private settings suite with a file secret store, a
// real server on those settings, a store list the test publishes, a real knowledge-store
// database for the listings, a recording clipboard and a main executor the test drains on a
// clock it moves by hand.
#pragma once

#include "Kelvane/api/APIServer.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/apidocs/ui/APIDocumentationViewModel.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/desktop/Clipboard.h"
#include "platform/http/HttpClient.h"
#include "platform/keychain/SecretStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace kelvane::testing {

// Supplies the view model's services and puts their timing in the test's hands. Listings and HTTP
// requests run behind one gate: a listing waits while its store id is held and a request while
// `holdRequests` is set, until release() opens both. Results and delayed work then sit in `main`
// until the test drains it through settle(), until() or advance(), and the shared main executor is
// drained alongside for the server. The clipboard keeps what was written, or turns writes down
// while `refuse` is set.
struct RecordingClipboard final : platform::Clipboard {
    std::map<std::string, std::string> data;
    std::optional<std::string> text;
    int clears = 0;
    bool refuse = false;
    void clear() override {
        ++clears;
        data.clear();
        text.reset();
    }
    void declareTypes(const std::vector<std::string>&) override {}
    bool setData(std::string_view bytes, const std::string& type) override {
        if (refuse) return false;
        data[type] = std::string(bytes);
        return true;
    }
    bool setText(const std::string& value) override {
        if (refuse) return false;
        text = value;
        return true;
    }
};

struct APIDocsFixture : ::testing::Test {
    // Declared first because the settings, the secrets and the store all take their paths from it
    // while they are being constructed.
    TempHome home;
    SettingsStore settings{home.path() / "settings.json",
                           std::make_shared<platform::FileSecretStore>(home.path() / "secrets.json")};
    std::shared_ptr<APIServer> server = APIServer::create(settings, nullptr);
    Published<std::vector<KBProject>> projects;
    KnowledgeBaseStore store{home.path() / "kb"};
    RecordingClipboard clipboard;
    MainExecutor main;
    // Starts at the clock's zero and moves in advance() alone, so delays on `main` don't run out
    // while a test waits in real time.
    MainExecutor::Clock::time_point now{};
    // A held listing waits until the test lets it go.
    std::mutex gateMutex;
    // Shared by held listings and held requests; each waiter checks its own condition again after
    // a wake-up.
    std::condition_variable gateChanged;
    std::set<std::string> held;
    int listings = 0;
    bool holdRequests = false;
    //! Store-list reloads the window asked for, and what the test does then.
    int refreshes = 0;
    std::function<void()> onRefresh;
    std::vector<platform::HttpRequest> sent;

    APIDocsFixture() {
        main.useClock([this] { return now; });
    }
    // The gate opens first, since a pool thread still waiting there would keep using members that
    // are about to go. After the server is dropped, its queues may still need the shared executor
    // to finish, so that is drained until none is running.
    ~APIDocsFixture() override {
        release();
        settle();
        server.reset();
        MainExecutor::shared().drain();
        while (APIServer::runningQueues() > 0) {
            MainExecutor::shared().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    apidocs::APIDocumentationViewModel::Services services() {
        return {settings,
                *server,
                projects,
                [this](const std::string& id, KBSourceType type) {
                    {
                        std::unique_lock lock(gateMutex);
                        // Counted before the wait, so a held listing is already included. The lock
                        // ends before the database is read, leaving the gate usable meanwhile.
                        ++listings;
                        gateChanged.wait(lock, [&] { return !held.contains(id); });
                    }
                    return store.listDocuments(id, type);
                },
                clipboard,
                [this](const platform::HttpRequest& request) {
                    {
                        std::unique_lock lock(gateMutex);
                        // Recorded before the wait, so a test can inspect a request that has not
                        // gone out yet.
                        sent.push_back(request);
                        gateChanged.wait(lock, [&] { return !holdRequests; });
                    }
                    return platform::HttpClient::send(request);
                },
                main,
                ThreadPool::shared(),
                [this] {
                    ++refreshes;
                    if (onRefresh) onRefresh();
                }};
    }

    void hold(const std::string& id) {
        std::lock_guard lock(gateMutex);
        held.insert(id);
    }
    void release() {
        {
            std::lock_guard lock(gateMutex);
            held.clear();
            holdRequests = false;
        }
        // Wakes all waiters, because listings and requests wait on the same condition variable.
        gateChanged.notify_all();
    }

    // Five short rounds give pool threads a chance to post their results, but no promise that they
    // have; use until() when a particular result is awaited.
    void settle() {
        for (int i = 0; i < 5; ++i) {
            main.drain();
            MainExecutor::shared().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        main.drain();
        MainExecutor::shared().drain();
    }
    //! Drains until `done` holds (at most 10 s).
    template <typename F>
    bool until(F done) {
        // Measured on the real clock, since the fixture's own stands still during the loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            main.drain();
            MainExecutor::shared().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void advance(std::chrono::milliseconds by) {
        now += by;
        main.drain();
    }

    // The database row is made before the list is published, so whoever reacts to the new list
    // finds the store there.
    void addStore(const std::string& id, const std::string& name) {
        store.createProject(id, kelvane::testing::storeName(name));
        auto list = projects.get();
        KBProject project;
        project.id = id;
        project.name = name;
        list.push_back(project);
        projects.set(list);
    }
    // A larger `minute` means a later date, which fixes the order of a listing without depending
    // on real time.
    void addDocument(const std::string& id, const std::string& projectId, KBSourceType type, int minute) {
        store.addDocument(id, projectId, kelvane::testing::storedName(id + ".pdf"), type, 1, "m", std::nullopt,
                          std::nullopt, Date{} + std::chrono::minutes(minute));
    }
};

}  // namespace kelvane::testing
