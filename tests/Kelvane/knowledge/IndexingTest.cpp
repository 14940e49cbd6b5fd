// Pages into stored sections: the document row, the embedded text, keyword-only sections,
// the replacement of earlier entries of the same address, the annotation and meta
// sections, and the image text.
#include "Kelvane/localmodels/EmbeddingModels.h"
#include "tests/support/StoredNames.h"
#include "KelvaneCore/services/LanguageModelReadiness.h"
#include "Kelvane/localmodels/HubReachability.h"
#include "tests/Kelvane/localmodels/FakeHub.h"
#include "tests/Kelvane/knowledge/ImportFixture.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TypedValues.h"
#include "tests/KelvaneCore/store/StoreTestSupport.h"

#include <unistd.h>

#include <algorithm>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;
using Pages = KnowledgeBaseManager::Pages;

// Default for index(), so a test that doesn't name a model takes the path with embeddings. It is
// an optional because a missing model is a valid argument too.
const std::optional<std::string> model = std::string("test-model");
// Passed instead of a model name, this makes the manager store sections without vectors.
const std::optional<std::string> none;

// Runs the manager against a store that already holds store A, since the project is created before
// start(). The helpers below read results back through the store and the log rather than through
// the manager.
struct IndexingTest : ImportFixture {
    void SetUp() override {
        ImportFixture::SetUp();
        store.createProject(storeA, kelvane::testing::storeName("A"));
        start();
    }
    // Indexes into store A with a fixed content hash, "hash", which the tests can find again in
    // the document row. Passing reuseDocId reads an existing document again under its own id;
    // leaving it out creates a new row.
    KnowledgeBaseManager::IndexResult index(const Pages& pages, const std::string& filename,
                                            const std::optional<std::string>& withModel = model,
                                            const std::optional<std::string>& sourceURL = std::nullopt,
                                            const std::optional<std::string>& reuseDocId = std::nullopt) {
        return run([&] {
            return manager->index(pages, storeA, kelvane::testing::storedName(filename), 10, withModel,
                                  std::string("hash"), sourceURL, reuseDocId);
        });
    }
    // Lists the section numbers in ascending order, so comparisons don't depend on the order the
    // store returns. Body text counts up from 0, and the special sections are negative: -1 the
    // note, -2 the fields or summary, -3 the annotations.
    std::vector<std::int64_t> seqs(const std::string& docId) {
        std::vector<std::int64_t> out;
        for (const auto& p : store.chunkPreviews(docId)) out.push_back(p.seq);
        std::sort(out.begin(), out.end());
        return out;
    }
    // An empty optional means that the document has no section with this number, which differs
    // from a section whose text is empty.
    std::optional<std::string> sectionText(const std::string& docId, std::int64_t seq) {
        for (const auto& p : store.chunkPreviews(docId))
            if (p.seq == seq) return p.text;
        return std::nullopt;
    }
    // Gives the vector length of the document's sections in store order, unsorted. A 0 marks a
    // section stored without a vector, which can be found by keyword but not by similarity.
    std::vector<std::int64_t> dims(const std::string& docId) {
        std::vector<std::int64_t> out;
        for (const auto& c : store.allChunksForReindex())
            if (c.docId == docId) out.push_back(c.embeddingDim);
        return out;
    }
    // Matches whole lines exactly, so a changed word in a log message makes the count 0.
    // NoModelTest has linesWith for matching a part of a line.
    int count(const std::string& line) {
        const auto lines = logLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
    // Drops the texts embedded so far, so that a later embeddedTexts() shows just the next step's
    // requests. The list is shared with the fixture and is changed under its mutex, as
    // embeddingFails is.
    void clearEmbedded() {
        std::lock_guard lock(mutex);
        embedded.clear();
    }
};

TEST_F(IndexingTest, PagesWithoutTextStoreNothing) {
    // No pages at all and pages holding nothing but whitespace must end in the same error.
    for (const Pages& pages : {Pages{}, Pages{{1, ""}, {2, " \n\t "}}}) {
        try {
            index(pages, "Blank.pdf");
            // Without this line the test would pass if index() returned normally, because the
            // checks stand in the catch block.
            ADD_FAILURE() << "indexed blank pages";
        } catch (const KBStoreError& e) {
            EXPECT_EQ(e.kind(), KBStoreError::Case::noReadableText);
            EXPECT_STREQ(e.what(), "No readable text found in the document.");
        }
    }
    // The refusal has to come before anything is written or embedded: no document row is left
    // behind and no text went to the embedder.
    EXPECT_TRUE(store.listDocuments(std::nullopt, KBSourceType::document).empty());
    EXPECT_TRUE(embeddedTexts().empty());
}

TEST_F(IndexingTest, TheNameWithoutExtensionIsEmbeddedButNotStored) {
    const auto result = index({{1, "Revenue grew by ten percent."}}, "Q3 report.pdf");
    EXPECT_EQ(result.chunkCount, 1);
    EXPECT_FALSE(result.replaced);
    // The file name without ".pdf" goes in front of the text, parted by a line break, so the
    // vector also carries the title. The stored section below holds the page text alone, which
    // keeps the title out of previews.
    EXPECT_EQ(embeddedTexts(), std::vector<std::string>{"Q3 report\nRevenue grew by ten percent."});
    const auto previews = store.chunkPreviews(result.id);
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].text, "Revenue grew by ten percent.");
    EXPECT_EQ(previews[0].page, 1);
    const auto doc = row(result.id);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->filename, "Q3 report.pdf");
    EXPECT_EQ(doc->embeddingModel, "test-model");
    EXPECT_EQ(doc->contentHash, "hash");
    EXPECT_EQ(doc->chunkCount, 1);
    EXPECT_EQ(dims(result.id), std::vector<std::int64_t>{3});
}

