// What the store window's confirmations, notices and sheets are given and what it does with
// their answers (QtCore): the export's check and column sequencing, the renaming question,
// the removal confirmations, the drop notice and the store sheets, the document sheets, the
// delivery read before the chunk inspector opens, and the folder sheet and folder deletion. One
// per window, owned by its view-model; the widgets that present all this are
// KnowledgeBaseAlerts.
#pragma once

#include "Kelvane/knowledge/browser/FieldReading.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseRecords.h"
#include "KelvaneCore/documents/BelegPruefung.h"
#include "KelvaneCore/receipts/export/BelegExport.h"
#include "KelvaneCore/services/SharedList.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <map>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace kelvane {

class Executor;
class KnowledgeBaseViewModel;

//! The texts of a confirmation or alert.
struct AlertTexts {
    QString title;
    QString message;
    QString destructive;  // empty: none
    QString cancel;
};

class KnowledgeBaseDialogs final : public QObject {
    Q_OBJECT
public:
    //! Operations of the field table and the renaming, which later work fills; until then
    //! they do nothing and give no entries.
    struct Hooks {
        std::function<std::vector<BelegCheckEntry>()> belegPruefEintraege;
        //! Runs an export; its outcome comes back through exportFinished().
        std::function<void(BelegExport::Form, const std::vector<std::string>& spalten, bool mitDateien,
                           const std::optional<std::vector<KBDocument>>& dokumente)>
            belegExportieren;
        std::function<void(const std::vector<KBDocument>&)> belegAuslesenStarten;
        //! Stops the window's reading; unset: its task is cancelled.
        std::function<void()> stopBelegAuslesen;
        //! Whether a document has field data; unset: none has.
        std::function<bool(const KBDocument&)> belegHatDaten;
        std::function<void(const std::string& feldsatzId)> feldsatzZuordnen;
        std::function<void(const std::vector<KBDocument>&)> kiUmbenennenStarten;
    };

    //! What the window reaches outside itself; each has a default for the application.
    struct Environment {
        //! Runs `fire` once after the delay on the GUI thread.
        std::function<void(std::chrono::milliseconds, std::function<void()>)> later;
        std::function<void(const std::string& documentId)> markRead;
        std::function<void(const std::filesystem::path&)> openFile;
        //! The file and, when there is one, the attachment folder, selected together.
        std::function<void(const std::vector<std::filesystem::path>&)> reveal;
        std::function<void(const std::string& folderId, const std::string& projectId, bool deleted)> folderChanged;
        //! Deletes one document, and refreshes the manager's lists when `refresh`; blocking, on
        //! the worker.
        std::function<void(const std::string& id, bool refresh)> deleteDocument;
    };

    //! How an export run ended.
    struct ExportAbgebrochen {};
    struct ExportZwischenablage {
        int zeilen = 0;
    };
    struct ExportFehler {
        std::string beschreibung;
    };
    //! None of the documents had a row to give: nothing was written or copied.
    struct ExportOhneZeilen {
        BelegExport::Form form = BelegExport::Form::csv;
    };
    using ExportOutcome = std::variant<ExportAbgebrochen, KnowledgeBaseRecords::BelegExportErfolg, ExportZwischenablage,
                                       ExportFehler, ExportOhneZeilen>;

    KnowledgeBaseDialogs(KnowledgeBaseViewModel& window, Executor& worker);
    ~KnowledgeBaseDialogs() override;

    Hooks& hooks() { return hooks_; }
    Environment& environment() { return env_; }
    int runningTasks() const { return running_; }

    // ---- Export, check and column sheets ----
    //! The check when an export document needs one, else the column sheet for the defaults.
    void belegExportStarten(BelegExport::Form form);
    //! The menu's "Check before export…".
    void openBelegPruefung();
    //! "Copy to Clipboard": no sheet, the remembered columns, no attachments, the defaults.
    void copyBelegToClipboard();
    //! The check sheet's continue: 0.25 s later the column sheet with those that have data.
    void continuePruefung(const std::vector<KBDocument>& gewaehlt);
    void rereadFromCheck(const std::vector<KBDocument>& gewaehlt);
    //! Cancels the window's and the manager's field readings.
    void stopPruefung();
    //! "Continue to Excel" / "Continue to CSV" / none.
    static std::optional<QString> weiterTitel(const KnowledgeBaseRecords::BelegPruefungAnfrage& anfrage);
    static QString spaltenTitel(const KnowledgeBaseRecords::BelegExportAnfrage& anfrage);
    //! The key under which the chosen columns are remembered for the store.
    std::string columnKeys() const;
    std::vector<std::string> rememberedExportColumns() const;
    //! The column sheet's export: the columns remembered, 0.2 s later the export.
    void exportWithColumns(const std::vector<std::string>& spalten, bool mitDateien);
    void exportFinished(const ExportOutcome& outcome);
    static AlertTexts exportSuccessTexts(const KnowledgeBaseRecords::BelegExportErfolg& success);
    void openExportSuccess();
    void showExportSuccess();
    void closeExportSuccess();

