/*
 * Checks which content, page or window the chat area picks for a selection, on the view model
 * alone, without building its widget. Each test fills the fixture's store, calls startArea(), then
 * drives the model through the window state in view, posted notifications or the vault session,
 * and reads back detail(), the selection and the recorded window and draft requests. After a post,
 * a lock or an unlock, settleArea() has to run before anything is asserted. The area and the view
 * live for the whole test, so tables of cases set again whatever an earlier row could have
 * changed.
 */
#include "Kelvane/shelllib/AppDelegate.h"
#include "Kelvane/knowledge/ManagerStoreCatalog.h"
#include "Kelvane/localmodels/MLXClient.h"
#include "Kelvane/window/OnboardingPresenter.h"
#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "Kelvane/window/ui/MainViewModel.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/targets/WindowCoding.h"
#include "tests/Kelvane/window/ui/ChatAreaFixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace kelvane;
using namespace kelvane::testing;

namespace {

using Kind = ChatAreaViewModel::Detail::Kind;

// Keeps the order of the stores, so a comparison with an expected list checks the sorting as well
// as the membership.
std::vector<std::string> ids(const std::vector<KBProject>& projects) {
    std::vector<std::string> out;
    for (const auto& p : projects) out.push_back(p.id);
    return out;
}

struct ChatAreaState : ChatAreaFixture {
    //! A vault whose database the store holds open (so its chat and smart folder are
    //! listed) while the vault session holds no key: the session calls it locked.
    SymmetricKey vaultWithChatAndFolder() {
        // The key is handed back because unlocking through the session needs this very key; a test
        // that only wants the locked state can drop it.
        const SymmetricKey key(VaultCrypto::randomBytes(32));
        store.createProject(storeV, kelvane::testing::storeName("Vault"));
        store.encryptProjectData(
            storeV, VaultCrypto::makeBundle(key, "password1", VaultCrypto::generateRecoveryCode(), 1000), key);
        // Both rows are written after the encryption and rely on the store still holding the vault
        // open; that is why they can be listed later although the session calls the vault locked.
        store.createSession("S-V", storeV, "Vault chat", std::nullopt);
        smartSearch("F-V", storeV, "Vault folder");
        return key;
    }
};

// The number of closed stores tells what the plain list leaves out, so it is 1 only while the
// archived store is neither searched for nor the window's scope.
TEST_F(ChatAreaState, ArchivedStoresAreHiddenAndCountedUnlessSearchedOrScoped) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeB, kelvane::testing::storeName("Beta Closed"));
    store.setProjectArchived(storeB, true);
    startArea();
    // One row sets a search text and a scope, and names the stores then listed and the number
    // reported as closed.
    struct Case {
        const char* search;
        std::optional<std::string> scope;
        std::vector<std::string> visible;
        int closed;
    };
    // Blanks alone count as no search, and the match ignores case and surrounding blanks: "  beta
    // " finds "Beta Closed". A scope beats the search: with storeB as scope, "nomatch" still lists
    // storeB, though it is archived and its name does not match.
    const std::vector<Case> cases = {
        {"", std::nullopt, {storeA}, 1},       {"   ", std::nullopt, {storeA}, 1},
        {"cLoSeD", std::nullopt, {storeB}, 0}, {"  beta ", std::nullopt, {storeB}, 0},
        {"zzz", std::nullopt, {}, 0},          {"", storeB, {storeB}, 0},
        {"nomatch", storeB, {storeB}, 0},
    };
    // Search and scope are both set in every round, because the one area keeps them: without it,
    // the storeB scope of one row would reach into the next.
    for (const auto& c : cases) {
        area->setSpeicherSuche(QString::fromUtf8(c.search));
        view.setScopeProjectId(c.scope);
        EXPECT_EQ(ids(area->visibleProjects()), c.visible) << "search '" << c.search << "'";
        EXPECT_EQ(area->abgeschlosseneAnzahl(), c.closed) << "search '" << c.search << "'";
    }
}

