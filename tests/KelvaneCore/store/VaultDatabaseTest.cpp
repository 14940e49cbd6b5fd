// Vault databases on real SQLCipher files: keying, locking and unlocking, missing files,
// the random start of chunk ids, the tag mirror brought into line at unlock and the
// searches of an open vault beside its locking.
#include "tests/KelvaneCore/store/VaultTestSupport.h"
#include "tests/support/StoredNames.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

namespace kelvane::testing {
namespace {

// storeA stays a plain store throughout; storeB is the one the tests turn into a vault.
const std::string storeA = "A0000000-0000-4000-8000-000000000001";
const std::string storeB = "B0000000-0000-4000-8000-000000000002";

// Both stores start out plain. Each test makes storeB a vault itself, either with
// encryptProjectData, which also creates the file, or with setVaultBundle, which only marks the
// store. It can therefore choose what is already in the store at that moment.
struct VaultDatabaseTest : ::testing::Test, StoreFixture {
    void SetUp() override {
        store->createProject(storeA, kelvane::testing::storeName("A"));
        store->createProject(storeB, kelvane::testing::storeName("B"));
    }
    void add(const std::string& id, const std::string& project) {
        store->addDocument(id, project, kelvane::testing::storedName(id + ".pdf"), KBSourceType::document, 10, "m",
                           std::nullopt, std::nullopt, dateFromSeconds(100));
    }
    std::filesystem::path vaultFile() const { return folder / "vaults" / (storeB + ".sqlite"); }
};

TEST_F(VaultDatabaseTest, WrongKeyLeavesTheVaultLockedAndTheKeyNeverShows) {
    add("d1", storeB);
    // Capturing starts before the encryption, because that call already opens the vault and logs
    // it.
    LogCapture log;
    store->encryptProjectData(storeB, VaultKeyBundle{}, testKey());
    EXPECT_TRUE(log.has("VAULT DB", "opened " + storeB));
    EXPECT_FALSE(store->isVaultLocked(storeB));
    // Read through a separate connection with the raw key, so this looks at the file itself and
    // not at what the store reports.
    EXPECT_TRUE(RawDb(vaultFile(), testVaultKey).rows("SELECT id FROM kb_documents") == "d1");

    store->setVaultKey(std::nullopt, storeB);
    EXPECT_TRUE(log.has("VAULT DB", "closed " + storeB));
    EXPECT_TRUE(store->isVaultLocked(storeB));

    // setVaultKey does not throw on a wrong key: the vault stays locked and the failure goes to
    // the log. openVaultDatabase, called further down with the same key, throws instead.
    store->setVaultKey(keyFromHex(otherVaultKey), storeB);
    EXPECT_TRUE(store->isVaultLocked(storeB));
    EXPECT_FALSE(store->isVaultDatabaseOpen(storeB));
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back().first, "VAULT DB");
    // rfind with position 0 can match only at the start, so this is a prefix test; the reason
    // after the colon is left open.
    EXPECT_EQ(log.lines.back().second.rfind("open FAILED for " + storeB + ": ", 0), 0u) << log.lines.back().second;
    try {
        add("d2", storeB);
        FAIL() << "a locked vault took a document";
    } catch (const KBStoreError& e) {
        EXPECT_STREQ(e.what(), "Document store error: This vault is locked.");
    }
    std::string thrown;
    try {
        store->openVaultDatabase(storeB, keyFromHex(otherVaultKey));
    } catch (const KBStoreError& e) {
        EXPECT_EQ(e.kind(), KBStoreError::Case::sqlError);
        thrown = e.what();
    }
    // An empty text would let the searches for keys below pass without having looked at anything.
    EXPECT_FALSE(thrown.empty());
    EXPECT_THROW(store->openVaultDatabase(storeB, keyFromHex("00112233")), KBStoreError);  // not 32 bytes
    // The key is looked for in lower case too, since hex digits could be written either way. Both
    // the log and the exception text have to be free of it.
    for (const std::string& key : {otherVaultKey, testVaultKey, lowerCase(testVaultKey)}) {
        EXPECT_FALSE(log.mentions(key));
        EXPECT_EQ(thrown.find(key), std::string::npos);
    }

