// The work after launch on a real store and file area: documents an earlier run left
// without sections or analysis, and the one-time re-read of documents in non-Latin
// scripts. The analysis of one document is the test's recorder.
#include "Kelvane/knowledge/ImportFiles.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/services/LanguageModelReadiness.h"
#include "tests/Kelvane/knowledge/ImportFixture.h"
#include "tests/platform/pdf/fixtures/OcrFixtures.h"
#include "tests/support/TypedValues.h"

#include <algorithm>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

const std::string chinese =
    "\xE8\xBF\x99\xE6\x98\xAF\xE4\xB8\x80\xE4\xBB\xBD\xE4\xB8\xAD\xE6\x96\x87\xE6\x8A\xA5\xE5"
    "\x91\x8A\xE7\x9A\x84\xE5\x86\x85\xE5\xAE\xB9\xE3\x80\x82";  // 这是一份中文报告的内容。
const std::string cyrillic =
    "\xD0\xAD\xD1\x82\xD0\xBE \xD1\x80\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9 "
    "\xD1\x82\xD0\xB5\xD0\xBA\xD1\x81\xD1\x82.";  // Это русский текст.
const std::string arabic =
    "\xD9\x87\xD8\xB0\xD8\xA7 \xD9\x86\xD8\xB5 \xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A.";  // هذا نص عربي.

// Long enough for the model to be asked about it.
const std::string analysable =
    "The tenancy agreement for the flat in Hill Street runs until the end of March; notice is three months.";

struct LaunchPasses : ImportFixture {
    void SetUp() override {
        ImportFixture::SetUp();
        store.createProject(storeA, kelvane::testing::storeName("A"));
        store.createProject(storeB, kelvane::testing::storeName("B"));
        start();
    }
    //! The analysis batches started, one line per store with documents to analyse.
    std::vector<std::string> analysingLines() {
        std::vector<std::string> out;
        for (const auto& l : logLines())
            if (l.starts_with("Analysing ")) out.push_back(l);
        return out;
    }
    //! A row without sections, as an interrupted import leaves it: registered, waiting for
    //! its reading.
    std::string unread(const std::string& projectId, const std::string& filename) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.addDocument(id, projectId, kelvane::testing::storedName(filename), KBSourceType::document, 1,
                          "test-model", std::nullopt, std::nullopt, std::chrono::system_clock::now(), true);
        return id;
    }
    void storeOriginal(const std::string& id, const std::string& ext, const std::string& content) {
        const fs::path file = files.storedFileURL(id, "original." + ext);
        writeFile(file, content);
        files.registerStoredFile(file.filename().string(), ext, id);
    }
    std::string analysedDocument(const std::string& projectId, const std::string& filename) {
        const std::string id = document(projectId, filename);
        store.setDocumentAnalysis(id, projectId, typed("A summary."), std::nullopt);
        return id;
    }
    int refreshesDuring(const std::function<void()>& work) {
        std::atomic<int> refreshes{0};
        auto connection = manager->projects.changed.connect([&] { ++refreshes; });
        run([&] {
            work();
            return 0;
        });
        manager->projects.changed.disconnect(connection);
        return refreshes.load();
    }
    int resume(std::stop_token stop = {}) {
        return refreshesDuring([&] { manager->fortsetzenNachStart(stop); });
    }
    std::vector<std::string> resumeLines() {
        std::vector<std::string> out;
        for (const auto& l : logLines())
            if (l.starts_with("Resuming after restart")) out.push_back(l);
        return out;
    }
    std::string text(const std::string& docId) {
        return run([&] { return manager->documentText(docId); });
    }
};

// ---- Resuming after launch ----

TEST_F(LaunchPasses, NothingOpenMeansNoLineAndNoRefresh) {
    analysedDocument(storeA, "done.txt");
    const std::string missing = unread(storeA, "missing.txt");
    store.setDocumentMissing(missing, std::chrono::system_clock::now());
    const std::string duplicate = unread(storeB, "duplicate.txt");
    execSQL("UPDATE kb_documents SET duplicate_of = 'elsewhere' WHERE id = '" + duplicate + "'");
    const std::string emptySummary = document(storeB, "empty summary.txt");
    execSQL("UPDATE kb_documents SET summary = '' WHERE id = '" + emptySummary + "'");
    const std::string qa = KnowledgeBaseStore::makeUUID();
    store.addDocument(qa, storeA, kelvane::testing::storedName("A question?"), KBSourceType::qa, 1, "test-model",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());

    EXPECT_EQ(resume(), 0);
    EXPECT_TRUE(resumeLines().empty());
    EXPECT_TRUE(analysingLines().empty());
    EXPECT_EQ(row(missing)->chunkCount, 0);
}

