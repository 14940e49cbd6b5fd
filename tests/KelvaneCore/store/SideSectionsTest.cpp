// Notes, fields and annotations with their side sections, section reads and
// re-embedding, and how each keeps the embedding cache in step with the sections.
#include "tests/KelvaneCore/store/RetrievalTestSupport.h"
#include "tests/support/StoredNames.h"
#include "tests/support/TypedValues.h"

#include <type_traits>

namespace kelvane::testing {
namespace {

// The setters a model's reply reaches take no plain text: a value comes from the judge or by a
// named way of its own (the user's typing, what a file carries).
static_assert(!std::is_invocable_v<decltype(&KnowledgeBaseStore::setFieldValue), KnowledgeBaseStore&, std::string,
                                   std::string, std::string, std::string>);
// std::is_invocable_v looks at implicit conversions only, so this holds as long as a plain
// std::string does not turn by itself into the type the setter takes for a value.
static_assert(!std::is_invocable_v<decltype(&KnowledgeBaseStore::setDocumentAttribute), KnowledgeBaseStore&,
                                   std::string, std::string, std::string, std::string>);
// The optional is checked as a whole: std::optional<std::string> must not convert into the
// setter's own optional type, or a plain text could still arrive wrapped.
static_assert(!std::is_invocable_v<decltype(&KnowledgeBaseStore::setDocumentKind), KnowledgeBaseStore&, std::string,
                                   std::optional<std::string>>);
// The attributes are passed as std::nullopt, which the setter accepts (a test below calls it with
// two of them), so the refusal here comes from the plain summary alone.
static_assert(!std::is_invocable_v<decltype(&KnowledgeBaseStore::setDocumentAnalysis), KnowledgeBaseStore&, std::string,
                                   std::string, std::optional<std::string>, std::nullopt_t>);
// The counterpart with the summary left out: a bare list of attributes has to be refused on its
// own account.
static_assert(!std::is_invocable_v<decltype(&KnowledgeBaseStore::setDocumentAnalysis), KnowledgeBaseStore&, std::string,
                                   std::string, std::nullopt_t, std::vector<KBAttribute>>);
// is_constructible_v covers explicit constructors too, so not even a spelled-out JudgedValue(text)
// compiles. The invocable checks above would not notice such a constructor.
static_assert(!std::is_constructible_v<JudgedValue, std::string>);

// Every test starts with document D in storeS, holding two content sections with seq 0 and 1, and
// with a filled embedding cache. Side sections live beside them under negative seq numbers. The
// tests change sections through the store and then compare three views: the raw rows, the keyword
// index and the cache.
struct SideSectionsTest : RetrievalFixture {
    void SetUp() override {
        RetrievalFixture::SetUp();
        store->createProject(storeS, kelvane::testing::storeName("Sache"));
        document("D", storeS, {{"content zero", {1, 0, 0}}, {"content one", {0, 1, 0}}});
        // The cache has to be filled before a test begins. Otherwise a later "no cache" could mean
        // that it was never loaded, and a writer's in-place change could not be seen.
        store->prewarmSearchCaches();
        ASSERT_TRUE(store->embeddingCache());
    }
    // Returns a list rather than a count or a set, so a duplicate entry for one section shows up
    // as a second id. With no cache present value() throws, which keeps a dropped cache from
    // passing as "no entries".
    std::vector<std::int64_t> cachedIds(std::int64_t seq) {
        std::vector<std::int64_t> ids;
        const auto entries = store->embeddingCache().value();
        for (const auto& e : entries)
            if (e.docId == "D" && e.seq == seq) ids.push_back(e.chunkId);
        return ids;
    }
    // Opens a connection of its own for each query, so the answer is what the store has really
    // written to the file, not what it holds in memory.
    std::string rows(const std::string& sql) { return RawDb(file()).rows(sql); }
};

// Runs the same steps for note, fields and annotations: write twice, inspect, clear by empty text,
// clear by missing vector. Each round ends without side sections, which the next one relies on.
TEST_F(SideSectionsTest, EachWriterLeavesExactlyOneSectionRowKeywordRowAndCacheEntry) {
    using Writer = std::function<void(const std::string& text, std::optional<std::vector<float>>)>;
    // Brings the three setters to one signature. setAnnotations also wants a list; it gets an
    // empty one, so its section stems from text and vector alone.
    struct Case {
        std::int64_t seq;
        Writer write;
        KBSearchPriority priority;
    };
    // The fixed seq numbers tell the kinds apart: -1 note, -2 fields, -3 annotations. Of the
    // three, the annotations are the ones cached with high priority.
    const Case cases[] = {
        {-1, [&](const std::string& t, auto v) { store->setNote("D", storeS, "D title", t, v); },
         KBSearchPriority::normal},
        {-2, [&](const std::string& t, auto v) { store->setFieldsChunk("D", storeS, "D title", t, v); },
         KBSearchPriority::normal},
        {-3, [&](const std::string& t, auto v) { store->setAnnotations("D", storeS, "D title", {}, t, v); },
         KBSearchPriority::high},
    };
    for (const auto& c : cases) {
        const std::string seq = std::to_string(c.seq);
        // Text and vector both differ between the two writes, so a leftover of the first one is
        // recognisable in any of the three places.
        c.write("first text", std::vector<float>{0, 0, 1});
        c.write("second text", std::vector<float>{0, 0, 2});
        EXPECT_EQ(rows("SELECT count(*) FROM kb_chunks WHERE doc_id = 'D' AND seq = " + seq), "1");
        // Looked up after the second write, so the test does not demand that a rewrite keeps the
        // chunk id. The id is also the rowid in kb_fts, which ties the keyword row to its section.
        const std::int64_t id = chunkId("D", c.seq);
        EXPECT_EQ(rows("SELECT title, text FROM kb_fts WHERE rowid = " + std::to_string(id)), "D title|second text");
        EXPECT_EQ(cachedIds(c.seq), std::vector<std::int64_t>{id});
        auto entries = *store->embeddingCache();
        auto entry = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.chunkId == id; });
        // The vector is cached as it was given: {0, 0, 2} is not scaled to length one.
        EXPECT_EQ(entry->vector, (std::vector<float>{0, 0, 2}));
        EXPECT_EQ(entry->priority, c.priority);
        // chunk_count stays at the two content sections; a side section does not raise it.
        EXPECT_EQ(rows("SELECT count(*) FROM kb_documents WHERE id = 'D' AND chunk_count = 2"), "1");
        // Found by keyword through its title, as the side section.
        EXPECT_EQ(store->keywordRanking(storeS, "title", false), std::vector<std::int64_t>{id});

