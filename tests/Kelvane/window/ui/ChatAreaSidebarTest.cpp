/*
 * Checks the chat area's sidebar as data, without drawing it: the view-model builds a tree of rows
 * and lists of menu entries, and the tests look entries up by id or title and run their actions.
 * Stores, folders, chats and requests are mostly written straight to the store, so a test has to
 * start the area afterwards, or refresh, reload or post a notification, before the rows can show
 * them. Actions may finish in the background, which is why settleArea usually stands between an
 * action and its check. Rows and menus are snapshots, so they are fetched again after each change.
 */
#include "Kelvane/websharing/WebfreigabeStore.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/desktop/Desktop.h"
#include "tests/Kelvane/knowledge/ImportFixture.h"
#include "tests/Kelvane/window/ui/ChatAreaFixture.h"

#include "Kelvane/api/APIRequestLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace kelvane;
using namespace kelvane::testing;

// Readable texts in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to be declared in the namespace
// of QString, which these macros open when Qt is built with one.
QT_END_NAMESPACE

namespace {

using Row = ChatAreaViewModel::Row;
using MenuEntry = ChatAreaViewModel::MenuEntry;

// Falls back to the title for rows without an id. Store sections are such rows, so they appear as
// “Alpha” or “Beta” among the ids. Children are not visited.
std::vector<QString> accessibilityIds(const std::vector<Row>& rows) {
    std::vector<QString> out;
    for (const auto& r : rows) out.push_back(r.accessibilityId.isEmpty() ? r.title : r.accessibilityId);
    return out;
}

// Searches depth first through all levels. The pointer leads into the vector passed in: keep that
// vector in a variable when the result is used beyond the one expression, as a temporary from
// sidebarRows() is gone after it.
const Row* find(const std::vector<Row>& rows, const QString& id) {
    for (const auto& r : rows) {
        if (r.accessibilityId == id) return &r;
        if (const Row* inner = find(r.children, id)) return inner;
    }
    return nullptr;
}

// Looks at the top level alone, by section key, which is the store's id or “all-projects”. The
// result points into the vector, as with find.
const Row* section(const std::vector<Row>& rows, const std::string& key) {
    for (const auto& r : rows)
        if (r.sectionKey == key) return &r;
    return nullptr;
}

// Separators become “—”, so one comparison covers the grouping of a menu as well as its entries
// and their order.
std::vector<QString> titles(const std::vector<MenuEntry>& menu) {
    std::vector<QString> out;
    for (const auto& e : menu) out.push_back(e.role == MenuEntry::Role::separator ? QStringLiteral("—") : e.title);
    return out;
}

// Gives the first entry with this title, or null. It points into the menu, so a menu fetched
// inside the same expression may be used there but not kept.
const MenuEntry* entry(const std::vector<MenuEntry>& menu, const QString& title) {
    for (const auto& e : menu)
        if (e.title == title) return &e;
    return nullptr;
}

struct ChatAreaSidebar : ChatAreaFixture {
    // Reads the manager's list and not the store, so a store created later is found only once the
    // manager has refreshed. An unknown id fails the test but lets it run on with an empty
    // project.
    KBProject projectOf(const std::string& id) {
        for (const auto& p : manager->projects())
            if (p.id == id) return p;
        ADD_FAILURE() << "no store " << id;
        return {};
    }
};

TEST_F(ChatAreaSidebar, AnUnscopedListShowsTheTopGroupThenOneSectionPerStore) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeB, kelvane::testing::storeName("Beta"));
    startArea();
    const auto rows = area->sidebarRows();
    // The two stores come last and under their titles, because their sections have no
    // accessibility id.
    EXPECT_EQ(accessibilityIds(rows),
              (std::vector<QString>{"sidebar-overview", "sidebar-new-project", "sidebar-import-project",
                                    "sidebar-all-projects", "Alpha", "Beta"}));
    const Row* all = section(rows, "all-projects");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(accessibilityIds(all->children), (std::vector<QString>{"sidebar-kb-all", "sidebar-requests-all"}))
        << "the store-less requests row is there even without requests";
    EXPECT_EQ(all->children[0].tag, ChatAreaSelection::knowledgeBase("all-projects"));
    const Row* alpha = section(rows, storeA);
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(accessibilityIds(alpha->children), (std::vector<QString>{QString::fromStdString("sidebar-kb-" + storeA)}))
        << "no requests row without recorded requests";
}

