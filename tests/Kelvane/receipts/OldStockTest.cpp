// Taking over the field records of older versions at launch, on a real store: what is
// written, what is removed, and what stays for a later launch.
#include "Kelvane/receipts/BelegdatenAltbestand.h"
#include "tests/support/StoredNames.h"
#include "tests/Kelvane/knowledge/ManagerFixture.h"

#include "KelvaneCore/receipts/Belegdatensatz.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

// SetUp() only works out the folder's path and does not create the folder, so the first test
// really starts without one. Store A takes part in syncing because some tests count its pending
// changes.
struct OldStockTest : ManagerFixture {
    fs::path folder;
    // One key for the whole test: the vault is encrypted with it and later has to be opened with
    // the same one.
    SymmetricKey dek{VaultCrypto::randomBytes(32)};

    void SetUp() override {
        ManagerFixture::SetUp();
        folder = home.path() / "kb" / "Belegdaten";
        store.createProject(storeA, kelvane::testing::storeName("A"));
        store.createProject(storeB, kelvane::testing::storeName("B"));
        store.setProjectSyncEnabled(storeA, true);
        startManager();
    }

    // The project id is a parameter of its own, so that a record can name a different store than
    // the one its document lies in.
    static std::string satz(const std::string& docId, const std::string& projectId, const std::string& felder) {
        Belegdatensatz s;
        s.docId = docId;
        s.projectId = projectId;
        s.filename = "scan.pdf";
        s.felderJSON = felder;
        s.erfasst = std::chrono::sys_days(std::chrono::year(2024) / 3 / 14);
        s.vorlage = "allgemein";
        return s.json();
    }
    void ablegen(const std::string& name, const std::string& text) { writeFile(folder / name, text); }
    std::optional<std::string> beleg(const std::string& docId) {
        for (const auto& d : store.listDocuments(std::nullopt, std::nullopt))
            if (d.id == docId) return d.belegJSON;
        return std::nullopt;
    }
    // Returns the number of records actually written. Files that are merely removed do not count.
    int uebernehmen() {
        const int n = blocking([this] { return Belegdaten::altbestandUebernehmen(*manager, debugLog, folder); });
        settle();
        return n;
    }
    // Picks out the summary lines alone, so other log entries do not disturb the comparison.
    std::vector<std::string> zeilen() {
        std::vector<std::string> out;
        for (const auto& e : log.entries())
            if (e.message.find("moved into the knowledge store") != std::string::npos) out.push_back(e.message);
        return out;
    }
};

