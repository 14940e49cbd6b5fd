// Hybrid retrieval on real store files: fusion, the parent quota, store names,
// companions, priorities and locked vaults.
#include "tests/KelvaneCore/store/RetrievalTestSupport.h"
#include "tests/support/StoredNames.h"

#include "KelvaneCore/services/Executors.h"

#include <future>
#include <latch>
#include <thread>

namespace kelvane::testing {
namespace {

// Searches small stores whose sections carry known vectors and checks which sections come back, in
// what order and with what ranking details. A fixture writes the documents, then the tests call
// topK or one of its wider variants and compare the texts with a ranking worked out by hand. The
// vectors are not normalised and q3 points along the first axis, so a section's similarity to q3
// is simply its first component. Raw database writes go past the store, so tests that make them
// drop its vector cache or reopen it before searching.
const std::vector<float> q3{1, 0, 0};

// Against q3 the dense order is A, B, C with similarities 0.9, 0.8 and 0.7. For the word zebra, C
// comes before D because its whole text is that word.
struct FusionTest : RetrievalFixture {
    void SetUp() override {
        RetrievalFixture::SetUp();
        store->createProject(storeS, kelvane::testing::storeName("Sache"));
        document("A", storeS, {{"alpha text", {0.9f, 0, 0}}});
        document("B", storeS, {{"beta text", {0.8f, 0, 0}}});
        document("C", storeS, {{"zebra", {0.7f, 0, 0}}});
        // No vector of the query's length: reachable by keyword only.
        document("D", storeS, {{"zebra and many other words besides", {0.5f, 0.5f}}});
    }
};

TEST_F(FusionTest, DenseAndKeywordRankingsAreFusedByReciprocalRank) {
    // Ranks count from 1 and a rank r adds 1 / (60 + r). C is third by vector and first by word,
    // 1/61 + 1/63 = 0.0323, and passes A, which has only its dense 1/61 = 0.0164. C's dense rank
    // of 3 counts although k is 2, so the rankings have to reach beyond k before they are fused.
    auto hits = store->topK(storeS, q3, std::string("zebra"), 2, false, 300, false);
    ASSERT_EQ(texts(hits), (std::vector<std::string>{"zebra", "alpha text"}));
    const auto& c = hits[0];
    ASSERT_TRUE(c.ranking);
    EXPECT_DOUBLE_EQ(*c.ranking->fusedScore, 1.0 / 61 + 1.0 / 63);
    EXPECT_EQ(c.ranking->denseRank, 3);
    EXPECT_EQ(c.ranking->keywordRank, 1);
    EXPECT_TRUE(c.keywordMatch);
    // The score stays the plain similarity, 0.7 × 1. The fused value is kept apart in ranking, so
    // a hit with a lower score may stand first.
    EXPECT_FLOAT_EQ(c.score, 0.7f);
    EXPECT_DOUBLE_EQ(*hits[1].ranking->fusedScore, 1.0 / 61);
    EXPECT_EQ(hits[1].ranking->keywordRank, std::nullopt);
    EXPECT_FALSE(hits[1].keywordMatch);
    EXPECT_EQ(c.projectName, std::nullopt);  // one store
    EXPECT_EQ(c.projectId, storeS);
}

TEST_F(FusionTest, RetrievalNeedsNoFreePoolWorker) {
    const auto expected = texts(store->topK(storeS, q3, std::string("zebra"), 2, false, 300, false));
    // Every worker of the shared pool waits until the retrieval below has returned.
    const unsigned workers = std::max(2u, std::thread::hardware_concurrency());
    std::promise<void> release;
    // Releases the workers on every way out of the test, an exception included; otherwise they
    // would wait for ever and block later users of the shared pool.
    struct Release {
        std::promise<void>& promise;
        ~Release() { promise.set_value(); }
    } releaseOnExit{release};
    std::shared_future<void> released = release.get_future().share();
    // Makes sure that the workers are occupied before the search begins. It counts on the pool
    // running this many tasks at once: with fewer, started.wait() below would never return.
    std::latch started(workers);
    for (unsigned i = 0; i < workers; ++i)
        ThreadPool::shared().post([&started, released] {
            started.count_down();
            released.wait();
        });
    started.wait();
    // Would hang here if the search handed part of its work to the pool and waited for it.
    EXPECT_EQ(texts(store->topK(storeS, q3, std::string("zebra"), 2, false, 300, false)), expected);
}

TEST_F(FusionTest, WithoutUsableWordsOrKeywordHitsTheDenseRankingDecides) {
    // No text, text with only single letters, and a word that no section contains all end the same
    // way: nothing is fused, and A and B lead by similarity alone.
    for (std::optional<std::string> text :
         {std::optional<std::string>(), std::optional<std::string>("a ; b"), std::optional<std::string>("nowhere")}) {
        auto hits = store->topK(storeS, q3, text, 2, false, 300, false);
        ASSERT_EQ(texts(hits), (std::vector<std::string>{"alpha text", "beta text"}));
        for (const auto& h : hits) {
            EXPECT_EQ(h.ranking->fusedScore, std::nullopt);
            EXPECT_EQ(h.ranking->keywordRank, std::nullopt);
            EXPECT_FALSE(h.keywordMatch);
        }
        EXPECT_EQ(hits[0].ranking->denseRank, 1);
    }
}

TEST_F(FusionTest, KeywordOnlyHitHasScoreZeroAndNoDenseRank) {
    // Fused: A 1/61 (dense), D 1/61 (keyword).
    auto hits = store->topK(storeS, q3, std::string("besides"), 2, false, 300, false);
    ASSERT_EQ(texts(hits), (std::vector<std::string>{"alpha text", "zebra and many other words besides"}));
    EXPECT_EQ(hits[1].score, 0.0f);
    EXPECT_EQ(hits[1].ranking->denseRank, std::nullopt);
    EXPECT_EQ(hits[1].ranking->keywordRank, 1);
    EXPECT_FALSE(hits[1].ranking->keywordOnly);  // it has a vector, of another length
}

TEST_F(FusionTest, EmptyResultsForKZeroEmptyScopeAndNothingToSearchWith) {
    EXPECT_TRUE(store->topK(storeS, q3, std::string("zebra"), 0, false, 300, false).empty());
    EXPECT_TRUE(store->retrieve(std::set<std::string>{}, std::nullopt, q3, std::nullopt, 3, false, 0, false).empty());
    EXPECT_TRUE(store->topK(storeS, {}, std::nullopt, 2, false, 300, false).empty());
    // No section has a vector: the words still find them, without them nothing does.
    ASSERT_EQ(RawDb(file()).exec("UPDATE kb_chunks SET embedding = x'', embedding_dim = 0"), 0);
    // The update went past the store, so cached vectors are dropped and the next search has to
    // work from the changed rows.
    store->setEmbeddingCache(std::nullopt);
    EXPECT_TRUE(store->topK(storeS, q3, std::nullopt, 2, false, 300, false).empty());
    EXPECT_EQ(texts(store->topK(storeS, q3, std::string("zebra"), 1, false, 0, false)),
              std::vector<std::string>{"zebra"});
}

TEST_F(FusionTest, KeywordHitWithoutCacheEntryIsReturnedAsKeywordOnly) {
    store->addDocument("E", storeS, kelvane::testing::storedName("E.txt"), KBSourceType::document, 1, "m", std::nullopt,
                       std::nullopt, Date{});
    store->insertChunks("E", storeS, {{0, std::nullopt, "zebra zebra zebra", {}}}, {});  // no vector
    store->setEmbeddingCache(std::nullopt);
    // Fused: C 1/63 + 1/62, A 1/61, E 1/61 (A met first in the dense ranking).
    auto hits = store->topK(storeS, q3, std::string("zebra"), 3, false, 300, false);
    ASSERT_EQ(texts(hits), (std::vector<std::string>{"zebra", "alpha text", "zebra zebra zebra"}));
    const auto& e = hits[2];
    EXPECT_EQ(e.score, 0.0f);
    EXPECT_TRUE(e.keywordMatch);
    EXPECT_EQ(e.projectId, storeS);
    EXPECT_EQ(e.ranking->keywordRank, 1);
    EXPECT_EQ(e.ranking->denseRank, std::nullopt);
    EXPECT_DOUBLE_EQ(*e.ranking->fusedScore, 1.0 / 61);
    EXPECT_DOUBLE_EQ(e.ranking->factor, 1.0);
    EXPECT_EQ(e.ranking->priority, KBSearchPriority(KBSearchPriority::normal).rawValue());
    // keywordOnly tells E, which has no vector at all, from a section such as D, whose vector
    // merely has another length; denseRank is empty for both.
    EXPECT_TRUE(e.ranking->keywordOnly);
    EXPECT_FALSE(hits[0].ranking->keywordOnly);
}

TEST_F(FusionTest, PriorityFactorsWeightTheRankingUnlessSwitchedOff) {
    store->setAnnotations("B", storeS, "B", {}, "beta notes", std::vector<float>{0.7f, 0, 0});  // high: 1.5
    // Without words the weighted similarity decides: the notes reach 0.7 × 1.5 = 1.05 and pass A
    // with 0.9, although unweighted they trail both A and B.
    auto weighted = store->topK(storeS, q3, std::nullopt, 1, false, 0, false);
    ASSERT_EQ(texts(weighted), std::vector<std::string>{"beta notes"});
    EXPECT_EQ(weighted[0].ranking->priority, 2);
    EXPECT_DOUBLE_EQ(weighted[0].ranking->factor, 1.5);

    RequestContext off;
    off.rankingOverride = false;
    auto plain = store->topK(storeS, q3, std::nullopt, 1, false, 0, false, off);
    ASSERT_EQ(texts(plain), std::vector<std::string>{"alpha text"});

    // A factor of 1.0 takes the advantage away, 0.7 against 0.9, and it acts on the next search
    // without reopening the store.
    settings.set("kbPriorityFactor.high", 1.0);
    auto replaced = store->topK(storeS, q3, std::nullopt, 1, false, 0, false);
    EXPECT_EQ(texts(replaced), std::vector<std::string>{"alpha text"});
}

struct ParentQuotaTest : RetrievalFixture {
    void SetUp() override {
        RetrievalFixture::SetUp();
        store->createProject(storeS, kelvane::testing::storeName("Sache"));
        store->createProject(storeP, kelvane::testing::storeName("Eltern"));
        store->setProjectCanBeParent(storeP, true);
        store->setParentProjectIds({storeP}, storeS);
        // Similarities fall in steps of 0.01 from P1 with 0.99 to S5 with 0.92. Every parent
        // section thus beats every section of the store itself, and only the quota can bring S
        // sections forward.
        float s = 0.99f;
        for (const char* name : {"P1", "P2", "P3"}) document(name, storeP, {{name, {s, 0, 0}}}), s -= 0.01f;
        for (const char* name : {"S1", "S2", "S3", "S4", "S5"}) document(name, storeS, {{name, {s, 0, 0}}}), s -= 0.01f;
    }
};

TEST_F(ParentQuotaTest, ParentStoresAreHeldToAThirdOfThePlaces) {
    struct Case {
        int k;
        std::vector<std::string> expected;
    };
    // A third of 6 places is 2, so P3 with 0.97 gives way and S1 to S4 fill the rest. A third of 2
    // rounds down to 0, yet one parent section still gets a place.
    for (const Case& c : {Case{6, {"P1", "P2", "S1", "S2", "S3", "S4"}}, Case{2, {"P1", "S1"}}}) {
        auto hits = store->topKWithParents(storeS, q3, std::nullopt, c.k, false, 0, false);
        EXPECT_EQ(texts(hits), c.expected) << c.k;
        ASSERT_FALSE(hits.empty());
        EXPECT_EQ(hits[0].projectName, "Eltern");
        EXPECT_EQ(hits.back().projectName, "Sache");
        EXPECT_NEAR(hits.back().score, c.k == 6 ? 0.93f : 0.96f, 1e-5);  // the fill-up keeps its similarity
    }
}

TEST_F(ParentQuotaTest, StoreNamesOnlyForSearchesOverSeveralStores) {
    auto one = store->topK(storeS, q3, 2);
    ASSERT_EQ(one.size(), 2u);
    EXPECT_EQ(one[0].projectName, std::nullopt);
    auto all = store->topKAllProjects(q3, std::nullopt, 2, false, 0, false);
    ASSERT_EQ(texts(all), (std::vector<std::string>{"P1", "P2"}));  // no quota without a primary store
    EXPECT_EQ(all[0].projectName, "Eltern");
}

// Doc X: two content sections, a note and a fields section, each along its own axis.
struct CompanionTest : RetrievalFixture {
    // Each axis belongs to one section, so every component of a query is the similarity of exactly
    // one section: in order X0, X1, the note and the fields.
    void SetUp() override {
        RetrievalFixture::SetUp();
        store->createProject(storeS, kelvane::testing::storeName("Sache"));
        document("X", storeS, {{"X0", {1, 0, 0, 0}}, {"X1", {0, 1, 0, 0}}});
        store->setNote("X", storeS, "X", "note", std::vector<float>{0, 0, 1, 0});
        store->setFieldsChunk("X", storeS, "X", "fields", std::vector<float>{0, 0, 0, 1});
    }
};

TEST_F(CompanionTest, CompanionsFollowTheHitsTheyBelongTo) {
    struct Case {
        const char* name;
        std::vector<float> query;
        int k;
        std::optional<bool> companions;
        std::vector<std::string> expected;
        std::size_t hitCount;
    };
    // In the first case fields with 1 and X0 with 0.2 take both places. The best content section
    // not yet among the hits is X1 with 0.1, and the note follows. With k = 1 only one companion
    // fits, so the note is left out. When X0 and the note are both hits, X1 is added even with
    // similarity 0.
    const Case cases[] = {
        {"fields hit: best content section, then the note",
         {0.2f, 0.1f, 0, 1},
         2,
         true,
         {"fields", "X0", "X1", "note"},
         2},
        {"never more than k companions", {0.2f, 0.1f, 0, 1}, 1, true, {"fields", "X0"}, 1},
        {"note hit: only the best content section", {0.1f, 0.2f, 1, 0}, 1, true, {"note", "X1"}, 1},
        {"content hit: the note", {1, 0, 0, 0}, 1, true, {"X0", "note"}, 1},
        {"no duplicates of hits", {1, 0, 0.9f, 0}, 2, true, {"X0", "note", "X1"}, 2},
        {"switched off", {1, 0, 0, 0}, 1, false, {"X0"}, 1},
    };
    for (const auto& c : cases) {
        auto hits = store->topK(storeS, c.query, std::nullopt, c.k, false, 0, c.companions);
        ASSERT_EQ(texts(hits), c.expected) << c.name;
        for (std::size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].ranking->companion, i >= c.hitCount) << c.name;
            // A companion takes over the score of its hit. This is checked only with a single hit,
            // where there is no doubt which hit it belongs to.
            if (i >= c.hitCount && c.hitCount == 1) {
                EXPECT_FLOAT_EQ(hits[i].score, hits[0].score) << c.name;
            }
        }
    }
}

