// Opening, the layout and its migrations, format markers and refusal of unsafe ids.
#include "tests/KelvaneCore/store/StoreTestSupport.h"
#include "KelvaneCore/extraction/Stichwortform.h"
#include "tests/support/StoredNames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kelvane::testing {
namespace {

// Opens new, old and deliberately unfit store files and checks what the store makes of them. The
// tests prepare a file with RawDb, which works on SQLite past the store, then let a store call
// open it and read the result again through RawDb. The first call that needs the file opens it, so
// listProjects alone is enough to run the migrations. Raw connections sit in blocks of their own
// where the store opens the file afterwards, so that they are closed by then. The later tests
// cover the markers in kb_meta and the form of store ids.
TEST(SchemaTest, EmptyFolderGetsFullLayoutAndSecondOpenChangesNothing) {
    StoreFixture f;
    f.store->openIfNeeded();
    ASSERT_TRUE(std::filesystem::exists(f.file()));
    struct Expected {
        const char* table;
        int columns;
    };
    // These counts pin the layout: a change that adds a column to a table has to raise its number
    // here.
    const Expected tables[] = {
        {"kb_meta", 2},
        {"projects", 26},
        {"kb_project_parents", 3},
        {"kb_documents", 34},
        {"kb_chunks", 8},
        {"chat_sessions", 6},
        {"chat_messages", 17},
        {"custom_commands", 5},
        {"api_requests", 18},
        {"kb_folders", 10},
        {"kb_smart_searches", 6},
        {"kb_project_fields", 5},
        {"kb_document_fields", 3},
        {"kb_todo_lists", 5},
        {"kb_todos", 14},
        {"kb_todo_tags", 2},
        {"kb_drafts", 14},
        {"kb_draft_sections", 10},
        {"kb_doc_templates", 13},
        {"kb_draft_turns", 12},
        {"kb_draft_fields", 9},
        {"tags", 4},
        {"document_tags", 2},
        {"document_notes", 3},
        {"kb_document_rows", 5},
        {"document_annotations", 8},
        {"document_deadlines", 7},
        {"kb_document_versions", 12},
        {"kb_version_chunks", 7},
        {"kb_image_refs", 2},
        {"kb_fts", 2},
    };
    {
        RawDb db(f.file());
        for (const auto& t : tables)
            EXPECT_EQ(db.rows(std::string("SELECT count(*) FROM pragma_table_info('") + t.table + "')"),
                      std::to_string(t.columns))
                << t.table;
        EXPECT_EQ(db.rows("SELECT value FROM kb_meta WHERE key = 'schema_version'"), "2");
        EXPECT_EQ(db.rows("SELECT value FROM kb_meta WHERE key = 'fts_form'"), std::to_string(Stichwortform::version));
        EXPECT_EQ(db.rows("SELECT count(*) FROM projects"), "0");
        // SQLite keeps WAL mode in the file itself, which is why this second connection sees it.
        EXPECT_EQ(db.rows("PRAGMA journal_mode"), "wal");
        EXPECT_EQ(db.rows("SELECT sql LIKE '%unicode61 remove_diacritics 2%' FROM sqlite_master WHERE name = 'kb_fts'"),
                  "1");
    }
    // A second open has to recognise the finished layout; a step that ran again and altered the
    // schema would show in the dump.
    const std::string before = schemaDump(f.file());
    f.reopen();
    f.store->openIfNeeded();
    EXPECT_EQ(schemaDump(f.file()), before);
}

// An older file: no store table rows, documents and chats without a store.
void writeOldFixture(const std::filesystem::path& file, bool withStores) {
    std::filesystem::create_directories(file.parent_path());
    RawDb db(file);
    ASSERT_EQ(db.exec(R"SQL(
        CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at REAL NOT NULL);
        CREATE TABLE kb_documents (id TEXT PRIMARY KEY, filename TEXT NOT NULL,
            source_type TEXT NOT NULL CHECK (source_type IN ('document','qa')), byte_size INTEGER NOT NULL DEFAULT 0,
            added_at REAL NOT NULL, embedding_model TEXT NOT NULL, chunk_count INTEGER NOT NULL DEFAULT 0);
        CREATE TABLE kb_chunks (id INTEGER PRIMARY KEY AUTOINCREMENT,
            doc_id TEXT NOT NULL REFERENCES kb_documents(id) ON DELETE CASCADE, seq INTEGER NOT NULL, page INTEGER,
            text TEXT NOT NULL, embedding BLOB NOT NULL, embedding_dim INTEGER NOT NULL);
        CREATE TABLE chat_sessions (id TEXT PRIMARY KEY, title TEXT NOT NULL, created_at REAL NOT NULL,
            updated_at REAL NOT NULL);
        CREATE TABLE chat_messages (id TEXT PRIMARY KEY,
            session_id TEXT NOT NULL REFERENCES chat_sessions(id) ON DELETE CASCADE,
            role TEXT NOT NULL CHECK (role IN ('user','assistant')), text TEXT NOT NULL, sources_json TEXT,
            created_at REAL NOT NULL);
        INSERT INTO kb_documents VALUES ('d1', 'Bericht.v2.pdf', 'document', 10, 100, 'm', 1),
                                        ('d2', 'Notiz.txt', 'document', 10, 200, 'm', 1);
        INSERT INTO kb_chunks (doc_id, seq, text, embedding, embedding_dim) VALUES ('d1', 0, 'Jahresbericht', x'', 0),
                                                                                   ('d2', 0, 'Einkauf', x'', 0);
        INSERT INTO chat_sessions VALUES ('s1', 'Old chat', 1, 1);
    )SQL"),
              SQLITE_OK);
    // Newer goes in first but has the later creation time, 200 against 100, so the order of
    // insertion and the age point to different stores.
    if (withStores) {
        ASSERT_EQ(db.exec("INSERT INTO projects VALUES ('B0000000-0000-4000-8000-000000000002', 'Newer', 200),"
                          "('A0000000-0000-4000-8000-000000000001', 'Older', 100);"),
                  SQLITE_OK);
    }
}

