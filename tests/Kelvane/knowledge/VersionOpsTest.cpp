// Activating and deleting kept versions and the version-row steps, on a real database
// and stored-file area.
#include "tests/Kelvane/knowledge/ManagerFixture.h"
#include "tests/support/StoredNames.h"

#include <atomic>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using Date = std::chrono::system_clock::time_point;

struct VersionOps : ManagerFixture {
    std::atomic<int> reindexed{0};
    std::atomic<int> metaRebuilt{0};
    std::string doc;
    // One instant for all the rows of a test, so their ages differ by whole hours however long the
    // seeding takes.
    Date t = std::chrono::system_clock::now();

    void start() {
        startManager();
        KnowledgeBaseManager::DocumentServices services;
        services.reindexActiveFile = [this](const KBDocument&, const std::string&, std::int64_t,
                                            const std::optional<std::string>&, bool) { ++reindexed; };
        services.rebuildMetaChunk = [this](const std::string&, const std::string&) { ++metaRebuilt; };
        manager->useDocumentServices(services);
        manager->selectProject(storeA);
        settle();
    }
    //! A document "a.pdf" whose active file holds the active version's letter and whose
    //! kept versions lie under their version names, each holding its own id.
    void versions(const std::vector<std::string>& ids, const std::string& active, bool sealed = false) {
        store.createProject(storeA, kelvane::testing::storeName("Alpha"));
        doc = document(storeA, "a.pdf");
        // Ages count down along the list, so ids must be given oldest first: with {"A", "B", "C"},
        // A is three hours old, B two and C one.
        int age = static_cast<int>(ids.size());
        const std::string enc = sealed ? ".enc" : "";
        for (const auto& id : ids) {
            const bool isActive = id == active;
            const std::string name = StoredFiles::versionFileName(doc, id, "pdf");
            // The active row has an empty stored name because its file lies under the document's
            // own name. A kept row names its file without ".enc", even when the file is sealed.
            store.addVersion({id, doc, t - std::chrono::hours(age--), 1, std::nullopt, isActive ? "" : name, "pdf",
                              std::nullopt, isActive});
            if (isActive) {
                fs::path file = files.storedFileURL(doc, "a.pdf");
                // += appends to the file name itself, giving "….pdf.enc"; / would have made a path
                // below it.
                file += enc;
                writeFile(file, id);
            } else {
                writeFile(files.shardDirectory(doc) / (name + enc), id);
            }
        }
    }
    KBDocument row() {
        // An id that is not in the list yields a default document rather than a failure.
        for (auto& d : store.listDocuments(std::nullopt, std::nullopt))
            if (d.id == doc) return d;
        return {};
    }
    // value() throws when the row is gone, so checks for a deleted version ask store.version()
    // directly.
    KBDocumentVersion version(const std::string& id) { return store.version(id).value(); }
    // The flag picks the sealed or the plain form of the file. A missing file reads as "(none)",
    // which no seeded id equals, so presence and absence are tested by the same comparison.
    std::string activeContent(bool sealed = false) {
        auto file = files.storedFile(doc, sealed);
        return file ? readFile(*file) : std::string("(none)");
    }
    std::string keptContent(const std::string& id, const std::string& enc = "") {
        const fs::path file = files.shardDirectory(doc) / (StoredFiles::versionFileName(doc, id, "pdf") + enc);
        return fs::exists(file) ? readFile(file) : std::string("(none)");
    }
    // An exception from activateVersion comes out of this call, which the failure tests rely on.
    // The returned 0 is only a filler.
    void activate(const std::string& id) {
        blocking([&] {
            manager->activateVersion(version(id), row());
            return 0;
        });
    }
};

TEST_F(VersionOps, ActivatingSwitchesFilesAndRestoresIndexesFromSnapshots) {
    versions({"A", "B"}, "A");
    start();
    activate("A");
    EXPECT_EQ(debugText().find(": activated "), std::string::npos) << "the active one: nothing";

    // B has never been active, so there is no stored index for it and the file must be read.
    // Leaving A keeps a snapshot of A's index, which the switch back below uses.
    activate("B");
    EXPECT_EQ(activeContent(), "B");
    EXPECT_EQ(keptContent("A"), "A");
    EXPECT_TRUE(version("B").isActive);
    EXPECT_FALSE(version("A").isActive);
    EXPECT_EQ(version("A").storedName, StoredFiles::versionFileName(doc, "A", "pdf"));
    EXPECT_EQ(reindexed.load(), 1) << "B had no snapshot";
    EXPECT_NE(debugText().find("a.pdf: activated B"), std::string::npos);

    activate("A");
    EXPECT_EQ(activeContent(), "A");
    EXPECT_EQ(keptContent("B"), "B");
    EXPECT_NE(debugText().find("a.pdf: index restored from snapshot"), std::string::npos);
    EXPECT_EQ(reindexed.load(), 1) << "restored, not read again";
    EXPECT_EQ(metaRebuilt.load(), 1);
    EXPECT_EQ(row().chunkCount, 1);

    // A snapshot of another embedding model is not restored.
    execSQL("UPDATE kb_document_versions SET snapshot_model = 'other-model' WHERE id = 'B'");
    // B got its snapshot when A took over again. Only the model name in it was changed, and that
    // alone is enough to send the activation to a second reading.
    activate("B");
    EXPECT_EQ(reindexed.load(), 2);
    EXPECT_EQ(activeContent(), "B");
}