// With no store at all, a request list for one store still ends at the empty library; just the one
// for "all-projects" gets through to the detail, as it needs no store.
TEST_F(ChatAreaState, WithoutStoresOnlyTheStorelessRequestsReachTheDetail) {
    startArea();
    for (const auto& selection : std::vector<std::optional<ChatAreaSelection>>{
             std::nullopt, ChatAreaSelection::overview(), ChatAreaSelection::requests(storeA),
             ChatAreaSelection::knowledgeBase("all-projects")}) {
        view.setSelection(selection);
        EXPECT_TRUE(area->showsEmptyLibrary()) << ChatAreaViewModel::describe(selection);
    }
    view.setSelection(ChatAreaSelection::requests("all-projects"));
    EXPECT_FALSE(area->showsEmptyLibrary());
    EXPECT_EQ(area->detail().kind, Kind::requests);

    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.setProjectArchived(storeA, true);
    // The store was written behind the manager's back, so the manager has to read it again before
    // the area can know that there is a library now.
    manager->refresh();
    settleArea();
    view.setSelection(std::nullopt);
    EXPECT_FALSE(area->showsEmptyLibrary()) << "an archived store alone is a library";
}

// A notification about a store has three outcomes, tested in turn: it selects in this window,
// opens a new window when the store lies outside the scope, or is left alone when another window
// is the shared one.
TEST_F(ChatAreaState, StoreNotificationsChangeOnlyTheSharedWindowAndCrossScopesInANewWindow) {
    startArea();
    notifications.post(AppNotifications::openProjectKnowledgeBase, storeB);
    settleArea();
    EXPECT_EQ(view.selection(), ChatAreaSelection::knowledgeBase(storeB)) << "unscoped: only selects";
    EXPECT_TRUE(openedWindows.empty());

    view.setScopeProjectId(storeA);
    // Two posts, one outcome each: storeB lies outside the storeA scope and goes to a new window,
    // storeA is the scope itself and is selected here. Hence exactly one opened window and a
    // changed selection.
    notifications.post(AppNotifications::openProjectKnowledgeBase, storeB);
    notifications.post(AppNotifications::openProjectSettings, storeA);
    settleArea();
    ASSERT_EQ(openedWindows.size(), 1u);
    EXPECT_EQ(openedWindows[0].scopeProjectId, storeB);
    EXPECT_EQ(openedWindows[0].selection, ChatAreaSelection::knowledgeBase(storeB));
    EXPECT_EQ(openedWindows[0].tab, MainTab::chat);
    // The request leaves the collapsed sections and the sidebar unset instead of copying them from
    // this window.
    EXPECT_FALSE(openedWindows[0].collapsedSections.has_value());
    EXPECT_FALSE(openedWindows[0].sidebarVisible.has_value());
    EXPECT_EQ(view.selection(), ChatAreaSelection::project(storeA)) << "its own store selects in place";

    // Posted without a store id, so there is nothing to select or open; the count stays at the one
    // window from before.
    notifications.post(AppNotifications::openProjectKnowledgeBase);
    settleArea();
    EXPECT_EQ(openedWindows.size(), 1u) << "no object: ignored";

    // Another window registered first is the shared one: this window no longer answers.
    MainViewState::unregisterState(view);
    // The order of registration decides: other goes in before view, so view, taken out above and
    // put back second, no longer answers for storeB.
    MainViewState other(settings);
    MainViewState::registerState(other);
    MainViewState::registerState(view);
    notifications.post(AppNotifications::openProjectSettings, storeB);
    settleArea();
    EXPECT_EQ(view.selection(), ChatAreaSelection::project(storeA));
    EXPECT_EQ(openedWindows.size(), 1u);
    // The registry still knows other, which is a local of this test, so it has to be taken out
    // before it is destroyed.
    MainViewState::unregisterState(other);
}

