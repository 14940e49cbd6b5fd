// The state of a chunk inspector window: the document, its sections in display order, its
// tags, the Markdown source and media file it previews, and the re-crawl of a crawled page.
// Reads run on the worker through keyed tasks; the state changes on the main executor.
#pragma once

#include "Kelvane/chunkinspector/ChunkInspectorRules.h"
#include "Kelvane/targets/WindowTarget.h"
#include "Kelvane/ui/KeyedTask.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QObject>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class KnowledgeBaseManager;

class ChunkInspectorViewModel final : public QObject {
    Q_OBJECT
public:
    struct Services {
        KnowledgeBaseStore& store;
        const SettingsStore& settings;
        //! A readable file of the document: its own file on disk (a bound store's file in its
        //! folder), else the stored original. Blocks.
        std::function<std::optional<std::filesystem::path>(const KBDocument& document)> file;
        //! The text rebuilt from the index. Blocks.
        std::function<std::string(const std::string& docId)> documentText;
        //! The manager's published documents, in list order. Main executor.
        std::function<std::vector<KBDocument>()> documents;
        //! Fetches and imports the page again; a message when that fails. Blocks.
        std::function<std::optional<std::string>(const std::string& url, const std::string& projectId)> recrawl;
        //! Opens a web address in the desktop's browser.
        std::function<void(const std::string& url)> openInBrowser;
        //! Opens another inspector window for a document.
        std::function<void(const std::string& docId)> openInspector;
        Executor& worker = ThreadPool::shared();
        Executor& main = MainExecutor::shared();

        //! The shared manager's files, text and list, and the shared crawler.
        static Services shared(KnowledgeBaseStore& store, const SettingsStore& settings, KnowledgeBaseManager& manager);
    };

    ChunkInspectorViewModel(Services services, std::string docId, QObject* parent = nullptr);
    //! Opened from a citation: its section's card names the page the citation opens.
    ChunkInspectorViewModel(Services services, SectionsTarget cited, QObject* parent = nullptr);
    ~ChunkInspectorViewModel() override;
    Q_DISABLE_COPY_MOVE(ChunkInspectorViewModel)

    //! Reads everything anew for the document id.
    void load();
    //! Fetches the inspected page again, unless a re-crawl runs.
    void recrawl(const std::string& url);
    void openInBrowser(const std::string& url) const;
    void openInspector(const std::string& docId) const;
    void setPreviewTab(int tab);

    const std::string& docId() const { return docId_; }
    const std::optional<KBDocument>& document() const { return document_; }
    const std::vector<KBChunkPreview>& chunks() const { return chunks_; }
    const std::string& currentDocId() const { return currentDocId_; }
    bool isRecrawling() const { return isRecrawling_; }
    const std::optional<std::string>& recrawlInfo() const { return recrawlInfo_; }
    const std::optional<std::string>& markdownSource() const { return markdownSource_; }
    int previewTab() const { return previewTab_; }
    const std::optional<std::filesystem::path>& mediaURL() const { return mediaURL_; }
    const std::vector<KBTag>& tags() const { return tags_; }

    //! The file name, or the id while no document is found.
    std::string name() const;
    std::size_t totalCharacters() const { return ChunkInspectorRules::totalCharacters(chunks_); }
    //! The address of the link row: only a web address of the document.
    std::optional<std::string> linkAddress() const;
    bool showsLegend() const { return chunks_.size() >= 2; }
    bool showsMarkdownPreview() const { return previewTab_ == 1 && markdownSource_.has_value(); }
    ChunkInspectorRules::CardFacts card(std::size_t index) const;
    //! The image document of a block in the inspected store.
    std::optional<KBDocument> imageDocument(const std::string& name) const;

Q_SIGNALS:
    //! Any state changed; the view shows it again.
    void changed();

private:
    struct Loaded;
    struct Recrawled;
    static Loaded read(const Services& services, const std::string& docId);

    Services services_;
    std::string docId_;
    std::optional<SectionsTarget> cited_;
    std::optional<KBDocument> document_;
    std::vector<KBChunkPreview> chunks_;
    std::string currentDocId_;
    bool isRecrawling_ = false;
    std::optional<std::string> recrawlInfo_;
    std::optional<std::string> markdownSource_;
    int previewTab_ = 0;
    std::optional<std::filesystem::path> mediaURL_;
    std::vector<KBTag> tags_;
    KeyedTask loading_;
    KeyedTask recrawling_;
};

}  // namespace kelvane