// A request recorded for a store shows in its sidebar count as soon as the log says so, also
// when nothing else refreshes the lists; a store whose requests were cleared loses the row.
TEST_F(ChatAreaSidebar, TheRequestsCountFollowsTheLogWithoutARefresh) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    // Does what the log does for a request: stores the record, then posts the notification with
    // the store's id. No refresh is called, so the notification is the one thing that can bring
    // the count up to date.
    const auto record = [&](const std::string& id) {
        APIRequestRecord r;
        r.id = id;
        r.projectId = storeA;
        r.endpoint = "/ask";
        r.question = "Q";
        r.status = 200;
        r.createdAt = std::chrono::system_clock::now();
        store.addAPIRequest(r);
        notifications.post(APIRequestLog::requestLoggedNotification, storeA);
        settleArea();
    };
    // The count as the row shows it, or an empty text when the store has no requests row. The rows
    // are built anew on each call.
    const auto shown = [&]() -> QString {
        const auto rows = area->sidebarRows();
        const Row* row = find(rows, QString::fromStdString("sidebar-requests-" + storeA));
        return row ? row->trailing : QString();
    };
    startArea();
    settleArea();
    EXPECT_EQ(shown(), QString());
    record("R1");
    EXPECT_EQ(shown(), QStringLiteral("1"));
    record("R2");
    record("R3");
    EXPECT_EQ(shown(), QStringLiteral("3"));
    // Deleting alone tells the sidebar nothing; the post that follows makes it count again and
    // find zero.
    store.deleteAPIRequests(storeA);
    notifications.post(APIRequestLog::requestLoggedNotification, storeA);
    settleArea();
    EXPECT_EQ(shown(), QString()) << "a store without requests keeps a requests row";

    // One recorded while no sidebar was there to hear of it (the window showed Document
    // Processing) counts once the sidebar is made again.
    area.reset();
    // There is no area to hear this post, so the count of 1 has to come from what the new area
    // reads when it starts. settleArea copes with the missing area.
    record("R4");
    startArea();
    settleArea();
    EXPECT_EQ(shown(), QStringLiteral("1")) << "a request recorded while the sidebar was not there is not counted";
}

TEST_F(ChatAreaSidebar, AScopedListShowsOnlyItsStoreWithoutOwnWindowEntries) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeB, kelvane::testing::storeName("Beta"));
    store.setProjectArchived(storeB, true);
    startArea();
    // From here the window belongs to storeB. Its own section is the single top-level row, without
    // the overview, the entries for new and imported projects or the all-stores section.
    view.setScopeProjectId(storeB);
    const auto rows = area->sidebarRows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].sectionKey, storeB) << "archived, still listed in its own window";
    const auto p = projectOf(storeB);
    EXPECT_EQ(entry(area->storeActionsMenu(p), "Open Knowledge Store in Own Window"), nullptr);
    EXPECT_EQ(entry(area->storeContextMenu(p), "Open Knowledge Store in Own Window"), nullptr);
    EXPECT_NE(entry(area->rowContextMenu(rows[0].children[0]), "Open in New Window"), nullptr)
        << "the document store row keeps its entry";
    // The entry is left out for the store the window is scoped to, not for each store in a scoped
    // window: storeA still offers it.
    EXPECT_NE(entry(area->storeActionsMenu(projectOf(storeA)), "Open Knowledge Store in Own Window"), nullptr);
}

