// The import batch with its queue, pause and cancel, the release of models, the import of
// handed-in bytes and the import without an embedding model, on a real store, file area
// and indexing; the analysis, the tag proposals, the notification and the pause clock are
// the test's own.
#include "Kelvane/knowledge/ImportFiles.h"
#include "tests/support/StoredNames.h"
#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/localmodels/EmbeddingService.h"
#include "Kelvane/localmodels/HubClient.h"
#include "KelvaneCore/services/ModelReply.h"
#include "platform/llm/LlamaRuntime.h"
#include "platform/paths/Paths.h"
#include "platform/paths/TemporaryWork.h"
#include "tests/Kelvane/knowledge/ImportFixture.h"
#include "tests/Kelvane/localmodels/FakeHub.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <condition_variable>
#include <future>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using Counts = std::tuple<int, int, int>;

std::string asText(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

std::string pdfWith(const std::string& text) {
    return asText(makePdf({FixturePage{.texts = {FixtureText{text}}}}));
}

const std::string enDash = "\xE2\x80\x93";

platform::llm::LlamaRuntime& runtime() {
    static platform::llm::LlamaRuntime instance(2);
    return instance;
}

struct ImportBatch : ImportFixture {
    // A system temporary folder of the test's own: the uploads of tests running alongside
    // pass through the shared one, and some tests here count what is left there.
    ScopedEnvironment systemTemporary{"TMPDIR", madeFolder(home.path() / "tmp")};
    std::vector<std::string> calls;  // "analyze <id>", "tags <id>", "notify <summary>"
    int sleeps = 0;
    //! Run by the pause clock on each of its sleeps (on the batch's thread).
    std::function<void(int)> onSleep;
    //! Why the embedding model cannot be loaded; empty: it can.
    std::string modelProblem;
    //! When set, loads the model in place of the above.
    std::function<void()> loader;
    std::vector<std::pair<std::string, Counts>> finished;

    void SetUp() override {
        ImportFixture::SetUp();
        store.createProject(storeA, kelvane::testing::storeName("A"));
        start();
        // The shared progress model shows every value: each reading of its clock is 1 s later.
        // The model is shared by all tests, so its clock goes on from the last test's time.
        static auto tick =
            std::make_shared<KBFortschritt::Clock::time_point>(KBFortschritt::Clock::now() + std::chrono::hours(1));
        KBFortschritt::shared().useClock([] { return *tick += std::chrono::seconds(1); });
        KnowledgeBaseManager::BatchServices services;
        services.loadEmbeddingModel = [this] {
            if (loader) return loader();
            std::lock_guard lock(mutex);
            if (!modelProblem.empty()) throw std::runtime_error(modelProblem);
        };
        services.analyzeDocument = [this](const std::string& id, const std::string&) { record("analyze " + id); };
        services.suggestTags = [this](const KBDocument& d) { record("tags " + d.id); };
        services.notifyImport = [this](const std::string& summary) { record("notify " + summary); };
        services.sleep = [this](std::chrono::milliseconds duration, std::stop_token) {
            EXPECT_EQ(duration, std::chrono::milliseconds(300));
            int n = 0;
            {
                std::lock_guard lock(mutex);
                n = ++sleeps;
            }
            if (onSleep) onSleep(n);
        };
        manager->useBatchServices(services);
    }
    void TearDown() override {
        ImportFixture::TearDown();
        KBFortschritt::shared().useClock({});
    }
    void record(const std::string& call) {
        std::lock_guard lock(mutex);
        calls.push_back(call);
    }
    std::vector<std::string> recorded() {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::vector<std::string> recordedStarting(const std::string& prefix) {
        std::vector<std::string> out;
        for (const auto& c : recorded())
            if (c.starts_with(prefix)) out.push_back(c);
        return out;
    }
    KnowledgeBaseManager::IngestCallback callback(const std::string& tag) {
        return [this, tag](int a, int r, int s) { finished.emplace_back(tag, Counts{a, r, s}); };
    }
    //! Starts the batch and waits for it (and any queued one) to end.
    Counts importNow(const std::vector<fs::path>& urls,
                     const std::map<std::string, VersionConflictChoice>& choices = {}) {
        std::optional<Counts> got;
        manager->ingest(urls, storeA, std::nullopt, {}, choices, [&](int a, int r, int s) { got = Counts{a, r, s}; });
        settle();
        EXPECT_TRUE(got.has_value());
        EXPECT_FALSE(manager->isIndexing());
        return got.value_or(Counts{-1, -1, -1});
    }
    int countLines(const std::string& line) {
        int n = 0;
        for (const auto& l : logLines()) n += l == line;
        return n;
    }
    int countContaining(const std::string& part) {
        int n = 0;
        for (const auto& l : logLines()) n += l.find(part) != std::string::npos;
        return n;
    }
    std::optional<KBDocument> named(const std::string& filename) {
        for (auto& d : store.listDocuments(storeA, KBSourceType::document))
            if (d.filename == filename) return d;
        return std::nullopt;
    }
    template <typename P>
    void until(P done) {
        while (!done()) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
    }
    std::vector<std::string> uploadFolders(const fs::path& in) {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(in, ec))
            if (entry.path().filename().string().starts_with("api-upload-"))
                out.push_back(entry.path().filename().string());
        return out;
    }
    int memoryLines() {
        const std::string text = debugText();
        int n = 0;
        for (std::size_t at = text.find("released embedding model, GPU cache cleared"); at != std::string::npos;
             at = text.find("released embedding model, GPU cache cleared", at + 1))
            ++n;
        return n;
    }
};

TEST_F(ImportBatch, SummariesAndCountsOfABatch) {
    // Files already in the store with the same content: nothing read, analysed or released.
    const Counts first = importNow({file("a.txt", "Alpha text"), file("b.txt", "Beta text")});
    EXPECT_EQ(first, (Counts{2, 0, 0}));
    EXPECT_EQ(manager->lastIngestSummary(), "Import finished: 2 added, 0 replaced, 0 unchanged and skipped.");
    EXPECT_EQ(recordedStarting("analyze").size(), 2u);
    const int released = memoryLines();
    EXPECT_EQ(released, 1);
    calls.clear();
    EXPECT_EQ(importNow({file("copy/a.txt", "Alpha text"), file("copy/b.txt", "Beta text")}), (Counts{0, 0, 2}));
    // Each file left out is named with why, as a failed one is named.
    const std::string unchanged =
        "Import finished: 0 added, 0 replaced, 2 unchanged and skipped: \"a.txt\" (already "
        "in the store), \"b.txt\" (already in the store).";
    EXPECT_EQ(manager->lastIngestSummary(), unchanged);
    EXPECT_EQ(recorded(), (std::vector<std::string>{"notify " + unchanged}));
    EXPECT_EQ(memoryLines(), released);

    // A name collision skipped by choice takes the long text.
    EXPECT_EQ(importNow({file("other/a.txt", "Alpha changed")}, {{"a.txt", VersionConflictChoice::skip}}),
              (Counts{0, 0, 1}));
    EXPECT_EQ(manager->lastIngestSummary(),
              "Import finished: 0 added, 0 replaced, 0 saved as new version, 1 skipped: "
              "\"a.txt\" (a document of this name exists).");

    // A new version counts as replaced for the caller.
    EXPECT_EQ(importNow({file("v2/b.txt", "Beta second version")}, {{"b.txt", VersionConflictChoice::version}}),
              (Counts{0, 1, 0}));
    EXPECT_EQ(manager->lastIngestSummary(), "Import finished: 0 added, 0 replaced, 1 saved as new version, 0 skipped.");
    EXPECT_EQ(recordedStarting("notify").back(),
              "notify Import finished: 0 added, 0 replaced, 1 saved as new version, 0 skipped.");

    // Every registration failing: no summary of noughts and no notification; the error line
    // names each file with its reason.
    calls.clear();
    EXPECT_EQ(importNow({home.path() / "gone" / "x.txt", home.path() / "gone" / "y.txt"}), (Counts{0, 0, 0}));
    EXPECT_EQ(manager->lastIngestSummary(), std::nullopt);
    ASSERT_TRUE(manager->lastError().has_value());
    EXPECT_EQ(*manager->lastError(),
              "2 files could not be imported: \"x.txt\" (The file \"x.txt\" could not be read: No such file or "
              "directory); \"y.txt\" (The file \"y.txt\" could not be read: No such file or directory)");
    EXPECT_TRUE(recorded().empty());
    EXPECT_EQ(countContaining("Document store: \"x.txt\" failed: The file \"x.txt\" could not be read: No such file"),
              1);
    // So too a batch whose one file is registered and then cannot be read.
    EXPECT_EQ(importNow({file("broken.pdf", "%PDF-1.4 not really")}), (Counts{0, 0, 0}));
    EXPECT_EQ(manager->lastIngestSummary(), std::nullopt);
    EXPECT_TRUE(manager->lastError().value_or("").starts_with("\"broken.pdf\" could not be imported: "))
        << manager->lastError().value_or("no error line");
    EXPECT_TRUE(recorded().empty()) << "a notification of a batch that took nothing in";

    // No files at all: called back at once with nothing started.
    std::optional<Counts> empty;
    fs::create_directories(home.path() / "empty folder");
    manager->ingest({home.path() / "empty folder"}, storeA, std::nullopt, {}, {}, [&](int a, int r, int s) {
        empty = Counts{a, r, s};
    });
    EXPECT_EQ(empty, (Counts{0, 0, 0}));
    EXPECT_FALSE(manager->isIndexing());
    settle();
}

TEST_F(ImportBatch, VersionsSavedAtImportCarryTheirFilesTimes) {
    const auto dated = [](const fs::path& path, std::chrono::system_clock::time_point when) {
        fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
        return path;
    };
    const auto first = std::chrono::sys_days{std::chrono::year{2024} / 3 / 1} + std::chrono::hours{9};
    const auto second = std::chrono::sys_days{std::chrono::year{2024} / 4 / 2} + std::chrono::hours{15};
    EXPECT_EQ(importNow({dated(file("c.txt", "Gamma first"), first)}), (Counts{1, 0, 0}));
    EXPECT_EQ(importNow({dated(file("v2/c.txt", "Gamma second"), second)}, {{"c.txt", VersionConflictChoice::version}}),
              (Counts{0, 1, 0}));
    const auto doc = named("c.txt");
    ASSERT_TRUE(doc.has_value());
    const auto rows = store.versions(doc->id);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].isActive);
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(rows[0].createdAt), second);
    EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(rows[1].createdAt), first);
}

