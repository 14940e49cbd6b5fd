// The overview's data on a real store in a temporary home: the reload key, the tag counting
// over listed documents (vaults only while unlocked), its order, the grouped counting giving
// the same list, and the number formats.
#include "Kelvane/dashboard/DashboardData.h"
#include "tests/support/StoredNames.h"

#include "tests/KelvaneCore/store/VaultTestSupport.h"

#include <gtest/gtest.h>

namespace kelvane::testing {
namespace {

// Runs the statistics loader and both tag counters against a real store and checks that they agree
// with each other. The store under storeA stays plain, while vaultB is encrypted with testKey() by
// the tests that fill it and is then locked by taking its key away. Tag expectations go through
// expectBoth, so a change to one way of counting that the other does not follow fails here. The
// key, sorting and format tests need no store and call the functions directly.
const std::string storeA = "A0000000-0000-4000-8000-000000000001";
const std::string vaultB = "B0000000-0000-4000-8000-000000000002";

struct DashboardDataTest : ::testing::Test, StoreFixture {
    // Names the stored file after the id and gives all documents the same date, so tests tell them
    // apart by id, project and type alone.
    void add(const std::string& id, const std::string& project, KBSourceType type = KBSourceType::document) {
        store->addDocument(id, project, kelvane::testing::storedName(id + ".pdf"), type, 1, "m", std::nullopt,
                           std::nullopt, dateFromSeconds(1));
    }
    // Drops the tag ids, which createTag makes up and a test cannot predict. The order is kept, so
    // comparing the result also checks the sorting.
    std::vector<std::pair<std::string, std::int64_t>> names(const std::vector<DashboardTagCount>& counts) {
        std::vector<std::pair<std::string, std::int64_t>> out;
        for (const auto& c : counts) out.emplace_back(c.tag.name, c.count);
        return out;
    }
    // Checks the listed counts against the expectation by name and number, then compares the
    // grouped result with the whole list. Order matters in both comparisons.
    void expectBoth(const std::vector<std::pair<std::string, std::int64_t>>& expected) {
        auto listed = DashboardData::loadTagCounts(*store);
        EXPECT_EQ(names(listed), expected);
        EXPECT_EQ(DashboardData::loadTagCountsGrouped(*store), listed) << "the grouped counting agrees";
    }
};

TEST(DashboardDataKeyTest, ReloadKeyJoinsTheFourValues) {
    EXPECT_EQ(DashboardData::reloadKey(12, 3, 2, false), "12-3-2-false");
    EXPECT_EQ(DashboardData::reloadKey(0, 0, 0, true), "0-0-0-true");
}

TEST_F(DashboardDataTest, NoDocumentsGiveNoTagsButTheTotalsAndStores) {
    store->createProject(storeA, kelvane::testing::storeName("A"));
    // This tag is never assigned, so expectBoth({}) below also shows that a tag without documents
    // is left out and not listed with 0.
    store->createTag(kelvane::testing::tagName("unused"), "#3A7BD5");
    auto stats = DashboardData::loadStatistics(*store);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->totalDocuments, 0);
    EXPECT_EQ(stats->totalChunks, 0);
    ASSERT_EQ(stats->perProject.size(), 1u);
    EXPECT_EQ(stats->perProject[0].name, "A");
    expectBoth({});
}

TEST_F(DashboardDataTest, TheTotalsAreTheStoresSumsAndALockedVaultIsMarked) {
    store->createProject(storeA, kelvane::testing::storeName("A"));
    store->createProject(vaultB, kelvane::testing::storeName("B"));
    add("a1", storeA);
    add("b1", vaultB);
    // Two chunks per call, so one call for each of the two stores gives the 4 chunks expected
    // below.
    const auto twoChunks = [](const std::string& text) {
        return std::vector<KnowledgeBaseStore::ChunkInput>{{0, 1, text + " one", {1.0f, 0.0f, 0.0f}},
                                                           {1, 2, text + " two", {1.0f, 0.0f, 0.0f}}};
    };
    store->insertChunks("a1", storeA, twoChunks("alpha"), {std::nullopt, std::nullopt});
    store->insertChunks("b1", vaultB, twoChunks("beta"), {std::nullopt, std::nullopt});
    // A note is searchable through a section row of its own, which no store row counts.
    store->setNote("a1", storeA, "a1.pdf", "For the tax return", std::vector<float>{1.0f, 0.0f, 0.0f});
    // Encrypts after the chunks are in place, so the vault's existing rows are converted too. The
    // vault stays open afterwards: the first load still counts its document and reports nothing as
    // locked.
    store->encryptProjectData(vaultB, VaultKeyBundle{}, testKey());
    // Adds up the rows independently of the loader's own totals, so the two can be compared with
    // the vault open and with it locked.
    const auto sums = [](const DashboardData::Statistics& s) {
        std::int64_t documents = 0, chunks = 0;
        for (const auto& p : s.perProject) {
            documents += p.documents;
            chunks += p.chunks;
        }
        return std::make_pair(documents, chunks);
    };
    auto open = DashboardData::loadStatistics(*store);
    ASSERT_TRUE(open);
    EXPECT_EQ(sums(*open), std::make_pair(std::int64_t{2}, std::int64_t{4}));
    EXPECT_EQ(std::make_pair(open->totalDocuments, open->totalChunks), sums(*open)) << "the cards add up the rows";
    EXPECT_TRUE(open->locked.empty());

    // Passing no key locks the vault; its rows stay in the store.
    store->setVaultKey(std::nullopt, vaultB);
    auto locked = DashboardData::loadStatistics(*store);
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->locked, std::set<std::string>{vaultB}) << "a locked vault is not a store of 0 documents";
    // The locked vault's own figures are not pinned down here. What must hold is that the totals
    // still equal the sum of the rows shown.
    EXPECT_EQ(std::make_pair(locked->totalDocuments, locked->totalChunks), sums(*locked));
}

