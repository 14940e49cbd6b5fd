// Keyword search alone (a store without vectors) on the Japanese and Chinese question set:
// a question finds its document among the first six as often as a plain BM25 over
// character pairs does, paraphrases included, also in a store whose keyword rows were
// written in the form before and are rewritten on opening.
#include "tests/KelvaneCore/store/CJKQuestionSet.h"
#include "tests/support/StoredNames.h"
#include "tests/KelvaneCore/store/StoreTestSupport.h"

#include "KelvaneCore/extraction/Stichwortform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace kelvane::testing {
namespace {

const std::string storeA = "A0000000-0000-4000-8000-000000000001";

struct Recall {
    int all = 0, paraphrases = 0, first = 0;
};

struct CJKRecallTest : ::testing::Test, StoreFixture {
    void fill() {
        store->createProject(storeA, kelvane::testing::storeName("A"));
        for (const auto& d : cjkset::documents) {
            store->addDocument(d.id, storeA, kelvane::testing::storedName(d.filename), KBSourceType::document, 1, "",
                               std::nullopt, std::nullopt, dateFromSeconds(1));
            store->insertChunks(d.id, storeA, {{0, std::nullopt, d.text, {}}}, {});
        }
    }
    // Distinct documents among the first six sections, as the answer engine asks for them.
    std::vector<std::string> ours(const std::string& question) {
        std::vector<std::string> out;
        for (const auto& hit : store->topK(storeA, {}, question, 6, false, 0, std::nullopt))
            if (std::find(out.begin(), out.end(), hit.docId) == out.end()) out.push_back(hit.docId);
        return out;
    }
    template <typename Rank>
    Recall recall(Rank rank) {
        Recall r;
        for (const auto& q : cjkset::questions) {
            const auto found = rank(q.text);
            if (std::find(found.begin(), found.end(), q.document) == found.end()) continue;
            ++r.all;
            if (found.front() == q.document) ++r.first;
            if (q.paraphrase) ++r.paraphrases;
        }
        return r;
    }
};

TEST_F(CJKRecallTest, KeywordSearchFindsAsManyAsABigramBaseline) {
    fill();
    const Recall mine = recall([&](const std::string& q) { return ours(q); });
    const Recall baseline = recall([](const std::string& q) { return cjkset::bigramBM25(q, 6); });
    const int total = static_cast<int>(std::size(cjkset::questions));
    std::printf("recall@6: ours %d/%d (paraphrases %d, first %d), bigram BM25 %d/%d (paraphrases %d, first %d)\n",
                mine.all, total, mine.paraphrases, mine.first, baseline.all, total, baseline.paraphrases,
                baseline.first);
    EXPECT_GE(mine.all, baseline.all);
    EXPECT_GE(mine.paraphrases, baseline.paraphrases);
}

TEST_F(CJKRecallTest, RowsOfTheFormBeforeAreRewrittenWhenTheStoreOpens) {
    fill();
    const Recall fresh = recall([&](const std::string& q) { return ours(q); });
    {
        // As the version before wrote them: the words alone, marker 3.
        RawDb raw(file());
        raw.exec("BEGIN");
        for (const auto& d : cjkset::documents) {
            std::string title = d.filename;
            title = title.substr(0, title.rfind('.'));
            raw.exec("UPDATE kb_fts SET title = '" + Stichwortform::wordForm(title) + "', text = '" +
                     Stichwortform::wordForm(d.text) + "' WHERE rowid = (SELECT id FROM kb_chunks WHERE doc_id = '" +
                     d.id + "')");
        }
        raw.exec("INSERT OR REPLACE INTO kb_meta (key, value) VALUES ('fts_form', '3')");
        raw.exec("COMMIT");
    }
    reopen();
    store->openIfNeeded();
    for (int i = 0; i < 2000 && store->keywordFormPending(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(store->keywordFormPending());
    RawDb raw(file());
    EXPECT_EQ(raw.rows("SELECT value FROM kb_meta WHERE key = 'fts_form'"), std::to_string(Stichwortform::version));
    EXPECT_EQ(raw.rows("SELECT text FROM kb_fts WHERE rowid = (SELECT id FROM kb_chunks WHERE doc_id = 'ja-meeting')"),
              Stichwortform::fuerIndex(cjkset::documents[3].text));
    const Recall rewritten = recall([&](const std::string& q) { return ours(q); });
    EXPECT_EQ(rewritten.all, fresh.all);
    EXPECT_EQ(rewritten.paraphrases, fresh.paraphrases);
}

}  // namespace
}  // namespace kelvane::testing