    store->setVaultKey(testKey(), storeB);
    EXPECT_FALSE(store->isVaultLocked(storeB));
    // Just d1: the failed attempts did the file no harm, and the refused d2 left nothing behind.
    ASSERT_EQ(store->listDocuments(storeB, std::nullopt).size(), 1u);
}

TEST_F(VaultDatabaseTest, AMissingVaultFileDoesNotOpenAndIsNotCreated) {
    store->setVaultBundle(VaultKeyBundle{}, storeB);  // a vault store whose file is gone
    LogCapture log;
    store->setVaultKey(testKey(), storeB);
    EXPECT_TRUE(store->isVaultLocked(storeB));
    EXPECT_TRUE(log.mentions("open FAILED for " + storeB));
    try {
        store->openVaultDatabase(storeB, testKey());
        FAIL() << "opened a vault without a file";
    } catch (const KBStoreError& e) {
        // A missing file gives openFailed, while a wrong key on an existing file gives sqlError,
        // so a caller can tell the two apart.
        EXPECT_EQ(e.kind(), KBStoreError::Case::openFailed);
    }
    EXPECT_THROW(store->decryptProjectData(storeB, testKey()), KBStoreError);
    // Opening a database in SQLite creates the file by default. None of the three attempts may do
    // that, or an empty vault would stand in for the lost one.
    EXPECT_FALSE(std::filesystem::exists(vaultFile()));
    // The failed decryption must not turn the store back into a plain one, so its vault mark in
    // the main database remains.
    EXPECT_EQ(RawDb(file()).rows("SELECT is_vault FROM projects WHERE id = '" + storeB + "'"), "1");

    store->removeVaultDatabaseFile(storeB);  // no file, no connection: nothing happens
    store->setVaultKey(testKey(), storeA);   // not a vault: nothing happens
    EXPECT_FALSE(store->isVaultLocked(storeA));
    EXPECT_FALSE(store->isVaultDatabaseOpen(storeA));
}

TEST_F(VaultDatabaseTest, ChunksCreatedInAVaultGetIdsFarAboveMain) {
    store->encryptProjectData(storeB, VaultKeyBundle{}, testKey());
    add("v1", storeB);
    store->insertChunks("v1", storeB, chunks({"inside"}), {});
    std::string seed;
    {
        // The block ends this connection before the store closes and reopens the same file.
        RawDb vault(vaultFile(), testVaultKey);
        const std::int64_t id = std::stoll(vault.rows("SELECT id FROM kb_chunks"));
        // SQLite gives an AUTOINCREMENT row the stored counter plus one. A start between 2^44 and
        // 2^51 therefore makes the first id lie between 2^44 + 1 and 2^51 + 1, far above the ids
        // main counts up from 1.
        EXPECT_GE(id, (std::int64_t{1} << 44) + 1);
        EXPECT_LE(id, (std::int64_t{1} << 51) + 1);
        seed = vault.rows("SELECT seq FROM sqlite_sequence WHERE name = 'kb_chunks'");
    }
    // A vault that already has a counter keeps it.
    store->closeVaultDatabase(storeB);
    store->openVaultDatabase(storeB, testKey());
    // A new random start at reopening would show here as another value; the counter has to go on
    // from the ids already given out.
    EXPECT_EQ(RawDb(vaultFile(), testVaultKey).rows("SELECT seq FROM sqlite_sequence WHERE name = 'kb_chunks'"), seed);
    EXPECT_EQ(store->keywordRanking(storeB, "inside", false).size(), 1u);
}

TEST_F(VaultDatabaseTest, TagMirrorFollowsMainAtTheNextUnlock) {
    add("d1", storeB);
    store->upsertTag("T1", kelvane::testing::tagName("Rot"), std::nullopt);
    store->upsertTag("T2", kelvane::testing::tagName("Alt"), std::string("#111111"));
    store->upsertTag("T3", kelvane::testing::tagName("Invoice"), std::nullopt);
    store->upsertTag("T4", kelvane::testing::tagName("Unused"), std::nullopt);
    ASSERT_EQ(RawDb(file()).exec("INSERT INTO document_tags VALUES ('d1', 'T1'), ('d1', 'T2'), ('d1', 'T3');"
                                 "INSERT INTO kb_todo_lists (id, project_id, name, created_at) VALUES ('L', '" +
                                 storeB +
                                 "', 'List', 1);"
                                 "INSERT INTO kb_todos (id, list_id, project_id, title, created_at, modified_at) "
                                 "VALUES ('todo', 'L', '" +
                                 storeB +
                                 "', 'Do', 1, 1);"
                                 "INSERT INTO kb_todo_tags VALUES ('todo', 'T2'), ('todo', 'T3');"),
              SQLITE_OK);
    store->encryptProjectData(storeB, VaultKeyBundle{}, testKey());
    EXPECT_EQ(RawDb(vaultFile(), testVaultKey).rows("SELECT id, name FROM tags ORDER BY id"),
              "T1|Rot\nT2|Alt\nT3|Invoice");

    // While the vault is locked: T1 is renamed, T2 deleted, and T3 gives way to a main
    // tag of the same name in other letter case under another id.
    store->setVaultKey(std::nullopt, storeB);
    store->upsertTag("T1", kelvane::testing::tagName("Red"), std::string("#ff0000"));
    // Deleted by raw SQL in main alone, so the closed vault file keeps its rows for T2 and T3
    // until the next unlock.
    ASSERT_EQ(RawDb(file()).exec("DELETE FROM tags WHERE id IN ('T2', 'T3')"), SQLITE_OK);
    store->upsertTag("M3", kelvane::testing::tagName("invoice"), std::nullopt);

    // This unlock is what brings the mirror into line; the raw connection is opened after it and
    // sees the result.
    store->setVaultKey(testKey(), storeB);
    ASSERT_FALSE(store->isVaultLocked(storeB));
    RawDb vault(vaultFile(), testVaultKey);
    // T1 takes its new name and colour under the same id, T2 is gone, and T3 is replaced by M3,
    // whose name differs only in letter case.
    EXPECT_EQ(vault.rows("SELECT id, name, color FROM tags ORDER BY id"), "M3|invoice|NULL\nT1|Red|#ff0000");
    EXPECT_EQ(vault.rows("SELECT tag_id FROM document_tags ORDER BY tag_id"), "M3\nT1");
    EXPECT_EQ(vault.rows("SELECT tag_id FROM kb_todo_tags ORDER BY tag_id"), "M3");
}

TEST_F(VaultDatabaseTest, OpenVaultWithAnOpenerStillWorks) {
    // The opener seam creates its file itself; the store's own unlock never does.
    store->setVaultBundle(VaultKeyBundle{}, storeB);
    store->openVault(storeB, TestVaultOpener{});
    EXPECT_TRUE(store->isVaultDatabaseOpen(storeB));
    store->closeVault(storeB);
    // The store's own unlock finds the file the opener left behind, and testKey() opens it.
    store->setVaultKey(testKey(), storeB);
    EXPECT_FALSE(store->isVaultLocked(storeB));
}

//! How many of this process's descriptors are open on `file` (its journal files aside).
int descriptorsOn(const std::filesystem::path& file) {
    // The links under /proc/self/fd show resolved paths, so the wanted path is resolved as well;
    // the weak form also accepts a file that does not exist.
    const auto wanted = std::filesystem::weakly_canonical(file);
    int count = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        std::error_code gone;
        // A descriptor can be closed between being listed and being read, by another thread for
        // instance. Such an entry is skipped instead of ending the count with an exception.
        const auto target = std::filesystem::read_symlink(entry.path(), gone);
        if (!gone && target == wanted) ++count;
    }
    return count;
}

