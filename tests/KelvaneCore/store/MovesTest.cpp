// Moving documents and folders between stores: everything of the document travels,
// field values are matched by name, vault moves copy through the attached files.
#include "tests/KelvaneCore/store/VaultTestSupport.h"
#include "tests/support/StoredNames.h"
#include "tests/support/TypedValues.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

// Moves one document with sections, note, deadline, tags, versions and field values between two
// ordinary stores and a vault, and folders with their contents. The fixture builds that document
// in store A; the tests then compare row counts per table before and after a move, reading the
// database files directly, so that lost, doubled or left-behind rows show up. Store V is an
// ordinary store until a test encrypts it, after which its rows live in a file of their own.
// Refused moves are checked for leaving the counts as they were.
const std::string storeA = "A0000000-0000-4000-8000-000000000001";
const std::string storeB = "B0000000-0000-4000-8000-000000000002";
const std::string storeV = "C0000000-0000-4000-8000-000000000003";

// docRows and the check for leftovers in the main file both walk this list. The last table is
// filtered by version, not by document, so both loops treat it apart.
const std::vector<std::string> docTables = {"kb_documents",       "kb_chunks",     "document_notes",
                                            "document_deadlines", "document_tags", "kb_document_versions",
                                            "kb_version_chunks"};

//! Store A with a richly furnished document, store B and store V (to become a vault).
struct MovesFixture : StoreFixture {
    KBTag red, blue;
    MovesFixture() {
        store->createProject(storeA, kelvane::testing::storeName("A"));
        store->createProject(storeB, kelvane::testing::storeName("B"));
        store->createProject(storeV, kelvane::testing::storeName("V"));
        store->addDocument("doc", storeA, kelvane::testing::storedName("deal.pdf"), KBSourceType::document, 10, "m",
                           std::string("h"), std::nullopt, dateFromSeconds(1));
        store->insertChunks("doc", storeA, chunks({"contract words", "more words"}), {});
        store->setNote("doc", storeA, "deal", "a note", std::vector<float>{1.0f, 0.0f});
        KBDeadline deadline;
        deadline.docId = "doc";
        deadline.date = dateFromSeconds(1000);
        store->setDeadline(deadline);
        red = store->createTag(kelvane::testing::tagName("red"), std::nullopt);
        blue = store->createTag(kelvane::testing::tagName("blue"), std::nullopt);
        store->setTag("doc", red.id, true);
        store->setTag("doc", blue.id, true);
        for (auto [id, at] : std::vector<std::pair<std::string, double>>{{"v1", 1}, {"v2", 2}, {"v3", 3}})
            store->addVersion({id, "doc", dateFromSeconds(at), 1, {}, {}, {}, {}, id == "v3"});
        store->snapshotContent("doc", "v2");
        store->upsertFieldDef({"a-amount", storeA, "Amount", KBFieldType::currency, 0});
        store->upsertFieldDef({"a-city", storeA, "City", KBFieldType::location, 1});
        store->upsertFieldDef({"a-gone", storeA, "Gone", KBFieldType::string, 2});
        store->setFieldValue("doc", storeA, "a-amount", typed("12.50"));
        store->setFieldValue("doc", storeA, "a-city", typed("Bern"));
        store->setFieldValue("doc", storeA, "a-gone", typed("lost"));
        {
            // A value whose definition was deleted behind the store's back.
            RawDb raw(file());
            // With foreign keys off on this connection, the delete neither fails nor takes the
            // value along: "lost" stays behind as a value without a definition, and a move has no
            // name to match it by.
            raw.exec("PRAGMA foreign_keys = OFF; DELETE FROM kb_project_fields WHERE id = 'a-gone'");
        }
        // Differs from store A's "Amount" in letter case and type, so a match shows that neither
        // counts. Its position 4 decides where an added definition goes.
        store->upsertFieldDef({"b-amount", storeB, "amount", KBFieldType::number, 4});
    }
    // Gives one string such as "kb_documents:1 ..." with a count per table. The counts do not look
    // at the project, so a move within one file must leave the string unchanged. The key is needed
    // only for a vault file.
    std::string docRows(const std::string& path, const std::string& key = {}) {
        RawDb raw(path, key);
        std::string out;
        for (const auto& t : docTables) {
            std::string filter = t == "kb_documents" ? "id = 'doc'" : "doc_id = 'doc'";
            if (t == "kb_version_chunks") filter = "version_id IN ('v1','v2','v3')";
            out += t + ":" + raw.rows("SELECT count(*) FROM " + t + " WHERE " + filter) + " ";
        }
        return out;
    }
};

