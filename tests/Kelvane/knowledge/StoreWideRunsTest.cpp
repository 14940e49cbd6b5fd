// The two store-wide runs on a real store and file area: every document read again from
// its file, and every section embedded again, with their progress, stops, failures and
// the queue of drops made meanwhile. The embedder is the test's own.
#include "Kelvane/knowledge/KBFortschritt.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "tests/Kelvane/knowledge/ImportFixture.h"

#include <condition_variable>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

const std::string enDash = "\xE2\x80\x93";

// Runs the manager's two store-wide jobs with an embedder that records its batches and can be
// held, stopped or made to fail at a chosen batch. A test sets up rows, starts a job, lets
// settle() finish it and compares texts, vectors, log lines and the progress values collected from
// the shared model's signal.
struct StoreWideRuns : ImportFixture {
    // The size of each embed call in order; its length is also the number of the latest batch.
    // Written under mutex, as texts is.
    std::vector<std::size_t> batches;
    std::vector<std::string> texts;
    //! Called with the batch number (1-based) before it is embedded, on the run's thread.
    std::function<void(int)> onBatch;
    //! Throws from this batch on (1-based), 0 = never.
    int failAt = 0;
    // The test sets hold to stop the embedder, and the embedder sets holding once it has stopped.
    // Both are guarded by mutex and signalled through wake.
    bool hold = false;
    bool holding = false;
    std::condition_variable wake;
    std::vector<double> progress;
    std::optional<Signal<>::Connection> progressWatch;

