// The store window's view-model (QtCore): its four inputs, the twelve view settings shared by
// every window, the observed services, the transient state, the root's choices (tab bar,
// documents content, tab forms) and the window's handlers: keyed tasks while shown, the
// debounced search, the stored originals, the statistics and the window hooks.
#pragma once

#include "Kelvane/knowledge/browser/SearchResults.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseState.h"
#include "Kelvane/ui/KeyedTask.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/ScopedConnection.h"
#include "Kelvane/ui/SettingBinding.h"
#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvane {

class APIServer;
class BelegdatenIndex;
class DebugLog;
class DeliveryStatus;
class KnowledgeBaseStore;
class Executor;
class DelayTimer;
class FieldReadingRun;
class KnowledgeBaseDialogs;
class KnowledgeBaseManager;
class MainViewState;
class NotificationCenter;
class ProjectScope;
class SettingsStore;
class StoreFolderWatcher;
class StoredFiles;
class WebCrawler;

//! The blocking calls of the window's search; they run off the GUI thread.
class KnowledgeBaseSearch {
public:
    virtual ~KnowledgeBaseSearch() = default;
    //! The query vector of `text`; empty: the search goes by keywords only. Throws on failure.
    virtual std::vector<float> embedQuery(const std::string& text) = 0;
    //! The store's excerpts for the query ("all-projects": every store's), prefix matching on
    //! and 300 neighbouring characters. Throws on failure.
    virtual std::vector<KBRetrievedChunk> retrieve(const std::string& projectId, const std::vector<float>& queryVector,
                                                   const std::string& text, int k) = 0;
};

class KnowledgeBaseSearchError : public Error {
public:
    static KnowledgeBaseSearchError noVector() {
        return KnowledgeBaseSearchError("The embedding service returned no vector.");
    }

private:
    using Error::Error;
};

//! The search over a store's sections: the core's query embedding (none when no embedding
//! model is available and the index records none), then the store's hybrid retrieval.
class StoreKnowledgeBaseSearch final : public KnowledgeBaseSearch {
public:
    explicit StoreKnowledgeBaseSearch(KnowledgeBaseStore& store) : store_(store) {}
    std::vector<float> embedQuery(const std::string& text) override;
    std::vector<KBRetrievedChunk> retrieve(const std::string& projectId, const std::vector<float>& queryVector,
                                           const std::string& text, int k) override;

private:
    KnowledgeBaseStore& store_;
};

class KnowledgeBaseViewModel final : public QObject {
    Q_OBJECT
public:
    enum class Mode { documents, projectTabs };
    //! What documents mode shows.
    enum class DocumentsContent { filesLayout, needsFolder, missingProject };
    //! What the crawl line shows of the crawler.
    struct CrawlProgress {
        bool isRunning = false;
        long long indexed = 0;
        long long queued = 0;
        bool operator==(const CrawlProgress&) const = default;
    };

    struct Services {
        Services(SettingsStore& settings, KnowledgeBaseManager& manager, NotificationCenter& notifications,
                 DebugLog& debugLog)
            : settings(settings), manager(manager), notifications(notifications), debugLog(debugLog) {}
        SettingsStore& settings;
        KnowledgeBaseManager& manager;
        NotificationCenter& notifications;
        DebugLog& debugLog;
        //! The hosting main window's state; null outside one.
        MainViewState* windowState = nullptr;
        //! The search's 200 ms wait; null: a timer of the view-model's own.
        DelayTimer* searchDelay = nullptr;
        //! Null: the manager's store.
        KnowledgeBaseSearch* search = nullptr;
        //! The stored originals; null: the shared ones.
        StoredFiles* files = nullptr;
        //! Where blocking reads run; null: the shared thread pool.
        Executor* worker = nullptr;
        //! Observed for the mail-integration tab (running) and the field columns; null: not observed.
        APIServer* apiServer = nullptr;
        BelegdatenIndex* belegIndex = nullptr;
        //! The documents' unread deliveries; null: the installed ones.
        DeliveryStatus* deliveries = nullptr;
        //! The folder watcher whose status counts the store's missing files; null: no status.
        StoreFolderWatcher* folderWatcher = nullptr;
        //! The web crawler whose run the crawl line shows; null: no crawl runs.
        WebCrawler* crawler = nullptr;
        //! Opens a window by scene and value ("chunk-inspector" with a document id,
        //! "document-draft", "settings"); null: nothing opens.
        std::function<void(const std::string& scene, const SceneValue& value)> openWindow;
        //! Whether the mail extension ships with the program; none: looked up once per process.
        std::optional<bool> postwingEmbedded;
    };