TEST_F(ChatAreaSidebar, TheSearchFieldAppearsFromEightStoresAndTheHintCountsClosedOnes) {
    // Seven stores lie just under the limit. The closed one added below is the eighth, so the same
    // test sees both sides of it.
    for (int i = 0; i < 7; ++i)
        store.createProject(KnowledgeBaseStore::makeUUID(), kelvane::testing::storeName("Store " + std::to_string(i)));
    const std::string closed = KnowledgeBaseStore::makeUUID();
    startArea();
    EXPECT_EQ(find(area->sidebarRows(), "sidebar-project-search"), nullptr) << "7 stores";
    store.createProject(closed, kelvane::testing::storeName("Closed one"));
    store.setProjectArchived(closed, true);
    // The new store and its archived flag went past the manager, straight into the store, so the
    // manager has to read its list again.
    manager->refresh();
    settleArea();
    auto rows = area->sidebarRows();
    EXPECT_NE(find(rows, "sidebar-project-search"), nullptr) << "8 stores, archived ones included";
    const Row* hint = find(rows, "sidebar-closed-hint");
    ASSERT_NE(hint, nullptr);
    EXPECT_EQ(hint->title, "1 closed – search to find them");
    EXPECT_EQ(section(rows, closed), nullptr);
    // Upper case on purpose: “CLOSED” has to match “Closed one”. With a search running, closed
    // stores are listed like others and the hint goes away.
    area->setSpeicherSuche("CLOSED");
    rows = area->sidebarRows();
    EXPECT_EQ(find(rows, "sidebar-closed-hint"), nullptr);
    ASSERT_NE(section(rows, closed), nullptr);
    EXPECT_EQ(entry(area->storeActionsMenu(projectOf(closed)), "Reopen")->title, "Reopen");
}

TEST_F(ChatAreaSidebar, MarkAsClosedRemovesTheSectionAndRaisesTheCount) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeB, kelvane::testing::storeName("Beta"));
    startArea();
    // Held in a variable because close points into it and its action is run further down.
    const auto menu = area->storeActionsMenu(projectOf(storeA));
    const auto* close = entry(menu, "Mark as Closed");
    ASSERT_NE(close, nullptr);
    // The count is compared with its own earlier value, so the check does not depend on how many
    // closed stores there were at the start.
    const auto before = area->abgeschlosseneAnzahl();
    close->action();
    settleArea();
    EXPECT_EQ(section(area->sidebarRows(), storeA), nullptr);
    EXPECT_EQ(area->abgeschlosseneAnzahl(), before + 1);
    EXPECT_EQ(view.selection(), ChatAreaSelection::overview()) << "no selection change";
}