TEST(SchemaTest, OldFileWithoutStoresGetsFirstProjectWithOneChat) {
    StoreFixture f;
    writeOldFixture(f.file(), false);
    auto stores = f.store->listProjects();
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_EQ(stores[0].name, "My First Project");
    EXPECT_TRUE(KnowledgeBaseStore::isValidStoreId(stores[0].id));
    RawDb db(f.file());
    // The file already had the chat s1; leaving it out shows the one chat that came with the new
    // project.
    EXPECT_EQ(db.rows("SELECT title FROM chat_sessions WHERE id <> 's1'"), "New Chat");
    // IS NOT also counts rows whose project_id is NULL. With <> the comparison would be NULL for
    // them, and documents left without a store would go unnoticed.
    EXPECT_EQ(db.rows("SELECT count(*) FROM kb_documents WHERE project_id IS NOT '" + stores[0].id + "'"), "0");
    EXPECT_EQ(db.rows("SELECT count(*) FROM chat_sessions WHERE project_id IS NOT '" + stores[0].id + "'"), "0");
    EXPECT_EQ(db.rows("SELECT value FROM kb_meta WHERE key = 'schema_version'"), "2");
    // The empty keyword index was filled from the sections, titles without their last extension.
    EXPECT_EQ(db.rows("SELECT title, text FROM kb_fts ORDER BY rowid"), "Bericht.v2|Jahresbericht\nNotiz|Einkauf");
}

// Before the reading mark, a row without sections was either unread or read without text:
// each is read once more, after which the mark tells them apart. Only the first open marks.
TEST(SchemaTest, RowsWithoutSectionsFromBeforeTheReadingMarkWaitForOneMoreReading) {
    StoreFixture f;
    writeOldFixture(f.file(), false);
    {
        RawDb db(f.file());
        // Neither d3 nor q1 has a section. They differ in type, and only the document d3 is due to
        // be read again.
        ASSERT_EQ(db.exec("INSERT INTO kb_documents VALUES ('d3', 'Leer.pdf', 'document', 10, 300, 'm', 0),"
                          "('q1', 'Frage?', 'qa', 10, 400, 'm', 0);"),
                  SQLITE_OK);
    }
    f.store->listProjects();
    {
        RawDb db(f.file());
        EXPECT_EQ(db.rows("SELECT id, index_pending FROM kb_documents ORDER BY id"), "d1|0\nd2|0\nd3|1\nq1|0");
    }
    // Ends d3's wait without giving it a section, so on the next open it still looks like a row
    // from before the mark. It must stay at 0, or every open would ask for the reading again.
    f.store->setIndexFinished("d3");
    f.reopen();
    f.store->listProjects();
    RawDb db(f.file());
    EXPECT_EQ(db.rows("SELECT index_pending FROM kb_documents WHERE id = 'd3'"), "0");
}

