// The Updates page without its widgets: the automatic-check switch, the version and last
// check, whether "Check Now" can be pressed (read anew at every call) and the note for
// machine-translated interface languages.
#pragma once

#include "Kelvane/ui/SettingBinding.h"
#include "content/defaults/AppLanguage.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kelvane {

class SettingsStore;
class UpdaterService;

class UpdatesPageModel final : public QObject {
    Q_OBJECT
public:
    //! Without an updater the build is treated as not set up for updates.
    UpdatesPageModel(SettingsStore& settings, UpdaterService* updater,
                     std::function<AppLanguage()> language = &AppLanguage::current, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(UpdatesPageModel)

    bool automatic() const;
    void setAutomatic(bool on);
    QString versionText() const;
    QString lastCheckedText() const;
    bool checkEnabled() const;
    void checkNow();
    //! Only for machine-translated languages.
    std::optional<QString> translationNote() const;

Q_SIGNALS:
    void changed();

private:
    UpdaterService* updater_;
    std::function<AppLanguage()> language_;
    SettingBinding supportAddress_;
};

}  // namespace kelvane
