// The stored-file area on a real folder and a real database: names, lookups, versions,
// the shard migration and preview copies.
#include "Kelvane/knowledge/StoredFiles.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/storedfiles/StoredFileShard.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

const std::string projectId = "A1000000-0000-4000-8000-000000000001";

// Fixture for one temporary home per test: GoogleTest builds a new object for each TEST_F, so no
// file, row or setting carries over. Members are initialised in the order they are declared, and
// that order matters: everything takes its path from `home`, and `files` holds pointers to
// `store`, `settings` and `debugLog`, so it has to come after them and is destroyed before them.
struct StoredFilesTest : ::testing::Test {
    TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};
    DebugLog debugLog{settings, home.path() / "debug.log"};
    KnowledgeBaseStore store{home.path() / "kb"};
    fs::path root = home.path() / "files";
    fs::path privateRoot = home.path() / "private";
    StoredFiles files{{root, &store, &settings, &debugLog, privateRoot}};

    void SetUp() override {
        // Switched on before a test body runs, because the migration tests read the summary line
        // back through debugText().
        settings.set(SettingsKeys::debugLogEnabled, true);
        store.createProject(projectId, kelvane::testing::storeName("Alpha"));
    }

    // Adds only the database row, while put() writes only the file. Neither one tells `files`
    // about the other, so a test chooses whether a document has a row, a file or both.
    void document(const std::string& id, const std::string& filename = "file.pdf") {
        store.addDocument(id, projectId, kelvane::testing::storedName(filename), KBSourceType::document, 1, "m",
                          std::nullopt, std::nullopt, std::chrono::system_clock::now());
    }
    fs::path put(const fs::path& file, const std::string& contents = "x") {
        writeFile(file, contents);
        return file;
    }
    // Registrations are written to the database after the call returns, so sync() has to come
    // first or an older row could be read. An empty result means there is no row for the id; a row
    // without a stored file comes back with an empty name and ext instead.
    std::optional<KnowledgeBaseStore::StoredFileRow> row(const std::string& id) {
        files.sync();
        for (const auto& r : store.storedFileRows())
            if (r.id == id) return r;
        return std::nullopt;
    }
    // Waits for pending log lines before reading. A log that was never created reads as an empty
    // string, so a failed search prints nothing rather than throwing.
    std::string debugText() {
        debugLog.sync();
        return fs::exists(debugLog.file()) ? readFile(debugLog.file()) : std::string();
    }
    // Gives a new random key on every call. A test that must open what it sealed keeps the key in
    // `k`; a second call to key() serves as the wrong key.
    SymmetricKey key() { return SymmetricKey(VaultCrypto::randomBytes(32)); }
    // Seals with VaultCrypto directly and writes the result itself, so a sealed file can lie on
    // disk without `files` having registered it.
    fs::path sealedFile(const fs::path& file, const std::string& plain, const SymmetricKey& k) {
        Data bytes(plain.begin(), plain.end());
        Data sealed = VaultCrypto::seal(bytes, k);
        return put(file, std::string(sealed.begin(), sealed.end()));
    }
};

TEST_F(StoredFilesTest, NamesFollowTheLayout) {
    struct Case {
        std::string id;
        std::string shard;
    };
    // The shard is the first two letters or digits of the id, in lower case and with punctuation
    // and spaces skipped: "a-b" gives "ab". If fewer than two remain, as in "-A", the shard is
    // "00". Characters are counted, not bytes, so the two-byte É and the 7 make a shard of three
    // bytes.
    const Case shards[] = {
        {"3F2A9C1E-77B0-4D21-A5C9-0E6F2B7D8A10", "3f"},
        {"x", "00"},
        {"-A", "00"},
        {"--..__  ", "00"},
        {"a-b", "ab"},
        {"\xC3\x89"
         "7-rest",
         "\xC3\xA9"
         "7"},                                      // É7 → é7
        {"\xCE\x94\xCE\xA9x", "\xCE\xB4\xCF\x89"},  // ΔΩ → δω
    };
    for (const auto& c : shards) EXPECT_EQ(storedFileShard(c.id), c.shard) << c.id;

    // Only the part after the last dot counts, in lower case, and a name without a dot falls back
    // to "pdf".
    EXPECT_EQ(StoredFiles::storedExtension("Invoice March.PDF"), "pdf");
    EXPECT_EQ(StoredFiles::storedExtension("archive.tar.gz"), "gz");
    EXPECT_EQ(StoredFiles::storedExtension("README"), "pdf");
    EXPECT_EQ(StoredFiles::versionFileName("D", "V", ""), "D_vV.pdf");
    // A version keeps its extension as written; its file is named as every stored file is.
    EXPECT_EQ(StoredFiles::versionFileName("D", "V", "PDF"), "D_vV.pdf");
    // writtenExtension keeps the capitals that storedExtension drops, but shares the "pdf"
    // fallback.
    EXPECT_EQ(StoredFiles::writtenExtension("Invoice March.PDF"), "PDF");
    EXPECT_EQ(StoredFiles::writtenExtension("README"), "pdf");

    const std::string id = "3F2A9C1E-77B0-4D21-A5C9-0E6F2B7D8A10";
    const fs::path url = files.storedFileURL(id, "Invoice March.PDF");
    EXPECT_EQ(url, root / "3f" / (id + ".pdf"));
    // Nothing was written here before: asking for the URL is what created the shard folder. The
    // file itself does not exist yet.
    EXPECT_TRUE(fs::is_directory(root / "3f"));
    EXPECT_EQ(files.storedFileURL(id, "notes"), root / "3f" / (id + ".pdf"));
}