TEST_F(IndexingTest, AFailedInsertionStoresNothing) {
    // The trigger aborts any insert into the section table, so the failure comes while storing,
    // after the text has been accepted. The document row must then be missing as well, or a
    // document without sections would stay in the list.
    execSQL("CREATE TRIGGER refuse BEFORE INSERT ON kb_chunks BEGIN SELECT RAISE(ABORT, 'refused'); END");
    EXPECT_THROW(index({{std::nullopt, "Some text"}}, "Notes.txt"), std::exception);
    EXPECT_TRUE(store.listDocuments(std::nullopt, KBSourceType::document).empty());
    execSQL("DROP TRIGGER refuse");
}

TEST_F(IndexingTest, ReadingAgainKeepsNoteFieldsAndAnnotationsAndEmbedsTheMarksAgain) {
    const auto first = index({{std::nullopt, "Old content"}}, "Lease.pdf");
    // Taken before the second reading, so that addedAt can be compared at the end: a document read
    // again keeps the time it was first added.
    const auto before = row(first.id);
    store.setNote(first.id, storeA, "Lease", "my note", std::vector<float>{1, 0, 0});
    store.setFieldsChunk(first.id, storeA, "Lease", "Tenant: Jane", std::vector<float>{1, 0, 0});
    // The section text "old marks" deliberately differs from what the two marks yield. Finding
    // "A\nB\n\nC" in section -3 later proves that the text was built again from the marks and not
    // carried over.
    store.setAnnotations(first.id, storeA, "Lease",
                         {{"a1", first.id, KBAnnotationKind::highlight, 1, "A", "B", std::nullopt},
                          {"a2", first.id, KBAnnotationKind::underline, 1, "C", std::nullopt, std::nullopt}},
                         "old marks", std::vector<float>{1, 0, 0});
    // Removes the first reading's request, so the list checked below belongs to the second reading
    // alone.
    clearEmbedded();

    const auto again = index({{std::nullopt, "New content"}}, "Lease 2024.pdf", model, std::nullopt, first.id);
    EXPECT_EQ(again.id, first.id);
    // All three special sections survive next to the new body, although reading again replaces
    // section 0.
    EXPECT_EQ(seqs(first.id), (std::vector<std::int64_t>{-3, -2, -1, 0}));
    EXPECT_EQ(sectionText(first.id, 0), "New content");
    EXPECT_EQ(sectionText(first.id, -3), "A\nB\n\nC");
    EXPECT_EQ(sectionText(first.id, -1), "my note");
    // Just the body and the marks are embedded again, both under the new title "Lease 2024". The
    // note and the fields section are kept without a new request, even though the title in front
    // has changed.
    EXPECT_EQ(embeddedTexts(), (std::vector<std::string>{"Lease 2024\nNew content", "Lease 2024\nA\nB\n\nC"}));
    const auto after = row(first.id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->filename, "Lease 2024.pdf");
    EXPECT_EQ(after->addedAt, before->addedAt);
}

