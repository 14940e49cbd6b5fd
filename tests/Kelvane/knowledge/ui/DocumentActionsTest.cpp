/*
 * Checks which buttons and menu entries a document gets, and what pressing, choosing and clicking
 * do to the window's state and to the store. What is offered depends on the share role, the
 * document's name and source, whether its original is stored or loading, and whether the window
 * shows one store or all of them. The fixture builds a list model and an actions object per call
 * of on(), with the role supplied by a hook. Tests that write folders or documents to the store
 * refresh the manager and settle before they open a window, and selection tests then read the
 * state after each click.
 */
#include "Kelvane/knowledge/ui/list/DocumentActions.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using Role = DocumentListModel::ShareRole;
using Button = DocumentActions::Button;
using Entry = DocumentActions::Entry;

struct DocumentActionsTest : KnowledgeBaseFixture {
    std::vector<std::unique_ptr<DocumentListModel>> lists;
    std::vector<std::unique_ptr<DocumentActions>> actions;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "Alpha", false);
        manager->selectProject(storeA);
        settleAll();
    }
    // The actions were built on the list models, so they are destroyed first, and both go only
    // after queued work has settled.
    void TearDown() override {
        settleAll();
        actions.clear();
        lists.clear();
        KnowledgeBaseFixture::TearDown();
    }
    // No role stands for a store of one's own. The hook captures the role by value because it is
    // called after on() has returned. Earlier lists stay alive until TearDown, so a test can call
    // this once per case.
    DocumentActions& on(const std::string& projectId = storeA, std::optional<Role> role = std::nullopt) {
        auto& w = open(projectId);
        lists.push_back(std::make_unique<DocumentListModel>(w));
        lists.back()->hooks().shareRole = [role] { return role; };
        actions.push_back(std::make_unique<DocumentActions>(*lists.back()));
        return *actions.back();
    }
    // Builds a document in memory and does not write it to the store, which is enough for the
    // tests that look only at what is offered.
    static KBDocument doc(const std::string& id, const std::string& filename) {
        KBDocument d;
        d.id = id;
        d.projectId = storeA;
        d.filename = filename;
        return d;
    }
    // The fetching entry is told by its kind and written as "progress"; the others are compared by
    // object name, which holds the action and the document id, as in "kb-open-abc".
    static std::vector<QString> names(const std::vector<Button>& buttons) {
        std::vector<QString> out;
        for (const auto& b : buttons) out.push_back(b.kind == Button::Kind::fetching ? "progress" : b.objectName);
        return out;
    }
    static std::vector<Entry::Kind> kinds(const std::vector<Entry>& entries) {
        std::vector<Entry::Kind> out;
        for (const auto& e : entries) out.push_back(e.kind);
        return out;
    }
    // Writes straight to the store. The callers refresh the manager and settle afterwards, before
    // they open a window on it.
    std::string folder(const std::string& name, const std::optional<std::string>& parent = std::nullopt) {
        const auto id = KnowledgeBaseStore::makeUUID();
        store.createFolder(storeA, parent, kelvane::testing::folderName(name), id, std::chrono::system_clock::now(),
                           std::nullopt, std::nullopt, {}, std::nullopt);
        return id;
    }
};