TEST_F(StoredFilesTest, LookupsScanOnceAndRememberMisses) {
    // X, Y and Z share the shard "00" (one letter each).
    put(root / "00" / "X.pdf");
    // A version file in the same folder must not be taken for the original of X, whichever of the
    // two the scan meets first.
    put(root / "00" / "X_v1.pdf");
    put(root / "00" / "Y.docx.enc");
    // With the flag set a lookup lists only the shard folder. The last part of this test removes
    // it to bring the root back into the search.
    settings.set(StoredFiles::migrationFlag, true);

    EXPECT_EQ(files.knownStoredName("X"), "X.pdf");
    EXPECT_EQ(files.knownStoredName("Y"), "Y.docx.enc");
    // An empty name means "looked, and there is none", and that answer is kept like a found one.
    EXPECT_EQ(files.knownStoredName("Z"), "");
    put(root / "00" / "Z.pdf");
    EXPECT_EQ(files.knownStoredName("Z"), "") << "a miss is answered from memory";
    // Registering replaces the remembered miss directly. Code that puts a file into a shard
    // without registering it stays invisible to an index that has already missed it.
    files.registerStoredFile("Z.pdf", "pdf", "Z");
    EXPECT_EQ(files.knownStoredName("Z"), "Z.pdf");

    // The second argument picks the kind: true wants the sealed ".enc" file, false the plain one.
    // X exists only in plain form, so asking for it sealed finds nothing.
    EXPECT_FALSE(files.storedFile("X", true).has_value());
    EXPECT_EQ(files.storedFile("X", false), root / "00" / "X.pdf");
    EXPECT_EQ(files.storedFile("Y", true), root / "00" / "Y.docx.enc");
    // The index has already answered "X.pdf" for this id, so the empty result shows that
    // storedFile checks the disk and does not trust the remembered name alone.
    fs::remove(root / "00" / "X.pdf");
    EXPECT_FALSE(files.storedFile("X", false).has_value()) << "deleted behind the index's back";

    // Until the migration has run the root itself is scanned too.
    StoredFiles fresh{{home.path() / "other", &store, &settings, &debugLog, privateRoot}};
    // `fresh` has its own root and index but shares `settings`, so removing the flag here changes
    // how it searches. Q.txt lies flat in the root and would not be found in a shard.
    settings.remove(StoredFiles::migrationFlag);
    put(home.path() / "other" / "Q.txt");
    EXPECT_EQ(fresh.knownStoredName("Q"), "Q.txt");
}

// A folder listed while another thread stores or renames the file must not put its older
// answer over the newer entry (a reader did, and an activation then found no active file).
TEST(StoredFileIndexTest, ALookBegunBeforeAChangeDoesNotOverwriteIt) {
    StoredFileIndex index;
    // The mark is taken before the folder is listed. remember() uses it to tell whether the entry
    // changed in the meantime, so a mark taken after the listing would let a stale answer through.
    const auto since = index.mark();
    index.set("D", "D.pdf");  // stored while the look was listing the folder
    // The return value is the entry that holds, not the one passed in: the caller offers a miss
    // and gets "D.pdf", so it can go on with the right name.
    EXPECT_EQ(index.remember("D", "", since), "D.pdf");
    EXPECT_EQ(index.entry("D"), "D.pdf");
    // A look begun after the change is taken, a miss included.
    EXPECT_EQ(index.remember("D", "", index.mark()), "");
    EXPECT_EQ(index.entry("D"), "");
    EXPECT_EQ(index.remember("E", "E.txt", index.mark()), "E.txt");
}