TEST_F(IndexingTest, EarlierEntriesOfTheSameAddressGoOnceTheNewOneIsStored) {
    const std::string url = "https://example.com/a";
    const auto older = index({{std::nullopt, "Old page"}}, "Page.md", model, url);
    const auto newer = index({{std::nullopt, "New page"}}, "Page 2.md", model, url);
    EXPECT_TRUE(newer.replaced);
    EXPECT_NE(newer.id, older.id);
    EXPECT_FALSE(row(older.id));
    EXPECT_TRUE(row(newer.id));
    EXPECT_EQ(count("Document store: \"Page 2.md\" replaced the existing entry."), 1);
    // The removed row is also entered in the sync's list of local deletions, under the store id
    // and document id joined by "|".
    EXPECT_TRUE(sync.recentLocalDeletions.count(storeA + "|" + older.id));

    // Two earlier entries: both go, one line.
    const auto b1 = index({{std::nullopt, "B one"}}, "B.md", model, std::string("https://example.com/b"));
    // This entry is indexed without an address and gets it afterwards. Indexed with the address
    // directly, it would have replaced b1 at once, and there would never be two earlier entries
    // sharing one address.
    const auto b2 = run([&] {
        return manager->index({{std::nullopt, "B two"}}, storeA, kelvane::testing::storedName("B.md"), 1, model,
                              std::nullopt, std::nullopt, std::nullopt);
    });
    store.setDocumentSourceURL(b2.id, std::string("https://example.com/b"));
    const auto b3 = index({{std::nullopt, "B three"}}, "B new.md", model, std::string("https://example.com/b"));
    EXPECT_TRUE(b3.replaced);
    EXPECT_FALSE(row(b1.id));
    EXPECT_FALSE(row(b2.id));
    // Two rows were removed, yet the log line counts once: it is written per new document and not
    // per entry replaced.
    EXPECT_EQ(count("Document store: \"B new.md\" replaced the existing entry."), 1);

    // Another letter case is another address; the row read again keeps its own address.
    const auto upper = index({{std::nullopt, "Upper"}}, "Upper.md", model, std::string("https://example.com/A"));
    EXPECT_FALSE(upper.replaced);
    EXPECT_TRUE(row(newer.id));
    // Here the only row with this address is the one being read again. It must not count as its
    // own earlier entry, otherwise the document would be deleted right after being stored; so
    // replaced stays false and the id is unchanged.
    const auto same = index({{std::nullopt, "Again"}}, "Page 2.md", model, url, newer.id);
    EXPECT_FALSE(same.replaced);
    EXPECT_EQ(same.id, newer.id);
    EXPECT_EQ(row(newer.id)->sourceURL, url);
}

TEST_F(IndexingTest, AFailedEmbeddingKeepsTheEarlierEntry) {
    const std::string url = "https://example.com/c";
    const auto older = index({{std::nullopt, "Old page"}}, "C.md", model, url);
    {
        std::lock_guard lock(mutex);
        // Set after the first document is stored, so that the embedding of the second one is what
        // fails. The lock is needed because the flag is shared with the fixture's embedder.
        embeddingFails = true;
    }
    EXPECT_THROW(index({{std::nullopt, "New page"}}, "C.md", model, url), KBStoreError);
    {
        std::lock_guard lock(mutex);
        embeddingFails = false;
    }
    // Replacement waits until the new entry is stored. If the old one were deleted first, a failed
    // embedding would leave the address with no document at all.
    EXPECT_TRUE(row(older.id));
    EXPECT_EQ(store.listDocuments(std::nullopt, KBSourceType::document).size(), 1u);
    EXPECT_EQ(count("Document store: \"C.md\" replaced the existing entry."), 0);
}

