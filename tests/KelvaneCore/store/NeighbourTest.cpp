// Neighbour widening of retrieved sections, the overlap join, and similar documents.
#include "KelvaneCore/store/SectionJoin.h"
#include "tests/support/StoredNames.h"
#include "tests/KelvaneCore/store/RetrievalTestSupport.h"

namespace kelvane::testing {
namespace {

// Checks how texts of neighbouring sections are joined, how far a search hit is widened by its
// neighbours, and which documents count as similar. The join tests call the functions directly;
// the widening tests reach the same joins through topK with a single hit. The similarity tests use
// small vectors whose cosines can be worked out by hand.
const std::string overlap30 = "0123456789abcdefghijABCDEFGHIJ";  // 30 characters
// The first 20 characters of overlap30, exactly on the limit: an overlap of 20 is not recognised
// and the text appears twice, parted by a line break.
const std::string overlap20 = "0123456789abcdefghij";

TEST(JoinTest, OverlapsOfMoreThanTwentyCharactersAreKeptOnce) {
    struct Case {
        std::string a, b, expected;
    };
    const Case cases[] = {
        {"before " + overlap30, overlap30 + " after", "before " + overlap30 + " after"},
        {"before " + overlap20, overlap20 + " after", "before " + overlap20 + "\n" + overlap20 + " after"},
        {"short", "short", "short\nshort"},
        // The longest overlap wins: "xx" + overlap30 is itself an overlap of 32.
        {"xx" + overlap30 + "xx" + overlap30, "xx" + overlap30 + "!", "xx" + overlap30 + "xx" + overlap30 + "!"},
        {"", "alone", "\nalone"},
    };
    for (const auto& c : cases) EXPECT_EQ(KnowledgeBaseStore::joinDeduplicatingOverlap(c.a, c.b), c.expected) << c.a;
}

// Joined in place, one section after the other, only the end of the text built so far is
// looked at: the same joins however long it is, also where the end holds characters of
// several bytes or combining marks.
TEST(JoinTest, JoiningInPlaceLooksAtTheEndAlone) {
    std::string umlauts, accented;
    for (int i = 0; i < 50'000; ++i) umlauts += "\u00e4";
    // Each letter is 3 bytes and 2 code points but counts as one character. In the last case
    // below, 60 bytes are 20 letters, so the overlap is too short and the text is kept twice;
    // counting bytes or code points would have joined it.
    for (int i = 0; i < 500; ++i) accented += "e\xCC\x81";  // e with a combining acute
    struct Case {
        std::string a, b, expected;
    };
    const Case cases[] = {
        {umlauts + overlap30, overlap30 + " after", umlauts + overlap30 + " after"},
        {umlauts + overlap20, overlap20 + " after", umlauts + overlap20 + "\n" + overlap20 + " after"},
        // 400 accented letters (1,200 bytes) are the longest overlap looked for.
        {umlauts + accented, accented.substr(0, 1200) + "!", umlauts + accented + "!"},
        {"x" + accented.substr(0, 1200), accented.substr(0, 1200) + "!", "x" + accented.substr(0, 1200) + "!"},
        {accented, accented.substr(0, 60) + "?", accented + "\n" + accented.substr(0, 60) + "?"},
    };
    for (const auto& c : cases) {
        // The in-place form changes its first argument, so it works on a copy; the returning form
        // below must give the same result from the untouched text.
        std::string joined = c.a;
        appendDeduplicatingOverlap(joined, c.b);
        EXPECT_EQ(joined, c.expected) << c.b.substr(0, 20);
        EXPECT_EQ(KnowledgeBaseStore::joinDeduplicatingOverlap(c.a, c.b), c.expected) << c.b.substr(0, 20);
    }
}

struct WideningTest : RetrievalFixture {
    void SetUp() override {
        RetrievalFixture::SetUp();
        store->createProject(storeS, kelvane::testing::storeName("Sache"));
    }
    // Asks for the single best section, so the query has to point at the section under test. The
    // width is the number of characters taken from each neighbour.
    std::string widened(const std::string& doc, int chars, std::vector<float> query = {1, 0, 0}) {
        auto hits = store->topK(storeS, query, std::nullopt, 1, false, chars, false);
        EXPECT_EQ(hits.size(), 1u);
        if (hits.empty()) return {};
        EXPECT_EQ(hits[0].docId, doc);
        return hits[0].text;
    }
};

TEST_F(WideningTest, ContentHitsTakeTheEndsOfTheirNeighbours) {
    document("D", storeS,
             {{"previous part " + overlap30, {0, 1, 0}},
              {overlap30 + " middle " + overlap20, {1, 0, 0}},
              {overlap20 + " next part", {0, 0, 1}}});
    EXPECT_EQ(widened("D", 300),
              "previous part " + overlap30 + " middle " + overlap20 + "\n" + overlap20 + " next part");
    // Width 4: "J" + … of the previous end, "0123" of the next beginning.
    EXPECT_EQ(widened("D", 4), "GHIJ\n" + overlap30 + " middle " + overlap20 + "\n0123");
    EXPECT_EQ(widened("D", 0), overlap30 + " middle " + overlap20);
}

TEST_F(WideningTest, CharactersAreCountedAsReadersSeeThem) {
    // The emoji is a thumb plus a skin tone, two code points that must not be torn apart when one
    // character is taken.
    document("E", storeS, {{"ab👍🏽", {0, 1, 0}}, {"centre", {1, 0, 0}}});
    EXPECT_EQ(widened("E", 1), "👍🏽\ncentre");
}

TEST_F(WideningTest, AnEmptyPreviousSectionAddsNothing) {
    // Joining an empty text would put a line break in front, as JoinTest shows with "\nalone", so
    // an empty neighbour has to be skipped.
    document("F", storeS, {{"", {0, 1, 0}}, {"centre", {1, 0, 0}}});
    EXPECT_EQ(widened("F", 300), "centre");
    document("G", storeS, {{"only", {0, 0, 1}}});
    EXPECT_EQ(widened("G", 300, {0, 0, 1}), "only");  // has no neighbour, stays as it is
}

TEST_F(WideningTest, NotesReachSectionZeroButSideSectionsAndAnswersAreNotWidened) {
    document("N", storeS, {{"first", {1, 0, 0}}, {"second", {0, 1, 0}}});
    store->setNote("N", storeS, "N", "the note", std::vector<float>{0, 0, 1});
    // The note is stored under seq -1, directly before section 0, and so becomes its previous
    // neighbour. The reverse does not hold: a hit on the note stays alone.
    EXPECT_EQ(widened("N", 300), "the note\nfirst\nsecond");
    EXPECT_EQ(widened("N", 300, {0, 0, 1}), "the note");
    document("Q", storeS, {{"question", {0, 0, 0}}, {"answer", {0, 0, 0}}}, KBSourceType::qa);
    RawDb(file()).exec("UPDATE kb_chunks SET embedding = x'0000000000000000000080bf' WHERE doc_id = 'Q' AND seq = 0");
    // The vector was changed in the file behind the store's back. Without dropping the cache, the
    // search would still rank by the old zero vector.
    store->setEmbeddingCache(std::nullopt);
    EXPECT_EQ(widened("Q", 300, {0, 0, -1}), "question");
}

struct SimilarTest : RetrievalFixture {
    void SetUp() override {
        RetrievalFixture::SetUp();
        store->createProject(storeS, kelvane::testing::storeName("Sache"));
        store->createProject(storeP, kelvane::testing::storeName("Andere"));
        document("T", storeS, {{"t0", {1, 0, 0}}, {"t1", {1, 1, 0}}});  // sum 2, 1, 0
        // Against the sum (2, 1, 0) the cosine is 5 / (√5 · √5.01), about 0.999; "far" is at a
        // right angle and gets 0.
        document("near", storeS, {{"n", {2, 1, 0.1f}}});
        document("far", storeS, {{"f", {0, 0, 1}}});
        // Two numbers against three: vectors of another length cannot be compared, so this
        // document is missing from the results.
        document("short", storeS, {{"s", {1, 1}}});
        document("zero", storeS, {{"z", {0, 0, 0}}});
        document("elsewhere", storeP, {{"e", {2, 1, 0}}});
        // Points exactly the same way as the sum, so only its source type can keep it out of the
        // list.
        document("qa", storeS, {{"q", {2, 1, 0}}}, KBSourceType::qa);
    }
    static std::vector<std::string> ids(const std::vector<KBSimilarDocument>& list) {
        std::vector<std::string> out;
        for (const auto& d : list) out.push_back(d.docId);
        return out;
    }
};

TEST_F(SimilarTest, DocumentsAreRankedByTheCosineOfTheirSummedVectors) {
    auto inStore = store->similarDocuments("T", storeS, 10);
    EXPECT_EQ(ids(inStore), (std::vector<std::string>{"near", "far"}));
    EXPECT_GT(inStore[0].score, 0.99);
    EXPECT_NEAR(inStore[1].score, 0.0, 1e-6);
    // Without a store the search covers both. "elsewhere" has a cosine of 1 and passes "near";
    // with limit 1 it alone is left, so the cut comes after the ranking.
    EXPECT_EQ(ids(store->similarDocuments("T", std::nullopt, 10)),
              (std::vector<std::string>{"elsewhere", "near", "far"}));
    EXPECT_EQ(ids(store->similarDocuments("T", std::nullopt, 1)), std::vector<std::string>{"elsewhere"});
}

TEST_F(SimilarTest, NothingForZeroVectorsLimitZeroAndUnknownTargets) {
    EXPECT_TRUE(store->similarDocuments("zero", storeS, 10).empty());
    EXPECT_TRUE(store->similarDocuments("T", storeS, 0).empty());
    EXPECT_TRUE(store->similarDocuments("qa", storeS, 10).empty());
    EXPECT_TRUE(store->similarDocuments("missing", std::nullopt, 10).empty());
    // The document exists, but in storeP: the target itself must belong to the store asked for.
    EXPECT_TRUE(store->similarDocuments("elsewhere", storeS, 10).empty());
}

}  // namespace
}  // namespace kelvane::testing