TEST(SchemaTest, AnOldFileGetsTheIndexesAnUploadsLookupsAndTheListsGoThrough) {
    StoreFixture f;
    writeOldFixture(f.file(), true);
    {
        // What an earlier program left: a listing index without the id.
        RawDb old(f.file());
        ASSERT_EQ(old.exec("CREATE INDEX idx_kb_documents_listing ON kb_documents(source_type, added_at)"), SQLITE_OK);
    }
    f.store->listProjects();
    RawDb db(f.file());
    // Each of an upload's lookups, a page or the next piece of a list and its count, with a
    // store named or over every store, reads through an index in the order served instead of
    // every row and a sort.
    struct Lookup {
        const char* sql;
        const char* index;
    };
    // The queries with OFFSET fetch a page by position, those with (added_at, id) < (5, 'x')
    // continue after the last row seen. The id settles the order between equal added_at values, so
    // it has to be part of the index as well; otherwise SQLite would need to sort.
    const Lookup lookups[] = {
        {"SELECT id FROM kb_documents WHERE project_id = 'p' AND source_type = 'document' AND content_hash = 'h' "
         "AND missing_since IS NULL AND duplicate_of IS NULL AND id <> '' ORDER BY added_at DESC LIMIT 1",
         "idx_kb_documents_hash"},
        {"SELECT id FROM kb_documents WHERE project_id = 'p' AND source_type = 'document' AND filename = 'a.txt' AND "
         "folder_id IS NULL AND source_url IS NULL ORDER BY added_at DESC LIMIT 1",
         "idx_kb_documents_name"},
        {"SELECT id FROM kb_documents WHERE project_id = 'p' AND source_type = 'document' AND source_url = 'u' AND "
         "id <> '' ORDER BY added_at DESC",
         "idx_kb_documents_url"},
        {"SELECT id FROM kb_documents WHERE project_id = 'p' AND source_type = 'document' ORDER BY added_at DESC, "
         "id DESC LIMIT 100 OFFSET 0",
         "idx_kb_documents_store_order"},
        {"SELECT id FROM kb_documents WHERE source_type = 'document' ORDER BY added_at DESC, id DESC LIMIT 100 "
         "OFFSET 19900",
         "idx_kb_documents_order"},
        {"SELECT id FROM kb_documents WHERE project_id = 'p' AND source_type = 'qa' AND (added_at, id) < (5, 'x') "
         "ORDER BY added_at DESC, id DESC LIMIT 500",
         "idx_kb_documents_store_order"},
        {"SELECT id FROM kb_documents WHERE source_type = 'qa' AND (added_at, id) < (5, 'x') ORDER BY added_at DESC, "
         "id DESC LIMIT 500",
         "idx_kb_documents_order"},
        {"SELECT id FROM kb_documents WHERE project_id = 'p' AND source_type = 'document' AND folder_id IS NULL AND "
         "name_fold = 'a.txt'",
         "idx_kb_documents_name_fold"},
        // Any of the store's indexes counts its documents.
        {"SELECT count(*) FROM kb_documents WHERE project_id = 'p' AND source_type = 'document'", "idx_kb_documents_"},
        {"SELECT count(*) FROM kb_documents WHERE source_type = 'document'", "idx_kb_documents_order"},
        {"SELECT id, read_failure FROM kb_documents WHERE read_failure IS NOT NULL", "idx_kb_documents_read_failure"},
    };
    for (const auto& lookup : lookups) {
        SCOPED_TRACE(lookup.sql);
        const std::string plan = db.rows(std::string("EXPLAIN QUERY PLAN ") + lookup.sql);
        // The name is searched as a beginning, so the entry idx_kb_documents_ accepts each index
        // with that prefix. The word INDEX matches ordinary and covering indexes alike.
        EXPECT_NE(plan.find(std::string(" INDEX ") + lookup.index), std::string::npos) << plan;
        // SQLite names a temporary B-tree in the plan when it has to sort the rows itself.
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    }
    // The store's order index begins with the former listing index, which goes.
    EXPECT_EQ(db.rows("SELECT count(*) FROM sqlite_master WHERE name = 'idx_kb_documents_listing'"), "0");
}

