// The manager's state: start, scopes, refresh, the current store, staleness, store
// settings edits, smart-folder hits and openable files.
#include "tests/Kelvane/knowledge/ManagerFixture.h"
#include "tests/support/StoredNames.h"

#include <nlohmann/json.hpp>

#include <functional>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

using ManagerState = ManagerFixture;

// An empty database still publishes. The group value is an empty JSON array and not an absent one,
// so a reader of it can tell "no stores" from "never written".
TEST_F(ManagerState, RefreshWithoutStoresPublishesAnEmptyList) {
    startManager();
    EXPECT_TRUE(manager->projects().empty());
    EXPECT_EQ(group.object("postwingProjects"), nlohmann::json::array());
    EXPECT_TRUE(manager->requestCounts().empty());
    // Both the flag and the log line are checked, so the start task has to run its migration to
    // the end even when there is nothing to move: 0 files sharded, 0 originals recorded.
    EXPECT_TRUE(settings.boolValue(StoredFiles::migrationFlag)) << "the start task ran the migration";
    EXPECT_NE(debugText().find("sharded 0 files, recorded 0 originals"), std::string::npos);
}

// Beta is created before Alpha on purpose. Sorting by name or by id would put Alpha first, so only
// creation order gives the list expected below.
TEST_F(ManagerState, RefreshPublishesTheStoreListAndRequestCounts) {
    store.createProject(storeB, kelvane::testing::storeName("Beta"));
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    // The bundle, even a default one, is what makes this store a vault for the published list. It
    // is set before the manager starts, so the very first refresh already has to leave the store
    // out.
    store.setVaultBundle(VaultKeyBundle{}, storeV);
    store.setProjectArchived(storeA, true);
    APIRequestRecord record;
    record.id = KnowledgeBaseStore::makeUUID();
    record.projectId = storeB;
    record.createdAt = std::chrono::system_clock::now();
    store.addAPIRequest(record);
    startManager();

    // The manager's own list holds all three stores, the vault included; only the list published
    // to the group is cut down to two.
    ASSERT_EQ(manager->projects().size(), 3u);
    EXPECT_EQ(manager->projects()[0].id, storeB) << "creation order";
    EXPECT_EQ(group.object("postwingProjects"), nlohmann::json::parse(R"([["B2000000-0000-4000-8000-000000000002",
        "Beta"],["A1000000-0000-4000-8000-000000000001","Alpha"]])"))
        << "the vault is left out, the archived store kept";
    // Stores without a request have no entry at all, so a caller looking up Alpha here finds
    // nothing rather than 0.
    EXPECT_EQ(manager->requestCounts(), (std::map<std::string, std::int64_t>{{storeB, 1}}));
    EXPECT_EQ(bridge.currentRevision(), std::nullopt) << "a dormant bridge writes nothing";
}

TEST_F(ManagerState, EveryRefreshEndsWithANoticeToTheBridge) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    document(storeA, "a.pdf");
    startManager();
    manager->selectProject(storeA);
    settle();
    // The bridge is started only after the start and the selection have settled. Their refreshes
    // therefore leave no revision behind, and the one refresh that follows must give exactly 1.
    bridge.startForTesting();
    fs::create_directories(home.path() / "kb" / "FileProvider");
    manager->refresh();
    settle();
    EXPECT_EQ(bridge.currentRevision(), 1);

    // The current store's collections cannot be read: the error shows, the bridge is told.
    execSQL("DROP TABLE kb_documents");
    // With its table gone, this refresh fails while reading the documents. It must still run to
    // its end: the error is kept, the old list of one document stays, and the revision goes from 1
    // to 2 as after a successful refresh.
    manager->refresh();
    settle();
    ASSERT_TRUE(manager->lastError().has_value());
    EXPECT_NE(manager->lastError()->find("kb_documents"), std::string::npos) << *manager->lastError();
    EXPECT_EQ(manager->documents().size(), 1u) << "the collections keep their previous values";
    EXPECT_EQ(bridge.currentRevision(), 2);
}

