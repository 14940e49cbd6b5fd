// Questions to stores whose sections were stored without vectors, while no embedding
// model is there: answers, drafts and the stand-alone retrieval search by keyword alone.
#include "KelvaneCore/services/TextEnds.h"
#include "tests/KelvaneCore/answers/EngineTestSupport.h"
#include "tests/support/PeakMemory.h"
#include "tests/support/StoredNames.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

template <typename F>
std::optional<RAGError::Case> ragError(F&& body) {
    try {
        body();
    } catch (const RAGError& e) {
        return e.kind();
    }
    return std::nullopt;
}

struct KeywordOnlyAnswerTest : EngineFixture {
    void SetUp() override {
        EngineFixture::SetUp();
        // The embedding hook stays set, so any call to it is seen.
        CoreServices::embeddingModelAvailable = [] { return false; };
    }

    //! One document whose sections have no vector, seq 0, 1, …
    void keywordDocument(const std::string& id, const std::string& project, const std::vector<std::string>& texts) {
        store->addDocument(id, project, kelvane::testing::storedName(id + ".pdf"), KBSourceType::document, 1, "",
                           std::nullopt, std::nullopt, Date{});
        std::vector<KnowledgeBaseStore::ChunkInput> input;
        std::int64_t seq = 0;
        for (const auto& text : texts) input.push_back({seq++, std::nullopt, text, {}});
        store->insertChunks(id, project, input, {});
    }
};

TEST_F(KeywordOnlyAnswerTest, AnAnswerSearchesByKeywordWithoutEmbeddingAndKeepsTheHits) {
    keywordDocument("lease", storeA, {"Rent is due monthly", "Pets are not allowed"});
    ASSERT_GT(RAGEngine::minSimilarity(settings), 0.0f);  // the filter is on

    const auto answer = RAGEngine::answer(ask("Rent"), environment());
    EXPECT_TRUE(embedded.empty());
    ASSERT_EQ(answer.sources.size(), 1u);
    EXPECT_EQ(answer.sources[0].docId, "lease");
    ASSERT_EQ(detailedCalls.size(), 1u);
    EXPECT_NE(detailedCalls[0].user.find("Rent is due monthly"), std::string::npos);

    const auto& trace = *answer.trace;
    ASSERT_EQ(trace.hits.size(), 1u);
    EXPECT_TRUE(trace.hits[0].keywordOnly);
    EXPECT_FALSE(trace.hits[0].filtered);
    EXPECT_EQ(trace.hits[0].score, 0.0f);
    EXPECT_EQ(trace.filteredCount, 0);
    EXPECT_EQ(trace.embedMs, 0);
    // Nothing was turned into a vector, so the trace names no embedding model.
    EXPECT_EQ(trace.embeddingModel, "");
    EXPECT_NE(trace.jsonString(false).find("\"keywordOnly\":true"), std::string::npos);
    EXPECT_FALSE(logged("RAG FILTER"));
}

TEST_F(KeywordOnlyAnswerTest, NoMatchInAStoreWithContentIsNothingRelevant) {
    struct Case {
        const char* name;
        std::string projectId;
        std::optional<RAGError::Case> expected;
    };
    // Alpha has a document, Beta none.
    keywordDocument("lease", storeA, {"Rent is due monthly"});
    for (const Case& c : {Case{"no word matches", storeA, RAGError::Case::nothingRelevant},
                          Case{"every store", std::string(RAGEngine::allProjectsID), RAGError::Case::nothingRelevant},
                          Case{"an empty store", storeB, RAGError::Case::emptyKnowledgeBase}}) {
        EXPECT_EQ(ragError([&] { RAGEngine::answer(ask("Zebra xylophone", c.projectId), environment()); }), c.expected)
            << c.name;
    }
    // A document of a parent store is content of the scope too.
    store->createProject(parentP, kelvane::testing::storeName("Parent"));
    store->setProjectCanBeParent(parentP, true);
    store->setParentProjectIds({parentP}, storeB);
    keywordDocument("rules", parentP, {"House rules"});
    EXPECT_EQ(ragError([&] { RAGEngine::answer(ask("Zebra xylophone", storeB), environment()); }),
              RAGError::Case::nothingRelevant);
    EXPECT_EQ(RAGEngine::answer(ask("House", storeB), environment()).sources.size(), 1u);
    EXPECT_TRUE(embedded.empty());
}

TEST_F(KeywordOnlyAnswerTest, WithAModelTheFilterStillKeepsKeywordOnlyHitsBeyondTheKeywordMatches) {
    // A model is there, but none is recorded for the index: the question is embedded
    // and the sections stored without a vector are found by keyword beside the rest.
    CoreServices::embeddingModelAvailable = [] { return true; };
    document("far", storeA, {{"unrelated dense text", 0.1f}});
    std::vector<std::string> clauses;
    for (int i = 0; i < 14; ++i) clauses.push_back("clause number " + std::to_string(i));
    keywordDocument("contract", storeA, clauses);

    auto request = ask("clause");
    request.overrides->topK = 20;
    const auto answer = RAGEngine::answer(request, environment());
    EXPECT_EQ(embedded, std::vector<std::string>{"clause"});
    const auto& trace = *answer.trace;
    int keywordOnly = 0, beyondTheMatches = 0;
    for (const auto& hit : trace.hits) {
        if (hit.docId == "far") {
            EXPECT_TRUE(hit.filtered);  // below the similarity and no keyword hit
            continue;
        }
        ++keywordOnly;
        EXPECT_TRUE(hit.keywordOnly);
        EXPECT_FALSE(hit.filtered) << hit.chunkId;
        if (!hit.keywordMatch) ++beyondTheMatches;
    }
    EXPECT_EQ(keywordOnly, 14);
    EXPECT_EQ(beyondTheMatches, 4);  // only the first 10 of a keyword list count as matches
    EXPECT_EQ(trace.filteredCount, 1);
}

