// Fixture of the draft-store tests: a real store on a fresh KELVANE_HOME, a debug log that
// is switched on, a sync service of the test's own whose reports are recorded, and the
// draft store under test. Tests drain the main executor until its operations have ended.
#pragma once

#include "Kelvane/drafts/DraftStore.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kelvane::testing {

// Fixed ids, written in upper case like the ones the store makes. SetUp creates both projects with
// sync enabled, so one can hold the data while the other shows that nothing leaks across.
inline const std::string storeA = "A1000000-0000-4000-8000-000000000001";
inline const std::string storeB = "B2000000-0000-4000-8000-000000000002";

// Declaration order matters: members are built top down and destroyed in reverse, and later ones
// are given earlier ones (settings needs home, debugLog needs settings, sync needs store).
struct DraftStoreFixture : ::testing::Test {
    TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    DebugLog debugLog{settings, home.path() / "logs" / "debug.log"};
    KnowledgeBaseStore store{home.path() / "kb"};
    CloudSyncService sync{store};
    std::vector<CloudSyncService::PendingChange> reported;
    //! What the document-text hook answers, by document id.
    std::map<std::string, std::string> documentTexts;
    std::unique_ptr<DraftStore> drafts;

    void SetUp() override {
        std::filesystem::create_directories(home.path() / "logs");
        settings.set(SettingsKeys::debugLogEnabled, true);
        store.useSettings(&settings);
        store.createProject(storeA, kelvane::testing::storeName("Alpha"));
        store.createProject(storeB, kelvane::testing::storeName("Beta"));
        store.setProjectSyncEnabled(storeA, true);
        store.setProjectSyncEnabled(storeB, true);
        sync.onQueued = [this](const CloudSyncService::PendingChange& change) { reported.push_back(change); };
        DraftStore::Collaborators with;
        with.sync = &sync;
        with.debugLog = &debugLog;
        // An id without an entry answers an empty string, because operator[] inserts one.
        with.documentText = [this](const KBDocument& document) { return documentTexts[document.id]; };
        drafts = std::make_unique<DraftStore>(store, with);
    }
    // The draft store goes first, while the sync service and the recorded reports still exist.
    // settle() can't serve here because it dereferences drafts.
    void TearDown() override {
        drafts.reset();
        settleSync();
    }

    //! Runs the main executor until every operation of the draft store (and the sync
    //! service's queueing) has ended.
    void settle() {
        // Draining has to happen inside the loop, since completions run on the main executor and
        // waiting alone might never bring the count to zero. The drain after the loop picks up
        // work posted just before the count fell. Sync comes last because finished template writes
        // can queue reports.
        while (drafts->runningTasks() > 0) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        MainExecutor::shared().drain();
        settleSync();
    }
    void settleSync() {
        while (sync.runningTasks() > 0) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        MainExecutor::shared().drain();
    }

    std::string debugText() {
        debugLog.sync();
        return readFile(debugLog.file());
    }

    // Only builds the value; the caller stores it. Kind, tone and citeSources differ from what a
    // blank draft gets, so copied values can be told from defaults.
    KBDocTemplate makeTemplate(const std::string& projectId, const std::string& name) {
        KBDocTemplate t;
        t.id = KnowledgeBaseStore::makeUUID();
        t.projectId = projectId;
        t.name = name;
        t.kind = "Offer";
        t.tone = DraftTone::freundlich;
        t.citeSources = true;
        t.createdAt = t.modifiedAt = std::chrono::system_clock::now();
        return t;
    }

    //! A new draft, waited for; its target.
    DocumentDraftTarget newDraft(const std::string& projectId, const std::optional<std::string>& title,
                                 const std::optional<KBDocTemplate>& docTemplate = std::nullopt) {
        // The callback writes into this local, so settle() must finish before the function
        // returns. EXPECT is used because the ASSERT macros need a void function; after a failure
        // the caller gets an empty target.
        std::optional<DocumentDraftTarget> target;
        drafts->newDraft(projectId, title, docTemplate, [&](std::optional<DocumentDraftTarget> t) { target = t; });
        settle();
        EXPECT_TRUE(target.has_value());
        return target.value_or(DocumentDraftTarget{});
    }

    // Reads the database and not the draft store's lists, so it shows what was really written.
    std::optional<KBDraft> storedDraft(const std::string& id, const std::string& projectId) {
        for (const auto& d : store.listDrafts(projectId))
            if (d.id == id) return d;
        return std::nullopt;
    }

    // Builds a section without storing it. Its origin and state differ from those of a new draft's
    // own section (vonHand, leer).
    KBDraftSection section(const std::string& draftId, std::int64_t order, const std::string& heading,
                           const std::string& text) {
        KBDraftSection s;
        s.id = KnowledgeBaseStore::makeUUID();
        s.draftId = draftId;
        s.order = order;
        s.heading = heading;
        s.text = text;
        s.origin = DraftOrigin::erzeugt;
        s.state = DraftSectionState::fertig;
        s.modifiedAt = std::chrono::system_clock::now();
        return s;
    }
};

}  // namespace kelvane::testing