TEST_F(DocumentActionsTest, ActionButtons) {
    // With sync on, a document whose original is not stored gets a fetch button. The refresh
    // brings the changed setting to the manager before the windows open.
    store.setProjectSyncEnabled(storeA, true);
    manager->refresh();
    settleAll();
    struct Case {
        const char* name;
        KBDocument document;
        bool stored;
        bool fetching;
        std::optional<Role> role;
        std::vector<QString> buttons;
    };
    auto qa = doc("q", "Question");
    qa.sourceType = KBSourceType::qa;
    auto elsewhere = doc("e", "e.pdf");
    elsewhere.projectId = "gone";
    // The first place holds open, fetch or progress, by the two flags; a question and a document
    // of an unlisted store have none of the three. Delete is there without a role and for the
    // owner, but not for add or read. "Scan.PNG" shows that the image ending is matched in any
    // case, and "README" that a name without an ending still opens.
    const Case cases[] = {
        {"stored",
         doc("abc", "a.pdf"),
         true,
         false,
         std::nullopt,
         {"kb-open-abc", "kb-tags-abc", "kb-inspect-abc", "kb-delete-abc"}},
        {"synced, not stored",
         doc("abc", "a.pdf"),
         false,
         false,
         std::nullopt,
         {"kb-fetch-abc", "kb-tags-abc", "kb-inspect-abc", "kb-delete-abc"}},
        {"loading",
         doc("abc", "a.pdf"),
         false,
         true,
         std::nullopt,
         {"progress", "kb-tags-abc", "kb-inspect-abc", "kb-delete-abc"}},
        {"a question", qa, false, false, std::nullopt, {"kb-tags-q", "kb-inspect-q", "kb-delete-q"}},
        {"a store no longer listed",
         elsewhere,
         false,
         false,
         std::nullopt,
         {"kb-tags-e", "kb-inspect-e", "kb-delete-e"}},
        {"an image, role add",
         doc("s", "Scan.PNG"),
         true,
         false,
         Role::add,
         {"kb-open-s", "kb-tags-s", "kb-edit-image-s", "kb-inspect-s"}},
        {"README, role read", doc("r", "README"), true, false, Role::read, {"kb-open-r", "kb-tags-r", "kb-inspect-r"}},
        {"role owner",
         doc("o", "o.txt"),
         true,
         false,
         Role::owner,
         {"kb-open-o", "kb-tags-o", "kb-inspect-o", "kb-delete-o"}},
    };
    for (const auto& c : cases) {
        auto& a = on(storeA, c.role);
        auto& state = lists.back()->window().state();
        // Both sets are emptied first, so the case's two flags alone decide what counts as stored
        // or loading.
        state.updateStoredOriginals([&](auto& s) {
            s.storedDocIds.clear();
            s.fetchingDocIds.clear();
            if (c.stored) s.storedDocIds.insert(c.document.id);
            if (c.fetching) s.fetchingDocIds.insert(c.document.id);
        });
        EXPECT_EQ(names(a.docActionButtons(c.document)), c.buttons) << c.name;
    }
    // Remove asks about this one document, even inside a selection.
    auto& a = on();
    auto& state = lists.back()->window().state();
    // The pressed document is one of the three selected. The single pendingDelete is filled and
    // the list for several documents stays empty, so the dialog cannot take the other two along.
    state.updateSelection([](auto& s) { s.selectedDocIds = {"abc", "x", "y"}; });
    a.press(doc("abc", "a.pdf"), Button::Kind::remove);
    EXPECT_EQ(state.dialogs().pendingDelete->id, "abc");
    EXPECT_TRUE(state.dialogs().pendingDeleteDocs.empty());
}