// A reading that fails after the switch (here a full disk, once the old sections were
// dropped) takes it back: the version that was active stays so, with its file and its index.
TEST_F(VersionOps, AnActivationWhoseReadingFailsLeavesThePreviousVersionActive) {
    versions({"A", "B"}, "A");
    start();
    KnowledgeBaseManager::DocumentServices services;
    // The sections are dropped before the throw, so putting the files and the active flags back is
    // not enough: the manager must bring the old index back too.
    services.reindexActiveFile = [this](const KBDocument& d, const std::string&, std::int64_t byteSize,
                                        const std::optional<std::string>& hash, bool) {
        store.prepareDocumentForReindex(d.id, d.projectId, d.filename, byteSize, "test-model", hash);
        throw fs::filesystem_error("reading", std::make_error_code(std::errc::no_space_on_device));
    };
    manager->useDocumentServices(services);
    // Taken before the first attempt and compared after both, so a loss in either round shows.
    const auto before = store.allChunks(doc);
    ASSERT_EQ(before.size(), 1u);
    execSQL("UPDATE kb_document_versions SET snapshot_model = 'other-model' WHERE id = 'B'");

    // The second round starts from what the first failure left, and so shows that a failed
    // activation can be tried again with the same result.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        bool diskFull = false;
        // Only a filesystem error is caught, and its code is compared, so the test also notices if
        // the manager swaps the original error for another one.
        try {
            activate("B");
        } catch (const fs::filesystem_error& e) {
            diskFull = e.code() == std::errc::no_space_on_device;
        }
        EXPECT_TRUE(diskFull) << "the failure is told";
        EXPECT_TRUE(version("A").isActive);
        EXPECT_FALSE(version("B").isActive);
        EXPECT_EQ(version("B").storedName, StoredFiles::versionFileName(doc, "B", "pdf"));
        EXPECT_EQ(activeContent(), "A");
        EXPECT_EQ(keptContent("B"), "B");
        const auto after = store.allChunks(doc);
        ASSERT_EQ(after.size(), 1u);
        EXPECT_EQ(after.front().text, before.front().text);
        EXPECT_EQ(row().chunkCount, 1);
        EXPECT_FALSE(row().indexPending) << "nothing waits for a reading";
    }
}

TEST_F(VersionOps, ASealedVersionIsPromotedSealed) {
    versions({"A", "B"}, "A", true);
    start();
    activate("B");
    // The seeded ".enc" file holds the bare letter, so finding the same letter shows that the file
    // was moved as it is, neither opened nor sealed anew.
    EXPECT_EQ(activeContent(true), "B");
    EXPECT_EQ(activeContent(false), "(none)");
    EXPECT_EQ(keptContent("A", ".enc"), "A");
    EXPECT_EQ(version("A").storedName, StoredFiles::versionFileName(doc, "A", "pdf")) << "no .enc in the row";
}

