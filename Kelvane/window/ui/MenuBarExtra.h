// The tray icon ("doc.viewfinder") with its menu, there while "menuBarIconEnabled" is on and
// the desktop offers a tray; added and removed as the setting changes. Without a tray there
// is nothing, and no error.
#pragma once

#include "Kelvane/ui/SettingBinding.h"
#include "Kelvane/window/ui/MenuBarModel.h"

#include <QObject>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace kelvane {

class MenuBarExtra final : public QObject {
    Q_OBJECT
public:
    //! `trayAvailable` asks the desktop (default: QSystemTrayIcon's answer).
    MenuBarExtra(SettingsStore& settings, LooseFileActivity& activity, MenuBarModel::Actions actions,
                 std::function<bool()> trayAvailable = {}, QObject* parent = nullptr);
    ~MenuBarExtra() override;
    Q_DISABLE_COPY_MOVE(MenuBarExtra)

    MenuBarModel& model() { return *model_; }
    //! The menu, rebuilt whenever what it shows changes (also while no icon shows it).
    QMenu* menu() const { return menu_.get(); }
    //! The icon while it is shown, else nullptr.
    QSystemTrayIcon* icon() const { return icon_.get(); }

private:
    void follow();
    void rebuild();
    MenuBarModel* model_;
    SettingBinding enabled_;
    std::function<bool()> trayAvailable_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

}  // namespace kelvane
