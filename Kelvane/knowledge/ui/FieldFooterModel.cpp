#include "Kelvane/knowledge/ui/FieldFooterModel.h"

#include "Kelvane/knowledge/KBFortschritt.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/FieldCells.h"
#include "Kelvane/knowledge/browser/FieldExport.h"
#include "Kelvane/knowledge/browser/FieldTableModel.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/FieldReadingRun.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseDialogs.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "KelvaneCore/receipts/Belegdaten.h"
#include "KelvaneCore/receipts/BelegPivot.h"
#include "KelvaneCore/services/Executors.h"

#include <QPointer>

#include <algorithm>
#include <future>
#include <system_error>

namespace kelvane {

namespace fs = std::filesystem;
using namespace KnowledgeBaseRecords;

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

FieldFooterModel::FieldFooterModel(DocumentListModel& list, QObject* parent) : QObject(parent), list_(list) {}

KnowledgeBaseViewModel& FieldFooterModel::window() const {
    return list_.window();
}

KBBrowser::BelegContext FieldFooterModel::situation() const {
    return window().fieldReading().situation();
}

// ---- The table's documents ----

KBBrowser::BelegDocumentsSource FieldFooterModel::documentsSource() const {
    KnowledgeBaseViewModel& w = window();
    const auto& search = w.state().search();
    const auto& selection = w.state().selection();
    // Read in place: a copy of a large store's list for every question the footer asks
    // costs more than the answer.
    KBBrowser::BelegDocumentsSource source;
    source.searchQuery = search.searchQuery;
    source.searchResults = &search.searchResults;
    source.scopeDocuments = &w.scope().documents().list();
    source.folders = &w.scope().folders();
    if (w.smartSearch()) source.smartScopeDocuments = [this] { return list_.smartScopeDocuments(); };
    source.viewMode = list_.viewMode();
    source.iconViewFolderId = selection.iconViewFolderId;
    source.columnPath = selection.columnPath;
    source.filteredDocuments = [this] { return list_.filteredDocuments(); };
    source.sorted = [this](const std::vector<KBDocument>& d) { return list_.sorted(d); };
    return source;
}

std::vector<KBDocument> FieldFooterModel::belegDokumente() const {
    return KBBrowser::belegDokumente(documentsSource());
}

std::vector<const KBDocument*> FieldFooterModel::selectedInDisplayOrder() const {
    const auto& state = window().state();
    std::vector<const KBDocument*> chosen;
    if (state.selection().selectedDocIds.empty()) return chosen;
    for (const auto& document : window().scope().documents())
        if (state.isSelectedDocument(document.id)) chosen.push_back(&document);
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const KBDocument* a, const KBDocument* b) { return a->addedAt > b->addedAt; });
    return chosen;
}

std::vector<KBDocument> FieldFooterModel::selectedDocumentsInDisplayOrder() const {
    // Ordered by reference, then copied once: moving whole records while sorting costs more.
    const auto chosen = selectedInDisplayOrder();
    std::vector<KBDocument> out;
    out.reserve(chosen.size());
    for (const KBDocument* document : chosen) out.push_back(*document);
    return out;
}

std::vector<BelegBlatt::Spalte> FieldFooterModel::alleBelegSpalten() const {
    const auto& table = window().state().fieldTable();
    auto alle = table.feldSpalten;
    alle.insert(alle.end(), table.attributSpalten.begin(), table.attributSpalten.end());
    return alle;
}

std::vector<BelegBlatt::Spalte> FieldFooterModel::belegColumns() const {
    return KBBrowser::belegColumns(alleBelegSpalten(), window().belegColumnsRaw());
}

bool FieldFooterModel::belegHatDaten(const KBDocument& dokument) const {
    return belegHatDaten(window(), dokument);
}

bool FieldFooterModel::belegHatDaten(const KnowledgeBaseViewModel& window, const KBDocument& dokument) {
    const auto* index = window.belegIndex();
    return index && KBBrowser::belegHatDaten(*index, dokument);
}

std::vector<KBDocument> FieldFooterModel::belegOhneDaten() const {
    return KBBrowser::belegOhneDaten(belegDokumente(), situation());
}

std::vector<KBDocument> FieldFooterModel::belegVeraltet() const {
    return KBBrowser::belegVeraltet(belegDokumente(), situation());
}

std::vector<KBDocument> FieldFooterModel::belegZuLesen() const {
    return KBBrowser::belegZuLesen(belegDokumente(), situation());
}

std::vector<BelegCheckEntry> FieldFooterModel::belegPruefEintraege() const {
    return KBBrowser::belegPruefEintraege(selectedDocumentsInDisplayOrder(), belegDokumente(), situation());
}

