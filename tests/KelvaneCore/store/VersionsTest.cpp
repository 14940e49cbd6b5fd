// Document versions: the successor rule, the active flag, comments, and content
// snapshots that are put back exactly once and never touch the side sections.
#include "KelvaneCore/extraction/Stichwortform.h"
#include "tests/support/StoredNames.h"
#include "tests/KelvaneCore/store/StoreTestSupport.h"
#include "tests/support/TypedValues.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace kelvane::testing {
namespace {

// Checks the rules for document versions and for finding a document by its name, each test on a
// new store. One fixture holds a document with two sections, a side note, a summary and two
// versions, and can dump all of that as one string. The snapshot test stores the content under a
// version, replaces it, and compares dumps around refused and accepted restores. The name tests
// add, rename and move documents, partly through a raw connection, and then ask the store which
// document holds a name.
const std::string storeA = "A0000000-0000-4000-8000-000000000001";

// Size 10 and the missing content hash matter later: a restore writes the version's values into
// the document row, which then reads 10 and NULL.
KBDocumentVersion v(const std::string& id, double at, bool active = false) {
    return {id, "doc", dateFromSeconds(at), 10, std::nullopt, std::nullopt, std::string("pdf"), std::nullopt, active};
}

TEST(Versions, SuccessorOnDelete) {
    const std::vector<KBDocumentVersion> list = {v("t3", 3), v("t2", 2), v("t1", 1)};  // newest first
    struct Case {
        std::string deleted;
        std::vector<KBDocumentVersion> in;
        std::optional<std::string> successor;
    };
    // The next older version takes over: t3 gives t2, and t2 gives t1. The oldest has none below
    // it, so t1 gives the newest, t3. A version that stands alone has no successor.
    const std::vector<Case> cases = {
        {"t2", list, "t1"}, {"t1", list, "t3"}, {"t3", list, "t2"}, {"t1", {v("t1", 1)}, std::nullopt}};
    for (const auto& c : cases) {
        // The result is dereferenced without a check, so each case must name an id that is in its
        // own list.
        auto deleted = std::find_if(c.in.begin(), c.in.end(), [&](auto& x) { return x.id == c.deleted; });
        auto successor = KBDocumentVersion::successorOnDelete(*deleted, c.in);
        EXPECT_EQ(successor ? std::optional(successor->id) : std::nullopt, c.successor) << c.deleted;
    }
}

TEST(Versions, ConflictChoiceRawValues) {
    EXPECT_EQ(versionConflictChoiceFromRaw("version"), VersionConflictChoice::version);
    // Raw values are matched with their case, and an unknown one gives no choice instead of an
    // error.
    EXPECT_EQ(versionConflictChoiceFromRaw("Version"), std::nullopt);
    StoreFixture f;
    f.store->createProject(storeA, kelvane::testing::storeName("A"));
    f.store->setProjectVersionDefault(storeA, std::string("Version"));
    // The setter accepts a text that is no valid choice; reading it back falls to replace. A store
    // that does not exist gives the same default.
    EXPECT_EQ(f.store->defaultConflictChoice(storeA), VersionConflictChoice::replace);
    f.store->setProjectVersionDefault(storeA, std::string("skip"));
    EXPECT_EQ(f.store->defaultConflictChoice(storeA), VersionConflictChoice::skip);
    EXPECT_EQ(f.store->defaultConflictChoice("nowhere"), VersionConflictChoice::replace);
}

struct VersionFixture : StoreFixture {
    VersionFixture() {
        store->createProject(storeA, kelvane::testing::storeName("A"));
        store->addDocument("doc", storeA, kelvane::testing::storedName("plan.v2.pdf"), KBSourceType::document, 100,
                           "model-a", std::string("hash-now"), std::nullopt, dateFromSeconds(1));
        store->insertChunks("doc", storeA, chunks({"old first", "old second"}), {});
        // The note becomes a section of its own in kb_chunks with the sequence number -1, beside
        // the content sections that count from 0.
        store->setNote("doc", storeA, "plan.v2", "side note", std::vector<float>{1.0f, 0.0f});
        store->setDocumentAnalysis("doc", storeA, typed(std::string("old summary")), std::nullopt);
        // v1 starts as the active version and v2 as an inactive one; the tests below build on
        // this.
        store->addVersion(v("v1", 1, true));
        store->addVersion(v("v2", 2));
    }
    // Gathers whatever a restore could touch: sections, index entries, the document row, the
    // snapshot columns and the stored version sections. Two equal strings therefore mean that a
    // refused restore changed none of it. The document query has no filter and relies on the
    // fixture's single document.
    std::string content() {
        RawDb raw(file());
        return raw.rows("SELECT seq, text FROM kb_chunks WHERE doc_id = 'doc' ORDER BY seq") + "\n--\n" +
               raw.rows("SELECT f.title, f.text FROM kb_fts f JOIN kb_chunks c ON c.id = f.rowid ORDER BY c.seq") +
               "\n--\n" +
               raw.rows(
                   "SELECT chunk_count, summary, byte_size, content_hash, embedding_model FROM "
                   "kb_documents") +
               "\n--\n" +
               raw.rows(
                   "SELECT id, snapshot_model, snapshot_summary FROM kb_document_versions ORDER BY "
                   "id") +
               "\n--\n" + raw.rows("SELECT version_id, seq, text FROM kb_version_chunks ORDER BY seq");
    }
};

TEST(Versions, ActiveFlagCommentsAndListing) {
    VersionFixture f;
    // Names a document that does not exist. The call must not throw, yet no version may be stored,
    // as the lookup and the counts below confirm.
    f.store->addVersion({"ghost", "nowhere", dateFromSeconds(1), 1, {}, {}, {}, {}, false});
    f.store->addVersion(v("v3", 3, true));  // two active rows after plain inserts
    // Must clear the flag on both active rows, not just on one. The name passed along is the one
    // under which the replaced file was set aside, and it lands on v1.
    f.store->setActiveVersion("v2", "doc", std::string("aside.pdf"));
    auto list = f.store->versions("doc");
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id, "v3");
    int active = 0;
    // Adds up the flags, so both a leftover second active version and none at all would fail.
    for (auto& x : list) active += x.isActive;
    EXPECT_EQ(active, 1);
    EXPECT_TRUE(f.store->version("v2")->isActive);
    EXPECT_EQ(f.store->version("v1")->storedName, "aside.pdf");
    EXPECT_FALSE(f.store->version("ghost"));
    EXPECT_EQ(f.store->versionCounts(storeA), (std::map<std::string, int>{{"doc", 3}}));

