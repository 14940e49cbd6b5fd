/*
 * Joins a window's state to its view, the scene registry and the saved session. Construction only
 * builds and connects; registration and restoring wait for the first show, and an accepted close
 * or the destructor undoes the registration. The registered_ flag keeps the two paired.
 */
#include "Kelvane/window/ui/MainWindow.h"

#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/WindowAccessor.h"
#include "Kelvane/window/WindowSession.h"
#include "Kelvane/window/ui/MainView.h"
#include "Kelvane/window/ui/WindowCommands.h"

#include <QCloseEvent>
#include <QEvent>

namespace kelvane {

// state_ is built from view.settings in the initializer list, before the body moves view into the
// MainView.
MainWindow::MainWindow(MainViewModel::Services view, const std::optional<WindowTarget>& target,
                       WindowCommands& commands, SceneRegistry& scenes, WindowSession& session, QWidget* parent)
    : QMainWindow(parent),
      scenes_(scenes),
      session_(session),
      openedWith_(target),
      state_(std::make_unique<MainViewState>(view.settings, target)) {
    setObjectName("main-window");
    commands.installMenus(*this);
    view_ = new MainView(std::move(view), *state_, this);
    setCentralWidget(view_);
    resize(MainView::idealWidth, MainView::idealHeight);
    auto title = [this] { setWindowTitle(view_->model().titleLine()); };
    // Called once by hand, since the initial title comes with no frameChanged.
    title();
    connect(&view_->model(), &MainViewModel::frameChanged, this, title);
    connect(&view_->model(), &MainViewModel::closeRequested, this, &QWidget::close);
    // The state learns its window once the view is shown in it (and applies a pending frame).
    new WindowAccessor(view_, [this](QWidget* window) { state_->setWindow(static_cast<WindowHandle>(window)); });
    targetChanged_ = ScopedConnection(state_->targetChanged, [this] { writeBack(); });
}

// Left to Qt, the child view would be deleted by the base class, after state_ and the other
// members are gone.
MainWindow::~MainWindow() {
    // The view watches the state: it goes first.
    delete view_;
    if (registered_) MainViewState::unregisterState(*state_);
}

QWidget* MainWindow::contentArea() const {
    return view_->findChild<QWidget*>("main-content");
}

MainWindow* MainWindow::fromHandle(WindowHandle handle) {
    if (!MainViewState::holdsWindow(handle)) return nullptr;
    // Goes back through QWidget*, the type the handle was made from, because a void pointer must
    // return to the same type.
    return static_cast<MainWindow*>(static_cast<QWidget*>(const_cast<void*>(handle)));
}

void MainWindow::writeBack() {
    scenes_.setValue(this, state_->currentTarget());
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Show events also come when a hidden window reappears; those must not restore the session
    // again.
    if (registered_) return;
    registered_ = true;
    MainViewState::registerState(*state_);
    // The callback captures the registry rather than this window, so it does not depend on the
    // window's lifetime.
    SceneRegistry& scenes = scenes_;
    session_.restore(*state_, openedWith_, [&scenes](const WindowTarget& target) { scenes.open("main", target); });
    // A show after a close hands restore() this target, not the constructor's.
    openedWith_ = state_->currentTarget();
    writeBack();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    // The base class decides first: a refused close leaves the state registered.
    if (event->isAccepted() && registered_) {
        registered_ = false;
        MainViewState::unregisterState(*state_);
    }
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // ActivationChange is sent on gaining and on losing activation; only the gain counts.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) state_->windowBecameKey();
}

}  // namespace kelvane
