// Document rows, sections, their keyword rows and cache entries, and the routing of
// document operations between the main database and vault databases.
#include "tests/KelvaneCore/store/StoreTestSupport.h"
#include "tests/support/StoredNames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace kelvane::testing {
namespace {

// storeA stays an ordinary store throughout, while several tests turn storeB into a vault with a
// database file of its own. Using both shows whether an operation reached the right database.
const std::string storeA = "A0000000-0000-4000-8000-000000000001";
const std::string storeB = "B0000000-0000-4000-8000-000000000002";

Date at(double seconds) {
    return dateFromSeconds(seconds);
}

// Tests start with two empty stores and act through the store object. They then compare its
// listings, cache and errors with rows read by RawDb on a separate connection, which sees only
// committed data. Tests about vaults first save a key bundle for storeB and then open it, or mark
// it as a vault and leave it locked.
struct DocumentsTest : ::testing::Test, StoreFixture {
    void SetUp() override {
        store->createProject(storeA, kelvane::testing::storeName("A"));
        store->createProject(storeB, kelvane::testing::storeName("B"));
    }
    // Without addedAt documents share the time 100. Listings are sorted by time, so tests that
    // check an order have to pass distinct times.
    void add(const std::string& id, const std::string& project, const std::string& filename, double addedAt = 100) {
        store->addDocument(id, project, kelvane::testing::storedName(filename), KBSourceType::document, 10, "m",
                           std::nullopt, std::nullopt, at(addedAt));
    }
};

TEST_F(DocumentsTest, InsertChunksWritesRowsKeywordRowsCountAndCacheInOneGo) {
    add("d1", storeA, "a.b.pdf");
    // An empty list counts as a loaded cache, unlike no cache at all, so the entries insertChunks
    // adds can be seen afterwards.
    store->setEmbeddingCache(std::vector<CachedEmbedding>{});
    // The three sections cover a vector with a page, no vector, and a negative seq. Only two
    // headings are passed with them, so the last section is stored with a NULL heading path.
    std::vector<KnowledgeBaseStore::ChunkInput> input{
        {0, 1, "first", {1.0f, -2.0f}}, {1, std::nullopt, "second", {}}, {-3, std::nullopt, "marked", {0.5f}}};
    store->insertChunks("d1", storeA, input, {std::string("Intro"), std::nullopt});
    RawDb db(file());
    EXPECT_EQ(db.rows("SELECT chunk_count FROM kb_documents WHERE id = 'd1'"), "3");
    // Vectors are stored as little-endian 32-bit floats: 1.0 is 3F800000 and appears as 0000803F,
    // -2.0 is C0000000 and appears as 000000C0, which makes 8 bytes for dimension 2. A missing
    // vector is an empty blob with length 0, not NULL. Sorting by id gives the order of insertion;
    // sorting by seq would put -3 first.
    EXPECT_EQ(db.rows("SELECT seq, page, embedding_dim, length(embedding), hex(embedding), heading_path FROM kb_chunks "
                      "ORDER BY id"),
              "0|1|2|8|0000803F000000C0|Intro\n1|NULL|0|0||NULL\n-3|NULL|1|4|0000003F|NULL");
    // A keyword row shares its rowid with the section's id, and the join depends on that. The
    // title loses only the last extension, so a.b.pdf becomes a.b.
    EXPECT_EQ(db.rows("SELECT DISTINCT f.title FROM kb_fts f JOIN kb_chunks c ON c.id = f.rowid"), "a.b");
    auto cache = store->embeddingCache();
    ASSERT_TRUE(cache);
    ASSERT_EQ(cache->size(), 2u);  // the section without a vector has no entry
    EXPECT_EQ((*cache)[0].vector, (std::vector<float>{1.0f, -2.0f}));
    EXPECT_EQ((*cache)[0].priority, KBSearchPriority::normal);
    // The second cache entry comes from the third section, because the one without a vector was
    // skipped. Its negative seq gives it high priority in search, where the ordinary section has
    // normal.
    EXPECT_EQ((*cache)[1].seq, -3);
    EXPECT_EQ((*cache)[1].priority, KBSearchPriority::high);
    // An empty insert leaves the stored count alone; it doesn't set it to 0.
    store->insertChunks("d1", storeA, {}, {});
    EXPECT_EQ(RawDb(file()).rows("SELECT chunk_count FROM kb_documents WHERE id = 'd1'"), "3");
}

TEST_F(DocumentsTest, InsertChunksForMissingDocumentRollsBackEverything) {
    store->setEmbeddingCache(std::vector<CachedEmbedding>{});
    // No document has the id "nope", so the insert must fail as a whole: no sections, no keyword
    // rows, and no entries in the cache in memory, which a database rollback alone wouldn't undo.
    EXPECT_THROW(store->insertChunks("nope", storeA, chunks({"x", "y"}), {}), KBStoreError);
    RawDb db(file());
    EXPECT_EQ(db.rows("SELECT (SELECT count(*) FROM kb_chunks), (SELECT count(*) FROM kb_fts)"), "0|0");
    EXPECT_EQ(store->embeddingCache()->size(), 0u);
    // A transaction still open after the exception would get in the way of later calls on this
    // connection.
    EXPECT_NO_THROW(store->listProjects());  // no transaction left open
}

TEST_F(DocumentsTest, RenameDeleteAndReindexKeepKeywordRowsInStep) {
    add("d1", storeA, "old.pdf");
    store->insertChunks("d1", storeA, chunks({"content"}), {});
    // The -1 is the seq this section gets. Negative seqs mark sections that don't come from the
    // file's content, and the reindex below has to spare them.
    store->insertChunks("d1", storeA, chunks({"note"}, -1), {});
    // This overload takes no store id, so the document is found by its own id alone.
    store->renameDocument("d1", kelvane::testing::storedName("new.name.txt"));
    RawDb db(file());
    EXPECT_EQ(db.rows("SELECT DISTINCT title FROM kb_fts"), "new.name");
    store->renameDocument("missing", kelvane::testing::storedName("x.txt"));  // no row: nothing changes

    store->setEmbeddingCache(std::vector<CachedEmbedding>{});
    // Reindexing clears the content but keeps the document row. The section with seq -1 survives
    // with its keyword row, yet chunk_count goes to 0 and isn't a count of the rows that remain.
    store->prepareDocumentForReindex("d1", storeA, "again.pdf", 5, "m2", std::string("h"));
    EXPECT_EQ(db.rows("SELECT filename, byte_size, embedding_model, content_hash, chunk_count FROM kb_documents"),
              "again.pdf|5|m2|h|0");
    EXPECT_EQ(db.rows("SELECT group_concat(seq) FROM kb_chunks"), "-1");
    EXPECT_EQ(db.rows("SELECT count(*) FROM kb_fts"), "1");
    // The cache is dropped as a whole here, where insertChunks extends it. Otherwise it could go
    // on serving vectors of sections that were removed.
    EXPECT_FALSE(store->embeddingCache());

    // Deleting, unlike reindexing, also takes the section with the negative seq.
    store->deleteDocument("d1");
    EXPECT_EQ(db.rows("SELECT (SELECT count(*) FROM kb_documents), (SELECT count(*) FROM kb_chunks), (SELECT count(*) "
                      "FROM kb_fts)"),
              "0|0|0");
}

TEST_F(DocumentsTest, ListingReadsEveryFieldNewestFirstAndFilters) {
    // The times 100, 300 and 200 differ from the order of adding, so the expected listing qa1,
    // other, old can only come from sorting by time.
    add("old", storeA, "old.pdf", 100);
    store->addDocument("qa1", storeA, kelvane::testing::storedName("Q"), KBSourceType::qa, 0, "m", std::string("hash"),
                       std::string("https://x"), at(300));
    add("other", storeB, "b.pdf", 200);
    // Neighbouring text fields get different values, "invoice" for the type and "letter" for the
    // kind, so two swapped columns would show up in the checks below.
    store->setDocumentDetails("old", {std::string("invoice"), std::string("letter"), 3, std::string("all"),
                                      std::vector<std::string>{"p1", "p2"}, std::string("{}"), 4, std::string("Ann")});
    store->setDocumentStatus("old", std::string("done"));
    store->setSuggestionDismissed("old", true);
    store->setBelegdaten("old", std::string("{\"a\":1}"));
    store->setDocumentSource("old", std::string("/x/old.pdf"), 42);
    store->setDocumentMissing("old", at(500));
    store->setStoredFile("old", std::string("stored"), std::string("pdf"));
    store->setDocumentDuplicate("old", std::string("other"));
    store->createFolder(storeA, std::nullopt, kelvane::testing::folderName("F1"), "f1", at(50), std::nullopt,
                        std::nullopt, {}, std::nullopt);
    store->setDocumentFolder("old", std::string("f1"));
    // The second entry has three parts and isn't a name and value pair. Reading must drop that
    // entry alone and keep Sender/Bank.
    RawDb(file()).exec(
        "UPDATE kb_documents SET auto_attrs = '[[\"Sender\",\"Bank\"],[\"a\",\"b\",\"c\"]]' WHERE id = 'old'");

    auto all = store->listDocuments(std::nullopt, std::nullopt);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].id, "qa1");
    EXPECT_EQ(all[0].sourceType, KBSourceType::qa);
    EXPECT_EQ(all[0].contentHash, "hash");
    EXPECT_EQ(all[2].id, "old");
    const KBDocument& d = all[2];
    EXPECT_EQ(d.projectId, storeA);
    EXPECT_EQ(d.docType, "invoice");
    EXPECT_EQ(d.kind, "letter");
    EXPECT_EQ(d.pageCount, 3);
    EXPECT_EQ(d.extractedFieldsJSON, "{}");
    EXPECT_EQ(d.fieldsVersion, 4);
    EXPECT_EQ(d.creatorName, "Ann");
    EXPECT_EQ(d.status, "done");
    EXPECT_TRUE(d.suggestionDismissed);
    EXPECT_EQ(d.belegJSON, "{\"a\":1}");
    EXPECT_EQ(d.sourcePath, "/x/old.pdf");
    EXPECT_EQ(d.inode, 42);
    EXPECT_EQ(d.missingSince, at(500));
    EXPECT_EQ(d.storedName, "stored");
    EXPECT_EQ(d.storedExt, "pdf");
    EXPECT_EQ(d.duplicateOf, "other");
    EXPECT_EQ(d.folderId, "f1");
    EXPECT_EQ(d.autoAttributes, (std::vector<KBAttribute>{{"Sender", "Bank"}}));
    // storeA holds two documents, but qa1 is a question-answer pair, so the type filter leaves
    // one.
    EXPECT_EQ(store->listDocuments(storeA, KBSourceType::document).size(), 1u);
    EXPECT_EQ(store->listDocuments(storeB, std::nullopt).size(), 1u);
    RawDb(file()).exec("UPDATE kb_documents SET source_type = 'document' WHERE id = 'qa1'");
    auto text = store->documentText("old");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->text, "all");
    EXPECT_EQ(text->pageTexts, (std::vector<std::string>{"p1", "p2"}));
}