TEST_F(ChatAreaState, DraftNotificationsCarryTheTargetAsJSON) {
    startArea();
    const std::string target = R"({"draftId":"D1","projectId":")" + storeA + R"("})";
    // Each text fails in another way: empty, no JSON, no store id, a number where the draft id
    // should be a string, and an array in place of an object. One settleArea() after the loop
    // covers them all.
    for (const char* broken : {"", "not json", R"({"draftId":"D1"})", R"({"draftId":1,"projectId":"x"})", "[]"})
        notifications.post(AppNotifications::openDocumentDraft, std::string(broken));
    settleArea();
    EXPECT_EQ(view.selection(), ChatAreaSelection::overview()) << "nothing that does not decode is acted on";

    notifications.post(AppNotifications::openDocumentDraft, target);
    settleArea();
    EXPECT_EQ(view.selection(), ChatAreaSelection::draft("D1", storeA));

    // The same target again, now outside the window's scope: it is handed on as a request to open
    // the draft elsewhere, not selected here.
    view.setScopeProjectId(storeB);
    notifications.post(AppNotifications::openDocumentDraft, target);
    settleArea();
    ASSERT_EQ(openedDrafts.size(), 1u);
    EXPECT_EQ(openedDrafts[0], (DocumentDraftTarget{"D1", storeA}));
}

TEST_F(ChatAreaState, OpenInNewWindowScopesToTheStoreExceptForAllStores) {
    startArea();
    // "all-projects" is no store to scope to, so the first window comes without a scope; the
    // second is scoped to storeA and keeps the chat as its selection. Their ids have to differ
    // even though both come from the same area.
    area->openInNewWindow(ChatAreaSelection::knowledgeBase("all-projects"), "all-projects");
    area->openInNewWindow(ChatAreaSelection::chat("S1"), storeA);
    ASSERT_EQ(openedWindows.size(), 2u);
    EXPECT_FALSE(openedWindows[0].scopeProjectId.has_value());
    EXPECT_EQ(openedWindows[1].scopeProjectId, storeA);
    EXPECT_EQ(openedWindows[1].selection, ChatAreaSelection::chat("S1"));
    EXPECT_NE(openedWindows[0].id, openedWindows[1].id);
}

// The mark that the introduction was seen lies in the settings, not in the model, so it outlives
// the area and holds for other windows too. Showing the area without a sheet must not set it, or
// the user would never get to see the introduction.
TEST_F(ChatAreaState, TheIntroductionShowsOncePerUserAndOnlyWhenThereIsASheet) {
    startArea();
    area->shown();
    EXPECT_FALSE(area->showProjectsIntro());
    EXPECT_FALSE(settings.contains(ChatAreaViewModel::introShownKey)) << "kept for when the sheet exists";

    auto with = services();
    with.introductionSheet = true;
    // The area is built again because the sheet is a part of the services it is given; settings
    // and view stay the same, so the first shown() above would count if it had left a mark.
    area = std::make_unique<ChatAreaViewModel>(with, view);
    area->shown();
    EXPECT_TRUE(area->showProjectsIntro());
    area->dismissProjectsIntro();
    area->shown();
    EXPECT_FALSE(area->showProjectsIntro());
    // A fresh model over the same settings plays the second window: it has no memory of the
    // dismissal except the stored key.
    area = std::make_unique<ChatAreaViewModel>(with, view);
    area->shown();
    EXPECT_FALSE(area->showProjectsIntro()) << "another window, same user";
}

// The payload counts as well as the case, so both ids of the draft are looked for; an emptied
// selection is written as "nil".
TEST_F(ChatAreaState, EverySelectionChangeIsLoggedWithItsCaseAndPayload) {
    startArea();
    view.setSelection(ChatAreaSelection::draft("D1", storeA));
    view.setSelection(std::nullopt);
    const std::string log = debugText();
    EXPECT_NE(log.find("SIDEBAR SELECT"), std::string::npos);
    EXPECT_NE(log.find("draft"), std::string::npos);
    EXPECT_NE(log.find("D1"), std::string::npos);
    EXPECT_NE(log.find(storeA), std::string::npos);
    EXPECT_NE(log.find("nil"), std::string::npos);
}