TEST_F(StoredFilesTest, TheIndexLoadsRowsAndRegistrationsReachTheDatabase) {
    document("D1");
    // Loaded from rows alone, with no file on disk: the name "D1.pdf" can only come from the row.
    // D2 has a row without a name, which reads as having no stored file.
    files.index().load({{"D1", std::string("D1.pdf"), std::string("pdf")}, {"D2", std::nullopt, std::nullopt}});
    EXPECT_EQ(files.knownStoredName("D1"), "D1.pdf");
    EXPECT_EQ(files.knownStoredName("D2"), "");

    files.registerStoredFile("D1.docx", "docx", "D1");
    // The clearing call between two names makes the order visible. Were the writes swapped, the
    // row could end empty or as "D1.docx" instead of "D1.odt".
    files.registerStoredFile(std::nullopt, std::nullopt, "D1");
    files.registerStoredFile("D1.odt", "odt", "D1");
    EXPECT_EQ(row("D1"), (KnowledgeBaseStore::StoredFileRow{"D1", std::string("D1.odt"), std::string("odt")}))
        << "the writes reach the database in call order";
    // Clearing empties the name and ext columns but keeps the row, and the index answers with an
    // empty name at once.
    files.registerStoredFile(std::nullopt, std::nullopt, "D1");
    EXPECT_EQ(row("D1"), (KnowledgeBaseStore::StoredFileRow{"D1", std::nullopt, std::nullopt}));
    EXPECT_EQ(files.knownStoredName("D1"), "");
}

TEST_F(StoredFilesTest, MigrationMovesFlatFilesIntoShards) {
    document("A1");
    document("B2");
    put(root / "A1.pdf");
    put(root / "A1_v7.pdf");
    put(root / "B2.docx.enc");
    put(root / ".DS_Store");
    // A folder in the root is not a flat file to be sorted. It must stay where it is, as must the
    // hidden file above.
    fs::create_directories(root / "sub");

    files.migrateStoredFilesToShardsIfNeeded();

    EXPECT_TRUE(fs::exists(root / "a1" / "A1.pdf"));
    // A version file goes to the shard of its document, beside the original, so one folder listing
    // finds both.
    EXPECT_TRUE(fs::exists(root / "a1" / "A1_v7.pdf"));
    EXPECT_TRUE(fs::exists(root / "b2" / "B2.docx.enc"));
    EXPECT_FALSE(fs::exists(root / "A1.pdf"));
    EXPECT_TRUE(fs::exists(root / ".DS_Store"));
    EXPECT_TRUE(fs::is_directory(root / "sub"));
    // The row holds the original's name, not that of the version file moved along with it.
    EXPECT_EQ(row("A1"), (KnowledgeBaseStore::StoredFileRow{"A1", std::string("A1.pdf"), std::string("pdf")}));
    // The name keeps ".enc" but the ext does not: "B2.docx.enc" is recorded with "docx", so the
    // extension says what the document is, sealed or not.
    EXPECT_EQ(row("B2"), (KnowledgeBaseStore::StoredFileRow{"B2", std::string("B2.docx.enc"), std::string("docx")}));
    EXPECT_TRUE(settings.boolValue(StoredFiles::migrationFlag));
    EXPECT_NE(debugText().find("sharded 3 files, recorded 3 originals"), std::string::npos) << debugText();

    // With the flag set nothing is touched again.
    put(root / "C3.pdf");
    // The flag alone decides: C3.pdf is a flat file like those moved before, yet it stays in the
    // root.
    files.migrateStoredFilesToShardsIfNeeded();
    EXPECT_TRUE(fs::exists(root / "C3.pdf"));
}