    void SetUp() override {
        ImportFixture::SetUp();
        store.createProject(storeA, kelvane::testing::storeName("A"));
        start();
        // Every value reaches the shared progress model: each reading of its clock is 1 s later.
        static auto tick =
            std::make_shared<KBFortschritt::Clock::time_point>(KBFortschritt::Clock::now() + std::chrono::hours(2));
        // tick is static, so a later test goes on from the last reading instead of starting over.
        KBFortschritt::shared().useClock([] { return *tick += std::chrono::seconds(1); });
        progressWatch = KBFortschritt::shared().indexingChanged.connect(
            [this] { progress.push_back(KBFortschritt::shared().indexing()); });
        KnowledgeBaseManager::IndexingServices services;
        services.modelAvailable = [] { return true; };
        // The steps have an order: wait if held, record the batch, call onBatch, then obey a stop,
        // then fail if told to, then answer. A held batch is thus not yet recorded, while a
        // stopped or failed one is.
        services.embed = [this](const std::vector<std::string>& batch, const std::string& model, std::stop_token stop) {
            int number = 0;
            {
                std::unique_lock lock(mutex);
                EXPECT_EQ(model, "test-model");
                if (hold) {
                    holding = true;
                    wake.notify_all();
                    wake.wait(lock, [this] { return !hold; });
                    holding = false;
                }
                batches.push_back(batch.size());
                texts.insert(texts.end(), batch.begin(), batch.end());
                number = static_cast<int>(batches.size());
            }
            // Called with mutex free, so the hook may call the manager or take the lock itself.
            if (onBatch) onBatch(number);
            // Checked after onBatch, so a stop that reaches this token during the hook ends the
            // very batch the hook was called for.
            if (stop.stop_requested()) throw CancellationError();
            if (failAt && number >= failAt) throw KBStoreError::sqlError("the model could not be loaded");
            // Differs from the {1, 0, 0} stored by the tests that compare vectors(), which shows
            // whether a section was embedded again.
            return std::vector<std::vector<float>>(batch.size(), std::vector<float>{0, 1, 0});
        };
        manager->useIndexingServices(services);
    }
    void TearDown() override {
        // The shared model outlives the test while the connected lambda writes into this fixture,
        // so the connection goes first.
        if (progressWatch) KBFortschritt::shared().indexingChanged.disconnect(*progressWatch);
        ImportFixture::TearDown();
        KBFortschritt::shared().useClock({});
    }
    std::vector<std::size_t> seenBatches() {
        std::lock_guard lock(mutex);
        return batches;
    }
    int count(const std::string& line) {
        const auto lines = logLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    //! A document with a stored original of `content` and one old section.
    std::string stored(const std::string& filename, const std::string& content) {
        const std::string id = document(storeA, filename, "Old section of " + filename);
        // Drops the dot, ".txt" giving "txt". A filename without an ending would make substr(1)
        // throw.
        const std::string ext = fs::path(filename).extension().string().substr(1);
        const fs::path file = files.storedFileURL(id, filename);
        writeFile(file, content);
        files.registerStoredFile(file.filename().string(), ext, id);
        return id;
    }
    std::string text(const std::string& docId) {
        return run([&] { return manager->documentText(docId); });
    }
    //! The stored vectors as written, in section order.
    std::vector<Data> vectors() {
        // Read through a connection of its own from the database file, as raw blobs in id order,
        // so two calls can be compared element by element.
        std::vector<Data> out;
        auto db = sql::Db::open(store.dataFolder() / "KnowledgeBase.sqlite");
        sql::Statement st(db.get(), "SELECT embedding FROM kb_chunks ORDER BY id");
        while (st.step()) out.push_back(st.blob(0));
        return out;
    }
    //! Shows a value the run's first 0 then changes, so that it is published.
    void showProgress(double value) {
        KBFortschritt::shared().setIndexing(value);
        // Removes the value just shown, so that the list begins with the run's own first 0.
        progress.clear();
    }
    template <typename P>
    void until(P done) {
        while (!done()) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
    }
    //! Starts `run` with the first embedding held, drops a file meanwhile and checks that
    //! both runs refuse to start; then lets it go.
    void refusesWhileRunning(const std::function<void()>& startRun) {
        {
            // Set before the run starts, or the first batch could slip through unheld.
            std::lock_guard lock(mutex);
            hold = true;
        }
        startRun();
        until([&] {
            std::lock_guard lock(mutex);
            return holding;
        });
        EXPECT_TRUE(manager->isIndexing());
        // Still 0 although the run has begun, because the held batch is recorded after the wait.
        const std::size_t before = seenBatches().size();
        EXPECT_EQ(before, 0u);
        manager->rebuildChunks();
        manager->reindexAll();
        std::optional<std::tuple<int, int, int>> dropped;
        manager->ingest({file("dropped.txt", "Dropped during the run")}, storeA, std::nullopt, {}, {},
                        [&](int a, int r, int s) {
                            dropped = std::tuple{a, r, s};
                        });
        EXPECT_FALSE(dropped);
        {
            std::lock_guard lock(mutex);
            hold = false;
        }
        wake.notify_all();
        settle();
        EXPECT_FALSE(manager->isIndexing());
        EXPECT_EQ(dropped, (std::tuple{1, 0, 0}));
        // The refused calls started nothing: only the run's batch and the drop's.
        EXPECT_EQ(seenBatches().size(), before + 2);
    }
};

// ---- Every document read again ----

TEST_F(StoreWideRuns, RebuildReadsEveryDocumentAgainWithItsProgress) {
    const std::string a = stored("a.txt", "New text of a.");
    const std::string b = stored("b.txt", "New text of b.");
    // Two documents of the same content: both are read, none is skipped as a copy.
    const std::string c = stored("c.txt", "Same content.");
    const std::string d = stored("d.txt", "Same content.");
    const std::string missing = stored("missing.txt", "Not read.");
    // Marked missing, the document is neither read nor counted: it appears in no number of the log
    // line and not in the progress total.
    store.setDocumentMissing(missing, std::chrono::system_clock::now());
    const std::string withoutFile = document(storeA, "without.txt", "Old section of without");
    const std::string sourceGone = stored("gone.txt", "The stored copy is not read.");
    // The recorded source path leads nowhere. The stored copy is there but is not taken in its
    // place, so the document counts as skipped.
    store.setDocumentSource(sourceGone, (home.path() / "nowhere" / "gone.txt").string(), std::nullopt);
    const std::string qa = KnowledgeBaseStore::makeUUID();
    store.addDocument(qa, storeA, kelvane::testing::storedName("A question?"), KBSourceType::qa, 1, "test-model",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    store.insertChunks(qa, storeA, {{0, std::nullopt, "An answer.", {1, 0, 0}}}, {});
    showProgress(0.9);

    manager->rebuildChunks();
    settle();
    // The two left out are named with why.
    EXPECT_EQ(count("Sections rebuilt: 4 documents read again, 2 without a file skipped: \"gone.txt\" (its file "
                    "is not in the folder), \"without.txt\" (its stored file is gone)."),
              1);
    for (const auto& [id, expected] : std::vector<std::pair<std::string, std::string>>{
             {a, "New text of a."}, {b, "New text of b."}, {c, "Same content."}, {d, "Same content."}}) {
        EXPECT_NE(text(id).find(expected), std::string::npos) << id;
        EXPECT_EQ(text(id).find("Old section"), std::string::npos) << id;
    }
    EXPECT_NE(text(missing).find("Old section"), std::string::npos);
    EXPECT_NE(text(withoutFile).find("Old section"), std::string::npos);
    EXPECT_NE(text(sourceGone).find("Old section"), std::string::npos);
    EXPECT_EQ(row(a)->filename, "a.txt");
    // Six documents take part: a to d, without.txt and gone.txt. Skipped ones move the progress on
    // too, from 1/6 to 5/6, and the sixth ends with 0, not 1.
    EXPECT_EQ(progress, (std::vector<double>{0, 1.0 / 6, 2.0 / 6, 3.0 / 6, 4.0 / 6, 5.0 / 6, 0}));
    EXPECT_FALSE(manager->isIndexing());
}

TEST_F(StoreWideRuns, RebuildProgressOverFourDocuments) {
    for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt"}) stored(name, std::string("Text of ") + name);
    showProgress(0.9);
    manager->rebuildChunks();
    settle();
    // Each finished document adds a quarter; after the fourth the value goes back to 0 without
    // passing 1.
    EXPECT_EQ(progress, (std::vector<double>{0, 0.25, 0.5, 0.75, 0}));
    EXPECT_EQ(count("Sections rebuilt: 4 documents read again, 0 without a file skipped."), 1);

    // An empty store: 0 and 0, the flags reset.
    for (const auto& d : store.listDocuments(storeA, KBSourceType::document)) store.deleteDocument(d.id);
    manager->rebuildChunks();
    settle();
    EXPECT_EQ(count("Sections rebuilt: 0 documents read again, 0 without a file skipped."), 1);
    EXPECT_FALSE(manager->isIndexing());
}

TEST_F(StoreWideRuns, AStoppedRebuildReportsWhatItReadAndLiftsBothFlags) {
    for (const char* name : {"1.txt", "2.txt", "3.txt", "4.txt", "5.txt"}) stored(name, std::string("Text of ") + name);
    // The stop is asked for while the second document is being embedded. That document is still
    // finished and the third is not read, so two are reported.
    onBatch = [this](int number) {
        if (number == 2) manager->cancelIndexing();
    };
    manager->rebuildChunks();
    settle();
    EXPECT_EQ(count("Sections rebuilt: 2 documents read again, 0 without a file skipped."), 1);
    EXPECT_FALSE(manager->isIndexing());
    std::vector<std::string> rebuilt;
    for (const auto& d : store.listDocuments(storeA, KBSourceType::document))
        if (text(d.id).find("Old section") == std::string::npos) rebuilt.push_back(d.filename);
    ASSERT_EQ(rebuilt.size(), 2u);
    // Copies are skipped again: a file with a rebuilt document's content is unchanged.
    onBatch = {};
    // The new file has another name but the content of a rebuilt document, so it has to be
    // recognized as a copy again after the stopped run.
    const auto result = run([&] {
        return manager->ingestFile(file("again.txt", "Text of " + rebuilt[0]), storeA, "test-model", std::nullopt);
    });
    EXPECT_EQ(result.outcome, KnowledgeBaseManager::IngestOutcome::unchanged);
}

TEST_F(StoreWideRuns, RebuildRefusesDuringARunAndTheDropStartsAfterwards) {
    stored("held.txt", "The held document.");
    refusesWhileRunning([this] { manager->rebuildChunks(); });
    EXPECT_EQ(count("Sections rebuilt: 1 document read again, 0 without a file skipped."), 1);
}

// ---- Every section embedded again ----

TEST_F(StoreWideRuns, ReindexEmbedsEverySectionInBatches) {
    const std::string id = KnowledgeBaseStore::makeUUID();
    store.addDocument(id, storeA, kelvane::testing::storedName("Lease 2024.pdf"), KBSourceType::document, 1,
                      "old-model", std::nullopt, std::nullopt, std::chrono::system_clock::now());
    std::vector<KnowledgeBaseStore::ChunkInput> rows;
    // The 32 sections fill the first batch exactly and the question's one section goes into a
    // second, which gives 32 of 33 and then 33 of 33 as progress.
    for (int i = 0; i < 32; ++i) rows.push_back({i, std::nullopt, "Section " + std::to_string(i), {1, 0, 0}});
    store.insertChunks(id, storeA, rows, {});
    const std::string qa = KnowledgeBaseStore::makeUUID();
    store.addDocument(qa, storeA, kelvane::testing::storedName("A question?"), KBSourceType::qa, 1, "old-model",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    store.insertChunks(qa, storeA, {{0, std::nullopt, "Question and answer.", {1, 0, 0}}}, {});
    store.setIndexedEmbeddingModel("old-model");
    const auto before = vectors();
    showProgress(0.9);

    manager->reindexAll();
    settle();
    EXPECT_EQ(seenBatches(), (std::vector<std::size_t>{32, 1}));
    // The name without its ending goes in front of a document's section as a line of its own; the
    // question-and-answer entry is embedded as it is.
    EXPECT_EQ(texts.front(), "Lease 2024\nSection 0");
    EXPECT_EQ(texts.back(), "Question and answer.");
    EXPECT_EQ(progress, (std::vector<double>{0, 32.0 / 33, 1, 0}));
    EXPECT_EQ(count("Document store re-indexed (33 sections)."), 1);
    const auto after = vectors();
    ASSERT_EQ(after.size(), 33u);
    for (const auto& v : after) EXPECT_EQ(v, after.front());
    EXPECT_NE(after.front(), before.front());
    EXPECT_EQ(store.indexedEmbeddingModel(), "test-model");
    EXPECT_EQ(row(id)->embeddingModel, "test-model");
    EXPECT_FALSE(manager->isIndexing());
    EXPECT_FALSE(manager->indexIsStale());
}

// A vault locked while every section is embedded anew keeps the old model's vectors: once it
// is unlocked they are embedded again, not compared with questions the new model embeds.
TEST_F(StoreWideRuns, AVaultLockedDuringAReindexIsEmbeddedAnewOnceUnlocked) {
    const SymmetricKey dek{VaultCrypto::randomBytes(32)};
    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    store.encryptProjectData(storeV,
                             VaultCrypto::makeBundle(dek, "password1", VaultCrypto::generateRecoveryCode(), 1000), dek);
    const std::string id = KnowledgeBaseStore::makeUUID();
    store.addDocument(id, storeV, kelvane::testing::storedName("Deed.txt"), KBSourceType::document, 1, "old-model",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    store.insertChunks(id, storeV, {{0, std::nullopt, "The deed of the house.", {0, 1, 0}}}, {});
    store.setIndexedEmbeddingModel("old-model");
    // Takes the key away after the document is in. The run below passes the locked vault by, and
    // its section keeps the old model's vector.
    store.setVaultKey(std::nullopt, storeV);

    manager->reindexAll();
    settle();
    // The index as a whole is already recorded under the new model, although the vault's section
    // is not done; unlocking has to catch that up.
    ASSERT_EQ(store.indexedEmbeddingModel(), "test-model");
    vault->unlock(storeV, dek);
    settle();
    ASSERT_TRUE(store.isVaultDatabaseOpen(storeV));
    ASSERT_TRUE(row(id));
    EXPECT_EQ(row(id)->embeddingModel, "test-model");
    // A single entry: the section was embedded one time in all, not once in the run and again
    // after the unlocking.
    EXPECT_EQ(texts, (std::vector<std::string>{"Deed\nThe deed of the house."}));
}

// With no section there is no call to the embedder, yet the model name is recorded and no log line
// speaks of a re-index.
TEST_F(StoreWideRuns, ReindexOfAnEmptyDatabaseRecordsTheModelQuietly) {
    manager->reindexAll();
    settle();
    EXPECT_TRUE(seenBatches().empty());
    EXPECT_EQ(store.indexedEmbeddingModel(), "test-model");
    EXPECT_EQ(store.indexFormat(), 2);
    for (const auto& line : logLines()) EXPECT_EQ(line.find("re-index"), std::string::npos) << line;
    EXPECT_FALSE(manager->isIndexing());
}

TEST_F(StoreWideRuns, AStoppedOrFailedReindexLeavesEveryVector) {
    const std::string id = KnowledgeBaseStore::makeUUID();
    store.addDocument(id, storeA, kelvane::testing::storedName("Big.txt"), KBSourceType::document, 1, "old-model",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    std::vector<KnowledgeBaseStore::ChunkInput> rows;
    // 40 sections make a batch of 32 and one of 8. Both cases end in the second, after the first
    // has been embedded, so unchanged vectors mean that a finished batch is not stored ahead of
    // the rest.
    for (int i = 0; i < 40; ++i) rows.push_back({i, std::nullopt, "Section " + std::to_string(i), {1, 0, 0}});
    store.insertChunks(id, storeA, rows, {});
    store.setIndexedEmbeddingModel("old-model");
    const auto before = vectors();
    // cancelled picks the stop over the failure, line is the expected log entry, and lastError is
    // what the manager reports: nothing after a stop, a general sentence after a failure.
    struct Case {
        bool cancelled;
        std::string line;
        std::optional<std::string> lastError;
    };
    const std::vector<Case> cases{
        {true, "Document store re-indexing cancelled " + enDash + " the previous index remains unchanged.",
         std::nullopt},
        {false, "Document store re-indexing failed: Document store error: the model could not be loaded",
         "The search index could not be brought up to date; the log has the details."},
    };
    for (const auto& c : cases) {
        {
            std::lock_guard lock(mutex);
            // Numbering restarts at 1 for the second case, since the batch number is the length of
            // this list.
            batches.clear();
            failAt = c.cancelled ? 0 : 2;
        }
        onBatch = [this, cancelled = c.cancelled](int number) {
            if (cancelled && number == 2) manager->cancelIndexing();
        };
        manager->reindexAll();
        settle();
        EXPECT_EQ(seenBatches().size(), 2u);
        EXPECT_EQ(vectors(), before);
        EXPECT_EQ(store.indexedEmbeddingModel(), "old-model");
        EXPECT_EQ(count(c.line), 1);
        EXPECT_EQ(manager->lastError(), c.lastError);
        EXPECT_FALSE(manager->isIndexing());
        EXPECT_EQ(KBFortschritt::shared().indexing(), 0.0);
    }
}

// One section makes the single batch that refusesWhileRunning() counts on.
TEST_F(StoreWideRuns, ReindexRefusesDuringARunAndTheDropStartsAfterwards) {
    document(storeA, "held.txt", "The held section.");
    refusesWhileRunning([this] { manager->reindexAll(); });
    EXPECT_EQ(count("Document store re-indexed (1 section)."), 1);
}

}  // namespace
}  // namespace kelvane::testing