TEST_F(ChatAreaState, TheLockTestNamesOnlyVaultsWhoseKeyIsNotHeld) {
    store.createProject(storeA, kelvane::testing::storeName("Plain"));
    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    // A vault with its own file: the session holds a key only once that file opens with it.
    const SymmetricKey key(VaultCrypto::randomBytes(32));
    store.encryptProjectData(storeV, VaultKeyBundle{}, key);
    startArea();
    // The lock test answers no for "all-projects", for an id without a store and for a plain
    // store, so a yes always means an existing vault without its key.
    EXPECT_FALSE(area->isLockedVault("all-projects"));
    EXPECT_FALSE(area->isLockedVault("unknown"));
    EXPECT_FALSE(area->isLockedVault(storeA));
    EXPECT_TRUE(area->isLockedVault(storeV));
    vault->unlock(storeV, key);
    settleArea();
    EXPECT_FALSE(area->isLockedVault(storeV));
}

// Walks through the kinds of selection for a plain store, a locked vault and things that are gone,
// and checks which page, which store and which place name come out.
TEST_F(ChatAreaState, TheDetailFollowsTheDispatchTable) {
    store.createProject(storeA, kelvane::testing::storeName("Plain"));
    store.createSession("S-A", storeA, "Plain chat", std::nullopt);
    smartSearch("F-A", storeA, "Plain folder");
    vaultWithChatAndFolder();
    startArea();
    // The chats were written straight to the store; unless they are loaded here, chat("S-A") would
    // come out as missing.
    reloadChats();
    // place names the page along with its state: "-locked" for a vault without its key, "-missing"
    // for something not found, and the id for a draft, so that D1 and D2 are two places.
    struct Case {
        std::optional<ChatAreaSelection> selection;
        Kind kind;
        std::string projectId;
        std::string place;
    };
    // Gone is not treated alike: a knowledge base of an unknown store still leads to the documents
    // page, while an unknown chat or smart folder leads to nothing selected and an empty store id.
    const std::vector<Case> cases = {
        {std::nullopt, Kind::nothingSelected, "", "none"},
        {ChatAreaSelection::overview(), Kind::dashboard, "", "overview"},
        {ChatAreaSelection::project(storeA), Kind::projectTabs, storeA, "project"},
        {ChatAreaSelection::knowledgeBase(storeA), Kind::documents, storeA, "knowledgeBase"},
        {ChatAreaSelection::knowledgeBase("all-projects"), Kind::documents, "all-projects", "knowledgeBase"},
        {ChatAreaSelection::knowledgeBase("gone"), Kind::documents, "gone", "knowledgeBase"},
        {ChatAreaSelection::project(storeV), Kind::lockedVault, storeV, "project-locked"},
        {ChatAreaSelection::smartFolder("F-A", storeA), Kind::documents, storeA, "smartFolder"},
        {ChatAreaSelection::smartFolder("F-V", storeV), Kind::lockedVault, storeV, "smartFolder-locked"},
        // Coded before a smart folder kept its store: found by its id.
        {ChatAreaSelection::smartFolder("F-A", ""), Kind::documents, storeA, "smartFolder"},
        {ChatAreaSelection::smartFolder("F-V", ""), Kind::lockedVault, storeV, "smartFolder-locked"},
        {ChatAreaSelection::smartFolder("gone", storeA), Kind::nothingSelected, "", "smartFolder-missing"},
        {ChatAreaSelection::chat("S-A"), Kind::chat, storeA, "chat"},
        {ChatAreaSelection::chat("S-V"), Kind::lockedVault, storeV, "chat-locked"},
        {ChatAreaSelection::chat("gone"), Kind::nothingSelected, "", "chat-missing"},
        {ChatAreaSelection::draft("D1", storeA), Kind::draft, storeA, "draft:D1"},
        {ChatAreaSelection::draft("D2", storeA), Kind::draft, storeA, "draft:D2"},
        {ChatAreaSelection::draft("D1", storeV), Kind::lockedVault, storeV, "draft-locked"},
        {ChatAreaSelection::requests("all-projects"), Kind::requests, "all-projects", "requests"},
        {ChatAreaSelection::requests(storeA), Kind::requests, storeA, "requests"},
        {ChatAreaSelection::requests(storeV), Kind::lockedVault, storeV, "requests-locked"},
    };
    for (const auto& c : cases) {
        view.setSelection(c.selection);
        const auto d = area->detail();
        const std::string name = ChatAreaViewModel::describe(c.selection);
        EXPECT_EQ(d.kind, c.kind) << name;
        EXPECT_EQ(d.projectId, c.projectId) << name;
        EXPECT_EQ(d.place, c.place) << name;
    }
    // The detail carries the smart folder only while one is selected; moving on to the knowledge
    // base, which is a documents page too, has to drop it.
    view.setSelection(ChatAreaSelection::smartFolder("F-A", storeA));
    ASSERT_TRUE(area->detail().smartSearch.has_value());
    EXPECT_EQ(area->detail().smartSearch->name, "Plain folder");
    view.setSelection(ChatAreaSelection::knowledgeBase(storeA));
    EXPECT_FALSE(area->detail().smartSearch.has_value());
}

