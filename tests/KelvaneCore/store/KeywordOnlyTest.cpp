// Sections stored without a vector (no embedding model): their rows, the embedding
// cache, and how retrieval finds them by keyword alone.
#include "tests/KelvaneCore/store/RetrievalTestSupport.h"
#include "tests/support/StoredNames.h"

namespace kelvane::testing {
namespace {

const std::vector<float> noVector;

std::vector<std::int64_t> cachedIds(const std::optional<std::vector<CachedEmbedding>>& cache) {
    std::vector<std::int64_t> ids;
    if (cache)
        for (const auto& e : *cache) ids.push_back(e.chunkId);
    return ids;
}

TEST_F(RetrievalFixture, SectionsWithoutVectorGetNoCacheEntryLiveOrReloaded) {
    store->createProject(storeS, kelvane::testing::storeName("Sache"));
    document("V", storeS, {{"with vector", {1, 0, 0}}});
    store->prewarmSearchCaches();  // loaded: insertions now append
    document("K", storeS, {{"keyword only", noVector}, {"also keyword only", noVector}});
    document("W", storeS, {{"second vector", {0, 1, 0}}});

    EXPECT_EQ(RawDb(file()).rows("SELECT seq, embedding_dim, length(embedding), typeof(embedding) FROM kb_chunks "
                                 "WHERE doc_id = 'K' ORDER BY seq"),
              "0|0|0|blob\n1|0|0|blob");
    EXPECT_EQ(RawDb(file()).rows("SELECT count(*) FROM kb_fts WHERE rowid IN (SELECT id FROM kb_chunks "
                                 "WHERE doc_id = 'K')"),
              "2");
    EXPECT_EQ(RawDb(file()).rows("SELECT chunk_count FROM kb_documents WHERE id = 'K'"), "2");

    // A note and an annotation section written without a vector, too.
    store->setNote("K", storeS, "K", "keyword note", std::vector<float>{});
    store->setAnnotations("W", storeS, "W", {}, "keyword annotation", std::vector<float>{});
    EXPECT_EQ(RawDb(file()).rows("SELECT seq, embedding_dim FROM kb_chunks WHERE seq < 0 ORDER BY seq"), "-3|0\n-1|0");

    const auto live = cachedIds(store->embeddingCache());
    EXPECT_EQ(live, (std::vector<std::int64_t>{chunkId("V", 0), chunkId("W", 0)}));
    store->setEmbeddingCache(std::nullopt);
    store->prewarmSearchCaches();
    EXPECT_EQ(cachedIds(store->embeddingCache()), live);
}

// A store indexed without a model: no section has a vector, the cache is empty.
TEST_F(RetrievalFixture, SectionsWithoutVectorAreFoundByKeywordWithAnEmptyQueryVector) {
    store->createProject(storeS, kelvane::testing::storeName("Sache"));
    document("K1", storeS, {{"the quarterly invoice total", noVector}, {"unrelated words", noVector}});
    document("K2", storeS, {{"shipping address", noVector}});

    auto hits = store->topK(storeS, noVector, std::string("invoice"), 5, false, 300, false);
    ASSERT_EQ(texts(hits), std::vector<std::string>{"the quarterly invoice total\nunrelated words"});
    const auto& h = hits[0];
    EXPECT_EQ(h.docId, "K1");
    EXPECT_EQ(h.filename, "K1.txt");
    EXPECT_EQ(h.score, 0.0f);
    EXPECT_TRUE(h.keywordMatch);
    ASSERT_TRUE(h.ranking);
    EXPECT_TRUE(h.ranking->keywordOnly);
    EXPECT_EQ(h.ranking->keywordRank, 1);
    EXPECT_EQ(h.ranking->denseRank, std::nullopt);
    EXPECT_DOUBLE_EQ(*h.ranking->fusedScore, 1.0 / 61);
    EXPECT_DOUBLE_EQ(h.ranking->factor, 1.0);

    struct Case {
        const char* name;
        std::vector<float> query;
        std::optional<std::string> text;
    };
    for (const Case& c : {Case{"no query text", noVector, std::nullopt}, Case{"no matching word", noVector, "zebra"},
                          Case{"a vector that meets no section", {1, 0}, std::nullopt}})
        EXPECT_TRUE(store->topK(storeS, c.query, c.text, 5, false, 0, false).empty()) << c.name;
    // A query vector changes nothing when no section has one.
    EXPECT_EQ(texts(store->topK(storeS, {1, 0}, std::string("shipping"), 5, false, 0, false)),
              std::vector<std::string>{"shipping address"});
}

TEST_F(RetrievalFixture, AMixedStoreShowsTheKeywordOnlyMatch) {
    store->createProject(storeS, kelvane::testing::storeName("Sache"));
    document("V", storeS, {{"dense neighbour", {1, 0}}, {"dense far", {0, 1}}});
    document("K", storeS, {{"contract renewal clause", noVector}});
    // An annotation without a vector: its class comes from the row, its factor stays 1.
    store->addDocument("A", storeS, kelvane::testing::storedName("A.txt"), KBSourceType::document, 1, "m", std::nullopt,
                       std::nullopt, Date{});
    store->insertChunks("A", storeS, {{-3, std::nullopt, "renewal reminder", noVector}}, {});

    auto hits = store->topK(storeS, {1, 0}, std::string("renewal"), 2, false, 0, false);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].text, "dense neighbour");  // first places tie; the dense ranking was met first
    EXPECT_FALSE(hits[0].ranking->keywordOnly);
    EXPECT_TRUE(hits[1].ranking->keywordOnly);
    EXPECT_EQ(hits[1].score, 0.0f);

