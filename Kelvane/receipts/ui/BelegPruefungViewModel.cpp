/*
 * Answers what the export check shows and hands over by filtering the stored entries anew on each
 * question, so counts, button states and the exported list cannot drift from the entries. The
 * setters change one piece of state and emit changed(), on which a listener has to ask again,
 * since no derived value is kept or sent along. Whether a document goes out is settled in two
 * steps: its status together with the two options, then the set of ids excluded by hand. Reading,
 * stopping and continuing are left to the caller's callbacks, and progress and new results come
 * back through setLauf() and setEintraege().
 */
#include "Kelvane/receipts/ui/BelegPruefungViewModel.h"

#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "Kelvane/ui/Plural.h"

#include <QStringList>

#include <algorithm>

namespace kelvane {

namespace {

// Copies the documents out in entry order and drops the check results, because the callbacks take
// documents alone.
std::vector<KBDocument> dokumenteVon(const std::vector<BelegPruefungViewModel::Eintrag>& eintraege) {
    std::vector<KBDocument> out;
    out.reserve(eintraege.size());
    for (const auto& e : eintraege) out.push_back(e.dokument);
    return out;
}

}  // namespace

std::string_view BelegPruefungViewModel::rawValue(Filter filter) {
    switch (filter) {
        case Filter::alle: return "alle";
        case Filter::nachlesen: return "nachlesen";
        case Filter::ohneTreffer: return "ohneTreffer";
        case Filter::fehler: return "fehler";
        case Filter::bereit: return "bereit";
    }
    // Reached only for a value outside the enumerators, as the switch has a case for each of them.
    return "alle";
}

// Inverse of rawValue(), found by trying the members of alleFilter. A new filter therefore has to
// be added to that array as well as to the switch, or its name would not be recognised here. The
// comparison is exact: "alle" gives Filter::alle, while "Alle" or an empty text gives nullopt.
std::optional<BelegPruefungViewModel::Filter> BelegPruefungViewModel::filterAusRaw(std::string_view raw) {
    for (auto f : alleFilter)
        if (rawValue(f) == raw) return f;
    return std::nullopt;
}

QString BelegPruefungViewModel::titel(Filter filter) {
    switch (filter) {
        case Filter::alle: return tr("All");
        case Filter::nachlesen: return tr("Read again");
        case Filter::ohneTreffer: return tr("No match");
        case Filter::fehler: return tr("Cell errors");
        case Filter::bereit: return tr("Ready");
    }
    return {};
}

// Takes over the entries and callbacks but keeps settings as a plain pointer: it may be null, is
// not owned and must outlive this object. Each callback may be empty, as it is tested before its
// call. A missing weiterTitel makes this a check without a continue step.
BelegPruefungViewModel::BelegPruefungViewModel(QString titel, std::optional<Feldsatz> feldsatz,
                                               std::vector<Eintrag> eintraege, std::optional<Lauf> lauf,
                                               std::optional<QString> weiterTitel, Dokumente onNachlesen,
                                               std::function<void()> onStopp, Dokumente onWeiter,
                                               SettingsStore* settings, QObject* parent)
    : QObject(parent),
      titel_(std::move(titel)),
      feldsatz_(std::move(feldsatz)),
      eintraege_(std::move(eintraege)),
      lauf_(lauf),
      weiterTitel_(std::move(weiterTitel)),
      onNachlesen_(std::move(onNachlesen)),
      onStopp_(std::move(onStopp)),
      onWeiter_(std::move(onWeiter)),
      settings_(settings) {}

// Replaces the entries but keeps the filter, the options and the exclusions. Those are held by
// document id, so a document unticked before a read stays unticked when its new result arrives.
void BelegPruefungViewModel::setEintraege(std::vector<Eintrag> eintraege) {
    eintraege_ = std::move(eintraege);
    Q_EMIT changed();
}

void BelegPruefungViewModel::setLauf(std::optional<Lauf> lauf) {
    lauf_ = lauf;
    Q_EMIT changed();
}

// Emits even when the value is the same, as the other setters do. A listener that writes back into
// a control on changed() must keep that control from calling the setter again, or the two would
// loop.
void BelegPruefungViewModel::setFilter(Filter filter) {
    filter_ = filter;
    Q_EMIT changed();
}

void BelegPruefungViewModel::setOhneTrefferAusnehmen(bool an) {
    ohneTrefferAusnehmen_ = an;
    Q_EMIT changed();
}

void BelegPruefungViewModel::setNachzulesendeMitnehmen(bool an) {
    nachzulesendeMitnehmen_ = an;
    Q_EMIT changed();
}

// Returns copies, so a result stays usable after setEintraege() has replaced the entries. Each
// call walks and copies anew, so a caller needing the list more than once should keep it.
template <typename Predicate>
std::vector<BelegPruefungViewModel::Eintrag> BelegPruefungViewModel::filtered(Predicate keep) const {
    std::vector<Eintrag> out;
    for (const auto& e : eintraege_)
        if (keep(e)) out.push_back(e);
    return out;
}

std::vector<BelegPruefungViewModel::Eintrag> BelegPruefungViewModel::bereit() const {
    // A record without a required value is not ready, whatever else it holds.
    return filtered([](const Eintrag& e) { return vollstaendig(e.pruefung); });
}

// Takes the records whose status is bereit but which vollstaendig() turns down. No entry can be
// both here and in bereit(), since the two test vollstaendig() in opposite ways.
std::vector<BelegPruefungViewModel::Eintrag> BelegPruefungViewModel::ohnePflicht() const {
    return filtered(
        [](const Eintrag& e) { return e.pruefung.status == BelegPruefstatus::bereit && !vollstaendig(e.pruefung); });
}

std::vector<BelegPruefungViewModel::Eintrag> BelegPruefungViewModel::zuLesen() const {
    // The qualified name is needed: inside the class, zuLesen alone would find this member and not
    // the function that judges a status.
    return filtered([](const Eintrag& e) { return kelvane::zuLesen(e.pruefung.status); });
}

std::vector<BelegPruefungViewModel::Eintrag> BelegPruefungViewModel::ohneTreffer() const {
    return filtered([](const Eintrag& e) { return e.pruefung.status == BelegPruefstatus::ohneTreffer; });
}

std::vector<BelegPruefungViewModel::Eintrag> BelegPruefungViewModel::nichtLesbar() const {
    return filtered([](const Eintrag& e) { return e.pruefung.status == BelegPruefstatus::nichtLesbar; });
}

// Cuts across the statuses: an entry with a cell error is listed here and can also appear in the
// list for its status.
std::vector<BelegPruefungViewModel::Eintrag> BelegPruefungViewModel::mitZellfehlern() const {
    return filtered([](const Eintrag& e) { return !e.pruefung.zellfehler.empty(); });
}

int BelegPruefungViewModel::nachDokumenttyp() const {
    return static_cast<int>(std::count_if(eintraege_.begin(), eintraege_.end(), [](const Eintrag& e) {
        return e.pruefung.nachDokumenttyp && vollstaendig(e.pruefung);
    }));
}

bool BelegPruefungViewModel::exportierbar(const Eintrag& e) const {
    switch (e.pruefung.status) {
        case BelegPruefstatus::bereit: return true;
        // Outdated values, or values read with another field set, exist but go out only when the
        // user asks for them, which is off by default.
        case BelegPruefstatus::veraltet:
        case BelegPruefstatus::andererFeldsatz: return nachzulesendeMitnehmen_;
        // The option is worded as leaving out, hence the negation. It starts as true, so documents
        // without a match stay out at first.
        case BelegPruefstatus::ohneTreffer: return !ohneTrefferAusnehmen_;
        // No option can bring these two in.
        case BelegPruefstatus::ungelesen:
        case BelegPruefstatus::nichtLesbar: return false;
    }
    return false;
}

// An exclusion by hand outweighs the options. With two bereit documents, one ohneTreffer and one
// veraltet, the defaults export 2 of 4. Unticking one bereit document leaves 1, and switching off
// ohneTrefferAusnehmen then makes it 2 again, now with the unmatched document.
std::vector<BelegPruefungViewModel::Eintrag> BelegPruefungViewModel::exportiert() const {
    return filtered([this](const Eintrag& e) { return !ausgenommen_.count(e.dokument.id) && exportierbar(e); });
}

std::vector<BelegPruefungViewModel::Eintrag> BelegPruefungViewModel::angezeigt(Filter filter) const {
    switch (filter) {
        case Filter::alle: return eintraege_;
        case Filter::nachlesen: return zuLesen();
        case Filter::ohneTreffer: return ohneTreffer();
        case Filter::fehler: return mitZellfehlern();
        case Filter::bereit: return bereit();
    }
    return eintraege_;
}

QString BelegPruefungViewModel::ueberschrift() const {
    return tr("Check before export") + " – " + titel_;
}

QString BelegPruefungViewModel::beschreibung() const {
    if (!feldsatz_)
        return tr(
            "This knowledge store reads by document type – no field set. The check can only tell whether a "
            "document was read at all and whether its document type's fields changed since. Choose a field "
            "set in the knowledge store's settings to check columns and required fields.");
    QStringList pflicht;
    for (const auto& feld : feldsatz_->felder)
        if (feld.pflicht) pflicht << QString::fromStdString(feld.anzeigetitel());
    // Carries its own leading comma, so a set without required fields adds nothing after the field
    // count. With Datum and Betrag required the part reads ", required: Datum, Betrag".
    const QString teil = pflicht.isEmpty()
                             ? QString()
                             : QStringLiteral(", ") + tr("required: %1").arg(pflicht.join(QStringLiteral(", ")));
    return tr("Field set “%1” – %2%3. Every document is checked against these fields: read with this set and "
              "its current version, all required fields filled, numbers and dates readable.")
        .arg(QString::fromStdString(feldsatz_->name))
        .arg(counted(static_cast<qlonglong>(feldsatz_->felder.size()), tr("field"), tr("fields")))
        .arg(teil);
}

std::optional<QString> BelegPruefungViewModel::notiz() const {
    const int n = nachDokumenttyp();
    // Without a field set there are no set keys the note could speak of, and a count of zero would
    // leave it nothing to say.
    if (!feldsatz_ || n < 1) return std::nullopt;
    return pluralForm(n,
                      tr("%1 document was read by document type before this field set existed; its fields match "
                         "the set's keys and count as ready. Read it again to fill columns the type did not know."),
                      tr("%1 documents were read by document type before this field set existed; their fields match "
                         "the set's keys and count as ready. Read them again to fill columns the type did not know."))
        .arg(n);
}

// Counts through angezeigt(), the same call that supplies the list, so the number on a filter
// matches the rows it shows.
QString BelegPruefungViewModel::filterText(Filter filter) const {
    return titel(filter) + QStringLiteral(" (") + QString::number(angezeigt(filter).size()) + QStringLiteral(")");
}

QString BelegPruefungViewModel::nachlesenText() const {
    return tr("Read %1 again").arg(zuLesen().size());
}

QString BelegPruefungViewModel::fortschrittText() const {
    if (!lauf_) return {};
    // fertig counts finished documents, so the one being read is the next: fertig 2 of gesamt 5
    // gives "Reading 3 of 5 …".
    return tr("Reading %1 of %2 …").arg(lauf_->fertig + 1).arg(lauf_->gesamt);
}

// Never below 1, because a Qt progress bar whose minimum and maximum are both 0 shows a busy
// indicator instead of a share.
int BelegPruefungViewModel::fortschrittMaximum() const {
    return lauf_ ? std::max(lauf_->gesamt, 1) : 1;
}

QString BelegPruefungViewModel::ohneTrefferText() const {
    return tr("Leave out the %1 without a match")
        .arg(counted(static_cast<qlonglong>(ohneTreffer().size()), tr("document"), tr("documents")));
}

QString BelegPruefungViewModel::toRereadText() {
    return tr("Also export documents that should be read again – with the values they have now");
}

QString BelegPruefungViewModel::fussText() const {
    return tr("%1 of %2 documents go into the export.").arg(exportiert().size()).arg(eintraege_.size());
}

// No title means no continue button, which is why this returns nullopt and not an empty text. The
// number is that of the documents proceed() would hand over.
std::optional<QString> BelegPruefungViewModel::nextText() const {
    if (!weiterTitel_) return std::nullopt;
    return *weiterTitel_ + QStringLiteral(" (") + QString::number(exportiert().size()) + QStringLiteral(")");
}

QString BelegPruefungViewModel::schliessenText() const {
    return weiterTitel_ ? tr("Cancel") : tr("Close");
}

QString BelegPruefungViewModel::nachlesenHelp() {
    return tr("One model call per document, counts like a question. The list updates while reading.");
}

// The first three figures are always present, even at zero; the later ones appear only when they
// have something to count. The figures need not add up to the number of entries, since a cell
// error is counted beside the document's status.
std::vector<BelegPruefungViewModel::Kennzahl> BelegPruefungViewModel::keyFigures() const {
    std::vector<Kennzahl> out{{static_cast<int>(bereit().size()), tr("ready"), Color::green},
                              {static_cast<int>(zuLesen().size()), tr("read again"), Color::orange},
                              {static_cast<int>(ohneTreffer().size()), tr("no match"), Color::secondary}};
    // Every row is counted under the status it shows.
    if (const auto n = ohnePflicht().size())
        out.push_back({static_cast<int>(n), tr("required field missing"), Color::orange});
    if (const auto n = mitZellfehlern().size()) out.push_back({static_cast<int>(n), tr("cell errors"), Color::red});
    if (const auto n = nichtLesbar().size()) out.push_back({static_cast<int>(n), tr("no text"), Color::secondary});
    return out;
}

// The option can change nothing for unread documents, because exportierbar() refuses them either
// way. If all documents to read are ungelesen this is false; one veraltet document among them
// makes it true.
bool BelegPruefungViewModel::toRereadEnabled() const {
    for (const auto& e : zuLesen())
        if (e.pruefung.status != BelegPruefstatus::ungelesen) return true;
    return false;
}

// Compares by id, so the passed entry may be a copy. Each call builds the whole export list, which
// adds up when asked for row after row.
bool BelegPruefungViewModel::istImExport(const Eintrag& eintrag) const {
    for (const auto& e : exportiert())
        if (e.dokument.id == eintrag.dokument.id) return true;
    return false;
}

// Ticking only lifts an exclusion. It does not force a document in: exportierbar() still decides,
// so a document whose status is not exportable stays out.
void BelegPruefungViewModel::setIncluded(const std::string& dokumentId, bool an) {
    if (an)
        ausgenommen_.erase(dokumentId);
    else
        ausgenommen_.insert(dokumentId);
    Q_EMIT changed();
}

// Depends on status and options, not on the tick, so a document excluded by hand still offers to
// be included.
QString BelegPruefungViewModel::checkboxHelp(const Eintrag& eintrag) const {
    return exportierbar(eintrag) ? tr("Include in the export") : tr("Not exportable in its current state");
}

QString BelegPruefungViewModel::statusText(BelegPruefstatus status) {
    return QString::fromStdString(kelvane::titel(status));
}

QString BelegPruefungViewModel::statusText(const BelegPruefung& pruefung) {
    return QString::fromStdString(kelvane::titel(pruefung));
}

BelegPruefungViewModel::Color BelegPruefungViewModel::statusColor(const BelegPruefung& pruefung) {
    // Has to come before the colour by status, which would show this record in green although a
    // required value is missing.
    if (pruefung.status == BelegPruefstatus::bereit && !vollstaendig(pruefung)) return Color::orange;
    return statusColor(pruefung.status);
}

BelegPruefungViewModel::Color BelegPruefungViewModel::statusColor(BelegPruefstatus status) {
    switch (status) {
        case BelegPruefstatus::bereit: return Color::green;
        case BelegPruefstatus::veraltet:
        case BelegPruefstatus::andererFeldsatz:
        case BelegPruefstatus::ungelesen: return Color::orange;
        case BelegPruefstatus::ohneTreffer:
        case BelegPruefstatus::nichtLesbar: return Color::secondary;
    }
    return Color::secondary;
}

// The field set's own title wins. A key it does not know, or a check without a set, falls back to
// the general titles, with the settings consulted when they were given.
QString BelegPruefungViewModel::feldTitel(const std::string& key) const {
    if (feldsatz_)
        if (auto feld = feldsatz_->feld(key)) return QString::fromStdString(feld->anzeigetitel());
    return QString::fromStdString(settings_ ? Belegfelder::titel(key, *settings_) : Belegfelder::titel(key));
}

// Joins the parts that apply, cell errors first, and is empty when none does. A record with a bad
// Betrag and a missing Datum gives "Value does not fit: Betrag · Missing: Datum".
QString BelegPruefungViewModel::hinweis(const Eintrag& eintrag) const {
    auto titleList = [this](const std::vector<std::string>& keys) {
        QStringList out;
        for (const auto& key : keys) out << feldTitel(key);
        return out.join(QStringLiteral(", "));
    };
    QStringList teile;
    if (!eintrag.pruefung.zellfehler.empty())
        teile << tr("Value does not fit: %1").arg(titleList(eintrag.pruefung.zellfehler));
    if (!eintrag.pruefung.fehlendePflicht.empty())
        teile << tr("Missing: %1").arg(titleList(eintrag.pruefung.fehlendePflicht));
    if (eintrag.pruefung.nachDokumenttyp) teile << tr("read by document type");
    return teile.join(QStringLiteral(" · "));
}

// Also serves as the rule for reading a single document: nachlesen(eintrag) does nothing where
// this returns nullopt.
std::optional<QString> BelegPruefungViewModel::contextMenuEntry(const Eintrag& eintrag) {
    switch (eintrag.pruefung.status) {
        case BelegPruefstatus::nichtLesbar: return std::nullopt;
        case BelegPruefstatus::ungelesen: return tr("Read the fields of this document");
        default: return tr("Read the fields again");
    }
}

QString BelegPruefungViewModel::leerText() {
    return tr("Nothing here.");
}

// Neither a running read nor an empty list is tested here; nachlesenVisible() holds those two
// conditions for the button.
void BelegPruefungViewModel::nachlesen() {
    if (onNachlesen_) onNachlesen_(dokumenteVon(zuLesen()));
}

void BelegPruefungViewModel::nachlesen(const Eintrag& eintrag) {
    if (!contextMenuEntry(eintrag)) return;
    if (onNachlesen_) onNachlesen_({eintrag.dokument});
}

// Only passes the wish on. lauf_ stays set, and the continue button disabled with it, until the
// caller ends the run through setLauf(nullopt).
void BelegPruefungViewModel::stopRun() {
    if (onStopp_) onStopp_();
}

void BelegPruefungViewModel::proceed() {
    // Repeats the button's condition, so a call by another route also does nothing during a read
    // or with an empty export.
    if (!weiterTitel_ || !nextEnabled()) return;
    // The documents are handed over before closing is requested, so the callback has run by the
    // time a listener reacts to closeRequested(). Closing is requested even if no callback was
    // given.
    if (onWeiter_) onWeiter_(dokumenteVon(exportiert()));
    Q_EMIT closeRequested();
}

// Leaves without calling onWeiter_ or onStopp_, so closing by itself neither exports nor stops a
// read.
void BelegPruefungViewModel::schliessen() {
    Q_EMIT closeRequested();
}

}  // namespace kelvane
