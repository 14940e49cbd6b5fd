/*
 * Keeps the edited values in memory and tells its listeners when they change; the Feldsatz passed
 * in is only read. Each setter finds its row by id, writes the value and emits changed, while
 * adding, moving and removing rows emit zeilenChanged instead, so a listener can tell new values
 * from a new list. Problems and duplicate keys aren't stored but worked out from the rows on each
 * call, so they can't go stale. sichern relies on the same check, then builds a fresh Feldsatz,
 * hands it over and asks to be closed.
 */
#include "Kelvane/knowledge/ui/FeldsatzEditorViewModel.h"

#include <QStringList>

#include <algorithm>

namespace kelvane {

namespace {

// The tab is named separately because Unicode classes it as a control character, not as a space
// separator. The no-break space does belong to the separators and is dropped too.
bool istLeerzeichen(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Each code unit is tested on its own, so a carriage return followed by a line feed counts as two
// breaks and both are stripped.
bool isLineBreak(QChar c) {
    switch (c.unicode()) {
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x85:
        case 0x2028:
        case 0x2029: return true;
        default: return false;
    }
}

std::string trimmedStd(const std::string& text, bool lineBreaks = false) {
    return FeldsatzEditorViewModel::trimmed(QString::fromStdString(text), lineBreaks).toStdString();
}

}  // namespace

// Moves inwards from both ends and leaves blanks inside the text alone. For "\t Car \n" the result
// is "Car" with lineBreaks; without it the final break stops the search and "Car \n" remains. Text
// of blanks only ends with anfang equal to ende and gives an empty string.
QString FeldsatzEditorViewModel::trimmed(const QString& text, bool lineBreaks) {
    auto drop = [&](QChar c) { return istLeerzeichen(c) || (lineBreaks && isLineBreak(c)); };
    qsizetype anfang = 0;
    qsizetype ende = text.size();
    while (anfang < ende && drop(text[anfang])) ++anfang;
    while (ende > anfang && drop(text[ende - 1])) --ende;
    return text.mid(anfang, ende - anfang);
}

FeldsatzEditorViewModel::FeldsatzEditorViewModel(const Feldsatz& satz, bool istNeu, std::optional<QString> hinweis,
                                                 OnSave onSave, QObject* parent)
    : QObject(parent),
      id_(satz.id),
      eingebaut_(satz.eingebaut),
      istNeu_(istNeu),
      hinweis_(std::move(hinweis)),
      onSave_(std::move(onSave)),
      name_(QString::fromStdString(satz.name)),
      zweck_(QString::fromStdString(satz.zweck)) {
    // Existing fields don't follow their title: rewording the title of a stored column must not
    // change the key its data is kept under. Each row gets a fresh id for this session, since keys
    // may be empty or repeated while editing.
    for (const auto& feld : satz.felder) zeilen_.push_back({QUuid::createUuid(), feld, false});
}

QString FeldsatzEditorViewModel::titel() const {
    return istNeu_ ? tr("New Field Set") : tr("Edit Field Set");
}

void FeldsatzEditorViewModel::setName(const QString& name) {
    name_ = name;
    Q_EMIT changed();
}

void FeldsatzEditorViewModel::setZweck(const QString& zweck) {
    zweck_ = zweck;
    Q_EMIT changed();
}

// The pointer leads into zeilen_ and is valid only until rows are added, moved or removed. The
// setters finish with it before they emit.
FeldsatzEditorViewModel::Zeile* FeldsatzEditorViewModel::findRow(const QUuid& id) {
    auto it = std::find_if(zeilen_.begin(), zeilen_.end(), [&](const Zeile& z) { return z.id == id; });
    return it == zeilen_.end() ? nullptr : &*it;
}

const FeldsatzEditorViewModel::Zeile* FeldsatzEditorViewModel::zeile(const QUuid& id) const {
    // findRow only reads the list, so the cast merely saves a second copy of the search; the
    // result goes out as const again.
    return const_cast<FeldsatzEditorViewModel*>(this)->findRow(id);
}

// A result of 0 doesn't prove that the row exists; zeile tells a missing row from the first one.
int FeldsatzEditorViewModel::index(const QUuid& id) const {
    auto it = std::find_if(zeilen_.begin(), zeilen_.end(), [&](const Zeile& z) { return z.id == id; });
    return it == zeilen_.end() ? 0 : static_cast<int>(it - zeilen_.begin());
}

void FeldsatzEditorViewModel::setTitel(const QUuid& id, const QString& titel) {
    Zeile* z = findRow(id);
    if (!z) return;
    z->feld.titel = titel.toStdString();
    // The key is derived before changed goes out, so listeners see the new title and its key
    // together.
    if (z->schluesselFolgtTitel) z->feld.schluessel = Feldsatzfeld::keyFrom(z->feld.titel);
    Q_EMIT changed();
}

void FeldsatzEditorViewModel::setSchluessel(const QUuid& id, const QString& eingabe) {
    Zeile* z = findRow(id);
    if (!z) return;
    QString without = eingabe;
    without.remove(QLatin1Char(' '));
    z->feld.schluessel = without.toStdString();
    // Any typed key ends the link to the title, and clearing the field restores it.
    z->schluesselFolgtTitel = eingabe.isEmpty();
    Q_EMIT changed();
}

void FeldsatzEditorViewModel::setArt(const QUuid& id, Feldsatzfeld::Art art) {
    if (Zeile* z = findRow(id)) {
        z->feld.art = art;
        Q_EMIT changed();
    }
}

void FeldsatzEditorViewModel::setPflicht(const QUuid& id, bool pflicht) {
    if (Zeile* z = findRow(id)) {
        z->feld.pflicht = pflicht;
        Q_EMIT changed();
    }
}

void FeldsatzEditorViewModel::setHinweis(const QUuid& id, const QString& hinweis) {
    if (Zeile* z = findRow(id)) {
        z->feld.hinweis = hinweis.toStdString();
        Q_EMIT changed();
    }
}

// Unlike rows loaded from a Feldsatz, a new row starts with its key following the title.
QUuid FeldsatzEditorViewModel::appendField() {
    Zeile z{QUuid::createUuid(), Feldsatzfeld{}, true};
    zeilen_.push_back(z);
    // Must be set before zeilenChanged, because a directly connected listener reads fokus while it
    // rebuilds its rows.
    fokus_ = z.id;
    Q_EMIT zeilenChanged();
    Q_EMIT fokusChanged();
    return z.id;
}

// With three rows, index 2 and um -1 swap the last two; index 0 and um -1 give the target -1, and
// nothing happens or is emitted.
void FeldsatzEditorViewModel::verschieben(int index, int um) {
    const int ziel = index + um;
    const int n = static_cast<int>(zeilen_.size());
    if (index < 0 || index >= n || ziel < 0 || ziel >= n) return;
    std::swap(zeilen_[static_cast<std::size_t>(index)], zeilen_[static_cast<std::size_t>(ziel)]);
    Q_EMIT zeilenChanged();
}

void FeldsatzEditorViewModel::entfernen(const QUuid& id) {
    const auto vorher = zeilen_.size();
    std::erase_if(zeilen_, [&](const Zeile& z) { return z.id == id; });
    // An unknown id leaves the size as it was, so no needless rebuild is triggered.
    if (zeilen_.size() != vorher) Q_EMIT zeilenChanged();
}

// Empty keys are skipped, since several unfinished rows aren't duplicates of each other. The keys
// date, total, date give only date: its second insert into gesehen fails and puts it into doppelt,
// and a third use would add nothing more.
std::set<std::string> FeldsatzEditorViewModel::schluesselDoppelt() const {
    std::set<std::string> gesehen;
    std::set<std::string> doppelt;
    for (const auto& z : zeilen_) {
        const std::string key = trimmedStd(z.feld.schluessel);
        if (key.empty()) continue;
        if (!gesehen.insert(key).second) doppelt.insert(key);
    }
    return doppelt;
}

bool FeldsatzEditorViewModel::istDoppelt(const Zeile& zeile) const {
    return schluesselDoppelt().count(zeile.feld.schluessel) > 0;
}

// The order of the checks decides which message the user sees first. Missing keys come before
// duplicates, so by the time keys are compared each row has one.
std::optional<QString> FeldsatzEditorViewModel::fehler() const {
    if (trimmed(name_).isEmpty()) return tr("The field set needs a name.");
    if (zeilen_.empty()) return tr("Add at least one field.");
    for (const auto& z : zeilen_)
        if (trimmedStd(z.feld.schluessel).empty()) return tr("Every field needs a key.");
    const auto doppelt = schluesselDoppelt();
    if (!doppelt.empty()) {
        QStringList keys;
        for (const auto& key : doppelt) keys << QString::fromStdString(key);  // std::set: sorted
        return tr("Key used twice: %1").arg(keys.join(QStringLiteral(", ")));
    }
    for (const auto& z : zeilen_)
        if (z.feld.schluessel.starts_with('_'))
            return tr("Keys must not start with an underscore – those are the fixed columns.");
    return std::nullopt;
}

QString FeldsatzEditorViewModel::fieldsHeader() const {
    return tr("Fields (%1)").arg(zeilen_.size()).toUpper();
}

bool FeldsatzEditorViewModel::sichern() {
    // Checked here as well as through the disabled Save button, because sichern can be called
    // directly on the model.
    if (fehler()) return false;
    Feldsatz satz;
    satz.id = id_;
    satz.name = trimmed(name_).toStdString();
    // Purpose and hints also lose line breaks at their ends, while breaks inside the text stay.
    satz.zweck = trimmed(zweck_, true).toStdString();
    satz.eingebaut = eingebaut_;
    for (const auto& z : zeilen_)
        satz.felder.emplace_back(trimmedStd(z.feld.schluessel), trimmedStd(z.feld.titel), z.feld.art,
                                 trimmedStd(z.feld.hinweis, true), z.feld.pflicht);
    // The receiver gets the set before closing is requested, so it has the result by the time the
    // sheet goes away. The reference is to a local object: whoever wants to keep it must copy it.
    if (onSave_) onSave_(satz);
    Q_EMIT closeRequested();
    return true;
}

QString FeldsatzEditorViewModel::beschreibung() {
    return tr(
        "A field set is the column list of a table built from many documents – regardless of their document "
        "type. Every document of a knowledge store that uses this set is read against exactly these fields.");
}

QString FeldsatzEditorViewModel::leerText() {
    return tr(
        "No fields yet. Add the columns the table should have – typically a date, a counterpart, a kind, "
        "amounts.");
}

// Standing footer text; the sheet shows it only while fehler returns nothing.
QString FeldsatzEditorViewModel::fussText() {
    return tr(
        "Required fields decide whether a document belongs to this table: a document that states none of them "
        "counts as “no match” in the check before the export.");
}

// Describes what setTitel and setSchluessel do, so a change to how keys follow titles has to be
// reflected here.
QString FeldsatzEditorViewModel::keyHelp() {
    return tr(
        "Key of the column in the data, English camelCase; with a dot for groups (issuer.name). Follows the "
        "title until you change it.");
}

QString FeldsatzEditorViewModel::requiredHelp() {
    return tr("A document that states none of the required fields does not belong to this table.");
}

}  // namespace kelvane