bool FieldFooterModel::visible() const {
    if (list_.viewMode() != KBBrowser::ViewMode::list) return false;
    return !alleBelegSpalten().empty() || !belegZuLesen().empty() || window().manager().belegNachlese.get();
}

// ---- Reading status ----

FieldFooterModel::Status FieldFooterModel::status() const {
    if (window().state().fieldTable().belegAuslesen) return Status::ownRun;
    if (window().manager().belegNachlese.get()) return Status::nachlese;
    return status(static_cast<int>(belegZuLesen().size()));
}

FieldFooterModel::Status FieldFooterModel::status(int zuLesen) const {
    if (window().state().fieldTable().belegAuslesen) return Status::ownRun;
    if (window().manager().belegNachlese.get()) return Status::nachlese;
    return zuLesen > 0 ? Status::lesen : Status::none;
}

FieldFooterModel::Summary FieldFooterModel::summary() const {
    Summary out;
    std::vector<KBDocument> made;
    // Where the table is the window's list, it is counted as the window holds it and read in
    // its order through the places: a sort then makes no copy of it here.
    const bool whole = KBBrowser::belegDokumenteSindListe(documentsSource());
    if (!whole) made = KBBrowser::belegDokumente(documentsSource());
    const auto& dokumente = whole ? list_.filteredDocuments() : made;
    const auto anzahlen = KBBrowser::belegAnzahlen(dokumente, situation());
    out.visible = list_.viewMode() == KBBrowser::ViewMode::list &&
                  (!alleBelegSpalten().empty() || anzahlen.zuLesen > 0 || window().manager().belegNachlese.get());
    out.status = status(anzahlen.zuLesen);
    out.readTitle = readTitle(anzahlen.zuLesen);
    out.readHelp = readHelp(anzahlen.ohneDaten, anzahlen.veraltet);
    const auto chosen = selectedInDisplayOrder();
    if (!chosen.empty()) {
        // The marked documents are exported as marked. Without field columns there are no
        // totals, and a large selection is counted rather than copied.
        if (!belegColumns().empty()) {
            std::vector<KBDocument> selected;
            selected.reserve(chosen.size());
            for (const KBDocument* document : chosen) selected.push_back(*document);
            out.totalsLine = totalsLine(selected);
        }
        out.exportTitel = exportTitel(static_cast<int>(chosen.size()), true);
        out.exportEnabled = true;
        return out;
    }
    const auto hasData = [this](const KBDocument& d) { return belegHatDaten(d); };
    const auto withData = whole ? KBBrowser::belegExportDokumente(list_.ordered(dokumente), hasData)
                                : KBBrowser::belegExportDokumente({}, dokumente, hasData);
    out.totalsLine = totalsLine(withData);
    out.exportTitel = exportTitel(static_cast<int>(withData.size()), false);
    out.exportEnabled = !withData.empty() || KBBrowser::hasBelegPruefEintraege({}, dokumente);
    return out;
}

std::pair<int, int> FieldFooterModel::balken() const {
    if (const auto& custom = window().state().fieldTable().belegAuslesen)
        return {custom->first, std::max(custom->second, 1)};
    if (const auto& nachlese = window().manager().belegNachlese.get())
        return {nachlese->fertig, std::max(nachlese->gesamt, 1)};
    return {0, 1};
}

QString FieldFooterModel::fortschrittText() const {
    if (const auto& custom = window().state().fieldTable().belegAuslesen)
        return tr("Reading %1 of %2 \u2026").arg(custom->first + 1).arg(custom->second);
    if (const auto& nachlese = window().manager().belegNachlese.get())
        return tr("Re-reading fields %1 of %2 \u2026").arg(nachlese->fertig + 1).arg(nachlese->gesamt);
    return {};
}

QString FieldFooterModel::readTitle() const {
    return readTitle(static_cast<int>(belegZuLesen().size()));
}

QString FieldFooterModel::readTitle(int zuLesen) {
    return tr("Read Fields (%1)").arg(zuLesen);
}

QString FieldFooterModel::readHelp() const {
    const auto veraltet = static_cast<int>(belegVeraltet().size());
    return readHelp(veraltet > 0 ? static_cast<int>(belegOhneDaten().size()) : 0, veraltet);
}