    // Comments are trimmed, and one that is blank after trimming is stored as none, not as empty
    // text.
    f.store->setVersionComment("v1", std::string("  "));
    EXPECT_EQ(f.store->version("v1")->comment, std::nullopt);
    f.store->setVersionComment("v1", std::string(" a "));
    EXPECT_EQ(f.store->version("v1")->comment, "a");

    // Adopting v1 while v2 is active reports v2 as the version to be replaced. Asking for v2,
    // which is active already, gives nothing.
    auto adoption = f.store->activeVersionAdoption("doc", "v1");
    ASSERT_TRUE(adoption);
    EXPECT_EQ(adoption->previous->id, "v2");
    EXPECT_FALSE(f.store->activeVersionAdoption("doc", "v2"));
    f.store->deleteVersion("v3");
    EXPECT_EQ(f.store->versions("doc").size(), 2u);
}

TEST(Versions, SnapshotRestoresOnceWithTheSameModelOnly) {
    VersionFixture f;
    // Taken while the old content is still in place, and tied to v1 and to the document's current
    // model, model-a.
    f.store->snapshotContent("doc", "v1");
    // The document moves on to new content.
    f.store->prepareDocumentForReindex("doc", storeA, "plan.v2.pdf", 200, "model-a", std::string("hash-new"));
    f.store->insertChunks("doc", storeA, chunks({"new only"}), {});
    f.store->setDocumentAnalysis("doc", storeA, typed(std::string("new summary")), std::nullopt);
    const std::string before = f.content();
    // Makes sure that the new content really arrived; otherwise the comparison after the refused
    // restore would prove little.
    ASSERT_NE(before.find("new only"), std::string::npos);

    // The snapshot was made with model-a, so a request for model-b is refused and must leave the
    // content as it is.
    EXPECT_FALSE(f.store->restoreSnapshot("doc", "v1", "model-b"));
    EXPECT_EQ(f.content(), before);
    EXPECT_FALSE(f.store->restoreSnapshot("doc", "v2", "model-a"));  // no snapshot

    EXPECT_TRUE(f.store->restoreSnapshot("doc", "v1", "model-a"));
    // The index stores titles in a converted form, so the expected title goes through the same
    // conversion. It is built from the name without its extension.
    const std::string title = Stichwortform::fuerIndex("plan.v2");
    RawDb raw(f.file());
    // The note at -1 outlives both the reindexing and the restore, while the section "new only" is
    // gone.
    EXPECT_EQ(raw.rows("SELECT seq, text FROM kb_chunks WHERE doc_id = 'doc' ORDER BY seq"),
              "-1|side note\n0|old first\n1|old second");
    // The condition on seq leaves the note out, so the two hits are the restored sections, indexed
    // again under the document's title.
    EXPECT_EQ(raw.rows("SELECT count(*) FROM kb_fts f JOIN kb_chunks c ON c.id = f.rowid WHERE c.seq >= 0 AND "
                       "f.title = '" +
                       title + "'"),
              "2");
    // The count of 2 does not include the note. Size and hash come from v1, so they are neither
    // the 100 and hash-now of the fixture nor the 200 and hash-new of the reindexing.
    EXPECT_EQ(raw.rows("SELECT chunk_count, summary, byte_size, content_hash FROM kb_documents"),
              "2|old summary|10|NULL");
    // A successful restore uses up the stored sections, which is why the second attempt finds no
    // snapshot.
    EXPECT_EQ(raw.rows("SELECT count(*) FROM kb_version_chunks"), "0");
    EXPECT_FALSE(f.store->restoreSnapshot("doc", "v1", "model-a"));
}