TEST_F(ManagerState, ScopesAreSharedWhileHeldAndRefilledAfterRelease) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeB, kelvane::testing::storeName("Beta"));
    const std::string a = document(storeA, "a.pdf");
    const std::string b = document(storeB, "b.pdf");
    store.createFolder(storeA, std::nullopt, kelvane::testing::folderName("Folder"), KnowledgeBaseStore::makeUUID(),
                       std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
    startManager();

    // A scope is handed out before its data is read. Callers must cope with an empty list first
    // and wait for the change notice, here by settling.
    auto first = manager->scope(storeA);
    EXPECT_TRUE(first->documents().empty()) << "returned empty, filled by its task";
    settle();
    ASSERT_EQ(first->documents().size(), 1u);
    EXPECT_EQ(first->documents()[0].id, a);
    EXPECT_EQ(first->folders().size(), 1u);

    int notices = 0;
    // Connected after the first load has settled, so the counter can only see a second load, which
    // asking again for a held scope must not cause.
    first->documents.changed.connect([&] { ++notices; });
    auto again = manager->scope(storeA);
    EXPECT_EQ(again.get(), first.get());
    EXPECT_EQ(manager->runningTasks(), 0) << "no second load";
    settle();
    EXPECT_EQ(notices, 0);

    ProjectScope* old = first.get();
    // Both handles have to go: either one alone would keep the scope alive, and the next call
    // would return it already filled. The empty list before settling shows that a new scope was
    // made and must load again.
    first.reset();
    again.reset();
    auto fresh = manager->scope(storeA);
    EXPECT_TRUE(fresh->documents().empty());
    settle();
    EXPECT_EQ(fresh->documents().size(), 1u);
    (void)old;

    // The id for all stores gathers the documents of Alpha and Beta, 1 + 1 = 2. Folders and field
    // definitions stay empty, although Alpha does have a folder.
    auto all = manager->scope(std::string(RAGEngine::allProjectsID));
    settle();
    EXPECT_EQ(all->documents().size(), 2u);
    EXPECT_TRUE(all->folders().empty());
    EXPECT_TRUE(all->fieldDefs().empty());

    // A held scope of another store is reloaded by every refresh.
    store.deleteDocument(b);
    // The deletion goes straight to the store, so the held scope learns of it only through this
    // refresh and drops from 2 documents to 1.
    manager->refresh();
    settle();
    EXPECT_EQ(all->documents().size(), 1u);
}

TEST_F(ManagerState, SelectingAStoreFillsTheCurrentCollections) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeB, kelvane::testing::storeName("Beta"));
    const std::string a = document(storeA, "a.pdf");
    const std::string gone = document(storeA, "gone.pdf");
    // This document stays in the store but is marked missing, which is what makes the manager's
    // list and the scope's list differ further down.
    store.setDocumentMissing(gone, std::chrono::system_clock::now());
    document(storeB, "b.pdf");
    store.setParentProjectIds({}, storeA);
    startManager();
    EXPECT_FALSE(manager->currentProjectId().has_value());
    EXPECT_TRUE(manager->documents().empty());

    // The scope is loaded and listened to before its store is selected. The selection then reads
    // the same data once more, and the counter shows whether that was wrongly announced as a
    // change.
    auto scopeA = manager->scope(storeA);
    settle();
    int applied = 0;
    scopeA->documents.changed.connect([&] { ++applied; });
    manager->selectProject(storeA);
    settle();
    EXPECT_EQ(manager->currentProjectId(), storeA);
    ASSERT_EQ(manager->documents().size(), 1u) << "missing documents are left out";
    EXPECT_EQ(manager->documents()[0].id, a);
    EXPECT_EQ(applied, 0) << "the current store's scope has the same data: nothing to announce";
    const std::string text = debugText();
    EXPECT_NE(text.find("project " + storeA), std::string::npos);
    // The escaped bytes are an en dash in UTF-8. The logged count is 1 although the store holds
    // two documents, because the missing one is not counted.
    EXPECT_NE(text.find("project " + storeA + " \xE2\x80\x93 1 documents"), std::string::npos);

    // A field no list shows still counts as a change.
    store.setDocumentSource(a, "/elsewhere/a.pdf", std::nullopt);
    // Neither the number of documents nor a filename changes here, only the source path. Comparing
    // just what is visible would miss it, and the scope would keep the old path.
    manager->refresh();
    settle();
    EXPECT_EQ(applied, 1);
    // The scope lists the missing document as well, for its row to say so.
    ASSERT_EQ(scopeA->documents().size(), 2u);
    // Exactly one of the two entries carries a missing date, and it must be the one marked above;
    // the other shows the new source path.
    for (const auto& d : scopeA->documents()) {
        EXPECT_EQ(d.missingSince.has_value(), d.id == gone) << d.filename;
        if (d.id == a) {
            EXPECT_EQ(d.sourcePath, "/elsewhere/a.pdf");
        }
    }
    // The manager's list still holds one document after the refresh, while the scope of the same
    // store holds two.
    ASSERT_EQ(manager->documents().size(), 1u);
    EXPECT_EQ(manager->documents()[0].sourcePath, "/elsewhere/a.pdf");
}