TEST_F(ImportBatch, ReadingLinesAnalysisAndTheRecordedModel) {
    transcriber = [](const fs::path&) { return std::string("Spoken words of the memo"); };
    EXPECT_EQ(
        importNow({file("a.pdf", pdfWith("Contract text")), file("memo.m4a", "audio"), file("blank.txt", "   \n  ")}),
        (Counts{3, 0, 0}));
    EXPECT_EQ(countLines("Document store: \"a.pdf\" indexed."), 1);
    EXPECT_EQ(countContaining("\"memo.m4a\" indexed."), 0);
    EXPECT_EQ(countLines("Document store: \"blank.txt\" stored without text (no readable text found)."), 1);
    EXPECT_EQ(countContaining("failed"), 0);
    EXPECT_EQ(manager->lastError(), std::nullopt);
    // The document without text is not analysed; analysis then tags, document by document.
    const std::string pdf = named("a.pdf")->id, memo = named("memo.m4a")->id;
    EXPECT_EQ(recorded(),
              (std::vector<std::string>{"notify Import finished: 3 added, 0 replaced, 0 unchanged and skipped.",
                                        "analyze " + pdf, "tags " + pdf, "analyze " + memo, "tags " + memo}));
    EXPECT_EQ(store.indexedEmbeddingModel(), "test-model");
    EXPECT_GE(named("a.pdf")->chunkCount, 1);
    const std::string debug = debugText();
    EXPECT_LT(debug.find("released embedding model, GPU cache cleared"),
              debug.find("released language model, GPU cache cleared"));
    EXPECT_EQ(KBFortschritt::shared().indexing(), 0.0);
    EXPECT_EQ(manager->indexingDocIds().size(), 0u);
}

// The analysis a start takes up again (its documents read before the last quit) runs beside a
// new import: the import's own analysis ending leaves the running one shown, with its Stop.
TEST_F(ImportBatch, AnAnalysisStillRunningStaysShownWhenAnImportsAnalysisEnds) {
    const std::string longText =
        "A lease of the mill by the river, signed in spring for ten years. The rent is paid each quarter, "
        "and the tenant keeps the roof and the mill race in repair.";
    importNow({file("lease.txt", longText)});
    ASSERT_FALSE(named("lease.txt")->summary);

    std::mutex gate;
    std::condition_variable opened;
    bool asked = false, answer = false;
    KnowledgeBaseManager::AnalysisServices analysis;
    analysis.chat = [&](RequestContext&, const std::string&, const std::string&) {
        std::unique_lock lock(gate);
        asked = true;
        opened.notify_all();
        opened.wait(lock, [&] { return answer; });
        return std::string(R"({"summary":"Lease of the mill."})");
    };
    analysis.documentTypes = [] { return std::vector<TagRule>{}; };
    manager->useAnalysisServices(analysis);
    auto resumed = std::async(std::launch::async, [&] { manager->analyzeUnanalyzedNow(storeA); });
    until([&] {
        std::lock_guard lock(gate);
        return asked;
    });
    MainExecutor::shared().drain();
    ASSERT_TRUE(manager->isAnalyzingBatch());

    importNow({file("memo.txt", "A short memo about the keys.")});
    EXPECT_EQ(recordedStarting("analyze " + named("memo.txt")->id).size(), 1u);
    EXPECT_TRUE(manager->isAnalyzingBatch()) << "the running analysis is no longer shown";
    EXPECT_EQ(manager->analyzeTotal(), 1);

    {
        std::lock_guard lock(gate);
        answer = true;
    }
    opened.notify_all();
    until([&] { return resumed.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; });
    resumed.get();
    settle();
    EXPECT_FALSE(manager->isAnalyzingBatch());
    EXPECT_EQ(manager->analyzeTotal(), 0);
}

