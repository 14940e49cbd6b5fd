/*
 * Turns the updater's state and the interface language into the texts and flags of the updates
 * page. Nothing is cached: each getter asks the updater or the setting again, and a null updater
 * gives fixed answers instead. The changed signal tells the page to read everything anew.
 */
#include "Kelvane/settings/ui/UpdatesPageModel.h"

#include "Kelvane/settings/LanguageModelRules.h"
#include "Kelvane/shelllib/UpdaterService.h"
#include "KelvaneCore/services/SettingsKeys.h"

namespace kelvane {

UpdatesPageModel::UpdatesPageModel(SettingsStore& settings, UpdaterService* updater,
                                   std::function<AppLanguage()> language, QObject* parent)
    : QObject(parent),
      updater_(updater),
      language_(std::move(language)),
      supportAddress_(settings, std::string(SettingsKeys::supportEmailAddress), "", this) {
    // A new support address alters the note, so it is passed on as a change of the whole model.
    connect(&supportAddress_, &SettingBinding::changed, this, &UpdatesPageModel::changed);
}

bool UpdatesPageModel::automatic() const {
    return updater_ && updater_->automatisch();
}

void UpdatesPageModel::setAutomatic(bool on) {
    if (!updater_) return;
    updater_->setAutomatisch(on);
    Q_EMIT changed();
}

QString UpdatesPageModel::versionText() const {
    return tr("Version %1").arg(updater_ ? QString::fromStdString(updater_->fassung()) : QStringLiteral("?"));
}

QString UpdatesPageModel::lastCheckedText() const {
    // A missing updater and an updater without a check so far both end in the same text.
    const auto last = updater_ ? updater_->letztePruefung() : std::nullopt;
    if (!last) return tr("Never checked");
    return tr("Last checked %1").arg(QString::fromStdString(LanguageModelRules::mediumDateShortTime(*last)));
}

bool UpdatesPageModel::checkEnabled() const {
    return updater_ && updater_->istEingerichtet() && updater_->kannPruefen();
}

void UpdatesPageModel::checkNow() {
    // Tested again at the press, since the button's enabled state may be up to a second old.
    if (!checkEnabled()) return;
    updater_->jetztPruefen();
    Q_EMIT changed();
}

std::optional<QString> UpdatesPageModel::translationNote() const {
    if (!language_().isMachineTranslated()) return std::nullopt;
    const QString address = supportAddress_.text().trimmed();
    const QString note =
        tr("This translation was created using AI tools and may contain inaccuracies. Native "
           "support is available in English and German");
    // An address of spaces only is trimmed to nothing, and the sentence then ends after "German"
    // with a full stop; otherwise " at" and the address come before it.
    return address.isEmpty() ? note + QStringLiteral(".") : note + tr(" at %1").arg(address) + QStringLiteral(".");
}

}  // namespace kelvane