TEST_F(StoredFilesTest, MigrationCountsWhatItMovedAndKeepsTheFlagOffWhenAFileStays) {
    put(root / "AB12.pdf", "shard");
    // Same name and same bytes as the flat file, which makes the flat one a duplicate that can be
    // deleted without losing content.
    put(root / "ab" / "AB12.pdf", "shard");
    put(root / "cd" / "CD34.pdf.enc");
    put(root / "CD34.pdf");  // the first pass records the plain name, the second keeps it
    files.migrateStoredFilesToShardsIfNeeded();
    EXPECT_FALSE(fs::exists(root / "AB12.pdf")) << "the flat duplicate of the same bytes goes";
    EXPECT_EQ(readFile(root / "ab" / "AB12.pdf"), "shard");
    // The tally for this run: AB12.pdf was deleted rather than moved, so CD34.pdf is the one file
    // sharded. Both documents, AB12 and CD34, had an original recorded.
    EXPECT_NE(debugText().find("sharded 1 file, recorded 2 originals"), std::string::npos) << debugText();
    EXPECT_TRUE(settings.boolValue(StoredFiles::migrationFlag));

    // A file that cannot be moved (its shard name is taken by a file) keeps the flag off,
    // so lookups still find it in the root.
    settings.remove(StoredFiles::migrationFlag);
    // A plain file named "ef" stands where the shard folder for EF56 would have to be created.
    put(root / "ef");
    put(root / "EF56.pdf");
    files.migrateStoredFilesToShardsIfNeeded();
    EXPECT_TRUE(fs::exists(root / "EF56.pdf"));
    EXPECT_FALSE(settings.boolValue(StoredFiles::migrationFlag));

    // A flat file whose namesake in the shard holds other bytes is no duplicate: both stay,
    // and so does the flag.
    settings.remove(StoredFiles::migrationFlag);
    // Frees the shard name, so that EF56.pdf can move this time. Otherwise it would keep the flag
    // off by itself and the last check would prove nothing about GH78.
    fs::remove(root / "ef");
    put(root / "GH78.pdf", "the flat one");
    put(root / "gh" / "GH78.pdf", "the shard one");
    files.migrateStoredFilesToShardsIfNeeded();
    EXPECT_EQ(readFile(root / "GH78.pdf"), "the flat one");
    EXPECT_EQ(readFile(root / "gh" / "GH78.pdf"), "the shard one");
    EXPECT_FALSE(settings.boolValue(StoredFiles::migrationFlag));
}

TEST_F(StoredFilesTest, DemotingMovesTheActiveFileAside) {
    const std::string id = "3F2A9C1E-77B0-4D21-A5C9-0E6F2B7D8A10";
    const fs::path shard = root / "3f";
    // Only put on disk, not registered, so demoting has to find the active file by looking into
    // the shard.
    put(shard / (id + ".pdf.enc"), "sealed");
    // Returns the extension without ".enc", while the renamed file keeps that suffix and stays
    // sealed: "pdf" here and "_vV.pdf.enc" on disk.
    EXPECT_EQ(files.demoteActiveFile(id, "V"), "pdf");
    EXPECT_EQ(readFile(shard / (id + "_vV.pdf.enc")), "sealed");
    // Demoting also clears the index entry. The next demotion therefore fails for want of an
    // original instead of reaching for a file that has moved.
    EXPECT_EQ(files.knownStoredName(id), "");

    try {
        files.demoteActiveFile(id, "W");
        ADD_FAILURE() << "no original left";
    } catch (const KBStoreError& e) {
        EXPECT_STREQ(e.what(), "Document store error: no stored original to keep as a version");
    }

    // An existing version file of that name is replaced; no extension gives "pdf".
    put(shard / id, "new");
    // The index remembers from the demotion above that this id has no file, so the new one must be
    // registered or it would not be found.
    files.registerStoredFile(id, "", id);
    put(shard / (id + "_vV.pdf"), "old version");
    // The return value is the true extension, empty here, while the file name on disk falls back
    // to ".pdf" as versionFileName does.
    EXPECT_EQ(files.demoteActiveFile(id, "V"), "");
    EXPECT_EQ(readFile(shard / (id + "_vV.pdf")), "new");
}