TEST_F(ImportBatch, FilesThatCannotBeReadCountAsFailedNotAdded) {
    // The batch runs for store A while another store is on screen.
    store.createProject("B0000000-0000-4000-8000-00000000000B", kelvane::testing::storeName("B"));
    manager->selectProject("B0000000-0000-4000-8000-00000000000B");
    settle();
    EXPECT_EQ(importNow({file("one.txt", "First good text"), file("two.txt", "Second good text"),
                         file("three.txt", "Third good text"), file("broken-a.pdf", "%PDF-1.4 not really"),
                         file("broken-b.pdf", "%PDF-1.7 neither")}),
              (Counts{3, 0, 0}));
    ASSERT_TRUE(manager->lastIngestSummary().has_value());
    EXPECT_EQ(*manager->lastIngestSummary(),
              "Import finished: 3 added, 0 replaced, 0 unchanged and skipped, 2 failed: \"broken-a.pdf\", "
              "\"broken-b.pdf\".");
    EXPECT_EQ(manager->lastIngestFailures, 2);
    ASSERT_TRUE(manager->lastError().has_value());
    EXPECT_TRUE(manager->lastError()->starts_with("2 files could not be imported: \"broken-a.pdf\" ("))
        << *manager->lastError();
    EXPECT_NE(manager->lastError()->find("\"broken-b.pdf\" ("), std::string::npos) << *manager->lastError();
    EXPECT_EQ(manager->lastErrorProjectId, storeA) << "the error belongs to the batch's store";
    // The two stay listed, marked with why they could not be read; the good ones are not marked.
    const auto marks = manager->readingFailures();
    ASSERT_TRUE(named("broken-a.pdf") && named("broken-b.pdf"));
    EXPECT_EQ(marks.size(), 2u);
    EXPECT_TRUE(marks.contains(named("broken-a.pdf")->id));
    EXPECT_FALSE(marks.at(named("broken-b.pdf")->id).empty());
    // The notification says what the store window says: the two failed files too.
    EXPECT_EQ(recordedStarting("notify"),
              (std::vector<std::string>{"notify Import finished: 3 added, 0 replaced, 0 unchanged and skipped, 2 "
                                        "failed: \"broken-a.pdf\", \"broken-b.pdf\"."}));
}

TEST_F(ImportBatch, ABatchThatTakesNothingInRecordsNoModel) {
    const std::string existing = document(storeA, "known.txt");
    EXPECT_EQ(importNow({file("known.txt", "Other content")}, {{"known.txt", VersionConflictChoice::skip}}),
              (Counts{0, 0, 1}));
    EXPECT_EQ(store.indexedEmbeddingModel(), std::nullopt);
}

TEST_F(ImportBatch, DropsDuringABatchWaitInTheQueue) {
    // The first batch waits at its first file until it is resumed.
    std::condition_variable wake;
    bool release = false;
    onSleep = [&](int) {
        std::unique_lock lock(mutex);
        wake.wait(lock, [&] { return release; });
    };
    manager->togglePause();
    manager->ingest({file("first.txt", "First batch")}, storeA, std::nullopt, {}, {}, callback("first"));
    until([&] {
        std::lock_guard lock(mutex);
        return sleeps > 0;
    });
    writeFile(home.path() / "drop2" / "x.txt", "Drop two x");
    writeFile(home.path() / "drop2" / "y.txt", "Drop two y");
    writeFile(home.path() / "drop4" / "p.txt", "Drop four p");
    writeFile(home.path() / "drop4" / "sub" / "q.txt", "Drop four q");
    writeFile(home.path() / "drop4" / "sub" / "r.txt", "Drop four r");
    manager->ingest({home.path() / "drop2"}, storeA, std::nullopt, {}, {}, callback("second"));
    manager->ingest({file("single.txt", "Drop three")}, storeA, std::nullopt, {}, {}, callback("third"));
    manager->ingest({home.path() / "drop4"}, storeA, std::nullopt, {}, {}, callback("fourth"));
    const std::string queued = " more files queued " + enDash + " they will be indexed after the current batch.";
    EXPECT_EQ(countLines("Document store: 2" + queued), 1);
    EXPECT_EQ(
        countLines("Document store: 1 more file queued " + enDash + " it will be indexed after the current batch."), 1);
    EXPECT_EQ(countLines("Document store: 3" + queued), 1);
    EXPECT_TRUE(finished.empty());

    {
        std::lock_guard lock(mutex);
        release = true;
    }
    manager->togglePause();
    wake.notify_all();
    settle();
    EXPECT_EQ(finished, (std::vector<std::pair<std::string, Counts>>{
                            {"first", {1, 0, 0}}, {"second", {2, 0, 0}}, {"third", {1, 0, 0}}, {"fourth", {3, 0, 0}}}));
    EXPECT_EQ(store.listDocuments(storeA, KBSourceType::document).size(), 7u);
    EXPECT_FALSE(manager->isIndexing());
    EXPECT_EQ(countLines("Indexing paused " + enDash + " continue any time."), 1);
    EXPECT_EQ(countLines("Indexing continues."), 1);
}

TEST_F(ImportBatch, PauseDuringReadingFinishesTheDocumentFirst) {
    KnowledgeBaseManager::IndexingServices services;
    bool paused = false;
    services.embed = [&](const std::vector<std::string>& texts, const std::string&, std::stop_token) {
        if (!std::exchange(paused, true)) manager->togglePause();
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1, 0, 0});
    };
    services.modelAvailable = [] { return true; };
    manager->useIndexingServices(services);
    int indexedAtPause = -1;
    double progressAtPause = -1;
    onSleep = [&](int) {
        indexedAtPause = countContaining("\" indexed.");
        progressAtPause = submit(MainExecutor::shared(), [] { return KBFortschritt::shared().indexing(); }).get();
        manager->togglePause();
    };
    EXPECT_EQ(importNow({file("one.txt", "First document"), file("two.txt", "Second document")}), (Counts{2, 0, 0}));
    EXPECT_EQ(sleeps, 1);
    EXPECT_EQ(indexedAtPause, 1);
    EXPECT_DOUBLE_EQ(progressAtPause, 0.5);
    EXPECT_EQ(countContaining("\" indexed."), 2);
    EXPECT_EQ(countLines("Indexing paused " + enDash + " continue any time."), 1);
    EXPECT_EQ(countLines("Indexing continues."), 1);
}

TEST_F(ImportBatch, CancelDuringRegistrationThenTheQueuedBatchStarts) {
    // At the second registration the user pauses; while paused, cancels.
    store.setProjectSyncEnabled(storeA, true);
    int registered = 0;
    sync.onQueued = [&](const CloudSyncService::PendingChange& change) {
        if (change.kind == CloudSyncService::PendingChange::Kind::document && ++registered == 2) manager->togglePause();
    };
    onSleep = [&](int n) {
        if (n == 1) {
            manager->ingest({file("later.txt", "The queued batch")}, storeA, std::nullopt, {}, {}, callback("queued"));
            manager->cancelIndexing();
        }
    };
    std::vector<fs::path> ten;
    for (int i = 0; i < 10; ++i)
        ten.push_back(file("f" + std::to_string(i) + ".txt", "File number " + std::to_string(i)));
    std::optional<std::string> cancelledSummary;
    manager->ingest(ten, storeA, std::nullopt, {}, {}, [&](int a, int r, int s) {
        cancelledSummary = manager->lastIngestSummary();
        finished.emplace_back("cancelled", Counts{a, r, s});
    });
    settle();
    EXPECT_EQ(finished, (std::vector<std::pair<std::string, Counts>>{{"cancelled", {2, 0, 0}}, {"queued", {1, 0, 0}}}));
    // What happened: two taken in, the stop, and the eight never looked at; none was read.
    EXPECT_EQ(cancelledSummary, "Import stopped: 2 added, 0 replaced, 0 unchanged and skipped. 8 not imported.");
    EXPECT_EQ(countLines("Document store indexing cancelled " + enDash + " 0 of 10 documents were indexed."), 1);
    EXPECT_EQ(countLines("Document store: \"f0.txt\" indexed."), 0);
    EXPECT_EQ(countLines("Document store: \"later.txt\" indexed."), 1);
    EXPECT_FALSE(manager->isPaused());
    EXPECT_FALSE(manager->isIndexing());
    // The queued batch started afresh: its own summary.
    EXPECT_EQ(manager->lastIngestSummary(), "Import finished: 1 added, 0 replaced, 0 unchanged and skipped.");
    EXPECT_EQ(store.listDocuments(storeA, KBSourceType::document).size(), 3u);
}

