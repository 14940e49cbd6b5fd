// Query words and the bm25 ranking over the keyword index.
#include "tests/KelvaneCore/store/StoreTestSupport.h"
#include "tests/support/StoredNames.h"

#include <gtest/gtest.h>

#include <set>

namespace kelvane::testing {
namespace {

const std::string storeA = "A0000000-0000-4000-8000-000000000001";
const std::string storeB = "B0000000-0000-4000-8000-000000000002";

TEST(KeywordIndexTest, QueryWords) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    // Words come out lower-cased, and a lone letter such as "a" is dropped while a lone digit is
    // kept. A run of Han or Katakana becomes overlapping pairs: 東京タワーへ gives 東京, 京タ, タワ, ワー. A run
    // of one character stands by itself, as 月 does, but the Hiragana へ and の yield nothing. NEAR
    // and OR are plain words here, not operators.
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

// Five documents of one section each, spread over two stores that share one index. The word
// "Mietvertrag" sits only in the file name of "title", only in the text of "text", and in both for
// "other", which belongs to the second store.
struct RankingTest : ::testing::Test, StoreFixture {
    std::int64_t chunkOf(const std::string& doc) {
        // The id is pasted into the SQL, so it must hold no quote. A document without a section
        // gives an empty string, on which stoll throws.
        return std::stoll(RawDb(file()).rows("SELECT id FROM kb_chunks WHERE doc_id = '" + doc + "' LIMIT 1"));
    }
    void doc(const std::string& id, const std::string& project, const std::string& filename, const std::string& text) {
        store->addDocument(id, project, kelvane::testing::storedName(filename), KBSourceType::document, 1, "m",
                           std::nullopt, std::nullopt, Date{});
        store->insertChunks(id, project, chunks({text}), {});
    }
    void SetUp() override {
        store->createProject(storeA, kelvane::testing::storeName("A"));
        store->createProject(storeB, kelvane::testing::storeName("B"));
        doc("title", storeA, "Mietvertrag.pdf", "Vereinbarung zwischen zwei Parteien");
        doc("text", storeA, "Notiz.pdf", "Der Mietvertrag liegt bei");
        doc("other", storeB, "Mietvertrag.pdf", "Mietvertrag");
        doc("cjk", storeA, "中文.txt", "我们的东京办公室很大");
        doc("gone", storeA, "Rechnung.pdf", "Rechnung vom Mai");
        // Marked after its section was inserted, so the index row already exists and the ranking
        // has to leave it out.
        store->setDocumentMissing("gone", Date{});
    }
};

TEST_F(RankingTest, TitleHitOutranksTextHitAndStoresStaySeparate) {
    auto ids = store->keywordRanking(storeA, "mietvertrag", false);
    // The order matters: a hit in the file name comes before one in the text.
    EXPECT_EQ(ids, (std::vector<std::int64_t>{chunkOf("title"), chunkOf("text")}));
    EXPECT_EQ(store->keywordRanking(storeB, "Mietvertrag", false), std::vector<std::int64_t>{chunkOf("other")});
}

TEST_F(RankingTest, MissingDocumentsAndOneLetterQueriesGiveNothing) {
    // "Rechnung" is in both the name and the text of "gone", so the missing mark is what keeps the
    // result empty.
    EXPECT_TRUE(store->keywordRanking(storeA, "Rechnung", false).empty());
    // Both letters are dropped, which leaves no query word; that must give no rows rather than
    // every row.
    EXPECT_TRUE(store->keywordRanking(storeA, "a ; b", false).empty());
}

TEST_F(RankingTest, PrefixMatchingFindsLongerWordsOnlyWhenOn) {
    EXPECT_TRUE(store->keywordRanking(storeA, "Mietver", false).empty());
    // The two are "title" and "text"; "other" starts with the same letters but lies in the other
    // store.
    EXPECT_EQ(store->keywordRanking(storeA, "Mietver", true).size(), 2u);
}

TEST_F(RankingTest, HostileInputNeitherFailsNorWidensTheMatch) {
    for (const char* query : {"NEAR(\" OR *^", "\"\"\"", "((Mietvertrag", "Mietvertrag) OR", "* OR title:*",
                              "-Mietvertrag", "Mietvertrag NOT Notiz", "'; DROP TABLE kb_fts; --"}) {
        std::vector<std::int64_t> ids;
        EXPECT_NO_THROW(ids = store->keywordRanking(storeA, query, true)) << query;
        // An empty result passes too. What must not appear is a section of the other store, of the
        // missing document or of "cjk".
        for (auto id : ids) EXPECT_TRUE(id == chunkOf("title") || id == chunkOf("text")) << query;
    }
    EXPECT_TRUE(store->keywordRanking(storeA, "NEAR(\" OR *^", false).empty());
    // One row per document, the missing one included: the DROP TABLE query was searched as words,
    // and marking a document missing does not delete its row.
    EXPECT_EQ(RawDb(file()).rows("SELECT count(*) FROM kb_fts"), "5");
}

TEST_F(RankingTest, TextInScriptsWithoutSpacesIsFoundWordByWord) {
    // 东京 stands in the middle of an unbroken run of text, while 中文 below occurs only in the file
    // name.
    EXPECT_EQ(store->keywordRanking(storeA, "东京", false), std::vector<std::int64_t>{chunkOf("cjk")});
    EXPECT_EQ(store->keywordRanking(storeA, "中文", false), std::vector<std::int64_t>{chunkOf("cjk")});
    // The same two characters in reverse order: a match on single characters would wrongly find
    // "cjk".
    EXPECT_TRUE(store->keywordRanking(storeA, "京东", false).empty());
}

// The index ranks and keeps only its best rows before the sections are looked up; where
// other stores fill the top of the shared index, or missing documents do, the ranking must
// still be the one the full join over every match gives.
struct SharedIndexTest : ::testing::Test, StoreFixture {
    const std::string storeC = "C0000000-0000-4000-8000-000000000003";