    struct Arguments {
        std::string projectId;
        Mode mode = Mode::documents;
        std::optional<KBSmartSearch> smartSearch;
        bool operator==(const Arguments& other) const;
    };

    //! A section of a store tab's form; `name` is the piece's name in KnowledgeBaseParts.
    struct Section {
        std::string name;
        QString header;
        QString footer;
        bool operator==(const Section&) const = default;
    };

    static constexpr const char* allProjectsID = "all-projects";
    //! Documents and folders dragged inside the program carry the private drag type.
    static const char* docRefType();
    //! File and storage sizes wherever the window shows one.
    static std::string sizeFormatter(std::uint64_t bytes);

    KnowledgeBaseViewModel(Services services, Arguments arguments, QObject* parent = nullptr);
    ~KnowledgeBaseViewModel() override;

    // ---- Inputs ----
    const std::string& projectId() const { return arguments_.projectId; }
    Mode mode() const { return arguments_.mode; }
    const std::optional<KBSmartSearch>& smartSearch() const { return arguments_.smartSearch; }
    ProjectScope& scope() const { return *scope_; }
    //! Grows with every change of the scope's documents, tags or deadlines and with another
    //! scope: what is worked out from them once is kept while it stays the same.
    std::uint64_t scopeGeneration() const { return scopeGeneration_; }
    //! The window's store has not been read yet: its lists are empty only for now.
    bool documentsLoading() const;
    //! The scope shared, for observers that must leave its signals after the window moved on.
    std::shared_ptr<ProjectScope> sharedScope() const { return scope_; }
    KnowledgeBaseManager& manager() const { return services_.manager; }
    //! Where blocking calls of the window run.
    Executor& worker() const { return worker_; }
    SettingsStore& settings() const { return services_.settings; }
    //! The observed local API server; null when the window observes none.
    APIServer* apiServer() const { return services_.apiServer; }
    NotificationCenter& notifications() const { return services_.notifications; }
    MainViewState* windowState() const { return services_.windowState; }
    //! The observed field-record index; null when none is observed.
    BelegdatenIndex* belegIndex() const { return services_.belegIndex; }
    //! The observed deliveries (a document's unread one is marked on its row).
    DeliveryStatus& deliveries() const;
    KnowledgeBaseState& state() { return state_; }
    //! The confirmations, notices and sheets' answers and the requests taken over.
    KnowledgeBaseDialogs& dialogs() { return *dialogs_; }
    //! The window's field reading and field-set assignment.
    FieldReadingRun& fieldReading() { return *fieldReading_; }
    DebugLog& debugLog() const { return services_.debugLog; }
    const KnowledgeBaseState& state() const { return state_; }
    //! New arguments from the detail area: another store, mode or smart search starts over
    //! with the initial state and restarts the keyed tasks; the same ones change nothing.
    void setArguments(Arguments arguments);

    // ---- View settings ----
    std::string sortKeyRaw() const;
    bool sortAscending() const;
    double iconSize() const;
    bool showInfoPanel() const;
    std::string listColumnsRaw() const;
    std::string belegColumnsRaw() const;
    std::string sortBelegKey() const;
    bool webAktiv() const;
    std::string webFreigabenJSON() const;
    bool webServerAn() const;
    int webServerPort() const;
    bool webServerImNetz() const;
    void setSortKeyRaw(const std::string& value);
    void setSortAscending(bool value);
    void setIconSize(double value);
    void setShowInfoPanel(bool value);
    void setListColumnsRaw(const std::string& value);
    void setBelegColumnsRaw(const std::string& value);
    void setSortBelegKey(const std::string& value);
    void setWebAktiv(bool value);
    void setWebFreigabenJSON(const std::string& value);
    void setWebServerAn(bool value);
    void setWebServerPort(int value);
    void setWebServerImNetz(bool value);

