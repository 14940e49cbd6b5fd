/*
 * Drives the chat area's view model through its dialogs: chats, stores, vaults, smart folders and
 * the migration sheet. A test seeds the store, starts the area, hands the view model a target
 * through a setter and then calls the confirming method. The target is dropped at once, while the
 * work behind it runs later, so settleArea() stands between the call and the checks on stored
 * results. Checks placed before settleArea() pin down what changes immediately. Results are read
 * back from the manager, the chat list and the view's selection, which the view model shares with
 * the test.
 */
#include "tests/Kelvane/window/ui/ChatAreaFixture.h"
#include "tests/support/StoredNames.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kelvane;
using namespace kelvane::testing;

namespace {

using Choice = ChatAreaViewModel::FolderChoice;

// The lookups return copies taken at the moment of the call, so a test has to fetch again after a
// change to see it.
struct ChatAreaDialogs : ChatAreaFixture {
    // An unknown id records a non-fatal failure and yields an empty project, so the test runs on.
    // ASSERT macros cannot be used here because they return void.
    KBProject projectOf(const std::string& id) {
        for (const auto& p : manager->projects())
            if (p.id == id) return p;
        ADD_FAILURE() << "no store " << id;
        return {};
    }
    // Ids in the order projectChanged delivered them. It is filled through services made by
    // recording(), so a test using plain services() sees it stay empty.
    std::vector<std::string> reported;
    // The callback appends to the fixture and not to a local, so reports from an area that was
    // later replaced end up in the same list.
    ChatAreaViewModel::Services recording() {
        auto with = services();
        with.projectChanged = [this](const std::string& id) { reported.push_back(id); };
        return with;
    }
    // Keeps the order of chat->sessions(). The result is empty until the chats are loaded, which
    // is why tests call reloadChats() before indexing into it.
    std::vector<ChatSession> chatsOf(const std::string& projectId) {
        std::vector<ChatSession> out;
        for (const auto& s : chat->sessions())
            if (s.projectId == projectId) out.push_back(s);
        return out;
    }
};

// A selected chat that is missing from the reloaded list loses its selection when other chats are
// left. After S1 goes, S2 remains and the selection is cleared. After S2 goes, the list is empty
// and the selection stays on S2.
TEST_F(ChatAreaDialogs, DeletingTheSelectedChatClearsTheSelectionOnlyWhileOtherChatsRemain) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createSession("S1", storeA, "First", std::nullopt);
    store.createSession("S2", storeA, "Second", std::nullopt);
    startArea();
    reloadChats();
    view.setSelection(ChatAreaSelection::chat("S1"));
    // The order of the two chats is not assumed: S1 is picked from whichever position it has. Both
    // must be loaded by now, or the second index would run past the end.
    area->setSessionToDelete(chatsOf(storeA)[0].id == "S1" ? chatsOf(storeA)[0] : chatsOf(storeA)[1]);
    EXPECT_EQ(area->deleteChatMessage(), "\"First\" and all of its messages will be deleted.");
    area->confirmDeleteChat();
    EXPECT_FALSE(area->sessionToDelete().has_value()) << "the alert closes at once";
    settleArea();
    EXPECT_FALSE(view.selection().has_value()) << "the list changed without the chat";

    view.setSelection(ChatAreaSelection::chat("S2"));
    // S2 is the one chat left, so position 0 must be it.
    area->setSessionToDelete(chatsOf(storeA).at(0));
    area->confirmDeleteChat();
    settleArea();
    EXPECT_TRUE(chat->sessions().empty());
    EXPECT_EQ(view.selection(), ChatAreaSelection::chat("S2")) << "an empty list keeps the selection";
    // The selection still names S2, yet the detail resolves to nothing selected. So detail() does
    // not follow the selection alone; the chat behind it has to exist.
    EXPECT_EQ(area->detail().kind, ChatAreaViewModel::Detail::Kind::nothingSelected);
}