    // Section i holds the word `count` times among i filler words: no two sections of a
    // store tie in bm25.
    static std::string section(const std::string& word, int count, int i) {
        std::string text;
        for (int n = 0; n < count; ++n) text += word + " ";
        // With count 3 and i 2 the text is "rent rent rent filler0 filler1 ". Within a store's
        // bulk sections count stays fixed and i differs, so their lengths, and with them their
        // scores, differ.
        for (int n = 0; n < i; ++n) text += "filler" + std::to_string(n % 7) + " ";
        return text;
    }
    void doc(const std::string& id, const std::string& project, std::vector<std::string> texts) {
        // The file name comes from the id and never contains "rent", so the scores rest on the
        // text.
        store->addDocument(id, project, kelvane::testing::storedName(id + ".txt"), KBSourceType::document, 1, "m",
                           std::nullopt, std::nullopt, Date{});
        store->insertChunks(id, project, chunks(std::move(texts)), {});
    }
    void SetUp() override {
        store->createProject(storeA, kelvane::testing::storeName("A"));
        store->createProject(storeB, kelvane::testing::storeName("B"));
        store->createProject(storeC, kelvane::testing::storeName("C"));
        // A: 400 short sections full of the word, ahead of everything B has.
        for (int d = 0; d < 4; ++d) {
            std::vector<std::string> texts;
            // The filler count runs on across the four documents, from 0 to 399, so it never
            // repeats. "deposit" is added in this store alone, which the two-word query relies on.
            for (int i = 0; i < 100; ++i) texts.push_back(section("rent", 3, d * 100 + i) + "deposit");
            doc("a" + std::to_string(d), storeA, texts);
        }
        // B: 30 long sections with the word once, and a missing document that would lead.
        std::vector<std::string> texts;
        for (int i = 0; i < 30; ++i) texts.push_back(section("rent", 1, 40 + i));
        doc("b", storeB, texts);
        // Five times the word and no filler, so it would rank first in its store if the missing
        // mark were ignored.
        doc("bgone", storeB, {section("rent", 5, 0)});
        store->setDocumentMissing("bgone", Date{});
    }
    // The ranking as one statement over every match, joined before it is limited.
    std::string fullJoin(const std::string& project, const std::string& expression) {
        // bm25 gives better matches lower values, so ascending order puts the best first, and the
        // rowid settles ties. The expression goes inside single quotes and must contain none
        // itself.
        return RawDb(file()).rows(
            "SELECT f.rowid FROM kb_fts f JOIN kb_chunks c ON c.id = f.rowid JOIN kb_documents d ON d.id = c.doc_id "
            "WHERE kb_fts MATCH '" +
            expression + "' AND d.project_id = '" + project +
            "' AND d.missing_since IS NULL ORDER BY bm25(kb_fts, 2.0, 1.0), f.rowid LIMIT 300");
    }
};

TEST_F(SharedIndexTest, TheRankingIsTheFullJoinsWhateverElseTheIndexHolds) {
    struct Case {
        const char* name;
        // A reference is enough, since the ids belong to the namespace or the fixture and outlive
        // the table.
        const std::string& store;
        const char* query;
        const char* expression;
        bool prefix;
        // The expected count keeps two equally empty or equally short lists from passing as a
        // match.
        std::size_t size;
    };
    // Store B gives 30 because its missing section does not count, and store A has 400 matches cut
    // to 300. Each expression is the index query that the words should amount to, written by hand.
    const Case cases[] = {
        {"a small store below a large one", storeB, "rent", "\"rent\"", false, 30},
        {"a store with more matches than the limit", storeA, "Rent?", "\"rent\"", false, 300},
        {"two words, one only the large store has", storeB, "rent deposit", "\"deposit\" OR \"rent\"", false, 30},
        {"prefix matching", storeB, "ren", "\"ren\"*", true, 30},
        {"a store without matches", storeC, "rent", "\"rent\"", false, 0},
    };
    for (const auto& c : cases) {
        const auto ids = store->keywordRanking(c.store, c.query, c.prefix);
        EXPECT_EQ(ids.size(), c.size) << c.name;
        std::string joined;
        // Ids are joined by line breaks, the form in which rows() returns them, so one string
        // comparison checks both members and order. No ids give "", as the query without rows
        // does.
        for (auto id : ids) joined += (joined.empty() ? "" : "\n") + std::to_string(id);
        EXPECT_EQ(joined, fullJoin(c.store, c.expression)) << c.name;
    }
}

TEST_F(SharedIndexTest, SearchingAllStoresKeepsTheRankingOfEachStore) {
    const std::vector<float> noVector;
    // front() needs a non-empty ranking, which the 30 present sections of this store provide.
    const auto bestOfB = store->keywordRanking(storeB, "rent", false).front();
    // Each store's best section is first in its own ranking and so fused alike.
    const auto hits = store->topKAllProjects(noVector, std::string("rent"), 2, false, 0, false);
    ASSERT_EQ(hits.size(), 2u);
    std::set<std::string> stores;
    // A hit without a store adds an empty entry, which makes the comparison below fail.
    for (const auto& h : hits) stores.insert(h.projectId.value_or(""));
    // Two hits from two stores means one from each; a single ranking over the shared index could
    // fill both places from store A.
    EXPECT_EQ(stores, (std::set<std::string>{storeA, storeB}));
    bool found = false;
    for (const auto& h : hits) found = found || h.chunkId == bestOfB;
    EXPECT_TRUE(found);
    // The rank is counted within the hit's own store, so both are 1; one count across the stores
    // would give 1 and 2.
    for (const auto& h : hits) EXPECT_EQ(h.ranking->keywordRank, 1);
}

}  // namespace
}  // namespace kelvane::testing