// Stopped while its documents are read, the import counts the documents read before the stop,
// not those it had registered: four registered, the stop after the second was read.
TEST_F(ImportBatch, ACancelWhileReadingCountsTheDocumentsRead) {
    KnowledgeBaseManager::IndexingServices services;
    int embedded = 0;
    services.embed = [&](const std::vector<std::string>& texts, const std::string&, std::stop_token) {
        // Paused while the second document is read: it is finished, then the stop comes.
        if (++embedded == 2) manager->togglePause();
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1, 0, 0});
    };
    services.modelAvailable = [] { return true; };
    manager->useIndexingServices(services);
    onSleep = [&](int n) {
        if (n == 1) manager->cancelIndexing();
    };
    std::vector<fs::path> four;
    for (int i = 0; i < 4; ++i)
        four.push_back(file("r" + std::to_string(i) + ".txt", "Document number " + std::to_string(i)));
    importNow(four);
    EXPECT_EQ(countContaining("\" indexed."), 2);
    EXPECT_EQ(countLines("Document store indexing cancelled " + enDash + " 2 of 4 documents were indexed."), 1)
        << ::testing::PrintToString(logLines());
    EXPECT_EQ(countContaining("documents were indexed."), 1);
}

// Stopped while its documents are analysed, the import says so: every document was indexed.
TEST_F(ImportBatch, AStopDuringTheAnalysisSaysTheAnalysisStopped) {
    KnowledgeBaseManager::BatchServices services;
    services.loadEmbeddingModel = [] {};
    services.analyzeDocument = [this](const std::string& id, const std::string&) {
        record("analyze " + id);
        manager->cancelIndexing();
    };
    services.suggestTags = [this](const KBDocument& d) { record("tags " + d.id); };
    services.sleep = [](std::chrono::milliseconds, std::stop_token) {};
    manager->useBatchServices(services);
    importNow(
        {file("one.txt", "First document"), file("two.txt", "Second document"), file("three.txt", "Third document")});
    EXPECT_EQ(countContaining("\" indexed."), 3);
    EXPECT_EQ(recordedStarting("analyze ").size(), 1u);
    EXPECT_EQ(recordedStarting("tags ").size(), 0u);
    EXPECT_EQ(countLines("Analysis stopped " + enDash + " the documents stay indexed."), 1);
    EXPECT_EQ(countContaining("indexing cancelled"), 0);
    EXPECT_FALSE(manager->isAnalyzingBatch());
}

// Stop during an import's tag request ends that request too: it runs under the batch's stop.
TEST_F(ImportBatch, StopEndsTheImportsTagRequestInHand) {
    KnowledgeBaseManager::BatchServices services;
    services.loadEmbeddingModel = [] {};
    services.analyzeDocument = [](const std::string&, const std::string&) {};
    bool stopped = false;
    services.suggestTags = [&](const KBDocument&) {
        manager->cancelIndexing();
        const RequestContext* bound = RequestContext::bound();
        stopped = bound && bound->stop.stop_requested();
    };
    services.sleep = [](std::chrono::milliseconds, std::stop_token) {};
    manager->useBatchServices(services);
    importNow({file("one.txt", "First document")});
    EXPECT_TRUE(stopped);
    EXPECT_EQ(countLines("Analysis stopped " + enDash + " the documents stay indexed."), 1);
}

// An import whose analysis the model failed asks it nothing more about the document: the
// failure is said once, and a model that never answers would hold each document as long again
// for its tags. Dropped or handed in, an answered one gets its tags.
TEST_F(ImportBatch, AnAnalysisTheModelFailedAsksForNoTags) {
    const std::string tagSystem = "You tag documents";
    std::vector<std::string> asked;
    bool fails = true;
    KnowledgeBaseManager::AnalysisServices analysis;
    analysis.chat = [&](RequestContext&, const std::string& system, const std::string&) -> std::string {
        std::lock_guard lock(mutex);
        asked.push_back(system.starts_with(tagSystem) ? "tags" : "analysis");
        if (system.starts_with(tagSystem)) return R"(["lease"])";
        if (fails) throw ModelReplyError::cutOff();
        return R"({"summary":"A lease of the mill."})";
    };
    manager->useAnalysisServices(analysis);
    KnowledgeBaseManager::BatchServices services;
    services.loadEmbeddingModel = [] {};
    services.sleep = [](std::chrono::milliseconds, std::stop_token) {};
    manager->useBatchServices(services);
    const std::string text = "The lease of the mill at the river, for ten years from the first of May, signed.";
    const auto handIn = [&](const std::string& name) {
        const std::string id =
            std::get<0>(run([&] { return manager->ingestData(name, "text/plain", text + name, storeA, {}, true); }));
        settle();
        return id;
    };
    const auto taken = [&] {
        std::lock_guard lock(mutex);
        return std::exchange(asked, {});
    };
    const std::vector<std::string> analysed{"analysis"}, tagged{"analysis", "tags"};

    importNow({file("dropped.txt", text + " dropped")});
    EXPECT_EQ(taken(), analysed);
    EXPECT_EQ(
        countLines("The analysis of \u201Cdropped.txt\u201D failed: " + std::string(ModelReplyError::cutOff().what())),
        1);
    handIn("handed.txt");
    EXPECT_EQ(taken(), analysed);
    EXPECT_EQ(countContaining("The analysis of \u201Chanded.txt\u201D failed"), 1);

    {
        std::lock_guard lock(mutex);
        fails = false;
    }
    importNow({file("answered.txt", text + " answered")});
    EXPECT_EQ(taken(), tagged);
    const std::string id = handIn("answered by hand.txt");
    EXPECT_EQ(taken(), tagged);
    EXPECT_EQ(store.tagsOfDocument(id).size(), 1u);
}

TEST_F(ImportBatch, ADropDuringTheBackgroundPassStartsWhenItEnds) {
    // A section without a vector for the pass; its embedding waits until released.
    const std::string id = KnowledgeBaseStore::makeUUID();
    store.addDocument(id, storeA, kelvane::testing::storedName("old.txt"), KBSourceType::document, 1, "", std::nullopt,
                      std::nullopt, std::chrono::system_clock::now());
    store.insertChunks(id, storeA, {{0, std::nullopt, "Old section", {}}}, {});
    std::condition_variable wake;
    bool hold = true, holding = false;
    KnowledgeBaseManager::IndexingServices services;
    services.modelAvailable = [] { return true; };
    services.embed = [&](const std::vector<std::string>& texts, const std::string&, std::stop_token) {
        std::unique_lock lock(mutex);
        holding = true;
        wake.notify_all();
        wake.wait(lock, [&] { return !hold; });
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1, 0, 0});
    };
    manager->useIndexingServices(services);
    manager->embedMissingSections();
    until([&] {
        std::lock_guard lock(mutex);
        return holding;
    });
    manager->ingest({file("dropped.txt", "Dropped meanwhile")}, storeA, std::nullopt, {}, {}, callback("dropped"));
    EXPECT_EQ(
        countLines("Document store: 1 more file queued " + enDash + " it will be indexed after the current batch."), 1);
    {
        std::lock_guard lock(mutex);
        hold = false;
    }
    wake.notify_all();
    settle();
    EXPECT_EQ(finished, (std::vector<std::pair<std::string, Counts>>{{"dropped", {1, 0, 0}}}));
    EXPECT_TRUE(named("dropped.txt").has_value());
}

TEST_F(ImportBatch, PauseCancelAndModelRelease) {
    manager->togglePause();
    EXPECT_TRUE(manager->isPaused());
    manager->cancelIndexing();
    EXPECT_FALSE(manager->isPaused());

    // A pause set while nothing runs holds the wait until the stop.
    manager->togglePause();
    std::stop_source stop;
    onSleep = [&](int n) {
        if (n == 3) stop.request_stop();
    };
    blocking([&] {
        manager->waitWhilePaused(stop.get_token());
        return 0;
    });
    EXPECT_EQ(sleeps, 3);
    manager->togglePause();

    blocking([&] {
        manager->releaseModel(KnowledgeBaseManager::ModelKind::embedding);
        return 0;
    });
    EXPECT_NE(debugText().find("MEMORY"), std::string::npos);
    EXPECT_EQ(memoryLines(), 1);

    using K = KnowledgeBaseManager::ModelKind;
    EXPECT_EQ(KnowledgeBaseManager::rawValue(K::language), "language");
    EXPECT_EQ(KnowledgeBaseManager::modelKind("embedding"), K::embedding);
    EXPECT_EQ(KnowledgeBaseManager::modelKind("Embedding"), std::nullopt);
}

TEST_F(ImportBatch, FilesOfABoundStoreArePlacedIntoItsFolderFirst) {
    const fs::path bound = home.path() / "Bound";
    fs::create_directories(bound);
    watcher.bound[storeA] = bound;
    EXPECT_EQ(importNow({file("outside.txt", "Placed text")}), (Counts{1, 0, 0}));
    EXPECT_EQ(readFile(bound / "outside.txt"), "Placed text");
    const auto placed = named("outside.txt");
    ASSERT_TRUE(placed.has_value());
    ASSERT_TRUE(placed->sourcePath.has_value());
    EXPECT_EQ(fs::path(*placed->sourcePath), fs::weakly_canonical(bound / "outside.txt"));

    // The same content again, from elsewhere: skipped as unchanged, and not copied in beside it.
    EXPECT_EQ(importNow({file("again/outside.txt", "Placed text"), file("again/renamed.txt", "Placed text")}),
              (Counts{0, 0, 2}));
    std::vector<std::string> inFolder;
    for (const auto& entry : fs::directory_iterator(bound)) inFolder.push_back(entry.path().filename().string());
    EXPECT_EQ(inFolder, std::vector<std::string>{"outside.txt"});
}