// The second half confirms a deletion that was never given a target, which has to leave the chat
// alone.
TEST_F(ChatAreaDialogs, RenamingAChatAndAnEmptiedAlertField) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createSession("S1", storeA, "First", std::nullopt);
    startArea();
    reloadChats();
    area->setSessionToRename(chatsOf(storeA).at(0));
    area->renameChat("Renamed");
    settleArea();
    EXPECT_EQ(chatsOf(storeA).at(0).title, "Renamed");
    EXPECT_FALSE(area->sessionToRename().has_value());

    // No setSessionToDelete() ran in this test, so the message has an empty title between its
    // quotes instead of failing.
    EXPECT_EQ(area->deleteChatMessage(), "\"\" and all of its messages will be deleted.") << "field already empty";
    area->confirmDeleteChat();
    settleArea();
    EXPECT_EQ(chat->sessions().size(), 1u) << "Delete with an empty field only closes";
}

// Saving overwrites name, icon and colour together. Passing nullopt for the stored "star" and
// "#112233" clears both, so a caller that wants to keep them has to pass them again. An unchanged
// name is reported like a new one.
TEST_F(ChatAreaDialogs, SavingTheEditorUnchangedStillRenamesWritesRefreshesAndReports) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.setProjectAppearance(storeA, std::string("star"), std::string("#112233"), std::nullopt);
    startManager();
    startArea(recording());
    // This copy keeps the values from before the save and supplies the unchanged name that is
    // saved below.
    const KBProject before = projectOf(storeA);
    area->setProjectToRename(before);
    area->saveProject(before.name, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_FALSE(area->projectToRename().has_value());
    settleArea();
    const KBProject after = projectOf(storeA);
    EXPECT_EQ(after.name, "Alpha");
    EXPECT_FALSE(after.icon.has_value()) << "absent values clear the stored ones";
    EXPECT_FALSE(after.colorHex.has_value());
    EXPECT_EQ(reported, std::vector<std::string>{storeA});

    // A failing appearance write is dropped; the name still changes.
    auto with = recording();
    // Just the appearance write is replaced by one that throws; the rename still goes through the
    // real service. The exception must not escape from the save or undo the name.
    with.setAppearance = [](const std::string&, const std::optional<std::string>&, const std::optional<std::string>&,
                            const std::optional<Data>&) { throw std::runtime_error("refused"); };
    // The new view model is built on the same view before the assignment destroys the old one, so
    // both exist for a moment.
    area = std::make_unique<ChatAreaViewModel>(with, view);
    area->setProjectToRename(after);
    // The outer spaces are trimmed before the name is stored: "  Alpha Two " becomes "Alpha Two".
    area->saveProject("  Alpha Two ", std::string("star"), std::nullopt, std::nullopt);
    settleArea();
    EXPECT_EQ(projectOf(storeA).name, "Alpha Two");
}

