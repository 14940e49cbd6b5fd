// The Filing page: what else happens to loose files besides renaming and tagging (the
// sidecar file, the notification), the watched folder with its target, the tray and the
// autostart entry. The page keeps no copy of the monitor's state; it redraws whenever the
// monitor or a bound setting changes.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"
#include "KelvaneCore/services/Signal.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QButtonGroup;
class QLabel;
class QCheckBox;
class QPushButton;

namespace kelvane {

class LogManager;
class SettingsPageRegistry;
class SettingsViewState;
class MiddleElidedLabel;
class WatchFolderMonitor;

//! What the page drives of the watched-folder monitor.
class WatchFolderControl {
public:
    virtual ~WatchFolderControl() = default;
    virtual bool isWatching() const = 0;
    virtual std::optional<std::string> folderDisplayPath() const = 0;
    virtual std::optional<std::string> outputFolderDisplayPath() const = 0;
    virtual std::optional<std::string> lastError() const = 0;
    virtual void selectFolder(const std::filesystem::path& folder) = 0;
    virtual void selectOutputFolder(const std::filesystem::path& folder) = 0;
    virtual void clearOutputFolder() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    //! After any of the values above changed, on the main executor.
    Signal<> changed;
};

//! The application's monitor behind that seam.
class MonitorWatchControl final : public WatchFolderControl {
public:
    explicit MonitorWatchControl(WatchFolderMonitor& monitor);
    bool isWatching() const override;
    std::optional<std::string> folderDisplayPath() const override;
    std::optional<std::string> outputFolderDisplayPath() const override;
    std::optional<std::string> lastError() const override;
    void selectFolder(const std::filesystem::path& folder) override;
    void selectOutputFolder(const std::filesystem::path& folder) override;
    void clearOutputFolder() override;
    void start() override;
    void stop() override;

private:
    WatchFolderMonitor& monitor_;
    ScopedConnection forward_;
};

class FilingPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FilingPage)

public:
    struct Services {
        WatchFolderControl& monitor;
        LogManager& log;
        //! The autostart entry's state, and switching it (nothing on success, else the sentence).
        std::function<bool()> loginEnabled;
        std::function<std::optional<std::string>(bool)> setLogin;
        //! The folder "~" stands for.
        std::string home;
    };

    FilingPage(SettingsViewState& view, Services services, QWidget* parent = nullptr);
    ~FilingPage() override;
    //! The page on the shared monitor, log and the real autostart entry.
    static void registerPage(SettingsPageRegistry& pages);

    //! `path` with a leading `home` replaced by "~".
    static std::string tildePath(const std::string& path, const std::string& home);

    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void watchToggled(bool on);
    void chooseWatchFolder();
    void chooseOutputFolder();
    void loginToggled(bool on);
    void syncLogin();

    SettingsViewState& view_;
    Services services_;
    ScopedConnection monitorChanged_;
    QButtonGroup* sidecar_;
    QCheckBox* notifications_;
    QCheckBox* watch_;
    MiddleElidedLabel* folder_;
    QWidget* targetRow_;
    MiddleElidedLabel* target_;
    QPushButton* removeTarget_;
    QLabel* error_;
    QCheckBox* trayIcon_;
    QCheckBox* trayOnly_;
    QCheckBox* login_;
};

}  // namespace kelvane