    auto all = store->topK(storeS, {1, 0}, std::string("renewal"), 5, false, 0, false);
    std::map<std::string, KBRankingInfo> byText;
    for (const auto& h : all) byText[h.text] = *h.ranking;
    ASSERT_EQ(byText.size(), 4u);
    EXPECT_TRUE(byText["contract renewal clause"].keywordOnly);
    EXPECT_TRUE(byText["renewal reminder"].keywordOnly);
    EXPECT_EQ(byText["renewal reminder"].priority, KBSearchPriority(KBSearchPriority::high).rawValue());
    EXPECT_DOUBLE_EQ(byText["renewal reminder"].factor, 1.0);
    EXPECT_FALSE(byText["dense far"].keywordOnly);
    EXPECT_EQ(byText["dense far"].denseRank, 2);

    // Without a query vector the vectored sections are ranked by keyword too, and keep
    // their cache entry's class.
    auto keywordsOnly = store->topK(storeS, noVector, std::string("dense far"), 5, false, 0, false);
    ASSERT_FALSE(keywordsOnly.empty());
    EXPECT_EQ(keywordsOnly[0].text, "dense far");
    EXPECT_FALSE(keywordsOnly[0].ranking->keywordOnly);
    EXPECT_EQ(keywordsOnly[0].ranking->denseRank, std::nullopt);
}

TEST_F(RetrievalFixture, UnderTheParentQuotaAKeywordOnlyHitCountsForItsOwnStore) {
    store->createProject(storeS, kelvane::testing::storeName("Sache"));
    store->createProject(storeP, kelvane::testing::storeName("Eltern"));
    store->setProjectCanBeParent(storeP, true);
    store->setParentProjectIds({storeP}, storeS);
    document("S1", storeS, {{"zebra in the asked store", noVector}});
    for (const char* name : {"P1", "P2", "P3"}) document(name, storeP, {{std::string("zebra ") + name, noVector}});

    // k 3: quota 1. The asked store's hit is its own, so one parent hit stays beside it.
    auto hits = store->topKWithParents(storeS, noVector, std::string("zebra"), 3, false, 0, false);
    ASSERT_EQ(hits.size(), 2u);
    std::map<std::string, std::string> names;
    for (const auto& h : hits) {
        EXPECT_TRUE(h.ranking->keywordOnly);
        names[h.docId.substr(0, 1)] = h.projectName.value_or("");
    }
    EXPECT_EQ(names, (std::map<std::string, std::string>{{"P", "Eltern"}, {"S", "Sache"}}));
}

// The keyword index is rebuilt at the next open when it lost every row while sections remain,
// and left alone when it holds rows.
TEST_F(RetrievalFixture, AnEmptyKeywordIndexIsRebuiltAtTheNextOpen) {
    store->createProject(storeS, kelvane::testing::storeName("Sache"));
    document("K1", storeS, {{"the quarterly invoice total", noVector}, {"shipping address", noVector}});
    document("K2", storeS, {{"the lease of the mill", noVector}});

    for (const bool emptied : {true, false}) {
        SCOPED_TRACE(emptied ? "index emptied" : "index kept");
        store.reset();
        if (emptied) {
            RawDb(file()).exec("DELETE FROM kb_fts;");
            ASSERT_EQ(RawDb(file()).rows("SELECT count(*) FROM kb_fts"), "0");
        }
        reopen();
        store->useSettings(&settings);
        store->openIfNeeded();
        EXPECT_EQ(RawDb(file()).rows("SELECT count(*) FROM kb_fts"), "3");
        const auto hits = store->topK(storeS, noVector, std::string("invoice"), 5, false, 0, false);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].docId, "K1");
    }
}

}  // namespace
}  // namespace kelvane::testing