TEST_F(IndexingTest, WithoutAModelSectionsAreStoredKeywordOnly) {
    const auto result = index({{std::nullopt, "The quarterly invoice total is due."}}, "Invoice.pdf", none);
    EXPECT_TRUE(embeddedTexts().empty());
    // Three signs mark a keyword-only document: vector length 0, an empty model name in its row,
    // and no indexed model reported for the store. The last matters because such a document must
    // not make the store look bound to a model.
    EXPECT_EQ(dims(result.id), std::vector<std::int64_t>{0});
    EXPECT_EQ(row(result.id)->embeddingModel, "");
    EXPECT_EQ(store.indexedEmbeddingModel(), std::nullopt);

    // The query vector is empty, so the match can come from the keyword alone, and the ranking has
    // to say so.
    const auto hits = store.topK(storeA, {}, std::string("invoice"), 5, false, 300, false);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].docId, result.id);
    ASSERT_TRUE(hits[0].ranking);
    EXPECT_TRUE(hits[0].ranking->keywordOnly);

    // Read again without a model, its marks stay findable as well.
    store.setAnnotations(result.id, storeA, "Invoice",
                         {{"m", result.id, KBAnnotationKind::highlight, 1, "overdue", std::nullopt, std::nullopt}},
                         "overdue", std::vector<float>{1, 0, 0});
    // The marks above were stored with a vector of length 3. Reading again without a model must
    // rewrite that section too, hence two zeros below: one for the body, one for the marks.
    index({{std::nullopt, "The quarterly invoice total is due."}}, "Invoice.pdf", none, std::nullopt, result.id);
    EXPECT_TRUE(embeddedTexts().empty());
    EXPECT_EQ(dims(result.id), (std::vector<std::int64_t>{0, 0}));
}