        // A valid vector goes along, so the empty text alone must cause the clearing.
        c.write("", std::vector<float>{0, 0, 1});  // an empty text clears
        EXPECT_EQ(rows("SELECT count(*) FROM kb_chunks WHERE doc_id = 'D' AND seq = " + seq), "0");
        EXPECT_EQ(rows("SELECT count(*) FROM kb_fts WHERE rowid = " + std::to_string(id)), "0");
        EXPECT_TRUE(cachedIds(c.seq).empty());
        c.write("text", std::nullopt);  // so does a missing vector, also when there is nothing to clear
        // Counts every negative seq, not just this round's, so a row left by an earlier round
        // would fail here as well.
        EXPECT_EQ(rows("SELECT count(*) FROM kb_chunks WHERE doc_id = 'D' AND seq < 0"), "0");
    }
    // The last note call passed a text without a vector. No note row remains from it, so such a
    // text is not kept as a note either.
    EXPECT_EQ(rows("SELECT count(*) FROM document_notes"), "0");
    // The cache saw only in-place changes: the content sections are still there, in order.
    EXPECT_EQ(cachedIds(0), std::vector<std::int64_t>{chunkId("D", 0)});
}

// Follows a note through reindexing, re-embedding and deletion of its document. After each step
// the search has to agree with the sections that still exist.
TEST_F(SideSectionsTest, RemovedSectionsAreNeverReturnedAgain) {
    const std::vector<float> q{0, 1, 0};
    auto hitTexts = [&] { return texts(store->topK(storeS, q, std::nullopt, 5, false, 0, false)); };
    store->setNote("D", storeS, "D", "note", std::vector<float>{0, 0.5f, 0});
    // The dot products with q are 1 for "content one", 0.5 for the note and 0 for "content zero",
    // which gives this order. A section scoring 0 is still returned.
    EXPECT_EQ(hitTexts(), (std::vector<std::string>{"content one", "note", "content zero"}));

    // Reindexing clears the content sections but leaves the note, which does not come from the
    // file's text.
    store->prepareDocumentForReindex("D", storeS, "D.txt", 1, "m", std::nullopt);
    // Here the cache is dropped, unlike with the side section writers, which change it in place.
    EXPECT_FALSE(store->embeddingCache());
    EXPECT_EQ(hitTexts(), std::vector<std::string>{"note"});

    store->insertChunks("D", storeS, {{0, std::nullopt, "new content", {0, 0.2f, 0}}}, {});
    // With its old vector the note would score 0.5 and stand before the new content at 0.2. The
    // zero vector brings it down to 0, so the order below proves that the new vector is used.
    store->updateChunkEmbeddings({{chunkId("D", -1), {0, 0, 0}}});
    EXPECT_FALSE(store->embeddingCache());
    EXPECT_EQ(hitTexts(), (std::vector<std::string>{"new content", "note"}));

    // Deleting the document takes the note along with the content, so nothing is left to hit.
    store->deleteDocument("D");
    EXPECT_FALSE(store->embeddingCache());
    EXPECT_TRUE(hitTexts().empty());
}