    // ---- Root ----
    bool projectExists() const;
    bool projectHasFolder() const;
    DocumentsContent documentsContent() const;
    //! The tab bar's entries in order.
    std::vector<SubTab> pickerTabs() const;
    static QString tabTitle(SubTab tab);
    void selectTab(SubTab tab);
    //! Takes over the tab the main window asks for: none → nothing; no such tab → stays pending.
    void uebernehmeGewuenschtenReiter();
    //! The form of the selected tab (empty for the tabs that show no form).
    std::vector<Section> formSections() const;
    std::string smartFolderKey() const;
    std::string statisticsKey() const;

    // ---- Observed folder watcher and crawler ----
    //! Null when the window observes no folder watcher.
    StoreFolderWatcher* folderWatcher() const { return services_.folderWatcher; }
    //! The store's missing files as the watcher last counted them; 0 without a status for the
    //! store (over all stores too).
    int missingCount() const;
    //! The crawler's run as it is now; not running without a crawler.
    CrawlProgress crawlProgress() const;

    // ---- Lifecycle ----
    //! The view came on screen: keyed tasks start, observers act from now on.
    void shown();
    //! The view left the screen: keyed tasks are cancelled.
    void hidden();
    bool isShown() const { return shown_; }

    // ---- Handlers ----
    void refreshStoredDocIds();
    void runSearch(const std::string& text);
    //! A hit of the result list: a Q&A pair in its preview, a PDF at the hit's page, anything
    //! else of a listed document in the section inspector; otherwise nothing.
    void openSearchResult(const KBRetrievedChunk& hit);
    //! Loads the document's original from the sync service off the GUI thread; the id stays in
    //! `fetchingDocIds` until it ends, a failure lands in the manager's `lastError`.
    void fetchOriginal(const KBDocument& document);
    void setSearchQuery(const std::string& text);
    void setSelectedTagIds(std::set<std::string> ids);

    //! Whether this window takes requests of the main window over: outside a main window, or
    //! in the one MainViewState::shared() names.
    bool windowGateOpen() const;
    //! A tag filter parked by the dashboard (the all-stores view only).
    void consumePendingTagFilter();
    //! A store tab parked by the store-tab opener (store tabs mode of that store only).
    void consumePendingProjectTab();

    //! Opens the document a preview request named once the window knows it: a PDF file in the
    //! preview sheet, anything else in the section inspector.
    void openPendingPreviewIfPossible();

    //! A paste into the documents area: a web address among the pasted URLs (raw texts) or
    //! the plain text opens the crawl sheet. Whether it did.
    bool handlePastedURL(const std::vector<std::string>& urls, const std::optional<std::string>& plainText);
    void toggleTagFilter(const KBTag& tag);
    //! Applies the typed share password of this store (nothing for an empty draft).
    void webPasswortSetzen();

    //! The section inspector of a document, the window of a new document draft, the settings.
    void openChunkInspector(const std::string& docId);
    void openDocumentDraft(const DocumentDraftTarget& target);
    void openSettings();

    // ---- Window hooks ----
    //! The hosting top-level window (the window accessor's callback).
    void setHostWindow(QObject* window);
    //! A window became the active one.
    void windowActivated(QObject* window);
    //! Closes a visible preview on activation (wired in by the preview).
    std::function<bool()> previewVisible;
    std::function<void()> closePreview;
    void reportFolderPath();
    void applyPendingFolderPath();
    void leaveGoneIconFolder();
    //! Folder ids from the top level down to `folderId`; a missing folder or a repeated id ends it.
    std::vector<std::string> folderChain(const std::string& folderId) const;