TEST(SchemaTest, OldestOfTwoStoresAdoptsStorelessRows) {
    StoreFixture f;
    writeOldFixture(f.file(), true);
    EXPECT_EQ(f.store->listProjects().size(), 2u);
    RawDb db(f.file());
    // DISTINCT leaves a single line only if every document got the same store, the one created at
    // 100; a document still without one would add a second line.
    EXPECT_EQ(db.rows("SELECT DISTINCT project_id FROM kb_documents"), "A0000000-0000-4000-8000-000000000001");
    EXPECT_EQ(db.rows("SELECT project_id FROM chat_sessions"), "A0000000-0000-4000-8000-000000000001");
    // Only s1: the New Chat comes with a newly made first project, not with stores that were there
    // before.
    EXPECT_EQ(db.rows("SELECT count(*) FROM chat_sessions"), "1");
}

TEST(SchemaTest, FailedStepClosesTheConnectionAndTheNextOpenRetries) {
    StoreFixture f;
    std::filesystem::create_directories(f.folder);
    {
        RawDb db(f.file());
        // A group whose first column exists must still get its other columns; a view
        // where a table belongs makes a later step fail.
        db.exec(
            "CREATE TABLE projects (id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at REAL NOT NULL, icon TEXT);"
            "CREATE VIEW kb_folders AS SELECT 1 AS id;");
    }
    // The second attempt shows that a failed open is not remembered as done: the same store object
    // has to try the steps again and meet the same error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            f.store->listProjects();
            FAIL() << "open should fail";
        } catch (const KBStoreError& e) {
            EXPECT_EQ(e.kind(), KBStoreError::Case::sqlError);
        }
    }
    {
        RawDb db(f.file());
        ASSERT_EQ(db.exec("DROP VIEW kb_folders;"), SQLITE_OK);  // possible only with no writer holding it open
    }
    EXPECT_NO_THROW(f.store->listProjects());
    RawDb db(f.file());
    // icon was there from the start, color and custom_icon were not. A migration that checked only
    // the first column of the group would skip both.
    EXPECT_EQ(db.rows("SELECT group_concat(name) FROM pragma_table_info('projects') WHERE name IN "
                      "('icon','color','custom_icon')"),
              "icon,color,custom_icon");
    EXPECT_EQ(db.rows("SELECT value FROM kb_meta WHERE key = 'schema_version'"), "2");
}