// A file whose reading failed stays failed, with its reason, after a restart; it is not read
// again at every start, only once its file has changed.
TEST_F(LaunchPasses, AFailedReadingIsKeptAcrossARestartAndTriedAgainOnlyWhenTheFileChanges) {
    const std::string broken = unread(storeA, "broken.pdf");
    const std::string content = "%PDF-1.4 not a PDF past its first line";
    storeOriginal(broken, "pdf", content);
    // The hash the import registered the file with.
    store.setDocumentFileInfo(broken, static_cast<std::int64_t>(content.size()), importfiles::sha256Hex(content));
    const auto failures = [&] {
        int n = 0;
        for (const auto& l : logLines()) n += l.find("\"broken.pdf\" could not be re-indexed") != std::string::npos;
        return n;
    };
    resume();
    ASSERT_TRUE(manager->readingFailures().contains(broken)) << "the failure is not noted";
    const std::string reason = manager->readingFailures().at(broken);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(failures(), 1);

    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE(restart);
        settle();
        manager.reset();
        start();
        ASSERT_TRUE(manager->readingFailures().contains(broken)) << "forgotten after a restart";
        EXPECT_EQ(manager->readingFailures().at(broken), reason);
        resume();
        EXPECT_EQ(failures(), 1) << "read again at a start";
    }
    KBDocument row;
    for (const auto& d : store.listDocuments(storeA, KBSourceType::document))
        if (d.id == broken) row = d;
    ASSERT_EQ(row.id, broken);
    const fs::path stored = files.storedFileURL(broken, "original.pdf");
    // The same file again is not read; a changed one is, and the mark goes for good.
    run([&] {
        manager->indexIntoExistingRow(row, stored, true, false);
        return 0;
    });
    EXPECT_EQ(failures(), 1) << "an unchanged file was read again";
    EXPECT_TRUE(manager->readingFailures().contains(broken));
    const auto bytes = makePdf({{400, 200, 0, {{"The repaired letter is readable now.", 20, 40, 12}}}});
    const fs::path repaired = home.path() / "incoming" / "broken.pdf";
    fs::create_directories(repaired.parent_path());
    writeFile(repaired, std::string(bytes.begin(), bytes.end()));
    run([&] {
        manager->indexIntoExistingRow(row, repaired, true, false);
        return 0;
    });
    EXPECT_FALSE(manager->readingFailures().contains(broken));
    EXPECT_NE(text(broken).find("repaired letter"), std::string::npos);
    settle();
    manager.reset();
    start();
    EXPECT_FALSE(manager->readingFailures().contains(broken)) << "a read file is failed again after a restart";
}

TEST_F(LaunchPasses, OnlyAnalysisOpenAnalysesEveryStore) {
    document(storeA, "a.txt", analysable);
    document(storeB, "b.txt", analysable);
    analysedDocument(storeB, "done.txt");
    const std::string missing = document(storeA, "gone.txt");
    store.setDocumentMissing(missing, std::chrono::system_clock::now());

    // The pass's end refreshes, and each store's analysis once more.
    EXPECT_EQ(resume(), 3);
    EXPECT_EQ(resumeLines(), (std::vector<std::string>{"Resuming after restart: 0 documents to index, 2 to analyse."}));
    EXPECT_EQ(analysingLines(), (std::vector<std::string>(2, "Analysing 1 new document \u2026")));
}