TEST_F(ImportBatch, AnAnsweredNameConflictOfABoundStoreTakesTheStoredDocumentsPlaceInItsFolder) {
    const fs::path bound = home.path() / "Bound";
    fs::create_directories(bound);
    watcher.bound[storeA] = bound;
    const struct {
        const char* name;
        VersionConflictChoice choice;
        bool newInFolder;      // the folder's file under the name is the second one afterwards
        std::size_t versions;  // kept versions of the document
    } cases[] = {
        {"skipped scan.txt", VersionConflictChoice::skip, false, 0},
        {"replaced scan.txt", VersionConflictChoice::replace, true, 0},
        {"kept scan.txt", VersionConflictChoice::version, true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string earlier = std::string("First scan for ") + c.name;
        const std::string next = std::string("Second scan for ") + c.name;
        importNow({file(c.name, earlier)});
        const auto first = named(c.name);
        ASSERT_TRUE(first.has_value());
        // The scanner's next file of the same name, from elsewhere.
        const fs::path later = home.path() / "scanner" / c.name;
        fs::create_directories(later.parent_path());
        writeFile(later, next);
        importNow({later}, {{c.name, c.choice}});
        EXPECT_EQ(readFile(bound / c.name), c.newInFolder ? next : earlier);
        const std::string stem = fs::path(c.name).stem().string();
        EXPECT_FALSE(fs::exists(bound / (stem + " 2.txt"))) << "a second file beside the stored document's";
        const auto now = named(c.name);
        ASSERT_TRUE(now.has_value());
        EXPECT_EQ(now->id, first->id);
        ASSERT_TRUE(now->sourcePath.has_value());
        EXPECT_EQ(fs::path(*now->sourcePath), fs::weakly_canonical(bound / c.name));
        const auto versions = store.versions(now->id);
        EXPECT_EQ(versions.size(), c.versions);
        if (c.versions == 2) {
            // The earlier scan is the inactive version, its file kept in the store.
            const auto old = std::find_if(versions.begin(), versions.end(), [](const auto& v) { return !v.isActive; });
            ASSERT_NE(old, versions.end());
            EXPECT_EQ(old->contentHash, first->contentHash);
            // Made active again, it is the folder's file again.
            blocking([&] {
                manager->activateVersion(*old, *now);
                return 0;
            });
            EXPECT_EQ(readFile(bound / c.name), earlier);
        }
    }
}

// The eye of each row of the versions sheet shows that version's file: the active one's where
// the document keeps it (a bound store's file in its folder), an earlier one's in the store.
TEST_F(ImportBatch, EveryVersionOfADocumentCanBeLookedAtWhereverItsFileIsKept) {
    const struct {
        const char* name;
        bool bound;
    } cases[] = {{"plain letter.txt", false}, {"bound letter.txt", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bound) {
            fs::create_directories(home.path() / "Bound");
            watcher.bound[storeA] = home.path() / "Bound";
        }
        const std::string first = std::string("First draft of the ") + c.name;
        const std::string second = std::string("Second draft of the ") + c.name;
        importNow({file(c.name, first)});
        const fs::path later = home.path() / "later" / c.name;
        fs::create_directories(later.parent_path());
        writeFile(later, second);
        importNow({later}, {{c.name, VersionConflictChoice::version}});
        const auto document = named(c.name);
        ASSERT_TRUE(document.has_value());
        EXPECT_EQ(document->sourcePath.has_value(), c.bound);
        const auto versions = store.versions(document->id);
        ASSERT_EQ(versions.size(), 2u);
        for (const auto& version : versions) {
            SCOPED_TRACE(version.isActive ? "active" : "earlier");
            const auto shown = blocking([&] { return manager->previewFile(version, *document); });
            ASSERT_TRUE(shown.has_value()) << "the file of this version is said to be unavailable";
            EXPECT_EQ(readFile(*shown), version.isActive ? second : first);
            EXPECT_EQ(shown->filename(), c.name);
        }
    }
    watcher.bound.clear();
}

// ---- Handed-in bytes ----

TEST_F(ImportBatch, MailAttachmentsAreImportedAsHandedInBytes) {
    KnowledgeBaseManager::ImportServices own;
    own.transcribe = [](const fs::path&) { return std::string(); };
    manager->useImportServices(own);
    const std::string mail =
        "From: Anna <anna@example.com>\r\nTo: Ben <ben@example.com>\r\nSubject: Escape\r\n"
        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
        "--XX\r\nContent-Type: text/plain\r\n\r\nSee the attachment.\r\n"
        "--XX\r\nContent-Type: text/plain; name=\"../../evil.txt\"\r\n"
        "Content-Disposition: attachment; filename=\"../../evil.txt\"\r\n\r\nAttached words\r\n--XX--\r\n";
    const fs::path temporary = fs::temp_directory_path();
    EXPECT_EQ(importNow({file("escape.eml", mail)}), (Counts{1, 0, 0}));
    // The mail reader keeps the last part of the name; the import itself is the store's own.
    ASSERT_TRUE(named("evil.txt").has_value());
    EXPECT_GE(named("evil.txt")->chunkCount, 1);
    EXPECT_FALSE(fs::exists(temporary.parent_path().parent_path() / "evil.txt"));
}

// A mail makes documents of at most 1,000 attachments; the others are named in the log, in
// lines of 50 names. Attachments that would not become documents take no place.
TEST_F(ImportBatch, AMailMakesDocumentsOfAtMostAThousandAttachments) {
    std::string mail =
        "From: Anna <anna@example.com>\r\nSubject: Many files\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n--XX\r\nContent-Type: text/plain\r\n\r\nBody.\r\n"
        "--XX\r\nContent-Type: image/png; name=\"photo.png\"\r\n\r\nnot really a picture\r\n";
    for (int i = 0; i < 1052; ++i)
        mail += "--XX\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"note-" +
                std::to_string(i) + ".txt\"\r\n\r\nNote " + std::to_string(i) + "\r\n";
    mail += "--XX--\r\n";
    EXPECT_EQ(importNow({file("many.eml", mail)}), (Counts{1, 0, 0}));
    ASSERT_EQ(handedIn.size(), KnowledgeBaseManager::maxAttachmentsPerMail);
    EXPECT_EQ(handedIn.front().filename, "note-0.txt");
    EXPECT_EQ(handedIn.back().filename, "note-999.txt");
    EXPECT_EQ(countLines("Document store: \"many.eml\" has 1052 attachments to index; the first 1000 were taken, 52 "
                         "left out."),
              1);
    std::string names;
    for (int i = 1000; i < 1050; ++i) names += (i > 1000 ? ", \"note-" : "\"note-") + std::to_string(i) + ".txt\"";
    EXPECT_EQ(countLines("Document store: attachments of \"many.eml\" left out: " + names), 1);
    EXPECT_EQ(countLines("Document store: attachments of \"many.eml\" left out: \"note-1050.txt\", \"note-1051.txt\""),
              1);
}

TEST_F(ImportBatch, HandedInBytes) {
    using Outcome = KnowledgeBaseManager::IngestOutcome;
    auto handIn = [&](const std::string& name, const std::string& mime, const std::string& data,
                      std::optional<VersionConflictChoice> choice = std::nullopt, bool analyze = false) {
        return run([&] { return manager->ingestData(name, mime, data, storeA, choice, analyze); });
    };
    const fs::path temporary = fs::temp_directory_path();
    const auto before = uploadFolders(temporary);

    // A MIME type gives a name without extension its extension; one with an extension keeps it.
    const std::string invoice = pdfWith("Scanned invoice");
    const auto [scanId, scanCount, scanOutcome] = handIn("scan", "application/pdf", invoice);
    EXPECT_EQ(scanOutcome, Outcome::added);
    EXPECT_GE(scanCount, 1);
    EXPECT_EQ(row(scanId)->filename, "scan.pdf");
    EXPECT_EQ(store.indexedEmbeddingModel(), "test-model");
    const auto jpg = handIn("scan.jpg", "application/pdf", "not really an image");
    EXPECT_TRUE(row(std::get<0>(jpg)).has_value());
    EXPECT_EQ(row(std::get<0>(jpg))->filename, "scan.jpg");

    // The same bytes as a live document: that one, unchanged.
    EXPECT_EQ(handIn("again.pdf", "application/pdf", invoice),
              (std::tuple<std::string, int, Outcome>{scanId, scanCount, Outcome::unchanged}));
    EXPECT_EQ(countLines("Document store: \"again.pdf\" is unchanged " + enDash + " skipped."), 1);

    // ... but not when it is missing or marked a duplicate.
    const std::string bytes = "A text that arrives twice.";
    const auto [liveId, liveCount, liveOutcome] = handIn("live.txt", "text/plain", bytes);
    ASSERT_EQ(liveOutcome, Outcome::added);
    store.setDocumentMissing(liveId, std::chrono::system_clock::now());
    EXPECT_EQ(std::get<2>(handIn("second.txt", "text/plain", bytes)), Outcome::added);
    const auto dup = named("second.txt")->id;
    store.setDocumentDuplicate(dup, liveId);
    EXPECT_EQ(std::get<2>(handIn("third.txt", "text/plain", bytes)), Outcome::added);

    // Skipped by name: the existing document and its count, nothing read.
    EXPECT_EQ(handIn("scan.pdf", "application/pdf", pdfWith("Other invoice"), VersionConflictChoice::skip),
              (std::tuple<std::string, int, Outcome>{scanId, scanCount, Outcome::skipped}));

    // No readable text: kept without sections; the same bytes later are found unchanged.
    const auto [blankId, blankCount, blankOutcome] = handIn("blank", "text/plain", "  \n ");
    EXPECT_EQ(blankOutcome, Outcome::added);
    EXPECT_EQ(blankCount, 0);
    EXPECT_EQ(countLines("Document store: \"blank.txt\" stored without text (no readable text found)."), 1);
    EXPECT_EQ(std::get<0>(handIn("blank again", "text/plain", "  \n ")), blankId);

    // A failed read of a new document leaves none behind.
    EXPECT_THROW(handIn("broken", "application/pdf", "%PDF-1.4 nothing else"), std::exception);
    EXPECT_FALSE(named("broken.pdf").has_value());

    // A name with path parts stays one name inside the upload folder.
    const auto escaped = handIn("../../x.txt", "text/plain", "Escaping text");
    EXPECT_EQ(row(std::get<0>(escaped))->filename, "..-..-x.txt");
    EXPECT_FALSE(fs::exists(temporary.parent_path().parent_path() / "x.txt") &&
                 readFile(temporary.parent_path().parent_path() / "x.txt") == "Escaping text");

    EXPECT_EQ(uploadFolders(temporary), before);
    EXPECT_TRUE(manager->indexingDocIds().empty());
    EXPECT_TRUE(recordedStarting("analyze").empty());

    // Asked for, the analysis runs once, then the tags.
    const auto analysed = handIn("report.txt", "text/plain", "A report to analyse", std::nullopt, true);
    settle();
    EXPECT_EQ(recorded(),
              (std::vector<std::string>{"analyze " + std::get<0>(analysed), "tags " + std::get<0>(analysed)}));
}

TEST_F(ImportBatch, HandedInBytesOfAVaultStayInThePrivateFolder) {
    blocking([&] { return manager->encryptProject(storeA, "correct horse", false); });
    // The file is there while the model is asked for.
    std::vector<std::string> privateUploads, publicUploads;
    KnowledgeBaseManager::BatchServices services;
    services.loadEmbeddingModel = [&] {
        privateUploads = uploadFolders(platform::Paths::privateTemporaryFolder());
        publicUploads = uploadFolders(fs::temp_directory_path());
    };
    manager->useBatchServices(services);
    const auto result =
        run([&] { return manager->ingestData("secret", "text/plain", "Vault text", storeA, std::nullopt, false); });
    EXPECT_EQ(std::get<2>(result), KnowledgeBaseManager::IngestOutcome::added);
    EXPECT_EQ(privateUploads.size(), 1u);
    EXPECT_TRUE(publicUploads.empty());
    const fs::path folder = platform::Paths::privateTemporaryFolder() / privateUploads.at(0);
    EXPECT_FALSE(fs::exists(folder));
}

// A run killed after the upload's row was registered and before its reading ended leaves
// the row as the store holds it here: its name and bytes, no sections, waiting for its
// reading. The same file sent again is read into that row, not found unchanged.
TEST_F(ImportBatch, AnUploadAKilledRunLeftUnreadIsReadWhenItComesAgain) {
    using Outcome = KnowledgeBaseManager::IngestOutcome;
    const std::string bytes = "Minutes of the meeting about the new roof.";
    const std::string left = KnowledgeBaseStore::makeUUID();
    store.addDocument(left, storeA, kelvane::testing::storedName("minutes.txt"), KBSourceType::document,
                      static_cast<std::int64_t>(bytes.size()), "test-model", importfiles::sha256Hex(bytes),
                      std::nullopt, std::chrono::system_clock::now(), true);
    auto handIn = [&](const std::string& name, std::optional<VersionConflictChoice> choice = std::nullopt) {
        return run([&] { return manager->ingestData(name, "text/plain", bytes, storeA, choice, false); });
    };
    const auto [id, chunks, outcome] = handIn("minutes.txt");
    EXPECT_EQ(id, left);
    EXPECT_EQ(outcome, Outcome::replaced);
    EXPECT_GE(chunks, 1);
    EXPECT_FALSE(row(left)->indexPending);
    EXPECT_EQ(store.listDocuments(storeA, KBSourceType::document).size(), 1u);
    // Read now, it is the one the same bytes find.
    EXPECT_EQ(handIn("minutes copy.txt"), (std::tuple<std::string, int, Outcome>{left, chunks, Outcome::unchanged}));

    // Not even a choice to skip its name keeps an unread row unread.
    const std::string other = "An agenda nobody read.";
    const std::string unreadAgenda = KnowledgeBaseStore::makeUUID();
    store.addDocument(unreadAgenda, storeA, kelvane::testing::storedName("agenda.txt"), KBSourceType::document, 1,
                      "test-model", importfiles::sha256Hex(other), std::nullopt, std::chrono::system_clock::now(),
                      true);
    const auto agenda = run([&] {
        return manager->ingestData("agenda.txt", "text/plain", other, storeA, VersionConflictChoice::skip, false);
    });
    EXPECT_EQ(std::get<0>(agenda), unreadAgenda);
    EXPECT_GE(std::get<1>(agenda), 1);

    // A file without text ends its reading too: found unchanged the next time, not read again.
    const auto none = run([&] { return manager->ingestData("nothing.txt", "text/plain", " \n", storeA, {}, false); });
    EXPECT_EQ(std::get<2>(none), Outcome::added);
    EXPECT_EQ(std::get<1>(none), 0);
    EXPECT_FALSE(row(std::get<0>(none))->indexPending);
    EXPECT_EQ(
        std::get<2>(run([&] { return manager->ingestData("nothing 2.txt", "text/plain", " \n", storeA, {}, false); })),
        Outcome::unchanged);
}

TEST_F(ImportBatch, AnUploadThatSaysItStoredADocumentDidSoWhenItsStoreIsDeletedMeanwhile) {
    // Uploads and the deletion of their store at once, as two clients send them: an upload
    // either fails or names a document that held its sections when it answered.
    const std::string text = "The boiler service is due every spring, the roof in autumn.";
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.createProject(id, kelvane::testing::storeName("Gone " + std::to_string(round)));
        std::vector<std::future<std::optional<int>>> uploads;
        for (int i = 0; i < 8; ++i)
            uploads.push_back(std::async(std::launch::async, [&, i]() -> std::optional<int> {
                try {
                    const auto [doc, sections, outcome] =
                        manager->ingestData("note-" + std::to_string(i) + ".txt", "text/plain",
                                            text + std::to_string(i), id, std::nullopt, false);
                    return outcome == KnowledgeBaseManager::IngestOutcome::added ? sections : -1;
                } catch (const std::exception&) {
                    return std::nullopt;
                }
            }));
        auto deletion = std::async(std::launch::async, [&] { return manager->deleteProjectNow(id); });
        const auto ready = [](auto& future) {
            return future.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
        };
        while (!ready(deletion) || !std::all_of(uploads.begin(), uploads.end(), ready)) {
            MainExecutor::shared().drain();
            std::this_thread::yield();
        }
        EXPECT_EQ(deletion.get(), std::nullopt);
        for (auto& upload : uploads) {
            if (const auto sections = upload.get()) {
                EXPECT_GE(*sections, 1) << "answered as added without its sections";
            }
        }
        settle();
        EXPECT_FALSE(store.project(id).has_value());
    }
}