TEST(Versions, NameCollisionIgnoresPagesAndAnswers) {
    VersionFixture f;
    f.store->addDocument("page", storeA, kelvane::testing::storedName("same.pdf"), KBSourceType::document, 1, "m",
                         std::nullopt, std::string("https://example.org"), dateFromSeconds(5));
    f.store->addDocument("qa", storeA, kelvane::testing::storedName("same.pdf"), KBSourceType::qa, 1, "m", std::nullopt,
                         std::nullopt, dateFromSeconds(6));
    // Two entries bear this name, but one has a web address and the other is of the kind qa, and
    // neither counts as a clash.
    EXPECT_FALSE(f.store->nameCollision(storeA, "same.pdf", std::nullopt));
    EXPECT_EQ(f.store->nameCollision(storeA, "plan.v2.pdf", std::nullopt)->id, "doc");
    // Document names are compared with their case, unlike the tag names in the last test.
    EXPECT_FALSE(f.store->nameCollision(storeA, "PLAN.v2.pdf", std::nullopt));
}

// A name clashes only in its own folder, and only with exactly its bytes.
TEST(Versions, NameCollisionIsTheSameNameInTheSameFolder) {
    VersionFixture f;
    f.store->createFolder(storeA, std::nullopt, kelvane::testing::folderName("a"), "a", dateFromSeconds(1),
                          std::nullopt, std::nullopt, {}, std::nullopt);
    f.store->createFolder(storeA, std::nullopt, kelvane::testing::folderName("b"), "b", dateFromSeconds(2),
                          std::nullopt, std::nullopt, {}, std::nullopt);
    // The second name holds the single byte e8, which is not valid UTF-8 at that place. The store
    // must accept such a name and find it again.
    for (const auto& [id, name, folder] : {std::tuple<std::string, std::string, std::string>{"in-a", "readme.txt", "a"},
                                           {"latin-e8", "r\xe8gle.txt", "a"}}) {
        f.store->addDocument(id, storeA, kelvane::testing::storedName(name), KBSourceType::document, 1, "m",
                             std::nullopt, std::nullopt, dateFromSeconds(7));
        f.store->setDocumentFolder(id, folder);
    }
    EXPECT_EQ(f.store->nameCollision(storeA, "readme.txt", std::string("a"))->id, "in-a");
    EXPECT_FALSE(f.store->nameCollision(storeA, "readme.txt", std::string("b")));
    // No folder means the top level only, not a search through all folders.
    EXPECT_FALSE(f.store->nameCollision(storeA, "readme.txt", std::nullopt));
    EXPECT_EQ(f.store->nameCollision(storeA, "r\xe8gle.txt", std::string("a"))->id, "latin-e8");
    // Differs from the stored name in one invalid byte. If invalid bytes were replaced by a common
    // placeholder before comparing, both names would look alike and this would wrongly report a
    // clash.
    EXPECT_FALSE(f.store->nameCollision(storeA, "r\xe9gle.txt", std::string("a")));
    EXPECT_EQ(f.store->document("in-a")->filename, "readme.txt");
    // "a" is the id of a folder, and looking it up as a document must find nothing.
    EXPECT_FALSE(f.store->document("a"));
}