TEST_F(SideSectionsTest, NotesAndAnalysisResults) {
    store->setNote("D", storeS, "D", "my note", std::vector<float>{0, 0, 1});
    // Read between the two writes and compared in seconds since 1970; updated_at may lie up to one
    // second before it.
    const double before = secondsSince1970(std::chrono::system_clock::now());
    store->setNote("D", storeS, "D", "my new note", std::vector<float>{0, 0, 1});
    EXPECT_EQ(store->notesByDocument(storeS), (std::map<std::string, std::string>{{"D", "my new note"}}));
    EXPECT_GE(std::stod(rows("SELECT updated_at FROM document_notes")), before - 1);
    EXPECT_TRUE(store->notesByDocument(storeP).empty());

    store->setDocumentAnalysis("D", storeS, typed(std::string("Summary")),
                               typed(std::vector<KBAttribute>{{"Art", "Brief"}}));
    // Attributes are stored as a JSON array of [name, value] pairs.
    EXPECT_EQ(rows("SELECT summary, auto_attrs FROM kb_documents WHERE id = 'D'"), "Summary|[[\"Art\",\"Brief\"]]");
    // std::nullopt means "leave as it is", so the summary survives this call.
    store->setDocumentAnalysis("D", storeS, std::nullopt, std::nullopt);
    EXPECT_EQ(rows("SELECT summary FROM kb_documents WHERE id = 'D'"), "Summary");
    // An empty value, in contrast, clears: both columns become NULL, not an empty string or "[]".
    store->setDocumentAnalysis("D", storeS, typed(std::string()), typed(std::vector<KBAttribute>{}));
    EXPECT_EQ(rows("SELECT summary, auto_attrs FROM kb_documents WHERE id = 'D'"), "NULL|NULL");
}

TEST_F(SideSectionsTest, FieldDefinitionsAndValues) {
    // f2 and f1 share position 1. f1 is expected first although it is written later, so the order
    // of insertion does not settle ties.
    store->upsertFieldDef({"f2", storeS, "Zweites", KBFieldType::number, 1});
    store->upsertFieldDef({"f1", storeS, "Betrag", KBFieldType::currency, 1});
    store->upsertFieldDef({"f0", storeS, "Erstes", KBFieldType::date, 0});
    store->upsertFieldDef({"f0", storeP, "Umbenannt", KBFieldType::date, 0});  // stays in its store
    // Written past the store, because KBFieldType is no way to get the type text 'rating' in. The
    // definition must still be listed, read as a string field, and position 5 puts it last.
    RawDb(file()).exec("INSERT INTO kb_project_fields (id, project_id, name, type, position) VALUES ('f3', '" + storeS +
                       "', 'Wertung', 'rating', 5)");
    auto defs = store->listFieldDefs(storeS);
    ASSERT_EQ(defs.size(), 4u);
    EXPECT_EQ(defs[0], (KBFieldDef{"f0", storeS, "Umbenannt", KBFieldType::date, 0}));
    EXPECT_EQ(defs[1].name, "Betrag");
    EXPECT_EQ(defs[2].name, "Zweites");
    EXPECT_EQ(defs[3].type, KBFieldType::string);

    store->setFieldValue("D", storeS, "f1", typed("12,50"));
    // Two spaces count as a value and are kept untrimmed. Only the empty text further down removes
    // one.
    store->setFieldValue("D", storeS, "f2", typed("  "));
    store->setFieldValue("D", storeS, "f1", typed("13,00"));
    EXPECT_EQ(store->fieldValuesByDocument(storeS),
              (std::map<std::string, std::map<std::string, std::string>>{{"D", {{"f1", "13,00"}, {"f2", "  "}}}}));
    store->setFieldValue("D", storeS, "f2", typed(""));
    // The second call finds no value any more; clearing again must do no harm.
    store->setFieldValue("D", storeS, "f2", typed(""));
    EXPECT_EQ(store->fieldValuesByDocument(std::nullopt)["D"].size(), 1u);

    // Returns the documents that held a value for the field, here D with "13,00". The values go
    // together with the definition, and an unknown id gives an empty list.
    EXPECT_EQ(store->deleteFieldDef("f1"), std::vector<std::string>{"D"});
    EXPECT_TRUE(store->deleteFieldDef("nothing").empty());
    EXPECT_TRUE(store->fieldValuesByDocument(storeS).empty());
    EXPECT_EQ(store->listFieldDefs(storeS).size(), 3u);
}