    // ---- Field sets and document types ----
    //! The proposal sheet delivered a set: 0.3 s later its editor as a new set.
    void feldsatzProposed(const Feldsatz& feldsatz);
    static QString feldsatzHint();
    //! The editor saved the set: stored, the sets reloaded, assigned to the store.
    void feldsatzSaved(const Feldsatz& feldsatz);
    //! The document type sheet's fields and proposed name.
    static std::pair<std::map<std::string, std::string>, std::string> dokumenttypInputs(
        const KnowledgeBaseRecords::BelegTypVorschlag& vorschlag);

    // ---- Renaming with the model ----
    //! The selection's rename button: at once when no name is recognised, else the question.
    void requestAiRename(const std::vector<KBDocument>& auswahl);
    static bool schonBenannt(const KBDocument& document);
    //! The question's title and message; `others` the count of "Rename only the %1 others"
    //! (none: no such button).
    AlertTexts kiUmbenennenTexts() const;
    std::optional<int> kiUmbenennenOthers() const;
    void kiUmbenennenOnlyOthers();
    void aiRenameAll();
    void cancelAiRename();

    // ---- Removal confirmations ----
    AlertTexts singleDeleteTexts() const;
    AlertTexts deleteManyTexts() const;
    void singleDeleteConfirmed();
    void deleteManyConfirmed();
    //! Deletes `docs` one after the other through `del`, refreshing the lists now and then and
    //! after the last; blocking, on the worker.
    static void deleteInTurn(const std::function<void(const std::string& id, bool refresh)>& del,
                             const std::vector<KBDocument>& docs);
    void singleDeleteCancelled();
    void deleteManyCancelled();

    // ---- Drop notice, store sheets ----
    static AlertTexts dropHintTexts(const std::optional<std::string>& hinweis);
    void dropHintClosed();
    void cleanupFinished();
    //! The record the new smart folder's sheet starts from.
    KBSmartSearch newSmartFolder() const;
    void smartFolderSpeichern(const std::string& name, const std::string& query,
                              const std::optional<std::string>& colorHex);
    void qaSpeichern(const std::string& question, const std::string& answer);

    // ---- Document sheets ----
    std::string notizAnfang(const KBDocument& document) const;
    std::optional<KBDeadline> initialDeadline(const KBDocument& document) const;
    //! The crawl sheet's store and start address.
    std::pair<std::string, std::optional<std::string>> crawlInputs(const KnowledgeBaseRecords::CrawlTarget& t) const;
    void newTag(const std::string& name, const std::optional<std::string>& colorHex);
    //! The inspector is about to open for the document: its delivery counts as read.
    void deliveryRead(const std::string& documentId);

    // ---- Folders ----
    void saveFolder(const std::string& name, const std::optional<std::string>& icon,
                    const std::optional<std::string>& colorHex);
    //! The documents the folder rows, tiles and panel count: through the window's filters.
    int recursiveDocumentCount(const std::string& folderId) const;
    //! What deleting the folder removes: every document of it and below it, unfiltered.
    int documentsRemovedWith(const std::string& folderId) const;
    AlertTexts deleteFolderTexts() const;
    void deleteFolderConfirmed();
    void deleteFolderCancelled();
    //! The documents the window lists: the smart-folder scope, the tag and deadline filters.
    //! Worked out once for the scope and filters it holds; valid until either changes.
    const std::vector<KBDocument>& filteredDocuments() const;
    //! What the window's counts count: the filtered documents but those whose file went
    //! missing, which are listed until they go but no longer held. The empty panel's line,
    //! the folder panel and every folder's count read it.
    const std::vector<KBDocument>& countedDocuments() const;
    //! The shared list `documents` is, when it is the scope's or the filtered list (else null).
    std::shared_ptr<const std::vector<KBDocument>> sharedFiltered(const std::vector<KBDocument>& documents) const;

Q_SIGNALS:
    //! A failed export's modal warning "Export failed".
    void exportFailed(const QString& beschreibung);

private:
    void runOnWorker(std::function<void()> work, std::function<void()> done = {});

    KnowledgeBaseViewModel& window_;
    Executor& worker_;
    Hooks hooks_;
    Environment env_;
    struct FilteredMemo {
        std::optional<std::uint64_t> generation;
        bool smartFolder = false;
        std::vector<std::string> smartScopeIds;
        bool deadlineFilterActive = false;
        std::set<std::string> selectedTagIds;
        //! Nothing filtered: the scope's own list stands for it, not a copy.
        bool whole = false;
        SharedList<KBDocument> documents;
        //! `counted` is of this filtered list; `countedWhole`: nothing of it is missing.
        bool countedReady = false;
        bool countedWhole = false;
        std::vector<KBDocument> counted;
    };
    mutable FilteredMemo filtered_;
    int running_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvane
