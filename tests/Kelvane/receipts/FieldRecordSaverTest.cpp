// Saving a field record from the program on a real store: the database, the index and the
// change report follow each other, a failed write stops there, and savings keep their order.
#include "Kelvane/receipts/FieldRecordSaver.h"
#include "tests/support/StoredNames.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"

#include "KelvaneCore/receipts/BelegdatenIndex.h"

namespace kelvane::testing {
namespace {

// The saver works on the queue given to it, so a test must call waitUntilIdle() before it looks at
// the database, the index or the log.
struct FieldRecordSaverTest : ManagerFixture {
    std::unique_ptr<BelegdatenIndex> index;
    std::unique_ptr<SerialQueue> queue;
    std::unique_ptr<StandardFieldRecordSaver> saver;

    void SetUp() override {
        ManagerFixture::SetUp();
        store.createProject(storeA, kelvane::testing::storeName("A"));
        // The tests count pending sync changes, so the store has to take part in syncing.
        store.setProjectSyncEnabled(storeA, true);
        startManager();
        index = std::make_unique<BelegdatenIndex>(settings);
        queue = std::make_unique<SerialQueue>("test.saving");
        saver = std::make_unique<StandardFieldRecordSaver>(*manager, *index, queue.get(), &sync);
    }
    void TearDown() override {
        waitUntilIdle();
        // The saver was given the queue's raw pointer, so it goes first, and only after the queue
        // has run dry.
        saver.reset();
        queue.reset();
        ManagerFixture::TearDown();
    }
    void waitUntilIdle() {
        if (queue) queue->sync();
        settle();
    }
    // The capture date is fixed, so two calls with the same arguments give identical JSON. The
    // first test relies on this when it builds the expected text anew.
    static Belegdatensatz satz(const std::string& docId, const std::string& felder) {
        Belegdatensatz s;
        s.docId = docId;
        s.projectId = storeA;
        s.filename = "scan.pdf";
        s.felderJSON = felder;
        s.erfasst = std::chrono::sys_days(std::chrono::year(2024) / 3 / 14);
        return s;
    }
    // nullopt stands both for a document without a record and for one that is no longer listed.
    std::optional<std::string> beleg(const std::string& docId) {
        for (const auto& d : store.listDocuments(std::nullopt, std::nullopt))
            if (d.id == docId) return d.belegJSON;
        return std::nullopt;
    }
    std::vector<std::string> warnings() {
        std::vector<std::string> out;
        for (const auto& e : log.entries())
            if (e.level == LogLevel::warning) out.push_back(e.message);
        return out;
    }
};

TEST_F(FieldRecordSaverTest, ASavedRecordReachesDatabaseIndexAndSync) {
    const auto doc = document(storeA, "scan.pdf");
    saver->speichern(satz(doc, "{\"a\":1}"));
    waitUntilIdle();
    EXPECT_EQ(beleg(doc), satz(doc, "{\"a\":1}").json());
    ASSERT_TRUE(index->saetze().count(doc));
    EXPECT_EQ(index->saetze().at(doc).felderJSON, "{\"a\":1}");
    EXPECT_EQ(pendingOf(CloudSyncService::PendingChange::Kind::document).size(), 1u);
    EXPECT_TRUE(warnings().empty());
}

TEST_F(FieldRecordSaverTest, AFailedWriteIsReportedAndNothingElseClaimsTheValues) {
    const auto doc = document(storeA, "scan.pdf");
    // With its row gone, the write has no document to go to and fails. The count taken after
    // settle() already includes whatever the deletion itself reported, so an unchanged count means
    // the failed saving reported nothing.
    store.deleteDocument(doc);
    settle();
    const auto vorher = pendingOf(CloudSyncService::PendingChange::Kind::document).size();
    saver->speichern(satz(doc, "{\"a\":1}"));
    waitUntilIdle();
    EXPECT_FALSE(index->saetze().count(doc));
    EXPECT_EQ(pendingOf(CloudSyncService::PendingChange::Kind::document).size(), vorher);
    ASSERT_EQ(warnings().size(), 1u);
    // rfind with position 0 tests for a prefix; the cause after the colon is left open.
    EXPECT_EQ(warnings()[0].rfind("Document fields of \u201cscan.pdf\u201d could not be saved: ", 0), 0u)
        << warnings()[0];
}

TEST_F(FieldRecordSaverTest, TwoSavingsOfOneDocumentKeepTheSecond) {
    const auto doc = document(storeA, "scan.pdf");
    saver->speichern(satz(doc, "{\"n\":1}"));
    // Queued without waiting for the first. If the two could overtake each other, the database or
    // the index might end with n = 1.
    saver->speichern(satz(doc, "{\"n\":2}"));
    waitUntilIdle();
    EXPECT_EQ(Belegdatensatz::aus(beleg(doc))->felderJSON, "{\"n\":2}");
    EXPECT_EQ(index->saetze().at(doc).felderJSON, "{\"n\":2}");
}

}  // namespace
}  // namespace kelvane::testing
