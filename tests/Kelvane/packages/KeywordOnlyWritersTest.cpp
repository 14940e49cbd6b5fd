// The writers that need the folder watcher and the package import, with no embedding model
// there (the other writers are in tests/Kelvane/knowledge): a file picked up in a store's
// bound folder and an imported package (its document and its question-answer pair) are
// stored at once with their keyword entries, found by keyword search, marked for embedding,
// and no model is recorded for the store; once a model is there, the background pass
// embeds exactly those rows and records it.
#include "tests/Kelvane/packages/ImportFixture.h"

#include "KelvaneCore/store/Sql.h"

#include <gtest/gtest.h>

#include <set>

namespace kelvane::ProjectArchive {
namespace {

namespace fs = std::filesystem;
using namespace kelvane::ProjectArchive::testing;
using kelvane::testing::storeA;
using kelvane::testing::writeFile;

struct KeywordOnlyWriters : ImportFixture {
    bool available = false;
    int embeddedTexts = 0;

    void SetUp() override {
        ImportFixture::SetUp();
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
    //! The file names of the documents whose sections the keyword search finds for the word.
    std::set<std::string> foundBy(const std::string& projectId, const std::string& word) {
        std::set<std::string> out;
        for (const auto& hit : store.topK(projectId, {}, word, 6, false, 0, std::nullopt)) out.insert(hit.filename);
        return out;
    }
};

TEST_F(KeywordOnlyWriters, FolderAndPackageWritersStoreTextForKeywordsAndNameNoModel) {
    struct Writer {
        const char* name;
        //! Writes, and gives the store and the words its text is to be found by.
        std::function<std::pair<std::string, std::vector<std::string>>()> write;
    };
    const fs::path bound = home.path() / "bound";
    const Writer writers[] = {
        {"file picked up in the store's folder",
         [&] {
             writeFile(bound / "lease.txt", "zanzibarfolder lease text");
             both([&] {
                 watcher->setFolder(bound, storeA);
                 return 0;
             });
             return std::pair{storeA, std::vector<std::string>{"zanzibarfolder"}};
         }},
        {"package import",
         [&] {
             packageDocument("report.txt", "zanzibarpackage report text");
             manifest["qa"] = {{{"question", "zanzibarpackageqa when?"}, {"answer", "In May."}}};
             nextFolder();
             const ImportResult result = runImport(ImportMode::newStore("Imported"));
             EXPECT_GE(secondsToCallback(), 0);
             return std::pair{result.projectId, std::vector<std::string>{"zanzibarpackage", "zanzibarpackageqa"}};
         }},
    };

    std::vector<std::pair<std::string, std::string>> written;
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        const auto [projectId, words] = writer.write();
        serve();
        for (const auto& word : words) {
            EXPECT_FALSE(foundBy(projectId, word).empty()) << "not found by keyword: " << word;
            written.emplace_back(projectId, word);
        }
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
    serve();
    EXPECT_EQ(rows("SELECT count(*) FROM kb_chunks WHERE embedding_dim = 0"), "0");
    EXPECT_EQ(std::to_string(embeddedTexts), sections);
    EXPECT_EQ(store.indexedEmbeddingModel(), "test-model");
    for (const auto& [projectId, word] : written) EXPECT_FALSE(foundBy(projectId, word).empty()) << word;
}

}  // namespace
}  // namespace kelvane::ProjectArchive
