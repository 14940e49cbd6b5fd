/*
 * Tests drafts in the chat area: the menu that creates them, their sidebar rows and which stores
 * have theirs loaded. Menu entries carry their own action, so a test finds an entry by title, runs
 * it and settles. The effects then show in openedDrafts, in the drafts model or in the view's
 * selection. Menus and rows are snapshots and have to be fetched again after a change.
 */
#include "tests/Kelvane/window/ui/ChatAreaFixture.h"
#include "tests/support/StoredNames.h"

#include <gtest/gtest.h>

using namespace kelvane;
using namespace kelvane::testing;

namespace {

using MenuEntry = ChatAreaViewModel::MenuEntry;
using Row = ChatAreaViewModel::Row;

// Searches depth first and checks an entry's own title before its nested entries, so the first
// match wins when a title occurs twice. The pointer leads into the given menu and is valid as long
// as that vector lives.
const MenuEntry* entry(const std::vector<MenuEntry>& menu, const QString& title) {
    for (const auto& e : menu) {
        if (e.title == title) return &e;
        if (const MenuEntry* inner = entry(e.entries, title)) return inner;
    }
    return nullptr;
}

// Looks at top-level rows and not at their children. The result points into rows, so callers keep
// that vector in a local variable while they use it.
const Row* sectionOf(const std::vector<Row>& rows, const std::string& key) {
    for (const auto& r : rows)
        if (r.sectionKey == key) return &r;
    return nullptr;
}

struct ChatAreaDrafts : ChatAreaFixture {
    // Stores are created before this call so that the first load already covers them; settling
    // lets that load finish.
    void startWithDrafts() {
        startManager();
        startArea(withDrafts());
        settleArea();
    }
    // Strips the single outer entry and returns a copy of what is inside. A wrong count is
    // recorded as a failure, and an empty menu then makes at(0) throw.
    std::vector<MenuEntry> documentMenu(const std::string& projectId) {
        auto menu = area->newDocumentMenu(projectId);
        EXPECT_EQ(menu.size(), 1u);
        return menu.at(0).entries;
    }
    // Flattens the menu by one level: nested titles follow their parent with two leading spaces,
    // and separators become a dash. The tests can then compare the first and last title.
    std::vector<QString> titles(const std::vector<MenuEntry>& menu) {
        std::vector<QString> out;
        for (const auto& e : menu) {
            out.push_back(e.role == MenuEntry::Role::separator ? QStringLiteral("—") : e.title);
            for (const auto& inner : e.entries) out.push_back(QStringLiteral("  ") + inner.title);
        }
        return out;
    }
};

// The built-in templates are offered while the store has none of its own. Running one does two
// things: it saves the template to the store and opens a draft made from it, after which the
// "Ready to use" section is gone.
TEST_F(ChatAreaDrafts, AStoreWithoutTemplatesOffersTheBuiltInOnesUntilOneIsAdopted) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    startWithDrafts();
    const auto ready = documentMenu(storeA);
    EXPECT_EQ(titles(ready).front(), "Blank document");
    const MenuEntry* section = entry(ready, "Ready to use");
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->role, MenuEntry::Role::section);
    ASSERT_EQ(section->entries.size(), 5u);
    EXPECT_EQ(titles(ready).back(), "Document Templates…");

    // section points into the ready copy, so it stays valid while the action changes the templates
    // underneath.
    const QString adopted = section->entries[0].title;
    section->entries[0].action();
    settleArea();
    ASSERT_EQ(openedDrafts.size(), 1u) << "an editor window for the new draft";
    EXPECT_EQ(openedDrafts[0].projectId, storeA);
    const auto own = documentMenu(storeA);
    EXPECT_EQ(entry(own, "Ready to use"), nullptr);
    ASSERT_NE(entry(own, adopted), nullptr) << "the adopted template is the store's own now";
    EXPECT_EQ(drafts->templatesByProject().at(storeA).size(), 1u);

    const auto rows = area->sidebarRows();
    const Row* alpha = sectionOf(rows, storeA);
    ASSERT_NE(alpha, nullptr);
    // Draft rows follow the store's other rows, so the newest fixture draft is read from the end.
    const Row& draft = alpha->children.back();
    EXPECT_EQ(draft.accessibilityId, QString::fromStdString("sidebar-draft-" + openedDrafts[0].draftId));
    EXPECT_EQ(draft.tag, ChatAreaSelection::draft(openedDrafts[0].draftId, storeA));
    EXPECT_EQ(draft.title, adopted) << "named after its template";
    EXPECT_FALSE(draft.trailing.isEmpty()) << "its day and month";
}

