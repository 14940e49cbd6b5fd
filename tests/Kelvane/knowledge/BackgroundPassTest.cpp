// The background pass that embeds sections stored without a vector, its run frame and
// what starts it.
#include "Kelvane/localmodels/EmbeddingDownloadManager.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "tests/Kelvane/knowledge/ImportFixture.h"

#include <algorithm>
#include <condition_variable>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

// Drives the embedding pass of a real manager and store with a scripted embedding service, and
// checks the batches sent, the log lines, the error line and the run state. SetUp installs lambdas
// that obey the switches below and record what they are given. Tests store sections without
// vectors, set switches, start a pass and wait for it to settle, then count the sections whose
// stored dimension is still 0. The embed lambda runs while the test thread goes on, so switches
// are changed under the mutex that both lambdas lock.
struct BackgroundPassTest : ImportFixture {
    // One size per embed call, the failing call included. It is not cleared between passes, so
    // failAt counts over the whole test.
    std::vector<std::size_t> batches;
    std::vector<std::string> texts;
    bool available = true;
    //! Throws from this batch on (1-based), 0 = never.
    int failAt = 0;
    // Picks what a failing batch throws: a cancellation when true, a store error when false. It
    // has no effect until failAt is reached.
    bool cancelAt = false;
    //! While set, the first batch waits until released.
    bool hold = false;
    // Set by the embed lambda while it waits, so that a test can tell the pass is in the middle of
    // a batch.
    bool holding = false;
    std::condition_variable wake;
    //! Outlives the manager, which stops watching it when it goes.
    std::unique_ptr<EmbeddingDownloadManager> downloads;

    void SetUp() override {
        ImportFixture::SetUp();
        store.createProject(storeA, kelvane::testing::storeName("A"));
        start();
        KnowledgeBaseManager::IndexingServices services;
        services.modelAvailable = [this] {
            std::lock_guard lock(mutex);
            return available;
        };
        services.embed = [this](const std::vector<std::string>& batch, const std::string& model, std::stop_token) {
            // A unique_lock, since the wait below must give up the mutex; otherwise no test could
            // take it to clear hold.
            std::unique_lock lock(mutex);
            EXPECT_EQ(model, "test-model");
            if (hold) {
                holding = true;
                wake.notify_all();
                wake.wait(lock, [this] { return !hold; });
                holding = false;
            }
            // Recorded before the failure check, so the current call counts: with failAt = 1 the
            // first call already throws.
            batches.push_back(batch.size());
            texts.insert(texts.end(), batch.begin(), batch.end());
            // With >= each later batch fails too, until a test sets failAt back to 0.
            if (failAt && static_cast<int>(batches.size()) >= failAt) {
                if (cancelAt) throw CancellationError();
                throw KBStoreError::sqlError("the model could not be loaded");
            }
            // One vector per text. Three values give a dimension other than 0, which is how
            // withoutVector tells embedded sections apart.
            return std::vector<std::vector<float>>(batch.size(), std::vector<float>{0, 1, 0});
        };
        manager->useIndexingServices(services);
    }
    //! A document whose sections were stored without a model.
    std::string keywordOnly(const std::string& filename, int sections) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.addDocument(id, storeA, kelvane::testing::storedName(filename), KBSourceType::document, 1, "",
                          std::nullopt, std::nullopt, std::chrono::system_clock::now());
        std::vector<KnowledgeBaseStore::ChunkInput> rows;
        for (int i = 0; i < sections; ++i) rows.push_back({i, std::nullopt, "Section " + std::to_string(i), {}});
        // The rows carry empty vectors and no model is passed, so the store's recorded model stays
        // unset.
        store.insertChunks(id, storeA, rows, {});
        return id;
    }
    std::vector<std::int64_t> dims() {
        std::vector<std::int64_t> out;
        // Reads the sections of all stores and documents, so the counts in a test include
        // everything it has stored so far.
        for (const auto& c : store.allChunksForReindex()) out.push_back(c.embeddingDim);
        return out;
    }
    std::size_t withoutVector() {
        const auto all = dims();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), 0));
    }
    std::vector<std::size_t> seenBatches() {
        std::lock_guard lock(mutex);
        return batches;
    }
    int count(const std::string& line) {
        const auto lines = logLines();
        // Compares whole lines: a line with another section count or an added word is not counted.
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    void pass() {
        manager->embedMissingSections();
        settle();
    }
    //! Delivers queued signals first: their handlers may start a pass.
    void deliverAndSettle() {
        MainExecutor::shared().drain();
        settle();
    }
};