TEST_F(ChatAreaSidebar, RequestRowsAndSmartFoldersWithTheirOwnChats) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    smartSearch("F1", storeA, "Invoices", "tag:Invoice", "#FF0000");
    smartSearch("F2", storeA, "Letters", "tag:Letter");
    smartSearch("F-all", "all-projects", "Everywhere", "tag:Any", "#00FF00");
    // Four places a chat can stand: in the store itself, in each of its two folders, and in the
    // all-stores section.
    store.createSession("plain", storeA, "Plain chat", std::nullopt);
    store.createSession("in-f1", storeA, "Folder one chat", std::string("F1"));
    store.createSession("in-f2", storeA, "Folder two chat", std::string("F2"));
    store.createSession("all-chat", "all-projects", "All chat", std::nullopt);
    for (int i = 0; i < 3; ++i) {
        APIRequestRecord record;
        record.id = KnowledgeBaseStore::makeUUID();
        record.projectId = storeA;
        record.createdAt = std::chrono::system_clock::now();
        store.addAPIRequest(record);
    }
    startArea();
    // The sessions were created in the store directly, so the chat store has to load them before
    // rows can list them.
    reloadChats();
    const auto rows = area->sidebarRows();
    const Row* alpha = section(rows, storeA);
    ASSERT_NE(alpha, nullptr);
    // Chats in a folder are not its children but follow it as siblings: first the documents,
    // requests and loose chats of the store, then each folder with its own chats right behind it.
    EXPECT_EQ(
        accessibilityIds(alpha->children),
        (std::vector<QString>{QString::fromStdString("sidebar-kb-" + storeA),
                              QString::fromStdString("sidebar-requests-" + storeA), "sidebar-chat-plain",
                              "sidebar-smart-F1", "sidebar-chat-in-f1", "sidebar-smart-F2", "sidebar-chat-in-f2"}));
    EXPECT_EQ(alpha->children[1].trailing, "3");
    const Row* f1 = find(rows, "sidebar-smart-F1");
    EXPECT_EQ(f1->tooltip, "tag:Invoice");
    EXPECT_EQ(f1->tint, "#FF0000");
    EXPECT_EQ(find(rows, "sidebar-smart-F2")->tint, "purple") << "no colour: purple";
    const Row* all = section(rows, "all-projects");
    EXPECT_EQ(accessibilityIds(all->children), (std::vector<QString>{"sidebar-kb-all", "sidebar-requests-all",
                                                                     "sidebar-chat-all-chat", "sidebar-smart-F-all"}));
    EXPECT_FALSE(find(rows, "sidebar-chat-all-chat")->tint.has_value());
    EXPECT_FALSE(find(rows, "sidebar-chat-all-chat")->accentTint) << "all-stores chats keep the default colour";
    // Chats of a single store carry the accent colour, which tells them from those of all stores.
    EXPECT_TRUE(find(rows, "sidebar-chat-plain")->accentTint);
}

TEST_F(ChatAreaSidebar, UnreadChatsAreBold) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    startArea();
    view.setScopeProjectId(storeA);
    // The new chat is not marked unread, so the row starts in normal weight and the bold below can
    // only come from the answer.
    const std::string id = chat->newSession(storeA, std::nullopt, false);
    settleArea();
    const QString rowId = QString::fromStdString("sidebar-chat-" + id);
    ASSERT_NE(find(area->sidebarRows(), rowId), nullptr);
    EXPECT_FALSE(find(area->sidebarRows(), rowId)->bold);
    chat->send("A question", id);  // answered while no view shows it
    settleArea();
    ASSERT_TRUE(chat->unreadSessionIds().contains(id));
    EXPECT_TRUE(find(area->sidebarRows(), rowId)->bold);
    // Showing the chat clears its unread mark, and the row loses its bold again.
    chat->chatAppeared(id);
    settleArea();
    EXPECT_FALSE(find(area->sidebarRows(), rowId)->bold);
}

TEST_F(ChatAreaSidebar, NewChatOnASmartFolderListsAndSelectsIt) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    smartSearch("F1", storeA, "Invoices");
    startArea();
    const auto rows = area->sidebarRows();
    const Row* folder = find(rows, "sidebar-smart-F1");
    ASSERT_NE(folder, nullptr);
    // Built from the folder's row, so “New Chat” knows which folder and which store the chat
    // belongs to.
    const auto menu = area->rowContextMenu(*folder);
    EXPECT_EQ(titles(menu), (std::vector<QString>{"New Chat", "Open in New Window", "Edit Smart Folder…", "—",
                                                  "Delete smart folder"}));
    EXPECT_TRUE(entry(menu, "Edit Smart Folder…")->enabled);
    entry(menu, "New Chat")->action();
    settleArea();
    const auto after = area->sidebarRows();
    const Row* alpha = section(after, storeA);
    // Document store row, folder, new chat: no request was recorded, so there is no requests row
    // and the chat stands at index 2.
    ASSERT_EQ(alpha->children.size(), 3u);
    const Row& created = alpha->children[2];
    ASSERT_TRUE(created.session.has_value());
    EXPECT_EQ(created.session->smartSearchId, "F1");
    // The action both creates the chat in the folder and moves the window's selection to it.
    EXPECT_EQ(view.selection(), ChatAreaSelection::chat(created.session->id));
}

