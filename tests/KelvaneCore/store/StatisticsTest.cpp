// Statistics over every open database and the re-reading marker.
#include "tests/KelvaneCore/store/VaultTestSupport.h"
#include "tests/support/StoredNames.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

const std::string storeA = "A0000000-0000-4000-8000-000000000001";
const std::string vaultB = "B0000000-0000-4000-8000-000000000002";

// Starts without any store, so that the first test can also look at the figures of an empty
// database.
struct StatisticsTest : ::testing::Test, StoreFixture {
    void add(const std::string& id, const std::string& project, KBSourceType type = KBSourceType::document) {
        store->addDocument(id, project, kelvane::testing::storedName(id + ".pdf"), type, 1, "m", std::nullopt,
                           std::nullopt, dateFromSeconds(1));
    }
};

// storeA stays in the main file and vaultB is encrypted halfway through, so the totals have to be
// gathered from two databases.
TEST_F(StatisticsTest, SectionCountsLeaveOutSideSectionsTextTotalsDoNot) {
    auto empty = store->statistics();
    EXPECT_EQ(empty.embeddingDimensions, 0);
    EXPECT_TRUE(empty.perProject.empty());

    store->createProject(storeA, kelvane::testing::storeName("A"));
    store->createProject(vaultB, kelvane::testing::storeName("B"));
    RawDb(file()).exec("UPDATE projects SET created_at = 1 WHERE id = '" + vaultB + "'");  // B is the older store
    add("a1", storeA);
    add("q1", storeA, KBSourceType::qa);
    store->insertChunks("a1", storeA, chunks({"eins", "zwei"}), {});
    store->insertChunks("a1", storeA, chunks({"Notiz"}, -1), {});  // a side section: chunk_count counts it too
    // Puts the count back to the two content sections, the state that the side sections' own
    // writers leave behind.
    RawDb(file()).exec("UPDATE kb_documents SET chunk_count = 2 WHERE id = 'a1'");
    store->createSession("s1", storeA, "Chat", std::nullopt);
    ChatMessage m;
    m.id = "m1";
    m.sessionId = "s1";
    m.text = "hallo";
    store->addMessage(m, false);
    add("b1", vaultB);
    store->insertChunks("b1", vaultB, chunks({"drei"}), {});
    store->encryptProjectData(vaultB, VaultKeyBundle{}, testKey());
    // Created after the encryption, so it has to be counted from the vault.
    store->createSession("s2", vaultB, "Chat", std::nullopt);

    auto stats = store->statistics();
    ASSERT_EQ(stats.perProject.size(), 2u);
    // The older store comes first. The figures are documents, question-and-answer entries,
    // sections and sessions.
    EXPECT_EQ(stats.perProject[0], (KnowledgeBaseStore::Statistics::ProjectStats{vaultB, "B", 1, 0, 1, 1}));
    EXPECT_EQ(stats.perProject[1], (KnowledgeBaseStore::Statistics::ProjectStats{storeA, "A", 1, 1, 2, 1}));
    EXPECT_EQ(stats.totalDocuments, 2);
    EXPECT_EQ(stats.totalQAPairs, 1);
    EXPECT_EQ(stats.totalChunks, 3);  // the sum of the stores' figures: the note section left out
    // The lengths of "eins", "zwei", "Notiz" and "drei", 17 in total: the side section counts here
    // although it is missing from totalChunks.
    EXPECT_EQ(stats.totalTextCharacters, 4 + 4 + 5 + 4);
    EXPECT_EQ(stats.totalSessions, 2);
    EXPECT_EQ(stats.totalMessages, 1);
    // The chunks helper gives each section a vector of two numbers.
    EXPECT_EQ(stats.embeddingDimensions, 2);
    EXPECT_GT(stats.databaseBytes, 0);

    // 13 is 4 + 4 + 5, again with the note section; the last two figures are sessions and
    // messages.
    EXPECT_EQ(store->projectStatistics(storeA), (KnowledgeBaseStore::ProjectDetailStats{1, 1, 2, 13, 1, 1}));
    EXPECT_EQ(store->projectStatistics(vaultB), (KnowledgeBaseStore::ProjectDetailStats{1, 0, 1, 4, 1, 0}));
    store->setVaultKey(std::nullopt, vaultB);
    // A locked vault reports zeros instead of failing, and the overall total falls from 2
    // documents to 1.
    EXPECT_EQ(store->projectStatistics(vaultB), KnowledgeBaseStore::ProjectDetailStats{});
    EXPECT_EQ(store->statistics().totalDocuments, 1);
}

TEST_F(StatisticsTest, VectorDimensionsSkipKeywordOnlySections) {
    struct Case {
        const char* name;
        std::vector<std::size_t> dimensions;  // of the sections in insertion order; 0 = keyword only
        std::int64_t expected;
    };
    // In the first case the section without a vector is the first one stored. Taking the dimension
    // from whichever section comes first would give 0 there instead of 384.
    const Case cases[] = {
        {"keyword-only first, then vectors", {0, 384}, 384},
        {"only keyword-only sections", {0, 0}, 0},
        {"vectors first", {3, 0}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reopen();
        // Every case needs an empty database: the store and the document reuse the same ids, and
        // vectors of an earlier case would distort the dimension.
        std::filesystem::remove_all(folder);
        reopen();
        store->createProject(storeA, kelvane::testing::storeName("A"));
        add("d", storeA);
        std::int64_t seq = 0;
        for (auto dim : c.dimensions)
            store->insertChunks("d", storeA, {{seq++, std::nullopt, "text", std::vector<float>(dim, 0.5f)}}, {});
        EXPECT_EQ(store->statistics().embeddingDimensions, c.expected);
    }
}

TEST_F(StatisticsTest, DocumentsInOtherScriptsAndTheMarker) {
    store->createProject(storeA, kelvane::testing::storeName("A"));
    add("ru", storeA);
    add("ja", storeA);
    add("th4", storeA);
    store->insertChunks("ru", storeA, chunks({"Привет мир", "Договор аренды", "ещё текст"}), {});
    store->insertChunks("ja", storeA, chunks({"契約書の内容", "東京都"}), {});
    // The Thai text stands only in the fourth section, after three in Latin script.
    store->insertChunks("th4", storeA, chunks({"one", "two", "three", "ภาษาไทยยาวมากมาก"}), {});
    // Only "ja" is reported. Cyrillic text does not lead to a report, nor does the Thai text that
    // first appears in a fourth section.
    EXPECT_EQ(store->dokumenteInAndererSchrift(), (std::vector<std::pair<std::string, std::string>>{{"ja", storeA}}));

    EXPECT_FALSE(store->istNeuEinlesenErledigt());
    // A row with this value does not count as done; the marker reads as set only after the store's
    // own call below.
    RawDb(file()).exec("INSERT INTO kb_meta (key, value) VALUES ('nichtlateinisch_neu', 'ja')");
    EXPECT_FALSE(store->istNeuEinlesenErledigt());
    store->setzeNeuEinlesenErledigt();
    EXPECT_TRUE(store->istNeuEinlesenErledigt());
}

}  // namespace
}  // namespace kelvane::testing