TEST_F(DocumentActionsTest, ContextMenuEntriesByRoleAndDocument) {
    using K = Entry::Kind;
    // With a folder in the store there is a target besides the root for moveToFolder.
    folder("F");
    manager->refresh();
    settleAll();
    struct Case {
        const char* name;
        std::string projectId;
        std::optional<Role> role;
        KBDocument document;
        std::vector<K> entries;
    };
    auto page = doc("p", "page.md");
    page.sourceURL = "https://example.com/p";
    // This document has a source address, but not one for the web. It shows that the kind of
    // address decides about openURL, not whether there is one.
    auto local = doc("l", "passwd");
    local.sourceURL = "file:///etc/passwd";
    // The role read loses duplicate, editImage, useAsTemplate, moveToFolder, deadline and remove,
    // but keeps rename, tags and editNote. A menu without remove still ends in its divider. Both
    // documents with a source address lack moveToFolder, and the view of all stores lacks
    // duplicate, useAsTemplate and moveToFolder even without a role.
    const Case cases[] = {
        {"own store, an image",
         storeA,
         std::nullopt,
         doc("i", "a.jpg"),
         {K::duplicate, K::reveal, K::editImage, K::divider, K::ask, K::useAsTemplate, K::rename, K::moveToFolder,
          K::divider, K::tags, K::editNote, K::deadline, K::divider, K::remove}},
        {"read",
         storeA,
         Role::read,
         doc("i", "a.jpg"),
         {K::reveal, K::divider, K::ask, K::rename, K::divider, K::tags, K::editNote, K::divider}},
        {"add",
         storeA,
         Role::add,
         doc("d", "a.pdf"),
         {K::duplicate, K::reveal, K::divider, K::ask, K::useAsTemplate, K::rename, K::moveToFolder, K::divider,
          K::tags, K::editNote, K::deadline, K::divider}},
        {"a crawled page",
         storeA,
         std::nullopt,
         page,
         {K::duplicate, K::reveal, K::divider, K::ask, K::useAsTemplate, K::openURL, K::rename, K::divider, K::tags,
          K::editNote, K::deadline, K::divider, K::remove}},
        {"a file address opens nothing",
         storeA,
         std::nullopt,
         local,
         {K::duplicate, K::reveal, K::divider, K::ask, K::useAsTemplate, K::rename, K::divider, K::tags, K::editNote,
          K::deadline, K::divider, K::remove}},
        {"all stores",
         KnowledgeBaseViewModel::allProjectsID,
         std::nullopt,
         doc("d", "a.pdf"),
         {K::reveal, K::divider, K::ask, K::rename, K::divider, K::tags, K::editNote, K::deadline, K::divider,
          K::remove}},
    };
    for (const auto& c : cases) {
        auto& a = on(c.projectId, c.role);
        const auto entries = a.docContextMenuItems(c.document);
        EXPECT_EQ(kinds(entries), c.entries) << c.name;
        for (const auto& e : entries) {
            // This fixture installs no draft store, so the entry is listed but cannot be chosen.
            if (e.kind == K::useAsTemplate) {
                EXPECT_FALSE(e.enabled) << c.name;
            }
            if (e.kind == K::remove) {
                EXPECT_EQ(e.shortcut, QKeySequence(Qt::CTRL | Qt::Key_Delete));
            }
            if (e.kind == K::reveal) {
                EXPECT_EQ(e.title, QString("Show in File Manager …"));
            }
        }
    }
    // The scheme is compared without regard to case; a local file and an application's own scheme
    // are both refused.
    EXPECT_FALSE(DocumentActions::isWebAddress("file:///etc/passwd"));
    EXPECT_FALSE(DocumentActions::isWebAddress("kelvane://open"));
    EXPECT_TRUE(DocumentActions::isWebAddress("HTTPS://example.com/x"));
}

TEST_F(DocumentActionsTest, MoveToFolderListsFoldersByNameAndMovesTheSelection) {
    // Two names that differ only in case test how ties are sorted, and a folder inside the first
    // one tests the title built from its path.
    const auto alpha = folder("Alpha");
    const auto lower = folder("alpha");
    const auto beta = folder("beta", alpha);
    const auto a = document(storeA, "a.pdf");
    const auto b = document(storeA, "b.pdf");
    manager->refresh();
    settleAll();
    auto& act = on();
    auto& w = lists.back()->window();
    // The document is taken from the window's scope, so it carries what the store holds and not
    // just an id and a name.
    KBDocument docA;
    for (const auto& d : w.scope().documents())
        if (d.id == a) docA = d;
    const auto entries = act.docContextMenuItems(docA);
    // The iterator points into entries, which must therefore outlive the choose() call below.
    const auto move = std::find_if(entries.begin(), entries.end(),
                                   [](const Entry& e) { return e.kind == Entry::Kind::moveToFolder; });
    ASSERT_NE(move, entries.end());
    std::vector<QString> titles;
    for (const auto& t : move->moveTargets) titles.push_back(t.title);
    // "Alpha" and "alpha" compare equal and keep the store's order.
    const auto& scopeFolders = w.scope().folders();
    // Looks for whichever of the two comes first in the scope. If that is "Alpha", the expected
    // titles are the root, "Alpha", "alpha" and "Alpha › beta"; otherwise the middle two change
    // places. The root comes first either way.
    const bool alphaFirst = std::find_if(scopeFolders.begin(), scopeFolders.end(), [&](const KBFolder& f) {
                                return f.id == alpha || f.id == lower;
                            })->id == alpha;
    EXPECT_EQ(titles, (std::vector<QString>{"Knowledge Store Root", alphaFirst ? "Alpha" : "alpha",
                                            alphaFirst ? "alpha" : "Alpha", "Alpha › beta"}));
    // The entry is chosen for docA alone, but docA belongs to the selection, so b.pdf has to move
    // with it. The last target is "Alpha › beta".
    w.state().updateSelection([&](auto& s) { s.selectedDocIds = {a, b}; });
    act.choose(docA, *move, move->moveTargets.back());
    settleAll();
    // Read from the store and not from the window, so the move is known to have been written.
    for (const auto& d : store.listDocuments(storeA, KBSourceType::document)) EXPECT_EQ(d.folderId, beta) << d.filename;
}

