// What closing the program's last window does on this desktop. While "menuBarOnlyMode" is on
// and the tray icon shows (so "menuBarIconEnabled" is on and the desktop has a tray), the
// program keeps running in the tray; otherwise it quits, as programs here do. A window counts
// while it is a visible top-level window of its own (sheets and popups go with their window).
#pragma once

#include <QObject>

#include <functional>

namespace kelvane {

class GuiShell;
class SettingsStore;

class LastWindowClose final : public QObject {
    Q_OBJECT
public:
    //! `trayShown` says whether the tray icon shows now; `quit` ends the program.
    LastWindowClose(SettingsStore& settings, std::function<bool()> trayShown, std::function<void()> quit,
                    QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(LastWindowClose)

    //! Runs before each window of its own closes, while it is still open (the window session
    //! is saved there: once the last one closed, no window is left to save).
    void setBeforeClose(std::function<void()> beforeClose) { beforeClose_ = std::move(beforeClose); }

    //! Watches the windows of the shell's run: its tray icon, its Quit, and saves the window
    //! session before each closes.
    static LastWindowClose* install(GuiShell& shell, SettingsStore& settings);

    //! Whether the program stays in the tray once no window is left.
    static bool keepsRunning(const SettingsStore& settings, bool trayShown);
    //! Whether a window of the program is still open.
    static bool anyWindowOpen();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void check();

    SettingsStore& settings_;
    std::function<bool()> trayShown_;
    std::function<void()> quit_;
    std::function<void()> beforeClose_;
    bool checkQueued_ = false;
};

}  // namespace kelvane