TEST_F(ChatAreaSidebar, StoreMenusFollowTheirTables) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    // The stored key bundle is what makes storeV a vault here; its name plays no part in the
    // menus.
    store.setVaultBundle(VaultKeyBundle{}, storeV);
    // The shares live in the settings as JSON. This entry lists storeA, so its menu item starts
    // out checked.
    settings.set(ChatAreaViewModel::sharedProjectsKey, WebfreigabeStore::json({{storeA, "alpha", std::nullopt}}));
    startArea();
    const auto actions = area->storeActionsMenu(projectOf(storeA));
    EXPECT_EQ(titles(actions),
              (std::vector<QString>{"+ New Chat", "+ New Document", "—", "Open Knowledge Store in Own Window", "—",
                                    "Export Knowledge Store…", "Rename…", "Web Sharing (question page)…",
                                    "Turn into Vault…", "Mark as Closed", "—", "Export Rows as CSV…", "—", "Delete"}));
    EXPECT_TRUE(entry(actions, "Web Sharing (question page)…")->checked) << "listed in the shares";
    EXPECT_EQ(entry(actions, "Delete")->role, MenuEntry::Role::destructive);
    for (const char* missing : {"+ New Document", "Export Knowledge Store…"})
        EXPECT_FALSE(entry(actions, missing)->enabled) << missing << ": its service has not landed";
    EXPECT_TRUE(entry(actions, "Export Rows as CSV…")->enabled);
    EXPECT_EQ(titles(area->storeContextMenu(projectOf(storeA))),
              (std::vector<QString>{"Open Knowledge Store in Own Window", "—", "Rename…", "Export Knowledge Store…",
                                    "Web Sharing (question page)…", "Turn into Vault…", "Delete"}));
    // A vault cannot be shared on the web, so neither of its menus has the entry at all, rather
    // than a disabled one.
    EXPECT_EQ(entry(area->storeActionsMenu(projectOf(storeV)), "Web Sharing (question page)…"), nullptr);
    EXPECT_EQ(entry(area->storeContextMenu(projectOf(storeV)), "Web Sharing (question page)…"), nullptr);

    // No restart and no settling follow: the check mark is read from the settings whenever a menu
    // is built, so a newly fetched menu shows it cleared.
    settings.set(ChatAreaViewModel::sharedProjectsKey, WebfreigabeStore::json({}));
    EXPECT_FALSE(entry(area->storeActionsMenu(projectOf(storeA)), "Web Sharing (question page)…")->checked);
    entry(area->storeActionsMenu(projectOf(storeA)), "Web Sharing (question page)…")->action();
    // The entry changes no share itself; it asks for the store's “web” tab to be opened, which the
    // fixture records.
    EXPECT_EQ(openedTabs, (std::vector<std::pair<std::string, std::string>>{{storeA, "web"}}));

    entry(area->storeActionsMenu(projectOf(storeA)), "+ New Chat")->action();
    settleArea();
    ASSERT_TRUE(view.selection().has_value());
    EXPECT_EQ(view.selection()->kind, ChatAreaSelection::Kind::chat) << "the new chat is selected";
}

TEST_F(ChatAreaSidebar, ExpansionIsKeptPerWindow) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    startArea();
    // A second window on the same settings but with its own view state. Both area and second work
    // on the same stores, so a difference between them can only come from the window.
    MainViewState other(settings);
    ChatAreaViewModel second(services(), other);
    EXPECT_TRUE(area->isExpanded(storeA)) << "a key never written is open";
    area->setExpanded(storeA, false);
    EXPECT_FALSE(area->isExpanded(storeA));
    EXPECT_TRUE(second.isExpanded(storeA)) << "the other window's section stays open";
    area->setExpanded(storeA, true);
    // Opening a section again removes its key instead of storing it as open, so the set returns to
    // empty.
    EXPECT_TRUE(view.collapsedSections().empty()) << "only closed sections are stored";
}

}  // namespace