TEST_F(BackgroundPassTest, SectionsWithoutVectorGetThemInBatchesOf32) {
    // One more than a full batch: 33 sections must go out as 32 and then 1.
    keywordOnly("Lease 2024.pdf", 33);
    const std::string embedded = document(storeA, "Embedded.txt", "Already has a vector.");

    pass();
    EXPECT_EQ(seenBatches(), (std::vector<std::size_t>{32, 1}));
    EXPECT_EQ(withoutVector(), 0u);
    // The text sent is the file name without its extension, a line break and the section's own
    // text.
    EXPECT_EQ(texts.front(), "Lease 2024\nSection 0");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Embedded\nAlready has a vector."), 0);
    EXPECT_EQ(store.indexedEmbeddingModel(), "test-model");
    EXPECT_EQ(store.indexFormat(), 2);
    EXPECT_EQ(count("Document store re-indexed (33 sections)."), 1);
    EXPECT_FALSE(manager->isIndexing());

    // Nothing left to do: the second pass embeds nothing and says nothing.
    pass();
    EXPECT_EQ(seenBatches().size(), 2u);
    EXPECT_EQ(count("Document store re-indexed (33 sections)."), 1);
}

// Without a model the summary and the field values are written as a section without a
// vector, found by keyword, and the pass embeds them once a model is there.
TEST_F(BackgroundPassTest, TheMetaSectionOfAKeywordOnlyDocumentIsFoundByKeywordAndEmbeddedLater) {
    const std::string id = keywordOnly("Lease 2024.pdf", 1);
    store.upsertFieldDef({"F1", storeA, "Landlord", KBFieldType::string, 0});
    {
        std::lock_guard lock(mutex);
        available = false;
        // Makes an embed call throw during the edits, so a section can only be written here
        // without a vector.
        failAt = 1;
    }
    struct Case {
        const char* what;
        std::function<void()> edit;
        const char* word;
    };
    for (const Case& c :
         {Case{"summary", [&] { manager->setSummaryNow("Signed with Oskar Vennberg.", *row(id)); }, "Vennberg"},
          Case{"field",
               [&] {
                   manager->setFieldValue("Marta Lindqvist", "F1", *row(id));
                   // Waits for the work the edit starts, so that the search below finds the new
                   // value.
                   settle();
               },
               "Lindqvist"}}) {
        SCOPED_TRACE(c.what);
        run([&] {
            c.edit();
            return 0;
        });
        // The query vector is empty, which leaves the word as the only way to a hit.
        const auto hits = store.topK(storeA, {}, std::string(c.word), 5, false, 300, false);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].docId, id);
    }
    // The document's one section plus one shared by summary and field value; the second edit adds
    // no third.
    EXPECT_EQ(withoutVector(), 2u);

    {
        std::lock_guard lock(mutex);
        available = true;
        failAt = 0;
    }
    pass();
    EXPECT_EQ(withoutVector(), 0u);
    EXPECT_NE(
        std::find(texts.begin(), texts.end(), "Lease 2024\nSigned with Oskar Vennberg.\nLandlord: Marta Lindqvist"),
        texts.end());
}

TEST_F(BackgroundPassTest, AnotherRecordedModelOrNoModelStartsNothing) {
    keywordOnly("Notes.txt", 2);
    store.setIndexedEmbeddingModel("another-model");
    pass();
    EXPECT_TRUE(seenBatches().empty());

    // Recorded and configured model agree again, so the missing model is the only thing left to
    // hold the pass back.
    store.setIndexedEmbeddingModel("test-model");
    {
        std::lock_guard lock(mutex);
        available = false;
    }
    pass();
    EXPECT_TRUE(seenBatches().empty());
    EXPECT_EQ(withoutVector(), 2u);
}

TEST_F(BackgroundPassTest, AStoppedOrFailedPassWritesNothing) {
    // 40 sections make batches of 32 and 8. The cancelled pass gets through the first and stops in
    // the second, yet all 40 must stay without a vector: finished batches are not written on their
    // own.
    keywordOnly("Big.txt", 40);
    struct Case {
        bool cancelled;
        std::string line;
        std::optional<std::string> lastError;
    };
    // The cancelled case comes first because it expects no error line, and the failing case leaves
    // one behind.
    const std::vector<Case> cases{
        {true, "Document store re-indexing cancelled \xE2\x80\x93 the previous index remains unchanged.", std::nullopt},
        {false, "Document store re-indexing failed: Document store error: the model could not be loaded",
         "The search index could not be brought up to date; the log has the details."},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard lock(mutex);
            failAt = 2;
            cancelAt = c.cancelled;
        }
        pass();
        EXPECT_EQ(withoutVector(), 40u);
        EXPECT_EQ(store.indexedEmbeddingModel(), std::nullopt);
        EXPECT_EQ(count(c.line), 1);
        EXPECT_EQ(manager->lastError(), c.lastError);
        EXPECT_FALSE(manager->isIndexing());
    }
}