// Opening the current store again takes the list the manager holds when nothing was written
// since it was read, and reads it again after any write: the store's own, or another process's.
TEST_F(ManagerState, AStoreOpenedAgainSharesItsListUntilSomethingIsWritten) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const std::string a = document(storeA, "a.pdf");
    startManager();
    manager->selectProject(storeA);
    settle();
    ASSERT_EQ(manager->documents().size(), 1u);

    // Nothing has been written since the selection read the list, so the new scope must end up
    // with that very list. Equal contents would not be enough for sameAs() to serve as this check.
    auto opened = manager->scope(storeA);
    settle();
    EXPECT_TRUE(opened->documents().sameAs(manager->documents())) << "one list, not a second read of it";
    // The handle is released first, or the next call would just return the held scope and say
    // nothing about how a new one gets its list.
    opened.reset();
    auto again = manager->scope(storeA);
    settle();
    EXPECT_TRUE(again->documents().sameAs(manager->documents()));
    manager->refresh();
    settle();
    EXPECT_TRUE(again->documents().sameAs(manager->documents())) << "a refresh keeps the shared list";
    again.reset();

    struct Case {
        const char* what;
        std::function<void()> write;
        std::string filename;
    };
    // The first write goes through the store's own method, the second is plain SQL that no store
    // method sees. A check that only counted the store's own writes would pass the first case and
    // show the old name in the second.
    const std::vector<Case> cases = {
        {"a rename through the store", [&] { store.renameDocument(a, kelvane::testing::storedName("b.pdf")); },
         "b.pdf"},
        {"another process's rename",
         [&] { execSQL("UPDATE kb_documents SET filename = 'c.pdf' WHERE id = '" + a + "'"); }, "c.pdf"},
    };
    for (const auto& c : cases) {
        c.write();
        // This scope is opened after the write but before any refresh, while the manager still
        // holds the old list. It must read the new filename itself; the refresh then brings the
        // manager up to date.
        auto fresh = manager->scope(storeA);
        settle();
        ASSERT_EQ(fresh->documents().size(), 1u) << c.what;
        EXPECT_EQ(fresh->documents()[0].filename, c.filename) << c.what;
        manager->refresh();
        settle();
        ASSERT_EQ(manager->documents().size(), 1u) << c.what;
        EXPECT_EQ(manager->documents()[0].filename, c.filename) << c.what;
        // After the refresh both sides share one list again. The next case depends on this: it
        // starts from a list that was current until its own write.
        EXPECT_TRUE(fresh->documents().sameAs(manager->documents())) << c.what;
    }
}

// An id without a store gives an empty list of names, not an error, and so does a store that has
// no parents.
TEST_F(ManagerState, ParentNamesSkipUnknownStores) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeB, kelvane::testing::storeName("Beta"));
    store.setProjectCanBeParent(storeB, true);
    store.setParentProjectIds({storeB}, storeA);
    startManager();
    EXPECT_EQ(manager->parentProjectNames(storeA), (std::vector<std::string>{"Beta"}));
    EXPECT_TRUE(manager->parentProjectNames(storeB).empty());
    EXPECT_TRUE(manager->parentProjectNames("unknown").empty());
    // Alpha is offered Beta, which was marked as a possible parent. Beta is offered nothing: Alpha
    // carries no such mark, and a store is not a candidate for itself.
    ASSERT_EQ(manager->parentCandidates(storeA).size(), 1u);
    EXPECT_TRUE(manager->parentCandidates(storeB).empty());
}