TEST_F(OldStockTest, NoFolderDoesNothing) {
    EXPECT_EQ(uebernehmen(), 0);
    EXPECT_TRUE(zeilen().empty());
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(OldStockTest, AnEmptyFolderStays) {
    fs::create_directories(folder);
    EXPECT_EQ(uebernehmen(), 0);
    // Only a folder emptied by the take-over itself is removed; one that was empty from the start
    // is kept.
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST_F(OldStockTest, OnlyTheExactExtensionIsRead) {
    const auto doc = document(storeA, "a.pdf");
    // The content is a valid record for an existing document, so the capital letters of the
    // extension are the sole reason it is passed over.
    ablegen("a.JSON", satz(doc, storeA, "{\"x\":1}"));
    EXPECT_EQ(uebernehmen(), 0);
    EXPECT_TRUE(fs::exists(folder / "a.JSON"));
    EXPECT_FALSE(beleg(doc).has_value());
}

TEST_F(OldStockTest, ThreeRecordsAreMovedWithOneLineAndTheFolderGoes) {
    std::vector<std::string> docs;
    for (int i = 0; i < 3; ++i) {
        docs.push_back(document(storeA, "d" + std::to_string(i) + ".pdf"));
        ablegen(docs.back() + ".json", satz(docs.back(), storeA, "{\"n\":" + std::to_string(i) + "}"));
    }
    EXPECT_EQ(uebernehmen(), 3);
    for (int i = 0; i < 3; ++i) {
        const auto stored = Belegdatensatz::aus(beleg(docs[i]));
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->felderJSON, "{\"n\":" + std::to_string(i) + "}");
    }
    // One line for the whole run, with the same number as the return value, not one line per
    // document.
    EXPECT_EQ(zeilen(), std::vector<std::string>{"Document fields of 3 documents moved into the knowledge store."});
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(pendingOf(CloudSyncService::PendingChange::Kind::document).size(), 3u);
}

// A record already in the database is newer than the file and is not overwritten. The file is
// removed all the same, but the result is 0 and no line is logged.
TEST_F(OldStockTest, PresentReadingsWinAndTheirFilesGoUncounted) {
    const auto doc = document(storeA, "a.pdf");
    store.setBelegdaten(doc, satz(doc, storeA, "{\"neu\":1}"));
    ablegen("a.json", satz(doc, storeA, "{\"alt\":1}"));
    EXPECT_EQ(uebernehmen(), 0);
    EXPECT_EQ(Belegdatensatz::aus(beleg(doc))->felderJSON, "{\"neu\":1}");
    EXPECT_TRUE(zeilen().empty());
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(OldStockTest, ADeletedDocumentsRecordIsRemoved) {
    // The fresh id belongs to no document, so the record has nowhere to go and its file is deleted
    // without being counted.
    ablegen("gone.json", satz(KnowledgeBaseStore::makeUUID(), storeA, "{}"));
    EXPECT_EQ(uebernehmen(), 0);
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(OldStockTest, BadFilesStayBesideTakenOverOnes) {
    const auto doc = document(storeA, "a.pdf");
    ablegen("a.json", satz(doc, storeA, "{}"));
    // Four ways to be no record: broken JSON, an array, an empty file, and a valid object that
    // names no document. They must keep their exact content, and they must not keep "a.json" from
    // being taken over.
    const std::vector<std::pair<std::string, std::string>> schlecht = {
        {"broken.json", "{not json"}, {"array.json", "[1,2]"}, {"empty.json", ""}, {"nodoc.json", "{\"a\":1}"}};
    for (const auto& [name, text] : schlecht) ablegen(name, text);
    EXPECT_EQ(uebernehmen(), 1);
    for (const auto& [name, text] : schlecht) {
        SCOPED_TRACE(name);
        EXPECT_EQ(readFile(folder / name), text);
    }
    EXPECT_FALSE(fs::exists(folder / "a.json"));
}

// A pipe no program writes into, or a folder, under a record's name is left alone: the take-over
// neither waits on it for ever (which would hold back the resumption of open work at launch)
// nor removes it, and the records beside it are taken over.
TEST_F(OldStockTest, WhatIsNoRegularFileIsLeftAloneWithoutWaiting) {
    const auto doc = document(storeA, "a.pdf");
    ablegen("a.json", satz(doc, storeA, "{\"x\":1}"));
    fs::create_directories(folder);
    const fs::path pipe = folder / "waiting.json";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directories(folder / "folder.json");
    // Should the take-over wait on the pipe, a writer opening and closing it ends the wait, so
    // the test fails instead of hanging.
    std::promise<void> returned;
    // Written by the helper thread and read after join(), so its final value is what gets checked.
    std::atomic<bool> waited{false};
    std::thread release([&, done = returned.get_future()] {
        if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) return;
        waited = true;
        // With O_NONBLOCK, opening a pipe for writing fails at once when nobody is reading, so the
        // helper cannot get stuck itself. If the take-over is waiting there, the open succeeds and
        // the close gives it an end of file.
        if (const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
    });
    const int taken = uebernehmen();
    // Must come before join(), or the helper would sit out its full 20 seconds.
    returned.set_value();
    release.join();
    EXPECT_FALSE(waited) << "the take-over waited on the pipe";
    EXPECT_EQ(taken, 1);
    EXPECT_TRUE(beleg(doc).has_value());
    // Asks for the type without opening the pipe, which could block.
    EXPECT_EQ(fs::symlink_status(pipe).type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_directory(folder / "folder.json"));
}

TEST_F(OldStockTest, TheChangeReportNamesTheDocumentsStore) {
    const auto doc = document(storeA, "a.pdf");
    // The record claims store B while the document lies in store A. The reported change must
    // follow the document, or it would go to the wrong zone.
    ablegen("a.json", satz(doc, storeB, "{}"));
    EXPECT_EQ(uebernehmen(), 1);
    const auto changes = pendingOf(CloudSyncService::PendingChange::Kind::document);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].zoneName, storeA);
    EXPECT_EQ(changes[0].recordName, doc);
}

TEST_F(OldStockTest, ALockedVaultsRecordStaysUntilTheVaultIsOpen) {
    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    const auto doc = document(storeV, "secret.pdf");
    const auto bundle = VaultCrypto::makeBundle(dek, "password1", VaultCrypto::generateRecoveryCode(), 1000);
    store.encryptProjectData(storeV, bundle, dek);
    // Takes the key away from the store, which leaves the vault locked for the first run.
    store.setVaultKey(std::nullopt, storeV);
    ablegen("v.json", satz(doc, storeV, "{\"v\":1}"));
    ablegen("gone.json", satz(KnowledgeBaseStore::makeUUID(), storeA, "{}"));

    EXPECT_EQ(uebernehmen(), 0);
    EXPECT_TRUE(fs::exists(folder / "v.json"));
    // An open run deletes such a file, but while a vault is locked a record without a matching
    // document stays as well.
    EXPECT_TRUE(fs::exists(folder / "gone.json"));

    vault->unlock(storeV, dek);
    settle();
    // Both files are gone after this run, yet only the vault's record was written, hence 1.
    EXPECT_EQ(uebernehmen(), 1);
    EXPECT_EQ(Belegdatensatz::aus(beleg(doc))->felderJSON, "{\"v\":1}");
    EXPECT_FALSE(fs::exists(folder));
}

// The result tells whether this call wrote: true for the first record, false when one is already
// there, which then stays as it was, and false for an id without a document.
TEST_F(OldStockTest, TheStoreWritesOnlyWhereNoRecordIsYet) {
    const auto doc = document(storeA, "a.pdf");
    EXPECT_TRUE(store.setBelegdatenIfEmpty(doc, satz(doc, storeA, "{\"a\":1}")));
    EXPECT_FALSE(store.setBelegdatenIfEmpty(doc, satz(doc, storeA, "{\"b\":1}")));
    EXPECT_EQ(Belegdatensatz::aus(beleg(doc))->felderJSON, "{\"a\":1}");
    EXPECT_FALSE(store.setBelegdatenIfEmpty(KnowledgeBaseStore::makeUUID(), "{}"));
}

}  // namespace
}  // namespace kelvane::testing
