// Fixture of the store window tests: the manager fixture's real store and manager, a search
// delay the test moves by hand, a search that records what it was asked, and window models on
// the fixture's window state.
#pragma once

#include "Kelvane/knowledge/ui/BrowserLayouts.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/ui/DelayTimer.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelvane::testing {

//! The window's search on the fixture's real store that records what it was asked; canned
//! excerpts or an embedder of the test's own replace the real ones when set.
struct RecordingSearch final : KnowledgeBaseSearch {
    struct Asked {
        std::string text;
        std::string projectId;
        int k = 0;
        std::vector<float> vector;
    };
    explicit RecordingSearch(KnowledgeBaseStore& store) : real(store) {}
    StoreKnowledgeBaseSearch real;
    //! Read after the worker settled.
    std::vector<Asked> asked;
    std::optional<std::vector<KBRetrievedChunk>> hits;
    std::function<std::vector<float>(const std::string&)> embed;
    std::vector<float> embedQuery(const std::string& text) override {
        return embed ? embed(text) : real.embedQuery(text);
    }
    std::vector<KBRetrievedChunk> retrieve(const std::string& projectId, const std::vector<float>& vector,
                                           const std::string& text, int k) override {
        asked.push_back({text, projectId, k, vector});
        if (hits) return *hits;
        return real.retrieve(projectId, vector, text, k);
    }
};

struct KnowledgeBaseFixture : ManagerFixture {
    NotificationCenter notifications;
    ManualDelayTimer delay;
    RecordingSearch search{store};
    SerialQueue worker{"knowledge-base test worker"};
    std::vector<std::unique_ptr<KnowledgeBaseViewModel>> windows;
    //! The deliveries the windows observe; null: the installed ones.
    DeliveryStatus* deliveries = nullptr;
    //! The windows the view-models asked to open, by scene and value.
    std::vector<std::pair<std::string, SceneValue>> openedWindows;

    void SetUp() override {
        ManagerFixture::SetUp();
        // The list's widths are one object for the whole program: every test starts without any.
        SettingsStore::standard().remove(ListColumnLayout::key);
        ListColumnLayout::shared().reload();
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
        store.createProject(id, kelvane::testing::storeName(name));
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
