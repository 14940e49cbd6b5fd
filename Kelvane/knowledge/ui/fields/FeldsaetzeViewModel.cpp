/*
 * Holds the list of field sets and up to three pending matters: the set being edited, the re-read
 * question and the delete question. Methods change this state first and emit afterwards, so a
 * listener that reads the model or calls back into it sees the new state. Changes go through
 * FeldsatzStore and are followed by laden(), which reads the list back instead of patching it.
 * Saving changed fields also starts a search for documents read with the old ones, and its result
 * raises the re-read question.
 */
#include "Kelvane/knowledge/ui/fields/FeldsaetzeViewModel.h"

#include "Kelvane/settingsstate/LaterQuestions.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/receipts/FeldsatzStore.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "Kelvane/ui/Plural.h"

#include <QUuid>

#include <algorithm>
#include <set>

namespace kelvane {

namespace {

// The functions hold a reference to the manager and projectsChanged points into it, so the manager
// must outlive each model built on them.
FeldsaetzeViewModel::Services vonManager(KnowledgeBaseManager& manager) {
    FeldsaetzeViewModel::Services d;
    d.projects = [&manager] { return manager.projects.get(); };
    d.belegDokumente = [&manager](const std::string& id) { return manager.belegDokumente(id); };
    d.belegNachlesen = [&manager](std::vector<KBDocument> documents) { manager.belegNachlesen(std::move(documents)); };
    d.projectsChanged = &manager.projects.changed;
    return d;
}

}  // namespace

FeldsaetzeViewModel::FeldsaetzeViewModel(SettingsStore& settings, KnowledgeBaseManager& manager, QObject* parent)
    : FeldsaetzeViewModel(settings, vonManager(manager), ThreadPool::shared(), MainExecutor::shared(), parent) {}

FeldsaetzeViewModel::FeldsaetzeViewModel(SettingsStore& settings, Services services, Executor& worker, Executor& main,
                                         QObject* parent)
    : QObject(parent), settings_(settings), services_(std::move(services)), suche_(worker, main) {
    // Fills the list before anyone can be connected; the signal sent here reaches no one, and a
    // view has to read liste() itself at first.
    laden();
    observer_ = NotificationCenter::shared().observe(FeldsatzStore::geaendert,
                                                     [this](const NotificationCenter::Object&) { laden(); });
    // A changed project affects only the names shown as users, so the sets are not loaded again.
    // The signal is optional and may be null.
    if (services_.projectsChanged)
        projects_ = ScopedConnection(*services_.projectsChanged, [this] { Q_EMIT listeChanged(); });
}

FeldsaetzeViewModel::~FeldsaetzeViewModel() {
    // The observer's callback holds this and must not outlast the model.
    NotificationCenter::shared().remove(observer_);
}

void FeldsaetzeViewModel::laden() {
    liste_ = FeldsatzStore::load(settings_);
    Q_EMIT listeChanged();
}

// Turns the ids of the stores using the set into names; an id without a matching project is left
// out, and without a projects service the result is empty. Names are composed to NFC first, so
// that an accented letter sorts the same however it was typed. The order is by code point, not by
// language: "Zoo", "apfel", "Ärzte".
QStringList FeldsaetzeViewModel::speicherNamen(const Feldsatz& satz) const {
    const auto ids = FeldsatzStore::speicher(satz.id, settings_);
    const std::set<std::string> wanted(ids.begin(), ids.end());
    std::vector<std::string> names;
    if (services_.projects)
        for (const auto& project : services_.projects())
            if (wanted.count(project.id))
                names.push_back(
                    QString::fromStdString(project.name).normalized(QString::NormalizationForm_C).toStdString());
    // UTF-8 byte order is code-point order.
    std::stable_sort(names.begin(), names.end());
    QStringList out;
    for (const auto& name : names) out << QString::fromStdString(name);
    return out;
}

// Joins the fields in their stored order and marks required ones with a star, for example "Date *
// · Total".
QString FeldsaetzeViewModel::felderText(const Feldsatz& satz) {
    QStringList teile;
    for (const auto& feld : satz.felder)
        teile << QString::fromStdString(feld.anzeigetitel()) + (feld.pflicht ? QStringLiteral(" *") : QString());
    return teile.join(QStringLiteral(" · "));
}

QString FeldsaetzeViewModel::usedByText(const Feldsatz& satz) const {
    const QStringList names = speicherNamen(satz);
    return names.isEmpty() ? QStringLiteral("–") : names.join(QStringLiteral(", "));
}

std::string FeldsaetzeViewModel::newId() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

// Sets the target for the editor and replaces one already set. Nothing is stored until
// gespeichert() is called.
void FeldsaetzeViewModel::oeffnen(Feldsatz satz, bool istNeu) {
    ziel_ = Ziel{std::move(satz), istNeu};
    Q_EMIT zielChanged();
}

// The id is given out before editing, so the set already has its identity when it is saved.
void FeldsaetzeViewModel::neu() {
    Feldsatz satz;
    satz.id = newId();
    oeffnen(std::move(satz), true);
}

// The fresh id keeps the result apart from the template and lets the same template be added more
// than once.
void FeldsaetzeViewModel::fromTemplate(const Feldsatz& vorlage) {
    Feldsatz satz = vorlage;
    satz.id = newId();
    satz.eingebaut = false;
    oeffnen(std::move(satz), true);
}

void FeldsaetzeViewModel::duplicate(const Feldsatz& original) {
    Feldsatz satz = original;
    satz.id = newId();
    satz.name = tr("%1 (copy)").arg(QString::fromStdString(original.name)).toStdString();
    satz.eingebaut = false;
    // A built-in set's fields take their titles from the standard list: the copy, an own set
    // the user edits, carries them written out, so no column of it comes without a title.
    for (auto& feld : satz.felder) feld.titel = feld.anzeigetitel();
    oeffnen(std::move(satz), true);
}

void FeldsaetzeViewModel::bearbeiten(const Feldsatz& satz) {
    oeffnen(satz, false);
}

void FeldsaetzeViewModel::editorClosed() {
    // Closing the editor in answer to zielChanged can lead back here; the check ends that loop.
    if (!ziel_) return;
    ziel_.reset();
    Q_EMIT zielChanged();
}

// Stores the set and, if an existing one changed, looks for documents to read again. A new set,
// one not in the list before, or one with an unchanged fingerprint needs no search.
void FeldsaetzeViewModel::gespeichert(const Feldsatz& satz, bool istNeu) {
    std::optional<Feldsatz> vorher;
    auto it = std::find_if(liste_.begin(), liste_.end(), [&](const Feldsatz& s) { return s.id == satz.id; });
    // The earlier version has to be copied before laden(), which replaces the list and invalidates
    // the iterator.
    if (it != liste_.end()) vorher = *it;
    FeldsatzStore::speichern(satz, settings_);
    laden();
    if (istNeu || !vorher || vorher->fingerabdruck() == satz.fingerabdruck()) return;
    if (!services_.belegDokumente) return;
    auto lookup = services_.belegDokumente;
    const std::string id = satz.id;
    // The lookup gets copies of the function and the id, not this, so it touches no state of the
    // model. An empty result raises no question.
    suche_.run(
        std::to_string(++searchCount_), [lookup, id] { return lookup(id); },
        [this, satz](std::vector<KBDocument> dokumente) {
            if (dokumente.empty()) return;
            nachleseFrage_ = NachleseFrage{satz, std::move(dokumente)};
            Q_EMIT nachleseFrageChanged();
        });
}

QString FeldsaetzeViewModel::nachleseTitle() const {
    return nachleseFrage_ ? nachleseTitle(*nachleseFrage_) : QString();
}

QString FeldsaetzeViewModel::nachleseText() const {
    return nachleseFrage_ ? nachleseText(*nachleseFrage_) : QString();
}

// The count is filled in first and the name last, so a "%1" within a set's name is not taken for a
// placeholder.
QString FeldsaetzeViewModel::nachleseTitle(const NachleseFrage& frage) {
    return tr("Read %1 of field set “%2” again?")
        .arg(counted(static_cast<qlonglong>(frage.dokumente.size()), tr("document"), tr("documents")))
        .arg(QString::fromStdString(frage.feldsatz.name));
}

QString FeldsaetzeViewModel::nachleseText(const NachleseFrage& frage) {
    const auto n = frage.dokumente.size();
    return pluralForm(static_cast<qlonglong>(n),
                      tr("It was read with the previous fields of this set. Reading it again takes %1 model call. "
                         "Until then the check before the export marks it as read with an older version."),
                      tr("They were read with the previous fields of this set. Reading them again takes %1 model "
                         "calls. Until then the check before the export marks them as read with an older version."))
        .arg(n);
}

// The documents are moved out before the question is cleared, and the id is used before that.
// Clearing and emitting come before the reading starts, so the box closes first and its later()
// finds no question.
void FeldsaetzeViewModel::rereadNow() {
    if (!nachleseFrage_) return;
    LaterQuestions(settings_).answered({LaterQuestion::Kind::fieldSet, nachleseFrage_->feldsatz.id});
    auto dokumente = std::move(nachleseFrage_->dokumente);
    nachleseFrage_.reset();
    Q_EMIT nachleseFrageChanged();
    if (services_.belegNachlesen) services_.belegNachlesen(std::move(dokumente));
}

// Reached from the button and again when the box finishes; the check lets only the first call
// record the postponement.
void FeldsaetzeViewModel::later() {
    if (!nachleseFrage_) return;
    // Asked again at the next start.
    LaterQuestions(settings_).later({LaterQuestion::Kind::fieldSet, nachleseFrage_->feldsatz.id});
    nachleseFrage_.reset();
    Q_EMIT nachleseFrageChanged();
}

// Keeps a copy and only asks; the store is untouched until deleteConfirmed().
void FeldsaetzeViewModel::askDelete(const Feldsatz& satz) {
    loeschFrage_ = satz;
    Q_EMIT loeschFrageChanged();
}

QString FeldsaetzeViewModel::deleteTitle() const {
    return tr("Delete field set “%1”?").arg(loeschFrage_ ? QString::fromStdString(loeschFrage_->name) : QString());
}

// The users are looked up at the time of the call, so the warning names the stores that use the
// set then.
QString FeldsaetzeViewModel::deleteText() const {
    const QStringList names = loeschFrage_ ? speicherNamen(*loeschFrage_) : QStringList();
    if (names.isEmpty()) return tr("Fields already read stay with the documents; only the set and its check are gone.");
    return tr("Used by %1 – these knowledge stores fall back to reading by document type. Fields already read stay "
              "with the documents.")
        .arg(names.join(QStringLiteral(", ")));
}

void FeldsaetzeViewModel::deleteConfirmed() {
    if (!loeschFrage_) return;
    // The id must be saved before the reset destroys the set. As the question is gone before the
    // signal, the closing box's deleteCancelled() has no effect.
    const std::string id = loeschFrage_->id;
    loeschFrage_.reset();
    Q_EMIT loeschFrageChanged();
    FeldsatzStore::loeschen(id, settings_);
    laden();
}

void FeldsaetzeViewModel::deleteCancelled() {
    if (!loeschFrage_) return;
    loeschFrage_.reset();
    Q_EMIT loeschFrageChanged();
}

// This and the texts below are static because they depend on the translation alone, not on a
// model's state.
QString FeldsaetzeViewModel::titel() {
    return tr("Field Sets");
}

QString FeldsaetzeViewModel::erklaerung() {
    return tr(
        "A field set is the column list of a table that is built from many documents – receipts for the "
        "accountant, everything about a vehicle, a person's health records. A knowledge store that uses a "
        "field set reads every document against exactly these fields, whatever its document type; the check "
        "before the export then tells which documents are ready, which must be read again and which do not "
        "belong. Choose the field set in the knowledge store's settings.");
}

QString FeldsaetzeViewModel::leerText() {
    return tr("No field sets. Add one or start from a template.");
}

QString FeldsaetzeViewModel::proposalHint() {
    return tr("Proposals from your own documents: in the knowledge store's settings under “Document Fields”.");
}

}  // namespace kelvane
