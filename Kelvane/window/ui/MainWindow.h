// The host of one main window: the menu bar and the main view. It owns the window's
// MainViewState, made from the scene's value, reports its window and each activation to it,
// registers it while shown (taking the saved window session when it is the first), writes
// the current target back to the scene on every change, shows the view's title line, closes
// when its store is gone and unregisters its state when closed.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "Kelvane/window/ui/MainViewModel.h"

#include <QMainWindow>

#include <memory>
#include <optional>

namespace kelvane {

class MainView;
class SceneRegistry;
class SettingsStore;
class WindowCommands;
class WindowSession;

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(MainViewModel::Services view, const std::optional<WindowTarget>& target, WindowCommands& commands,
               SceneRegistry& scenes, WindowSession& session, QWidget* parent = nullptr);
    ~MainWindow() override;
    Q_DISABLE_COPY_MOVE(MainWindow)

    MainViewState& state() { return *state_; }
    MainView& view() { return *view_; }
    //! The area the mode's content fills.
    QWidget* contentArea() const;

    //! The window a state's handle stands for (the handle is the window itself).
    static MainWindow* fromHandle(WindowHandle handle);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void writeBack();
    SceneRegistry& scenes_;
    WindowSession& session_;
    std::optional<WindowTarget> openedWith_;
    std::unique_ptr<MainViewState> state_;
    MainView* view_;
    ScopedConnection targetChanged_;
    bool registered_ = false;
};

}  // namespace kelvane
