/*
 * Carries a reading from construction to a stored rule. shown seeds the name, setName changes it,
 * and sichere, guarded by canSave, builds the rule and hands it to the store. The view learns of
 * new state through changed and is asked to close through schliessen, whether or not the write
 * succeeded.
 */
#include "Kelvane/editors/doctypes/ui/DokumenttypAusAuslesungViewModel.h"

#include "KelvaneCore/documents/Dokumenttypvorschlag.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/TextEnds.h"
#include "content/defaults/TagRulesStore.h"
#include "KelvaneCore/services/TextFolding.h"

namespace kelvane {
namespace {

QStringList asQt(const std::vector<std::string>& items) {
    QStringList out;
    for (const auto& item : items) out.push_back(QString::fromStdString(item));
    return out;
}

}  // namespace

DokumenttypAusAuslesungViewModel::DokumenttypAusAuslesungViewModel(nlohmann::json daten, QString vorschlagName,
                                                                   TagRulesStore& store, LogManager& log,
                                                                   QObject* parent)
    : QObject(parent), daten_(std::move(daten)), vorschlagName_(std::move(vorschlagName)), store_(store), log_(log) {}

void DokumenttypAusAuslesungViewModel::setName(const QString& name) {
    // Equal text emits nothing, so a view that writes the model's name back into its field ends
    // the round here.
    if (name == name_) return;
    name_ = name;
    Q_EMIT changed();
}

void DokumenttypAusAuslesungViewModel::shown() {
    // Only the first call may fill in the suggestion; a name the user has cleared stays empty when
    // the sheet is shown again.
    if (shown_) return;
    shown_ = true;
    if (name_.isEmpty()) setName(vorschlagName_);
}

bool DokumenttypAusAuslesungViewModel::canSave() const {
    return !gesichert_ && !trimmedWhiteSpace(name_.toStdString()).empty();
}

QStringList DokumenttypAusAuslesungViewModel::felder() const {
    return asQt(Dokumenttypvorschlag::kopffelder(daten_));
}

std::optional<QStringList> DokumenttypAusAuslesungViewModel::spalten() const {
    auto zeilen = Dokumenttypvorschlag::zeilenfelder(daten_);
    // nullopt is passed on and not turned into an empty list, so a caller can tell the two apart.
    if (!zeilen) return std::nullopt;
    return asQt(*zeilen);
}

QString DokumenttypAusAuslesungViewModel::liste(const QStringList& names) {
    return names.join(QString::fromUtf8(" \xC2\xB7 "));
}

void DokumenttypAusAuslesungViewModel::sichere() {
    if (!canSave()) return;
    // First, so that a second press finds the sheet saved.
    gesichert_ = true;
    Q_EMIT changed();
    const std::string name = name_.toStdString();
    const TagRule typ = Dokumenttypvorschlag::typ(daten_, name);
    // Starts false, so the write counts as failed unless update reports success.
    bool saved = false;
    store_.update([&typ](std::vector<TagRule>& regeln) { regeln.push_back(typ); }, &saved);
    if (!saved) {
        log_.log(tr("The document type could not be saved: the settings file could not be written.").toStdString(),
                 LogLevel::error);
        Q_EMIT schliessen();
        return;
    }
    log_.log(tr("Document type \"%1\" created from a reading.")
                 .arg(QString::fromStdString(trimmedWhiteSpace(name)))
                 .toStdString(),
             LogLevel::success);
    Q_EMIT schliessen();
}

}  // namespace kelvane
