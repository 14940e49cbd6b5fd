// The host of one main window: the menu bar and a content area the main view fills. It owns
// the window's MainViewState, made from the scene's value, reports its window and each
// activation to it, registers it while shown, writes the current target back to the scene
// on every change and unregisters it when closed.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"
#include "Kelvane/window/MainViewState.h"

#include <QMainWindow>

#include <memory>
#include <optional>

namespace kelvane {

class SceneRegistry;
class SettingsStore;
class WindowCommands;

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(SettingsStore& settings, const std::optional<WindowTarget>& target, WindowCommands& commands,
               SceneRegistry& scenes, QWidget* parent = nullptr);
    ~MainWindow() override;
    Q_DISABLE_COPY_MOVE(MainWindow)

    MainViewState& state() { return *state_; }
    //! The area the main view fills.
    QWidget* contentArea() const { return content_; }

    //! The window a state's handle stands for (the handle is the window itself).
    static MainWindow* fromHandle(WindowHandle handle);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void writeBack();
    SceneRegistry& scenes_;
    std::unique_ptr<MainViewState> state_;
    QWidget* content_;
    ScopedConnection targetChanged_;
    bool registered_ = false;
};

}  // namespace kelvane