// A text too short for a summary is never analysed: neither the start nor a batch counts it as
// work to do, at every launch again, while a text just long enough is asked about.
TEST_F(LaunchPasses, ATextTooShortToAnalyseIsNotCountedAsWorkToDo) {
    const std::string eighty(80, 'x');
    // 80 letters, each written as a letter and a combining accent.
    std::string eightyAccented;
    for (int i = 0; i < 80; ++i) eightyAccented += "e\xCC\x81";
    const struct {
        std::string project;
        std::string text;
        bool counted;
    } cases[] = {
        {storeA, eighty, false},    {storeA, eighty + "x", true}, {storeA, eightyAccented, false},
        {storeA, analysable, true}, {storeB, "Paid.", false},
    };
    std::size_t toAnalyse = 0;
    for (const auto& c : cases) {
        document(c.project, "note " + std::to_string(&c - cases) + ".txt", c.text);
        toAnalyse += c.counted ? 1 : 0;
    }
    const std::string expected =
        "Resuming after restart: 0 documents to index, " + std::to_string(toAnalyse) + " to analyse.";

    // No model answers in the test: the counted ones stay without a summary, at the next start too.
    for (std::size_t start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        resume();
        EXPECT_EQ(resumeLines().back(), expected);
        EXPECT_EQ(analysingLines(), (std::vector<std::string>(
                                        start, "Analysing " + std::to_string(toAnalyse) + " new documents \u2026")));
    }
    run([&] {
        manager->analyzeUnanalyzedNow(storeB);
        return 0;
    });
    EXPECT_EQ(analysingLines().size(), 2u) << "a batch over a store of short texts announced work";
}

TEST_F(LaunchPasses, WithoutAReadyLanguageModelNoAnalysisIsTried) {
    document(storeA, "a.txt", analysable);
    document(storeB, "b.txt", analysable);
    const std::string toRead = unread(storeA, "unread.txt");
    storeOriginal(toRead, "txt", "Read at launch although no model can analyse it.");
    struct Reset {
        ~Reset() { LanguageModelReadiness::check = nullptr; }
    } reset;
    LanguageModelReadiness::check = [] { return false; };
    resume();
    EXPECT_EQ(resumeLines(), (std::vector<std::string>{"Resuming after restart: 1 document to index, 2 to analyse."}));
    EXPECT_TRUE(analysingLines().empty());
    const auto lines = logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "No language model is ready: the analysis waits until one is."),
              lines.end());
    // The reading does not wait for a model.
    EXPECT_EQ(text(toRead), "Read at launch although no model can analyse it.");

    LanguageModelReadiness::check = [] { return true; };
    resume();
    EXPECT_EQ(analysingLines().size(), 2u);
}

TEST_F(LaunchPasses, UnreadDocumentsAreReadFromTheirFileOrStoredCopy) {
    const std::string fromSource = unread(storeA, "source.txt");
    const fs::path source = file("source.txt", "Text from the file on disk. " + analysable);
    store.setDocumentSource(fromSource, source.string(), std::nullopt);
    const std::string fromCopy = unread(storeA, "copy.txt");
    store.setDocumentSource(fromCopy, (home.path() / "gone" / "copy.txt").string(), std::nullopt);
    storeOriginal(fromCopy, "txt", "Text from the stored copy. " + analysable);
    const std::string nothing = unread(storeB, "nothing.txt");

    // Each document read refreshes, the end once more, and the analysis of their store; the
    // row left without text gives its store nothing to analyse.
    EXPECT_EQ(resume(), 4);
    EXPECT_EQ(resumeLines(), (std::vector<std::string>{"Resuming after restart: 3 documents to index, 0 to analyse."}));
    EXPECT_NE(text(fromSource).find("Text from the file on disk."), std::string::npos);
    EXPECT_NE(text(fromCopy).find("Text from the stored copy."), std::string::npos);
    // Read under its own name, not the stored copy's.
    EXPECT_EQ(row(fromCopy)->filename, "copy.txt");
    EXPECT_EQ(row(nothing)->chunkCount, 0);
    EXPECT_NE(debugText().find("RESUME"), std::string::npos);
    EXPECT_NE(debugText().find("nothing.txt: keine Datei zum Einlesen"), std::string::npos);
    // The documents read are analysed after all of them.
    const auto lines = analysingLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines, (std::vector<std::string>{"Analysing 2 new documents \u2026"}));
}