TEST_F(ManagerState, TheIndexIsStaleForAnotherModelOrAnOldFormat) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    startManager();
    // A store without documents has no index that could be out of date, so it is not stale
    // whatever model is set. The document added next makes the cases below meaningful.
    EXPECT_FALSE(manager->indexIsStale());

    document(storeA, "a.pdf");
    struct Case {
        const char* name;
        std::string model;
        bool oldFormat;
        bool stale;
    };
    const Case cases[] = {
        {"same model, current format", "test-model", false, false},
        {"another model", "other-model", false, true},
        {"same model, format 1", "test-model", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        store.setIndexedEmbeddingModel(c.model);
        // An index without this row counts as format 1 and is stale even though its model name
        // matches. The row is removed after the model is recorded, so the case holds whether or
        // not recording writes it.
        if (c.oldFormat) execSQL("DELETE FROM kb_meta WHERE key = 'index_format'");
        manager->refreshStaleness();
        settle();
        EXPECT_EQ(manager->indexIsStale(), c.stale);
    }
}

// The custom model keeps the name "custom" whatever it is: an index made with it is current
// only while its folder (or repository) and prompt style are the ones it was made with.
TEST_F(ManagerState, AnIndexOfTheCustomModelIsStaleOnceTheModelChanges) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    document(storeA, "a.pdf");
    // With no fixed model id from the fixture, the manager has to work out the current model from
    // the settings, which the cases below change.
    embeddingModelId = nullptr;
    startManager();
    struct Model {
        std::string raw, repo, prompt;
    };
    struct Case {
        const char* name;
        Model madeWith;
        std::optional<std::string> recorded;  // what an older store holds; else what madeWith records
        Model now;
        bool stale;
    };
    // The usual starting point: most cases record an index with this model and then change one
    // part of it.
    const Model e5Folder{"custom", "/models/e5", "e5"};
    // Folder, repository and prompt style count only while the custom model is chosen. With
    // "bgeM3" both change and the index stays current, whereas "custom" goes stale when either one
    // changes. Blanks around a folder and a slash at its end are ignored, so "  /models/e5/\n"
    // equals "/models/e5".
    const Case cases[] = {
        {"the same folder", e5Folder, std::nullopt, e5Folder, false},
        {"another folder", e5Folder, std::nullopt, {"custom", "/models/bge", "e5"}, true},
        {"another prompt style", e5Folder, std::nullopt, {"custom", "/models/e5", "none"}, true},
        {"the folder typed with blanks and a slash",
         e5Folder,
         std::nullopt,
         {"custom", "  /models/e5/\n", "e5"},
         false},
        {"another hub repository",
         {"custom", "acme/embed", "none"},
         std::nullopt,
         {"custom", "acme/embed-large", "none"},
         true},
        {"a curated model, the custom one changed",
         {"bgeM3", "/models/e5", "e5"},
         std::nullopt,
         {"bgeM3", "/models/bge", "none"},
         false},
        {"a curated model after the custom one", e5Folder, std::nullopt, {"bgeM3", "/models/e5", "e5"}, true},
        // An index recorded before custom models were told apart may be of any of them.
        {"an older index of a custom model", e5Folder, "custom", e5Folder, true},
        {"an older index of a curated model",
         {"multilingualE5Small", "", ""},
         "multilingualE5Small",
         {"multilingualE5Small", "", ""},
         false},
    };
    // All three settings are written each time, because the cases share one settings object and a
    // value left from the case before would otherwise decide the result.
    const auto use = [&](const Model& m) {
        settings.set(SettingsKeys::kbEmbeddingModel, m.raw);
        settings.set(SettingsKeys::kbEmbeddingCustomRepo, m.repo);
        settings.set(SettingsKeys::kbEmbeddingCustomPrompt, m.prompt);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        use(c.madeWith);
        // The order matters: the current model must be read while the settings still describe
        // madeWith, since the second use() replaces them. For the older custom index the bare word
        // "custom" is recorded instead; it names no folder, so it is stale even with unchanged
        // settings.
        store.setIndexedEmbeddingModel(c.recorded.value_or(manager->currentEmbeddingModel()));
        use(c.now);
        manager->refreshStaleness();
        settle();
        EXPECT_EQ(manager->indexIsStale(), c.stale);
    }
}

