// The store window's sheets of field sets and field-table exports, registered in
// KnowledgeBaseParts: "feldsatz-editor" (a proposed set to review), "feldsatz-vorschlag" (the
// proposal from the store's documents), "beleg-pruefung" (the check before an export),
// "beleg-export-spalten" (the export's columns) and "dokumenttyp-aus-auslesung" (a document
// type from a record read freely). The field table supplies the inputs of the check and
// column sheets through `Inputs`; until it does, those slots show the neutral sheet.
#pragma once

#include "Kelvane/knowledge/ui/KnowledgeBaseRecords.h"
#include "Kelvane/receipts/ui/BelegExportSpaltenViewModel.h"
#include "Kelvane/receipts/ui/BelegPruefungViewModel.h"

#include <QString>

#include <functional>
#include <optional>

namespace kelvane {

class KnowledgeBaseParts;
class KnowledgeBaseViewModel;

namespace FieldSetSheets {

//! What the check sheet is made with.
struct Pruefung {
    QString titel;
    std::optional<Feldsatz> feldsatz;
    std::vector<BelegPruefungViewModel::Eintrag> eintraege;
    std::optional<BelegPruefungViewModel::Lauf> lauf;
    std::optional<QString> weiterTitel;
    BelegPruefungViewModel::Dokumente onNachlesen;
    std::function<void()> onStopp;
    BelegPruefungViewModel::Dokumente onWeiter;
};

//! What the column sheet is made with.
struct ExportSpalten {
    QString titel;
    std::optional<QString> gruppeFelderTitel;
    std::vector<BelegBlatt::Spalte> felder;
    std::vector<BelegBlatt::Spalte> attribute;
    std::set<std::string> selten;
    std::vector<std::string> vorgabe;
    int anzahlZeilen = 0;
    BelegExportSpaltenViewModel::OnExport onExport;
};

//! The field table's part: the inputs for a request; none shows the neutral sheet.
struct Inputs {
    std::function<std::optional<Pruefung>(KnowledgeBaseViewModel&, const KnowledgeBaseRecords::BelegPruefungAnfrage&)>
        pruefung;
    std::function<std::optional<ExportSpalten>(KnowledgeBaseViewModel&,
                                               const KnowledgeBaseRecords::BelegExportAnfrage&)>
        exportSpalten;
};

//! The note of a proposed set in the editor.
QString proposalHint();

//! The documents a proposal samples: documents proper (no Q&A pair), indexed, neither
//! duplicates nor missing, in list order.
std::vector<KBDocument> readableDocuments(const std::vector<KBDocument>& dokumente);

//! Adds the five sheets (to the shared registry when none is given).
void registerSheets(Inputs inputs = {}, KnowledgeBaseParts* parts = nullptr);

}  // namespace FieldSetSheets

}  // namespace kelvane