// A vault locked at launch hides its rows from the pass after launch: what an earlier run left
// unread in it is read once it is unlocked, not only at a later launch that finds it open.
TEST_F(LaunchPasses, AVaultUnlockedAfterLaunchHasItsUnreadRowsRead) {
    const SymmetricKey dek{VaultCrypto::randomBytes(32)};
    store.createProject(storeV, kelvane::testing::storeName("Vault"));
    store.encryptProjectData(storeV,
                             VaultCrypto::makeBundle(dek, "password1", VaultCrypto::generateRecoveryCode(), 1000), dek);
    const std::string id = unread(storeV, "report.txt");
    store.setDocumentSource(id, file("report.txt", "The water meter reading of March.").string(), std::nullopt);
    store.setVaultKey(std::nullopt, storeV);

    resume();
    EXPECT_TRUE(resumeLines().empty()) << "nothing of a locked vault is seen";
    vault->unlock(storeV, dek);
    settle();
    ASSERT_TRUE(store.isVaultDatabaseOpen(storeV));
    EXPECT_NE(text(id).find("The water meter reading of March."), std::string::npos);
    EXPECT_EQ(resumeLines(), (std::vector<std::string>{"Resuming after restart: 1 document to index, 0 to analyse."}));
}

// Every row without sections is read after launch, whether an earlier run left it marked as
// unread or not: one no reading gave sections (a scan read without its text then) gets its
// words now, and one whose file holds no text stays without sections and is looked at again at
// the next start. A marked row whose file is gone, left by an earlier run, is kept as it is,
// with its debug line: its file may come back.
TEST_F(LaunchPasses, EveryRowWithoutSectionsIsReadAndOneWithoutItsFileIsKept) {
    const auto earlier = std::chrono::system_clock::now() - std::chrono::hours(24);
    const std::string withoutText = KnowledgeBaseStore::makeUUID();
    store.addDocument(withoutText, storeA, kelvane::testing::storedName("scan.txt"), KBSourceType::document, 1,
                      "test-model", std::nullopt, std::nullopt, earlier);
    storeOriginal(withoutText, "txt", "Words the reading did not find then. " + analysable);
    const std::string unreadEmpty = unread(storeA, "empty.txt");
    storeOriginal(unreadEmpty, "txt", " \n ");
    // Kept without text indexing: no reader takes text from its type.
    const std::string storedOnly = KnowledgeBaseStore::makeUUID();
    store.addDocument(storedOnly, storeA, kelvane::testing::storedName("firmware.bin"), KBSourceType::document, 4,
                      "test-model", std::nullopt, std::nullopt, earlier);
    storeOriginal(storedOnly, "bin", "\x01\x02\x03\x04");
    const std::string fileless = KnowledgeBaseStore::makeUUID();
    store.addDocument(fileless, storeB, kelvane::testing::storedName("fileless.txt"), KBSourceType::document, 1,
                      "test-model", std::nullopt, std::nullopt, earlier, true);

    resume();
    EXPECT_EQ(resumeLines(), (std::vector<std::string>{"Resuming after restart: 3 documents to index, 0 to analyse."}));
    EXPECT_GT(row(withoutText)->chunkCount, 0);
    EXPECT_NE(text(withoutText).find("Words the reading did not find then."), std::string::npos);
    EXPECT_EQ(row(unreadEmpty)->chunkCount, 0);
    EXPECT_FALSE(row(unreadEmpty)->indexPending);
    ASSERT_TRUE(row(fileless)) << "a row whose file is gone is kept";
    EXPECT_NE(debugText().find("fileless.txt: keine Datei zum Einlesen"), std::string::npos);
    // The next start reads again what still has no sections, and only that (the read one,
    // never analysed without a model, is counted to analyse).
    settle();
    manager.reset();
    start();
    resume();
    ASSERT_EQ(resumeLines().size(), 2u);
    EXPECT_EQ(resumeLines().back(), "Resuming after restart: 2 documents to index, 1 to analyse.");
    EXPECT_TRUE(row(fileless));
}