// Creating closes the sheet at once, then adds the store, and then asks for its folder. The
// outcome of that step decides whether the store stays. A kept store gets one chat and the
// selection, while a cancelled one is removed again and the selection is left where it was.
TEST_F(ChatAreaDialogs, TheNewStoreFlowFollowsItsFolderStep) {
    struct Case {
        const char* name;
        Choice::Outcome outcome;
        // Whether the store is still there after the folder step. A missing folder service counts
        // like a choice here: the store is kept.
        bool storeKept;
    };
    for (const Case& c : std::vector<Case>{{"Chosen", Choice::Outcome::chosen, true},
                                           {"Cancelled", Choice::Outcome::cancelled, false},
                                           {"No folder service", Choice::Outcome::unavailable, true}}) {
        SCOPED_TRACE(c.name);
        // The manager is shared by all three cases, so stores kept by earlier ones are still
        // listed. The checks below therefore find the new store by its name, which differs in each
        // case.
        if (!manager) startManager();
        reported.clear();
        auto with = recording();
        std::vector<std::string> asked;
        // The lambda refers to locals of this round, so the folder step has to finish within the
        // settleArea() call below.
        with.chooseFolder = [&](const std::string& id, const std::string& name) {
            asked.push_back(name);
            EXPECT_EQ(projectOf(id).name, c.name) << "the store exists while its folder is chosen";
            // The same path is returned for every outcome, including the cancelled one, so the
            // outcome alone must decide and not the presence of a path.
            return Choice{c.outcome, home.path()};
        };
        startArea(with);
        view.setSelection(ChatAreaSelection::overview());
        area->requestNewProject();
        EXPECT_TRUE(area->showNewProjectSheet());
        EXPECT_TRUE(area->nameDraft().isEmpty());
        area->createProject(c.name, std::nullopt, std::string("#0D9488"), std::nullopt);
        EXPECT_FALSE(area->showNewProjectSheet());
        settleArea();
        reloadChats();
        EXPECT_EQ(asked, std::vector<std::string>{c.name});
        // One entry in the cancelled case too: taking the store away again adds no second report.
        EXPECT_EQ(reported.size(), 1u) << "reported before the folder step";
        std::optional<KBProject> created;
        for (const auto& p : manager->projects())
            if (p.name == c.name) created = p;
        ASSERT_EQ(created.has_value(), c.storeKept);
        if (!c.storeKept) {
            // The overview was selected before the flow began, so finding it here means the
            // short-lived store was not selected, or was not left selected.
            EXPECT_EQ(view.selection(), ChatAreaSelection::overview()) << "no selection change";
            continue;
        }
        EXPECT_EQ(created->colorHex, "#0D9488");
        const auto chats = chatsOf(created->id);
        ASSERT_EQ(chats.size(), 1u);
        EXPECT_EQ(chats[0].title, "New Chat");
        EXPECT_EQ(view.selection(), ChatAreaSelection::knowledgeBase(created->id));
        area.reset();
    }
}

// Three spaces count as no name, so the flow stops before a store is created and before the folder
// question.
TEST_F(ChatAreaDialogs, ABlankNewStoreNameEndsTheFlowSilently) {
    startManager();
    auto with = services();
    bool asked = false;
    with.chooseFolder = [&](const std::string&, const std::string&) {
        asked = true;
        // The value is there to satisfy the signature; the test expects this callback not to run.
        return Choice{};
    };
    startArea(with);
    area->createProject("   ", std::nullopt, std::nullopt, std::nullopt);
    settleArea();
    EXPECT_TRUE(manager->projects().empty());
    EXPECT_FALSE(asked);
}

// An owner name decides the opening sentence even when sync is on. Without an owner the opening is
// the same whether syncEnabled is true or false.
TEST_F(ChatAreaDialogs, TheStoreDeletionTextPutsTheShareOwnerFirst) {
    KBProject p;
    p.name = "Team";
    struct Case {
        std::optional<std::string> owner;
        bool synced;
        const char* start;
    };
    for (const Case& c : std::vector<Case>{
             {std::string("Ana"), true, "\"Team\" belongs to someone else."},
             {std::nullopt, true, "\"Team\" will be deleted along with all of its documents and chats. Original"},
             {std::nullopt, false, "\"Team\" will be deleted along with all of its documents and chats. Original"}}) {
        p.cloudOwnerName = c.owner;
        p.syncEnabled = c.synced;
        // Just the opening is compared, and the streamed text shows the whole hint when a case
        // fails.
        EXPECT_TRUE(ChatAreaViewModel::loeschHinweis(p).startsWith(QString::fromUtf8(c.start)))
            << ChatAreaViewModel::loeschHinweis(p).toStdString();
    }
    // Without a project the text falls back to an empty name and the wording for a store without
    // an owner.
    EXPECT_TRUE(ChatAreaViewModel::loeschHinweis(std::nullopt).startsWith("\"\" will be deleted"));
    p.cloudOwnerName.reset();
    p.syncEnabled = true;
    EXPECT_FALSE(ChatAreaViewModel::loeschHinweis(p).contains("iCloud")) << "nothing syncs a store anywhere";
    p.cloudOwnerName = "Ana";
    EXPECT_TRUE(ChatAreaViewModel::loeschHinweis(p).contains("On this computer"));
}