// A store that names a model whose files are gone is still answered by its words: no
// search asks for a vector the model cannot give.
TEST_F(KeywordOnlyAnswerTest, ARecordedIndexModelWithoutTheModelSearchesByKeyword) {
    keywordDocument("lease", storeA, {"Rent is due monthly"});
    store->setIndexedEmbeddingModel("m");
    EXPECT_EQ(RAGEngine::answer(ask("Rent"), environment()).sources.size(), 1u);
    EXPECT_EQ(RAGEngine::retrieve("Rent", storeA, 3, std::nullopt, environment()).hits.size(), 1u);
    RAGEngine::ReplyRequest request;
    request.message = "Rent";
    request.projectId = storeA;
    chatReplies = {"Your rent is due monthly."};
    RAGEngine::draftReplies(request, environment());
    EXPECT_TRUE(embedded.empty());

    // With the model there, the query is embedded.
    CoreServices::embeddingModelAvailable = [] { return true; };
    EXPECT_EQ(RAGEngine::answer(ask("Rent"), environment()).sources.size(), 1u);
    EXPECT_EQ(embedded, std::vector<std::string>{"Rent"});
}

TEST_F(KeywordOnlyAnswerTest, WithoutAnyHookAKeywordSearchNeedsNoEmbedding) {
    // No availability hook and no embedding hook: no model.
    CoreServices::embeddingModelAvailable = nullptr;
    CoreServices::embedHandler = nullptr;
    keywordDocument("lease", storeA, {"Rent is due monthly"});
    const auto retrieval = RAGEngine::retrieve("rent", storeA, 3, std::nullopt, environment());
    ASSERT_EQ(retrieval.hits.size(), 1u);
    ASSERT_TRUE(retrieval.hits[0].ranking);
    EXPECT_TRUE(retrieval.hits[0].ranking->keywordOnly);
    EXPECT_EQ(RAGEngine::answer(ask("Rent"), environment()).sources.size(), 1u);
}

TEST_F(KeywordOnlyAnswerTest, DraftsAndTheStandAloneRetrievalSearchByKeyword) {
    keywordDocument("faq", storeA, {"Refunds take five days"});
    chatReplies = {R"({"suggestions":["Your refund arrives within five days."]})"};
    RAGEngine::ReplyRequest request;
    request.message = "When do refunds arrive?";
    request.projectId = storeA;
    request.count = 1;
    const auto drafts = RAGEngine::draftReplies(request, environment());
    ASSERT_EQ(drafts.sources.size(), 1u);
    EXPECT_EQ(drafts.sources[0].docId, "faq");
    ASSERT_FALSE(chatCalls.empty());
    EXPECT_NE(chatCalls[0].user.find("Refunds take five days"), std::string::npos);

    const auto retrieval = RAGEngine::retrieve("refunds", storeA, 3, std::nullopt, environment());
    ASSERT_EQ(retrieval.hits.size(), 1u);
    EXPECT_EQ(retrieval.hits[0].text, "Refunds take five days");
    EXPECT_TRUE(embedded.empty());

    request.message = "Zebra xylophone";
    EXPECT_EQ(ragError([&] { RAGEngine::draftReplies(request, environment()); }), RAGError::Case::nothingRelevant);
    request.projectId = storeB;
    EXPECT_EQ(ragError([&] { RAGEngine::draftReplies(request, environment()); }), RAGError::Case::emptyKnowledgeBase);
    EXPECT_TRUE(embedded.empty());
}

// A question of 32 MB is answered in the memory of a few copies of it: the prompt's question
// part and the prompt sent, then the trace's question and search question. The engine copied
// it trimmed, as the search question, as the query and into the prompt's pieces (about ten
// times the question).
TEST_F(KeywordOnlyAnswerTest, AHugeQuestionIsAnsweredInTheMemoryOfAFewCopiesOfIt) {
    keywordDocument("lease", storeA, {"Rent is due monthly"});
    struct Case {
        const char* name;
        std::string start;  // the trim changes the second question, and must copy it once
    };
    for (const Case& c : {Case{"trimmed", "Rent"}, Case{"with blanks around it", "  Rent"}}) {
        std::string question = c.start;
        for (std::size_t i = 0; question.size() < 32'000'000; ++i) question += " wort" + std::to_string(i);
        const std::size_t size = question.size();
        CoreLog::sink = nullptr;  // a debug log that is on holds the question once more
        std::size_t sent = 0;
        CoreServices::detailedChatHandler = [&](const std::optional<std::string>&, const std::string& user,
                                                const std::optional<Data>&, const std::string&, const TokenCallback&) {
            sent = user.size();
            return reply("Rent is due monthly [1].");
        };
        const auto request = ask(std::move(question));
        std::optional<RAGEngine::Answer> answer;
        const auto growth = peakMemoryGrowth([&] { answer = RAGEngine::answer(request, environment()); });
        if (peakMeasuresTheWork) {
            EXPECT_LT(growth, 4 * size) << c.name;
        }
        ASSERT_TRUE(answer && answer->trace) << c.name;
        EXPECT_GT(sent, size - 2) << c.name;
        EXPECT_EQ(answer->trace->question.size(), trimmedWhiteSpaceView(request.question).size()) << c.name;
        EXPECT_EQ(answer->trace->retrievalQuestion, answer->trace->question) << c.name;
        ASSERT_EQ(answer->sources.size(), 1u) << c.name;
    }
}

}  // namespace
}  // namespace kelvane::testing