// Rows this run's import took up (one failed, one without text) are the import's, not rows an
// earlier run left: the resumption after launch, coming while or after it reads, leaves them.
TEST_F(LaunchPasses, RowsThisRunImportedAreNotReadAgain) {
    const std::string earlier = unread(storeA, "earlier.txt");
    storeOriginal(earlier, "txt", "Left unread by the run before.");
    bool finished = false;
    manager->ingest({file("broken.pdf", "%PDF-1.4\nnot a real document\n"), file("empty.txt", " \n ")}, storeA,
                    std::nullopt, {}, {}, [&](int, int, int) { finished = true; });
    settle();
    ASSERT_TRUE(finished);
    const auto idOf = [&](const std::string& name) {
        for (const auto& d : store.listDocuments(storeA, KBSourceType::document))
            if (d.filename == name) return d.id;
        return std::string();
    };
    const std::string broken = idOf("broken.pdf");
    ASSERT_FALSE(broken.empty());
    // A failed reading is kept with its reason rather than tried again at every start.
    ASSERT_TRUE(store.readFailures(storeA).contains(broken)) << "the failure is not kept";

    resume();
    EXPECT_EQ(resumeLines(), (std::vector<std::string>{"Resuming after restart: 1 document to index, 0 to analyse."}));
    EXPECT_NE(text(earlier).find("Left unread by the run before."), std::string::npos);
    int failedLines = 0;
    for (const auto& l : logLines())
        if (l.find("\"broken.pdf\"") != std::string::npos && l.find("could not be") != std::string::npos) ++failedLines;
    EXPECT_EQ(failedLines, 1) << "the broken file was read again";
}

// A recording that gives no transcript is kept without text; the same bytes give none again,
// so neither the resumption nor a second reading in the same run transcribes it once more.
TEST_F(LaunchPasses, ARecordingWithoutSpeechIsTranscribedOnceInARun) {
    int transcriptions = 0;
    transcriber = [&](const fs::path&) {
        ++transcriptions;
        return std::string();
    };
    bool finished = false;
    manager->ingest({file("silence.wav", std::string(64, '\0'))}, storeA, std::nullopt, {}, {},
                    [&](int, int, int) { finished = true; });
    settle();
    ASSERT_TRUE(finished);
    ASSERT_EQ(transcriptions, 1);
    KBDocument row;
    for (const auto& d : store.listDocuments(storeA, KBSourceType::document))
        if (d.filename == "silence.wav") row = d;
    ASSERT_FALSE(row.id.empty());
    EXPECT_EQ(row.chunkCount, 0);

    resume();
    EXPECT_EQ(transcriptions, 1) << "transcribed again by the resumption";
    EXPECT_TRUE(resumeLines().empty());
    // Read again in place, as the folder pass does: once, then not again in this run.
    const fs::path stored = files.storedFile(row.id, false).value_or(fs::path());
    ASSERT_FALSE(stored.empty());
    run([&] {
        manager->indexIntoExistingRow(row, stored, false, false);
        return 0;
    });
    EXPECT_EQ(transcriptions, 2);
    resume();
    EXPECT_EQ(transcriptions, 2) << "transcribed again by the resumption after a reading in place";
}

TEST_F(LaunchPasses, AStopEndsTheResumptionWithoutAnalysisOrRefresh) {
    const std::string first = unread(storeA, "first.txt");
    storeOriginal(first, "txt", "The first unread document.");
    const std::string second = unread(storeA, "second.txt");
    storeOriginal(second, "txt", "The second unread document.");
    std::stop_source stop;
    // The stop comes while the first document is embedded.
    KnowledgeBaseManager::IndexingServices services;
    services.modelAvailable = [] { return true; };
    services.embed = [&](const std::vector<std::string>& texts, const std::string&, std::stop_token) {
        stop.request_stop();
        return std::vector<std::vector<float>>(texts.size(), std::vector<float>{1, 0, 0});
    };
    manager->useIndexingServices(services);
    const int refreshes = resume(stop.get_token());
    // Only the re-read of the first document refreshed.
    EXPECT_EQ(refreshes, 1);
    const int readRows = (row(first)->chunkCount > 0) + (row(second)->chunkCount > 0);
    EXPECT_EQ(readRows, 1);
    EXPECT_TRUE(analysingLines().empty());
}

// ---- Documents in non-Latin scripts ----

struct NonLatinPass : LaunchPasses {
    std::vector<std::string> activeReads;

