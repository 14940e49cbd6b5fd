/*
 * Keeps the chosen columns as a set of ids and derives from it, on demand, the ordered selection,
 * the counts and whether an export is possible. The two column lists stay as handed in and give
 * the order; the set answers whether an id is in. Each setter emits `changed`, on which a view is
 * expected to read the state again. `exportieren()` passes the selection to the callback and then
 * emits `closeRequested`.
 */
#include "Kelvane/receipts/ui/BelegExportSpaltenViewModel.h"

#include "Kelvane/ui/Plural.h"

namespace kelvane {

BelegExportSpaltenViewModel::BelegExportSpaltenViewModel(QString titel, std::optional<QString> gruppeFelderTitel,
                                                         std::vector<Spalte> felder, std::vector<Spalte> attribute,
                                                         std::set<std::string> selten, std::vector<std::string> vorgabe,
                                                         int anzahlZeilen, OnExport onExport, QObject* parent)
    : QObject(parent),
      titel_(std::move(titel)),
      gruppeFelderTitel_(gruppeFelderTitel.value_or(tr("Fields per document types"))),
      felder_(std::move(felder)),
      attribute_(std::move(attribute)),
      selten_(std::move(selten)),
      vorgabe_(std::move(vorgabe)),
      anzahlZeilen_(anzahlZeilen),
      onExport_(std::move(onExport)) {
    // Without a default the first 8 columns are chosen, counted across both lists and regardless
    // of whether they are rare: 5 fields and 6 attributes give all 5 fields and the first 3
    // attributes.
    if (vorgabe_.empty()) {
        std::size_t n = 0;
        for (const auto* liste : {&felder_, &attribute_})
            for (const auto& spalte : *liste)
                if (n++ < 8) gewaehlt_.insert(spalte.id);
    } else {
        // Ids are taken over unchecked. One that matches no column stays in the set without
        // effect, since `auswahl()` walks the columns and not the ids.
        gewaehlt_.insert(vorgabe_.begin(), vorgabe_.end());
    }
}

void BelegExportSpaltenViewModel::setGewaehlt(const std::string& id, bool an) {
    if (an)
        gewaehlt_.insert(id);
    else
        gewaehlt_.erase(id);
    // Emitted even if the set was already as wanted, so a listener must not write back a value on
    // every signal without comparing.
    Q_EMIT changed();
}

BelegExportSpaltenViewModel::Gruppe BelegExportSpaltenViewModel::gruppe(QString titel,
                                                                        const std::vector<Spalte>& spalten) const {
    Gruppe g{std::move(titel), spalten, {}, {}};
    // Each column lands in exactly one of the two parts and keeps its order: a, b, c with b rare
    // gives a, c and b. `alle` holds all three.
    for (const auto& spalte : spalten) (selten_.count(spalte.id) ? g.selten : g.haeufig).push_back(spalte);
    return g;
}

std::vector<BelegExportSpaltenViewModel::Gruppe> BelegExportSpaltenViewModel::gruppen() const {
    std::vector<Gruppe> out{gruppe(gruppeFelderTitel_, felder_)};
    if (!attribute_.empty()) out.push_back(gruppe(tr("Automatic attributes (AI)"), attribute_));
    return out;
}

void BelegExportSpaltenViewModel::groupAll(const Gruppe& g) {
    // Goes through `alle`, so rare columns are included whether or not they are unfolded. Ids
    // outside the group stay as they are.
    for (const auto& spalte : g.alle) gewaehlt_.insert(spalte.id);
    Q_EMIT changed();
}

void BelegExportSpaltenViewModel::groupNone(const Gruppe& g) {
    for (const auto& spalte : g.alle) gewaehlt_.erase(spalte.id);
    Q_EMIT changed();
}

void BelegExportSpaltenViewModel::setSeltenOffen(const QString& groupTitle, bool offen) {
    if (offen)
        seltenOffen_.insert(groupTitle);
    else
        seltenOffen_.erase(groupTitle);
    // Folding leaves the choice untouched: a column hidden this way is still exported if chosen.
    Q_EMIT changed();
}

void BelegExportSpaltenViewModel::alle() {
    // Clearing first also drops default ids that belong to no column.
    gewaehlt_.clear();
    for (const auto* liste : {&felder_, &attribute_})
        for (const auto& spalte : *liste) gewaehlt_.insert(spalte.id);
    Q_EMIT changed();
}

void BelegExportSpaltenViewModel::none() {
    gewaehlt_.clear();
    Q_EMIT changed();
}

void BelegExportSpaltenViewModel::wieInDerListe() {
    // Replaces the whole choice; repeated ids collapse in the set. An empty default leaves nothing
    // chosen, as the first 8 are the constructor's doing.
    gewaehlt_ = std::set<std::string>(vorgabe_.begin(), vorgabe_.end());
    Q_EMIT changed();
}

void BelegExportSpaltenViewModel::setMitDateien(bool an) {
    mitDateien_ = an;
    Q_EMIT changed();
}

// The order comes from the lists, not from the clicks or the sorted set: with z listed before a
// and both chosen, the result is z, a.
std::vector<BelegBlatt::Spalte> BelegExportSpaltenViewModel::auswahl() const {
    std::vector<Spalte> out;
    for (const auto* liste : {&felder_, &attribute_})
        for (const auto& spalte : *liste)
            if (gewaehlt_.count(spalte.id)) out.push_back(spalte);
    return out;
}

void BelegExportSpaltenViewModel::exportieren() {
    const auto spalten = auswahl();
    // Checked here as well as on the button, because the method can be called without it.
    if (spalten.empty()) return;
    // An empty `std::function` throws when called, hence the test. The close request follows once
    // the callback has returned.
    if (onExport_) onExport_(spalten, mitDateien_);
    Q_EMIT closeRequested();
}

QString BelegExportSpaltenViewModel::counts() const {
    // Counts the selection and not the id set, so ids without a column don't inflate the number.
    return tr("%1 · %2").arg(counted(static_cast<qlonglong>(auswahl().size()), tr("column"), tr("columns")),
                             counted(anzahlZeilen_, tr("row"), tr("rows")));
}

QString BelegExportSpaltenViewModel::kopfText() {
    return tr(
        "Choose the columns for the file. The file name comes first in every row. Your choice is remembered "
        "for this knowledge store.");
}

QString BelegExportSpaltenViewModel::seltenTitle(int anzahl) {
    return tr("Rarely used fields (%1)").arg(anzahl);
}
QString BelegExportSpaltenViewModel::leerText() {
    return tr("No fields read yet.");
}
QString BelegExportSpaltenViewModel::filesText() {
    return tr("Also export the files as copies");
}

QString BelegExportSpaltenViewModel::filesHint() {
    return tr(
        "Next to the spreadsheet a folder “… – Files” with a copy of every exported document; the “File” "
        "column names the copy. For example for your accountant.");
}

}  // namespace kelvane