// Deleting a draft sets no target for a confirmation alert; the menu action removes it directly.
TEST_F(ChatAreaDrafts, ABlankDocumentAndItsDeletionWithoutAQuestion) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    startWithDrafts();
    // The temporary menu lives until the end of this statement, which is long enough for the
    // returned pointer to be used.
    entry(documentMenu(storeA), "Blank document")->action();
    settleArea();
    ASSERT_EQ(openedDrafts.size(), 1u);
    const auto rows = area->sidebarRows();
    const Row& draft = sectionOf(rows, storeA)->children.back();
    EXPECT_EQ(draft.title, "New Document");
    const auto menu = area->rowContextMenu(draft);
    ASSERT_EQ(menu.size(), 3u);
    EXPECT_EQ(menu[0].title, "Open in New Window");
    EXPECT_EQ(menu[2].title, "Delete");
    // Opening an existing draft takes effect within the call, so the check needs no settling.
    menu[0].action();
    EXPECT_EQ(openedDrafts.size(), 2u);
    EXPECT_EQ(openedDrafts[1], openedDrafts[0]);
    menu[2].action();
    EXPECT_FALSE(area->sessionToDelete().has_value());
    EXPECT_FALSE(area->projectToDelete().has_value());
    settleArea();
    // at() requires the store's key to be there still: deleting the last draft leaves an empty
    // list and not a missing entry.
    EXPECT_TRUE(drafts->byProject().at(storeA).empty()) << "gone without asking";
}

// The order matters here: the pending tab must be set before the selection changes, because
// listeners read it during that signal.
TEST_F(ChatAreaDrafts, DocumentTemplatesSelectsTheStoreWithItsTemplatesTabPending) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    startWithDrafts();
    std::vector<std::optional<std::string>> pendingAtSelection;
    // Captures the tab at the moment of the signal, since reading it afterwards could not show
    // which came first. A single recorded value also proves that the selection changed once.
    ScopedConnection watch(view.selectionChanged, [&](const std::optional<ChatAreaSelection>&) {
        pendingAtSelection.push_back(view.pendingSubTab());
    });
    entry(documentMenu(storeA), "Document Templates…")->action();
    EXPECT_EQ(view.selection(), ChatAreaSelection::project(storeA));
    EXPECT_EQ(pendingAtSelection, (std::vector<std::optional<std::string>>{std::string("templates")}))
        << "the tab is pending before the settings appear";
}

TEST_F(ChatAreaDrafts, DraftsOfTheVisibleStoresAreLoaded) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    store.createProject(storeB, kelvane::testing::storeName("Beta"));
    startManager();
    // Drafts written before the area starts are found by its reload.
    {
        // A separate DraftStore writes to the same database, so the one used by the area has not
        // seen these drafts. Its tasks are drained to zero before the block ends and destroys it.
        DraftStore writer(store, DraftStore::Collaborators{&sync, &debugLog, {}, {}});
        writer.newDraft(storeA, std::string("Contract"), std::nullopt);
        writer.newDraft(storeB, std::string("Offer"), std::nullopt);
        while (writer.runningTasks() > 0) MainExecutor::shared().drain();
    }
    // Set before the area starts, so the first load is already limited to storeB.
    view.setScopeProjectId(storeB);
    startArea(withDrafts());
    settleArea();
    EXPECT_FALSE(drafts->byProject().contains(storeA)) << "only the visible store is read";
    ASSERT_TRUE(drafts->byProject().contains(storeB));
    // Lifting the scope makes storeA visible while the area is running, and that change alone has
    // to trigger another read.
    view.setScopeProjectId(std::nullopt);
    settleArea();
    ASSERT_TRUE(drafts->byProject().contains(storeA)) << "a new list of stores reads again";
    const auto rows = area->sidebarRows();
    EXPECT_EQ(sectionOf(rows, storeA)->children.back().title, "Contract");
}

}  // namespace
