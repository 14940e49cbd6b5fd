// Query words and the bm25 ranking over the keyword index.
#include "tests/KelvaneCore/store/StoreTestSupport.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

const std::string storeA = "A0000000-0000-4000-8000-000000000001";
const std::string storeB = "B0000000-0000-4000-8000-000000000002";

TEST(KeywordIndexTest, QueryWords) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"Éclair, a b C3PO", {"éclair", "c3po"}},
        {"a , ; b", {}},
        {"東", {"東"}},
        {"東京タワーへ", {"東京", "京タ", "タワ", "ワー"}},
        {"3月の会議", {"3", "月", "会議"}},
        {"の", {}},
        {"NEAR(\" OR *^", {"near", "or"}},
        {"über-Größe x", {"über", "größe"}},
    };
    for (const auto& c : cases) EXPECT_EQ(KnowledgeBaseStore::keywordTokens(c.text), c.words) << c.text;
}

struct RankingTest : ::testing::Test, StoreFixture {
    std::int64_t chunkOf(const std::string& doc) {
        return std::stoll(RawDb(file()).rows("SELECT id FROM kb_chunks WHERE doc_id = '" + doc + "' LIMIT 1"));
    }
    void doc(const std::string& id, const std::string& project, const std::string& filename, const std::string& text) {
        store->addDocument(id, project, filename, KBSourceType::document, 1, "m", std::nullopt, std::nullopt, Date{});
        store->insertChunks(id, project, chunks({text}), {});
    }
    void SetUp() override {
        store->createProject(storeA, "A");
        store->createProject(storeB, "B");
        doc("title", storeA, "Mietvertrag.pdf", "Vereinbarung zwischen zwei Parteien");
        doc("text", storeA, "Notiz.pdf", "Der Mietvertrag liegt bei");
        doc("other", storeB, "Mietvertrag.pdf", "Mietvertrag");
        doc("cjk", storeA, "中文.txt", "我们的东京办公室很大");
        doc("gone", storeA, "Rechnung.pdf", "Rechnung vom Mai");
        store->setDocumentMissing("gone", Date{});
    }
};

TEST_F(RankingTest, TitleHitOutranksTextHitAndStoresStaySeparate) {
    auto ids = store->keywordRanking(storeA, "mietvertrag", false);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{chunkOf("title"), chunkOf("text")}));
    EXPECT_EQ(store->keywordRanking(storeB, "Mietvertrag", false), std::vector<std::int64_t>{chunkOf("other")});
}

TEST_F(RankingTest, MissingDocumentsAndOneLetterQueriesGiveNothing) {
    EXPECT_TRUE(store->keywordRanking(storeA, "Rechnung", false).empty());
    EXPECT_TRUE(store->keywordRanking(storeA, "a ; b", false).empty());
}

TEST_F(RankingTest, PrefixMatchingFindsLongerWordsOnlyWhenOn) {
    EXPECT_TRUE(store->keywordRanking(storeA, "Mietver", false).empty());
    EXPECT_EQ(store->keywordRanking(storeA, "Mietver", true).size(), 2u);
}

TEST_F(RankingTest, HostileInputNeitherFailsNorWidensTheMatch) {
    for (const char* query : {"NEAR(\" OR *^", "\"\"\"", "((Mietvertrag", "Mietvertrag) OR", "* OR title:*",
                              "-Mietvertrag", "Mietvertrag NOT Notiz", "'; DROP TABLE kb_fts; --"}) {
        std::vector<std::int64_t> ids;
        EXPECT_NO_THROW(ids = store->keywordRanking(storeA, query, true)) << query;
        for (auto id : ids) EXPECT_TRUE(id == chunkOf("title") || id == chunkOf("text")) << query;
    }
    EXPECT_TRUE(store->keywordRanking(storeA, "NEAR(\" OR *^", false).empty());
    EXPECT_EQ(RawDb(file()).rows("SELECT count(*) FROM kb_fts"), "5");
}

TEST_F(RankingTest, TextInScriptsWithoutSpacesIsFoundWordByWord) {
    EXPECT_EQ(store->keywordRanking(storeA, "东京", false), std::vector<std::int64_t>{chunkOf("cjk")});
    EXPECT_EQ(store->keywordRanking(storeA, "中文", false), std::vector<std::int64_t>{chunkOf("cjk")});
    EXPECT_TRUE(store->keywordRanking(storeA, "京东", false).empty());
}

}  // namespace
}  // namespace kelvane::testing