TEST_F(DocumentsTest, BookkeepingRules) {
    add("d1", storeA, "d.pdf", 100);
    add("img", storeA, "i.png", 200);
    add("img2", storeA, "j.png", 300);
    // The call returns the new counter value, starting at 1. An unknown id gives 0 and no
    // exception, so 0 means that nothing was counted.
    EXPECT_EQ(store->bumpFileRevision("d1"), 1);
    EXPECT_EQ(store->bumpFileRevision("d1"), 2);
    EXPECT_EQ(store->bumpFileRevision("nobody"), 0);

    store->setDocumentMissing("d1", at(1000));
    // The second mark must not move the date, or a file found missing again and again would never
    // reach the end of its grace period. d1 is at index 2 because it is the oldest of the three.
    store->setDocumentMissing("d1", at(2000));
    EXPECT_EQ(store->listDocuments(storeA, std::nullopt)[2].missingSince, at(1000));
    // Clearing the mark ends the first absence, so the next one counts from 3000 and not from
    // 1000.
    store->setDocumentMissing("d1", std::nullopt);
    store->setDocumentMissing("d1", at(3000));
    // The limit is inclusive: a document expires exactly missingGrace seconds after its mark, and
    // one second earlier it is still kept.
    EXPECT_EQ(store->expiredMissingDocumentIds(at(3000 + KnowledgeBaseStore::missingGrace)),
              std::vector<std::string>{"d1"});
    EXPECT_TRUE(store->expiredMissingDocumentIds(at(3000 + KnowledgeBaseStore::missingGrace - 1)).empty());
    // A document that was not marked missing doesn't expire, however late it gets.
    EXPECT_FALSE(KnowledgeBaseStore::missingIsExpired(std::nullopt, at(1e9)));

    // img is named twice but stored once, so the table holds two references, which is the count
    // checked after the failed replacement.
    store->setImageReferences("d1", {"img", "img", "img2"});
    EXPECT_EQ(store->pagesReferencing("img"), std::vector<std::string>{"d1"});
    // A failing replacement keeps the old references.
    EXPECT_THROW(store->setImageReferences("d1", {"img", "not-a-document"}), KBStoreError);
    EXPECT_EQ(RawDb(file()).rows("SELECT count(*) FROM kb_image_refs"), "2");
    store->setImageReferences("d1", {});
    EXPECT_TRUE(store->pagesReferencing("img").empty());

    store->setModellauskunft("d1", std::string("letter"), std::string("{}"), 1);
    // A missing kind means "keep what is there": "letter" stays, while the fields and their
    // version are replaced.
    store->setModellauskunft("d1", std::nullopt, std::string("{\"x\":1}"), 2);
    EXPECT_EQ(RawDb(file()).rows("SELECT doc_kind, extracted_fields, fields_version FROM kb_documents WHERE id = 'd1'"),
              "letter|{\"x\":1}|2");
    // A NULL text reads as an empty string and undecodable page texts read as absent, so a damaged
    // row still gives a result. Only an unknown document gives no result at all.
    RawDb(file()).exec("UPDATE kb_documents SET extracted_text = NULL, page_texts = 'not json' WHERE id = 'd1'");
    EXPECT_EQ(store->documentText("d1"), (KBDocumentText{"", std::nullopt}));
    EXPECT_EQ(store->documentText("nobody"), std::nullopt);
}

