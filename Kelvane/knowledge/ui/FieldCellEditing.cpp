#include "Kelvane/knowledge/ui/FieldCellEditing.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/FieldCells.h"
#include "Kelvane/knowledge/browser/FieldColumns.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/receipts/FieldRecordSaver.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/receipts/BelegdatenIndex.h"
#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/documents/TextTrim.h"
#include "Kelvane/ui/ShownName.h"

#include <QApplication>

namespace kelvane {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

FieldCellEditing::FieldCellEditing(KnowledgeBaseViewModel& window, FieldRecordSaver* belegdaten, Executor* worker,
                                   QObject* parent)
    : QObject(parent), window_(window), belegdaten_(belegdaten) {
    if (!belegdaten_ && window_.belegIndex()) {
        eigene_ = std::make_unique<StandardFieldRecordSaver>(window_.manager(), *window_.belegIndex(), worker,
                                                             &CloudSyncService::shared());
        belegdaten_ = eigene_.get();
    }
}

FieldCellEditing::~FieldCellEditing() = default;

// ---- Header ----

bool FieldCellEditing::isSortColumn(const BelegBlatt::Spalte& spalte) const {
    return window_.sortBelegKey() == spalte.id;
}

bool FieldCellEditing::ascending() const {
    return window_.sortAscending();
}

void FieldCellEditing::headerClick(const BelegBlatt::Spalte& spalte) {
    // The list columns' own sort key stays as it is: it applies again once this one ends.
    if (!isSortColumn(spalte)) {
        window_.setSortBelegKey(spalte.id);
        window_.setSortAscending(true);
    } else {
        window_.setSortAscending(!window_.sortAscending());
    }
}

void FieldCellEditing::hideColumn(const BelegBlatt::Spalte& spalte) {
    KBBrowser::toggleBelegColumn(window_.settings(), spalte);
}

// ---- Editing a cell ----

bool FieldCellEditing::editable(const KBDocument& document, const BelegBlatt::Spalte& spalte) const {
    if (KBBrowser::isAttributeColumn(spalte)) return true;
    const auto* index = window_.belegIndex();
    return index && KBBrowser::belegEditable(*index, document, spalte);
}

void FieldCellEditing::beginEdit(const KBDocument& document, const BelegBlatt::Spalte& spalte) {
    if (!editable(document, spalte)) return;
    std::string text;
    if (const auto wert = KBBrowser::belegWert(window_.belegIndex(), document, spalte))
        text = Belegfelder::einfachText(*wert).value_or("");
    window_.state().updateFieldTable([&](auto& f) {
        f.belegBearbeitungText = text;
        f.belegBearbeitung = std::pair(document, spalte);
    });
}

void FieldCellEditing::setEditText(const std::string& text) {
    if (window_.state().fieldTable().belegBearbeitungText == text) return;
    window_.state().updateFieldTable([&](auto& f) { f.belegBearbeitungText = text; });
}

void FieldCellEditing::applyEdit() {
    const auto& table = window_.state().fieldTable();
    if (!table.belegBearbeitung) return;
    const auto [document, spalte] = *table.belegBearbeitung;
    const std::string entered = table.belegBearbeitungText;
    const auto wert = KBBrowser::belegGeprueft(entered, spalte, hooks_.gebiet);
    // Cleared before anything is saved: the prompt never waits for the store.
    closeEdit();
    if (!wert) {
        if (hooks_.beep)
            hooks_.beep();
        else
            QApplication::beep();
        // Said in the window's status row too, not only with a sound.
        auto& manager = window_.manager();
        manager.lastErrorProjectId = document.projectId;
        manager.lastError.set(rejectionMessage(spalte, entered).toStdString());
        return;
    }
    if (KBBrowser::isAttributeColumn(spalte)) {
        window_.manager().setAutoAttribute(spalte.id.substr(5), *wert, document);
        return;
    }
    const auto* index = window_.belegIndex();
    if (!index || !belegdaten_) return;
    const auto satz = index->saetze().find(document.id);
    if (satz == index->saetze().end()) return;
    auto copy = satz->second;
    Belegfelder::wertSetzen(*wert, spalte.id, copy);
    belegdaten_->speichern(copy);
}

void FieldCellEditing::closeEdit() {
    if (!window_.state().fieldTable().belegBearbeitung) return;
    window_.state().updateFieldTable([](auto& f) { f.belegBearbeitung.reset(); });
}

QString FieldCellEditing::rejectionMessage(const BelegBlatt::Spalte& spalte, const std::string& text) {
    const QString entry = q(textTrim::trimmedBlanks(text));
    if (KBBrowser::istDatumSpalte(spalte))
        return tr("\u201C%1\u201D is not a date (for example 2024-03-14 or 14.03.2024), so \u201C%2\u201D keeps its "
                  "value.")
            .arg(entry, q(spalte.titel));
    return tr("\u201C%1\u201D is not a number (for example 1234.50 or 1.234,50), so \u201C%2\u201D keeps its value.")
        .arg(entry, q(spalte.titel));
}

// ---- Renaming a column ----

void FieldCellEditing::beginRename(const BelegBlatt::Spalte& spalte) {
    const auto titel = Belegfelder::eigeneTitel(window_.settings());
    const auto own = titel.find(spalte.id);
    window_.state().updateFieldTable([&](auto& f) {
        f.belegUmbenennenText = own == titel.end() ? std::string() : own->second;
        f.belegUmbenennen = spalte;
    });
}

void FieldCellEditing::setUmbenennenText(const std::string& text) {
    if (window_.state().fieldTable().belegUmbenennenText == text) return;
    window_.state().updateFieldTable([&](auto& f) { f.belegUmbenennenText = text; });
}

void FieldCellEditing::applyRename() {
    const auto& table = window_.state().fieldTable();
    if (!table.belegUmbenennen) return;
    const std::string id = table.belegUmbenennen->id;
    auto titel = Belegfelder::eigeneTitel(window_.settings());
    // Spaces and tabs only: a line break the user typed stays part of the title.
    const std::string text = textTrim::trimmedBlanks(table.belegUmbenennenText);
    if (!text.empty() && text != Belegfelder::standardTitel(id))
        titel[id] = text;
    else
        titel.erase(id);
    Belegfelder::setEigeneTitel(titel, window_.settings());
    // The shared index raises its count, so every other window on screen retitles too.
    if (auto* index = window_.belegIndex()) index->titelGeaendert();
    if (hooks_.attributSpaltenNeu) hooks_.attributSpaltenNeu();
}

void FieldCellEditing::closeRename() {
    if (!window_.state().fieldTable().belegUmbenennen) return;
    window_.state().updateFieldTable([](auto& f) { f.belegUmbenennen.reset(); });
}

// ---- The prompts' texts ----

QString FieldCellEditing::editMessage(const BelegBlatt::Spalte& spalte, const std::string& filename) {
    const QString vorlage = KBBrowser::istDatumSpalte(spalte) ? tr("%1 – %2. Date as YYYY-MM-DD or DD.MM.YYYY.")
                            : spalte.numerisch                ? tr("%1 – %2. Number.")
                                                              : tr("%1 – %2");
    return vorlage.arg(q(spalte.titel), shownName(filename));
}

QString FieldCellEditing::renameMessage(const BelegBlatt::Spalte& spalte) {
    return tr("New title for the column “%1” (field %2). Leave empty for the default.")
        .arg(q(spalte.titel), q(spalte.id));
}

QString FieldCellEditing::renamePlaceholder(const BelegBlatt::Spalte& spalte) {
    return q(Belegfelder::standardTitel(spalte.id));
}

QString FieldCellEditing::renameMenuEntry(const BelegBlatt::Spalte& spalte) {
    return tr("Rename Column “%1”…").arg(q(spalte.titel));
}

}  // namespace kelvane