TEST_F(StoredFilesTest, PromotingPutsAVersionBack) {
    const std::string id = "D1";
    const fs::path shard = root / "d1";
    document(id);
    put(shard / "D1_vA.pdf", "plain");
    // Version A exists in both forms. The plain one is promoted and the sealed one stays behind,
    // which the last promotion of A in this test relies on.
    put(shard / "D1_vA.pdf.enc", "sealed");
    files.promoteVersionFile(id, "A", "pdf");
    EXPECT_EQ(readFile(shard / "D1.pdf"), "plain");
    EXPECT_TRUE(fs::exists(shard / "D1_vA.pdf.enc"));
    EXPECT_EQ(files.knownStoredName(id), "D1.pdf");

    // The active place is taken: both files stay.
    put(shard / "D1_vB.PDF", "upper");
    try {
        files.promoteVersionFile(id, "B", "PDF");
        ADD_FAILURE() << "occupied";
    } catch (const KBStoreError& e) {
        EXPECT_STREQ(e.what(), "Document store error: the active place is still occupied");
    }
    // The refused call must leave the disk as it was: neither is the version moved nor the active
    // file overwritten.
    EXPECT_TRUE(fs::exists(shard / "D1_vB.PDF"));
    EXPECT_TRUE(fs::exists(shard / "D1.pdf"));

    // Frees the active place, on disk and in the index, so the same promotion that was just
    // refused goes through.
    files.removeActiveFile(id);
    EXPECT_FALSE(fs::exists(shard / "D1.pdf"));
    files.promoteVersionFile(id, "B", "PDF");
    // Version B was put on disk as "D1_vB.PDF" and comes back as "D1.pdf", in the lower-case form
    // used for active files.
    EXPECT_EQ(readFile(shard / "D1.pdf"), "upper");

    fs::remove(shard / "D1.pdf");
    // The file is already gone from disk. The call has to accept that without an error and leave
    // the place free for the next promotion.
    files.removeActiveFile(id);
    files.promoteVersionFile(id, "A", "pdf");
    EXPECT_TRUE(fs::exists(shard / "D1.pdf.enc")) << "a sealed version stays sealed";
    EXPECT_EQ(files.knownStoredName(id), "D1.pdf.enc");

    try {
        // D1.pdf.enc holds the active place by now, yet the error is about the missing version
        // file.
        files.promoteVersionFile(id, "Z", "pdf");
        ADD_FAILURE() << "missing";
    } catch (const KBStoreError& e) {
        EXPECT_STREQ(e.what(), "Document store error: version file missing");
    }
}

TEST_F(StoredFilesTest, RenamingAndRemovingFollowTheActiveFile) {
    const std::string id = "R1";
    const fs::path shard = root / "r1";
    document(id);
    put(shard / "R1.pdf");
    // Only the extension of the new filename is used. The stem on disk stays the document's id, so
    // "Report.docx" gives "R1.docx".
    files.renameStoredFile(id, "Report.docx");
    EXPECT_TRUE(fs::exists(shard / "R1.docx"));
    EXPECT_EQ(row(id), (KnowledgeBaseStore::StoredFileRow{id, std::string("R1.docx"), std::string("docx")}));
    files.renameStoredFile(id, "Scan.PDF");
    files.renameStoredFile(id, "Scan.DOCX");
    EXPECT_TRUE(fs::exists(shard / "R1.docx")) << "same extension: nothing moves";
    EXPECT_EQ(row(id)->name, "R1.docx");

    put(shard / "R1_v1.pdf");
    put(shard / "R1_v2.pdf.enc");
    put(shard / "R10.pdf");  // another document of the same shard
    // Plain and sealed versions both count. R10.pdf does not, although its name also begins with
    // "R1": matching on the bare id as a prefix would pick it up, and removal would then delete
    // another document's file.
    EXPECT_EQ(files.versionFiles(id).size(), 2u);
    files.removeStoredFile(id);
    EXPECT_FALSE(fs::exists(shard / "R1.docx"));
    EXPECT_TRUE(files.versionFiles(id).empty());
    EXPECT_TRUE(fs::exists(shard / "R10.pdf"));
    EXPECT_EQ(row(id), (KnowledgeBaseStore::StoredFileRow{id, std::nullopt, std::nullopt}));
    // Written behind the index after removal. The lookup must still answer from memory, as it does
    // for any id known to have no file.
    put(shard / "R1.pdf");
    EXPECT_EQ(files.knownStoredName(id), "") << "known to have none, no scan";
    // A missing file gives an empty result, not an exception.
    EXPECT_FALSE(StoredFiles::inode(shard / "missing").has_value());
    EXPECT_TRUE(StoredFiles::inode(shard / "R1.pdf").has_value());
}

TEST_F(StoredFilesTest, SealingAndUnsealingRoundTrip) {
    const std::string id = "S1";
    const fs::path shard = root / "s1";
    document(id);
    put(shard / "S1.pdf", "active");
    put(shard / "S1_vX.pdf", "kept");
    const SymmetricKey k = key();
    // One call covers the active file and its versions. Each plain file is replaced by its ".enc"
    // form, and the index follows the active one.
    files.sealStoredFile(id, k);
    EXPECT_FALSE(fs::exists(shard / "S1.pdf"));
    EXPECT_FALSE(fs::exists(shard / "S1_vX.pdf"));
    EXPECT_EQ(files.knownStoredName(id), "S1.pdf.enc");
    // Sealing changes the recorded name but not the ext, so the document's type can still be read
    // from its row.
    EXPECT_EQ(row(id)->ext, "pdf");
    files.unsealStoredFile(id, k);
    EXPECT_EQ(readFile(shard / "S1.pdf"), "active");
    EXPECT_EQ(readFile(shard / "S1_vX.pdf"), "kept");
    EXPECT_EQ(row(id)->name, "S1.pdf");
}