TEST_F(DocumentsTest, LockedVaultRefusesWritesAndReadsNothing) {
    // The flag is set behind the store's back, so the store is reopened to read it. As no key was
    // given after that, storeB is a locked vault.
    RawDb(file()).exec("UPDATE projects SET is_vault = 1 WHERE id = '" + storeB + "'");
    reopen();
    // A locked vault must not stand in the way of writes to an ordinary store.
    add("d1", storeA, "plain.pdf");
    try {
        add("v1", storeB, "secret.pdf");
        FAIL() << "a locked vault took a document";
    } catch (const KBStoreError& e) {
        EXPECT_STREQ(e.what(), "Document store error: This vault is locked.");
    }
    EXPECT_THROW(store->insertChunks("v1", storeB, chunks({"x"}), {}), KBStoreError);
    EXPECT_THROW(store->createSession("s", storeB, "t", std::nullopt), KBStoreError);
    // Reads of a locked vault return nothing, where writes throw. Lists and searches can thus
    // include it without handling an error.
    EXPECT_TRUE(store->listDocuments(storeB, std::nullopt).empty());
    EXPECT_TRUE(store->keywordRanking(storeB, "secret", false).empty());
    // The one row is plain.pdf. A second would mean that the refused document had ended up
    // unencrypted in the main database.
    EXPECT_EQ(RawDb(file()).rows("SELECT count(*) FROM kb_documents"), "1");
}

