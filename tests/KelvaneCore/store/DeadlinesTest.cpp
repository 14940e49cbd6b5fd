// Deadlines, table rows, document kind and the document lookup by id.
#include "tests/KelvaneCore/store/VaultTestSupport.h"
#include "tests/support/StoredNames.h"
#include "tests/support/TypedValues.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::testing {
namespace {

// storeA owns d1, the document SetUp adds. vaultB is created only in the last test, so the other
// tests see a single store and can count rows without naming it.
const std::string storeA = "A0000000-0000-4000-8000-000000000001";
const std::string vaultB = "B0000000-0000-4000-8000-000000000002";

// GoogleTest builds this fixture anew for each test, so a test starts with storeA and d1 and
// nothing from its neighbours. Tests write through store and check both its readers and the rows
// themselves: RawDb opens the same file on a connection of its own, so it sees only what has been
// committed.
struct DeadlinesTest : ::testing::Test, StoreFixture {
    void SetUp() override {
        store->createProject(storeA, kelvane::testing::storeName("A"));
        store->addDocument("d1", storeA, kelvane::testing::storedName("Vertrag.pdf"), KBSourceType::document, 10, "m",
                           std::nullopt, std::nullopt, dateFromSeconds(100));
    }
};

// Two optional fields stay empty on purpose of coverage, so a round trip has to bring back absent
// values as well as present ones.
KBRecurrence monthly() {
    return KBRecurrence(KBRhythm::monthly, 1, dateFromSeconds(1'700'000'000), std::nullopt, 12, 9.99,
                        std::string("EUR"), std::nullopt, 30, KBNoticeTarget::termEnd);
}

TEST_F(DeadlinesTest, DeadlinesRoundTripAndDegradeGracefully) {
    KBDeadline reminder{"d1",     KBDeadline::Kind::reminder, dateFromSeconds(1'800'000'000),
                        3,        std::string("EK-1"),        std::string("Kalender"),
                        monthly()};
    store->setDeadline(reminder);
    EXPECT_EQ(store->deadline("d1"), reminder);

    // Same document id as the reminder but without the optional fields, so a write that merged
    // into the old row would leave the reminder's recurrence behind.
    KBDeadline plain{
        "d1", KBDeadline::Kind::event, dateFromSeconds(1'800'000'500), 0, std::nullopt, std::nullopt, std::nullopt};
    store->setDeadline(plain);  // replaces the row as a whole
    EXPECT_EQ(store->deadline("d1"), plain);
    // RawDb joins columns with "|" and prints an SQL NULL as NULL. "1|NULL" therefore means one
    // row, and no recurrence left over from the reminder.
    EXPECT_EQ(RawDb(file()).rows("SELECT count(*), recurrence FROM document_deadlines"), "1|NULL");

    // A kind the check allows only through an old file, and recurrence JSON that no longer decodes.
    RawDb raw(file());
    // SQLite keeps this setting per connection, so the UPDATE has to run on the same raw object; a
    // second RawDb(file()) would meet the check again.
    raw.exec("PRAGMA ignore_check_constraints = 1");
    raw.exec("UPDATE document_deadlines SET kind = 'Termin', recurrence = '{broken'");
    auto read = store->deadline("d1");
    ASSERT_TRUE(read);
    // Damage is contained field by field: an unknown kind falls back to event, an unreadable
    // recurrence to none, and the intact date still comes through.
    EXPECT_EQ(read->kind, KBDeadline::Kind::event);
    EXPECT_EQ(read->recurrence, std::nullopt);
    EXPECT_EQ(read->date, plain.date);
    EXPECT_EQ(store->deadlinesByDocument(storeA).count("d1"), 1u);
    EXPECT_EQ(KnowledgeBaseStore::recurrence(std::string()), std::nullopt);

    store->deleteDeadline("d1");
    EXPECT_EQ(store->deadline("d1"), std::nullopt);
    // No document is called ghost, so the write has to throw instead of storing a deadline without
    // an owner.
    EXPECT_THROW(store->setDeadline({"ghost", KBDeadline::Kind::event, {}, 0, {}, {}, {}}), KBStoreError);
}

// A sheet saved for a document another client deleted while it was open: each write says the
// document is gone, in the words of a row not found, and leaves nothing behind.
TEST_F(DeadlinesTest, AWriteForADocumentDeletedMeanwhileSaysItIsGone) {
    store->addDocument("d2", storeA, kelvane::testing::storedName("Angebot.txt"), KBSourceType::document, 10, "m",
                       std::nullopt, std::nullopt, dateFromSeconds(100));
    // The tag exists before the document goes, so the deleted document is the only thing
    // assignTags can miss.
    const KBTag tag = store->createTag(kelvane::testing::tagName("Steuer"), std::nullopt);
    store->deleteDocument("d2");
    const std::vector<std::pair<std::string, std::function<void()>>> writes = {
        {"note", [&] { store->setNote("d2", storeA, "Angebot", "Kaution bis Mai", std::vector<float>{}); }},
        {"deadline",
         [&] {
             store->setDeadline({"d2", KBDeadline::Kind::event, dateFromSeconds(1'800'000'000), 0, {}, {}, {}});
         }},
        {"tag", [&] { store->assignTags("d2", {tag.id}); }},
        {"rows",
         [&] {
             store->setRows("d2", storeA, {KBDocumentRow{{{"a", "1"}}, false, std::nullopt}});
         }},
    };
    for (const auto& [what, write] : writes) {
        try {
            write();
            // ADD_FAILURE records the failure and carries on, so one write that wrongly succeeds
            // doesn't hide the results of the writes after it.
            ADD_FAILURE() << what << ": saved for a document that is gone";
        } catch (const KBStoreError& e) {
            EXPECT_EQ(e.kind(), KBStoreError::Case::rowNotFound) << what << ": " << e.what();
            EXPECT_STREQ(e.what(), "Nothing was saved: what it belongs to no longer exists in the document store.")
                << what;
        }
    }
    // Four counts are glued into one string, so the position of a digit other than 0 tells which
    // table kept something: notes, deadlines, rows, then sections of d2.
    EXPECT_EQ(RawDb(file()).rows("SELECT (SELECT count(*) FROM document_notes) || (SELECT count(*) FROM "
                                 "document_deadlines) || (SELECT count(*) FROM kb_document_rows) || (SELECT count(*) "
                                 "FROM kb_chunks WHERE doc_id = 'd2')"),
              "0000");
}

TEST_F(DeadlinesTest, RowsAreReplacedAsOneUnit) {
    // The values are given as b, a but stored as a, b: the JSON lists its keys in sorted order,
    // whatever the order of input.
    KBDocumentRow first{{{"b", "2"}, {"a", "1"}}, true, std::string("sum")};
    store->setRows("d1", storeA, {first, {}, {{{"x", "y"}}, false, std::nullopt}});
    // seq is the position in the given list, starting at 0. An empty row is stored as {} and keeps
    // its place, so the third row still gets seq 2.
    EXPECT_EQ(RawDb(file()).rows("SELECT seq, json, check_failed, computed_field FROM kb_document_rows ORDER BY seq"),
              "0|{\"a\":\"1\",\"b\":\"2\"}|1|sum\n1|{}|0|NULL\n2|{\"x\":\"y\"}|0|NULL");
    store->setRows("d1", storeA, {first});
    EXPECT_EQ(store->rows("d1"), std::vector<KBDocumentRow>{first});

    // A failing insert keeps the old rows: here the table refuses a second row.
    RawDb(file()).exec(
        "CREATE TRIGGER no_second BEFORE INSERT ON kb_document_rows WHEN NEW.seq = 1 BEGIN SELECT RAISE(ABORT, "
        "'no'); END");
    // The first empty row gets seq 0 and passes the trigger; the second gets seq 1 and aborts.
    // Removing the old rows and inserting the new ones must share one transaction, or the old row
    // would be lost here.
    EXPECT_THROW(store->setRows("d1", storeA, {{}, {}}), KBStoreError);
    EXPECT_EQ(store->rows("d1"), std::vector<KBDocumentRow>{first});

    RawDb(file()).exec("UPDATE kb_document_rows SET json = '{\"n\": 1}'");  // not all strings
    // The number 1 isn't a string, so the values read as empty, yet the row itself still counts,
    // as the size below shows.
    EXPECT_TRUE(store->rows("d1").front().values.empty());
    EXPECT_EQ(store->rowsByDocument(storeA).at("d1").size(), 1u);
    EXPECT_TRUE(store->rows("ghost").empty());
}

TEST_F(DeadlinesTest, DetailsKindAndRename) {
    // The sections give d1 its keyword rows, which the title check after the rename reads.
    store->insertChunks("d1", storeA, chunks({"eins", "zwei"}), {});
    EXPECT_EQ(store->documentInfo("d1"), (KnowledgeBaseStore::DocumentInfo{storeA, "Vertrag.pdf"}));
    EXPECT_EQ(store->documentInfo("ghost"), std::nullopt);

    // Only a kind with text overwrites the stored one. The empty string and the missing value that
    // follow leave "Mietvertrag" in place.
    store->setDocumentKind("d1", typed(std::string("Mietvertrag")));
    store->setDocumentKind("d1", typed(std::string()));
    store->setDocumentKind("d1", std::nullopt);
    EXPECT_EQ(RawDb(file()).rows("SELECT doc_kind FROM kb_documents"), "Mietvertrag");

    store->renameDocument("d1", storeA, kelvane::testing::storedName("Neuer Name.final.pdf"));
    // The keyword title is the file name without its last extension, so the inner ".final" stays.
    // A single DISTINCT value shows that the rows of both sections were renamed.
    EXPECT_EQ(RawDb(file()).rows("SELECT DISTINCT title FROM kb_fts"), "Neuer Name.final");
    EXPECT_EQ(store->documentInfo("d1")->filename, "Neuer Name.final.pdf");

    store->createProject(vaultB, kelvane::testing::storeName("B"));
    store->addDocument("b1", vaultB, kelvane::testing::storedName("b.pdf"), KBSourceType::document, 1, "m",
                       std::nullopt, std::nullopt, dateFromSeconds(1));
    store->encryptProjectData(vaultB, VaultKeyBundle{}, testKey());
    // documentInfo gets no store id, so it has to find b1 by document id alone after the store's
    // data was encrypted.
    EXPECT_EQ(store->documentInfo("b1")->projectId, vaultB);
    // Setting no key locks the vault again. A write to it then throws, while the deadline read at
    // the end returns an empty map.
    store->setVaultKey(std::nullopt, vaultB);
    try {
        store->renameDocument("b1", vaultB, kelvane::testing::storedName("x.pdf"));
        FAIL();
    } catch (const KBStoreError& e) {
        EXPECT_STREQ(e.what(), "Document store error: This vault is locked.");
    }
    EXPECT_TRUE(store->deadlinesByDocument(vaultB).empty());
}

}  // namespace
}  // namespace kelvane::testing
