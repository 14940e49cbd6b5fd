// The field table's footer and export over a window's document list (QtCore): the table's
// documents and selection, what waits to be read, the footer's reading status, read action
// and its question, the totals, the export menu, the export with its messages, the title,
// the evaluation, and the inputs of the check and column sheets. Made on demand over a
// DocumentListModel; what outlives it (runs, requests, messages) lives in the window.
#pragma once

#include "Kelvane/knowledge/browser/FieldReading.h"
#include "Kelvane/knowledge/browser/FieldTableModel.h"
#include "Kelvane/knowledge/ui/FieldSetSheets.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseRecords.h"
#include "KelvaneCore/receipts/BelegBlatt.h"
#include "KelvaneCore/receipts/export/BelegExport.h"

#include <QObject>
#include <QString>

#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class DocumentListModel;
class KnowledgeBaseViewModel;

class FieldFooterModel final : public QObject {
    Q_OBJECT
public:
    explicit FieldFooterModel(DocumentListModel& list, QObject* parent = nullptr);

    KnowledgeBaseViewModel& window() const;

    // ---- The table's documents ----
    std::vector<KBDocument> belegDokumente() const;
    //! The selected documents in the list's order.
    std::vector<KBDocument> selectedDocumentsInDisplayOrder() const;
    std::vector<BelegBlatt::Spalte> belegColumns() const;
    std::vector<BelegBlatt::Spalte> alleBelegSpalten() const;
    bool belegHatDaten(const KBDocument& dokument) const;
    //! Whether a document has field data for the table, its sums and its export: the one rule
    //! the footer, the check sheet's continuation and the export all ask.
    static bool belegHatDaten(const KnowledgeBaseViewModel& window, const KBDocument& dokument);
    std::vector<KBDocument> belegOhneDaten() const;
    std::vector<KBDocument> belegVeraltet() const;
    std::vector<KBDocument> belegZuLesen() const;
    std::vector<BelegCheckEntry> belegPruefEintraege() const;
    //! The list shows the footer: columns, documents to read or the manager's re-read.
    bool visible() const;

    // ---- Reading status ----
    enum class Status { none, ownRun, nachlese, lesen };
    Status status() const;

    //! What the footer shows of the table's documents, worked out in one pass over them: a
    //! selection or a change rebuilds the footer, and a large store is not read for each line.
    struct Summary {
        bool visible = false;
        Status status = Status::none;
        QString readTitle;
        QString readHelp;
        QString totalsLine;
        QString exportTitel;
        bool exportEnabled = false;
    };
    Summary summary() const;
    //! "Reading %1 of %2 …" / "Re-reading fields %1 of %2 …", counting from 1.
    QString fortschrittText() const;
    //! The bar's value and its total (at least 1).
    std::pair<int, int> balken() const;
    QString readTitle() const;
    QString readHelp() const;
    //! The status row's "Stop": the own run, else the manager's re-read.
    void stopRun();
    //! The read button: reads at once where the store was answered or reads during import,
    //! else asks.
    void readAction();
    static QString questionTitle();
    static QString frageText();
    void frageJa();
    void answerOnlyNow();
    void closeQuestion();
    //! "Import analysis running: %1 of %2" while a batch analysis runs; empty otherwise.
    QString importHinweis() const;
    void closeMessage();

    // ---- Totals ----
    //! The memo key of the sort and the totals.
    std::string merkerSchluessel() const;
    std::string belegSummen(const std::vector<KBDocument>& dokumente) const;
    //! "Totals: …", empty without any total.
    QString totalsLine() const;

    // ---- Export ----
    std::vector<KBDocument> belegExportDokumente() const;
    std::vector<BelegBlatt::Spalte> belegGemerkteExportSpalten() const;
    QString exportTitel() const;
    static QString exportHelp();
    bool exportEnabled() const;
    std::string belegTitel() const;
    //! Rows of the documents (default: the export documents) over the columns, to the
    //! export; its outcome goes to the window's messages and alerts.
    void belegExportieren(BelegExport::Form form, const std::vector<BelegBlatt::Spalte>& spalten, bool mitDateien,
                          const std::optional<std::vector<KBDocument>>& dokumente);
    //! The same with column ids, as the column sheet and the clipboard item give them.
    void belegExportieren(BelegExport::Form form, const std::vector<std::string>& spaltenIds, bool mitDateien,
                          const std::optional<std::vector<KBDocument>>& dokumente);
    //! Opens the evaluation over all columns of the export documents.
    void belegAuswertung(bool diagramm);

    // ---- Sheet inputs ----
    FieldSetSheets::Pruefung checkInputs(const KnowledgeBaseRecords::BelegPruefungAnfrage& anfrage);
    FieldSetSheets::ExportSpalten exportColumnsInputs(const KnowledgeBaseRecords::BelegExportAnfrage& anfrage);
    //! The sheet inputs for FieldSetSheets::registrieren, each over a list made for the call.
    static FieldSetSheets::Inputs inputs();
    //! Fills the window's export hooks, each over a list made for the call.
    static void installHooks(KnowledgeBaseViewModel& window);

private:
    //! The selected documents in the list's order, in place in the store's list.
    std::vector<const KBDocument*> selectedInDisplayOrder() const;
    KBBrowser::BelegContext situation() const;
    KBBrowser::BelegDocumentsSource documentsSource() const;
    Status status(int zuLesen) const;
    static QString readTitle(int zuLesen);
    static QString readHelp(int ohneDaten, int veraltet);
    QString totalsLine(const std::vector<KBDocument>& exportDokumente) const;
    QString exportTitel(int exported, bool selection) const;

    DocumentListModel& list_;
};

}  // namespace kelvane