TEST_F(DocumentsTest, OpenVaultHoldsItsStoreAndIsReachedByDocumentId) {
    // The bundle has to be saved before openVault, because opening uses the keys it holds for this
    // store.
    store->setVaultBundle(VaultKeyBundle{}, storeB);
    EXPECT_TRUE(store->vaultBundle(storeB).has_value());
    store->openVault(storeB, TestVaultOpener{});
    add("main1", storeA, "m.pdf", 100);
    add("vault1", storeB, "v.pdf", 200);
    store->insertChunks("vault1", storeB, chunks({"geheim"}), {});
    {
        RawDb vault(store->vaultFilePath(storeB), testVaultKey);
        EXPECT_EQ(vault.rows("SELECT id FROM kb_documents"), "vault1");
        // Section ids in the vault lie above 2^43, that is 8,796,093,022,208, far from the low
        // numbers a new SQLite table hands out. Sections from both databases can therefore be told
        // apart by id.
        EXPECT_GT(std::stoll(vault.rows("SELECT id FROM kb_chunks")), std::int64_t{1} << 43);
    }
    EXPECT_EQ(RawDb(file()).rows("SELECT id FROM kb_documents"), "main1");
    // Without the key the vault file can't be read, and RawDb reports that as "<error>".
    EXPECT_EQ(RawDb(store->vaultFilePath(storeB)).rows("SELECT count(*) FROM kb_documents"), "<error>");

    // A listing without a store id joins the main database and the open vaults in one order by
    // time, so the newer vault1 comes first.
    auto all = store->listDocuments(std::nullopt, std::nullopt);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, "vault1");
    EXPECT_EQ(store->keywordRanking(storeB, "geheim", false).size(), 1u);
    // Only the document id is given, so the store has to work out that vault1 lives in the vault
    // and rename it there.
    store->renameDocument("vault1", kelvane::testing::storedName("w.pdf"));
    EXPECT_EQ(store->listDocuments(storeB, std::nullopt)[0].filename, "w.pdf");
    // One connection is the main database, the other the open vault.
    EXPECT_EQ(store->openConnections().size(), 2u);

    store->closeVault(storeB);
    // Once closed, the vault reads as empty although its file still holds the document. The file
    // goes only with the store, and deleting that works while the vault is closed.
    EXPECT_TRUE(store->listDocuments(storeB, std::nullopt).empty());
    store->deleteProject(storeB);
    EXPECT_FALSE(std::filesystem::exists(store->vaultFilePath(storeB)));
}

TEST_F(DocumentsTest, APageIsTheSameSliceOfTheListOverOneOrSeveralDatabases) {
    store->setVaultBundle(VaultKeyBundle{}, storeB);
    store->openVault(storeB, TestVaultOpener{});
    // Interleaved in time between the two databases, so a page over both must merge them.
    for (int i = 0; i < 7; ++i) add("a" + std::to_string(i), storeA, "a" + std::to_string(i) + ".txt", 100 + 10 * i);
    for (int i = 0; i < 5; ++i) add("b" + std::to_string(i), storeB, "b" + std::to_string(i) + ".txt", 105 + 10 * i);
    store->addDocument("q", storeA, kelvane::testing::storedName("Q?"), KBSourceType::qa, 0, "m", std::nullopt,
                       std::nullopt, at(1000));
    auto ids = [](const std::vector<KBDocument>& docs) {
        std::vector<std::string> out;
        for (const auto& d : docs) out.push_back(d.id);
        return out;
    };
    // An empty project means all stores and an empty type means all types, as in listDocuments.
    struct Case {
        std::optional<std::string> project;
        std::optional<KBSourceType> type;
        std::int64_t limit, offset;
    };
    // There are 13 documents, so offset 13 starts right at the end and offset 50 lies beyond it,
    // while limit 100 at offset 10 returns the last three. The final case passes a negative limit
    // and offset.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 3, 0},     {std::nullopt, std::nullopt, 4, 3},
        {std::nullopt, std::nullopt, 100, 10},  {std::nullopt, std::nullopt, 0, 0},
        {std::nullopt, std::nullopt, 5, 13},    {std::nullopt, std::nullopt, 2, 50},
        {storeA, KBSourceType::document, 2, 1}, {storeA, KBSourceType::document, 10, 6},
        {storeB, std::nullopt, 2, 2},           {std::nullopt, KBSourceType::document, 5, 4},
        {storeA, KBSourceType::qa, 1, 0},       {storeA, std::nullopt, -1, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.project.value_or("all") + " " + std::to_string(c.limit) + "/" + std::to_string(c.offset));
        // The full list is the yardstick: a page has to equal a slice of it, so no expected ids
        // need to be written out.
        const auto whole = ids(store->listDocuments(c.project, c.type));
        EXPECT_EQ(store->countDocuments(c.project, c.type), static_cast<std::int64_t>(whole.size()));
        // A negative offset counts as 0 and one past the end as the end. The clamp to 0 comes
        // before the cast, because a negative number cast to size_t would turn into a huge one.
        const auto from =
            std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(c.offset, 0)), whole.size());
        // For limit 100 at offset 10, from is 10 and to is min(110, 13) = 13, which makes three
        // ids. A negative limit gives to = from and so an empty page.
        const auto to =
            std::min<std::size_t>(from + static_cast<std::size_t>(std::max<std::int64_t>(c.limit, 0)), whole.size());
        EXPECT_EQ(ids(store->listDocumentsPage(c.project, c.type, c.limit, c.offset)),
                  std::vector<std::string>(whole.begin() + static_cast<std::ptrdiff_t>(from),
                                           whole.begin() + static_cast<std::ptrdiff_t>(to)));
    }
    store->closeVault(storeB);
    EXPECT_TRUE(store->listDocumentsPage(storeB, std::nullopt, 10, 0).empty());
    // With the vault closed, the page over all stores still fills up from the main database and
    // doesn't fail.
    EXPECT_EQ(store->listDocumentsPage(std::nullopt, std::nullopt, 3, 0).size(), 3u);
}

TEST_F(DocumentsTest, AListReadInPiecesIsTheWholeListEvenWhileItChanges) {
    store->setVaultBundle(VaultKeyBundle{}, storeB);
    store->openVault(storeB, TestVaultOpener{});
    // Three of one time in store A: a piece may end between them.
    for (int i = 0; i < 6; ++i) add("a" + std::to_string(i), storeA, "a.txt", i < 3 ? 100 : 100 + 10 * i);
    for (int i = 0; i < 4; ++i) add("b" + std::to_string(i), storeB, "b.txt", 105 + 10 * i);
    auto ids = [](const std::vector<KBDocument>& docs) {
        std::vector<std::string> out;
        for (const auto& d : docs) out.push_back(d.id);
        return out;
    };
    // Reads the list piece by piece. The position starts empty and is moved on by
    // listDocumentsAfter itself, so it must outlive the loop's rounds. The between callback runs
    // only after a full piece and gets that piece's number.
    auto inPieces = [&](const std::optional<std::string>& project, std::int64_t size,
                        const std::function<void(int)>& between = {}) {
        std::vector<std::string> out;
        std::optional<KnowledgeBaseStore::ListPosition> position;
        // The bound only stops a position that fails to advance from looping forever; the lists
        // here need far fewer rounds.
        for (int n = 0; n < 100; ++n) {
            const auto piece = ids(store->listDocumentsAfter(project, std::nullopt, position, size));
            EXPECT_LE(static_cast<std::int64_t>(piece.size()), size);
            out.insert(out.end(), piece.begin(), piece.end());
            // A piece shorter than asked for marks the end. Six documents in pieces of two take a
            // fourth, empty read, because the third piece is still full.
            if (static_cast<std::int64_t>(piece.size()) < size) break;
            if (between) between(n);
        }
        return out;
    };
    // The sizes range from single documents to 50, which is more than the ten documents there are
    // and so ends after one read.
    for (const std::optional<std::string>& project : {std::optional<std::string>(), std::optional(storeA)})
        for (std::int64_t size : {1, 2, 3, 4, 50}) {
            SCOPED_TRACE(project.value_or("all") + " " + std::to_string(size));
            auto whole = ids(store->listDocuments(project, std::nullopt));
            auto pieces = inPieces(project, size);
            // Of one time the order is the ids'; the list leaves it open.
            EXPECT_THAT(pieces, ::testing::UnorderedElementsAreArray(whole));
            EXPECT_EQ(pieces.size(), whole.size());
        }
    // Documents of the same time come in descending order of id, hence a2, a1, a0 at the end.
    EXPECT_EQ(inPieces(storeA, 2), (std::vector<std::string>{"a5", "a4", "a3", "a2", "a1", "a0"}));
    // A document that comes meanwhile is newer than the position and is not given; one that
    // goes meanwhile is not given; none of the others is missed or given twice.
    const auto changed = inPieces(storeA, 2, [&](int n) {
        if (n == 0) add("new", storeA, "n.txt", 500);
        if (n == 1) store->deleteDocument("a1");
    });
    EXPECT_EQ(changed, (std::vector<std::string>{"a5", "a4", "a3", "a2", "a0"}));
    std::optional<KnowledgeBaseStore::ListPosition> none;
    // A size of 0 returns nothing and leaves the position unset, so a later read with it would
    // still start at the top.
    EXPECT_TRUE(store->listDocumentsAfter(storeA, std::nullopt, none, 0).empty());
    EXPECT_FALSE(none);
    store->closeVault(storeB);
    std::optional<KnowledgeBaseStore::ListPosition> fresh;
    EXPECT_TRUE(store->listDocumentsAfter(storeB, std::nullopt, fresh, 10).empty());
}

