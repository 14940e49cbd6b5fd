// Store rows, their settings, the default store, tags, backups and the table list.
#include "tests/KelvaneCore/store/StoreTestSupport.h"
#include "tests/support/StoredNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvane::testing {
namespace {

// Checks the store through its public calls and, where the stored form itself matters, through a
// separate RawDb connection to the same file. Each test builds its own fixtures, so the two ids
// can be reused without rows carrying over. Setters are checked by writing a value and reading the
// project again, because a fetched project is a copy that does not follow later writes. Failures
// are provoked by a missing row, a duplicate id or a trigger that aborts the insert.
const std::string storeA = "A0000000-0000-4000-8000-000000000001";
const std::string storeB = "B0000000-0000-4000-8000-000000000002";

TEST(ProjectsTest, DefaultStoreIsCreatedOnceAndOldestWins) {
    // Two fixtures are needed: the first is empty, so asking for the default has to create a
    // store, while the second already holds stores and must pick one of them.
    StoreFixture f;
    const std::string first = f.store->defaultProjectId();
    EXPECT_EQ(f.store->defaultProjectId(), first);
    EXPECT_EQ(f.store->project(first)->name, "My First Project");

    StoreFixture g;
    // The newer store is written first, so insertion order alone cannot give the expected answer;
    // creation time 100 has to beat 200.
    g.store->upsertProject(storeB, kelvane::testing::storeName("Newer"), dateFromSeconds(200), std::nullopt);
    g.store->upsertProject(storeA, kelvane::testing::storeName("Older"), dateFromSeconds(100), std::string("Bob"));
    EXPECT_EQ(g.store->defaultProjectId(), storeA);
    auto listed = g.store->listProjects();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, storeA);
    // Rows made by upsertProject come out with sync on, whereas createProject leaves it off, as
    // the next test shows.
    EXPECT_TRUE(listed[0].syncEnabled);
    EXPECT_EQ(listed[0].cloudOwnerName, "Bob");
    // An upsert keeps the creation time, renames and clears the owner when none is given.
    g.store->upsertProject(storeA, kelvane::testing::storeName("Renamed"), dateFromSeconds(999), std::nullopt);
    auto again = g.store->project(storeA);
    EXPECT_EQ(again->createdAt, dateFromSeconds(100));
    EXPECT_EQ(again->name, "Renamed");
    EXPECT_EQ(again->cloudOwnerName, std::nullopt);
    // createProject only inserts: an id that is already taken throws instead of updating the row
    // as upsertProject does.
    EXPECT_THROW(g.store->createProject(storeA, kelvane::testing::storeName("dup")), KBStoreError);
}

