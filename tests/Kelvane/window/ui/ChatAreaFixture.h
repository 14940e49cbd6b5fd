// Fixture of the chat-area tests: the manager fixture's real store, chat store and vault
// session, a notification centre of the test's own, and a chat-area view-model on the
// fixture's window state whose window openers record what they were asked.
#pragma once

#include "Kelvane/drafts/DraftStore.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "Kelvane/window/ui/ChatAreaViewModel.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::testing {

struct ChatAreaFixture : ManagerFixture {
    NotificationCenter notifications;
    std::vector<WindowTarget> openedWindows;
    std::vector<DocumentDraftTarget> openedDrafts;
    std::vector<std::pair<std::string, std::string>> openedTabs;
    std::unique_ptr<ChatAreaViewModel> area;
    //! Given to the area only by tests that list drafts.
    std::unique_ptr<DraftStore> drafts;

    void TearDown() override {
        settleArea();
        area.reset();
        if (drafts) {
            while (drafts->runningTasks() > 0) MainExecutor::shared().drain();
            drafts.reset();
        }
        MainViewState::unregisterState(view);
        ChatAreaViewModel::setPostponedForThisRun(false);
        ManagerFixture::TearDown();
    }

    ChatAreaViewModel::Services services() {
        ChatAreaViewModel::Services s{settings,
                                      *manager,
                                      *chat,
                                      *vault,
                                      ProjectFolderWatcher::shared(),
                                      notifications,
                                      debugLog,
                                      ThreadPool::shared()};
        s.openMainWindow = [this](const WindowTarget& t) { openedWindows.push_back(t); };
        s.openDraftWindow = [this](const DocumentDraftTarget& t) { openedDrafts.push_back(t); };
        s.openProjectTab = [this](const std::string& id, const std::string& tab) { openedTabs.emplace_back(id, tab); };
        return s;
    }
    //! Starts the manager and the area (the window state registered, so it is the shared one).
    void startArea(std::optional<ChatAreaViewModel::Services> with = std::nullopt) {
        if (!manager) startManager();
        const auto live = MainViewState::all();
        if (std::find(live.begin(), live.end(), &view) == live.end()) MainViewState::registerState(view);
        area = std::make_unique<ChatAreaViewModel>(with ? std::move(*with) : services(), view);
    }
    void settleArea() {
        do {
            settle();
        } while ((area && area->runningTasks() > 0) || (drafts && drafts->runningTasks() > 0));
        settle();
    }
    //! The services with a draft store of the test's own.
    ChatAreaViewModel::Services withDrafts() {
        if (!drafts) drafts = std::make_unique<DraftStore>(store, DraftStore::Collaborators{&sync, &debugLog, {}, {}});
        auto s = services();
        s.drafts = drafts.get();
        return s;
    }
    void reloadChats() {
        chat->reloadSessions();
        settleArea();
    }
    KBSmartSearch smartSearch(const std::string& id, const std::string& projectId, const std::string& name,
                              const std::string& query = "tag:Invoice",
                              std::optional<std::string> colorHex = std::nullopt) {
        KBSmartSearch s;
        s.id = id;
        s.projectId = projectId;
        s.name = name;
        s.query = query;
        s.createdAt = std::chrono::system_clock::now();
        s.colorHex = std::move(colorHex);
        kelvane::testing::upsertSmartSearch(store, s);
        return s;
    }
};

}  // namespace kelvane::testing