TEST_F(ChatAreaState, UnlockingShowsTheContentOfTheSameSelection) {
    const SymmetricKey key = vaultWithChatAndFolder();
    startArea();
    reloadChats();
    view.setSelection(ChatAreaSelection::chat("S-V"));
    ASSERT_EQ(area->detail().kind, Kind::lockedVault);
    // This only names the vault whose sheet is wanted; the key comes with vault->unlock() further
    // down.
    area->unlock(storeV);
    ASSERT_TRUE(area->vaultToUnlock().has_value());
    EXPECT_EQ(area->vaultToUnlock()->id, storeV);
    // An unknown id also clears the vault asked for before, so the request for storeV does not
    // linger.
    area->unlock("gone");
    EXPECT_FALSE(area->vaultToUnlock().has_value()) << "a store that is gone opens no sheet";

    vault->unlock(storeV, key);
    settleArea();
    // The selection never moved while the vault was locked, so the held key alone turns the locked
    // page into the chat.
    EXPECT_EQ(area->detail().kind, Kind::chat);
    EXPECT_EQ(view.selection(), ChatAreaSelection::chat("S-V"));
}

// The sidebar's row of the given id, searched through sections.
std::optional<ChatAreaViewModel::Row> sidebarRow(const std::vector<ChatAreaViewModel::Row>& rows, const QString& id) {
    // Depth first, each row before its children. The row is returned by value, so it stays usable
    // after the list it was found in is gone, as when a caller passes the temporary from
    // sidebarRows().
    for (const auto& row : rows) {
        if (row.accessibilityId == id) return row;
        if (auto inner = sidebarRow(row.children, id)) return inner;
    }
    return std::nullopt;
}

