// The transient state of one store window: search and filters, selection, in-place rename,
// info panel, field table, dialogs, stored originals, web-sharing and settings drafts and the
// statistics. Fixed initial values each time a window (or a window handed another store) starts,
// GUI thread only, never persisted. Each group has one change signal; the areas' view-models
// take the state by reference and write a group through its update function.
#pragma once

#include "Kelvane/knowledge/browser/DocumentOrder.h"
#include "Kelvane/knowledge/browser/FieldExport.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseRecords.h"
#include "KelvaneCore/receipts/BelegBlatt.h"
#include "KelvaneCore/receipts/Feldsatz.h"
#include "KelvaneCore/store/KBDocumentRow.h"
#include "KelvaneCore/store/KBRecords.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <stop_token>
#include <QObject>
#include <QPointer>

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QEvent;

namespace kelvane {

//! The store tabs; the raw value is the case name.
enum class SubTab { documents, qa, statistics, settings, expert, requests, commands, icloud, mail, web, templates };
std::string subTabRaw(SubTab tab);
//! Exact, case-sensitive; any other text names no tab.
std::optional<SubTab> subTabFromRaw(const std::string& raw);

//! The cancellable handle of a task the window started; a cancelled task writes nothing.
class TaskHandle {
public:
    TaskHandle() : cancelled_(std::make_shared<std::stop_source>()) {}
    void cancel() const { cancelled_->request_stop(); }
    bool isCancelled() const { return cancelled_->stop_requested(); }
    //! Requested by cancel(): it also ends a model's request the task waits on.
    std::stop_token stopToken() const { return cancelled_->get_token(); }
    bool operator==(const TaskHandle& other) const { return cancelled_ == other.cancelled_; }

private:
    std::shared_ptr<std::stop_source> cancelled_;
};

//! The window's key handler and (weakly) its window, so key events are handled only for the
//! window they belong to. One object for the state's lifetime.
struct KeyMonitorLink {
    std::function<bool(QEvent*)> handle;
    QPointer<QObject> window;
};

//! Memo of the document list's last sort and the field table's last column sums.
struct BelegMerker {
    KBBrowser::SortMemo sorting;
    KBBrowser::SummenMemo summen;
};

class KnowledgeBaseState final : public QObject {
    Q_OBJECT
public:
    using Task = std::optional<TaskHandle>;