TEST_F(SideSectionsTest, AnnotationsAndTheirText) {
    using K = KBAnnotationKind;
    // The document id inside the records is not used; they are stored for the document named in
    // the call. The list starts with page 2 to show that reading sorts by page.
    std::vector<KBDocumentAnnotation> list{
        {"a1", "ignored", K::highlight, 2, "on page two", std::string("with a note"), std::string("1,2,3,4")},
        {"a2", "ignored", K::strikeout, 1, "struck", std::nullopt, std::nullopt},
        {"a3", "ignored", K::underline, 1, "page one", std::string(""), std::nullopt},
    };
    store->setAnnotations("D", storeS, "D", list, "annotation text", std::vector<float>{0, 0, 1});
    // A kind text that the store's reader does not turn into an annotation: the row is missing
    // from annotations(), yet its text still counts in annotationTextByDocument().
    RawDb(file()).exec(
        "INSERT INTO document_annotations (id, doc_id, kind, page, text, updated_at) VALUES ('a4', 'D', 'circle', 1, "
        "'odd', 0)");
    auto read = store->annotations("D", storeS);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].id, "a2");
    // The empty note of a3 comes back as std::nullopt, and "ignored" has become "D".
    EXPECT_EQ(read[1], (KBDocumentAnnotation{"a3", "D", K::underline, 1, "page one", std::nullopt, std::nullopt}));
    EXPECT_EQ(read[2].rect, "1,2,3,4");
    // Struck-out text is left out, and a note follows the text it belongs to. The order is a1, a3,
    // a4, not the page order used by annotations().
    EXPECT_EQ(store->annotationTextByDocument(storeS)["D"], "on page two\nwith a note\npage one\nodd");
    EXPECT_EQ(store->annotationChunkIds(storeS), std::set<std::int64_t>{chunkId("D", -3)});
    EXPECT_EQ(store->annotationChunkIds(std::nullopt), std::set<std::int64_t>{chunkId("D", -3)});

    // An empty list with an empty text clears both the annotation rows and the section with seq
    // -3.
    store->setAnnotations("D", storeS, "D", {}, "", std::nullopt);
    EXPECT_TRUE(store->annotations("D", storeS).empty());
    EXPECT_TRUE(store->annotationChunkIds(storeS).empty());
}

TEST_F(SideSectionsTest, SectionReadsAndContentChecks) {
    store->setNote("D", storeS, "D", "note", std::vector<float>{0, 0, 1});
    auto previews = store->chunkPreviews("D");
    ASSERT_EQ(previews.size(), 3u);
    // The note comes first because seq -1 sorts before 0; that is also why "content zero" has
    // index 1 below.
    EXPECT_EQ(previews[0], (KBChunkPreview{-1, std::nullopt, "note", std::nullopt}));
    auto all = store->allChunks("D");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].text, "content zero");
    // These sections are read directly and not ranked, so they carry the fixed score 1 and neither
    // a store nor a ranking.
    for (const auto& c : all) {
        EXPECT_EQ(c.score, 1.0f);
        EXPECT_EQ(c.projectId, std::nullopt);
        EXPECT_EQ(c.ranking, std::nullopt);
    }
    EXPECT_TRUE(store->allChunks("missing").empty());
    EXPECT_EQ(store->qaChunkText("missing"), std::nullopt);
    EXPECT_TRUE(store->hasAnyChunks());
    EXPECT_TRUE(store->anyProjectHasContent());
    EXPECT_TRUE(store->projectHasContent(storeS));
    EXPECT_FALSE(store->projectHasContent(storeP));

    // Three entries: the note is listed too, since its vector has to be renewed like those of the
    // content. The order is by chunk id, not by seq.
    auto reindex = store->allChunksForReindex();
    ASSERT_EQ(reindex.size(), 3u);
    EXPECT_LT(reindex[0].chunkId, reindex[1].chunkId);
    EXPECT_EQ(reindex[0].embeddingDim, 3);
    EXPECT_EQ(reindex[0].projectId, storeS);
}

TEST_F(SideSectionsTest, ReEmbeddingWritesVectorsAndRecordsTheModel) {
    // The new vector may have another length than the old one. 1024 floats of 4 bytes make the
    // 4096 bytes expected below, and embedding_dim follows.
    store->updateChunkEmbeddings({{chunkId("D", 0), std::vector<float>(1024, 0.5f)}});
    EXPECT_EQ(rows("SELECT length(embedding), embedding_dim FROM kb_chunks WHERE seq = 0"), "4096|1024");
    store->prewarmSearchCaches();
    // Even an empty list of updates leaves no cache behind.
    store->updateChunkEmbeddings({});
    EXPECT_FALSE(store->embeddingCache());
    store->setAllDocumentsEmbeddingModel("new-model");
    EXPECT_EQ(rows("SELECT embedding_model FROM kb_documents"), "new-model");
    EXPECT_EQ(store->indexedEmbeddingModel(), "new-model");
}

}  // namespace
}  // namespace kelvane::testing
