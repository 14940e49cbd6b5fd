// Every road by which text that carries a vector reaches a store, with no embedding model
// there: the text is stored at once with its keyword entry, found by keyword search, marked
// for embedding (no vector), and no model is recorded for the store; once a model is there,
// the background pass embeds exactly those rows and records it (the folder watcher's and
// the package import's roads, which need their own fixture, are in tests/Kelvane/packages
// under the same checks). A source check keeps the embedding of stored text and the
// recording of the model in the one place that applies this rule.
#include "tests/Kelvane/knowledge/ImportFixture.h"
#include "tests/support/StoredNames.h"

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace kelvane::testing {
namespace {

namespace fs = std::filesystem;

struct KeywordOnlyWriters : ImportFixture {
    bool available = false;
    int embeddedTexts = 0;

    void SetUp() override {
        ImportFixture::SetUp();
        store.createProject(storeA, kelvane::testing::storeName("A"));
        start();
        KnowledgeBaseManager::IndexingServices services;
        services.modelAvailable = [this] {
            std::lock_guard lock(mutex);
            return available;
        };
        services.embed = [this](const std::vector<std::string>& texts, const std::string&, std::stop_token) {
            std::lock_guard lock(mutex);
            // Offline, nothing may ask the model for a vector.
            EXPECT_TRUE(available) << texts.front();
            embeddedTexts += static_cast<int>(texts.size());
            return std::vector<std::vector<float>>(texts.size(), std::vector<float>{0.0f, 1.0f, 0.0f});
        };
        manager->useIndexingServices(services);
    }
    //! A document stored while no model was there: one section without a vector.
    KBDocument keywordOnlyDocument(const std::string& filename, const std::string& text) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        store.addDocument(id, storeA, kelvane::testing::storedName(filename), KBSourceType::document, 10, "",
                          std::nullopt, std::nullopt, std::chrono::system_clock::now());
        store.insertChunks(id, storeA, {{0, std::nullopt, text, {}}}, {});
        for (auto& d : store.listDocuments(storeA, std::nullopt))
            if (d.id == id) return d;
        ADD_FAILURE() << "no row for " << filename;
        return {};
    }
    std::string rows(const std::string& sql) {
        auto db = sql::Db::open(store.dataFolder() / "KnowledgeBase.sqlite");
        std::string out;
        sql::Statement st(db.get(), sql);
        while (st.step()) {
            if (!out.empty()) out += "\n";
            out += st.text(0);
        }
        return out;
    }
    //! Documents whose sections the keyword search finds for the word.
    std::set<std::string> foundBy(const std::string& word) {
        std::set<std::string> out;
        for (const auto& hit : store.topK(storeA, {}, word, 6, false, 0, std::nullopt)) out.insert(hit.docId);
        return out;
    }
};

TEST_F(KeywordOnlyWriters, EveryWriterStoresTextForKeywordsAndNamesNoModel) {
    const fs::path images = home.path() / "images";
    struct Writer {
        const char* name;
        const char* word;
        std::function<void()> write;
    };
    const Writer writers[] = {
        {"import", "zanzibarimport",
         [&] {
             std::optional<int> added;
             manager->ingest({file("import.txt", "zanzibarimport contract text")}, storeA, std::nullopt, {}, {},
                             [&](int a, int, int) { added = a; });
             settle();
             EXPECT_EQ(added, 1);
         }},
        {"crawled page", "zanzibarcrawl",
         [&] {
             EXPECT_FALSE(run([&] {
                 return manager->ingestCrawledPage(std::string("zanzibarcrawl page text"), std::nullopt, "Crawled",
                                                   "http://127.0.0.1:1/crawl.html", storeA);
             }));
         }},
        {"crawled page into the store's folder", "zanzibarfolderpage",
         [&] {
             fs::create_directories(home.path() / "bound");
             watcher.bound[storeA] = home.path() / "bound";
             run([&] {
                 return manager->ingestCrawledPage(std::string("zanzibarfolderpage page text"), std::nullopt, "Folder",
                                                   "http://127.0.0.1:1/folder.html", storeA);
             });
             watcher.bound.erase(storeA);
         }},
        {"crawled image", "zanzibarimage",
         [&] {
             fs::create_directories(images);
             const auto image = run([&] {
                 return manager->storeCrawledImage("PNGDATA", "chart.png", "http://127.0.0.1:1/c.png", std::nullopt,
                                                   storeA);
             });
             ASSERT_TRUE(image.has_value());
             run([&] {
                 manager->indexCrawledImage(image->fileURL, "zanzibarimage chart", "http://127.0.0.1:1/c.png", storeA,
                                            image->reuseDocId);
                 return 0;
             });
         }},
        {"note", "zanzibarnote",
         [&] {
             const KBDocument d = keywordOnlyDocument("Lease.pdf", "The lease text.");
             EXPECT_EQ(run([&] { return manager->setNoteNow(d, "  zanzibarnote remember this  "); }), std::nullopt);
             EXPECT_EQ(store.notesByDocument(storeA)[d.id], "zanzibarnote remember this");
         }},
        {"question-answer pair", "zanzibarqa",
         [&] { EXPECT_TRUE(run([&] { return manager->addQA("zanzibarqa when?", "In May.", storeA); })); }},
        {"edited text", "zanzibaredit",
         [&] {
             const KBDocument d = keywordOnlyDocument("Edit.txt", "Before the edit.");
             run([&] {
                 manager->updateDocumentText(d, "zanzibaredit after the edit");
                 return 0;
             });
         }},
        {"analysis result", "zanzibarsummary",
         [&] {
             const KBDocument d = keywordOnlyDocument("Analysed.txt", "Analysed text.");
             run([&] {
                 manager->setSummaryNow("zanzibarsummary of the document", d);
                 return 0;
             });
         }},
        {"annotation", "zanzibarmark",
         [&] {
             const KBDocument d = keywordOnlyDocument("Marked.pdf", "Marked text.");
             KBDocumentAnnotation mark;
             mark.id = KnowledgeBaseStore::makeUUID();
             mark.docId = d.id;
             mark.text = "zanzibarmark highlighted";
             store.setAnnotations(d.id, storeA, "Marked", {mark}, "", std::nullopt);
             run([&] {
                 manager->rebuildAnnotationChunk(d.id, storeA, d.filename);
                 return 0;
             });
         }},
    };

    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        writer.write();
        settle();
        EXPECT_FALSE(foundBy(writer.word).empty()) << "not found by keyword";
        EXPECT_EQ(store.indexedEmbeddingModel(), std::nullopt) << "a model is named for rows without vectors";
        EXPECT_EQ(rows("SELECT count(*) FROM kb_chunks WHERE embedding_dim > 0"), "0");
        // Every section has its keyword entry.
        EXPECT_EQ(rows("SELECT count(*) FROM kb_chunks c LEFT JOIN kb_fts f ON f.rowid = c.id WHERE f.rowid IS NULL"),
                  "0");
    }
    EXPECT_EQ(embeddedTexts, 0);
    EXPECT_EQ(manager->lastError(), std::nullopt);

    // The model arrives: the marked rows get their vectors and the store names the model.
    const std::string sections = rows("SELECT count(*) FROM kb_chunks");
    {
        std::lock_guard lock(mutex);
        available = true;
    }
    manager->embedMissingSections();
    settle();
    EXPECT_EQ(rows("SELECT count(*) FROM kb_chunks WHERE embedding_dim = 0"), "0");
    EXPECT_EQ(std::to_string(embeddedTexts), sections);
    EXPECT_EQ(store.indexedEmbeddingModel(), "test-model");
    for (const auto& writer : writers) EXPECT_FALSE(foundBy(writer.word).empty()) << writer.name;
}

