/*
 * Checks how retrieval settles its hit count and similarity threshold, and which stores it
 * searches. Tests seed documents whose sections carry chosen scores, call the engine with the
 * fixture's settings and environment, then read the hits and the last entries of the embedding
 * logs. Store settings, application settings and logs carry over between the steps of a test, so
 * later expectations depend on the calls before them.
 */
#include "tests/KelvaneCore/answers/EngineTestSupport.h"
#include "tests/support/StoredNames.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

using RetrievalTest = EngineFixture;

TEST_F(RetrievalTest, TopKAndMinimumSimilarityDefaults) {
    struct Case {
        std::optional<nlohmann::json> stored;
        CoreLLMProvider provider;
        int k;
    };
    // A stored count is clamped to 1 through 20, so 25 gives 20 and -3 gives 1, but 0 counts as
    // unset and gives the default 6. Apple Intelligence has a ceiling of 3: 10 becomes 3, while 2
    // stays 2.
    const std::vector<Case> cases = {
        {std::nullopt, CoreLLMProvider::openai, 6},
        {0, CoreLLMProvider::openai, 6},
        {25, CoreLLMProvider::openai, 20},
        {-3, CoreLLMProvider::openai, 1},
        {10, CoreLLMProvider::appleIntelligence, 3},
        {2, CoreLLMProvider::appleIntelligence, 2},
        {std::nullopt, CoreLLMProvider::appleIntelligence, 3},
    };
    for (const auto& c : cases) {
        // The settings outlive each pass, so an absent value must be removed explicitly; otherwise
        // the last row would still see the 2 stored by the row before it.
        if (c.stored)
            settings.set("kbTopK", *c.stored);
        else
            settings.remove("kbTopK");
        EXPECT_EQ(RAGEngine::topK(c.provider, settings), c.k) << (c.stored ? c.stored->dump() : "absent");
    }
    EXPECT_FLOAT_EQ(RAGEngine::minSimilarity(settings), 0.3f);
    // A numeric string is not parsed, so the default 0.3 stays in force.
    settings.set("kbMinSimilarity", "0.8");
    EXPECT_FLOAT_EQ(RAGEngine::minSimilarity(settings), 0.3f);
    settings.set("kbMinSimilarity", 0.55);
    EXPECT_FLOAT_EQ(RAGEngine::minSimilarity(settings), 0.55f);
    // Negative thresholds pass through without being raised to zero.
    settings.set("kbMinSimilarity", -0.2);
    EXPECT_FLOAT_EQ(RAGEngine::minSimilarity(settings), -0.2f);
}

TEST_F(RetrievalTest, RetrieveClampsKAndResolvesTheThreshold) {
    std::vector<std::pair<std::string, float>> sections;
    // Scores fall from 0.9 to 0.66, above every threshold used below, so only the limit on k can
    // reduce the number of hits.
    for (int i = 0; i < 25; ++i) sections.push_back({"section " + std::to_string(i), 0.9f - 0.01f * i});
    document("many", storeA, sections);
    store->setProjectMinSimilarity(storeA, 0.2);
    store->setProjectSearchHint(storeA, "Find contracts");
    store->setProjectNeighborContextChars(storeA, 500);

    // An explicit k of 0 is raised to 1, unlike a stored 0, which selects the default. Without
    // overrides the store's own 0.2 wins over the application-wide 0.3.
    auto zero = RAGEngine::retrieve("question", storeA, 0, std::nullopt, environment());
    EXPECT_EQ(zero.hits.size(), 1u);
    EXPECT_FLOAT_EQ(zero.minSimilarity, 0.2f);
    EXPECT_EQ(zero.hits[0].text, "section 0");  // the store's neighbour width is not used here
    EXPECT_EQ(embedInstructions.back(), "Find contracts");

    RAGEngine::RetrievalOverrides strict;
    // An override ranks above the store's value, so 0.5 replaces 0.2.
    strict.minSimilarity = 0.5f;
    auto fifty = RAGEngine::retrieve("question", storeA, 50, strict, environment());
    EXPECT_EQ(fifty.hits.size(), 20u);
    EXPECT_FLOAT_EQ(fifty.minSimilarity, 0.5f);

    // Every store: no record, no hint, only overrides and the application-wide value.
    auto all = RAGEngine::retrieve("question", std::string(RAGEngine::allProjectsID), 3, std::nullopt, environment());
    EXPECT_FLOAT_EQ(all.minSimilarity, 0.3f);
    EXPECT_FALSE(embedInstructions.back().has_value());
    EXPECT_EQ(all.hits.size(), 3u);
    EXPECT_EQ(embedded.back(), "question");

    RAGEngine::RetrievalOverrides wide;
    wide.neighborChars = 300;
    auto widened = RAGEngine::retrieve("question", storeA, 1, wide, environment());
    EXPECT_NE(widened.hits[0].text, "section 0");

    // Without the embedding hook an index with a recorded model is searched by its words.
    CoreServices::embedHandler = nullptr;
    store->setIndexedEmbeddingModel("m");
    const std::size_t asked = embedded.size();
    EXPECT_NO_THROW(RAGEngine::retrieve("question", storeA, 3, std::nullopt, environment()));
    EXPECT_EQ(embedded.size(), asked);
}

TEST_F(RetrievalTest, ParentStoresAreSearchedToo) {
    store->createProject(parentP, kelvane::testing::storeName("Parent"));
    store->setProjectCanBeParent(parentP, true);
    store->setParentProjectIds({parentP}, storeA);
    document("own", storeA, {{"own text", 0.5f}});
    document("inherited", parentP, {{"parent text", 0.9f}});
    // The foreign document scores highest and k exceeds the number of documents, so its absence
    // can only come from the choice of stores, not from ranking or a cut-off.
    document("foreign", storeB, {{"foreign text", 0.99f}});
    auto result = RAGEngine::retrieve("question", storeA, 5, std::nullopt, environment());
    std::set<std::string> docs;
    for (const auto& h : result.hits) docs.insert(h.docId);
    EXPECT_EQ(docs, (std::set<std::string>{"own", "inherited"}));
}

}  // namespace
}  // namespace kelvane::testing