TEST_F(ManagerState, AStoreSettingChangedTwiceInARowKeepsTheSecondValue) {
    // A switch clicked twice quickly: both writes are made at once, and what is stored and
    // shown at the end is what the switch last said, never the first click's value.
    struct Case {
        const char* name;
        std::function<void(bool)> set;
        std::function<bool(const KBProject&)> read;
    };
    // The cases capture this pointer by reference, so they can be written down before the manager
    // exists. It must be set before the first of them runs.
    KnowledgeBaseManager* m = nullptr;
    const Case cases[] = {
        {"record API requests", [&](bool on) { m->setProjectAPILogEnabled(storeA, on); },
         [](const KBProject& p) { return p.apiLogEnabled; }},
        {"archived", [&](bool on) { m->setProjectArchived(storeA, on); },
         [](const KBProject& p) { return p.archived; }},
        {"offers itself as a parent", [&](bool on) { m->setProjectCanBeParent(storeA, on); },
         [](const KBProject& p) { return p.canBeParent; }},
        {"instructions", [&](bool on) { m->setProjectCustomPrompt(storeA, on ? "Be formal." : "Be brief."); },
         [](const KBProject& p) { return p.customPrompt == std::optional<std::string>("Be formal."); }},
        {"search hint", [&](bool on) { m->setProjectSearchHint(storeA, on ? "invoices" : "letters"); },
         [](const KBProject& p) { return p.searchHint == std::optional<std::string>("invoices"); }},
    };
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    startManager();
    m = manager.get();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The final value alternates: round 0 writes false then true, round 1 true then false.
        // Each later round thus begins by repeating the stored value, and writes landing in the
        // wrong order leave that old value behind. Many rounds are needed because such a mix-up
        // depends on timing.
        for (int round = 0; round < 200; ++round) {
            const bool last = round % 2 == 0;
            c.set(!last);
            c.set(last);
            settle();
            // The stored row and the manager's list are compared separately, since the row can be
            // right while an older read of the list arrives last.
            const auto stored = store.project(storeA);
            ASSERT_TRUE(stored.has_value());
            ASSERT_EQ(c.read(*stored), last) << "round " << round << ": the first write landed last";
            ASSERT_EQ(manager->projects().size(), 1u);
            ASSERT_EQ(c.read(manager->projects()[0]), last) << "round " << round << ": the list shows another value";
        }
    }
}

TEST_F(ManagerState, TwoStoresChosenInARowLeaveTheSecondCurrent) {
    // One store clicked and at once another: the one clicked last is the current one.
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeB, kelvane::testing::storeName("Beta"));
    startManager();
    // Round 0 chooses B then A, round 1 A then B. From round 1 on the first call names the store
    // that is already current, so a second choice that got lost shows up as no change at all.
    for (int round = 0; round < 200; ++round) {
        const bool odd = round % 2 == 1;
        manager->selectProject(odd ? storeA : storeB);
        manager->selectProject(odd ? storeB : storeA);
        settle();
        ASSERT_EQ(manager->currentProjectId(), odd ? storeB : storeA)
            << "round " << round << ": the store chosen first is current";
    }
}