TEST_F(StoredFilesTest, SealingOneFileUsesAFreshNonceAndLeavesNoPlainCopy) {
    // Two files with the same content under one key: if the nonce were reused the sealed bytes
    // would be equal, so comparing them shows whether each call takes a new one.
    const fs::path a = put(root / "t1" / "a.pdf", "same bytes");
    const fs::path b = put(root / "t1" / "b.pdf", "same bytes");
    const SymmetricKey k = key();
    const fs::path sealedA = StoredFiles::sealFile(a, k);
    const fs::path sealedB = StoredFiles::sealFile(b, k);
    EXPECT_EQ(sealedA, root / "t1" / "a.pdf.enc");
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
    const std::string bytesA = readFile(sealedA);
    const std::string bytesB = readFile(sealedB);
    EXPECT_NE(bytesA, bytesB);
    for (const auto& bytes : {bytesA, bytesB}) {
        const Data opened = VaultCrypto::open(Data(bytes.begin(), bytes.end()), k);
        EXPECT_EQ(std::string(opened.begin(), opened.end()), "same bytes");
    }
    // A missing source throws, and no empty or partial ".enc" file may be left under the target
    // name.
    EXPECT_THROW(StoredFiles::sealFile(root / "t1" / "missing.pdf", k), std::exception);
    EXPECT_FALSE(fs::exists(root / "t1" / "missing.pdf.enc"));
}

TEST_F(StoredFilesTest, SealingAndUnsealingLeaveWhatIsAlreadyInPlace) {
    const SymmetricKey k = key();
    // All sealed already: success without change.
    document("W1");
    const fs::path w = root / "w1";
    sealedFile(w / "W1.pdf.enc", "active", k);
    sealedFile(w / "W1_vA.pdf.enc", "kept", k);
    // Sealing takes a fresh nonce, so even the same content sealed again would give other bytes.
    // Equal bytes therefore prove that the file was left alone.
    const std::string before = readFile(w / "W1.pdf.enc");
    files.sealStoredFile("W1", k);
    EXPECT_EQ(readFile(w / "W1.pdf.enc"), before);
    // Still exactly the two sealed files: no plain copy and no temporary file beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(w), fs::directory_iterator()), 2);

    // A sealed version beside a plain one: only the plain one is sealed.
    document("V1");
    const fs::path v = root / "v1";
    sealedFile(v / "V1_vA.pdf.enc", "old", k);
    const std::string sealedOld = readFile(v / "V1_vA.pdf.enc");
    // V1 has versions but no active file at all, and sealing must still reach its plain version.
    put(v / "V1_vB.pdf", "newer");
    files.sealStoredFile("V1", k);
    EXPECT_EQ(readFile(v / "V1_vA.pdf.enc"), sealedOld);
    EXPECT_FALSE(fs::exists(v / "V1_vB.pdf"));
    const std::string sealedNewer = readFile(v / "V1_vB.pdf.enc");
    const Data opened = VaultCrypto::open(Data(sealedNewer.begin(), sealedNewer.end()), k);
    EXPECT_EQ(std::string(opened.begin(), opened.end()), "newer");

    // A wrong key: the key error, the sealed file and the index unchanged.
    files.unsealStoredFile("W1", k);
    files.sealStoredFile("W1", k);
    // Read again because the round trip has sealed the file anew, which makes the earlier `before`
    // bytes useless for comparison.
    const std::string sealedActive = readFile(w / "W1.pdf.enc");
    EXPECT_THROW(files.unsealStoredFile("W1", key()), VaultCipherError);
    EXPECT_EQ(readFile(w / "W1.pdf.enc"), sealedActive);
    EXPECT_FALSE(fs::exists(w / "W1.pdf"));
    EXPECT_EQ(files.knownStoredName("W1"), "W1.pdf.enc");
}