// A store's "Show in File Manager" in the sidebar that no file manager answers says so in one
// sentence; one that opens says nothing.
TEST_F(ChatAreaSidebar, AFileManagerThatFailsIsNamed) {
    namespace fs = std::filesystem;
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    // Takes the place of the shared folder watcher and binds storeA to a real folder, so the row
    // has something to show in a file manager.
    BoundFolders folders;
    folders.bound[storeA] = home.path() / "Alpha";
    fs::create_directories(folders.bound[storeA]);
    // Has to run before the services are put together, as they take references to what manager,
    // chat and vault point at. startArea then finds the manager running and does not start
    // another.
    startManager();
    ChatAreaViewModel::Services s{settings, *manager,      *chat,    *vault,
                                  folders,  notifications, debugLog, ThreadPool::shared()};
    // Runs the real desktop call and passes on just whether it succeeded; the programs it finds
    // are the stubs set up below.
    s.reveal = [](const fs::path& folder) { return platform::Desktop::reveal(folder).succeeded(); };
    startArea(std::move(s));
    settleArea();
    std::vector<QString> alerts;
    ChatAreaViewModel::Dialogs dialogs;
    dialogs.alert = [&](const QString& text) { alerts.push_back(text); };
    area->setDialogs(dialogs);
    const fs::path bin = home.path() / "bin";
    fs::create_directories(bin);
    // PATH is about to hold this folder alone, so a shell looked up by name has to be found in it.
    fs::create_symlink("/bin/sh", bin / "sh");
    // Puts a stub into bin that does nothing but exit with the given status. The old one is
    // removed first, so an empty status leaves no program of that name.
    const auto program = [&](const char* name, std::optional<int> exitStatus) {
        fs::remove(bin / name);
        if (!exitStatus) return;
        // The stream is a temporary and closes at the end of the statement, so the script is
        // complete before it is made executable and run.
        std::ofstream(bin / name) << "#!/bin/sh\nexit " << *exitStatus << "\n";
        fs::permissions(bin / name, fs::perms::owner_all);
    };
    // Copied into a string, because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", bin.c_str(), 1);
    struct Case {
        const char* what;
        std::optional<int> xdgOpen;
        std::vector<QString> said;
    };
    const QString sentence = QStringLiteral("No file manager could show \u201CAlpha\u201D.");
    for (const auto& c : std::vector<Case>{
             {"xdg-open finds no method", 3, {sentence}},
             {"no xdg-open at all", std::nullopt, {sentence}},
             {"the folder opens", 0, {}},
         }) {
        SCOPED_TRACE(c.what);
        alerts.clear();
        // Fails in each case, so the outcome rests on xdg-open alone: status 3 or no program gives
        // the sentence, status 0 gives silence.
        program("dbus-send", 1);
        program("xdg-open", c.xdgOpen);
        const auto rows = area->sidebarRows();
        const Row* row = find(rows, QString::fromStdString("sidebar-kb-" + storeA));
        ASSERT_NE(row, nullptr);
        const auto menu = area->rowContextMenu(*row);
        const MenuEntry* reveal = entry(menu, "Show in File Manager");
        ASSERT_NE(reveal, nullptr) << ::testing::PrintToString(titles(menu));
        ASSERT_TRUE(reveal->enabled);
        reveal->action();
        // Compares the whole list, so a sentence said twice would fail as well. Nothing is settled
        // in between: the alert has to come during the action itself.
        EXPECT_EQ(alerts, c.said);
    }
    ::setenv("PATH", path.c_str(), 1);
}