    //! A document whose sections are `text`, with a stored original of `stored` (none when empty).
    std::string written(const std::string& filename, const std::string& text, const std::string& ext,
                        const std::string& stored) {
        const std::string id = document(storeA, filename, text);
        if (!stored.empty()) storeOriginal(id, ext, stored);
        return id;
    }
    int pass() {
        return refreshesDuring([&] { manager->nichtLateinischeNeuEinlesen(); });
    }
    std::string passLine() {
        const std::string debug = debugText();
        const std::size_t at = debug.find("re-read ");
        if (at == std::string::npos) return {};
        return debug.substr(at, debug.find('\n', at) - at);
    }
};

TEST_F(NonLatinPass, DocumentsInAnotherScriptAreReadAgainOnce) {
    const Bytes pdfBytes = makePdf({FixturePage{.texts = {FixtureText{"Reread text"}}}});
    const std::string pdf = written("Bericht.pdf", chinese, "pdf", std::string(pdfBytes.begin(), pdfBytes.end()));
    const std::string scan = written("Scan.jpg", chinese, "jpg", "JPEGDATA");
    const std::string russian = written("Russian.txt", cyrillic, "txt", "Read again by mistake.");
    const std::string latinFirst = KnowledgeBaseStore::makeUUID();
    store.addDocument(latinFirst, storeA, kelvane::testing::storedName("Mixed.txt"), KBSourceType::document, 1,
                      "test-model", std::nullopt, std::nullopt, std::chrono::system_clock::now());
    store.insertChunks(latinFirst, storeA,
                       {{0, std::nullopt, "Latin text first.", {1, 0, 0}},
                        {1, std::nullopt, "More Latin text.", {1, 0, 0}},
                        {2, std::nullopt, "Still Latin text.", {1, 0, 0}},
                        {3, std::nullopt, arabic, {1, 0, 0}}},
                       {});
    storeOriginal(latinFirst, "txt", "Read again by mistake.");

    EXPECT_EQ(pass(), 1);
    EXPECT_EQ(passLine(), "re-read 2 of 2 documents in another script with the new chunking");
    EXPECT_NE(debugText().find("KB REINDEX"), std::string::npos);
    EXPECT_TRUE(store.istNeuEinlesenErledigt());
    EXPECT_NE(text(pdf).find("Reread text"), std::string::npos);
    EXPECT_NE(text(scan).find(chinese), std::string::npos);
    EXPECT_NE(text(russian).find(cyrillic), std::string::npos);
    EXPECT_EQ(text(latinFirst).find("by mistake"), std::string::npos);

    // Done once: the next launch does nothing.
    execSQL("UPDATE kb_chunks SET text = '" + chinese + "' WHERE doc_id = '" + pdf + "'");
    EXPECT_EQ(pass(), 0);
    EXPECT_NE(text(pdf).find(chinese), std::string::npos);
}

TEST_F(NonLatinPass, ANameWithoutExtensionIsReadAsPdfAndAQuestionCountsAsHandled) {
    const Bytes pdfBytes = makePdf({FixturePage{.texts = {FixtureText{"Contract PDF"}}}});
    const std::string contract = written("Vertrag", chinese, "pdf", std::string(pdfBytes.begin(), pdfBytes.end()));
    const std::string qa = KnowledgeBaseStore::makeUUID();
    store.addDocument(qa, storeA, kelvane::testing::storedName("\xE9\x97\xAE\xE9\xA2\x98?"), KBSourceType::qa, 1,
                      "test-model", std::nullopt, std::nullopt, std::chrono::system_clock::now());
    store.insertChunks(qa, storeA, {{0, std::nullopt, chinese, {1, 0, 0}}}, {});

    pass();
    EXPECT_EQ(passLine(), "re-read 2 of 2 documents in another script with the new chunking");
    EXPECT_TRUE(store.istNeuEinlesenErledigt());
    EXPECT_NE(text(contract).find("Contract PDF"), std::string::npos);
}

TEST_F(NonLatinPass, NoCandidatesWritesTheMarkerQuietlyAndARunningBatchPutsItOff) {
    written("Latin.txt", "Only Latin text here.", "txt", "");
    manager->isIndexing.set(true);
    EXPECT_EQ(pass(), 0);
    EXPECT_FALSE(store.istNeuEinlesenErledigt());
    manager->isIndexing.set(false);
    EXPECT_EQ(pass(), 0);
    EXPECT_TRUE(store.istNeuEinlesenErledigt());
    EXPECT_EQ(passLine(), "");
}

}  // namespace
}  // namespace kelvane::testing