TEST_F(DocumentsTest, LookupsByAddressAndFileNameFindOnlyWhatTheyName) {
    add("page", storeA, "page.md", 100);
    add("old", storeA, "old.png", 110);
    add("new", storeA, "new.png", 120);
    add("gone", storeA, "gone.png", 130);
    add("copy", storeA, "copy.png", 140);
    add("odd", storeA, "a%b_c.png", 150);
    add("other", storeB, "other.png", 160);
    store->setDocumentSourceURL("old", std::string("https://x/p.png"));
    store->setDocumentSourceURL("new", std::string("https://x/p.png"));
    // The same address in another store shows that a lookup stays within the store it is given.
    store->setDocumentSourceURL("other", std::string("https://x/p.png"));
    // A source path and a missing mark together: the file name would match, so only the mark can
    // keep this document out of the results.
    store->setDocumentSource("gone", std::string("/f/gone.png"), std::nullopt);
    store->setDocumentMissing("gone", at(500));
    store->setDocumentSource("copy", std::string("/f/copy.png"), std::nullopt);
    // Likewise here: the path matches, and only the duplicate mark excludes the document.
    store->setDocumentDuplicate("copy", std::string("old"));
    store->setDocumentSource("odd", std::string("/f/a%b_c.png"), std::nullopt);
    // The file lies in a subfolder, yet "new.png" has to find it, because only the last component
    // of the path is compared.
    store->setDocumentSource("new", std::string("/f/sub/new.png"), std::nullopt);
    auto ids = [](const std::vector<KBDocument>& docs) {
        std::vector<std::string> out;
        for (const auto& d : docs) out.push_back(d.id);
        return out;
    };
    // Addresses and file names are two separate ways to match, and one case fills at most one of
    // them. The expected ids are in listing order, newest first.
    struct Case {
        const char* name;
        std::vector<std::string> urls, fileNames, expected;
    };
    // Taken as a LIKE pattern, "a_b%c.png" would match "a%b_c.png", and "%.png" would match all
    // the paths set above, so both must be escaped. "ew.png" is the tail of "new.png"; it finds
    // nothing because the match has to begin right after a path separator.
    const Case cases[] = {
        {"nothing asked reads nothing", {}, {}, {}},
        {"an address, newest first, this store only", {"https://x/p.png"}, {}, {"new", "old"}},
        {"a file name matches the last component", {}, {"new.png"}, {"new"}},
        {"missing and duplicate documents are left out", {}, {"gone.png", "copy.png"}, {}},
        {"LIKE characters in a name are plain", {}, {"a%b_c.png"}, {"odd"}},
        {"a pattern character is no wildcard", {}, {"a_b%c.png", "%.png"}, {}},
        {"a part of a name is no match", {}, {"ew.png"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids(store->liveDocumentsFrom(storeA, c.urls, c.fileNames)), c.expected);
    }
    // The last argument leaves one document out, so a document can ask which others share its
    // address without finding itself.
    EXPECT_EQ(ids(store->documentsWithSourceURL(storeA, "https://x/p.png", std::string("new"))),
              (std::vector<std::string>{"old"}));
    EXPECT_EQ(ids(store->documentsWithSourceURL(storeB, "https://x/p.png", std::nullopt)),
              (std::vector<std::string>{"other"}));
}

TEST_F(DocumentsTest, StoreDeleteRemovesEveryDependentRowAndParentLinks) {
    add("d1", storeA, "a.pdf");
    // This document in the other store must survive with its section, which shows that the delete
    // is limited to storeA.
    add("keep", storeB, "b.pdf");
    store->insertChunks("d1", storeA, chunks({"text"}), {});
    store->insertChunks("keep", storeB, chunks({"text"}), {});
    store->upsertTag("T1", kelvane::testing::tagName("Tag"), std::nullopt);
    store->createSession("S1", storeA, "chat", std::nullopt);
    // The ids are quoted here because they are pasted into the SQL text below.
    const std::string a = "'" + storeA + "'", b = "'" + storeB + "'";
    {
        RawDb db(file());
        // The rows are written directly so that the tables compared below start with content.
        // ASSERT ends the test if an insert fails, because the zero counts afterwards would prove
        // nothing about a table that was empty all along. The kb_project_parents row names storeB
        // first and storeA second, so a link from the surviving store to the deleted one must go
        // too.
        ASSERT_EQ(
            db.exec(
                "INSERT INTO document_tags VALUES ('d1', 'T1');"
                "INSERT INTO document_notes VALUES ('d1', 'n', 1);"
                "INSERT INTO kb_document_rows VALUES ('d1', 0, '{}', 0, NULL);"
                "INSERT INTO document_annotations VALUES ('an', 'd1', 'highlight', 1, 't', NULL, NULL, 1);"
                "INSERT INTO document_deadlines (doc_id, kind, date) VALUES ('d1', 'event', 1);"
                "INSERT INTO kb_document_fields VALUES ('d1', 'f', 'v');"
                "INSERT INTO kb_document_versions (id, doc_id, created_at, byte_size) VALUES ('v1', 'd1', 1, 1);"
                "INSERT INTO kb_version_chunks VALUES (1, 'v1', 0, NULL, 't', x'', 0);"
                "INSERT INTO kb_folders (id, project_id, name, created_at) VALUES ('f', " +
                a +
                ", 'F', 1);"
                "INSERT INTO kb_smart_searches (id, project_id, name, query, created_at) VALUES ('s', " +
                a +
                ", 'S', 'q', 1);"
                "INSERT INTO kb_project_fields (id, project_id, name, type) VALUES ('pf', " +
                a +
                ", 'N', 'string');"
                "INSERT INTO kb_todo_lists (id, project_id, name, created_at) VALUES ('l', " +
                a +
                ", 'L', 1);"
                "INSERT INTO kb_todos (id, list_id, project_id, title, created_at, modified_at) VALUES ('t', 'l', " +
                a +
                ", 'T', 1, 1);"
                "INSERT INTO kb_todo_tags VALUES ('t', 'T1');"
                "INSERT INTO kb_drafts (id, project_id, title, created_at, modified_at) VALUES ('dr', " +
                a +
                ", 'D', 1, 1);"
                "INSERT INTO kb_draft_sections (id, draft_id, modified_at) VALUES ('ds', 'dr', 1);"
                "INSERT INTO kb_draft_turns (id, draft_id, kind, created_at) VALUES ('dt', 'dr', 'frage', 1);"
                "INSERT INTO kb_draft_fields (id, draft_id, name) VALUES ('df', 'dr', 'n');"
                "INSERT INTO kb_doc_templates (id, project_id, name, created_at, modified_at) VALUES ('tp', " +
                a +
                ", 'T', 1, 1);"
                "INSERT INTO kb_project_parents VALUES (" +
                b + ", " + a +
                ", 0);"
                "INSERT INTO chat_messages (id, session_id, role, text, created_at) VALUES ('m', 'S1', 'user', 'hi', "
                "1);"
                "INSERT INTO api_requests (id, project_id, endpoint, question, status, duration_ms, created_at) VALUES "
                "('r', " +
                a +
                ", '/ask', 'q', 200, 1, 1);"
                "INSERT INTO custom_commands VALUES ('c', " +
                a + ", 'n', 'p', 1);"),
            SQLITE_OK);
    }
    // A loaded cache has to be there before the delete, or its absence afterwards would say
    // nothing.
    store->setEmbeddingCache(std::vector<CachedEmbedding>{});
    store->deleteProject(storeA);
    RawDb db(file());
    // Several of these tables carry no store id and hang on a parent: version texts on a version,
    // which hangs on a document, and messages on a session. The table name in the message tells
    // which step of the delete missed its rows.
    for (const char* table : {"document_tags",
                              "document_notes",
                              "kb_document_rows",
                              "document_annotations",
                              "document_deadlines",
                              "kb_document_fields",
                              "kb_document_versions",
                              "kb_version_chunks",
                              "kb_folders",
                              "kb_smart_searches",
                              "kb_project_fields",
                              "kb_todo_lists",
                              "kb_todos",
                              "kb_todo_tags",
                              "kb_drafts",
                              "kb_draft_sections",
                              "kb_draft_turns",
                              "kb_draft_fields",
                              "kb_doc_templates",
                              "kb_project_parents",
                              "chat_messages",
                              "chat_sessions",
                              "api_requests",
                              "custom_commands"})
        EXPECT_EQ(db.rows(std::string("SELECT count(*) FROM ") + table), "0") << table;
    EXPECT_EQ(db.rows("SELECT id FROM kb_documents"), "keep");
    // What remains is the section and keyword row of "keep", so the search index was cleaned along
    // with the sections and not emptied.
    EXPECT_EQ(db.rows("SELECT (SELECT count(*) FROM kb_chunks), (SELECT count(*) FROM kb_fts)"), "1|1");
    EXPECT_EQ(db.rows("SELECT id FROM projects"), storeB);
    EXPECT_FALSE(store->embeddingCache());
}

// What the window's lists may be shared on: any write, also another process's, moves the
// mark; reads leave it alone.
// Another client (the server, a second window) deletes the store while this one still
// shows it: what this one writes into it afterwards is refused, not kept as an orphan.
TEST_F(DocumentsTest, WritesIntoAStoreAnotherClientDeletedAreRefusedAndLeaveNoRow) {
    // The write gets the store as a parameter, so the lambdas capture nothing. The rows query
    // counts what the write would have left behind and has to give 0.
    struct Case {
        const char* name;
        std::function<void(KnowledgeBaseStore&)> write;
        const char* rows;
    };
    const std::vector<Case> cases{
        {"question-answer pair",
         [](KnowledgeBaseStore& s) {
             s.addDocument("qa", storeA, storedName("Why?"), KBSourceType::qa, 1, "m", std::nullopt, std::nullopt,
                           at(1));
         },
         "SELECT count(*) FROM kb_documents WHERE project_id = 'A0000000-0000-4000-8000-000000000001'"},
        {"new document with its content",
         [](KnowledgeBaseStore& s) {
             KnowledgeBaseStore::ContentChange change;
             change.filename = "new.txt";
             change.chunks = chunks({"text"});
             // Setting newRow makes this the creation of a document, so the refusal comes from the
             // missing store and not from a missing document row.
             change.newRow = KnowledgeBaseStore::ContentChange::NewRow{};
             s.replaceContent("doc", storeA, change);
         },
         "SELECT (SELECT count(*) FROM kb_documents) + (SELECT count(*) FROM kb_chunks)"},
        {"chat", [](KnowledgeBaseStore& s) { s.createSession("S1", storeA, "chat", std::nullopt); },
         "SELECT count(*) FROM chat_sessions WHERE project_id = 'A0000000-0000-4000-8000-000000000001'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous round deleted storeA, so it has to be created again before the next write
        // can be tested against a fresh deletion.
        if (!store->project(storeA)) store->createProject(storeA, storeName("A"));
        // A second store object over the same folder plays the other client. The first stays open
        // and isn't told about the deletion, so it can learn of it only from the database when it
        // writes.
        KnowledgeBaseStore other(folder);
        other.deleteProject(storeA);
        try {
            c.write(*store);
            ADD_FAILURE() << "the write went through";
        } catch (const KBStoreError& e) {
            // The error has to say that the row is gone, so that a caller can tell this from a
            // general database failure.
            EXPECT_EQ(e.kind(), KBStoreError::Case::rowNotFound);
        }
        EXPECT_EQ(RawDb(file()).rows(c.rows), "0");
        EXPECT_NO_THROW(store->listProjects());  // no transaction left open
    }
    // The same writes into a store that is there go through.
    add("ok", storeB, "b.txt");
    store->createSession("S2", storeB, "chat", std::nullopt);
    EXPECT_EQ(RawDb(file()).rows("SELECT (SELECT count(*) FROM kb_documents), (SELECT count(*) FROM chat_sessions)"),
              "1|1");
    // A chat over every store belongs to no store row and is kept.
    store->createSession("S3", "all-projects", "chat", std::nullopt);
    EXPECT_EQ(RawDb(file()).rows("SELECT count(*) FROM chat_sessions WHERE project_id = 'all-projects'"), "1");
}

TEST_F(DocumentsTest, TheWriteMarkMovesWithEveryWriteAndOnlyThen) {
    add("d1", storeA, "one.pdf");
    // With a tag on d1, the tag read in the first case has something to return.
    store->setTag("d1", store->createTag(kelvane::testing::tagName("Red"), "#ff0000").id, true);
    // The bundle is saved before the cases run, so the vault case measures the opening alone.
    store->setVaultBundle(VaultKeyBundle{}, storeB);
    struct Case {
        const char* what;
        std::function<void()> act;
        bool moves;
    };
    // The cases run in order on the same store, but each is judged only by the mark right before
    // and after it. The commit through RawDb bypasses the store, so a counter kept in the store
    // object alone wouldn't notice it. Opening a vault counts as a change because listings then
    // include its documents.
    const std::vector<Case> cases = {
        {"a listing and a tag read",
         [&] {
             (void)store->listDocuments(storeA, KBSourceType::document);
             (void)store->tagsByDocument(storeA);
             (void)store->versionCounts(storeA);
         },
         false},
        {"a rename through the store", [&] { store->renameDocument("d1", kelvane::testing::storedName("two.pdf")); },
         true},
        {"a write that changes no row's text but a field", [&] { store->setDocumentSource("d1", "/x/one.pdf", 7); },
         true},
        {"a commit by another connection",
         [&] { RawDb(file()).exec("UPDATE kb_documents SET filename = 'three.pdf' WHERE id = 'd1'"); }, true},
        {"a vault opened", [&] { store->openVault(storeB, TestVaultOpener{}); }, true},
        {"nothing", [] {}, false},
    };
    for (const auto& c : cases) {
        // Marks are compared only for being different; their size or direction carries no meaning
        // here.
        const auto before = store->writeMark();
        c.act();
        EXPECT_EQ(store->writeMark() != before, c.moves) << c.what;
    }
}

}  // namespace
}  // namespace kelvane::testing