// A version's extension as written ("PDF") names its file in lower case, plain or sealed as
// in a vault; a file kept before under the extension as written is found as well. Activated,
// it becomes the document's file under the lower-cased name, the row keeps what was written.
TEST_F(VersionOps, AVersionsExtensionAsWrittenFindsItsFile) {
    struct Case {
        std::string name;
        bool sealed;
        std::string fileExt;  // the extension the kept file is named with
    };
    const std::vector<Case> cases = {{"plain", false, "pdf"},
                                     {"sealed", true, "pdf"},
                                     {"plain, named as written before", false, "PDF"},
                                     {"sealed, named as written before", true, "PDF"}};
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round gets a new document but uses the version ids A and B again.
        doc = document(storeA, "Scan.PDF");
        const std::string enc = c.sealed ? ".enc" : "";
        store.addVersion({"A", doc, t - std::chrono::hours(2), 1, std::nullopt, "", "PDF", std::nullopt, true});
        // Built by hand because versionFileName gives the lower-case name; the last two cases need
        // "_vB.PDF" on disk.
        const std::string keptName = doc + "_vB." + c.fileExt;
        store.addVersion({"B", doc, t - std::chrono::hours(1), 1, std::nullopt, keptName, "PDF", std::nullopt, false});
        fs::path active = files.storedFileURL(doc, "Scan.PDF");
        active += enc;
        writeFile(active, "A");
        writeFile(files.shardDirectory(doc) / (keptName + enc), "B");
        // The manager was started before this round's rows and files existed, so it has to look
        // again.
        manager->refresh();
        settle();

        activate("B");
        EXPECT_TRUE(version("B").isActive);
        EXPECT_EQ(version("B").storedExt, "PDF");
        EXPECT_EQ(activeContent(c.sealed), "B");
        EXPECT_EQ(files.storedFile(doc, c.sealed)->filename().string(), doc + ".pdf" + enc);
        EXPECT_EQ(keptContent("A", enc), "A");
        EXPECT_EQ(row().storedExt, std::optional<std::string>("pdf"));
        activate("A");
        EXPECT_EQ(activeContent(c.sealed), "A");
        // In the last two cases B's file began as "_vB.PDF"; after one turn as the active version
        // it is kept under the lower-case name.
        EXPECT_EQ(keptContent("B", enc), "B");
        // Frees both ids for the next round. This goes to the store directly, since the manager
        // refuses to delete a document's last version.
        store.deleteVersion("A");
        store.deleteVersion("B");
    }
}

