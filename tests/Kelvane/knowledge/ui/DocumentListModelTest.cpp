/*
 * Checks what the document list's commands leave behind in the store and in the window state:
 * drops of files, web links and references, deletion, duplication, tag menus and the empty state.
 * The usual path is to write folders, documents and tags straight to the store, call refresh() so
 * that the manager takes them in, and open a window with a model on it through list(). The view
 * mode and the window's selection then decide where a drop lands. Commands may finish later on the
 * main executor or the thread pool, so settleLists() has to run before their outcome is read.
 * Stored results are read afresh with named(), byId() or the store's listings, questions to the
 * user from the window's dialog state.
 */
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "tests/Kelvane/knowledge/ui/KnowledgeBaseFixture.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using Role = DocumentListModel::ShareRole;
using Mode = KnowledgeBaseViewModel::Mode;

// Two stores, A and B, with A current, and any number of list models opened on them. Store B
// serves as the foreign one in tests about references across stores.
struct DocumentListModelTest : KnowledgeBaseFixture {
    // Owns the models. Each sits on the heap behind its own pointer, so the references list() has
    // handed out stay valid when the vector grows.
    std::vector<std::unique_ptr<DocumentListModel>> lists;

    void SetUp() override {
        KnowledgeBaseFixture::SetUp();
        project(storeA, "A", false);
        project(storeB, "B", false);
        // Every store window makes its store the manager's current one when it shows.
        manager->selectProject(storeA);
        settleAll();
    }
    // Order matters: pending work is finished while the models still exist, then the models go,
    // and only then does the base class tear down what they were built on.
    void TearDown() override {
        settleAll();
        lists.clear();
        KnowledgeBaseFixture::TearDown();
    }
    // Opens a new window in documents mode and builds a model on it. The share role comes from a
    // hook that answers with the given value; std::nullopt stands for a store that is not shared
    // with the user, which has full rights. The reference holds until TearDown.
    DocumentListModel& list(const std::string& projectId, std::optional<KBSmartSearch> smart = std::nullopt,
                            std::optional<Role> role = std::nullopt) {
        auto& w = open(projectId, Mode::documents, std::move(smart));
        lists.push_back(std::make_unique<DocumentListModel>(w));
        lists.back()->hooks().shareRole = [role] { return role; };
        return *lists.back();
    }
    // Needed after writing to the store directly, as makeFolder(), doc() and the store's own
    // setters do, before a window is expected to show the change.
    void refresh() {
        manager->refresh();
        settleAll();
    }
    //! Until the lists' own work on the thread pool has ended too.
    void settleLists() {
        const auto busy = [&] {
            for (const auto& l : lists)
                if (l->runningTasks() > 0) return true;
            return false;
        };
        do {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        } while (busy());
        settleAll();
    }
    // Picks the id itself and hands it to the store, so the caller knows it without searching.
    // Without a parent the folder stands at the top level.
    std::string makeFolder(const std::string& projectId, const std::string& name,
                           const std::optional<std::string>& parent = std::nullopt) {
        const auto id = KnowledgeBaseStore::makeUUID();
        store.createFolder(projectId, parent, kelvane::testing::folderName(name), id, std::chrono::system_clock::now(),
                           std::nullopt, std::nullopt, {}, std::nullopt);
        return id;
    }
    std::string doc(const std::string& projectId, const std::string& name,
                    const std::optional<std::string>& folder = std::nullopt) {
        auto id = document(projectId, name);
        if (folder) store.setDocumentFolder(id, folder);
        return id;
    }
    // Gives the first document of that name in the store, whatever its folder. Where a name occurs
    // more than once, as after copying into a folder, look documents up by id or folder instead.
    std::optional<KBDocument> named(const std::string& projectId, const std::string& filename) {
        for (auto& d : store.listDocuments(projectId, KBSourceType::document))
            if (d.filename == filename) return d;
        return std::nullopt;
    }
    // Searches across all stores, so a document of store B is found as well. The result is a copy
    // of the entry at the time of the call: call again after a command to see its effect.
    std::optional<KBDocument> byId(const std::string& id) {
        for (auto& d : store.listDocuments(std::nullopt, KBSourceType::document))
            if (d.id == id) return d;
        return std::nullopt;
    }
    // Writes a real PDF whose text contains its name, so files of different names differ in
    // content too. The stream is a temporary and closes at the end of its statement, so the file
    // is complete before the path is returned.
    fs::path pdf(const std::string& name) {
        const Bytes bytes = makePdf({FixturePage{.texts = {FixtureText{"Contract text of " + name}}}});
        const fs::path path = home.path() / "incoming" / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
};

TEST_F(DocumentListModelTest, RolesGateAdding) {
    struct Case {
        const char* name;
        std::string projectId;
        std::optional<Role> role;
        bool canAdd;
    };
    // Of the share roles only read forbids adding. The view over all stores refuses as well, even
    // without a role, so the role alone does not decide.
    const Case cases[] = {
        {"own store", storeA, std::nullopt, true},
        {"add", storeA, Role::add, true},
        {"full", storeA, Role::full, true},
        {"owner", storeA, Role::owner, true},
        {"read", storeA, Role::read, false},
        {"all stores", KnowledgeBaseViewModel::allProjectsID, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto& l = list(c.projectId, std::nullopt, c.role);
        EXPECT_EQ(l.canAddHere(), c.canAdd) << c.name;
        EXPECT_EQ(l.dropsRefused(), !c.canAdd) << c.name;
    }
}

TEST_F(DocumentListModelTest, RefusedDropsChangeNothing) {
    const auto f = makeFolder(storeA, "F");
    const auto a = doc(storeA, "a.pdf");
    refresh();
    // Two separate grounds for refusal: a read-only role on a single store, and the view over all
    // stores without any role.
    for (const auto& [projectId, role] : {std::pair<std::string, std::optional<Role>>{storeA, Role::read},
                                          {KnowledgeBaseViewModel::allProjectsID, std::nullopt}}) {
        view.setKbViewMode("icons");
        auto& l = list(projectId, std::nullopt, role);
        // Gives the drops a folder to land in, so that a refusal cannot come from a missing
        // target.
        l.window().state().updateSelection([&](auto& s) { s.iconViewFolderId = f; });
        l.dropFiles({pdf("refused.pdf")});
        l.dropWebURL("https://example.com/");
        l.dropDocRef("doc:" + a, false);
        l.dropDocRef("folder:" + f, true);
        // A dropped link reaches the crawl slot only with later work, so the slot is checked after
        // settling; checked earlier it would be empty even for an accepted link.
        settleLists();
        EXPECT_FALSE(l.window().state().dialogs().crawlTarget) << projectId;
    }
    EXPECT_FALSE(named(storeA, "refused.pdf"));
    EXPECT_EQ(byId(a)->folderId, std::nullopt);
    // Only F itself: an accepted copy of the folder reference would have made a second one.
    EXPECT_EQ(store.listFolders(storeA).size(), 1u);
}

TEST_F(DocumentListModelTest, FilesGoIntoTheFolderTheViewShows) {
    const auto a = makeFolder(storeA, "A");
    const auto b = makeFolder(storeA, "B", a);
    refresh();
    struct Case {
        const char* mode;
        std::string file;
        std::optional<std::string> iconFolder;
        std::vector<std::string> columns;
        std::optional<std::string> expected;
    };
    // Each case sets more than its mode uses. List and gallery import to the top level although a
    // folder is selected and the other fields are filled. Icons takes iconViewFolderId, so B wins
    // over the column path {A}. Columns takes the last entry of the path, so {A, B} gives B, and
    // an empty path gives the top level even with iconViewFolderId at A. File names differ because
    // all cases share one store and are looked up by name.
    const Case cases[] = {
        {"list", "list.pdf", a, {a, b}, std::nullopt},
        {"gallery", "gallery.pdf", a, {a}, std::nullopt},
        {"icons", "icons.pdf", b, {a}, b},
        {"columns", "columns.pdf", std::nullopt, {a, b}, b},
        {"columns", "no-column.pdf", a, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        view.setKbViewMode(c.mode);
        auto& l = list(storeA);
        l.window().state().updateSelection([&](auto& s) {
            s.selectedFolderId = a;
            s.iconViewFolderId = c.iconFolder;
            s.columnPath = c.columns;
        });
        l.dropFiles({pdf(c.file)});
        settleLists();
        const auto imported = named(storeA, c.file);
        ASSERT_TRUE(imported) << c.file;
        EXPECT_EQ(imported->folderId, c.expected) << c.file;
    }
}

TEST_F(DocumentListModelTest, SmartFolderTagsAndHint) {
    const auto paid = store.createTag(kelvane::testing::tagName("paid"), std::nullopt);
    const auto tax = store.createTag(kelvane::testing::tagName("tax"), std::nullopt);
    refresh();
    KBSmartSearch tagged;
    tagged.id = "S1";
    tagged.projectId = storeA;
    tagged.query = "#paid #tax";
    auto& byTags = list(storeA, tagged);
    // The query's tags are resolved to their ids, in the order the query names them.
    EXPECT_EQ(byTags.smartOrdnerSchlagwoerter(), (std::vector<std::string>{paid.id, tax.id}));
    byTags.dropFiles({pdf("tagged.pdf")});
    settleLists();
    const auto imported = named(storeA, "tagged.pdf");
    ASSERT_TRUE(imported);
    std::vector<std::string> carried;
    const auto tagsByDoc = store.tagsByDocument(storeA);
    // at() throws when the document has no entry, so an import that lost its tags fails here
    // instead of comparing an empty list.
    for (const auto& t : tagsByDoc.at(imported->id)) carried.push_back(t.id);
    EXPECT_EQ(carried, (std::vector<std::string>{paid.id, tax.id}));
    EXPECT_FALSE(byTags.window().state().dialogs().smartDropHinweis);

    // Same store, but a query of plain text names no tag to give to the file. The file is imported
    // all the same, and the hint tells the user about it.
    KBSmartSearch text = tagged;
    text.id = "S2";
    text.query = "invoice";
    auto& byText = list(storeA, text);
    EXPECT_TRUE(byText.smartOrdnerSchlagwoerter().empty());
    byText.dropFiles({pdf("text.pdf")});
    settleLists();
    EXPECT_EQ(byText.window().state().dialogs().smartDropHinweis,
              std::optional<std::string>(DocumentListModel::smartDropHint().toStdString()));
    const auto plain = named(storeA, "text.pdf");
    ASSERT_TRUE(plain);
    // A document without tags has no entry in the map at all, rather than an empty one.
    EXPECT_FALSE(store.tagsByDocument(storeA).contains(plain->id));
    EXPECT_TRUE(list(storeA).smartOrdnerSchlagwoerter().empty());
}

TEST_F(DocumentListModelTest, AWebLinkFillsTheCrawlSlotOnTheNextTurn) {
    auto& l = list(storeA);
    l.dropWebURL("https://example.com/start");
    // Still empty right after the call: the slot is filled by work that settleLists() runs.
    EXPECT_FALSE(l.window().state().dialogs().crawlTarget);
    settleLists();
    const auto& target = l.window().state().dialogs().crawlTarget;
    ASSERT_TRUE(target);
    EXPECT_EQ(target->url, std::optional<std::string>("https://example.com/start"));
    EXPECT_FALSE(target->uuid.empty());
}

TEST_F(DocumentListModelTest, ReferencesMoveOrCopyIntoTheShownFolder) {
    const auto f = makeFolder(storeA, "F");
    const auto a = doc(storeA, "a.pdf");
    const auto b = doc(storeA, "b.pdf");
    const auto c = doc(storeA, "c.pdf");
    refresh();
    view.setKbViewMode("icons");
    auto& l = list(storeA);
    l.window().state().updateSelection([&](auto& s) { s.iconViewFolderId = f; });

    // The second argument chooses between copying (true) and moving (false). Copies in F keep
    // their names because F holds none of them yet.
    l.dropDocRef("docs:" + a + "," + b + "," + c, true);
    settleLists();
    std::vector<KBDocument> copies;
    for (auto& d : store.listDocuments(storeA, KBSourceType::document))
        if (d.folderId == f) copies.push_back(d);
    ASSERT_EQ(copies.size(), 3u);
    // Shows that the copies were made in the order of the reference. This rests on each copy
    // having a later addedAt than the one before, since std::sort does not keep the order of equal
    // elements.
    std::sort(copies.begin(), copies.end(), [](const auto& x, const auto& y) { return x.addedAt < y.addedAt; });
    EXPECT_EQ(copies[0].filename, "a.pdf");
    EXPECT_EQ(copies[1].filename, "b.pdf");
    EXPECT_EQ(copies[2].filename, "c.pdf");
    for (const auto& id : {a, b, c}) EXPECT_EQ(byId(id)->folderId, std::nullopt);

    // A folder holds one document of a name: the copies' names in F keep the originals out.
    l.dropDocRef("docs:" + a, false);
    settleLists();
    EXPECT_EQ(byId(a)->folderId, std::nullopt);
    // The refused move is reported through the manager, naming the document that stayed.
    EXPECT_THAT(manager->lastError().value_or(""), ::testing::HasSubstr("a.pdf"));

    // An empty piece between the commas is skipped; the ids on either side move.
    const auto g = makeFolder(storeA, "G");
    refresh();
    // The same window now shows G, and the next drop follows the selection as it stands then, not
    // as it was when the list was opened.
    l.window().state().updateSelection([&](auto& s) { s.iconViewFolderId = g; });
    l.dropDocRef("docs:" + a + ",," + b, false);
    settleLists();
    EXPECT_EQ(byId(a)->folderId, g);
    EXPECT_EQ(byId(b)->folderId, g);
    EXPECT_EQ(byId(c)->folderId, std::nullopt);
    // A reference without ids and one with an unknown prefix are both ignored, so c stays at the
    // top level.
    l.dropDocRef("docs:", false);
    l.dropDocRef("nonsense:" + c, false);
    settleLists();
    EXPECT_EQ(byId(c)->folderId, std::nullopt);
}

TEST_F(DocumentListModelTest, AnotherStoresReferenceChangesNothing) {
    const auto f = makeFolder(storeA, "F");
    const auto foreignFolder = makeFolder(storeB, "G");
    const auto foreign = doc(storeB, "foreign.pdf");
    refresh();
    view.setKbViewMode("icons");
    auto& l = list(storeA);
    l.window().state().updateSelection([&](auto& s) { s.iconViewFolderId = f; });
    // Move, copy and folder move are each tried with ids that exist, but in store B. The checks
    // cover both sides: nothing has left its place in B, and nothing has arrived in A.
    l.dropDocRef("doc:" + foreign, false);
    l.dropDocRef("docs:" + foreign, true);
    l.dropDocRef("folder:" + foreignFolder, false);
    settleLists();
    EXPECT_EQ(byId(foreign)->folderId, std::nullopt);
    EXPECT_EQ(store.listDocuments(storeA, KBSourceType::document).size(), 0u);
    for (const auto& folder : store.listFolders(storeB)) EXPECT_EQ(folder.parentId, std::nullopt);
    EXPECT_EQ(store.listFolders(storeA).size(), 1u);
}

TEST_F(DocumentListModelTest, FolderReferencesMoveOrCopy) {
    const auto f = makeFolder(storeA, "F");
    const auto g = makeFolder(storeA, "G");
    refresh();
    view.setKbViewMode("columns");
    auto& l = list(storeA);
    // The target is the last folder of the column path, here F.
    l.window().state().updateSelection([&](auto& s) { s.columnPath = {f}; });
    l.dropDocRef("folder:" + g, true);
    settleLists();
    int copiesInF = 0;
    // Adds 1 for each folder that lies in F and is named G, as the comparison's result counts as 0
    // or 1.
    for (const auto& folder : store.listFolders(storeA)) copiesInF += folder.parentId == f && folder.name == "G";
    EXPECT_EQ(copiesInF, 1);
    // Not beside its copy, which has its name; once the copy is gone it moves.
    l.dropDocRef("folder:" + g, false);
    settleLists();
    for (const auto& folder : store.listFolders(storeA))
        if (folder.id == g) {
            EXPECT_EQ(folder.parentId, std::nullopt);
        }
    // Deleting the copy frees the name G inside F. This goes past the manager, hence the refresh()
    // before the move is tried again.
    for (const auto& folder : store.listFolders(storeA))
        if (folder.parentId == f && folder.name == "G") store.deleteFolder(folder.id);
    refresh();
    l.dropDocRef("folder:" + g, false);
    settleLists();
    for (const auto& folder : store.listFolders(storeA))
        if (folder.id == g) {
            EXPECT_EQ(folder.parentId, f);
        }
}

TEST_F(DocumentListModelTest, RequestDeleteRemovesMissingAtOnceAndAsksForTheRest) {
    const auto a = doc(storeA, "a.pdf");
    const auto m = doc(storeA, "m.pdf");
    const auto b = doc(storeA, "b.pdf");
    const auto f = makeFolder(storeA, "F");
    store.setDocumentMissing(m, std::chrono::system_clock::now());
    refresh();
    auto& l = list(storeA);
    // The scope leaves missing entries out; the delete commands get them from the clean-up list.
    std::vector<KBDocument> three;
    for (const auto& id : {a, m, b}) three.push_back(*byId(id));
    ASSERT_EQ(three.size(), 3u);
    // Of a, m and b, the missing m is removed without a question, while a and b wait for
    // confirmation in the order they were given.
    l.requestDelete(three, std::nullopt);
    // A reference to the window's live state, so the checks further down see what the later
    // requestDelete() calls put there.
    const auto& dialogs = l.window().state().dialogs();
    ASSERT_EQ(dialogs.pendingDeleteDocs.size(), 2u);
    EXPECT_EQ(dialogs.pendingDeleteDocs[0].id, a);
    EXPECT_EQ(dialogs.pendingDeleteDocs[1].id, b);
    settleLists();
    EXPECT_FALSE(byId(m));
    EXPECT_TRUE(byId(a));
    EXPECT_TRUE(l.window().dialogs().deleteManyTexts().title.contains("2"));

    KBFolder folder;
    for (const auto& x : l.window().scope().folders())
        if (x.id == f) folder = x;
    // When both are given, documents take precedence over the folder: the question is about a, and
    // the folder is asked about only once the document list is empty.
    l.requestDelete({three[0]}, folder);
    EXPECT_EQ(dialogs.pendingDelete->id, a);
    EXPECT_FALSE(dialogs.folderToDelete);
    l.requestDelete({}, folder);
    EXPECT_EQ(dialogs.folderToDelete->id, f);
}

TEST_F(DocumentListModelTest, RequestDeleteNeedsARoleThatMayDelete) {
    // Deleting needs more than adding does: the role add may import files but not remove anything,
    // not even a missing entry.
    const struct {
        std::optional<Role> role;
        bool removes;
    } cases[] = {
        {std::nullopt, true}, {Role::owner, true}, {Role::full, true}, {Role::add, false}, {Role::read, false}};
    int n = 0;
    for (const auto& c : cases) {
        // All cases write to the same store and leave documents behind, so each gets names of its
        // own.
        const auto suffix = std::to_string(++n);
        const auto a = doc(storeA, "a" + suffix + ".pdf");
        const auto m = doc(storeA, "m" + suffix + ".pdf");
        const auto f = makeFolder(storeA, "F" + suffix);
        store.setDocumentMissing(m, std::chrono::system_clock::now());
        refresh();
        auto& l = list(storeA, std::nullopt, c.role);
        EXPECT_EQ(l.canDeleteAny(), c.removes);
        KBFolder folder;
        for (const auto& x : l.window().scope().folders())
            if (x.id == f) folder = x;
        // One missing and one present document. With only one left to ask about, the question goes
        // into pendingDelete; two or more would go into pendingDeleteDocs.
        l.requestDelete({*byId(a), *byId(m)}, std::nullopt);
        settleLists();
        const auto& dialogs = l.window().state().dialogs();
        EXPECT_EQ(dialogs.pendingDelete.has_value(), c.removes);
        EXPECT_EQ(dialogs.folderToDelete.has_value(), false);
        EXPECT_EQ(byId(m).has_value(), !c.removes);
        // Kept under every role: where deletion is allowed, the request has only put the question,
        // not answered it.
        EXPECT_TRUE(byId(a));
        l.window().state().updateDialogs([](auto& d) { d.pendingDelete.reset(); });
        l.requestDelete({}, folder);
        EXPECT_EQ(dialogs.folderToDelete.has_value(), c.removes);
    }
}

TEST_F(DocumentListModelTest, ContextActionsCoverTheSelectionAroundTheDocument) {
    const auto a = doc(storeA, "a.pdf");
    const auto b = doc(storeA, "b.pdf");
    const auto c = doc(storeA, "c.pdf");
    const auto outside = doc(storeA, "d.pdf");
    refresh();
    auto& l = list(storeA);
    l.window().state().updateSelection([&](auto& s) { s.selectedDocIds = {a, b, c}; });
    const auto docs = l.window().scope().documents();
    const auto find = [&](const std::string& id) {
        for (const auto& d : docs)
            if (d.id == id) return d;
        return KBDocument{};
    };
    // A document outside the selection stands for itself alone; one inside it, like b below,
    // brings the whole selection of three.
    const auto around = l.selectedDocs(find(outside));
    ASSERT_EQ(around.size(), 1u);
    EXPECT_EQ(around[0].id, outside);
    EXPECT_EQ(l.selectedDocs(find(b)).size(), 3u);
    EXPECT_EQ(l.originalName(b), QString("b.pdf"));
    // An id that no document has gives a general phrase, so the text around it still reads.
    EXPECT_EQ(l.originalName("gone"), QString("another document"));
    EXPECT_EQ(l.duplicateCopies(find(a)).size(), 1u);

    // Duplicate acts on the document outside the selection alone, beside itself.
    l.duplicateSelection(around, std::nullopt);
    settleLists();
    // Four documents and one copy. Had the selection been duplicated instead, there would be
    // seven.
    EXPECT_EQ(store.listDocuments(storeA, KBSourceType::document).size(), 5u);
    EXPECT_TRUE(named(storeA, "d copy.pdf"));
}

TEST_F(DocumentListModelTest, TagMenu) {
    const auto a = doc(storeA, "a.pdf");
    const auto paid = store.createTag(kelvane::testing::tagName("paid"), std::nullopt);
    store.createTag(kelvane::testing::tagName("tax"), std::nullopt);
    store.setTag(a, paid.id, true);
    refresh();
    auto& l = list(storeA);
    KBDocument d;
    for (const auto& x : l.window().scope().documents())
        if (x.id == a) d = x;
    const auto items = l.tagMenuItems(d);
    // One entry for each of the two tags, then the entry for a new tag, which is recognised by
    // carrying no tag.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].title, "paid");
    EXPECT_TRUE(items[0].checked);
    EXPECT_EQ(items[1].title, "tax");
    EXPECT_FALSE(items[1].checked);
    EXPECT_EQ(items[2].title, QString("New Tag …"));
    EXPECT_FALSE(items[2].tag);
    // Choosing the entry without a tag stores nothing yet; it only notes which document the new
    // tag is meant for.
    l.chooseTagMenuItem(d, items[2]);
    EXPECT_EQ(l.window().state().dialogs().newTagDocId, std::optional<std::string>(a));
    l.chooseTagMenuItem(d, items[1]);
    settleLists();
    // The document already carried paid, and choosing the unticked tax has added to it instead of
    // replacing it.
    EXPECT_EQ(store.tagsByDocument(storeA)[a].size(), 2u);
}

TEST_F(DocumentListModelTest, TagMenuWithoutAnyTagHoldsOnlyNewTag) {
    const auto a = doc(storeA, "a.pdf");
    refresh();
    auto& l = list(storeA);
    KBDocument d;
    d.id = a;
    const auto items = l.tagMenuItems(d);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].title, QString("New Tag …"));
    EXPECT_FALSE(items[0].tag);
}

TEST_F(DocumentListModelTest, StoreIsEmpty) {
    auto& l = list(storeA);
    EXPECT_TRUE(l.storeIsEmpty());
    // A store being indexed does not count as empty even though it holds nothing yet. The flag is
    // cleared again so that the last check rests on the folder alone, which is enough without any
    // document.
    manager->isIndexing.set(true);
    EXPECT_FALSE(l.storeIsEmpty());
    manager->isIndexing.set(false);
    makeFolder(storeA, "F");
    refresh();
    EXPECT_FALSE(l.storeIsEmpty());
}

}  // namespace
}  // namespace kelvane::testing
