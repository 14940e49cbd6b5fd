// The menu of the tray icon: the watched folder's status, the files being processed, and
// Open Kelvane, Pause or Resume Folder Watching, Settings… and Quit Kelvane. QtCore only.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace kelvane {

class LooseFileActivity;
class SettingsStore;

class MenuBarModel final : public QObject {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openMainWindow;
        std::function<void()> openSettings;
        std::function<void()> quit;
    };
    MenuBarModel(SettingsStore& settings, LooseFileActivity& activity, Actions actions, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(MenuBarModel)

    QString statusLine() const;
    //! "3 file(s) processing…"; none while nothing is processed.
    std::optional<QString> processingLine() const;
    //! Only once a folder to watch has been chosen.
    bool showsWatchToggle() const;
    QString watchToggleTitle() const;

    void openMainWindow();
    //! Stores the opposite of what is being done now, then stops or starts watching.
    void toggleWatching();
    void openSettings();
    void quit();

Q_SIGNALS:
    void changed();

private:
    SettingsStore& settings_;
    LooseFileActivity& activity_;
    Actions actions_;
    ScopedConnection activityConnection_;
};

}  // namespace kelvane