// Selections that carry the deleted store's id give way to the overview. A chat selection carries
// a session id and no store id, so it stays, as does a selection of another store. No chats exist
// in this test, and an empty chat list does not clear a selection either.
TEST_F(ChatAreaDialogs, DeletingAStoreSelectsTheOverviewInPlaceOfWhatShowedIt) {
    struct Case {
        ChatAreaSelection selection;
        // True where the overview is expected to replace the selection, false where it must come
        // through unchanged.
        bool cleared;
    };
    const std::vector<Case> cases = {
        {ChatAreaSelection::knowledgeBase(storeA), true}, {ChatAreaSelection::project(storeA), true},
        {ChatAreaSelection::chat("S1"), false},           {ChatAreaSelection::requests(storeA), true},
        {ChatAreaSelection::draft("D1", storeA), true},   {ChatAreaSelection::knowledgeBase(storeB), false},
    };
    startManager();
    startArea();
    for (const auto& c : cases) {
        // Each round deletes the store, so the next has to create it again under the same id. It
        // is written straight to the database, which is why the manager is refreshed before
        // projectOf() can find it.
        store.createProject(storeA, kelvane::testing::storeName("Alpha"));
        manager->refresh();
        settleArea();
        view.setSelection(c.selection);
        area->setProjectToDelete(projectOf(storeA));
        area->confirmDeleteProject();
        EXPECT_FALSE(area->projectToDelete().has_value());
        settleArea();
        EXPECT_TRUE(manager->projects().empty());
        EXPECT_EQ(view.selection(), c.cleared ? ChatAreaSelection::overview() : c.selection)
            << ChatAreaViewModel::describe(c.selection);
    }
}

// "Turn Back into Plain Store…": a locked vault asks for its password first; a confirmed one
// ends plain with its rows back in the shared database; one whose key went before the move
// stays a whole vault and says why, in the store's status row and in an alert.
TEST_F(ChatAreaDialogs, TurningAVaultBackAsksForItsKeyConfirmsAndReportsAFailure) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    document(storeA, "note.txt", "The gate code is Ravelsprout.");
    startManager();
    std::vector<QString> alerts;
    ChatAreaViewModel::Dialogs dialogs;
    dialogs.alert = [&](const QString& text) { alerts.push_back(text); };
    startArea();
    area->setDialogs(dialogs);
    blocking([&] { return manager->encryptProject(storeA, "correct horse", false); });
    manager->refresh();
    settleArea();
    // Builds the menu anew on each call because the entry depends on the store's current state:
    // present for a vault, gone once it is plain. The entry is returned by value, since the menu
    // it comes from is a temporary.
    const auto entryOf = [&](const KBProject& p) -> std::optional<ChatAreaViewModel::MenuEntry> {
        for (auto& e : area->storeActionsMenu(p))
            if (e.title == "Turn Back into Plain Store…") return e;
        return std::nullopt;
    };
    ASSERT_TRUE(entryOf(projectOf(storeA)));

    // Locked: the unlock sheet first, and no question.
    const auto key = vault->key(storeA);
    ASSERT_TRUE(key);
    vault->lock(storeA);
    settleArea();
    entryOf(projectOf(storeA))->action();
    ASSERT_TRUE(area->vaultToUnlock());
    EXPECT_FALSE(area->vaultToDecrypt());
    // The sheet ends while the vault is still locked, so the request is given up with an alert and
    // the decrypt question does not follow.
    area->vaultUnlockEnded();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.back().toStdString(), "\u201CAlpha\u201D stays a vault: it is still locked.");

    // The key gone between the question and the move: nothing changes, and the window says so.
    area->setVaultToDecrypt(projectOf(storeA));
    EXPECT_EQ(area->decryptTitle().toStdString(), "Turn \u201CAlpha\u201D back into a plain store?");
    area->confirmDecryptProject();
    settleArea();
    // The same failure is kept in two places: in the manager together with the store's id, and as
    // the text of the alert.
    EXPECT_EQ(manager->lastError(), std::optional<std::string>("Document store error: This vault is locked."));
    EXPECT_EQ(manager->lastErrorProjectId, std::optional<std::string>(storeA));
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(alerts.back().toStdString(), "Document store error: This vault is locked.");
    EXPECT_TRUE(projectOf(storeA).isVault);
    // The vault's own file must outlive a failed move, since the store still depends on it. After
    // the successful round below the file has to be gone.
    EXPECT_TRUE(std::filesystem::exists(store.dataFolder() / "vaults" / (storeA + ".sqlite")));

    // Open and confirmed: plain, searchable, without its vault file.
    vault->unlock(storeA, *key);
    settleArea();
    // The same menu entry now goes straight to the question, as the key is available.
    entryOf(projectOf(storeA))->action();
    ASSERT_TRUE(area->vaultToDecrypt());
    area->confirmDecryptProject();
    EXPECT_FALSE(area->vaultToDecrypt());
    settleArea();
    EXPECT_FALSE(projectOf(storeA).isVault);
    EXPECT_FALSE(entryOf(projectOf(storeA)));
    EXPECT_FALSE(std::filesystem::exists(store.dataFolder() / "vaults" / (storeA + ".sqlite")));
    // The document added before encryption is listed from the shared database again, so the move
    // carried its row back.
    EXPECT_EQ(store.listDocuments(storeA, std::nullopt).size(), 1u);
    EXPECT_EQ(alerts.size(), 2u);
}