TEST(ProjectsTest, NewStoreDefaultsAndClampedSetters) {
    StoreFixture f;
    f.store->createProject(storeA, kelvane::testing::storeName("A"));
    auto p = *f.store->project(storeA);
    EXPECT_TRUE(p.copyDocuments);
    EXPECT_TRUE(p.apiLogEnabled);
    EXPECT_FALSE(p.syncEnabled || p.isVault || p.vaultBiometricsEnabled || p.canBeParent || p.archived);

    struct IntCase {
        std::optional<std::int64_t> topK, neighbor, expectedTopK, expectedNeighbor;
    };
    // The limits are 1 to 20 for topK and 0 to 2000 for neighbor: 0 is raised to 1, 50 is cut to
    // 20, -5 becomes 0 and 5000 becomes 2000. The pair 7 and 300 passes unchanged, and nullopt
    // stays unset rather than turning into a limit.
    for (const auto& c : {IntCase{0, -5, 1, 0}, IntCase{50, 5000, 20, 2000}, IntCase{7, 300, 7, 300},
                          IntCase{std::nullopt, std::nullopt, std::nullopt, std::nullopt}}) {
        f.store->setProjectTopK(storeA, c.topK);
        f.store->setProjectNeighborContextChars(storeA, c.neighbor);
        auto q = *f.store->project(storeA);
        EXPECT_EQ(q.topK, c.expectedTopK);
        EXPECT_EQ(q.neighborContextChars, c.expectedNeighbor);
    }
    // Every negative but -1 (the whole document) means automatic, and is stored as that.
    struct BudgetCase {
        std::optional<std::int64_t> given, expected;
    };
    for (const auto& c :
         {BudgetCase{-3, 0}, BudgetCase{std::numeric_limits<std::int64_t>::min(), 0}, BudgetCase{-1, -1},
          BudgetCase{0, 0}, BudgetCase{8000, 8000}, BudgetCase{std::nullopt, std::nullopt}}) {
        f.store->setProjectAnalysisBudget(storeA, c.given);
        EXPECT_EQ(f.store->project(storeA)->analysisBudget, c.expected);
    }
    struct RealCase {
        std::optional<double> given, expected;
    };
    // NaN needs its own case because comparisons with it are false, so a plain clamp can let it
    // through. SQLite stores a bound NaN as NULL, which would read back as unset instead of 0.0.
    for (const auto& c :
         {RealCase{1.7, 1.0}, RealCase{-0.2, 0.0}, RealCase{0.0, 0.0},
          RealCase{std::numeric_limits<double>::quiet_NaN(), 0.0}, RealCase{std::nullopt, std::nullopt}}) {
        f.store->setProjectMinSimilarity(storeA, c.given);
        EXPECT_EQ(f.store->project(storeA)->minSimilarity, c.expected);
    }
    // A hint of nothing but white space counts as no hint; otherwise only the ends are trimmed and
    // inner spaces stay.
    f.store->setProjectSearchHint(storeA, std::string(" \n\t "));
    EXPECT_EQ(f.store->project(storeA)->searchHint, std::nullopt);
    f.store->setProjectSearchHint(storeA, std::string("  find invoices \n"));
    EXPECT_EQ(f.store->project(storeA)->searchHint, "find invoices");
    f.store->setProjectCustomPrompt(storeA, std::string("\n Be brief. "));
    EXPECT_EQ(f.store->project(storeA)->customPrompt, "Be brief.");
    f.store->setProjectAppearance(storeA, std::string("star"), std::nullopt, Data{});
    p = *f.store->project(storeA);
    EXPECT_EQ(p.icon, "star");
    EXPECT_EQ(p.customIconData, std::nullopt);
    // Reading the project gives nullopt for an empty icon, yet the column holds a zero-length blob
    // and not NULL. typeof tells the two apart; no WHERE is needed because the table has a single
    // row.
    EXPECT_EQ(RawDb(f.file()).rows("SELECT typeof(custom_icon), length(custom_icon) FROM projects"), "blob|0");
    f.store->setProjectVaultDeviceSettings(storeA, true, 5);
    f.store->setProjectArchived(storeA, true);
    p = *f.store->project(storeA);
    EXPECT_TRUE(p.vaultBiometricsEnabled && p.archived);
    EXPECT_EQ(p.vaultAutoLockMinutes, 5);

    const std::string gone = "C0000000-0000-4000-8000-000000000003";
    f.store->setProjectArchived(gone, true);  // no row: silently nothing
    // The message is part of what is checked, so the exception is caught by hand. Unlike
    // setProjectArchived above, this setter must report that no row was changed.
    try {
        f.store->setProjectFolderBookmark(gone, Data{1, 2});
        FAIL();
    } catch (const KBStoreError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Nothing was saved: knowledge store " + gone + " no longer exists in the document store.");
    }
}

TEST(ProjectsTest, CanBeParentDropsOwnParentLinks) {
    StoreFixture f;
    f.store->createProject(storeA, kelvane::testing::storeName("A"));
    f.store->createProject(storeB, kelvane::testing::storeName("B"));
    // The link is inserted directly because setParentProjectIds would drop it: storeB has not been
    // marked as a possible parent.
    RawDb(f.file()).exec("INSERT INTO kb_project_parents VALUES ('" + storeA + "', '" + storeB + "', 0);");
    f.store->setProjectCanBeParent(storeA, true);
    EXPECT_EQ(RawDb(f.file()).rows("SELECT count(*) FROM kb_project_parents"), "0");
}