// The pass comes on its own (after the launch, put off while an import ran): the line of a
// file the import could not take in stays, with sections to embed or none; only the pass's
// own failure goes once a pass succeeds.
TEST_F(BackgroundPassTest, ThePassLeavesAnImportsErrorLineAndReplacesOnlyItsOwn) {
    // The path does not exist, so the import fails and leaves the error line that the passes below
    // must not touch.
    manager->ingest({home.path() / "gone" / "lost.txt"}, storeA, std::nullopt, {}, {}, nullptr);
    settle();
    const auto imported = manager->lastError();
    ASSERT_TRUE(imported.has_value());
    pass();
    EXPECT_EQ(manager->lastError(), imported) << "a pass with nothing to embed took the import's line";
    keywordOnly("Lease.txt", 2);
    pass();
    EXPECT_EQ(withoutVector(), 0u);
    EXPECT_EQ(manager->lastError(), imported) << "a pass that embedded took the import's line";

    // A fresh section without a vector, since a pass with nothing to embed would not reach the
    // failing service.
    keywordOnly("Offer.txt", 1);
    {
        std::lock_guard lock(mutex);
        failAt = 1;
    }
    pass();
    EXPECT_EQ(manager->lastError(),
              std::optional<std::string>("The search index could not be brought up to date; the log has the details."));
    {
        std::lock_guard lock(mutex);
        failAt = 0;
    }
    pass();
    EXPECT_EQ(withoutVector(), 0u);
    // The import's line does not come back: the pass's failure had replaced it, and success clears
    // that.
    EXPECT_EQ(manager->lastError(), std::nullopt) << "the pass's own failure outlived its success";
}

TEST_F(BackgroundPassTest, APassAskedForDuringARunStartsWhenItEnds) {
    keywordOnly("First.txt", 1);
    {
        std::lock_guard lock(mutex);
        hold = true;
    }
    manager->embedMissingSections();
    {
        // Serve the main executor until the first pass waits inside its batch.
        for (;;) {
            // Drained before the mutex is taken, because both service lambdas need that mutex to
            // get on.
            MainExecutor::shared().drain();
            std::lock_guard lock(mutex);
            if (holding) break;
        }
    }
    EXPECT_TRUE(manager->isIndexing());
    // Stored once the first pass is already inside its batch, so only a second pass can embed it;
    // hence batches of 1 and 1.
    keywordOnly("Second.txt", 1);
    manager->embedMissingSections();
    {
        // Cleared under the mutex so that the waiting lambda cannot test hold and then miss the
        // notification.
        std::lock_guard lock(mutex);
        hold = false;
    }
    wake.notify_all();
    settle();
    EXPECT_EQ(seenBatches(), (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(withoutVector(), 0u);
    EXPECT_EQ(count("Document store re-indexed (1 section)."), 2);
}

TEST_F(BackgroundPassTest, AModelThatBecomesAvailableStartsThePass) {
    // The preload does nothing and returns, so a download ends in success without any network.
    downloads = std::make_unique<EmbeddingDownloadManager>(EmbeddingDownloadManager::Services{
        .preload = [](const KBEmbeddingModel&, const platform::llm::ProgressHandler&, std::stop_token) {},
        .invalidateCache = [] {},
        .deleteRepository = [](const std::string&) {},
        .cacheRoot = [this] { return home.path() / "models"; },
    });
    keywordOnly("At start.txt", 1);
    // Watching alone must start a pass for the section already stored; no setting or download has
    // changed yet.
    manager->watchEmbeddingModel(downloads.get());
    settle();
    EXPECT_EQ(seenBatches().size(), 1u);

    keywordOnly("After a setting.txt", 1);
    settings.set(SettingsKeys::kbEmbeddingModel, "test-model");
    deliverAndSettle();
    EXPECT_EQ(seenBatches().size(), 2u);

    keywordOnly("After a download.txt", 1);
    downloads->download(KBEmbeddingModel::multilingualE5Small());
    // The download's end is delivered through the main executor, so the loop has to drain it or
    // would never finish.
    while (downloads->hasTask() || downloads->downloadingKey()) {
        MainExecutor::shared().drain();
        std::this_thread::yield();
    }
    deliverAndSettle();
    EXPECT_EQ(seenBatches().size(), 3u);
    EXPECT_EQ(withoutVector(), 0u);

    // Another setting starts nothing.
    keywordOnly("Unrelated.txt", 1);
    // A key other than the embedding model's: the section stored above stays without a vector and
    // the batch count stays at 3.
    settings.set("kbStructuredChunking", false);
    deliverAndSettle();
    EXPECT_EQ(seenBatches().size(), 3u);
}

}  // namespace
}  // namespace kelvane::testing