// Deleting a folder touches the selection just when that folder is selected. F2 is deleted first
// while F1 is selected, to show that the selection is compared by id and not reset by any
// deletion.
TEST_F(ChatAreaDialogs, DeletingTheSelectedSmartFolderSelectsItsStoresDocuments) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const auto f1 = smartSearch("F1", storeA, "Invoices");
    const auto f2 = smartSearch("F2", storeA, "Letters");
    store.createSession("in-f1", storeA, "Folder chat", std::string("F1"));
    startArea();
    reloadChats();
    view.setSelection(ChatAreaSelection::smartFolder("F1", storeA));
    area->setSmartFolderToDelete(f2);
    area->confirmDeleteSmartFolder();
    settleArea();
    EXPECT_EQ(view.selection(), ChatAreaSelection::smartFolder("F1", storeA)) << "another folder leaves the selection";

    area->setSmartFolderToDelete(f1);
    EXPECT_TRUE(area->deleteSmartFolderMessage().startsWith("\"Invoices\" will be removed."));
    area->confirmDeleteSmartFolder();
    // Checked without settling: the selection moves inside the confirming call, so the view does
    // not point at a folder that is being removed.
    EXPECT_EQ(view.selection(), ChatAreaSelection::knowledgeBase(storeA)) << "before the deletion runs";
    settleArea();
    reloadChats();
    EXPECT_TRUE(manager->allSmartSearches().empty());
    ASSERT_EQ(chatsOf(storeA).size(), 1u);
    EXPECT_FALSE(chatsOf(storeA)[0].smartSearchId.has_value()) << "its chat stays, now a plain one";
}

// The editor passes name, query and colour, while id and store come from the folder set as the
// target. Leaving out the colour clears the stored "#FF0000".
TEST_F(ChatAreaDialogs, EditingASmartFolderKeepsItsIdentity) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    const auto f1 = smartSearch("F1", storeA, "Invoices", "tag:Invoice", "#FF0000");
    startArea();
    area->setSmartFolderToEdit(f1);
    area->saveSmartFolder("Bills", "tag:Bill", std::nullopt);
    EXPECT_FALSE(area->smartFolderToEdit().has_value());
    settleArea();
    // Still one folder, so the save updated F1 and did not add a second one.
    ASSERT_EQ(manager->allSmartSearches().size(), 1u);
    const auto saved = manager->allSmartSearches()[0];
    EXPECT_EQ(saved.id, "F1");
    EXPECT_EQ(saved.projectId, storeA);
    EXPECT_EQ(saved.name, "Bills");
    EXPECT_EQ(saved.query, "tag:Bill");
    EXPECT_FALSE(saved.colorHex.has_value());
}