// Names longer than a file system takes are shortened to 255 bytes, the extension kept and no
// character cut, instead of failing the upload.
TEST_F(ImportBatch, LongNamesAreShortenedToTheFileSystemsLimit) {
    const std::string e = "\xC3\xA9", u = "\xC3\xBC", emoji = "\xF0\x9F\x93\x84";
    auto repeated = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += piece;
        return out;
    };
    const struct {
        std::string name;
        std::string stored;
    } cases[] = {
        {std::string(300, 'a') + ".txt", std::string(251, 'a') + ".txt"},
        {repeated(e, 300) + ".txt", repeated(e, 125) + ".txt"},
        {repeated(emoji, 100) + ".txt", repeated(emoji, 62) + ".txt"},
        {repeated(u, 300), repeated(u, 125) + ".txt"},
        {std::string(300, 'b') + ".notes.txt", std::string(251, 'b') + ".txt"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string text = "Text number " + std::to_string(++n) + " of the long names.";
        const auto [id, chunks, outcome] =
            run([&] { return manager->ingestData(c.name, "text/plain", text, storeA, std::nullopt, false); });
        EXPECT_EQ(outcome, KnowledgeBaseManager::IngestOutcome::added) << c.name;
        EXPECT_GE(chunks, 1);
        ASSERT_TRUE(row(id).has_value());
        EXPECT_EQ(row(id)->filename, c.stored);
        EXPECT_LE(row(id)->filename.size(), 255u);
    }
}