TEST(Moves, BetweenOrdinaryStoresEverythingStaysAndFieldsMatchByName) {
    MovesFixture f;
    const std::string before = f.docRows(f.file());
    f.store->moveDocument("doc", storeB, std::nullopt);
    EXPECT_EQ(f.docRows(f.file()), before);
    EXPECT_EQ(f.store->documentInfo("doc")->projectId, storeB);
    auto defs = f.store->listFieldDefs(storeB);
    ASSERT_EQ(defs.size(), 2u);
    EXPECT_EQ(defs[1].name, "City");
    EXPECT_EQ(defs[1].type, KBFieldType::location);
    // Store B had no "City", so the definition came along and was placed behind the last one
    // there: 4 + 1.
    EXPECT_EQ(defs[1].position, 5);
    // "12.50" landed in store B's own field and "Bern" in the added one. The value without a
    // definition is not carried over.
    EXPECT_EQ(f.store->fieldValuesByDocument(storeB)["doc"],
              (std::map<std::string, std::string>{{"b-amount", "12.50"}, {defs[1].id, "Bern"}}));
    EXPECT_TRUE(f.store->fieldValuesByDocument(storeA).empty());
}

TEST(Moves, UnknownTargetsAreRefusedWithoutChange) {
    MovesFixture f;
    f.store->createFolder(storeA, std::nullopt, kelvane::testing::folderName("A folder"), "fa", dateFromSeconds(1),
                          std::nullopt, std::nullopt, {}, std::nullopt);
    const std::string before = f.docRows(f.file());
    struct Case {
        std::string store;
        std::optional<std::string> folder;
    };
    // The store is unknown in the first case. In the other two it exists, but the folder belongs
    // to store A or to no store at all.
    for (const auto& c : std::vector<Case>{{"no-such-store", std::nullopt}, {storeB, "fa"}, {storeB, "nowhere"}}) {
        try {
            f.store->moveDocument("doc", c.store, c.folder);
            ADD_FAILURE() << c.store;
        } catch (const KBStoreError& e) {
            EXPECT_EQ(e.kind(), KBStoreError::Case::rowNotFound);
        }
        EXPECT_EQ(f.store->documentInfo("doc")->projectId, storeA);
        EXPECT_EQ(f.docRows(f.file()), before);
        // Still just "amount": the target must be checked before field definitions are added, or a
        // refused move would leave "City" behind.
        EXPECT_EQ(f.store->listFieldDefs(storeB).size(), 1u);
    }
    f.store->moveDocument("missing", storeB, std::nullopt);  // nothing to move, no error
}

TEST(Moves, IntoAVaultNeedsItsKeyAndLeavesNothingInMain) {
    MovesFixture f;
    f.store->encryptProjectData(storeV, VaultKeyBundle{}, testKey());
    const std::string vaultFile = (f.folder / "vaults" / (storeV + ".sqlite")).string();
    const std::string before = f.docRows(f.file());
    try {
        // The vault was encrypted with this very key a moment ago, yet a move without the key in
        // its arguments counts the vault as locked.
        f.store->moveDocument("doc", storeV, std::nullopt);
        FAIL();
    } catch (const KBStoreError& e) {
        EXPECT_EQ(e.payload(), "move between projects: vault " + storeV + " is locked");
    }
    EXPECT_EQ(f.docRows(f.file()), before);

    // Keyword rows point to their sections by rowid, so the ids have to survive the move. They are
    // noted here and compared with those in the vault afterwards.
    std::string sectionIds;
    {
        RawDb raw(f.file());
        sectionIds = raw.rows("SELECT id FROM kb_chunks WHERE doc_id = 'doc' ORDER BY id");
    }
    LogCapture log;
    f.store->moveDocument("doc", storeV, std::nullopt, {{storeV, testKey()}});
    EXPECT_TRUE(log.has("VAULT", "document doc moved from main to vault"));
    {
        RawDb raw(f.file());
        for (const auto& t : docTables) {
            std::string filter = t == "kb_documents" ? "id = 'doc'" : "doc_id = 'doc'";
            // No other document has versions, so the table must be empty altogether; this also
            // catches rows whose version is already gone.
            if (t == "kb_version_chunks") filter = "1";
            EXPECT_EQ(raw.rows("SELECT count(*) FROM " + t + " WHERE " + filter), "0") << t;
        }
        EXPECT_EQ(raw.rows("SELECT count(*) FROM kb_fts"), "0");
    }
    EXPECT_EQ(f.docRows(vaultFile, testVaultKey), before);
    RawDb vault(vaultFile, testVaultKey);
    EXPECT_EQ(vault.rows("SELECT id FROM kb_chunks WHERE doc_id = 'doc' ORDER BY id"), sectionIds);
    // Two content sections and the note. The join counts only keyword rows that still meet a
    // section, so a changed id would lower the number.
    EXPECT_EQ(vault.rows("SELECT count(*) FROM kb_fts f JOIN kb_chunks c ON c.id = f.rowid"), "3");
    EXPECT_EQ(vault.rows("SELECT name FROM tags ORDER BY name"), "blue\nred");
    EXPECT_EQ(vault.rows("SELECT project_id FROM kb_documents"), storeV);
    // The vault had no definitions of its own, so both "Amount" and "City" were added there;
    // "Gone" had been dropped.
    EXPECT_EQ(f.store->fieldValuesByDocument(storeV)["doc"].size(), 2u);

    // And back out into an ordinary store.
    f.store->moveDocument("doc", storeB, std::nullopt, {{storeV, testKey()}});
    // The same counts after the round trip show that nothing was lost or doubled on either way.
    EXPECT_EQ(f.docRows(f.file()), before);
    EXPECT_EQ(f.store->documentInfo("doc")->projectId, storeB);
}

