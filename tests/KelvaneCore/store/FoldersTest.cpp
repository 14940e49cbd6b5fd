// The folder tree: subtrees, tag inheritance, deletion plans and lifting, notes, and
// document duplicates, on real store files.
#include "KelvaneCore/extraction/Stichwortform.h"
#include "tests/support/StoredNames.h"
#include "tests/KelvaneCore/store/VaultTestSupport.h"
#include "tests/support/TypedValues.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelvane::testing {
namespace {

const std::string storeA = "A0000000-0000-4000-8000-000000000001";
const std::string storeV = "C0000000-0000-4000-8000-000000000003";

using Ids = std::vector<std::string>;

// The id doubles as the name, which keeps expected values short. These folders exist in memory and
// need no store.
KBFolder folder(const std::string& id, std::optional<std::string> parent, Ids tags = {}) {
    return {id,           storeA,       std::move(parent), id,          dateFromSeconds(0),
            std::nullopt, std::nullopt, std::move(tags),   std::nullopt};
}

//! A (top), B and C under A, D under B, created in that order; documents in B and D.
struct TreeFixture : StoreFixture {
    // The folders get creation times 1 to 4 in the order A, B, C, D. The document times 10, 20 and
    // 30 make inD newer than inB, which later checks on document order rely on.
    TreeFixture() {
        store->createProject(storeA, kelvane::testing::storeName("A"));
        int t = 1;
        for (auto [id, parent] : std::vector<std::pair<std::string, std::optional<std::string>>>{
                 {"A", std::nullopt}, {"B", "A"}, {"C", "A"}, {"D", "B"}})
            store->createFolder(storeA, parent, kelvane::testing::folderName(id), id, dateFromSeconds(t++),
                                std::nullopt, std::nullopt, {}, std::nullopt);
        addDocument("inB", "B", 10);
        addDocument("inD", "D", 20);
        addDocument("top", std::nullopt, 30);
    }
    void addDocument(const std::string& id, std::optional<std::string> folderId, double at) {
        store->addDocument(id, storeA, kelvane::testing::storedName(id + ".pdf"), KBSourceType::document, 1, "m",
                           std::nullopt, std::nullopt, dateFromSeconds(at));
        // A document is added at the top level first and put into its folder by a second call, so
        // the folder must already exist.
        if (folderId) store->setDocumentFolder(id, folderId);
    }
    std::map<std::string, std::optional<std::string>> parents() {
        std::map<std::string, std::optional<std::string>> out;
        for (auto& f : store->listFolders(storeA)) out[f.id] = f.parentId;
        return out;
    }
    // A document that is not listed gives "<missing>", so std::nullopt can be read as "at the top
    // level" and not as "lost".
    std::optional<std::string> folderOf(const std::string& docId) {
        for (auto& d : store->listDocuments(storeA, std::nullopt))
            if (d.id == docId) return d.folderId;
        return "<missing>";
    }
    // The map is a local copy, so indexing it with an untagged document just adds an empty entry
    // there and gives an empty list.
    Ids tagsOf(const std::string& docId) {
        Ids out;
        auto byDocument = store->tagsByDocument(storeA);
        for (auto& t : byDocument[docId]) out.push_back(t.id);
        return out;
    }
};

TEST(Folders, SubtreeAndInheritedTagsArePureTreeWalks) {
    const std::vector<KBFolder> tree = {folder("A", std::nullopt, {"t1"}), folder("B", "A", {"t2"}), folder("C", "A"),
                                        folder("D", "B", {"t3"})};
    // The walk goes depth first, with a folder before its children: D follows its parent B and
    // comes before C, although C precedes D in the input. An id that is not in the list yields
    // itself.
    EXPECT_EQ(KBFolder::subtree("A", tree), (Ids{"A", "B", "D", "C"}));
    EXPECT_EQ(KBFolder::subtree("C", tree), (Ids{"C"}));
    EXPECT_EQ(KBFolder::subtree("nowhere", tree), (Ids{"nowhere"}));
    // The folder's own tags count as well: t3 from D, t2 from B and t1 from A.
    EXPECT_EQ(KBFolder::inheritedTagIds("D", tree), (std::set<std::string>{"t1", "t2", "t3"}));
    EXPECT_TRUE(KBFolder::inheritedTagIds(std::nullopt, tree).empty());
    // A stored cycle ends instead of looping.
    const std::vector<KBFolder> cycle = {folder("X", "Y", {"tx"}), folder("Y", "X", {"ty"})};
    // X and Y are each other's parent, so a walk down or up comes back to its start and has to
    // stop at a folder it has already seen.
    EXPECT_EQ(KBFolder::subtree("X", cycle), (Ids{"X", "Y"}));
    EXPECT_EQ(KBFolder::inheritedTagIds("X", cycle), (std::set<std::string>{"tx", "ty"}));
}

TEST(Folders, DeletionPlanListsChildrenFirstAndDeletingLiftsContent) {
    TreeFixture f;
    auto plan = f.store->folderDeletionPlan("A", storeA);
    // Children must come before parents so that deleting in this order does not lift folders that
    // are about to be deleted themselves. Here D precedes B, and B and C precede A.
    EXPECT_EQ(plan.folderIds, (Ids{"C", "D", "B", "A"}));
    EXPECT_EQ(plan.documentIds, (Ids{"inD", "inB"}));  // newest first
    EXPECT_EQ(f.parents().size(), 4u);                 // the plan changes nothing

    // Deleting B alone lifts its document and its sub-folder into A.
    f.store->deleteFolder("B");
    // D loses its parent B and moves up to A, whereas inD keeps its folder, because just the
    // direct contents of a deleted folder are lifted.
    EXPECT_EQ(f.parents(),
              (std::map<std::string, std::optional<std::string>>{{"A", std::nullopt}, {"C", "A"}, {"D", "A"}}));
    EXPECT_EQ(f.folderOf("inB"), "A");
    EXPECT_EQ(f.folderOf("inD"), "D");

    // The rest of the plan with the documents still there: they end at the top level.
    f.store->deleteFolders({"C", "D", "B", "A"});
    // The list passed in still names B, which was deleted above; an id that is already gone does
    // not stop the rest.
    EXPECT_TRUE(f.parents().empty());
    EXPECT_EQ(f.folderOf("inB"), std::nullopt);
    EXPECT_EQ(f.folderOf("inD"), std::nullopt);
}

TEST(Folders, FolderTagsGoDownTheTreeAndMovesOnlyAdd) {
    TreeFixture f;
    auto t1 = f.store->createTag(kelvane::testing::tagName("one"), std::nullopt);
    auto t2 = f.store->createTag(kelvane::testing::tagName("two"), std::nullopt);
    // The returned change names the folders and documents of the subtree, with the newer document
    // first. A and C are not in it, since a tag goes down the tree and not up or sideways.
    auto change = f.store->setFolderTag(t1.id, "B", storeA, true);
    EXPECT_EQ(change, (KBFolderChange{{"B", "D"}, {"inD", "inB"}}));
    f.store->setFolderTag(t1.id, "B", storeA, true);  // again: still one copy
    for (auto& folder : f.store->listFolders(storeA))
        EXPECT_EQ(folder.tagIds, (folder.id == "B" || folder.id == "D") ? Ids{t1.id} : Ids{}) << folder.id;
    EXPECT_EQ(f.tagsOf("inD"), Ids{t1.id});

    // Moving keeps old tags and adds those of the target and its ancestors.
    f.store->setFolderTag(t2.id, "A", storeA, false);
    // Calling createFolder with an existing id updates that folder, which here gives C the second
    // tag without touching anything else in the tree.
    f.store->createFolder(storeA, "A", kelvane::testing::folderName("C"), "C", dateFromSeconds(3), std::nullopt,
                          std::nullopt, {t2.id}, std::nullopt);
    // inD brings the first tag from its old place and gains the second from C. Moving it to the
    // top level afterwards takes nothing away, so a move cannot be used to drop tags.
    f.store->moveDocumentToFolder("inD", "C", storeA);
    EXPECT_EQ(f.folderOf("inD"), "C");
    EXPECT_EQ(f.tagsOf("inD"), (Ids{t1.id, t2.id}));
    f.store->moveDocumentToFolder("inD", std::nullopt, storeA);
    EXPECT_EQ(f.tagsOf("inD"), (Ids{t1.id, t2.id}));

    // Clearing removes duplicates and directly set links below.
    f.store->createFolder(storeA, "B", kelvane::testing::folderName("D"), "D", dateFromSeconds(4), std::nullopt,
                          std::nullopt, {t1.id, t1.id}, std::nullopt);
    // D has just been given the same tag twice, so removing a single occurrence would leave one
    // behind. C keeps its one tag because it is the other tag and C is outside the subtree of B.
    f.store->setFolderTag(t1.id, "B", storeA, false);
    for (auto& folder : f.store->listFolders(storeA)) EXPECT_EQ(folder.tagIds.size(), folder.id == "C" ? 1u : 0u);
    EXPECT_TRUE(f.tagsOf("inB").empty());
}

TEST(Folders, NotesAndRowsWithBadTags) {
    TreeFixture f;
    // Notes are trimmed at both ends, and notes that are blank after that are stored as NULL.
    // Setting notes on an unknown folder is ignored without an exception.
    f.store->setFolderNotes("A", storeA, std::string(" \n "));
    f.store->setFolderNotes("B", storeA, std::string("  keep me \n"));
    f.store->setFolderNotes("nowhere", storeA, std::string("x"));
    {
        // The inner block ends the raw connection's scope before the store reads the folders
        // again.
        RawDb raw(f.file());
        // A JSON object in place of the expected list must read as no tags and must not make the
        // listing throw.
        raw.exec("UPDATE kb_folders SET tags = '{\"no\":1}' WHERE id = 'C'");
        EXPECT_EQ(raw.rows("SELECT id, notes FROM kb_folders WHERE id IN ('A','B') ORDER BY id"), "A|NULL\nB|keep me");
    }
    for (auto& folder : f.store->listFolders(storeA)) {
        if (folder.id == "C") {
            EXPECT_TRUE(folder.tagIds.empty());
        }
    }
    // An update keeps the stored store and creation time.
    f.store->createFolder("other", std::nullopt, kelvane::testing::folderName("renamed"), "B", dateFromSeconds(99),
                          std::string("i"), std::string("#fff"), {}, std::string(""));
    RawDb raw(f.file());
    // The call passed the project "other" and the time 99, but the row keeps its project and the
    // time 2. Name, parent and icon are replaced, and the empty notes become NULL.
    EXPECT_EQ(raw.rows("SELECT project_id, created_at, name, parent_id, icon, notes FROM kb_folders WHERE id = 'B'"),
              storeA + "|2.0|renamed|NULL|i|NULL");
}

TEST(Folders, LockedVaultStoreChangesNothing) {
    StoreFixture f;
    f.store->createProject(storeV, kelvane::testing::storeName("V"));
    f.store->createFolder(storeV, std::nullopt, kelvane::testing::folderName("F"), "F", dateFromSeconds(1),
                          std::nullopt, std::nullopt, {}, std::nullopt);
    // The folder is created before encryption, so the vault holds it when the key is withdrawn. An
    // empty listing then means that it is hidden, not that it was not there.
    f.store->encryptProjectData(storeV, VaultKeyBundle{}, testKey());
    f.store->setVaultKey(std::nullopt, storeV);
    EXPECT_TRUE(f.store->listFolders(storeV).empty());
    // With no folders readable, the subtree consists of the given id alone, as for an unknown
    // folder, so the call returns that id and no documents. Renaming, by contrast, throws.
    EXPECT_EQ(f.store->setFolderTag("t", "F", storeV, true), (KBFolderChange{{"F"}, {}}));
    try {
        f.store->renameFolder("F", storeV, kelvane::testing::folderName("G"));
        FAIL();
    } catch (const KBStoreError& e) {
        EXPECT_EQ(e.payload(), KBStoreError::vaultLockedText);
    }
}

// Every write that puts a document or a folder into a folder tests for the folder in the same
// statement: one deleted meanwhile (or of another store) is refused with "the folder", and
// nothing names it afterwards. In a plain store and in an open vault.
TEST(Folders, WritesIntoAFolderThatIsGoneAreRefusedAndChangeNothing) {
    const std::string storeB = "B0000000-0000-4000-8000-000000000002";
    // The project is passed to the write because the plain and the vault run use different ids.
    struct Row {
        const char* name;
        std::function<void(KnowledgeBaseStore&, const std::string& project)> write;
    };
    const std::vector<Row> rows = {
        {"a document's folder", [](auto& s, auto&) { s.setDocumentFolder("doc", "gone"); }},
        {"a move with the folder's tags", [](auto& s, auto& p) { s.moveDocumentToFolder("doc", "gone", p); }},
        {"a copy into the folder", [](auto& s, auto&) { s.duplicateDocument("doc", "gone", std::nullopt); }},
        {"a subfolder",
         [](auto& s, auto& p) {
             s.createFolder(p, "gone", kelvane::testing::folderName("Sub"), "sub", dateFromSeconds(5), std::nullopt,
                            std::nullopt, {}, std::nullopt);
         }},
        {"a folder of another store", [](auto& s, auto&) { s.setDocumentFolder("doc", "other"); }},
    };
    for (const bool vault : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (vault ? " (vault)" : ""));
            // A fresh store for each combination keeps a write that wrongly succeeded from
            // affecting the next case.
            StoreFixture f;
            const std::string project = vault ? storeV : storeA;
            f.store->createProject(project, kelvane::testing::storeName("A"));
            f.store->createProject(storeB, kelvane::testing::storeName("B"));
            f.store->createFolder(storeB, std::nullopt, kelvane::testing::folderName("Other"), "other",
                                  dateFromSeconds(1), std::nullopt, std::nullopt, {}, std::nullopt);
            f.store->createFolder(project, std::nullopt, kelvane::testing::folderName("Gone"), "gone",
                                  dateFromSeconds(2), std::nullopt, std::nullopt, {}, std::nullopt);
            f.store->addDocument("doc", project, kelvane::testing::storedName("doc.pdf"), KBSourceType::document, 1,
                                 "m", std::nullopt, std::nullopt, dateFromSeconds(3));
            // Encryption comes after the folder and the document exist, so both move into the
            // vault. The key is not withdrawn, and the vault stays open for the write under test.
            if (vault) f.store->encryptProjectData(project, VaultKeyBundle{}, testKey());
            // This makes the id "gone" stale before the write. The folder "other" still exists but
            // belongs to the second project, so a check for the bare id in a shared file would not
            // be enough.
            f.store->deleteFolder("gone");
            try {
                row.write(*f.store, project);
                ADD_FAILURE() << "the write into a folder that is gone was not refused";
            } catch (const std::exception& e) {
                // The refusal is recognised through isFolderGone and not by its type, so a failure
                // for another reason is reported here with its message.
                EXPECT_TRUE(KnowledgeBaseStore::isFolderGone(e)) << e.what();
            }
            for (const auto& d : f.store->listDocuments(project, std::nullopt))
                EXPECT_EQ(d.folderId, std::nullopt) << d.id << " names a folder that is not there";
            // One document must remain: a refused copy may not leave a row behind. The folder list
            // must be empty for the same reason in the sub-folder case.
            EXPECT_EQ(f.store->listDocuments(project, std::nullopt).size(), 1u);
            EXPECT_TRUE(f.store->listFolders(project).empty());
            // The top level and a folder that is there still take writes.
            f.store->createFolder(project, std::nullopt, kelvane::testing::folderName("Here"), "here",
                                  dateFromSeconds(6), std::nullopt, std::nullopt, {}, std::nullopt);
            f.store->setDocumentFolder("doc", "here");
            EXPECT_EQ(f.store->listDocuments(project, std::nullopt).front().folderId, "here");
            f.store->setDocumentFolder("doc", std::nullopt);
            EXPECT_EQ(f.store->listDocuments(project, std::nullopt).front().folderId, std::nullopt);
        }
    }
}