TEST_F(StoredFilesTest, PlainTwinsAreWrittenBesideTheSealedFilesAndTakenBack) {
    const SymmetricKey k = key();
    document("T2");
    const fs::path t = root / "t2";
    put(t / "T2.pdf", "active");
    put(t / "T2_vA.pdf", "kept");
    files.sealStoredFile("T2", k);

    // Collects the path of each plain file written, so the caller knows what to take back.
    std::vector<fs::path> written;
    files.writePlainTwins("T2", k, written);
    EXPECT_EQ(written.size(), 2u);
    EXPECT_EQ(readFile(t / "T2.pdf"), "active");
    EXPECT_EQ(readFile(t / "T2_vA.pdf"), "kept");
    EXPECT_TRUE(fs::exists(t / "T2.pdf.enc"));
    // While both forms exist the row names the plain twin. Removing the plain twins turns it back
    // to the sealed name.
    EXPECT_EQ(row("T2")->name, "T2.pdf");

    files.removePlainTwins("T2");
    EXPECT_FALSE(fs::exists(t / "T2.pdf"));
    EXPECT_FALSE(fs::exists(t / "T2_vA.pdf"));
    EXPECT_EQ(row("T2")->name, "T2.pdf.enc");
    EXPECT_EQ(row("T2")->ext, "pdf");

    files.writePlainTwins("T2", k, written);
    // The other way out: dropping the sealed files makes the plain ones final. Call it only once
    // the twins are written, since they are then the only copies.
    files.removeSealedTwins("T2");
    EXPECT_FALSE(fs::exists(t / "T2.pdf.enc"));
    EXPECT_FALSE(fs::exists(t / "T2_vA.pdf.enc"));
    EXPECT_EQ(readFile(t / "T2_vA.pdf"), "kept");
    EXPECT_EQ(files.storedFile("T2", false), t / "T2.pdf");

    // The twins under the sealed file's name, as a start records it that lists the sealed file
    // first: the plain file that stays is the document's again.
    files.sealStoredFile("T2", k);
    written.clear();
    files.writePlainTwins("T2", k, written);
    // Puts the row back on the sealed name while both files exist. removeSealedTwins must then
    // move it to "T2.pdf", or the row would name a file just deleted.
    files.registerStoredFile("T2.pdf.enc", "pdf", "T2");
    files.removeSealedTwins("T2");
    EXPECT_FALSE(fs::exists(t / "T2.pdf.enc"));
    EXPECT_EQ(files.storedFile("T2", false), t / "T2.pdf");
    EXPECT_EQ(row("T2")->name, "T2.pdf");

    // A wrong key writes no twin.
    files.sealStoredFile("T2", k);
    written.clear();
    EXPECT_THROW(files.writePlainTwins("T2", key(), written), VaultCipherError);
    // The list stays empty on failure, so a caller that cleans up by it removes nothing it did not
    // write.
    EXPECT_TRUE(written.empty());
    EXPECT_FALSE(fs::exists(t / "T2.pdf"));
}