QString FieldFooterModel::readHelp(int ohneDaten, int veraltet) {
    QString text =
        tr("Reads the fields of the recognized document type – such as date, issuer and amounts – for every "
           "document shown here that has none yet, with one model call per document. The knowledge store's "
           "setting “Read document fields during import” does this for new documents automatically.");
    if (veraltet > 0)
        text +=
            QLatin1Char('\n') + tr("%1 without fields, %2 read with an older version of the document type's fields.")
                                    .arg(ohneDaten)
                                    .arg(veraltet);
    return text;
}

void FieldFooterModel::stopRun() {
    if (window().state().fieldTable().belegAuslesen)
        window().fieldReading().stopRun();
    else if (window().manager().belegNachlese.get())
        window().manager().belegNachlesen({});  // a reading of nothing ends the running one
}

void FieldFooterModel::readAction() {
    KnowledgeBaseViewModel& w = window();
    const std::string& id = w.projectId();
    if (id != KnowledgeBaseViewModel::allProjectsID &&
        !Belegdaten::contains(Belegdaten::autoProjectsKey, id, w.settings()) &&
        !Belegdaten::contains(Belegdaten::autoGefragtKey, id, w.settings())) {
        w.state().updateFieldTable([](auto& f) { f.belegMitlesenFrage = true; });
        return;
    }
    w.fieldReading().starten(belegZuLesen(), false);
}

QString FieldFooterModel::questionTitle() {
    return tr("Read document fields during import from now on?");
}

QString FieldFooterModel::frageText() {
    return tr(
        "With this on, every new document of this knowledge store gets its fields read right after the import "
        "analysis \u2013 one extra model call per document \u2013 and the table fills itself. You can change "
        "it any time in the knowledge store's settings.");
}

void FieldFooterModel::frageJa() {
    Belegdaten::setzeAutomatisch(true, window().projectId(), window().settings());
    answerOnlyNow();
}

void FieldFooterModel::answerOnlyNow() {
    Belegdaten::merkeGefragt(window().projectId(), window().settings());
    closeQuestion();
    window().fieldReading().starten(belegZuLesen(), false);
}

void FieldFooterModel::closeQuestion() {
    window().state().updateFieldTable([](auto& f) { f.belegMitlesenFrage = false; });
}

QString FieldFooterModel::importHinweis() const {
    KnowledgeBaseManager& manager = window().manager();
    if (!manager.isAnalyzingBatch.get()) return {};
    return tr("Import analysis running: %1 of %2")
        .arg(KBFortschritt::shared().analyzedCount())
        .arg(manager.analyzeTotal.get());
}

void FieldFooterModel::closeMessage() {
    window().state().updateFieldTable([](auto& f) { f.belegMeldung.reset(); });
}

// ---- Totals ----

std::string FieldFooterModel::merkerSchluessel() const {
    return list_.merkerSchluessel();
}

std::string FieldFooterModel::belegSummen(const std::vector<KBDocument>& dokumente) const {
    const auto* index = window().belegIndex();
    auto& memo = window().state().fieldTable().merker->summen;
    return KBBrowser::belegSummen(
        memo, merkerSchluessel(), dokumente,
        [index](const KBDocument& d) {
            if (index) return KBBrowser::belegZeile(*index, d);
            BelegBlatt::Zeile zeile;
            zeile.id = d.id;
            zeile.dokument = d;
            return zeile;
        },
        belegColumns());
}

QString FieldFooterModel::totalsLine() const {
    return totalsLine(belegExportDokumente());
}

QString FieldFooterModel::totalsLine(const std::vector<KBDocument>& exportDokumente) const {
    const std::string text = belegSummen(exportDokumente);
    if (text.empty()) return {};
    return tr("Totals") + QStringLiteral(": ") + q(text);
}

// ---- Export ----

std::vector<KBDocument> FieldFooterModel::belegExportDokumente() const {
    return KBBrowser::belegExportDokumente(selectedDocumentsInDisplayOrder(), belegDokumente(),
                                           [this](const KBDocument& d) { return belegHatDaten(d); });
}

std::vector<BelegBlatt::Spalte> FieldFooterModel::belegGemerkteExportSpalten() const {
    const auto& table = window().state().fieldTable();
    return KBBrowser::belegGemerkteExportSpalten(Belegdaten::exportSpalten(window().projectId(), window().settings()),
                                                 table.feldSpalten, table.attributSpalten, belegColumns(),
                                                 alleBelegSpalten());
}

QString FieldFooterModel::exportTitel() const {
    return exportTitel(static_cast<int>(belegExportDokumente().size()), !selectedDocumentsInDisplayOrder().empty());
}

QString FieldFooterModel::exportTitel(int exported, bool selection) const {
    // A selection the table does not show (a document opened from elsewhere, one of another
    // store) exports the table's documents: the label then claims no selection either.
    return selection ? tr("Export selection (%1)").arg(exported) : tr("Export (%1)").arg(exported);
}

