/*
 * Reads a document's record, sections, tags, Markdown text and media file on the worker and
 * publishes them to the window on the main executor. load() and recrawl() both give a keyed task
 * two functions: the work uses only copied values and returns a plain struct, and the completion
 * moves that struct into the members and emits changed(). load() has to come first, since
 * recrawl() returns at once while there is no document. The card, link and image lookups are
 * computed from the members at each call, so they follow the last completed task.
 */
#include "Kelvane/chunkinspector/ui/ChunkInspectorViewModel.h"
#include "Kelvane/ui/Plural.h"

#include "Kelvane/crawler/WebCrawler.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/extraction/MediaTranscriber.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "platform/paths/AtomicFile.h"

#include <QCoreApplication>

#include <algorithm>
#include <iterator>
#include <sstream>

namespace kelvane {

namespace {

// The whole file when it is UTF-8 text; only a regular file is read, within the bound of a
// document, so a pipe or a device under the document's name is no source to wait on.
std::optional<std::string> utf8File(const std::filesystem::path& file) {
    // The overload with an error code answers false for a missing or unreachable path instead of
    // throwing.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    auto bytes = platform::AtomicFile::read(file, platform::AtomicFile::maximumDocumentBytes);
    // Text in another encoding counts as no source, which lets read() fall back on the text from
    // the index.
    if (!bytes || !isValidUTF8(*bytes)) return std::nullopt;
    return bytes;
}

// A failed read gives the same empty list as a document without sections, so the work functions
// need no error path for it.
std::vector<KBChunkPreview> sectionsOf(KnowledgeBaseStore& store, const std::string& docId) {
    try {
        return store.chunkPreviews(docId);
    } catch (...) {
        return {};
    }
}

}  // namespace

// Result of the first read, passed by value from the worker to the main executor. An empty
// optional means that the part was not found or does not apply.
struct ChunkInspectorViewModel::Loaded {
    std::optional<KBDocument> document;
    std::vector<KBChunkPreview> chunks;
    std::vector<KBTag> tags;
    std::optional<std::string> markdownSource;
    std::optional<std::filesystem::path> mediaURL;
};

// Result of a re-crawl. A set message means failure, and then the document and the sections stay
// empty.
struct ChunkInspectorViewModel::Recrawled {
    std::optional<std::string> message;
    std::optional<KBDocument> document;
    std::vector<KBChunkPreview> chunks;
};

ChunkInspectorViewModel::Services ChunkInspectorViewModel::Services::shared(KnowledgeBaseStore& store,
                                                                            const SettingsStore& settings,
                                                                            KnowledgeBaseManager& manager) {
    // The values follow the order of the fields: store, settings, then six empty functions, while
    // both executors keep their defaults. A field added among them has to be added here too.
    Services s{store, settings, {}, {}, {}, {}, {}, {}};
    // The manager is captured by reference and has to outlive every copy of these services,
    // including the copies held by running work.
    s.file = [&manager](const KBDocument& document) { return manager.readableFile(document); };
    s.documentText = [&manager](const std::string& docId) { return manager.documentText(docId); };
    s.documents = [&manager] { return manager.documents.get(); };
    s.recrawl = [](const std::string& url, const std::string& projectId) {
        return WebCrawler::shared().recrawlSingle(url, projectId);
    };
    return s;
}

ChunkInspectorViewModel::ChunkInspectorViewModel(Services services, std::string docId, QObject* parent)
    : QObject(parent),
      services_(std::move(services)),
      docId_(std::move(docId)),
      loading_(services_.worker, services_.main),
      recrawling_(services_.worker, services_.main) {}

// The delegated constructor takes its copy of the id before the body runs, so the target may only
// be moved from afterwards.
ChunkInspectorViewModel::ChunkInspectorViewModel(Services services, SectionsTarget cited, QObject* parent)
    : ChunkInspectorViewModel(std::move(services), cited.docId, parent) {
    cited_ = std::move(cited);
}

ChunkInspectorViewModel::~ChunkInspectorViewModel() = default;

// Static, so it cannot touch the window's state from the worker. Each step catches its own
// failure: unreadable tags, for example, still leave the document and its sections.
ChunkInspectorViewModel::Loaded ChunkInspectorViewModel::read(const Services& services, const std::string& docId) {
    Loaded loaded;
    try {
        for (auto& document : services.store.listDocuments(std::nullopt, KBSourceType::document))
            if (document.id == docId) {
                loaded.document = std::move(document);
                break;
            }
    } catch (...) {
        loaded.document.reset();
    }
    loaded.chunks = sectionsOf(services.store, docId);
    // Without a document there is no file name to order by, so the sections go back as the store
    // gave them.
    if (!loaded.document) return loaded;
    const KBDocument& document = *loaded.document;
    loaded.chunks = ChunkInspectorRules::ordered(std::move(loaded.chunks), document.filename);
    try {
        loaded.tags = services.store.tagsOfDocument(docId);
    } catch (...) {
        loaded.tags.clear();
    }
    const std::string ext = ChunkInspectorRules::lowerExtension(document.filename);
    // Run only for the extensions that need a file, because the service may block.
    auto readableFile = [&]() -> std::optional<std::filesystem::path> {
        if (!services.file) return std::nullopt;
        try {
            return services.file(document);
        } catch (...) {
            return std::nullopt;
        }
    };
    if (ChunkInspectorRules::isMarkdownExtension(ext)) {
        // The original file wins. The indexed text steps in when the file is missing, too large or
        // not UTF-8, and an empty text is dropped so that no blank preview opens.
        if (auto original = readableFile()) loaded.markdownSource = utf8File(*original);
        if (!loaded.markdownSource && services.documentText) {
            try {
                std::string text = services.documentText(document.id);
                if (!text.empty()) loaded.markdownSource = std::move(text);
            } catch (...) {
            }
        }
    }
    if (MediaTranscriber::mediaExtensions().count(ext)) loaded.mediaURL = readableFile();
    return loaded;
}

void ChunkInspectorViewModel::load() {
    // Returns to the id the window was opened with, even if a re-crawl has moved on to another
    // one.
    currentDocId_ = docId_;
    // The work gets its own copy: it may outlive the window.
    loading_.run(
        docId_, [services = services_, docId = docId_] { return read(services, docId); },
        [this](Loaded loaded) {
            document_ = std::move(loaded.document);
            chunks_ = std::move(loaded.chunks);
            if (document_) {
                tags_ = std::move(loaded.tags);
                if (loaded.markdownSource) {
                    markdownSource_ = std::move(loaded.markdownSource);
                    // Tab 1 is the value showsMarkdownPreview() tests, so a document with a source
                    // opens on its preview.
                    previewTab_ = 1;
                }
                if (loaded.mediaURL) mediaURL_ = std::move(loaded.mediaURL);
            }
            Q_EMIT changed();
        });
}

void ChunkInspectorViewModel::recrawl(const std::string& url) {
    // A second request during a re-crawl is dropped, not queued.
    if (isRecrawling_ || !document_) return;
    isRecrawling_ = true;
    recrawlInfo_.reset();
    const std::string projectId = document_->projectId;
    const std::optional<std::string> sourceURL = document_->sourceURL;
    // Sent before the work starts so that the view can show the running state.
    Q_EMIT changed();
    recrawling_.run(
        "recrawl",
        [services = services_, url, projectId, sourceURL, currentDocId = currentDocId_] {
            Recrawled outcome;
            try {
                // No message means success; without a crawler service the sections are simply read
                // again.
                outcome.message = services.recrawl ? services.recrawl(url, projectId) : std::nullopt;
            } catch (const std::exception& error) {
                outcome.message = error.what();
            }
            if (outcome.message) return outcome;
            std::vector<KBDocument> documents;
            try {
                documents = services.store.listDocuments(projectId, std::nullopt);
            } catch (...) {
                documents.clear();
            }
            // The page is looked up by its address, since its id may differ after the import.
            for (auto& document : documents)
                if (document.sourceURL == sourceURL) {
                    outcome.document = std::move(document);
                    break;
                }
            outcome.chunks = sectionsOf(services.store, outcome.document ? outcome.document->id : currentDocId);
            return outcome;
        },
        [this](Recrawled outcome) {
            if (outcome.message) {
                recrawlInfo_ = std::move(outcome.message);
            } else {
                if (outcome.document) {
                    currentDocId_ = outcome.document->id;
                    document_ = std::move(outcome.document);
                }
                chunks_ = std::move(outcome.chunks);
                const auto n = static_cast<qlonglong>(chunks_.size());
                recrawlInfo_ =
                    pluralForm(n, QCoreApplication::translate("ChunkInspector", "Page re-crawled \u2013 %1 section."),
                               QCoreApplication::translate("ChunkInspector", "Page re-crawled \u2013 %1 sections."))
                        .arg(n)
                        .toStdString();
            }
            // Cleared after success and failure alike, and before the signal, so the view sees the
            // final state.
            isRecrawling_ = false;
            Q_EMIT changed();
        });
}

void ChunkInspectorViewModel::openInBrowser(const std::string& url) const {
    if (services_.openInBrowser && ChunkInspectorRules::webAddress(url)) services_.openInBrowser(url);
}

void ChunkInspectorViewModel::openInspector(const std::string& docId) const {
    if (services_.openInspector) services_.openInspector(docId);
}

void ChunkInspectorViewModel::setPreviewTab(int tab) {
    // Setting the current tab again sends no signal, so a view that sets it while handling
    // changed() causes no loop.
    if (tab == previewTab_) return;
    previewTab_ = tab;
    Q_EMIT changed();
}

std::string ChunkInspectorViewModel::name() const {
    return document_ ? document_->filename : docId_;
}

std::optional<std::string> ChunkInspectorViewModel::linkAddress() const {
    if (!document_) return std::nullopt;
    return ChunkInspectorRules::webAddress(document_->sourceURL);
}

ChunkInspectorRules::CardFacts ChunkInspectorViewModel::card(std::size_t index) const {
    auto facts = ChunkInspectorRules::cardFacts(chunks_, index, document_ ? document_->filename : std::string(),
                                                services_.settings);
    // A section's page is where its first character lies; the citation may quote a later one.
    if (cited_ && cited_->citedPage && index < chunks_.size()) {
        const auto isCited = [&](const KBChunkPreview& chunk) {
            const std::optional<int> page =
                chunk.page ? std::optional<int>(static_cast<int>(*chunk.page)) : std::nullopt;
            // Page and heading path both have to match. With a section starting on page 4 and a
            // quote on page 5, sectionPage is 4, citedPage is 5 and the card shows page 5.
            return page == cited_->sectionPage && chunk.headingPath == cited_->heading;
        };
        // Several sections may share page and heading; only the first of them takes the cited
        // page.
        const auto first = std::find_if(chunks_.begin(), chunks_.end(), isCited);
        if (first != chunks_.end() && static_cast<std::size_t>(first - chunks_.begin()) == index)
            facts.page = *cited_->citedPage;
    }
    return facts;
}

// Calls the documents service, so it belongs on the main executor.
std::optional<KBDocument> ChunkInspectorViewModel::imageDocument(const std::string& name) const {
    if (!document_ || !services_.documents) return std::nullopt;
    return ChunkInspectorRules::imageDocument(services_.documents(), document_->projectId, name);
}

}  // namespace kelvane