TEST_F(CompanionTest, TheSettingSwitchesCompanionsOffWhenNotGiven) {
    EXPECT_EQ(texts(store->topK(storeS, {1, 0, 0, 0}, std::nullopt, 1, false, 0, std::nullopt)),
              (std::vector<std::string>{"X0", "note"}));
    settings.set("kbCompanionChunks", false);
    EXPECT_FALSE(KnowledgeBaseStore::companionsDefault(settings));
    EXPECT_EQ(texts(store->topK(storeS, {1, 0, 0, 0}, std::nullopt, 1, false, 0, std::nullopt)),
              std::vector<std::string>{"X0"});
    settings.set("kbCompanionChunks", "no");  // not a number: the default holds
    EXPECT_TRUE(KnowledgeBaseStore::companionsDefault(settings));
}

TEST_F(RetrievalFixture, SectionsOfALockedVaultAreNeverReturned) {
    store->createProject(storeS, kelvane::testing::storeName("Sache"));
    store->createProject(storeP, kelvane::testing::storeName("Tresor"));
    document("M", storeS, {{"main", {0.5f, 0, 0}}});
    TestVaultOpener opener;
    // Sets the flag directly in the file; the store is then opened anew so that it meets the row
    // as a vault. SetUp gave the settings to the store before that, hence the second useSettings.
    RawDb(file()).exec("UPDATE projects SET is_vault = 1 WHERE id = '" + storeP + "'");
    reopen();
    store->useSettings(&settings);
    store->openVault(storeP, opener);
    document("V", storeP, {{"vault zebra", {0.9f, 0, 0}}});
    auto both = store->topKAllProjects(q3, std::string("zebra"), 2, false, 0, false);
    EXPECT_EQ(texts(both), (std::vector<std::string>{"vault zebra", "main"}));
    EXPECT_TRUE(store->hasAnyChunks());
    store->closeVault(storeP);
    // The same query as before: neither the vector nor the word may bring back the vault's
    // section, and the search goes on with the other store instead of failing.
    auto locked = store->topKAllProjects(q3, std::string("zebra"), 2, false, 0, false);
    EXPECT_EQ(texts(locked), std::vector<std::string>{"main"});
    EXPECT_FALSE(store->projectHasContent(storeP));
    try {
        store->setNote("V", storeP, "V", "text", std::vector<float>{1, 0, 0});
        FAIL();
    } catch (const KBStoreError& e) {
        EXPECT_EQ(std::string(e.what()), "Document store error: This vault is locked.");
    }
}

}  // namespace
}  // namespace kelvane::testing