QString FieldFooterModel::exportHelp() {
    return tr(
        "Exports the documents shown here \u2013 or the marked ones \u2013 with their visible document fields; "
        "the pivot table and the chart open in their own window.");
}

bool FieldFooterModel::exportEnabled() const {
    return !belegExportDokumente().empty() || !belegPruefEintraege().empty();
}

std::string FieldFooterModel::belegTitel() const {
    KnowledgeBaseViewModel& w = window();
    KBBrowser::BelegTitleSource source;
    for (const auto& p : w.manager().projects.get())
        if (p.id == w.projectId()) {
            source.speicherName = p.name;
            break;
        }
    source.noStoreName = tr("Knowledge Store").toStdString();
    source.searchQuery = w.state().search().searchQuery;
    if (w.smartSearch()) source.smartSearchName = w.smartSearch()->name;
    source.viewMode = list_.viewMode();
    source.iconViewFolderId = w.state().selection().iconViewFolderId;
    source.columnPath = w.state().selection().columnPath;
    source.folders = w.scope().folders();
    return KBBrowser::belegTitel(source);
}

void FieldFooterModel::belegExportieren(BelegExport::Form form, const std::vector<std::string>& spaltenIds,
                                        bool mitDateien, const std::optional<std::vector<KBDocument>>& dokumente) {
    // The clipboard always takes the store's remembered columns, with their fallback.
    if (form == BelegExport::Form::zwischenablage) {
        belegExportieren(form, belegGemerkteExportSpalten(), mitDateien, dokumente);
        return;
    }
    const auto alle = alleBelegSpalten();
    std::vector<BelegBlatt::Spalte> spalten;
    for (const auto& id : spaltenIds) {
        const auto found =
            std::find_if(alle.begin(), alle.end(), [&](const BelegBlatt::Spalte& s) { return s.id == id; });
        if (found != alle.end()) spalten.push_back(*found);
    }
    belegExportieren(form, spalten, mitDateien, dokumente);
}

void FieldFooterModel::belegExportieren(BelegExport::Form form, const std::vector<BelegBlatt::Spalte>& spalten,
                                        bool mitDateien, const std::optional<std::vector<KBDocument>>& dokumente) {
    KnowledgeBaseViewModel& w = window();
    const auto docs = dokumente ? *dokumente : belegExportDokumente();
    const auto* index = w.belegIndex();
    std::vector<BelegBlatt::Zeile> zeilen;
    for (const auto& d : docs) {
        if (index) {
            zeilen.push_back(KBBrowser::belegZeile(*index, d));
        } else {
            BelegBlatt::Zeile zeile;
            zeile.id = d.id;
            zeile.dokument = d;
            zeilen.push_back(std::move(zeile));
        }
    }
    if (zeilen.empty()) {
        w.dialogs().exportFinished(KnowledgeBaseDialogs::ExportOhneZeilen{form});
        return;
    }
    std::function<std::optional<fs::path>(const KBDocument&)> dateiFuer;
    if (mitDateien) {
        KnowledgeBaseManager& manager = w.manager();
        dateiFuer = [&manager](const KBDocument& d) -> std::optional<fs::path> {
            std::error_code ec;
            if (d.sourcePath && fs::is_regular_file(*d.sourcePath, ec)) return fs::path(*d.sourcePath);
            // A vault's original is decrypted into the private folder: never on the GUI thread.
            auto found =
                std::async(std::launch::async, [&manager, d] { return manager.openableStoredFile(d.id, d.projectId); });
            return found.get();
        };
    }
    const int n = static_cast<int>(zeilen.size());
    auto& dialogs = w.dialogs();
    try {
        auto success = w.fieldReading().environment().exportieren(form, zeilen, spalten, belegTitel(), dateiFuer);
        if (form == BelegExport::Form::zwischenablage) {
            dialogs.exportFinished(KnowledgeBaseDialogs::ExportZwischenablage{n});
        } else if (success) {
            success->zeilen = n;
            dialogs.exportFinished(*success);
        }
    } catch (const std::exception& e) {
        dialogs.exportFinished(KnowledgeBaseDialogs::ExportFehler{e.what()});
    }
}