// Two conditions hold the sheet back: a window scoped to one store, and an earlier answer in the
// same run. Both are tested before projectsWithoutFolder is called, which the counter shows by
// staying at 0 and later at 1.
TEST_F(ChatAreaDialogs, TheMigrationSheetIsOfferedOncePerRunAndNeverInAScopedWindow) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    startManager();
    auto with = services();
    with.migrationSheet = true;
    int asked = 0;
    with.projectsWithoutFolder = [&] {
        ++asked;
        // Returns every store, so the single one created above is the one to migrate.
        return manager->projects();
    };
    view.setScopeProjectId(storeA);
    startArea(with);
    area->shown();
    settleArea();
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(area->showMigration());

    view.setScopeProjectId(std::nullopt);
    // The view is no longer scoped, and a fresh view model gets its own first shown() call.
    area = std::make_unique<ChatAreaViewModel>(with, view);
    area->shown();
    settleArea();
    EXPECT_TRUE(area->showMigration());
    ASSERT_EQ(area->projectsToMigrate().size(), 1u);
    area->migrationDone();
    EXPECT_FALSE(area->showMigration());
    // The answer is held in static state, so it reaches view models that did not show the sheet,
    // such as the one created next.
    EXPECT_TRUE(ChatAreaViewModel::postponedForThisRun());

    MainViewState other(settings);
    ChatAreaViewModel second(with, other);
    second.shown();
    settleArea();
    EXPECT_FALSE(second.showMigration()) << "no window offers it again in this run";
    EXPECT_EQ(asked, 1);
}

// Two windows restored at start: one offers the sheet, and its answer holds for both, whichever
// window came on screen first and whether the other came before or after the sheet.
TEST_F(ChatAreaDialogs, TwoWindowsAtStartOfferOneMigrationSheetAndItsAnswerHoldsForBoth) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    startManager();
    auto with = services();
    with.migrationSheet = true;
    with.projectsWithoutFolder = [&] { return manager->projects(); };
    struct Case {
        const char* name;
        bool otherBeforeTheSheet;  // the second window comes on screen before the first one's sheet
    };
    for (const Case c : {Case{"both at once", true}, Case{"the second after the sheet", false}}) {
        SCOPED_TRACE(c.name);
        // Answering in the first case sets this static flag, and without the reset the second case
        // would offer no sheet at all.
        ChatAreaViewModel::setPostponedForThisRun(false);
        startArea(with);
        MainViewState otherState(settings);
        // Declared after the state it works on, so it is destroyed first at the end of the round.
        ChatAreaViewModel other(with, otherState);
        area->shown();
        // In the first case both windows are shown before any pending work runs, so neither can
        // rely on the other's sheet being up yet. In the second case the sheet is already open
        // when the other window appears.
        if (c.otherBeforeTheSheet) other.shown();
        settleArea();
        if (!c.otherBeforeTheSheet) other.shown();
        settleArea();
        EXPECT_TRUE(area->showMigration());
        EXPECT_FALSE(other.showMigration()) << "a second sheet in the other window";
        area->migrationDone();  // "Later"
        settleArea();
        EXPECT_FALSE(area->showMigration());
        EXPECT_FALSE(other.showMigration()) << "Later brought the sheet up in the other window";
        settleArea();
        area.reset();
    }
}

// The folder service is present but migrationSheet is left as services() sets it, and that flag
// alone keeps the check from running.
TEST_F(ChatAreaDialogs, WithoutAMigrationSheetNothingIsChecked) {
    startManager();
    auto with = services();
    bool asked = false;
    with.projectsWithoutFolder = [&] {
        asked = true;
        return std::vector<KBProject>{};
    };
    startArea(with);
    area->shown();
    settleArea();
    EXPECT_FALSE(asked);
}

}  // namespace