TEST(Moves, FoldersMoveWithTheirDocumentsBetweenOrdinaryStoresOnly) {
    MovesFixture f;
    f.store->createFolder(storeA, std::nullopt, kelvane::testing::folderName("Top"), "top", dateFromSeconds(1),
                          std::nullopt, std::nullopt, {}, std::nullopt);
    f.store->createFolder(storeA, "top", kelvane::testing::folderName("Sub"), "sub", dateFromSeconds(2), std::nullopt,
                          std::nullopt, {}, std::nullopt);
    f.store->setDocumentFolder("doc", "sub");
    f.store->createFolder(storeB, std::nullopt, kelvane::testing::folderName("Home"), "home", dateFromSeconds(3),
                          std::nullopt, std::nullopt, {}, std::nullopt);

    f.store->moveFolder("top", storeA, "home");  // its own store: nothing, not even the parent
    EXPECT_EQ(f.store->listFolders(storeA)[0].parentId, std::nullopt);

    f.store->encryptProjectData(storeV, VaultKeyBundle{}, testKey());
    try {
        f.store->moveFolder("top", storeV, std::nullopt);
        FAIL();
    } catch (const KBStoreError& e) {
        EXPECT_EQ(e.payload(), "move between projects: vaults keep their rows in their own encrypted file");
    }
    // The refusal comes before any folder is moved: both "top" and "sub" are still in store A.
    EXPECT_EQ(f.store->listFolders(storeA).size(), 2u);

    f.store->moveFolder("top", storeB, "home");
    EXPECT_TRUE(f.store->listFolders(storeA).empty());
    std::map<std::string, std::optional<std::string>> parents;
    for (auto& folder : f.store->listFolders(storeB)) parents[folder.id] = folder.parentId;
    // Only the moved folder gets the new parent. Folders keep their ids, so "sub" still hangs
    // below "top" and the document below "sub".
    EXPECT_EQ(parents, (std::map<std::string, std::optional<std::string>>{
                           {"home", std::nullopt}, {"top", "home"}, {"sub", "top"}}));
    auto docs = f.store->listDocuments(storeB, std::nullopt);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].folderId, "sub");
}

TEST(Moves, KeywordRowsOfAnEarlierFormAreFormedAgainOnTheWay) {
    MovesFixture f;
    f.store->addDocument("ja", storeV, kelvane::testing::storedName("保証書.pdf"), KBSourceType::document, 1, "m",
                         std::nullopt, std::nullopt, dateFromSeconds(1));
    f.store->insertChunks("ja", storeV, chunks({"この冷蔵庫の保証期間は二年間です。"}), {});
    f.store->encryptProjectData(storeV, VaultKeyBundle{}, testKey());
    {
        // A vault whose rows are still in the form before (one word per character, marker 2).
        RawDb vault((f.folder / "vaults" / (storeV + ".sqlite")).string(), testVaultKey);
        vault.exec(
            "UPDATE kb_fts SET title = ' 保  証  書 ', text = ' こ  の  冷  蔵  庫  の  保  証  期  間  は  二  年 "
            " 間  で  す 。'");
        // The marker has to match the rewritten rows, since it is what tells the form of the rows
        // in this file.
        vault.exec("INSERT OR REPLACE INTO kb_meta (key, value) VALUES ('fts_form', '2')");
    }
    f.store->moveDocument("ja", storeB, std::nullopt, {{storeV, testKey()}});
    EXPECT_EQ(f.store->keywordRanking(storeB, "冷蔵庫の保証", false).size(), 1u);
    RawDb raw(f.file());
    // The title is now in overlapping pairs: 保証書 gives 保証 and 証書. Rows copied as they were would
    // still show single characters here.
    EXPECT_EQ(raw.rows("SELECT f.title FROM kb_fts f JOIN kb_chunks c ON c.id = f.rowid WHERE c.doc_id = 'ja'"),
              " 保証 証書  保証 証書");
}

}  // namespace
}  // namespace kelvane::testing