TEST_F(ManagerState, StoreSettingEditsRereadOnlyTheList) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    startManager();
    // The four edits follow each other without settling, so each must leave the other fields
    // alone; writing back a whole record read too early would undo an earlier edit. The text is
    // stored trimmed, "  Be formal.\n" becoming "Be formal.".
    manager->setProjectCustomPrompt(storeA, "  Be formal.\n");
    manager->setProjectSearchHint(storeA, "invoices");
    manager->setProjectArchived(storeA, true);
    manager->setProjectAPILogEnabled(storeA, false);
    settle();
    ASSERT_EQ(manager->projects().size(), 1u);
    EXPECT_EQ(manager->projects()[0].customPrompt, "Be formal.");
    EXPECT_EQ(manager->projects()[0].searchHint, "invoices");
    EXPECT_TRUE(manager->projects()[0].archived);
    EXPECT_FALSE(manager->projects()[0].apiLogEnabled);

    int notices = 0;
    manager->projects.changed.connect([&] { ++notices; });
    // Text made only of blanks is trimmed to nothing and stored as no value, not as an empty
    // string.
    manager->setProjectCustomPrompt(storeA, " \n ");
    manager->setProjectSearchHint(storeA, "\t");
    settle();
    EXPECT_FALSE(manager->projects()[0].customPrompt.has_value());
    EXPECT_FALSE(manager->projects()[0].searchHint.has_value());
    // One notice per edit: the two are settled together, yet neither is swallowed by the other.
    EXPECT_EQ(notices, 2);
}

TEST_F(ManagerState, SmartScopeHitsEvaluateTheQuery) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeB, kelvane::testing::storeName("Beta"));
    const std::string a = document(storeA, "invoice.pdf", "Invoice for the roof repair.");
    const std::string b = document(storeB, "other.pdf", "Invoice for the garden.");
    startManager();

    // A query that does not parse and one that finds nothing both return an empty list; only the
    // log tells them apart. The check for an absent log line therefore has to come before the
    // first query that parses.
    EXPECT_TRUE(manager->smartScopeHits("((((", storeA).empty());
    EXPECT_EQ(debugText().find("KB SMARTSCOPE"), std::string::npos) << "nothing logged for a query that does not parse";
    EXPECT_TRUE(manager->smartScopeHits("volcano", storeA).empty());
    EXPECT_NE(debugText().find("volcano: 0 documents"), std::string::npos);

    // The result is used without settling, so the query is evaluated within the call. Alpha's id
    // limits it to one hit; the id for all stores finds the word in both documents.
    auto hits = manager->smartScopeHits("invoice", storeA);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].docId, a);
    EXPECT_EQ(manager->smartScopeHits("invoice", std::string(RAGEngine::allProjectsID)).size(), 2u);
    (void)b;
}

TEST_F(ManagerState, ASmartFolderChatSearchesExactlyItsHits) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const std::string roof = document(storeA, "roof.pdf", "Invoice for the roof repair.");
    document(storeA, "letter.pdf", "A letter about the garden.");
    startManager();
    // Declared before the chat store, and so destroyed after it: the engine below writes into this
    // list through a reference.
    std::vector<RAGEngine::AnswerRequest> requests;
    ChatStore::Collaborators c;
    c.settings = &settings;
    c.sync = &sync;
    c.window = &viewChats;
    c.log = &log;
    c.debugLog = &debugLog;
    c.answerEngine = [&](const RAGEngine::AnswerRequest& request, const RAGEngine::Environment&) {
        requests.push_back(request);
        return RAGEngine::Answer{};
    };
    ChatStore smartChat(store, c);
    // Hides the fixture's settle() because the tasks to wait for belong to this chat store. The
    // main queue is drained inside the loop, as a running task may wait for work there, and once
    // more afterwards for whatever the last task left behind.
    auto settle = [&] {
        while (smartChat.runningTasks() > 0) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        MainExecutor::shared().drain();
    };
    settle();  // the sessions it loads at start must not land after the new one
    KnowledgeBaseManager* m = manager.get();
    // The chat gets its hits through this callback, so the filter checked at the end comes from
    // the manager's own evaluation of the query.
    smartChat.useSmartScopeHits([m](const std::string& q, const std::string& p) { return m->smartScopeHits(q, p); });
    const KBSmartSearch search{KnowledgeBaseStore::makeUUID(),   storeA,      "Roof", "roof",
                               std::chrono::system_clock::now(), std::nullopt};
    kelvane::testing::upsertSmartSearch(store, search);
    const std::string session = smartChat.newSession(storeA, search.id, false);
    settle();
    smartChat.send("What is due?", session);
    settle();
    ASSERT_EQ(requests.size(), 1u);
    // The query "roof" matches the invoice but not the letter. The filter must name that one
    // document; an unset filter would not limit the search to the folder's hits.
    EXPECT_EQ(requests[0].docFilterIds, (std::optional<std::set<std::string>>{{roof}}));
}