    int runningTasks() const { return running_; }

Q_SIGNALS:
    void argumentsChanged();
    void settingsChanged();
    //! The store list, the scope or the index flag changed (the root's content may differ).
    void contentChanged();
    void formChanged();
    //! An observed service (API server, field data index, deliveries) changed.
    void servicesChanged();
    //! missingCount() differs from its last answer (the watcher's status or the store changed).
    void missingCountChanged();
    //! crawlProgress() differs from its last answer.
    void crawlProgressChanged();

private:
    void bindSettings();
    void observeScope();
    //! Tells the window which tab of the store's tab row shows.
    void reportSubTab();
    //! Shows the tab the window last reported for this selection.
    void showReportedSubTab();
    void startKeyedTasks();
    void cancelKeyedTasks();
    void selectionTask();
    void selfHealTask();
    void smartFolderTask();
    void statisticsTask();
    void documentsChangedAfterShow();
    //! The run after its wait: tags, the retrieval off the GUI thread, filters, the result.
    KBBrowser::SearchScope searchScope() const;
    void searchAfterWait(const TaskHandle& task, const std::string& text);
    void finishSearch(std::vector<KBRetrievedChunk> results, std::optional<std::string> error = std::nullopt,
                      bool moreMatches = false);
    //! Leaves out of `hits` those of documents and Q&A entries the scope no longer holds.
    void dropHitsOfGoneDocuments(std::vector<KBRetrievedChunk>& hits) const;
    //! The same for the hits the list shows, after the scope's lists changed.
    void dropShownHitsOfGoneDocuments();
    //! The query as the debug log may hold it: a vault store's window gives its length only.
    std::string loggedQuery(const std::string& text) const;
    std::string selectedFolderShown() const;
    void followSelection();
    void followFolders();
    void followFolderStatus();
    void followCrawler();

    Services services_;
    Executor& worker_;
    StoredFiles& files_;
    Arguments arguments_;
    std::shared_ptr<ProjectScope> scope_;
    KnowledgeBaseState state_;
    std::unique_ptr<DelayTimer> ownDelay_;
    //! Shared with a retrieval still running when the window goes.
    std::shared_ptr<KnowledgeBaseSearch> search_;
    KeyedTask searchRun_;
    bool postwing_ = false;
    bool shown_ = false;
    int running_ = 0;

    std::map<std::string, std::unique_ptr<SettingBinding>> bindings_;
    ScopedConnection projectsWatch_;
    ScopedConnection smartSearchesWatch_;
    ScopedConnection staleWatch_;
    ScopedConnection settingsWatch_;
    ScopedConnection documentsWatch_;
    ScopedConnection qaWatch_;
    ScopedConnection foldersWatch_;
    ScopedConnection loadedWatch_;
    std::vector<ScopedConnection> scopeDataWatches_;
    std::uint64_t scopeGeneration_ = 0;
    ScopedConnection pendingTabWatch_;
    ScopedConnection pendingTagFilterWatch_;
    ScopedConnection pendingProjectTabWatch_;
    std::optional<std::string> seenPendingTabStore_;
    std::vector<ScopedConnection> serviceWatches_;
    int seenMissing_ = 0;
    CrawlProgress seenCrawl_;

    KeyedTask selectionTask_;
    KeyedTask smartFolderTask_;
    KeyedTask storedTask_;
    KeyedTask previewTask_;
    KeyedTask openHitTask_;
    std::optional<std::uint64_t> previewObserver_;
    std::string smartFolderKeyRunning_;
    std::string statisticsKeyRunning_;
    // The observed values the hooks compare against, so they act on changes only.
    std::optional<std::string> seenIconFolder_;
    std::vector<std::string> seenColumnPath_;
    std::optional<std::string> seenSelectedFolder_;
    std::uint64_t nextSearch_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<KnowledgeBaseDialogs> dialogs_;
    std::unique_ptr<FieldReadingRun> fieldReading_;
};

}  // namespace kelvane