TEST(Folders, DuplicateCopiesEverySectionUnderTheNewTitle) {
    StoreFixture f;
    f.store->createProject(storeA, kelvane::testing::storeName("A"));
    // The name contains two dots, so the checks show that just the last extension is cut off for
    // the title: "report.final.pdf" becomes "report.final".
    f.store->addDocument("src", storeA, kelvane::testing::storedName("report.final.pdf"), KBSourceType::document, 5,
                         "m", std::string("h"), std::nullopt, dateFromSeconds(1));
    f.store->insertChunks("src", storeA, chunks({"alpha words", "beta words"}), {});
    // The note is stored as a section with sequence number -1, in front of the text sections that
    // start at 0, so a copy has to include it too.
    f.store->setNote("src", storeA, "report.final", "my note", std::vector<float>{1.0f, 0.0f});
    f.store->setDocumentAnalysis("src", storeA, typed(std::string("summary")), std::nullopt);

    // A given name sets both the filename and the title of the copy; without one the copy takes
    // over the source's filename.
    for (auto [name, title] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {std::string("copy.txt"), "copy"}, {std::nullopt, "report.final"}}) {
        auto copy = f.store->duplicateDocument("src", std::nullopt, name);
        ASSERT_TRUE(copy);
        RawDb raw(f.file());
        EXPECT_EQ(raw.rows("SELECT seq, text FROM kb_chunks WHERE doc_id = '" + *copy + "' ORDER BY seq"),
                  "-1|my note\n0|alpha words\n1|beta words");
        // The search rows are joined to the sections by row id. DISTINCT leaves one row just when
        // all sections, including the note, carry the new title, so a section left under another
        // title would appear as a second row.
        EXPECT_EQ(raw.rows("SELECT DISTINCT f.title FROM kb_fts f JOIN kb_chunks c ON c.id = f.rowid WHERE c.doc_id "
                           "= '" +
                           *copy + "'"),
                  Stichwortform::fuerIndex(title));
        // The count is 2 because the note is not included in it. The content hash is copied,
        // whereas the summary set on the source is not.
        EXPECT_EQ(raw.rows("SELECT filename, chunk_count, summary, content_hash FROM kb_documents WHERE id = '" +
                           *copy + "'"),
                  name.value_or("report.final.pdf") + "|2|NULL|h");
    }
    // An unknown source gives an empty result and no exception.
    EXPECT_FALSE(f.store->duplicateDocument("nowhere", std::nullopt, std::nullopt));
}

}  // namespace
}  // namespace kelvane::testing