TEST_F(VaultDatabaseTest, AnOpenVaultIsSearchedWhileALockedOneIsNotAndKeepsNoFileOpen) {
    add("a1", storeA);
    store->insertChunks("a1", storeA, chunks({"zebra plain"}), {});
    add("b1", storeB);
    store->insertChunks("b1", storeB, chunks({"zebra vault"}), {});
    store->encryptProjectData(storeB, VaultKeyBundle{}, testKey());
    // Searches all stores and keeps the texts as a set, so the ranking order of the hits plays no
    // part in the comparisons.
    auto found = [&] {
        std::set<std::string> texts;
        for (const auto& hit : store->topKAllProjects({}, std::string("zebra"), 5, false, 0, false))
            texts.insert(hit.text);
        return texts;
    };
    const std::set<std::string> plain{"zebra plain"}, both{"zebra plain", "zebra vault"};
    // One row of the table: what to do, which texts the search must then find, and whether the
    // vault file may still be held open. The rows build on each other, each starting from the
    // state the previous one left.
    struct Step {
        const char* name;
        std::function<void()> act;
        std::set<std::string> expected;
        bool fileOpen;
    };
    const std::vector<Step> steps = {
        {"open", [] {}, both, true},
        {"locked", [&] { store->setVaultKey(std::nullopt, storeB); }, plain, false},
        {"a wrong key", [&] { store->setVaultKey(keyFromHex(otherVaultKey), storeB); }, plain, false},
        {"unlocked again", [&] { store->setVaultKey(testKey(), storeB); }, both, true},
        {"searched in the vault alone", [] {}, both, true},
        {"locked again", [&] { store->setVaultKey(std::nullopt, storeB); }, plain, false},
    };
    for (const auto& step : steps) {
        step.act();
        EXPECT_EQ(found(), step.expected) << step.name;
        // Finding both texts stands for an open vault. The search of storeB alone then has one
        // hit, and with the vault locked it returns nothing instead of throwing.
        if (step.expected == both) {
            const auto alone = store->topK(storeB, {}, std::string("zebra"), 5, false, 0, false);
            ASSERT_EQ(alone.size(), 1u) << step.name;
            EXPECT_EQ(alone.front().text, "zebra vault") << step.name;
        } else {
            EXPECT_TRUE(store->topK(storeB, {}, std::string("zebra"), 5, false, 0, false).empty()) << step.name;
        }
        // While open, the number of connections is not fixed, so more than none is enough; once
        // locked there must be none at all.
        EXPECT_EQ(descriptorsOn(vaultFile()) > 0, step.fileOpen) << step.name;
    }

    // Searches side by side while the vault is locked and unlocked: each finds the vault's
    // section only while it is open, and a lock leaves none of their readers on its file.
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0}, searches{0};
    std::vector<std::thread> searchers;
    for (int i = 0; i < 8; ++i)
        searchers.emplace_back([&] {
            while (!done) {
                const auto texts = found();
                // A search may fall on either side of a lock, so both sets are right. An empty
                // result or the vault's text without the plain one would be a search torn by the
                // locking.
                if (texts != plain && texts != both) ++wrong;
                ++searches;
            }
        });
    for (int round = 0; round < 20; ++round) {
        store->setVaultKey(testKey(), storeB);
        // The pause leaves the vault open long enough for searches to run in it before the key is
        // taken away. Each round ends locked.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        store->setVaultKey(std::nullopt, storeB);
    }
    // Has to come before the joins, as the searchers run until they see it.
    done = true;
    for (auto& searcher : searchers) searcher.join();
    EXPECT_EQ(wrong, 0);
    // Without this, searchers that never completed a search would pass as having found nothing
    // wrong.
    EXPECT_GT(searches, 0);
    EXPECT_EQ(found(), plain);
    // Counted after the joins, so a descriptor still open here would be one that the last lock
    // failed to close.
    EXPECT_EQ(descriptorsOn(vaultFile()), 0);
}

}  // namespace
}  // namespace kelvane::testing