    struct Search {
        std::string searchQuery;
        std::vector<KBRetrievedChunk> searchResults;
        //! The last run listed fewer excerpts than may match: more passed the filters than the list
        //! keeps, or the store's full answer passed them all.
        bool moreMatches = false;
        bool isSearching = false;
        //! The last run's failure, until the next run starts.
        std::optional<std::string> searchError;
        Task searchTask;
        std::set<std::string> selectedTagIds;
        bool deadlineFilterActive = false;
        std::vector<std::string> smartScopeIds;
        std::optional<std::any> searchPreview;  // the source-preview target of a hit
        bool showSaveSearchSheet = false;
        bool showSearchHelp = false;
    };
    struct Selection {
        SubTab subTab = SubTab::qa;
        std::set<std::string> selectedDocIds;
        std::optional<std::string> selectionAnchorId;
        std::optional<std::string> selectedFolderId;
        std::set<std::string> expandedFolders;
        std::optional<std::string> iconViewFolderId;
        std::vector<std::string> columnPath;
        std::optional<std::string> scrollToDocId;
        std::optional<std::string> selectedHost;
        std::optional<std::string> hoveredFolderRowId;
        std::optional<std::string> hoveredDropFolderId;
        bool isDropTargeted = false;
        Task springOpenTask;
        bool filesAreaFocused = false;
        std::optional<std::any> spacePreviewMonitor;
        std::optional<std::string> pendingPreviewDocId;
        std::optional<KBDocument> inspectingDocument;
    };
    struct Rename {
        std::optional<std::string> inlineRenameDocId;
        std::string inlineRenameText;
        bool inlineRenameFocused = false;
    };
    struct Panel {
        std::string panelTab = "info";
        std::optional<std::string> panelNoteDocId;
        std::string panelNoteDraft;
        Task panelNoteSaveTask;
        std::optional<std::string> panelFolderNoteId;
        std::string panelFolderNoteDraft;
        Task panelFolderNoteSaveTask;
        std::optional<std::string> panelSummaryDocId;
        std::string panelSummaryDraft;
        Task panelSummarySaveTask;
        std::map<std::string, std::string> panelFieldDrafts;
        std::map<std::string, TaskHandle> panelFieldSaveTasks;
        std::vector<KBDocumentRow> panelRows;
        std::string panelTagInput;
        std::optional<std::string> hoveredPanelTagId;
        std::vector<std::pair<KBDocument, double>> panelSimilar;
        std::optional<std::string> panelSimilarDocId;
        std::optional<std::pair<int, int>> kiUmbenennen;  // done, total
        Task kiUmbenennenAufgabe;
        std::optional<KnowledgeBaseRecords::KiUmbenennenFrage> kiUmbenennenFrage;
    };
    struct FieldTable {
        std::vector<BelegBlatt::Spalte> feldSpalten;
        std::vector<BelegBlatt::Spalte> attributSpalten;
        std::set<std::string> typSchluessel;
        std::map<std::string, double> belegHaeufigkeit;
        std::shared_ptr<BelegMerker> merker = std::make_shared<BelegMerker>();
        std::vector<Feldsatz> feldsaetze;
        int feldsatzStand = 0;
        bool feldsatzVorschlagOffen = false;
        std::optional<KnowledgeBaseRecords::FeldsatzEntwurf> feldsatzEntwurf;
        std::optional<std::pair<int, int>> belegAuslesen;  // done, total
        Task belegAuslesenAufgabe;
        bool belegMitlesenFrage = false;
        std::optional<std::pair<KBDocument, BelegBlatt::Spalte>> belegBearbeitung;
        std::string belegBearbeitungText;
        std::optional<BelegBlatt::Spalte> belegUmbenennen;
        std::string belegUmbenennenText;
        std::optional<KnowledgeBaseRecords::BelegExportAnfrage> belegExportAnfrage;
        std::optional<KnowledgeBaseRecords::BelegPruefungAnfrage> belegPruefung;
        std::optional<KnowledgeBaseRecords::BelegExportErfolg> belegExportErfolg;
        std::optional<std::pair<std::string, std::optional<std::string>>> belegMeldung;  // text, file URL
        std::optional<KnowledgeBaseRecords::BelegTypVorschlag> belegTypAnlegen;
    };
    struct Dialogs {
        std::optional<KnowledgeBaseRecords::FolderSheetTarget> folderSheetTarget;
        std::optional<KBFolder> folderToDelete;
        std::optional<std::string> newTagDocId;
        std::optional<KBTag> tagToDelete;
        std::optional<KBDocument> noteDocToEdit;
        std::optional<KBDocument> deadlineDocToEdit;
        std::optional<KBDocument> renameDocTarget;
        std::optional<KBDocument> sendDocTarget;
        std::optional<KBDocument> versionsDocTarget;
        std::optional<KBDocument> imageDocToEdit;
        std::optional<std::any> pendingConflictDrop;
        std::optional<std::string> smartDropHinweis;
        std::optional<KBDocument> pendingDelete;
        std::vector<KBDocument> pendingDeleteDocs;
        std::optional<std::string> neueVorlage;
        bool vorlageFehlgeschlagen = false;
        bool showQASheet = false;
        bool smartFolderNeu = false;
        bool showRecordSheet = false;
        std::optional<std::any> aufraeumZiel;
        std::optional<KnowledgeBaseRecords::CrawlTarget> crawlTarget;
        std::optional<std::string> hostToDelete;
    };
    struct StoredOriginals {
        std::set<std::string> storedDocIds;
        std::set<std::string> fetchingDocIds;
    };
    struct WebDrafts {
        std::string webSlugDraft;
        std::optional<std::string> webSlugFehler;
        std::string webPasswortDraft;
        bool webAdresseKopiert = false;
    };
    struct SettingsDrafts {
        std::string instructionsDraft;
        Task instructionsSaveTask;
        std::string searchHintDraft;
        Task searchHintSaveTask;
        //! The texts are the store's as the window loaded them, not typed: no edit to save.
        bool fromStore = false;
    };
    struct Statistics {
        std::optional<KnowledgeBaseStore::ProjectDetailStats> projectStats;
        std::int64_t storedCopiesBytes = 0;
        bool showProgressHelp = false;
    };