TEST_F(KeywordOnlyWriters, WithAModelTheTextIsEmbeddedAtOnce) {
    {
        std::lock_guard lock(mutex);
        available = true;
    }
    const KBDocument d = keywordOnlyDocument("Lease.pdf", "The lease text.");
    EXPECT_EQ(run([&] { return manager->setNoteNow(d, "zanzibarnote"); }), std::nullopt);
    EXPECT_TRUE(run([&] { return manager->addQA("zanzibarqa?", "Yes.", storeA); }));
    EXPECT_EQ(rows("SELECT count(*) FROM kb_chunks WHERE embedding_dim > 0"), "2");
    EXPECT_EQ(store.indexedEmbeddingModel(), "test-model");
    EXPECT_EQ(rows("SELECT embedding_model FROM kb_documents WHERE source_type = 'qa'"), "test-model");
}

// Stored text is embedded, and the store's model recorded, only through the manager's one
// rule (and the passes that re-embed what is stored); a new writer that embeds or records
// on its own road fails here.
TEST(KeywordOnlyRule, EmbeddingAndRecordingStayInOnePlace) {
    const fs::path root = KELVANE_SOURCE_DIR;
    struct Call {
        const char* what;
        const char* needle;
        std::regex pattern;
        std::set<std::string> allowed;
    };
    const Call calls[] = {
        {"the store's model",
         "setIndexedEmbeddingModel",
         std::regex(R"(\bsetIndexedEmbeddingModel\s*\()"),
         {"Kelvane/knowledge/KnowledgeBaseIndexing.cpp", "Kelvane/knowledge/KnowledgeBasePasses.cpp"}},
        {"passage vectors",
         "embedPassages",
         std::regex(R"(\bembedPassages\s*\()"),
         {"Kelvane/knowledge/KnowledgeBaseIndexing.cpp", "Kelvane/knowledge/KnowledgeBaseBackgroundPass.cpp"}},
        {"the embedder",
         "with_.embed",
         std::regex(R"(with_\.embed\s*\()"),
         {"Kelvane/knowledge/KnowledgeBaseIndexing.cpp"}},
        // Sections are written by the indexing and the question-answer pair, both through the rule.
        {"sections",
         "insertChunks",
         std::regex(R"(\binsertChunks\s*\()"),
         {"Kelvane/knowledge/KnowledgeBaseIndexing.cpp", "Kelvane/knowledge/KnowledgeBaseManagerEdits.cpp"}},
    };
    int files = 0;
    for (const char* top : {"Kelvane", "KelvaneCore", "drive", "content"}) {
        if (!fs::exists(root / top)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".cpp") continue;
            ++files;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            const std::string source = text.str();
            const std::string relative = fs::relative(entry.path(), root).generic_string();
            for (const auto& call : calls)
                if (source.find(call.needle) != std::string::npos && std::regex_search(source, call.pattern) &&
                    !call.allowed.count(relative) && !relative.starts_with("KelvaneCore/store/"))
                    ADD_FAILURE() << relative << " writes, embeds or records on its own road: " << call.what;
        }
    }
    EXPECT_GT(files, 100);
}

}  // namespace
}  // namespace kelvane::testing