TEST(SchemaTest, FtsFormMarkerDecidesWhetherRowsAreRewritten) {
    struct Case {
        std::optional<std::string> marker;
        const char* stored;  // the row as an earlier version wrote it
        bool rewritten;
    };
    // Form 1 and unreadable or absent markers come with the text as it was, forms 2 to 4 with
    // every Japanese character set apart by spaces; both have to end in the same row. The last
    // case writes the current version with a plus sign, which still counts as current, so its row
    // is left alone.
    const Case cases[] = {
        {"1", "東京タワー and more", true},
        {"x", "東京タワー and more", true},
        {"", "東京タワー and more", true},
        {std::nullopt, "東京タワー and more", true},
        {"2", " 東  京  タ  ワ  ー  and more", true},
        {"3", " 東  京  タ  ワ  ー  and more", true},
        {"4", " 東  京  タ  ワ  ー  and more", true},
        {"+" + std::to_string(Stichwortform::version), " 東  京  タ  ワ  ー  and more", false},
    };
    for (const auto& c : cases) {
        const std::string label = c.marker ? *c.marker : "(none)";
        StoreFixture f;
        f.store->openIfNeeded();
        {
            RawDb db(f.file());
            // A row without its section keeps its own text; rows in other scripts stay.
            db.exec(std::string("INSERT INTO kb_fts(rowid, title, text) VALUES (7, '東京', '") + c.stored + "');");
            db.exec("INSERT INTO kb_fts(rowid, title, text) VALUES (8, 'Plan', 'nur Deutsch');");
            db.exec("DELETE FROM kb_meta WHERE key = 'fts_form';");
            if (c.marker) db.exec("INSERT INTO kb_meta VALUES ('fts_form', '" + *c.marker + "');");
        }
        f.reopen();
        f.store->openIfNeeded();
        // The rewriting may still run after openIfNeeded has returned. This waits up to 1000 × 10
        // ms, about 10 seconds, and leaves it to the check below to fail if it is not done.
        for (int i = 0; i < 1000 && f.store->keywordFormPending(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(f.store->keywordFormPending()) << label;
        RawDb db(f.file());
        // Compared word by word: how many spaces stand between two words does not count.
        std::string row = db.rows("SELECT title, text FROM kb_fts WHERE rowid = 7");
        for (std::size_t at; (at = row.find("  ")) != std::string::npos;) row.erase(at, 1);
        // A rewritten run of Japanese characters becomes its overlapping pairs: the five
        // characters 東京タワー give the four pairs 東京, 京タ, タワ and ワー. They stand in place of the run
        // and once more at the end of the column. The title 東京 has a single pair, hence the same
        // word twice. For a row that must stay, the comparison has to come out false.
        EXPECT_EQ(row == " 東京 東京| 東京 京タ タワ ワー and more 東京 京タ タワ ワー", c.rewritten)
            << label << ": " << row;
        EXPECT_EQ(db.rows("SELECT title, text FROM kb_fts WHERE rowid = 8"), "Plan|nur Deutsch") << label;
        // A marker that counts as current is kept as written, plus sign included. Cases that are
        // not rewritten must therefore have a marker, since it is dereferenced here.
        EXPECT_EQ(db.rows("SELECT value FROM kb_meta WHERE key = 'fts_form'"),
                  c.rewritten ? std::to_string(Stichwortform::version) : *c.marker)
            << label;
        // The cursor entry may not stay in the file once the pass has finished.
        EXPECT_EQ(db.rows("SELECT count(*) FROM kb_meta WHERE key = 'fts_form_cursor'"), "0") << label;
    }
}

TEST(SchemaTest, IndexFormatAndEmbeddingModelMarkers) {
    struct Case {
        std::optional<std::string> stored;
        int format;
    };
    // Whole numbers are taken with or without a plus sign. A missing, empty or non-numeric value
    // falls back to 1, and so does one too large for a 64-bit integer.
    const Case cases[] = {{std::nullopt, 1}, {"2", 2}, {"+3", 3}, {"abc", 1}, {"", 1}, {"99999999999999999999", 1}};
    for (const auto& c : cases) {
        StoreFixture f;
        f.store->openIfNeeded();
        if (c.stored) RawDb(f.file()).exec("INSERT INTO kb_meta VALUES ('index_format', '" + *c.stored + "');");
        EXPECT_EQ(f.store->indexFormat(), c.format) << (c.stored ? *c.stored : "(none)");
    }
    StoreFixture f;
    EXPECT_EQ(f.store->indexedEmbeddingModel(), std::nullopt);
    f.store->setIndexedEmbeddingModel("e5-small");
    EXPECT_EQ(f.store->indexedEmbeddingModel(), "e5-small");
    // Recording the model has to leave the current format recorded too, without a separate call.
    EXPECT_EQ(f.store->indexFormat(), KnowledgeBaseStore::currentIndexFormat);
}

TEST(SchemaTest, StoreIdsThatAreNoUuidAreRefusedBeforeAnyFileIsTouched) {
    StoreFixture f;
    // As part of a path this id would lead out of the folder meant for it.
    const std::string hostile = "../KnowledgeBase";
    // Passes only for a KBStoreError with this kind and message; any other exception leaves the
    // lambda and fails the test.
    auto refused = [&](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "accepted";
        } catch (const KBStoreError& e) {
            EXPECT_EQ(e.kind(), KBStoreError::Case::sqlError);
            EXPECT_NE(std::string(e.what()).find("is not a valid identifier"), std::string::npos);
        }
    };
    refused([&] { f.store->createProject(hostile, kelvane::testing::storeName("x")); });
    refused([&] { f.store->upsertProject(hostile, kelvane::testing::storeName("x"), Date{}, std::nullopt); });
    refused([&] { f.store->vaultFilePath(hostile); });
    EXPECT_FALSE(std::filesystem::exists(f.folder));  // not even the main database was created
    refused([&] { f.store->openVault(hostile, TestVaultOpener{}); });
    refused([&] { f.store->setVaultBundle(VaultKeyBundle{}, hostile); });
    EXPECT_FALSE(std::filesystem::exists(f.folder));
    // Hex digits may be of either case. G is no hex digit, and the trailing slash shows that the
    // whole string has to match, not just its beginning.
    EXPECT_TRUE(KnowledgeBaseStore::isValidStoreId("a0000000-0000-4000-8000-00000000000F"));
    EXPECT_FALSE(KnowledgeBaseStore::isValidStoreId("A0000000-0000-4000-8000-00000000000G"));
    EXPECT_FALSE(KnowledgeBaseStore::isValidStoreId("A0000000-0000-4000-8000-000000000001/"));
}

}  // namespace
}  // namespace kelvane::testing