TEST_F(DocumentActionsTest, ClickSelection) {
    const auto f = folder("F");
    const auto g = folder("G");
    std::vector<std::string> inF;
    for (const char* name : {"1.pdf", "2.pdf", "3.pdf", "4.pdf"}) {
        inF.push_back(document(storeA, name));
        store.setDocumentFolder(inF.back(), f);
    }
    const auto inG = document(storeA, "g.pdf");
    store.setDocumentFolder(inG, g);
    manager->refresh();
    settleAll();
    auto& act = on();
    auto& state = lists.back()->window().state();
    // Keeps the documents by id, because the one in folder G does not appear in the order of
    // folder F used below.
    std::map<std::string, KBDocument> byId;
    for (const auto& d : lists.back()->window().scope().documents()) byId[d.id] = d;
    // A reference into the state, so it shows the result of each click without being fetched
    // again.
    const auto& sel = state.selection();
    // The folder's documents in the window's order (newest first).
    const auto order = KBBrowser::documentsIn(lists.back()->sorted(lists.back()->filteredDocuments()), f, false);
    ASSERT_EQ(order.size(), 4u);

    // A folder is selected beforehand so that the plain click can be seen to clear it.
    state.updateSelection([&](auto& s) { s.selectedFolderId = f; });
    act.handleSelectClick(order[0], Qt::NoModifier);
    EXPECT_EQ(sel.selectedDocIds, std::set<std::string>{order[0].id});
    EXPECT_FALSE(sel.selectedFolderId);
    EXPECT_TRUE(sel.filesAreaFocused);
    // The anchor is order[0] from the plain click, so the range to order[2] takes in order[1] as
    // well. The anchor itself does not move.
    act.handleSelectClick(order[2], Qt::ShiftModifier);
    EXPECT_EQ(sel.selectedDocIds, (std::set<std::string>{order[0].id, order[1].id, order[2].id}));
    EXPECT_EQ(sel.selectionAnchorId, std::optional<std::string>(order[0].id));
    // Ctrl+Shift is Ctrl: a toggle.
    act.handleSelectClick(order[1], Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(sel.selectedDocIds, (std::set<std::string>{order[0].id, order[2].id}));
    EXPECT_EQ(sel.selectionAnchorId, std::optional<std::string>(order[0].id));
    // Across folders a Shift-click adds only the clicked one, which becomes the anchor.
    act.handleSelectClick(byId[inG], Qt::ShiftModifier);
    EXPECT_EQ(sel.selectedDocIds, (std::set<std::string>{order[0].id, order[2].id, inG}));
    EXPECT_EQ(sel.selectionAnchorId, std::optional<std::string>(inG));
    // Taking a document out leaves the anchor alone, so the anchor may name a document that is no
    // longer selected.
    act.handleSelectClick(byId[inG], Qt::ControlModifier);
    EXPECT_EQ(sel.selectedDocIds, (std::set<std::string>{order[0].id, order[2].id}));
    EXPECT_EQ(sel.selectionAnchorId, std::optional<std::string>(inG));
}

}  // namespace
}  // namespace kelvane::testing