TEST_F(StoredFilesTest, PreviewCopiesStayInThePrivateFolder) {
    const std::string id = "P1";
    const SymmetricKey k = key();
    const fs::path sealed = sealedFile(root / "p1" / "P1.pdf.enc", "secret", k);
    auto copy = files.vaultPreview(sealed, k);
    ASSERT_TRUE(copy.has_value());
    // The copy is named after the sealed file without ".enc", so it opens as an ordinary PDF.
    EXPECT_EQ(*copy, privateRoot / "Kelvane-VaultPreview" / "P1.pdf");
    EXPECT_EQ(readFile(*copy), "secret");
    // Decrypted content on disk: only the owner may read or write it, with no rights for group or
    // others.
    EXPECT_EQ(fs::status(*copy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // Here a wrong key gives an empty result, whereas unsealStoredFile throws VaultCipherError.
    EXPECT_FALSE(files.vaultPreview(sealed, key()).has_value()) << "a wrong key opens nothing";

    KBDocument doc;
    doc.id = "C1";
    doc.filename = "Contract.pdf";
    put(root / "c1" / "C1_vV.docx", "docx bytes");
    KBDocumentVersion version;
    version.id = "V";
    version.docId = doc.id;
    version.storedExt = "docx";
    // Both callbacks are empty. The version file is plain and present, so neither a key nor a
    // fetch is needed.
    auto preview = files.versionPreview(version, doc, {}, {});
    ASSERT_TRUE(preview.has_value());
    // The folder is named after the version's id, so two versions can share a display name. The
    // extension is added only where it differs from the filename's: a docx version of
    // "Contract.pdf" becomes "Contract.pdf.docx", a pdf version stays "Contract.pdf".
    EXPECT_EQ(*preview, privateRoot / "Kelvane-VersionPreview" / "V" / "Contract.pdf.docx");

    KBDocumentVersion pdf = version;
    pdf.id = "W";
    pdf.storedExt = "pdf";
    int fetched = 0;
    // The last callback asks for the missing file. It delivers nothing here, so the preview stays
    // empty, and the count shows it was not asked again.
    EXPECT_FALSE(files.versionPreview(pdf, doc, {}, [&] { ++fetched; }).has_value());
    EXPECT_EQ(fetched, 1) << "a missing version file is asked of the cloud once";
    put(root / "c1" / "C1_vW.pdf.enc", "x");
    // A key callback that returns nothing, as for a locked store, gives no preview and no error.
    EXPECT_FALSE(files.versionPreview(pdf, doc, [] { return std::optional<SymmetricKey>(); }, {}).has_value());
    sealedFile(root / "c1" / "C1_vW.pdf.enc", "sealed version", k);
    auto opened = files.versionPreview(pdf, doc, [&] { return std::optional<SymmetricKey>(k); }, {});
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->filename(), "Contract.pdf");
    EXPECT_EQ(readFile(*opened), "sealed version");

    files.removeVaultPreview(id);
    EXPECT_FALSE(fs::exists(*copy));
    files.removePreviewFolders();
    EXPECT_FALSE(fs::exists(privateRoot / "Kelvane-VersionPreview"));
    files.removeVersionPreviews();  // a missing folder is fine
}

TEST_F(StoredFilesTest, AStoresDecryptedCopiesGoWithItsLockAndAllOfThemAtQuit) {
    const SymmetricKey k = key();
    struct Copies {
        std::optional<fs::path> preview;
        std::optional<fs::path> version;
        fs::path attachment;
    };
    // Makes the three kinds of decrypted copy for one store: a vault preview, a version preview
    // and an attachment. Each is tied to its store by the project id, which is what
    // removeDecryptedCopies later goes by.
    auto copiesOf = [&](const std::string& projectId, const std::string& docId) {
        const fs::path sealed = sealedFile(files.shardDirectory(docId) / (docId + ".txt.enc"), "secret " + docId, k);
        Copies c;
        c.preview = files.vaultPreview(sealed, k, projectId);
        KBDocument doc;
        doc.id = docId;
        doc.projectId = projectId;
        doc.filename = docId + ".txt";
        KBDocumentVersion active;
        active.id = "V" + docId;
        active.docId = docId;
        // An active version has no "_v" file of its own. The preview is made from the document's
        // sealed active file written above.
        active.isActive = true;
        c.version = files.versionPreview(active, doc, [&] { return std::optional<SymmetricKey>(k); }, {});
        // The call only supplies the store's folder; the file in it is written by the test.
        c.attachment = *files.attachmentPreviewFolder(projectId) / "invoice.pdf";
        put(c.attachment, "attachment of " + projectId);
        return c;
    };
    const Copies one = copiesOf("S1", "D1");
    const Copies two = copiesOf("S2", "D2");
    for (const auto* c : {&one, &two}) {
        ASSERT_TRUE(c->preview && c->version);
        ASSERT_TRUE(fs::exists(*c->preview) && fs::exists(*c->version) && fs::exists(c->attachment));
    }

    files.removeDecryptedCopies("S1");
    EXPECT_FALSE(fs::exists(*one.preview));
    EXPECT_FALSE(fs::exists(one.version->parent_path())) << "the version's whole folder";
    EXPECT_FALSE(fs::exists(one.attachment.parent_path()));
    EXPECT_TRUE(fs::exists(*two.preview) && fs::exists(*two.version) && fs::exists(two.attachment))
        << "another store's copies stay while it is unlocked";
    files.removeDecryptedCopies("S1");  // nothing left: fine

    // Quit, or a launch after a crash: every folder of copies goes, remembered or not.
    put(privateRoot / "Kelvane-VaultPreview" / "Left.pdf", "left by a crash");
    // Left.pdf was written straight to disk, so no list of copies knows it. It goes because whole
    // folders are removed, not remembered paths.
    files.removePreviewFolders();
    for (const char* folder : {"Kelvane-VaultPreview", "Kelvane-VersionPreview", "Kelvane-AttachmentPreview"})
        EXPECT_FALSE(fs::exists(privateRoot / folder)) << folder;
    // An empty lookup becomes an empty path, which does not exist, so the check fails cleanly
    // instead of reading an empty optional.
    EXPECT_TRUE(fs::exists(files.storedFile("D2", true).value_or(fs::path()))) << "the sealed originals stay";
}

}  // namespace
}  // namespace kelvane::testing