TEST_F(ManagerState, OpenableFilesPreferThePlainOriginal) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    const std::string plain = document(storeA, "plain.pdf");
    const std::string sealed = document(storeV, "secret.pdf");
    writeFile(files.storedFileURL(plain, "plain.pdf"), "plain bytes");
    const SymmetricKey key(VaultCrypto::randomBytes(32));
    const std::string secret = "secret bytes";
    // Sealed with the same key that later unlocks the store, so the preview can be compared with
    // the original text.
    Data sealedBytes = VaultCrypto::seal(Data(secret.begin(), secret.end()), key);
    fs::path sealedFile = files.storedFileURL(sealed, "secret.pdf");
    // On a path, += extends the last name, while /= would add a further level below it.
    sealedFile += ".enc";
    writeFile(sealedFile, std::string(sealedBytes.begin(), sealedBytes.end()));
    startManager();

    // A plain original is opened where it lies. That no preview folder appears shows that no copy
    // was made, and the refused request for the locked document must not leave one either.
    EXPECT_EQ(manager->openableStoredFile(plain, std::nullopt), files.storedFileURL(plain, "plain.pdf"));
    EXPECT_FALSE(fs::exists(home.path() / "private" / "Kelvane-VaultPreview"));
    EXPECT_FALSE(manager->openableStoredFile(sealed, storeV).has_value()) << "locked";
    EXPECT_FALSE(fs::exists(home.path() / "private" / "Kelvane-VaultPreview"));
    vault->unlock(storeV, key);
    settle();
    // Being unlocked is not enough: without a store id there is no telling which key applies, so
    // nothing is returned. The plain document above needed no id.
    EXPECT_FALSE(manager->openableStoredFile(sealed, std::nullopt).has_value()) << "no store known for it";
    auto copy = manager->openableStoredFile(sealed, storeV);
    ASSERT_TRUE(copy.has_value());
    // The decrypted copy is named after the document's id and keeps only the extension, so
    // "secret" does not appear in the path.
    EXPECT_EQ(*copy, home.path() / "private" / "Kelvane-VaultPreview" / (sealed + ".pdf"));
    EXPECT_EQ(readFile(*copy), secret);

    // A source path whose file is gone falls back to the stored original.
    store.setDocumentSource(plain, (home.path() / "gone.pdf").string(), std::nullopt);
    EXPECT_EQ(blocking([&] { return manager->fileURL(plain); }), files.storedFileURL(plain, "plain.pdf"));
    writeFile(home.path() / "own.pdf", "own");
    // The document's own source file wins over the stored original as long as it exists; the step
    // before showed the fallback.
    store.setDocumentSource(plain, (home.path() / "own.pdf").string(), std::nullopt);
    EXPECT_EQ(blocking([&] { return manager->fileURL(plain); }), home.path() / "own.pdf");

    // The decrypted copy must be gone from disk afterwards, not merely forgotten by the manager.
    manager->removePreviewFolders();
    EXPECT_FALSE(fs::exists(*copy));
}

TEST_F(ManagerState, DocumentTextJoinsTheSectionsOnly) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const std::string id = KnowledgeBaseStore::makeUUID();
    store.addDocument(id, storeA, kelvane::testing::storedName("a.pdf"), KBSourceType::document, 1, "test-model",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    // Two sections numbered 0 and 1, which come back in that order with a single line break
    // between them.
    store.insertChunks(id, storeA,
                       {{0, std::nullopt, "First part.", {1, 0, 0}}, {1, std::nullopt, "Second.", {1, 0, 0}}}, {});
    startManager();
    EXPECT_EQ(manager->documentText(id), "First part.\nSecond.");
    // The note is kept under the number -1, ahead of section 0. Were it not filtered out, it would
    // become part of the text.
    store.setNote(id, storeA, "a", "A note.", std::vector<float>{1, 0, 0});
    EXPECT_EQ(manager->documentText(id), "First part.\nSecond.") << "the note (-1) is left out";
    EXPECT_EQ(manager->documentText("unknown"), "");
}

}  // namespace
}  // namespace kelvane::testing
