// Sections stored without a vector (no embedding model): their rows, the embedding
// cache, and how retrieval finds them by keyword alone.
#include "tests/KelvaneCore/store/RetrievalTestSupport.h"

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
    store->createProject(storeS, "Sache");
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

    const auto live = cachedIds(store->embeddingCache());
    EXPECT_EQ(live, (std::vector<std::int64_t>{chunkId("V", 0), chunkId("W", 0)}));
    store->setEmbeddingCache(std::nullopt);
    store->prewarmSearchCaches();
    EXPECT_EQ(cachedIds(store->embeddingCache()), live);
}

}  // namespace
}  // namespace kelvane::testing