// The copy an upload is read from lies in a private folder of the runtime folder as a link
// to memory: no byte of it on a disk, nothing left after the request, and whatever a killed
// run left there goes at the next start.
TEST_F(ImportBatch, UploadCopiesAreLinksToMemoryInThePrivateFolder) {
    const fs::path privateFolder = platform::Paths::privateTemporaryFolder();
    std::vector<fs::path> seen;
    KnowledgeBaseManager::IndexingServices services;
    services.modelAvailable = [] { return true; };
    services.embed = [&](const std::vector<std::string>& texts, const std::string&, std::stop_token) {
        for (const auto& name : uploadFolders(privateFolder)) seen.push_back(privateFolder / name);
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1, 0, 0});
    };
    manager->useIndexingServices(services);
    const auto result =
        run([&] { return manager->ingestData("plain.txt", "text/plain", "Plain words", storeA, std::nullopt, false); });
    EXPECT_GE(std::get<1>(result), 1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(fs::exists(seen.front()));
    EXPECT_TRUE(uploadFolders(fs::temp_directory_path()).empty());

    // While it is read: the folder is the owner's alone and the file a link into memory.
    struct stat folderStatus {};
    std::string target;
    services.embed = [&](const std::vector<std::string>& texts, const std::string&, std::stop_token) {
        const auto names = uploadFolders(privateFolder);
        if (names.size() == 1) {
            ::stat((privateFolder / names.front()).c_str(), &folderStatus);
            target = fs::read_symlink(privateFolder / names.front() / "held.txt").string();
        }
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1, 0, 0});
    };
    manager->useIndexingServices(services);
    run([&] { return manager->ingestData("held.txt", "text/plain", "Held words", storeA, std::nullopt, false); });
    EXPECT_EQ(folderStatus.st_mode & 0777, 0700u);
    EXPECT_TRUE(target.starts_with("/proc/")) << target;

    // Left by killed runs (of an older form too, and of a process that no longer runs):
    // removed at start. A running program's upload and other folders are kept.
    const std::string own = "api-upload-" + std::to_string(::getpid()) + "-left";
    fs::create_directories(privateFolder / own);
    fs::create_symlink("/proc/1/fd/99", privateFolder / own / "gone.pdf");
    writeFile(privateFolder / "api-upload-older-form" / "plain.txt", "plain");
    writeFile(privateFolder / "api-upload-999999999-gone" / "plain.txt", "plain");
    writeFile(privateFolder / "api-upload-1-running" / "plain.txt", "plain");
    fs::create_directories(privateFolder / "voice-memos");
    EXPECT_EQ(platform::TemporaryWork::sweep(), 3);
    EXPECT_EQ(uploadFolders(privateFolder), std::vector<std::string>{"api-upload-1-running"});
    EXPECT_TRUE(fs::exists(privateFolder / "voice-memos"));
}

// ---- Without an embedding model ----

TEST_F(ImportBatch, WithoutAModelTheBatchIndexesForKeywordSearch) {
    // No model on disk and a hub on 127.0.0.1 that has none to give.
    FakeHub hub;
    HubClient::Options options;
    options.endpoint = hub.base();
    options.cacheRoot = home.path() / "hub";
    HubClient downloads(options);
    EmbeddingService service{EmbeddingService::Services{settings, runtime(), downloads}};
    std::string reason;
    try {
        service.preload(KBEmbeddingModel::current(settings), {});
    } catch (const Error& e) {
        reason = e.description();
    }
    ASSERT_FALSE(reason.empty());
    bool modelThere = false;
    loader = [&] {
        if (!modelThere) service.preload(KBEmbeddingModel::current(settings), {});
    };
    const std::string note = "Indexed for keyword search only; the embedding model is not available: " + reason;
    const std::string mail =
        "From: Anna <anna@example.com>\r\nTo: Ben <ben@example.com>\r\nSubject: Quarterly figures\r\n"
        "Date: Mon, 1 Dec 2025 10:00:00 +0000\r\n\r\nThe zeppelin budget is attached.\r\n";
    EXPECT_EQ(importNow({file("deal.pdf", pdfWith("Zeppelin contract")), file("notes.txt", "Zeppelin notes"),
                         file("figures.eml", mail)}),
              (Counts{3, 0, 0}));
    // The status line says what the missing model means, in one sentence of its own; the
    // reason, with the library's words, stays in the log.
    const std::string keywordsOnly =
        " Search finds these documents by their words only until an embedding model is set up.";
    EXPECT_EQ(manager->lastIngestSummary(),
              "Import finished: 3 added, 0 replaced, 0 unchanged and skipped." + keywordsOnly);
    EXPECT_EQ(manager->lastIngestSummary()->find(reason), std::string::npos);
    EXPECT_EQ(manager->lastIngestProjectId, storeA);
    EXPECT_EQ(countLines(note), 1);
    EXPECT_EQ(countContaining("\" failed:"), 0);
    EXPECT_EQ(store.indexedEmbeddingModel(), std::nullopt);
    const auto sections = store.allChunksForReindex();
    ASSERT_GE(sections.size(), 3u);
    for (const auto& s : sections) EXPECT_EQ(s.embeddingDim, 0) << s.filename;
    EXPECT_TRUE(embeddedTexts().empty());
    // A mail document is named by its subject.
    for (const char* name : {"deal.pdf", "notes.txt", "Quarterly figures"}) {
        ASSERT_TRUE(named(name).has_value()) << name;
        EXPECT_GE(named(name)->chunkCount, 1) << name;
    }
    std::set<std::string> found;
    for (const auto& hit : store.topK(storeA, {}, std::string("zeppelin"), 10, false, 300, false))
        found.insert(row(hit.docId)->filename);
    EXPECT_EQ(found, (std::set<std::string>{"deal.pdf", "notes.txt", "Quarterly figures"}));

    // A queued batch asks again when it starts and says so again; so does each handed-in import.
    manager->ingest({file("more.txt", "More zeppelin notes")}, storeA, std::nullopt, {}, {}, callback("running"));
    manager->ingest({file("queued.txt", "Queued zeppelin notes")}, storeA, std::nullopt, {}, {}, callback("queued"));
    settle();
    EXPECT_EQ(
        countLines("Document store: 1 more file queued " + enDash + " it will be indexed after the current batch."), 1);
    EXPECT_EQ(finished, (std::vector<std::pair<std::string, Counts>>{{"running", {1, 0, 0}}, {"queued", {1, 0, 0}}}));
    EXPECT_EQ(countLines(note), 3);
    EXPECT_EQ(manager->lastIngestSummary(),
              "Import finished: 1 added, 0 replaced, 0 unchanged and skipped." + keywordsOnly);
    const auto data =
        run([&] { return manager->ingestData("clip", "text/plain", "Zeppelin clip", storeA, std::nullopt, false); });
    EXPECT_EQ(std::get<2>(data), KnowledgeBaseManager::IngestOutcome::added);
    EXPECT_GE(std::get<1>(data), 1);
    EXPECT_EQ(countLines(note), 4);
    EXPECT_EQ(store.indexedEmbeddingModel(), std::nullopt);

    // Once a model is there, the background pass gives every section its vector.
    modelThere = true;
    manager->embedMissingSections();
    settle();
    for (const auto& s : store.allChunksForReindex()) EXPECT_GT(s.embeddingDim, 0) << s.filename;
}

}  // namespace
}  // namespace kelvane::testing
