// Moving a store into its vault file and back, on real files: every row returns as it
// was, the main file keeps no plaintext in between, and a failed move changes nothing.
#include "tests/KelvaneCore/store/VaultTestSupport.h"
#include "tests/support/StoredNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

namespace kelvane::testing {
namespace {

// Runs a vault move on a store that has a row in each content table and compares raw table dumps
// taken before, between and after. The fixture sets up store A as a bystander and fills store B
// partly through the store's own calls and partly through a second raw connection. A test then
// encrypts B, looks into both files directly, drops the key and decrypts B again. The dumps come
// from connections of their own, so they show what was committed and not what the store holds in
// memory. The last test sabotages a move, expects an error, repairs the damage and repeats the
// same move.
const std::string storeA = "A0000000-0000-4000-8000-000000000001";
const std::string storeB = "B0000000-0000-4000-8000-000000000002";
// One capitalised word without spaces or quotes: it can be searched for in raw file bytes, both as
// written and in lower case, it can be pasted into SQL unescaped, and it is a single term for the
// MATCH queries.
const std::string secret = "Zanzibarquelle";

// Every table a store's content lives in, plus what stays in main and must not change.
const std::vector<std::string> contentTables = {
    "kb_documents",       "kb_chunks",       "document_notes",     "kb_document_rows",     "document_annotations",
    "document_deadlines", "document_tags",   "kb_document_fields", "kb_document_versions", "kb_version_chunks",
    "kb_image_refs",      "kb_folders",      "kb_smart_searches",  "kb_project_fields",    "kb_todo_lists",
    "kb_todos",           "kb_todo_tags",    "kb_drafts",          "kb_doc_templates",     "kb_draft_sections",
    "kb_draft_turns",     "kb_draft_fields", "chat_sessions",      "chat_messages",        "api_requests"};
// Compared for equality while B is in its vault, except projects, whose row for B changes its
// vault columns during that time.
const std::vector<std::string> mainOnlyTables = {"projects", "tags", "custom_commands", "kb_project_parents"};

//! All rows of a table, sorted, so that rowids given anew on the way back do not matter.
std::string sortedRows(RawDb& db, const std::string& sql) {
    // A text value with a line break in it would be split here as well. That does no harm to the
    // comparison, since both sides are split and sorted in the same way. An empty result stays an
    // empty string, which the emptiness check in the first test relies on.
    std::stringstream in(db.rows(sql));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const auto& line : lines) out += line + "\n";
    return out;
}

// The empty default key is for the plain main file; a vault file needs its hex key. A vault is
// read with the same table lists, so it must have the main-only tables too.
std::map<std::string, std::string> snapshot(const std::filesystem::path& file, const std::string& key = {}) {
    RawDb db(file, key);
    std::map<std::string, std::string> tables;
    for (const auto& list : {contentTables, mainOnlyTables})
        for (const auto& t : list) tables[t] = sortedRows(db, "SELECT * FROM " + t);
    // Version sections are numbered by each file on its own: compare them without their ids.
    tables["kb_version_chunks"] =
        sortedRows(db, "SELECT version_id, seq, page, text, embedding, embedding_dim FROM kb_version_chunks");
    // The index is in neither list, and SELECT * would leave out its rowid. The rowid is what
    // joins an index entry to its section in kb_chunks, so it has to be compared as well.
    tables["kb_fts"] = sortedRows(db, "SELECT rowid, title, text FROM kb_fts");
    // Asks the index itself, since stored title and text could look right while the term lookup is
    // broken. SQL does the ordering here, so the result needs no sorting.
    tables["kb_fts match"] = db.rows("SELECT rowid FROM kb_fts WHERE kb_fts MATCH 'zanzibarquelle' ORDER BY rowid");
    return tables;
}

//! Store A with one plain document, store B to be moved.
struct MoveFixture : StoreFixture {
    // Store A gets exactly one document and one section. These are the "a1" and the "1|1" that the
    // first test expects to find in main once B has left.
    MoveFixture() {
        store->createProject(storeA, kelvane::testing::storeName("A"));
        store->createProject(storeB, kelvane::testing::storeName("B"));
        addDocument("a1", storeA, "plain.pdf");
        store->insertChunks("a1", storeA, chunks({"ordinary words"}), {});
    }
    void addDocument(const std::string& id, const std::string& project, const std::string& filename) {
        store->addDocument(id, project, kelvane::testing::storedName(filename), KBSourceType::document, 10, "m",
                           std::string("hash"), std::nullopt, dateFromSeconds(100));
    }
    // One file for each vault, named after the store's id, in a folder beside the main file.
    std::filesystem::path vaultFile() const { return folder / "vaults" / (storeB + ".sqlite"); }