TEST_F(DashboardDataTest, CountsPerDocumentSortedByCountThenNameWithoutCase) {
    store->createProject(storeA, kelvane::testing::storeName("A"));
    for (auto id : {"d1", "d2", "d3"}) add(id, storeA);
    // A question-and-answer entry counts like a document: Cherry reaches 3 through d1, d2 and q1.
    add("q1", storeA, KBSourceType::qa);
    // The tags are created in an order that differs from the expected one, so creation order
    // cannot pass for sorting. Byte order would fail as well: "Banana" would come before "apple",
    // because capitals sort first.
    auto banana = store->createTag(kelvane::testing::tagName("Banana"), std::nullopt);
    auto apple = store->createTag(kelvane::testing::tagName("apple"), std::nullopt);
    auto cherry = store->createTag(kelvane::testing::tagName("Cherry"), "#FF0000");
    store->setTag("d1", banana.id, true);
    store->setTag("d2", apple.id, true);
    for (auto id : {"d1", "d2", "q1"}) store->setTag(id, cherry.id, true);
    store->setTag("d1", cherry.id, true);  // a second assignment is still one document
    expectBoth({{"Cherry", 3}, {"apple", 1}, {"Banana", 1}});
}

TEST_F(DashboardDataTest, ALockedVaultsTagsCountOnlyOnceItIsUnlocked) {
    store->createProject(storeA, kelvane::testing::storeName("A"));
    store->createProject(vaultB, kelvane::testing::storeName("B"));
    add("a1", storeA);
    add("b1", vaultB);
    store->encryptProjectData(vaultB, VaultKeyBundle{}, testKey());
    auto secret = store->createTag(kelvane::testing::tagName("secret"), std::nullopt);
    auto shared = store->createTag(kelvane::testing::tagName("shared"), std::nullopt);
    // b1 carries both tags and a1 just the shared one. With the vault open that makes shared 2 and
    // secret 1.
    store->setTag("b1", secret.id, true);
    store->setTag("b1", shared.id, true);
    store->setTag("a1", shared.id, true);
    expectBoth({{"shared", 2}, {"secret", 1}});

    store->setVaultKey(std::nullopt, vaultB);
    // Without b1, shared drops from 2 to 1 and secret disappears from the list, so its name is not
    // shown with a 0.
    expectBoth({{"shared", 1}});
    // The same key brings back the earlier counts, so locking must not remove any tag assignment.
    store->setVaultKey(testKey(), vaultB);
    expectBoth({{"shared", 2}, {"secret", 1}});
}

TEST(DashboardDataSortTest, EqualNamesKeepOneOrderById) {
    // "ä" leads because its count is 2. "Same" and "same" tie on count and on name without case,
    // so the id decides. t2 is put in before t1, so a sort that merely kept ties in input order
    // would fail.
    std::vector<DashboardTagCount> counts{
        {{"t2", "Same", std::nullopt}, 1}, {{"t1", "same", std::nullopt}, 1}, {{"t3", "ä", std::nullopt}, 2}};
    DashboardData::sortTagCounts(counts);
    ASSERT_EQ(counts.size(), 3u);
    EXPECT_EQ(counts[0].tag.id, "t3");
    EXPECT_EQ(counts[1].tag.id, "t1");
    EXPECT_EQ(counts[2].tag.id, "t2");
}

TEST(DashboardDataFormatTest, FiguresInTheirLocale) {
    struct Case {
        const char* what;
        std::string got;
        std::string expected;
    };
    // The functions run while this table is built; the loop below just compares. Locales are
    // passed by name, so these rows do not depend on the machine's own. The bounds to note are
    // 999, which stays whole in compact form, and 1234567, which becomes 1.2M.
    const Case cases[] = {
        {"plain has no grouping", DashboardData::plain(12345), "12345"},
        {"grouped in English", DashboardData::grouped(12345, "en_US"), "12,345"},
        {"grouped in German", DashboardData::grouped(12345, "de_DE"), "12.345"},
        {"compact in English", DashboardData::compact(1234567, "en_US"), "1.2M"},
        {"compact small stays whole", DashboardData::compact(999, "en_US"), "999"},
        {"file size in decimal units", DashboardData::fileSize(12'300'000), "12.3 MB"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

}  // namespace
}  // namespace kelvane::testing