    //! `feldsaetze` are the field sets the window starts with.
    explicit KnowledgeBaseState(std::vector<Feldsatz> feldsaetze, QObject* parent = nullptr);

    const Search& search() const { return search_; }
    const Selection& selection() const { return selection_; }
    //! Whether the document is among the selected ones. A large selection is looked up by hash
    //! (made once per change of the selection): a pass over a large store asks for every document.
    bool isSelectedDocument(const std::string& docId) const;
    const Rename& rename() const { return rename_; }
    const Panel& panel() const { return panel_; }
    const FieldTable& fieldTable() const { return fieldTable_; }
    const Dialogs& dialogs() const { return dialogs_; }
    const StoredOriginals& storedOriginals() const { return stored_; }
    const WebDrafts& webDrafts() const { return web_; }
    const SettingsDrafts& settingsDrafts() const { return settingsDrafts_; }
    const Statistics& statistics() const { return statistics_; }
    KeyMonitorLink& keyLink() { return *keyLink_; }

    void updateSearch(const std::function<void(Search&)>& edit);
    void updateSelection(const std::function<void(Selection&)>& edit);
    void updateRename(const std::function<void(Rename&)>& edit);
    void updatePanel(const std::function<void(Panel&)>& edit);
    void updateFieldTable(const std::function<void(FieldTable&)>& edit);
    //! The running reading's next step: only `belegAuslesen` changes. Announced as a field
    //! table change, during which onlyReadingProgressChanged() holds.
    void stepFieldReading(int fertig, int gesamt);
    //! While a reading step is announced: the lists and their header have nothing to redo, and
    //! a large list rebuilt at every document would never be drawn.
    bool onlyReadingProgressChanged() const { return readingStep_; }
    void updateDialogs(const std::function<void(Dialogs&)>& edit);
    void updateStoredOriginals(const std::function<void(StoredOriginals&)>& edit);
    void updateWebDrafts(const std::function<void(WebDrafts&)>& edit);
    void updateSettingsDrafts(const std::function<void(SettingsDrafts&)>& edit);
    void updateStatistics(const std::function<void(Statistics&)>& edit);

    //! Cancels the task held in `slot` and puts a new one there, returned for the task to check.
    static TaskHandle replaceTask(Task& slot);

    //! Back to the initial values (the field sets given, a new memo); running tasks are
    //! cancelled. The key link stays: the window is the same. Every group announces a change.
    void reset(std::vector<Feldsatz> feldsaetze);

Q_SIGNALS:
    void searchChanged();
    void selectionChanged();
    void renameChanged();
    void panelChanged();
    void fieldTableChanged();
    void dialogsChanged();
    void storedOriginalsChanged();
    void webDraftsChanged();
    void settingsDraftsChanged();
    void statisticsChanged();

private:
    void cancelAll();

    Search search_;
    Selection selection_;
    //! The selected ids by hash for a large selection, open addressing over the set's own
    //! texts (empty places hold no text); made when first asked after a change.
    mutable std::vector<std::string_view> selectedIndex_;
    mutable bool selectedIndexMade_ = false;
    Rename rename_;
    Panel panel_;
    FieldTable fieldTable_;
    bool readingStep_ = false;
    Dialogs dialogs_;
    StoredOriginals stored_;
    WebDrafts web_;
    SettingsDrafts settingsDrafts_;
    Statistics statistics_;
    std::shared_ptr<KeyMonitorLink> keyLink_ = std::make_shared<KeyMonitorLink>();
};

}  // namespace kelvane
