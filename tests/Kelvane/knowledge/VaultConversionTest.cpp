// Turning a store into a vault and back on a real store, stored-file area and session:
// every file sealed and the code returned, no plaintext backup left, sealing failures
// that keep the code, and a way back that leaves a whole vault whenever it stops early.
#include "ManagerFixture.h"
#include "tests/support/StoredNames.h"

#include <functional>
#include <regex>
#include <tuple>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

struct VaultConversionTest : ManagerFixture {
    // Compared as a whole with the step name, one space and the id. The id belongs to a document
    // for "seal" and "unseal" but to the store for "rows".
    std::string failAt;                                 // "<step> <id>" of the injected failure, empty for none
    std::function<void(std::string_view step)> during;  // runs at every step of a conversion

    void SetUp() override {
        ManagerFixture::SetUp();
        store.createProject(storeA, kelvane::testing::storeName("Alpha"));
    }
    // Builds the manager twice. The first one is destroyed before the second is constructed,
    // because assigning straight to the pointer would let two managers live on the same store for
    // a moment.
    void start() {
        startManager();
        // The fault seam lives in the collaborators; a fresh manager carries it.
        manager.reset();
        KnowledgeBaseManager::Collaborators c;
        c.settings = &settings;
        c.group = &group;
        c.sync = &sync;
        c.log = &log;
        c.debugLog = &debugLog;
        c.chat = chat.get();
        c.files = &files;
        c.bridge = &bridge;
        c.vault = vault.get();
        c.removeMailSettings = [](const std::string&) {};
        // Gives each text the same unit vector, so documents can be embedded without a model. One
        // vector per text has to come back, hence the size taken from the input.
        c.embed = [](const std::vector<std::string>& texts) {
            return std::vector<std::vector<float>>(texts.size(), {1.0f, 0.0f, 0.0f});
        };
        c.embeddingModel = [] { return std::string("test-model"); };
        // Both members are read through this at the moment of a step, so a test can set or clear
        // them after start(). The callback runs before the failure check and therefore also sees
        // the step that is about to fail.
        c.vaultFault = [this](std::string_view step, const std::string& id) {
            if (during) during(step);
            if (failAt == std::string(step) + " " + id) throw KBStoreError::sqlError("injected failure");
        };
        manager = std::make_unique<KnowledgeBaseManager>(store, c);
        settle();
    }
    //! A document with its stored original and, when asked, one version file.
    std::string storedDocument(const std::string& name, bool withVersion) {
        // The name passed in has to end in ".pdf": the file is written to a path made from that
        // name, while it is registered under the id with a fixed ".pdf".
        const std::string id = document(storeA, name, "Text of " + name);
        writeFile(files.storedFileURL(id, name), "original of " + name);
        files.registerStoredFile(id + ".pdf", "pdf", id);
        if (withVersion) {
            // The file and the row below take their name from the same function, so that the row
            // points at a file that exists. For version V1 the tests expect the id followed by
            // "_vV1.pdf".
            writeFile(files.shardDirectory(id) / StoredFiles::versionFileName(id, "V1", "pdf"), "old " + name);
            store.addVersion({"V1-" + id, id, std::chrono::system_clock::now(), 4, std::nullopt,
                              StoredFiles::versionFileName(id, "V1", "pdf"), "pdf", std::nullopt, false});
        }
        files.sync();
        return id;
    }
    // Filters by the id as a prefix, which skips whatever else lies in the shard directory, and
    // sorts because a directory iterator gives its entries in no defined order. The results can
    // then be compared with a literal list.
    std::vector<std::string> filesOf(const std::string& docId) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(files.shardDirectory(docId)))
            if (entry.path().filename().string().starts_with(docId)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Looks at names, not at contents. An id without files passes as well, so a test that needs
    // the files to be present compares filesOf or the known stored name too.
    bool allSealed(const std::vector<std::string>& ids) {
        for (const auto& id : ids)
            for (const auto& name : filesOf(id))
                if (!name.ends_with(".enc")) return false;
        return true;
    }
    // Opens the main database file directly instead of asking the store, which would also answer
    // from an open vault database. A count of 0 therefore means that the rows have left the main
    // file. The table name is joined into the text because SQL cannot bind an identifier; the
    // store id is bound.
    std::int64_t mainRows(const std::string& table, const std::string& projectId) {
        auto db = sql::Db::open(store.dataFolder() / "KnowledgeBase.sqlite");
        sql::Statement st(db.get(), "SELECT COUNT(*) FROM " + table + " WHERE project_id = ?");
        st.bind(1, projectId);
        st.step();
        return st.int64(0);
    }
    std::size_t backups() {
        const fs::path folder = store.dataFolder() / "Backups";
        // Iterating over a folder that does not exist would throw, so a missing one counts as no
        // backups.
        if (!fs::exists(folder)) return 0;
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    KnowledgeBaseManager::VaultCreation encrypt(const std::string& id) {
        return blocking([&] { return manager->encryptProject(id, "correct horse", false); });
    }
    // Mirrors encrypt, but decryptProject has no result to pass on, so the lambda returns a dummy
    // 0. An exception thrown by the conversion comes out of this call, which the EXPECT_THROW
    // checks below depend on.
    void decrypt(const std::string& id) {
        blocking([&] {
            manager->decryptProject(id);
            return 0;
        });
    }
};

// Eight groups of four characters from the base32 alphabet, joined by seven hyphens: 32 characters
// that carry 5 bits each, so 160 bits, and 39 characters as shown.
const std::regex codeForm("^([A-Z2-7]{4}-){7}[A-Z2-7]{4}$");

TEST_F(VaultConversionTest, EncryptingSealsEveryFileAndLeavesNoPlaintextBackup) {
    const std::string one = storedDocument("one.pdf", true);
    const std::string two = storedDocument("two.pdf", false);
    store.createProject(storeB, kelvane::testing::storeName("Empty"));
    start();
    // Taken after start(), so that a backup already in the folder by then does not count against
    // the conversion.
    const std::size_t backupsBefore = backups();

    const auto created = encrypt(storeA);
    EXPECT_TRUE(std::regex_match(created.recoveryCode, codeForm)) << created.recoveryCode;
    EXPECT_FALSE(created.sealingFailure.has_value());
    EXPECT_TRUE(vault->isUnlocked(storeA));
    EXPECT_EQ(filesOf(one), (std::vector<std::string>{one + ".pdf.enc", one + "_vV1.pdf.enc"}));
    EXPECT_EQ(filesOf(two), (std::vector<std::string>{two + ".pdf.enc"}));
    EXPECT_EQ(files.knownStoredName(one), one + ".pdf.enc");
    EXPECT_EQ(backups(), backupsBefore) << "the backup held the rows in plaintext";
    EXPECT_EQ(mainRows("kb_documents", storeA), 0);
    EXPECT_TRUE(store.project(storeA)->isVault);
    // An unchanged number of backups would also come about if none had ever been made, so the
    // debug log is searched for the name of one.
    EXPECT_NE(debugText().find("database backup: KnowledgeBase-"), std::string::npos);
    bool logged = false;
    for (const auto& entry : log.entries())
        if (entry.level == LogLevel::success && entry.message == "Knowledge Store \"Alpha\" is now an encrypted vault.")
            logged = true;
    EXPECT_TRUE(logged);

    // A store without documents still gets its code.
    const auto empty = encrypt(storeB);
    EXPECT_TRUE(std::regex_match(empty.recoveryCode, codeForm));
    EXPECT_TRUE(vault->isUnlocked(storeB));
    EXPECT_TRUE(store.project(storeB)->isVault);
}

TEST_F(VaultConversionTest, ASealingFailureKeepsTheCodeAndTheNextUnlockSealsTheRest) {
    const std::string one = storedDocument("one.pdf", false);
    const std::string two = storedDocument("two.pdf", true);
    start();
    const auto listed = store.listDocuments(storeA, std::nullopt);
    ASSERT_EQ(listed.size(), 2u);
    // The fault is tied to one document id, so the sealing of the other document is not made to
    // fail.
    failAt = "seal " + listed[0].id;

    const auto created = encrypt(storeA);
    EXPECT_TRUE(std::regex_match(created.recoveryCode, codeForm));
    // The failure travels inside the result instead of being thrown. By then the store is a vault,
    // and an exception would take the recovery code away from the caller.
    ASSERT_TRUE(created.sealingFailure.has_value());
    EXPECT_EQ(*created.sealingFailure, "Document store error: injected failure");
    EXPECT_TRUE(vault->isUnlocked(storeA));
    bool logged = false;
    for (const auto& entry : log.entries())
        if (entry.level == LogLevel::error && entry.message.find("injected failure") != std::string::npos)
            logged = true;
    EXPECT_TRUE(logged);
    // The unlock's follow-up has sealed what the failure left plain.
    EXPECT_TRUE(allSealed({one, two}));

    // Leftovers found later are sealed at the next unlock.
    const auto key = vault->key(storeA);
    ASSERT_TRUE(key.has_value());
    // Puts one plain file back into an otherwise sealed vault. The key was copied out beforehand
    // because the session hands out none once the vault is locked, and the unlock below needs it.
    files.unsealStoredFile(two, *key);
    files.sync();
    vault->lock(storeA);
    // Lets the follow-up of the lock finish before the unlock starts its own; the second settle
    // does the same before the files are looked at.
    settle();
    vault->unlock(storeA, *key);
    settle();
    EXPECT_TRUE(allSealed({one, two}));
    EXPECT_EQ(files.knownStoredName(two), two + ".pdf.enc");
}

// A write asked for while the store is turned into a vault or back is refused with the
// sentence that says so, at every step; once the conversion is done the store takes writes
// again, in its new form.
TEST_F(VaultConversionTest, WritesDuringAConversionAreRefusedAndTakenAfterIt) {
    storedDocument("one.pdf", true);
    storedDocument("two.pdf", false);
    start();
    std::vector<std::string> admitted;
    int refused = 0;
    // Asks for a turn in the middle of a conversion and records what happens. A turn that is
    // granted lasts to the end of the try block and its step is noted; a refusal counts only if
    // the error says that the store is converting.
    const auto tryWrite = [&](std::string_view step) {
        try {
            auto turn = manager->storeTurn(storeA);
            admitted.emplace_back(step);
        } catch (const KBStoreError& e) {
            EXPECT_TRUE(e.isConverting()) << e.what();
            ++refused;
        }
    };
    during = tryWrite;
    encrypt(storeA);
    // The message is built only when the check fails, so front() is not called on an empty vector.
    EXPECT_TRUE(admitted.empty()) << "a write went into the store while it became a vault, at " << admitted.front();
    // Shows that the callback ran at all; without a single attempt the empty list above would
    // prove nothing.
    EXPECT_GT(refused, 0);
    during = nullptr;
    EXPECT_NO_THROW(manager->storeTurn(storeA));
    // Both records start afresh, otherwise the refusals from the first direction would satisfy the
    // check for the second.
    refused = 0;
    admitted.clear();
    during = tryWrite;
    decrypt(storeA);
    EXPECT_TRUE(admitted.empty()) << "a write went into the vault while it was turned back, at " << admitted.front();
    EXPECT_GT(refused, 0);
    during = nullptr;
    EXPECT_FALSE(store.project(storeA)->isVault);
    EXPECT_NO_THROW(manager->storeTurn(storeA));
}

TEST_F(VaultConversionTest, ALockedVaultIsNotTurnedBack) {
    storedDocument("one.pdf", false);
    start();
    encrypt(storeA);
    vault->lock(storeA);
    settle();
    try {
        decrypt(storeA);
        // Ends the test if decrypt returns, so the vault flag below is checked only after a
        // refusal.
        FAIL() << "a locked vault was turned back";
    } catch (const KBStoreError& e) {
        EXPECT_EQ(e.description(), "Document store error: This vault is locked.");
    }
    EXPECT_TRUE(store.project(storeA)->isVault);
}

TEST_F(VaultConversionTest, AFailureWhileOpeningFilesLeavesAWholeVault) {
    const std::string one = storedDocument("one.pdf", true);
    const std::string two = storedDocument("two.pdf", true);
    start();
    encrypt(storeA);
    const auto listed = store.listDocuments(storeA, std::nullopt);
    // A conversion that takes the documents in listing order has already opened the first one when
    // this one fails, so there are plain files to clean up.
    failAt = "unseal " + listed[1].id;
    EXPECT_THROW(decrypt(storeA), KBStoreError);
    EXPECT_TRUE(store.project(storeA)->isVault);
    EXPECT_TRUE(allSealed({one, two})) << "the plain twins written so far are gone";
    EXPECT_EQ(files.knownStoredName(one), one + ".pdf.enc");
    EXPECT_EQ(files.knownStoredName(two), two + ".pdf.enc");

    // Still a vault that opens with its password; a repeated call completes.
    vault->lock(storeA);
    settle();
    const auto bundle = store.vaultBundle(storeA);
    ASSERT_TRUE(bundle.has_value());
    // Derives the key anew from the stored bundle and the password instead of reusing the
    // session's copy. This shows that the failed way back left the bundle intact.
    vault->unlock(storeA, VaultCrypto::unlockWithPassword(*bundle, "correct horse"));
    settle();
    EXPECT_EQ(store.listDocuments(storeA, std::nullopt).size(), 2u);
    // The same manager tries again with the fault removed, so the failed attempt must not have
    // left the store marked as converting.
    failAt.clear();
    decrypt(storeA);
    EXPECT_FALSE(store.project(storeA)->isVault);
    EXPECT_EQ(filesOf(one), (std::vector<std::string>{one + ".pdf", one + "_vV1.pdf"}));
    EXPECT_EQ(readFile(files.shardDirectory(two) / (two + ".pdf")), "original of two.pdf");
    // The lookup has to follow the change back as well: it now gives the plain path, where the
    // known name ended in ".pdf.enc" while the store was a vault.
    EXPECT_EQ(files.storedFile(one, false), files.shardDirectory(one) / (one + ".pdf"));
}

TEST_F(VaultConversionTest, AFailedRowMoveLeavesAWholeVaultAndCrashTwinsAreSealedAgain) {
    const std::string one = storedDocument("one.pdf", true);
    start();
    encrypt(storeA);
    // This step carries the store's id, not a document's. The checks below expect no row in the
    // main database and no plain file in the shard directory after it fails.
    failAt = "rows " + storeA;
    EXPECT_THROW(decrypt(storeA), KBStoreError);
    EXPECT_TRUE(store.project(storeA)->isVault);
    EXPECT_EQ(mainRows("kb_documents", storeA), 0);
    EXPECT_TRUE(allSealed({one}));
    EXPECT_EQ(files.knownStoredName(one), one + ".pdf.enc");

    // A crash at that point leaves the twins and their names; the next unlock seals them.
    const auto key = vault->key(storeA);
    ASSERT_TRUE(key.has_value());
    std::vector<fs::path> written;
    // Writes the plain copies beside the sealed files and leaves both, the state a process killed
    // before the rows moved would leave. The paths are collected in the vector.
    files.writePlainTwins(one, *key, written);
    files.sync();
    // One original and one version file make two twins.
    ASSERT_EQ(written.size(), 2u);
    vault->lock(storeA);
    settle();
    vault->unlock(storeA, *key);
    settle();
    EXPECT_EQ(filesOf(one), (std::vector<std::string>{one + ".pdf.enc", one + "_vV1.pdf.enc"}));
    EXPECT_EQ(files.knownStoredName(one), one + ".pdf.enc");

    // The same twins under the sealed file's name, as a start records it that lists the sealed
    // file first (a kill between a sealed file's writing and its plain one's removal): the
    // unlock leaves no plain copy beside them either.
    written.clear();
    files.writePlainTwins(one, *key, written);
    // Registered after the twins are written, so that the recorded name is the sealed file's while
    // the plain copies still lie next to it. Sealing that went by the recorded name alone would
    // find nothing to do here.
    files.registerStoredFile(one + ".pdf.enc", "pdf", one);
    files.sync();
    vault->lock(storeA);
    settle();
    vault->unlock(storeA, *key);
    settle();
    EXPECT_EQ(filesOf(one), (std::vector<std::string>{one + ".pdf.enc", one + "_vV1.pdf.enc"}));
    EXPECT_EQ(files.knownStoredName(one), one + ".pdf.enc");
}

TEST_F(VaultConversionTest, AVaultWithAnswersAndVersionsEndsPlainAndListedAgain) {
    const std::string one = storedDocument("one.pdf", true);
    start();
    // The answer is stored as a document of its own, which is why two documents are listed at the
    // end although one file was stored.
    const auto qa = blocking([&] { return manager->addQA("What is it?", "A test.", storeA); });
    ASSERT_TRUE(qa.has_value());
    encrypt(storeA);
    settle();
    // The shared settings name the plain stores to others, so the id of a vault must not appear in
    // them. The search runs over the dumped JSON and finds the id wherever it stands; after the
    // way back it has to be there again.
    EXPECT_EQ(group.object("postwingProjects")->dump().find(storeA), std::string::npos);

    decrypt(storeA);
    EXPECT_FALSE(store.project(storeA)->isVault);
    // Nothing is left to unlock once the store is plain, so the session must have dropped the key.
    EXPECT_FALSE(vault->isUnlocked(storeA));
    EXPECT_EQ(filesOf(one), (std::vector<std::string>{one + ".pdf", one + "_vV1.pdf"}));
    EXPECT_EQ(readFile(files.shardDirectory(one) / (one + "_vV1.pdf")), "old one.pdf");
    EXPECT_EQ(store.listDocuments(storeA, std::nullopt).size(), 2u);
    EXPECT_EQ(store.versions(one).size(), 1u);
    EXPECT_GT(mainRows("kb_documents", storeA), 0);
    EXPECT_NE(group.object("postwingProjects")->dump().find(storeA), std::string::npos);
}

// The request log's rows and the raw texts and attachments beside them: nothing of them
// stays readable without the key once the store is a vault, and all comes back with it.
TEST_F(VaultConversionTest, TheRequestLogOfAVaultIsReadableOnlyWithItsKey) {
    // This phrase goes into the question, the answer, the trace and the three files of R1, so one
    // byte search finds a copy left in any of them. P1 in the plain store serves as the control.
    const std::string secret = "Gehaltsfrage Zinnoberweg";
    store.createProject(storeB, kelvane::testing::storeName("Plain"));
    const fs::path folder = store.dataFolder() / "APIRequests";
    // Both tuples need the same type for the braced list to compile, hence the explicit
    // std::string around the second text.
    for (const auto& [id, project, text] :
         {std::tuple{"R1", storeA, secret}, std::tuple{"P1", storeB, std::string("ordinary")}}) {
        APIRequestRecord r;
        r.id = id;
        r.projectId = project;
        r.endpoint = "/ask";
        r.question = text + " question";
        r.answer = text + " answer";
        r.traceJSON = "{\"hit\":\"" + text + "\"}";
        r.status = 200;
        r.createdAt = std::chrono::system_clock::now();
        store.addAPIRequest(r);
        writeFile(folder / (std::string(id) + ".request.txt"), "POST /ask\n\n" + text);
        writeFile(folder / (std::string(id) + ".response.txt"), "HTTP/1.1 200 OK\n\n" + text);
        writeFile(folder / (std::string(id) + ".pdf"), "%PDF " + text);
    }
    start();
    // Searches the raw bytes, since a query would not show remains in freed pages. SQLite in
    // write-ahead mode may keep recent pages in the "-wal" file, so that is read too. A path that
    // does not exist counts as free of the phrase.
    const auto inTheClear = [&](const fs::path& file) {
        std::string bytes;
        for (const auto& path : {file, fs::path(file.string() + "-wal")})
            if (fs::exists(path)) bytes += readFile(path);
        return bytes.find(secret) != std::string::npos;
    };
    const auto names = [&] {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    };
    const fs::path mainFile = store.dataFolder() / "KnowledgeBase.sqlite";

    encrypt(storeA);
    EXPECT_EQ(mainRows("api_requests", storeA), 0);
    EXPECT_EQ(mainRows("api_requests", storeB), 1);
    store.beimBeenden();
    EXPECT_FALSE(inTheClear(mainFile)) << "the main database holds the vault's requests";
    // Only the files of R1 change their names; those of the plain store's request stay as they
    // were. A plain R1 file left beside its sealed one would make the list longer and fail the
    // check.
    EXPECT_EQ(names(), (std::vector<std::string>{"P1.pdf", "P1.request.txt", "P1.response.txt", "R1.pdf.enc",
                                                 "R1.request.txt.enc", "R1.response.txt.enc"}));
    for (const char* name : {"R1.pdf.enc", "R1.request.txt.enc", "R1.response.txt.enc"})
        EXPECT_FALSE(inTheClear(folder / name)) << name;
    ASSERT_EQ(store.listAPIRequests(storeA, 10).size(), 1u);
    // Looked up by request id alone, without naming the store, so an open vault's rows have to be
    // reachable this way too.
    EXPECT_EQ(store.apiRequest("R1")->answer, secret + " answer");

    // A plain file an older version left beside a vault's row is sealed at the next unlock.
    writeFile(folder / "R1.png", "PNG " + secret);
    const auto key = vault->key(storeA);
    ASSERT_TRUE(key.has_value());
    vault->lock(storeA);
    settle();
    vault->unlock(storeA, *key);
    settle();
    EXPECT_FALSE(fs::exists(folder / "R1.png"));
    EXPECT_FALSE(inTheClear(folder / "R1.png.enc"));

    // Back to a plain store: the rows and their files as they were.
    decrypt(storeA);
    EXPECT_EQ(mainRows("api_requests", storeA), 1);
    EXPECT_EQ(readFile(folder / "R1.request.txt"), "POST /ask\n\n" + secret);
    EXPECT_EQ(readFile(folder / "R1.pdf"), "%PDF " + secret);
    EXPECT_EQ(readFile(folder / "R1.png"), "PNG " + secret);
    // The image that was added later and sealed at the unlock comes back like the others, and no
    // ".enc" file remains.
    EXPECT_EQ(names(), (std::vector<std::string>{"P1.pdf", "P1.request.txt", "P1.response.txt", "R1.pdf", "R1.png",
                                                 "R1.request.txt", "R1.response.txt"}));
}

}  // namespace
}  // namespace kelvane::testing
