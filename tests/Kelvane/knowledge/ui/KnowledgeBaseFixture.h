// Fixture of the store window tests: the manager fixture's real store and manager, a search
// delay the test moves by hand, a search that records what it was asked, and window models on
// the fixture's window state.
#pragma once

#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/DelayTimer.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelvane::testing {

struct RecordingSearch final : KnowledgeBaseSearch {
    std::vector<Query> asked;
    std::vector<KBRetrievedChunk> hits;
    void search(const Query& query, std::function<void(std::vector<KBRetrievedChunk>)> done) override {
        asked.push_back(query);
        done(hits);
    }
};

struct KnowledgeBaseFixture : ManagerFixture {
    NotificationCenter notifications;
    ManualDelayTimer delay;
    RecordingSearch search;
    SerialQueue worker{"knowledge-base test worker"};
    std::vector<std::unique_ptr<KnowledgeBaseViewModel>> windows;
    //! The deliveries the windows observe; null: the installed ones.
    DeliveryStatus* deliveries = nullptr;
    //! The windows the view-models asked to open, by scene and value.
    std::vector<std::pair<std::string, SceneValue>> openedWindows;

    void SetUp() override {
        ManagerFixture::SetUp();
        startManager();
    }
    void TearDown() override {
        settleAll();
        windows.clear();
        ManagerFixture::TearDown();
    }

    KnowledgeBaseViewModel::Services services(MainViewState* window = nullptr, bool postwing = false) {
        KnowledgeBaseViewModel::Services s{settings, *manager, notifications, debugLog};
        s.windowState = window;
        s.searchDelay = &delay;
        s.search = &search;
        s.postwingEmbedded = postwing;
        s.worker = &worker;
        s.files = &files;
        s.deliveries = deliveries;
        s.openWindow = [this](const std::string& scene, const SceneValue& value) {
            openedWindows.emplace_back(scene, value);
        };
        return s;
    }
    KnowledgeBaseViewModel& open(const std::string& projectId,
                                 KnowledgeBaseViewModel::Mode mode = KnowledgeBaseViewModel::Mode::documents,
                                 std::optional<KBSmartSearch> smart = std::nullopt, bool withWindow = true) {
        windows.push_back(std::make_unique<KnowledgeBaseViewModel>(
            services(withWindow ? &view : nullptr), KnowledgeBaseViewModel::Arguments{projectId, mode, smart}));
        settleAll();
        return *windows.back();
    }
    //! A store row, with a folder bookmark when asked.
    void project(const std::string& id, const std::string& name, bool withFolder) {
        store.createProject(id, name);
        if (withFolder) store.setProjectFolderBookmark(id, Data{1, 2, 3});
        manager->refresh();
        settle();
    }
    static KBFolder folder(const std::string& id, std::optional<std::string> parent) {
        KBFolder f;
        f.id = id;
        f.name = id;
        f.parentId = std::move(parent);
        return f;
    }
    //! Until the window's reads on the worker and the manager's tasks have all ended.
    void settleAll() {
        for (int round = 0; round < 3; ++round) {
            settle();
            // A worker task may wait for the main thread (the manager's calls do), so the main
            // executor keeps draining while the worker catches up.
            auto reached = std::make_shared<std::atomic<bool>>(false);
            worker.post([reached] { reached->store(true); });
            while (!reached->load()) {
                MainExecutor::shared().drain();
                std::this_thread::yield();
            }
            MainExecutor::shared().drain();
        }
        settle();
    }
};

}  // namespace kelvane::testing