void FieldFooterModel::belegAuswertung(bool diagramm) {
    KnowledgeBaseViewModel& w = window();
    const auto* index = w.belegIndex();
    std::vector<BelegBlatt::Zeile> zeilen;
    if (index)
        for (const auto& d : belegExportDokumente()) zeilen.push_back(KBBrowser::belegZeile(*index, d));
    const auto& table = w.state().fieldTable();
    const auto alle = alleBelegSpalten();
    const auto haeufig =
        KBBrowser::commonIds(alle, KBBrowser::seltenIds(alle, table.typSchluessel, table.belegHaeufigkeit));
    w.fieldReading().environment().evaluation(BelegDatenbasis::aus(zeilen, alle, haeufig), q(belegTitel()), diagramm);
}

// ---- Sheet inputs ----

FieldSetSheets::Pruefung FieldFooterModel::checkInputs(const BelegPruefungAnfrage& anfrage) {
    KnowledgeBaseViewModel& w = window();
    FieldSetSheets::Pruefung p;
    p.titel = q(belegTitel());
    p.feldsatz = w.fieldReading().aktuellerFeldsatz();
    for (auto& e : belegPruefEintraege()) p.eintraege.push_back({std::move(e.dokument), e.pruefung});
    if (const auto& custom = w.state().fieldTable().belegAuslesen)
        p.lauf = BelegPruefungViewModel::Lauf{custom->first, custom->second};
    else if (const auto& nachlese = w.manager().belegNachlese.get())
        p.lauf = BelegPruefungViewModel::Lauf{nachlese->fertig, nachlese->gesamt};
    p.weiterTitel = KnowledgeBaseDialogs::weiterTitel(anfrage);
    QPointer<KnowledgeBaseViewModel> fenster(&w);
    p.onNachlesen = [fenster](const std::vector<KBDocument>& d) {
        if (fenster) fenster->dialogs().rereadFromCheck(d);
    };
    p.onStopp = [fenster] {
        if (fenster) fenster->dialogs().stopPruefung();
    };
    p.onWeiter = [fenster](const std::vector<KBDocument>& d) {
        if (fenster) fenster->dialogs().continuePruefung(d);
    };
    return p;
}

FieldSetSheets::ExportSpalten FieldFooterModel::exportColumnsInputs(const BelegExportAnfrage& anfrage) {
    KnowledgeBaseViewModel& w = window();
    const auto& table = w.state().fieldTable();
    FieldSetSheets::ExportSpalten e;
    e.titel = KnowledgeBaseDialogs::spaltenTitel(anfrage);
    e.gruppeFelderTitel = q(KBBrowser::feldGruppenTitel(w.fieldReading().aktuellerFeldsatz()));
    e.felder = table.feldSpalten;
    e.attribute = table.attributSpalten;
    e.selten = KBBrowser::seltenIds(alleBelegSpalten(), table.typSchluessel, table.belegHaeufigkeit);
    for (const auto& s : belegGemerkteExportSpalten()) e.vorgabe.push_back(s.id);
    e.anzahlZeilen = static_cast<int>(anfrage.dokumente ? anfrage.dokumente->size() : belegExportDokumente().size());
    QPointer<KnowledgeBaseViewModel> fenster(&w);
    e.onExport = [fenster](const std::vector<BelegBlatt::Spalte>& spalten, bool mitDateien) {
        if (!fenster) return;
        std::vector<std::string> ids;
        for (const auto& s : spalten) ids.push_back(s.id);
        fenster->dialogs().exportWithColumns(ids, mitDateien);
    };
    return e;
}

FieldSetSheets::Inputs FieldFooterModel::inputs() {
    FieldSetSheets::Inputs e;
    e.pruefung = [](KnowledgeBaseViewModel& w, const BelegPruefungAnfrage& anfrage) {
        DocumentListModel list(w);
        return std::optional(FieldFooterModel(list).checkInputs(anfrage));
    };
    e.exportSpalten = [](KnowledgeBaseViewModel& w, const BelegExportAnfrage& anfrage) {
        DocumentListModel list(w);
        return std::optional(FieldFooterModel(list).exportColumnsInputs(anfrage));
    };
    return e;
}

void FieldFooterModel::installHooks(KnowledgeBaseViewModel& w) {
    auto& hooks = w.dialogs().hooks();
    hooks.belegPruefEintraege = [&w] {
        DocumentListModel list(w);
        return FieldFooterModel(list).belegPruefEintraege();
    };
    hooks.belegHatDaten = [&w](const KBDocument& d) { return belegHatDaten(w, d); };
    hooks.belegExportieren = [&w](BelegExport::Form form, const std::vector<std::string>& spalten, bool mitDateien,
                                  const std::optional<std::vector<KBDocument>>& dokumente) {
        DocumentListModel list(w);
        FieldFooterModel(list).belegExportieren(form, spalten, mitDateien, dokumente);
    };
}

}  // namespace kelvane