TEST(ProjectsTest, TagUpsertMergesANameThatDiffersOnlyInCase) {
    StoreFixture f;
    f.store->createProject(storeA, kelvane::testing::storeName("A"));
    for (const char* doc : {"d1", "d2"})
        f.store->addDocument(doc, storeA, kelvane::testing::storedName("x.pdf"), KBSourceType::document, 1, "m",
                             std::nullopt, std::nullopt, Date{});
    f.store->upsertTag("B", kelvane::testing::tagName("Invoice"), std::string("#f00"));
    f.store->upsertTag("A", kelvane::testing::tagName("Other"), std::nullopt);
    // d2 carries both tags, so moving the links from B to A would give it A twice; d1 has only B.
    // After the merge each document must have exactly one link to A.
    RawDb(f.file()).exec("INSERT INTO document_tags VALUES ('d1', 'B'), ('d2', 'B'), ('d2', 'A');");
    // The id passed in survives and the other tag with that name goes. The colour also comes from
    // this call, so the #f00 of B is not carried over.
    f.store->upsertTag("A", kelvane::testing::tagName("INVOICE"), std::nullopt);
    RawDb db(f.file());
    EXPECT_EQ(db.rows("SELECT id, name, color FROM tags"), "A|INVOICE|NULL");
    EXPECT_EQ(db.rows("SELECT doc_id, tag_id FROM document_tags ORDER BY doc_id"), "d1|A\nd2|A");
    // Same name, same id: left alone.
    f.store->upsertTag("A", kelvane::testing::tagName("INVOICE"), std::string("#0f0"));
    EXPECT_EQ(db.rows("SELECT id, name, color FROM tags"), "A|INVOICE|#0f0");
    // A merge whose write fails loses nothing: the old tag keeps its name and links.
    f.store->upsertTag("C", kelvane::testing::tagName("Receipt"), std::nullopt);
    // The trigger refuses only the insert of E, so the merge of C into E fails inside the store
    // call and has to be rolled back as a whole.
    RawDb(f.file()).exec(
        "INSERT INTO document_tags VALUES ('d1', 'C');"
        "CREATE TRIGGER refuse BEFORE INSERT ON tags WHEN NEW.id = 'E' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    EXPECT_THROW(f.store->upsertTag("E", kelvane::testing::tagName("receipt"), std::nullopt), KBStoreError);
    EXPECT_EQ(db.rows("SELECT id, name FROM tags WHERE id IN ('C', 'E')"), "C|Receipt");
    EXPECT_EQ(db.rows("SELECT count(*) FROM document_tags WHERE tag_id = 'C'"), "1");
}

TEST(ProjectsTest, BackupCopiesMainDatabaseAndVaultFiles) {
    StoreFixture f;
    f.store->createProject(storeA, kelvane::testing::storeName("A"));
    auto plain = f.store->backupDatabase();
    EXPECT_TRUE(std::filesystem::exists(plain));
    EXPECT_EQ(RawDb(plain).rows("SELECT name FROM projects"), "A");
    // With no vault files present, the backup is a single file and no vault folder is made.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.folder / "Backups"), {}), 1);

    // The -wal file must travel with its database, since it can hold committed pages not yet
    // written back. The -shm file is only an index that SQLite rebuilds, so it is left out like
    // the Finder file.
    for (const char* name : {"a.sqlite", "a.sqlite-wal", "a.sqlite-shm", ".DS_Store"})
        writeFile(f.folder / "vaults" / name, name);
    auto target = f.store->backupDatabase();
    // The 7 characters cut off are the length of \".sqlite\", so a backup X.sqlite has its vault
    // files in X-vaults.
    auto vaults = std::filesystem::path(target.string().substr(0, target.string().size() - 7) + "-vaults");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(vaults)) names.push_back(e.path().filename().string());
    // A directory iterator promises no order, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.sqlite", "a.sqlite-wal"}));
}

TEST(ProjectsTest, ProjectTablesGoingOutOfAndIntoMain) {
    // Each entry pairs a table with the condition that selects the rows of one store, with ?1
    // standing for the project id. Positions are checked too, so inserting a table in the middle
    // shifts the indexes used below.
    auto out = KnowledgeBaseStore::projectTables("main", "vaultcopy");
    auto in = KnowledgeBaseStore::projectTables("vaultcopy", "main");
    // The published list lacks image references: a move would lose them; and the request
    // log, whose questions and answers would stay in the clear.
    EXPECT_EQ(out.size(), 26u);
    // The way back also brings the quick commands written while the store was a vault.
    EXPECT_EQ(in.size(), 26u);
    EXPECT_EQ(in.back(), (std::pair<std::string, std::string>{"custom_commands", "project_id = ?1"}));
    EXPECT_EQ(out[0].first, "tags");
    EXPECT_NE(out[0].second.find("main.kb_todo_tags"), std::string::npos);  // tags used only by to-dos travel too
    EXPECT_NE(std::find_if(in.begin(), in.end(), [](const auto& e) { return e.first == "kb_image_refs"; }), in.end());
    EXPECT_EQ(in[0].first, "kb_documents");
    // On the way back a tag link must pass two tests: its document belongs to the store in the
    // source schema, and its tag exists in main. Otherwise a link could arrive pointing at no tag.
    EXPECT_EQ(in[6].second,
              "doc_id IN (SELECT id FROM vaultcopy.kb_documents WHERE project_id = ?1) AND tag_id IN (SELECT id FROM "
              "main.tags)");
    EXPECT_EQ(out.back(), (std::pair<std::string, std::string>{"api_requests", "project_id = ?1"}));
    EXPECT_NE(std::find(in.begin(), in.end(), std::pair<std::string, std::string>{"api_requests", "project_id = ?1"}),
              in.end());
}

}  // namespace
}  // namespace kelvane::testing