    //! Store B with a row in every table of its content.
    void fillStoreB() {
        // The documents come first, because the sections, notes, tags and versions below refer to
        // d1 and d2. The secret is in the filename too, so the document row itself must also leave
        // main.
        addDocument("d1", storeB, secret + " page.pdf");
        addDocument("d2", storeB, "image.png");
        // Two sections of d1 and one of d2 contain the secret, which makes the three keyword hits
        // expected after the round trip.
        store->insertChunks("d1", storeB, chunks({secret + " first section", "second " + secret}), {"Intro"});
        store->insertChunks("d2", storeB, chunks({"picture " + secret}), {});
        // TD is used by a document and a folder, TT by a to-do alone. Both must reach the vault,
        // so a move that gathered only the tags of documents would be caught.
        store->upsertTag("TD", kelvane::testing::tagName("Document tag"), std::nullopt);
        store->upsertTag("TT", kelvane::testing::tagName("Only on to-dos"), std::string("#00ff00"));
        store->createSession("S1", storeB, secret + " chat", std::nullopt);
        // Ready-quoted SQL literals. This works only as long as neither value contains an
        // apostrophe.
        const std::string b = "'" + storeB + "'";
        const std::string s = "'" + secret + "'";
        RawDb raw(file());
        // Several of these inserts name no columns, so a column added to such a table makes the
        // whole batch fail here until a value is added. The custom_commands row belongs to B but
        // must stay in main. The assertion returns from this method only and the calling test goes
        // on, so read this failure before any later one.
        ASSERT_EQ(
            raw.exec("INSERT INTO document_notes VALUES ('d1', " + s +
                     ", 1);"
                     "INSERT INTO kb_document_rows VALUES ('d1', 0, '{\"x\":\"" +
                     secret +
                     "\"}', 1, 'sum');"
                     "INSERT INTO document_annotations VALUES ('an', 'd1', 'highlight', 1, " +
                     s +
                     ", 'n', '[1]', 2);"
                     "INSERT INTO document_deadlines (doc_id, kind, date, lead_days, recurrence) VALUES ('d1', "
                     "'reminder', 5, 3, '{}');"
                     "INSERT INTO document_tags VALUES ('d1', 'TD');"
                     "INSERT INTO kb_document_fields VALUES ('d1', 'f1', " +
                     s +
                     ");"
                     "INSERT INTO kb_document_versions (id, doc_id, created_at, byte_size, comment, is_active) "
                     "VALUES ('v1', 'd1', 1, 9, " +
                     s +
                     ", 1);"
                     "INSERT INTO kb_version_chunks VALUES (7, 'v1', 0, 2, " +
                     s +
                     ", x'0000803f', 1);"
                     "INSERT INTO kb_image_refs VALUES ('d1', 'd2');"
                     "INSERT INTO kb_folders (id, project_id, name, created_at, tags) VALUES ('F', " +
                     b + ", " + s +
                     ", 1, '[\"TD\"]');"
                     "INSERT INTO kb_smart_searches (id, project_id, name, query, created_at) VALUES ('SS', " +
                     b + ", 'Smart', " + s +
                     ", 1);"
                     "INSERT INTO kb_project_fields VALUES ('PF', " +
                     b +
                     ", 'Amount', 'number', 2);"
                     "INSERT INTO kb_todo_lists (id, project_id, name, created_at) VALUES ('L', " +
                     b +
                     ", 'L', 1);"
                     "INSERT INTO kb_todos (id, list_id, project_id, title, created_at, modified_at) VALUES ('T', "
                     "'L', " +
                     b + ", " + s +
                     ", 1, 1);"
                     "INSERT INTO kb_todo_tags VALUES ('T', 'TT');"
                     "INSERT INTO kb_drafts (id, project_id, title, created_at, modified_at) VALUES ('D', " +
                     b + ", " + s +
                     ", 1, 1);"
                     "INSERT INTO kb_doc_templates (id, project_id, name, created_at, modified_at) VALUES ('TPL', " +
                     b + ", " + s +
                     ", 1, 1);"
                     "INSERT INTO kb_draft_sections (id, draft_id, text, modified_at) VALUES ('DS', 'D', " +
                     s +
                     ", 1);"
                     "INSERT INTO kb_draft_turns (id, draft_id, kind, text, created_at) VALUES ('DT', 'D', 'ask', " +
                     s +
                     ", 1);"
                     "INSERT INTO kb_draft_fields (id, draft_id, name, value) VALUES ('DF', 'D', 'n', " +
                     s +
                     ");"
                     "INSERT INTO chat_messages (id, session_id, role, text, created_at) VALUES ('M1', 'S1', 'user', " +
                     s +
                     ", 1), ('M2', 'S1', 'assistant', 'answer', 2);"
                     "INSERT INTO custom_commands VALUES ('CC', " +
                     b +
                     ", 'cmd', 'prompt', 1);"
                     "INSERT INTO api_requests (id, project_id, endpoint, question, answer, status, duration_ms, "
                     "trace_json, created_at, system_text) VALUES ('R', " +
                     b + ", '/ask', " + s + ", " + s + ", 200, 5, " + s + ", 1, " + s + ");"),
            SQLITE_OK)
            << sqlite3_errmsg(raw.handle);
    }
};

// The fixture is a plain struct and joins the test class only here, so the failure test can also
// create a new one for each of its cases.
struct VaultMoveTest : ::testing::Test, MoveFixture {};

TEST_F(VaultMoveTest, EncryptThenDecryptBringsEveryRowBackAndMainHoldsNoneInBetween) {
    fillStoreB();
    store->beimBeenden();
    const auto before = snapshot(file());
    // Guards the comparison at the end: a table without rows would come back equal even if the
    // move forgot it. A table newly added to the list fails here until fillStoreB gives it a row.
    for (const auto& t : contentTables) EXPECT_FALSE(before.at(t).empty()) << t;
    ASSERT_TRUE(fileBytesContain(file(), secret));  // the check below can see plaintext

    // Set up before the first move, because both moves are checked by their log line.
    LogCapture log;
    // A cache that is present but empty, which differs from no cache at all. The move must drop
    // it, so has_value() turns from true to false.
    store->setEmbeddingCache(std::vector<CachedEmbedding>{});
    store->encryptProjectData(storeB, VaultKeyBundle{}, testKey());
    EXPECT_FALSE(store->embeddingCache().has_value());
    // Encrypting leaves the store usable: it keeps the key it was given, and the document listing
    // further down works without another unlock.
    EXPECT_FALSE(store->isVaultLocked(storeB));

    // Main keeps the store row, its quick commands and the shared tags.
    {
        RawDb db(file());
        EXPECT_EQ(db.rows("SELECT id FROM kb_documents"), "a1");
        // One section and one index entry are left, both from a1. The index is counted separately,
        // as it is not among the content tables.
        EXPECT_EQ(db.rows("SELECT (SELECT count(*) FROM kb_chunks), (SELECT count(*) FROM kb_fts)"), "1|1");
        for (const auto& t : contentTables) {
            // These two still hold rows of store A and were checked above; the other content
            // tables had rows of B only.
            if (t == "kb_documents" || t == "kb_chunks") continue;
            EXPECT_EQ(db.rows("SELECT count(*) FROM " + t), "0") << t;
        }
        EXPECT_EQ(db.rows("SELECT is_vault, vault_keys IS NOT NULL FROM projects WHERE id = '" + storeB + "'"), "1|1");
        for (const auto& t : mainOnlyTables)
            if (t != "projects") {
                // Covers the quick command CC, which belongs to B and stays in main, and the tags,
                // which are copied into the vault and not moved.
                EXPECT_EQ(sortedRows(db, "SELECT * FROM " + t), before.at(t)) << t;
            }
    }
    // Searches the -wal file as well as the main file. SQLite by default leaves the bytes of
    // deleted rows in free pages, so deleting the rows is not enough to pass this; the old content
    // must be gone from the pages and from the log.
    EXPECT_FALSE(fileBytesContain(file(), secret));
    EXPECT_FALSE(fileBytesContain(file(), lowerCase(secret)));  // the keyword index's form
    EXPECT_FALSE(fileBytesContain(vaultFile(), secret));        // encrypted

    // The vault holds every row; the logged total counts them all.
    std::int64_t inVault = 0;
    {
        RawDb vault(vaultFile(), testVaultKey);
        for (const auto& t : contentTables) {
            const auto rows = vault.rows("SELECT count(*) FROM " + t);
            // Together with the zero counts in main this shows that the rows were moved, not
            // merely deleted or merely copied.
            EXPECT_NE(rows, "0") << t;
            inVault += std::stoll(rows);
        }
        EXPECT_EQ(vault.rows("SELECT id FROM tags ORDER BY id"), "TD\nTT");
        // The total also takes in the two tags and the index entries. With 29 rows in the content
        // tables and 3 index entries it would be 29 + 2 + 3 = 34.
        inVault += 2 + std::stoll(vault.rows("SELECT count(*) FROM kb_fts"));
        // Equal to the list from before the move, so the sections keep their rowids inside the
        // vault and the index still points at them.
        EXPECT_EQ(vault.rows("SELECT rowid FROM kb_fts WHERE kb_fts MATCH 'zanzibarquelle' ORDER BY rowid"),
                  before.at("kb_fts match"));
    }
    EXPECT_TRUE(
        log.has("VAULT", "project " + storeB + " encrypted: " + std::to_string(inVault) + " rows in its own file"));
    ASSERT_EQ(store->listDocuments(storeB, std::nullopt).size(), 2u);

    // Locks the vault first. The way back must work from the key passed to it and not depend on
    // one the store still holds.
    store->setVaultKey(std::nullopt, storeB);
    store->decryptProjectData(storeB, testKey());
    // Two fewer than on the way in, because main never gave up its tags TD and TT and they are not
    // copied back: 34 rows in would be 32 rows out.
    EXPECT_TRUE(log.has("VAULT", "project " + storeB + " decrypted: " + std::to_string(inVault - 2) +
                                     " rows back in the main database"));
    EXPECT_FALSE(std::filesystem::exists(vaultFile()));
    EXPECT_FALSE(std::filesystem::exists(vaultFile().string() + "-wal"));
    EXPECT_FALSE(store->isVaultLocked(storeB));
    EXPECT_TRUE(store->vaultProjectIds().empty());
    auto after = snapshot(file());
    // Includes projects, so the vault flag and the stored keys of B must be back at their earlier
    // values as well.
    for (const auto& [table, rows] : before) EXPECT_EQ(after.at(table), rows) << table;
    // Goes through the store and not a raw connection: two hits in d1 and one in d2.
    EXPECT_EQ(store->keywordRanking(storeB, "zanzibarquelle", false).size(), 3u);
}

// A store's quick commands stay where they were written: those from before the vault in
// the main file, those written while it is one in its vault file. Both are the store's
// while it is a vault, and the vault's come back with it.
TEST_F(VaultMoveTest, QuickCommandsOfBothFilesAreTheStoresAndComeBackWithIt) {
    // Keeps the order in which the store lists the commands, so the comparisons below check that
    // order too.
    auto names = [this] {
        std::vector<std::string> out;
        for (const auto& c : store->listCustomCommands(storeB)) out.push_back(c.name + ":" + c.prompt);
        return out;
    };
    // A command without a store is listed for B in each state, locked or not.
    store->saveCustomCommand({"G", std::nullopt, "global", "g", dateFromSeconds(1)});
    store->saveCustomCommand({"C1", storeB, "before", "p1", dateFromSeconds(1)});
    store->encryptProjectData(storeB, VaultKeyBundle{}, testKey());
    // Written while B is an open vault, so it goes into the vault file. That is why it is missing
    // from the list once the key is dropped.
    store->saveCustomCommand({"C2", storeB, "during", "p2", dateFromSeconds(2)});
    EXPECT_EQ(names(), (std::vector<std::string>{"global:g", "before:p1", "during:p2"}));
    store->setVaultKey(std::nullopt, storeB);
    EXPECT_EQ(names(), (std::vector<std::string>{"global:g", "before:p1"}));  // locked: only what main holds
    store->decryptProjectData(storeB, testKey());
    EXPECT_EQ(names(), (std::vector<std::string>{"global:g", "before:p1", "during:p2"}));
    // C2 is an ordinary row of main by now, and deleting it by its id must not leave a second copy
    // to be listed.
    store->deleteCustomCommand("C2");
    EXPECT_EQ(names(), (std::vector<std::string>{"global:g", "before:p1"}));
}

TEST_F(VaultMoveTest, VersionSectionsOfBothFilesComeBackTogether) {
    // While B sits in its vault, main numbers its own version sections again; the way back
    // must not collide with them.
    fillStoreB();
    store->encryptProjectData(storeB, VaultKeyBundle{}, testKey());
    {
        RawDb raw(file());
        // Uses id 7 on purpose, the id fillStoreB gave to the section of v1. It is free in main
        // only because that row now sits in the vault, so the way back meets two rows with the
        // same id.
        ASSERT_EQ(raw.exec("INSERT INTO kb_document_versions (id, doc_id, created_at, byte_size, is_active) "
                           "VALUES ('va', 'a1', 1, 9, 1);"
                           "INSERT INTO kb_version_chunks VALUES (7, 'va', 0, NULL, 'main words', x'0000803f', 1);"),
                  SQLITE_OK)
            << sqlite3_errmsg(raw.handle);
    }
    store->setVaultKey(std::nullopt, storeB);
    store->decryptProjectData(storeB, testKey());
    RawDb raw(file());
    EXPECT_EQ(raw.rows("SELECT version_id, text FROM kb_version_chunks ORDER BY version_id"),
              "v1|" + secret + "\nva|main words");
    // Which of the two rows gets a new id is left open; they only have to end up with different
    // ones, with no text lost.
    EXPECT_EQ(raw.rows("SELECT count(DISTINCT id) FROM kb_version_chunks"), "2");
}

TEST_F(VaultMoveTest, MovesThatHaveNothingToDoChangeNothing) {
    // Decrypting a store that is no vault must return without an error and must not create a vault
    // file on the way.
    store->decryptProjectData(storeB, testKey());  // a plain store
    EXPECT_FALSE(std::filesystem::exists(vaultFile()));
    addDocument("d1", storeB, "b.pdf");
    store->encryptProjectData(storeB, VaultKeyBundle{}, testKey());
    const auto vaultBefore = snapshot(vaultFile(), testVaultKey);
    // Passes a different key on purpose. If the second call encrypted the file anew, the snapshot
    // with the first key could no longer match.
    store->encryptProjectData(storeB, VaultKeyBundle{}, keyFromHex(otherVaultKey));  // already a vault
    EXPECT_EQ(snapshot(vaultFile(), testVaultKey), vaultBefore);
    EXPECT_EQ(store->listDocuments(storeB, std::nullopt).size(), 1u);
}

TEST(VaultMoveFailureTest, AFailedMoveAbortsCleanlyWithNothingChanged) {
    struct Case {
        const char* name;
        // Chooses the direction: true encrypts a plain store, false decrypts one that was
        // encrypted beforehand.
        bool intoVault;
        std::string sabotageMain;   // run on main before the move
        std::string sabotageVault;  // run on the open vault before the move back
        std::string message;
        //! Undoes the sabotage; the same move must then go through on the same connection.
        std::function<void(MoveFixture&)> repair;
    };
    // Two cases remove a table, one on the source side of each direction. The third uses a trigger
    // whose RAISE(IGNORE) skips the insert without any error, so SQLite reports success and only
    // comparing the row counts reveals the loss: fillStoreB made one folder, none arrives, hence
    // "0 of 1".
    const std::vector<Case> cases = {
        {"table missing in main", true, "DROP TABLE kb_draft_fields", "",
         "Document store error: vault move: table kb_draft_fields is missing",
         [](MoveFixture& f) { f.reopen(); }},  // the migration puts the table back
        {"table missing in the vault", false, "", "DROP TABLE kb_draft_turns",
         "Document store error: vault move: table kb_draft_turns is missing",
         [](MoveFixture& f) { f.store->closeVaultDatabase(storeB); }},  // reopening migrates it back
        {"rows lost on the way", false,
         "CREATE TRIGGER lose BEFORE INSERT ON kb_folders BEGIN SELECT RAISE(IGNORE); END", "",
         "Document store error: vault move: kb_folders copied 0 of 1 rows",
         [](MoveFixture& f) { ASSERT_EQ(RawDb(f.file()).exec("DROP TRIGGER lose"), SQLITE_OK); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MoveFixture f;
        f.fillStoreB();
        // Must come before the sabotage, which would otherwise hit this preparing move and not the
        // one under test.
        if (!c.intoVault) f.store->encryptProjectData(storeB, VaultKeyBundle{}, testKey());
        if (!c.sabotageMain.empty()) {
            ASSERT_EQ(RawDb(f.file()).exec(c.sabotageMain), SQLITE_OK);
        }
        if (!c.sabotageVault.empty()) {
            // Changes the vault file through a second connection while the store keeps its own one
            // open, so the move has to notice a schema that changed underneath it.
            ASSERT_EQ(RawDb(f.vaultFile(), testVaultKey).exec(c.sabotageVault), SQLITE_OK);
        }
        // Taken after the sabotage, so the comparison below expects the damaged state to be kept
        // exactly and does not blame the move for the damage.
        const auto before = snapshot(f.file());
        auto move = [&] {
            if (c.intoVault)
                f.store->encryptProjectData(storeB, VaultKeyBundle{}, testKey());
            else
                f.store->decryptProjectData(storeB, testKey());
        };
        try {
            move();
            // Reached only if nothing was thrown. An exception of another type is not caught here
            // and fails the test by itself.
            ADD_FAILURE() << "the move went through";
        } catch (const KBStoreError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_EQ(snapshot(f.file()), before);
        // B must stay readable from where it was: from main after a failed encryption, from the
        // open vault after a failed decryption.
        EXPECT_EQ(f.store->listDocuments(storeB, std::nullopt).size(), 2u);
        if (c.intoVault) {
            // A vault file begun by the failed move must be removed again, and B must not be
            // listed as a vault.
            EXPECT_FALSE(std::filesystem::exists(f.vaultFile()));
            EXPECT_TRUE(f.store->vaultProjectIds().empty());
        } else {
            // The failed way back must neither close the vault nor drop it from the list, or the
            // user would lose access to data that is still only there.
            EXPECT_TRUE(f.store->isVaultDatabaseOpen(storeB));
            EXPECT_EQ(f.store->vaultProjectIds(), std::set<std::string>{storeB});
        }
        // No transaction left open and "vaultcopy" detached: the move goes through now.
        c.repair(f);
        EXPECT_NO_THROW(move());
        // After a move into the vault the set holds B, so empty() is false and equals !true; after
        // a move back it is empty and equals !false.
        EXPECT_EQ(f.store->vaultProjectIds().empty(), !c.intoVault);
        EXPECT_EQ(f.store->listDocuments(storeB, std::nullopt).size(), 2u);
    }
}

}  // namespace
}  // namespace kelvane::testing