TEST_F(VersionOps, AFailedSwitchMovesBothFilesBack) {
    versions({"A", "B", "C"}, "A");
    // C keeps its row but loses its file, so activating it has to fail without touching A.
    fs::remove(files.shardDirectory(doc) / StoredFiles::versionFileName(doc, "C", "pdf"));
    start();
    // The inner catch checks the message and throws again, so that the outer check still sees the
    // exception.
    EXPECT_THROW(
        {
            try {
                activate("C");
            } catch (const std::exception& e) {
                EXPECT_NE(std::string(e.what()).find("not available on this computer."), std::string::npos);
                throw;
            }
        },
        std::exception);
    EXPECT_EQ(activeContent(), "A") << "a missing file changes nothing";

    // The trigger rejects any update of is_active, so the switch fails at the rows and the files
    // of A and B must be back in their places.
    execSQL(
        "CREATE TRIGGER refuse BEFORE UPDATE OF is_active ON kb_document_versions "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_THROW(activate("B"), std::exception);
    EXPECT_EQ(activeContent(), "A");
    EXPECT_EQ(keptContent("B"), "B");
    EXPECT_TRUE(version("A").isActive);
    EXPECT_FALSE(version("B").isActive);
}

TEST_F(VersionOps, DeletingFollowsTheSuccessorRule) {
    versions({"A", "B", "C"}, "C");
    // With sync on, deleting a version must also be noted for the sync, under the store's id and
    // the version's id with "v_" before it.
    store.setProjectSyncEnabled(storeA, true);
    start();
    blocking([&] {
        manager->deleteVersion(version("C"), row());
        return 0;
    });
    EXPECT_FALSE(store.version("C").has_value());
    EXPECT_EQ(keptContent("C"), "(none)");
    EXPECT_EQ(activeContent(), "B") << "the newest older version";
    EXPECT_TRUE(sync.recentLocalDeletions.count(storeA + "|v_C"));

    // A kept version whose file is gone loses its row all the same.
    fs::remove(files.shardDirectory(doc) / StoredFiles::versionFileName(doc, "A", "pdf"));
    blocking([&] {
        manager->deleteVersion(version("A"), row());
        return 0;
    });
    EXPECT_FALSE(store.version("A").has_value());

    // The last version stays, and the caller is told.
    blocking([&] {
        // The expectation sits inside the blocking call, so the exception is caught right where
        // deleteVersion throws it.
        EXPECT_THROW(manager->deleteVersion(version("B"), row()), KBStoreError);
        return 0;
    });
    EXPECT_TRUE(store.version("B").has_value());
    EXPECT_EQ(activeContent(), "B");
    EXPECT_NE(debugText().find("a.pdf: deleted version C"), std::string::npos);
}

TEST_F(VersionOps, DeletingTheOldestActiveVersionActivatesTheNewest) {
    versions({"A", "B", "C"}, "A");
    start();
    // Nothing is older than A, so the rule for the next older version finds none and the newest,
    // C, takes over rather than B.
    blocking([&] {
        manager->deleteVersion(version("A"), row());
        return 0;
    });
    EXPECT_EQ(activeContent(), "C");
    EXPECT_FALSE(store.version("A").has_value());
}

TEST_F(VersionOps, EnsureActiveRowRecordsTheStoredFileOnce) {
    store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    doc = document(storeA, "indexed.pdf");
    start();
    // The document has a row but no stored file, so there is nothing to record and no version row
    // may appear.
    EXPECT_FALSE(blocking([&] { return manager->ensureActiveRow(row()); }).has_value()) << "only indexed";
    EXPECT_TRUE(store.versions(doc).empty());

    doc = document(storeA, "a.pdf");
    fs::path file = files.storedFileURL(doc, "a.pdf");
    // A sealed file counts as the stored file as well, and the extension recorded for it is "pdf",
    // not "enc".
    file += ".enc";
    writeFile(file, "sealed");
    auto made = blocking([&] { return manager->ensureActiveRow(row()); });
    ASSERT_TRUE(made.has_value());
    EXPECT_TRUE(made->isActive);
    EXPECT_EQ(made->storedExt, "pdf");
    EXPECT_EQ(blocking([&] { return manager->ensureActiveRow(row()); })->id, made->id) << "found, not made again";
    EXPECT_EQ(store.versions(doc).size(), 1u);
}

TEST_F(VersionOps, APushKeepsTheFileOrIsUndone) {
    versions({"A"}, "A");
    start();
    // The row insert is refused: the original is back and no new row exists.
    execSQL("CREATE TRIGGER refuse BEFORE INSERT ON kb_document_versions BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_FALSE(blocking([&] { return manager->pushNewActiveVersion(row(), version("A"), 5, "hash", "txt"); }));
    EXPECT_EQ(activeContent(), "A");
    EXPECT_EQ(store.versions(doc).size(), 1u);
    EXPECT_TRUE(version("A").isActive);
    EXPECT_NE(debugText().find("a.pdf: version rows failed, reverting: "), std::string::npos);

    execSQL("DROP TRIGGER refuse");
    // The same call succeeds once the trigger is gone, so the refused attempt left nothing behind
    // that blocks a later one.
    EXPECT_TRUE(blocking([&] { return manager->pushNewActiveVersion(row(), version("A"), 5, "hash", "txt"); }));
    EXPECT_EQ(activeContent(), "(none)") << "the caller writes the new content";
    EXPECT_EQ(keptContent("A"), "A");
    EXPECT_FALSE(version("A").isActive);
    EXPECT_EQ(version("A").storedName, StoredFiles::versionFileName(doc, "A", "pdf"));
    const auto rows = store.versions(doc);
    ASSERT_EQ(rows.size(), 2u);
    // The new version comes first in the list and has the extension passed to the push, while A
    // keeps its own "pdf" name.
    EXPECT_TRUE(rows[0].isActive);
    EXPECT_EQ(rows[0].storedExt, "txt");
}

TEST_F(VersionOps, ActivationsOfOneDocumentTakeTurns) {
    versions({"A", "B"}, "A");
    start();
    // Each round starts from whichever version the one before left active.
    for (int round = 0; round < 5; ++round) {
        // Both callers hold rows read before either ran, as two views would.
        const KBDocumentVersion a = version("A"), b = version("B");
        const KBDocument d = row();
        auto first = std::async(std::launch::async, [&] {
            try {
                manager->activateVersion(b, d);
            } catch (const std::exception&) {
            }
        });
        auto second = std::async(std::launch::async, [&] {
            try {
                // If A is active, both callers ask for B; if B is active, the first asks for the
                // version already active and the second for A. Either call may throw, as its rows
                // can be out of date by the time its turn comes, so exceptions are ignored and
                // only the end state is judged.
                manager->activateVersion(a.isActive ? b : a, d);
            } catch (const std::exception&) {
            }
        });
        // The futures are only polled, so this thread stays free to run what the two calls hand to
        // the main executor. Waiting on them outright would leave such work queued.
        while (first.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready ||
               second.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
            MainExecutor::shared().drain();
        settle();
        const std::string active = activeContent();
        // Which caller wins is left open. One letter must be the active file and the other must
        // lie under its kept name.
        ASSERT_TRUE(active == "A" || active == "B") << active;
        EXPECT_EQ(keptContent(active == "A" ? "B" : "A"), active == "A" ? "B" : "A") << "no file lost";
    }
}

}  // namespace
}  // namespace kelvane::testing
