// Filing a draft from the editor into its store through the manager's own import, on a real
// store and file area: the new document, the final draft, and a vault that is locked.
#include "Kelvane/drafts/DraftStore.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/drafts/ui/DocumentDraftViewModel.h"
#include "Kelvane/drafts/ui/DraftDocument.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace kelvane::testing {
namespace {

using namespace std::chrono_literals;

// Takes a draft through its whole life: a DraftStore creates it, a DocumentDraftViewModel edits
// it, and filing hands the exported bytes to KnowledgeBaseManager::ingestData, which works on the
// same `store` that the assertions read. SetUp redirects TMPDIR into the fixture's home, creates
// the project, starts the manager and gives it its batch services before the DraftStore is built.
// Filing and loading finish asynchronously, so the tests wait with `until`, which pumps the queues
// through settleDrafts, and only then look at the result. Outcomes are checked twice, in the view
// model's messages and in the rows the store returns.
struct FilingIntoTheStore : ManagerFixture {
    std::unique_ptr<DraftStore> drafts;
    std::vector<std::string> analysed;
    std::optional<std::string> systemTemporary;

    void SetUp() override {
        ManagerFixture::SetUp();
        DraftDocument::install();
        // The value is copied into a string before setenv runs, because the pointer from getenv
        // may become invalid once the variable changes. If TMPDIR was unset the optional stays
        // empty, and TearDown removes the variable instead of leaving an empty one.
        if (const char* previous = std::getenv("TMPDIR")) systemTemporary = previous;
        std::filesystem::create_directories(home.path() / "tmp");
        ::setenv("TMPDIR", (home.path() / "tmp").c_str(), 1);
        store.createProject(storeA, kelvane::testing::storeName("Alpha"));
        startManager();
        KnowledgeBaseManager::BatchServices services;
        // Embedding, tagging and notification do nothing here and analysis only records the id, so
        // the import runs without any model.
        services.loadEmbeddingModel = [] {};
        services.analyzeDocument = [this](const std::string& id, const std::string&) {
            std::lock_guard lock(mutex);
            analysed.push_back(id);
        };
        services.suggestTags = [](const KBDocument&) {};
        services.notifyImport = [](const std::string&) {};
        manager->useBatchServices(services);
        DraftStore::Collaborators with;
        with.sync = &sync;
        with.debugLog = &debugLog;
        drafts = std::make_unique<DraftStore>(store, with);
    }
    void TearDown() override {
        // The DraftStore holds collaborators that belong to the fixture, so it has to go before
        // the base class tears those down.
        drafts.reset();
        if (systemTemporary) {
            ::setenv("TMPDIR", systemTemporary->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
        ManagerFixture::TearDown();
    }
    void settleDrafts() {
        // Draining the main executor on this thread lets work queued there run; merely waiting for
        // the task count to fall could hang on a task that needs such a step.
        while (drafts->runningTasks() > 0) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        settle();
    }
    template <typename F>
    void until(F done) {
        // ASSERT_LT returns from this function only, not from the calling test. After 60 seconds
        // without success the failure is recorded and the test goes on to its own checks.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "never happened";
            settleDrafts();
            std::this_thread::yield();
        }
        settleDrafts();
    }
    std::unique_ptr<DocumentDraftViewModel> openedDraft(const std::string& title) {
        std::optional<DocumentDraftTarget> target;
        // The callback writes to a local by reference, so settleDrafts has to run it before this
        // function returns.
        drafts->newDraft(storeA, title, std::nullopt, [&](std::optional<DocumentDraftTarget> t) { target = t; });
        settleDrafts();
        EXPECT_TRUE(target.has_value());
        DocumentDraftViewModel::Services s;
        // Callbacks handed to `after` are dropped, so nothing the view model delays through it
        // runs during a test; saving happens when the test asks for it.
        s.after = [](std::chrono::milliseconds, std::function<void()>) {};
        s.filing = [this](const std::string& filename, const std::string& mimeType, const std::string& data,
                          const std::string& projectId) {
            manager->ingestData(filename, mimeType, data, projectId, std::nullopt, true);
        };
        auto vm = std::make_unique<DocumentDraftViewModel>(*drafts, settings, target.value_or(DocumentDraftTarget{}),
                                                           false, s);
        vm->laden();
        until([&] { return vm->istGeladen(); });
        return vm;
    }
    std::optional<KBDocument> named(const std::string& filename) {
        // No project is given to the listing, so a caller that cares where the document landed has
        // to check projectId itself.
        for (auto& d : store.listDocuments(std::nullopt, KBSourceType::document))
            if (d.filename == filename) return d;
        return std::nullopt;
    }
    std::optional<KBDraft> storedDraft(const std::string& id) {
        for (const auto& d : store.listDrafts(storeA))
            if (d.id == id) return d;
        return std::nullopt;
    }
};

TEST_F(FilingIntoTheStore, APdfNamedAfterTheNewTitleAndAFinalDraft) {
    auto vm = openedDraft("Report");
    vm->setText("## Findings\nThe roof leaks above the garage.");
    // The draft was opened as "Report", so a file called "Roof report.pdf" shows that the name
    // comes from the title at filing time.
    vm->setTitel("Roof report");
    vm->sichern(false);
    vm->ablegen(DraftExport::Format::pdf);
    until([&] { return !vm->legtAb(); });
    EXPECT_FALSE(vm->fehler().has_value()) << vm->fehler().value_or("");
    const auto document = named("Roof report.pdf");
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->projectId, storeA);
    EXPECT_GE(document->chunkCount, 1);
    EXPECT_EQ(vm->hinweis(), "Filed in the document store as Roof report.pdf.");
    // The draft is read back from the store rather than from the view model, so the final status
    // and the new title are known to be persisted.
    const auto stored = storedDraft(vm->target().draftId);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->status, DraftStatus::endgueltig);
    EXPECT_EQ(stored->title, "Roof report");
}

TEST_F(FilingIntoTheStore, ALockedVaultLeavesTheDraftInProgressAndSaysWhy) {
    blocking([&] { return manager->encryptProject(storeA, "correct horse", false); });
    auto vm = openedDraft("Sealed");
    vm->setText("Confidential terms.");
    // The key is fetched while the vault is still open, because unlocking it again further down
    // needs it.
    const auto key = vault->key(storeA);
    ASSERT_TRUE(key);
    vault->lock(storeA);
    settle();
    vm->ablegen(DraftExport::Format::docx);
    until([&] { return !vm->legtAb(); });
    ASSERT_TRUE(vm->fehler().has_value());
    EXPECT_NE(vm->fehler()->find("locked"), std::string::npos) << *vm->fehler();
    EXPECT_FALSE(vm->hinweis().has_value());
    EXPECT_FALSE(named("Sealed.docx").has_value());
    // The vault is opened again before the draft is read back. The status must still be inArbeit,
    // so a refused filing has not finalised the draft.
    vault->unlock(storeA, *key);
    settle();
    const auto stored = storedDraft(vm->target().draftId);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->status, DraftStatus::inArbeit);
}

}  // namespace
}  // namespace kelvane::testing