// Locking must take the vault's content out of everything on show at once: the detail, the
// sidebar's rows and the window's title, whichever selection was made inside it.
TEST_F(ChatAreaState, LockingAVaultShowsItsLockedPageForEverySelectionInsideIt) {
    const SymmetricKey key(VaultCrypto::randomBytes(32));
    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    store.encryptProjectData(storeV,
                             VaultCrypto::makeBundle(key, "password1", VaultCrypto::generateRecoveryCode(), 1000), key);
    smartSearch("F-V", storeV, "Hidden Folder Name");
    // The folder had to be written while the store held the key; taking the key away now makes the
    // test start from a locked vault.
    store.setVaultKey(std::nullopt, storeV);
    startArea();
    ManagerStoreCatalog catalog(*manager);
    ModelLoadIndicator loading;
    OnboardingPresenter onboarding(settings);
    SettingsWindowState settingsWindow(settings);
    MainViewModel frame({settings, catalog, *chat, loading, onboarding, settingsWindow}, view);
    view.setSelectedTab(MainTab::chat);
    // The title as the window shows it: read anew whenever the frame says it changed.
    QString shownTitle;
    QObject::connect(&frame, &MainViewModel::frameChanged, [&] { shownTitle = frame.titleLine(); });

    // Looked up on each call, because the row comes and goes with the key.
    const auto smartRow = [&] { return sidebarRow(area->sidebarRows(), QStringLiteral("sidebar-smart-F-V")); };
    // Each selection is made while the vault is open, as a person makes it in the sidebar.
    const std::vector<std::function<ChatAreaSelection()>> selections = {
        [&] { return ChatAreaSelection::knowledgeBase(storeV); },
        [&] { return ChatAreaSelection::project(storeV); },
        [&] { return *smartRow()->tag; },
        [&] { return ChatAreaSelection::requests(storeV); },
    };
    // The selections are functions since one of them reads its tag from the folder's row, and that
    // row exists only once the unlock below has settled.
    for (const auto& selection : selections) {
        vault->unlock(storeV, key);
        settleArea();
        // Guards the tag that the smart folder's selection dereferences two lines on.
        ASSERT_TRUE(smartRow() && smartRow()->tag) << "the open vault lists no smart folder";
        const ChatAreaSelection chosen = selection();
        const std::string name = ChatAreaViewModel::describe(chosen);
        view.setSelection(chosen);
        settleArea();
        ASSERT_NE(area->detail().kind, Kind::lockedVault) << name;

        vault->lock(storeV);
        settleArea();
        const auto d = area->detail();
        EXPECT_EQ(d.kind, Kind::lockedVault) << name;
        EXPECT_EQ(d.projectId, storeV) << name;
        EXPECT_FALSE(smartRow().has_value()) << "the locked vault's smart folder stays listed";
        // Two checks of the title: the one computed now, and the last one a listener to
        // frameChanged has read. The second would still hold the folder's name if locking changed
        // the title without a signal.
        EXPECT_FALSE(frame.titleLine().contains(QStringLiteral("Hidden Folder Name"))) << name;
        EXPECT_FALSE(shownTitle.contains(QStringLiteral("Hidden Folder Name"))) << shownTitle.toStdString();
    }
}

// The link is compared as a whole and by case, so a capital letter, a query or a longer word after
// "kelvane:kb" is left to others.
TEST_F(ChatAreaState, OnlyTheExactStoreLinkIsHandled) {
    startArea();
    struct Case {
        const char* url;
        std::string projectId;
        bool handled;
    };
    for (const Case& c : std::vector<Case>{{"kelvane:kb", storeA, true},
                                           {"kelvane:kb", "all-projects", true},
                                           {"Kelvane:kb", storeA, false},
                                           {"kelvane:kb?x", storeA, false},
                                           {"kelvane:kbx", storeA, false},
                                           {"https://example.org", storeA, false}}) {
        // Set back for each link, so that an unhandled one can be seen to leave the chat selected
        // and a handled one to replace it.
        view.setSelection(ChatAreaSelection::chat("S1"));
        EXPECT_EQ(area->handleLink(c.url, c.projectId), c.handled) << c.url;
        EXPECT_EQ(view.selection(), c.handled ? std::optional(ChatAreaSelection::knowledgeBase(c.projectId))
                                              : std::optional(ChatAreaSelection::chat("S1")))
            << c.url;
    }
}

}  // namespace