// A plain TEST without the fixture is enough, since annotationChunkText is static and works on the
// marks passed in.
TEST(AnnotationText, MarksMakeTheSectionText) {
    auto mark = [](KBAnnotationKind kind, std::string text, std::optional<std::string> note) {
        return KBDocumentAnnotation{"id", "doc", kind, 1, std::move(text), std::move(note), std::nullopt};
    };
    const auto hl = KBAnnotationKind::highlight;
    const auto ul = KBAnnotationKind::underline;
    const auto so = KBAnnotationKind::strikeout;
    struct Case {
        std::vector<KBDocumentAnnotation> marks;
        std::string text;
    };
    // A mark's text and note are joined by one line break, and marks are parted by an empty line:
    // "A" with note "B", then "C", gives "A\nB\n\nC". Strikeouts are left out together with their
    // notes. Empty texts, empty notes and marks with neither leave no stray separators behind.
    const std::vector<Case> cases{
        {{mark(hl, "A", "B"), mark(ul, "C", std::nullopt)}, "A\nB\n\nC"},
        {{mark(hl, "", "Only the note")}, "Only the note"},
        {{mark(hl, "Only the text", "")}, "Only the text"},
        {{mark(so, "gone", "also gone"), mark(so, "x", std::nullopt)}, ""},
        {{mark(hl, "", std::nullopt), mark(ul, "kept", std::nullopt)}, "kept"},
        {{}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(KnowledgeBaseManager::annotationChunkText(c.marks), c.text);
}

TEST_F(IndexingTest, TheAnnotationSectionIsRebuiltOrLeftAlone) {
    const auto doc = index({{std::nullopt, "Body"}}, "Memo.txt");
    // No marks: nothing is written.
    run([&] {
        manager->rebuildAnnotationChunk(doc.id, storeA, "Memo.txt");
        return 0;
    });
    // With no marks there must be no section -3, not even an empty one.
    EXPECT_EQ(seqs(doc.id), std::vector<std::int64_t>{0});

    store.setAnnotations(doc.id, storeA, "Memo",
                         {{"h", doc.id, KBAnnotationKind::highlight, 1, "old", std::nullopt, std::nullopt}}, "old",
                         std::vector<float>{1, 0, 0});
    {
        std::lock_guard lock(mutex);
        // The rebuild has to embed the section text, so this makes it fail halfway. The call must
        // still return normally and leave the previous section in place.
        embeddingFails = true;
    }
    run([&] {
        manager->rebuildAnnotationChunk(doc.id, storeA, "Memo.txt");
        return 0;
    });
    EXPECT_EQ(sectionText(doc.id, -3), "old");
    {
        std::lock_guard lock(mutex);
        embeddingFails = false;
    }

    // The rebuild writes the section only: marks of a kind this version does not read (a newer
    // version's) and the marks' own times stay as they were.
    {
        // Writes past the store to get a row with a kind outside the ones used here, and sets both
        // times to 5. If the rebuild wrote the marks again, the row "q" would vanish or the times
        // would change.
        kelvane::testing::RawDb raw(home.path() / "kb" / "KnowledgeBase.sqlite");
        ASSERT_EQ(raw.exec("INSERT INTO document_annotations (id, doc_id, kind, page, text, note, rect, updated_at) "
                           "VALUES ('q', '" +
                           doc.id +
                           "', 'squiggly', 1, 'newer kind', NULL, NULL, 5);"
                           "UPDATE document_annotations SET updated_at = 5 WHERE id = 'h';"),
                  SQLITE_OK);
    }
    run([&] {
        manager->rebuildAnnotationChunk(doc.id, storeA, "Memo.txt");
        return 0;
    });
    // The text of "q" is not in the section: a kind that isn't understood is kept in the table but
    // adds nothing to the searchable text.
    EXPECT_EQ(sectionText(doc.id, -3), "old");
    EXPECT_EQ(kelvane::testing::RawDb(home.path() / "kb" / "KnowledgeBase.sqlite")
                  .rows("SELECT id, kind, updated_at FROM document_annotations ORDER BY id"),
              "h|highlight|5.0\nq|squiggly|5.0");
    // Takes the foreign row out again, so that the next part deals with strikeouts alone.
    kelvane::testing::RawDb(home.path() / "kb" / "KnowledgeBase.sqlite")
        .exec("DELETE FROM document_annotations WHERE id = 'q';");

    // Only strikeouts: the marks are kept, the section goes.
    store.setAnnotations(doc.id, storeA, "Memo",
                         {{"s", doc.id, KBAnnotationKind::strikeout, 1, "struck", std::nullopt, std::nullopt}}, "old",
                         std::vector<float>{1, 0, 0});
    run([&] {
        manager->rebuildAnnotationChunk(doc.id, storeA, "Memo.txt");
        return 0;
    });
    // The section held "old" before the rebuild. As strikeouts yield an empty text, it is removed
    // instead of being kept with stale words, while the mark itself stays in the table.
    EXPECT_EQ(seqs(doc.id), std::vector<std::int64_t>{0});
    EXPECT_EQ(store.annotations(doc.id, storeA).size(), 1u);
}

TEST_F(IndexingTest, TheMetaSectionFollowsTheSummary) {
    const auto doc = index({{std::nullopt, "Body"}}, "Offer.pdf");
    auto rebuild = [&](const std::string& id) {
        run([&] {
            manager->rebuildMetaChunk(id, storeA);
            return 0;
        });
    };
    // An unknown id must be passed over quietly; an exception here would end the test.
    rebuild("no-such-document");
    // Drops the body's request from indexing, so that line-by-line comparison below sees the
    // summary alone.
    clearEmbedded();
    store.setDocumentAnalysis(doc.id, storeA, typed(std::string("An offer for roof repairs.")), std::nullopt);
    rebuild(doc.id);
    EXPECT_EQ(sectionText(doc.id, -2), "An offer for roof repairs.");
    EXPECT_EQ(embeddedTexts(), std::vector<std::string>{"Offer\nAn offer for roof repairs."});

    // An empty summary counts as none, so the rebuild removes section -2 and leaves just the body.
    // Otherwise a search would still find the document by its withdrawn summary.
    store.setDocumentAnalysis(doc.id, storeA, typed(std::string("")), std::nullopt);
    rebuild(doc.id);
    EXPECT_EQ(seqs(doc.id), std::vector<std::int64_t>{0});
}

TEST_F(IndexingTest, TheImageTextJoinsDescriptionAndRecognisedText) {
    struct Case {
        std::string recognized;
        bool seesImages;
        std::string reply;
        std::optional<std::string> text;
        // Last and with a default, so that the cases leave it out unless the reply was cut off.
        std::optional<std::string> stopReason = std::nullopt;
    };
    // The description comes first, then the recognized text, each under its own heading and
    // trimmed; with neither, the result is empty. A description is dropped when the reply is
    // blank, is "[unreadable]" or stopped for "length", since half a sentence would mislead a
    // search. A leading think block is cut off and the rest used. So "E-17" with a truncated reply
    // yields the OCR part alone.
    const std::vector<Case> cases{
        {"", false, "ignored", std::nullopt},
        {" Serial 42 \n", true, "  \n ", "Text recognized in the image (OCR):\nSerial 42"},
        {"E-17", true, " A red pump with a cracked housing. ",
         "Image description:\nA red pump with a cracked housing.\n\nText recognized in the image (OCR):\nE-17"},
        {"", true, "A blue door.", "Image description:\nA blue door."},
        {"", true, "<think>The user wants a photo described.</think>\nA blue door.",
         "Image description:\nA blue door."},
        {"E-17", true, "A red pump with a cracked", "Text recognized in the image (OCR):\nE-17", "length"},
        {"E-17", true, "[unreadable]", "Text recognized in the image (OCR):\nE-17"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> prompts;
        // The callbacks refer to this round's variables, so a new set is handed to the manager in
        // each round before imageText is called.
        KnowledgeBaseManager::IndexingServices services;
        services.recognizeText = [&](const Data&) { return c.recognized; };
        services.modelSupportsImages = [&] { return c.seesImages; };
        services.describeImage = [&](const std::string& system, const std::string& user, const Data&) {
            prompts = {system, user};
            CoreChatResult reply;
            reply.text = c.reply;
            reply.stopReason = c.stopReason;
            return reply;
        };
        manager->useIndexingServices(services);
        const auto text = run([&] { return manager->imageText(Data{1, 2, 3}, "photo.jpg"); });
        EXPECT_EQ(text, c.text) << c.reply;
        if (c.seesImages) {
            // Compared word for word, so any change to the prompts has to be made here as well.
            EXPECT_EQ(prompts, (std::vector<std::string>{
                                   "You describe photos precisely for a downstream document search. Focus on what is "
                                   "objectively visible: objects, their condition, visible damage or defects, and "
                                   "read any text, numbers or error codes exactly as displayed. No speculation beyond "
                                   "the visible.",
                                   "Describe this photo precisely. Read any visible text, numbers or error codes "
                                   "exactly."}));
        }
    }
    // One case of the seven has a model without image support, so the line appears once. It
    // appears although that case has no recognized text either. The escaped bytes are an en dash
    // in UTF-8.
    EXPECT_EQ(count("Document store: \"photo.jpg\" \xE2\x80\x93 the selected AI model has no image recognition, "
                    "only the OCR text was indexed."),
              1);
}

TEST_F(IndexingTest, AnEditedTextReplacesTheSections) {
    const auto doc = index({{std::nullopt, "Old text"}}, "Scan.png");
    const auto before = row(doc.id);
    std::string longer;
    // 400 sentences are far more than one section holds, so the edit has to split the text again
    // and not merely overwrite section 0.
    for (int i = 0; i < 400; ++i) longer += "Sentence number " + std::to_string(i) + " of the edited text. ";
    run([&] {
        manager->updateDocumentText(*before, longer);
        return 0;
    });
    const auto after = store.chunkPreviews(doc.id);
    EXPECT_GT(after.size(), 1u);
    // No section may keep words of the old text, or a search would find the document by something
    // the user has removed.
    for (const auto& p : after) EXPECT_EQ(p.text.find("Old text"), std::string::npos);
    EXPECT_EQ(row(doc.id)->id, doc.id);
    EXPECT_EQ(count("Document store: \"Scan.png\" re-indexed with the edited text."), 1);
}

}  // namespace
}  // namespace kelvane::testing

namespace kelvane::testing {
namespace {

// No model on disk and a hub on 127.0.0.1 that refuses: the manager's own embedder and
// its availability check, as the application has them.
struct NoModelTest : ImportFixture {
    // Must stay above hubEndpoint: members are initialized in the order of declaration, and the
    // address below needs this socket's port.
    LoopbackSocket refusing = openLoopbackSocket(0);
    ScopedEnvironment hubEndpoint{"HF_ENDPOINT", "http://127.0.0.1:" + std::to_string(refusing.port)};

    void SetUp() override {
        ImportFixture::SetUp();
        // No local language model on disk, as the program's readiness check finds it.
        LanguageModelReadiness::check = [] { return false; };
        store.createProject(storeA, kelvane::testing::storeName("A"));
        // Builds its own manager in place of start(), with the fixture's parts as collaborators.
        // No embedder is passed in, so the manager falls back on its own, which is what these
        // tests are about.
        KnowledgeBaseManager::Collaborators c;
        c.settings = &settings;
        c.group = &group;
        c.sync = &sync;
        c.log = &log;
        c.debugLog = &debugLog;
        c.chat = chat.get();
        c.files = &files;
        c.bridge = &bridge;
        c.vault = vault.get();
        c.removeMailSettings = [](const std::string&) {};
        manager = std::make_unique<KnowledgeBaseManager>(store, c);
        settle();
        KnowledgeBaseManager::DocumentServices services;
        services.folders = &watcher;
        manager->useDocumentServices(services);
    }
    // The fixture is torn down first, while the readiness check and the socket still stand. The
    // check and the hub's reachability are shared by the whole process, so both are reset
    // afterwards; a later test would otherwise inherit them.
    void TearDown() override {
        ImportFixture::TearDown();
        LanguageModelReadiness::check = nullptr;
        ::close(refusing.fd);
        HubReachability::shared().forget();
    }
    // Counts the lines that contain the part, each once however often it occurs there. An expected
    // 0 therefore also rules out longer lines that merely mention it.
    int linesWith(const std::string& part) {
        int n = 0;
        for (const auto& line : logLines()) n += line.find(part) != std::string::npos;
        return n;
    }
};

// No model on disk: neither a batch nor one upload after another asks the hub or tries the
// models: no analysis, no embedding, one line each.
TEST_F(NoModelTest, ImportsSkipTheModelStepsWithOneLineInsteadOfOnePerFile) {
    // Holds the word searched for at the end. Every file and upload adds its own ending, so no two
    // have the same content.
    const std::string text =
        "The lease of the Lindqvist mill runs until March and is renewed each year by a letter to the owner.";
    std::vector<fs::path> files;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        files.push_back(home.path() / "drop" / name);
        writeFile(files.back(), text + " Copy " + name);
    }
    // Stays empty if the callback never runs, which tells that case apart from a batch that added
    // 0 files.
    std::optional<int> added;
    manager->ingest(files, storeA, std::nullopt, {}, {}, [&](int a, int, int) { added = a; });
    settle();
    ASSERT_EQ(added, 3);
    // Uploads come in one at a time and not as a batch, so the "one line" rule has to hold across
    // separate calls as well.
    for (int i = 0; i < 2; ++i)
        run([&] {
            manager->ingestData("upload" + std::to_string(i) + ".txt", "text/plain", text + std::to_string(i), storeA,
                                std::nullopt, true);
            return 0;
        });
    settle();
    // Three files and two uploads lacked the model, yet each notice stands in the log once.
    EXPECT_EQ(linesWith("Indexed for keyword search only; the embedding model is not available"), 1);
    EXPECT_EQ(linesWith("the model analysis was skipped"), 1);
    EXPECT_EQ(linesWith("is not on this computer; download it in Settings \xE2\x86\x92 Language Model."), 1);
    EXPECT_EQ(linesWith("model hub"), 0);
    EXPECT_EQ(linesWith("Loading AI model"), 0);
    EXPECT_EQ(linesWith("VLM factory"), 0);
    EXPECT_EQ(store.listDocuments(storeA, KBSourceType::document).size(), 5u);
    // The limit of 10 is above the 5 documents stored, so the count shows that all of them can be
    // found by keyword.
    EXPECT_EQ(store.topK(storeA, {}, std::string("Lindqvist"), 10, false, 300, false).size(), 5u);
}

// With no embedding model on disk, an import asks no hub (one that would answer is there to
// tell), and the line names the model that is missing instead of the hub.
TEST_F(NoModelTest, AnImportAsksNoHubAndNamesTheMissingModel) {
    FakeHub hub;
    ::setenv("HF_ENDPOINT", hub.base().c_str(), 1);
    // The endpoint has just changed, so any remembered answer about the old address must go.
    // Otherwise the manager could skip the new hub for the wrong reason and the test would prove
    // nothing.
    HubReachability::shared().forget();
    const std::string text = "The harbour fees of the Oskarshamn quay are paid each quarter.";
    std::vector<fs::path> files;
    for (const char* name : {"fees.txt", "quay.txt"}) {
        files.push_back(home.path() / "drop" / name);
        writeFile(files.back(), text + " " + name);
    }
    std::optional<int> added;
    manager->ingest(files, storeA, std::nullopt, {}, {}, [&](int a, int, int) { added = a; });
    settle();
    ASSERT_EQ(added, 2);
    run([&] {
        manager->ingestData("upload.txt", "text/plain", text + " upload", storeA, std::nullopt, false);
        return 0;
    });
    settle();
    // The name is taken from the settings in use, so the check follows the default model if that
    // changes. It hides the test model declared at the top of the file.
    const KBEmbeddingModel model = KBEmbeddingModel::current(settings);
    EXPECT_EQ(
        linesWith("Indexed for keyword search only; the embedding model is not available: \xE2\x80\x9C" + model.name +
                  "\xE2\x80\x9D is not on this computer; download it in Settings \xE2\x86\x92 "
                  "Embedding Model."),
        1);
    EXPECT_EQ(linesWith("hub"), 0);
    // Calling front() is harmless on an empty list here: the message is evaluated only when the
    // check fails, and then the list has an entry.
    EXPECT_TRUE(hub.heads().empty()) << hub.heads().front();
    EXPECT_EQ(store.topK(storeA, {}, std::string("Oskarshamn"), 10, false, 300, false).size(), 3u);
}

// Nor does an edit: a note is saved for keyword search at once, without a request to the hub
// or a wait for a download.
TEST_F(NoModelTest, AnEditAsksNoHub) {
    FakeHub hub;
    ::setenv("HF_ENDPOINT", hub.base().c_str(), 1);
    HubReachability::shared().forget();
    const std::string id = KnowledgeBaseStore::makeUUID();
    // The row is added directly and has no sections, so the note saved below is the only text a
    // search can hit.
    store.addDocument(id, storeA, kelvane::testing::storedName("Lease.txt"), KBSourceType::document, 1, "",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    const auto document = row(id);
    ASSERT_TRUE(document);
    EXPECT_EQ(run([&] { return manager->setNoteNow(*document, "Landlord: Mr Jones"); }), std::nullopt);
    EXPECT_FALSE(run([&] { return manager->embeddingModelAvailable(); }));
    EXPECT_TRUE(hub.heads().empty()) << hub.heads().front();
    EXPECT_EQ(store.topK(storeA, {}, std::string("Jones"), 5, false, 300, false).size(), 1u);
}

TEST_F(NoModelTest, DocumentsAreKeptKeywordOnlyAndFoundByKeyword) {
    EXPECT_FALSE(run([&] { return manager->embeddingModelAvailable(); }));

    const fs::path file = home.path() / "incoming" / "Invoice.txt";
    writeFile(file, "The quarterly invoice total is due in March.");
    const std::string id = KnowledgeBaseStore::makeUUID();
    store.addDocument(id, storeA, kelvane::testing::storedName("Invoice.txt"), KBSourceType::document, 1, "",
                      std::nullopt, std::nullopt, std::chrono::system_clock::now());
    // Loads the caches before the document is indexed, so that the write has to deal with a cache
    // already in use. The comparison further down depends on this order.
    store.prewarmSearchCaches();
    run([&] {
        manager->indexIntoExistingRow(*row(id), file, true, false);
        return 0;
    });

    const auto sections = store.allChunksForReindex();
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0].embeddingDim, 0);
    EXPECT_EQ(row(id)->embeddingModel, "");
    EXPECT_EQ(row(id)->chunkCount, 1);
    EXPECT_EQ(store.indexedEmbeddingModel(), std::nullopt);

    // Compares the cache kept up to date during indexing with one loaded afresh; clearing it in
    // between forces the reload. Both must leave out a section without a vector, and a missing
    // cache counts as empty.
    const auto live = store.embeddingCache();
    store.setEmbeddingCache(std::nullopt);
    store.prewarmSearchCaches();
    const auto reloaded = store.embeddingCache();
    EXPECT_EQ(live ? live->size() : 0u, 0u);
    EXPECT_EQ(reloaded ? reloaded->size() : 0u, 0u);

    const auto hits = store.topK(storeA, {}, std::string("invoice"), 5, false, 300, false);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].docId, id);
    // With no vector there is no similarity to report, so the hit comes back with a score of
    // exactly 0 and must not be filtered out for it.
    EXPECT_EQ(hits[0].score, 0.0f);
}

}  // namespace
}  // namespace kelvane::testing