// The lookup by name seeks a stored form of each name; whoever renames a document, this store
// or a connection that knows nothing of that form, the lookup finds it by its new name only.
TEST(Versions, NameCollisionFollowsEveryRename) {
    VersionFixture f;
    f.store->createFolder(storeA, std::nullopt, kelvane::testing::folderName("b"), "b", dateFromSeconds(2),
                          std::nullopt, std::nullopt, {}, std::nullopt);
    f.store->addDocument("cafe", storeA, kelvane::testing::storedName("caf\xc3\xa9.txt"), KBSourceType::document, 1,
                         "m", std::nullopt, std::nullopt, dateFromSeconds(3));
    // The same visible name in another spelling: a plain e followed by a combining accent, where
    // the stored name has the single character for é. The first step finds the document through
    // this form.
    const std::string decomposed = "cafe\xcc\x81.txt";
    struct Step {
        std::string what;
        std::function<void()> change;
        std::string name, gone;
        std::optional<std::string> folder;
    };
    // The steps build on each other, since each one changes the same document, so their order
    // matters. In each step `name` must find the document and `gone`, a name it does not bear at
    // that point, must find nothing.
    const std::vector<Step> steps = {
        {"as added", [] {}, decomposed, "menu.txt", std::nullopt},
        {"renamed by the store", [&] { f.store->renameDocument("cafe", kelvane::testing::storedName("menu.txt")); },
         "menu.txt", decomposed, std::nullopt},
        {"renamed by another connection",
         [&] {
             // Changes the filename with plain SQL, past the store's own rename. The stored form
             // must not stay behind at menu.txt.
             RawDb raw(f.file());
             ASSERT_EQ(raw.exec("UPDATE kb_documents SET filename = 'Other.txt' WHERE id = 'cafe'"), SQLITE_OK);
         },
         "Other.txt", "menu.txt", std::nullopt},
        {"moved into a folder", [&] { f.store->setDocumentFolder("cafe", std::string("b")); }, "Other.txt", "menu.txt",
         std::string("b")},
    };
    for (const auto& step : steps) {
        step.change();
        const auto found = f.store->nameCollision(storeA, step.name, step.folder);
        EXPECT_TRUE(found && found->id == "cafe") << step.what;
        EXPECT_FALSE(f.store->nameCollision(storeA, step.gone, step.folder)) << step.what;
    }
    // After the move into folder b the top level must no longer report the name, although the
    // filename itself did not change.
    EXPECT_FALSE(f.store->nameCollision(storeA, "Other.txt", std::nullopt));
}

// Looking a name up writes nothing once every name has its compared form: beside another
// program's long write it answers at once instead of waiting for the write lock.
TEST(Versions, ALookupByNameWaitsForNoOtherWriter) {
    VersionFixture f;
    f.store->addDocument("menu", storeA, kelvane::testing::storedName("menu.txt"), KBSourceType::document, 1, "m",
                         std::nullopt, std::nullopt, dateFromSeconds(3));
    f.store->createTag(kelvane::testing::tagName("Caf\xc3\xa9"), std::nullopt);
    // These first lookups may still write a missing compared form. They run before the lock is
    // taken, so that the timed ones have nothing left to store.
    ASSERT_TRUE(f.store->nameCollision(storeA, "menu.txt", std::nullopt));
    ASSERT_TRUE(f.store->tagNamed("caf\xc3\xa9"));
    RawDb other(f.file());
    // Takes SQLite's write lock at once and not at the first write. Other connections can still
    // read, but one that tries to write has to wait.
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE"), SQLITE_OK);
    const auto start = std::chrono::steady_clock::now();
    const auto found = f.store->nameCollision(storeA, "menu.txt", std::nullopt);
    // Asks with capitals, including the accented one, so tag names are matched without regard to
    // case beyond plain ASCII as well.
    const auto tag = f.store->tagNamed("CAF\xc3\x89");
    // Measured before the rollback, so it covers just the two lookups. A lookup that tried to
    // write would use up the store's three seconds; the limit of half that tells the two apart and
    // still leaves room for a slow machine.
    const auto waited = std::chrono::steady_clock::now() - start;
    other.exec("ROLLBACK");
    EXPECT_TRUE(found && found->id == "menu");
    EXPECT_TRUE(tag);
    // The store waits up to three seconds for a lock it needs.
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace kelvane::testing
