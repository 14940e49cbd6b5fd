#include "Kelvane/window/ui/MainWindow.h"

#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "Kelvane/window/ui/WindowCommands.h"

#include <QCloseEvent>
#include <QEvent>
#include <QVBoxLayout>

namespace kelvane {

MainWindow::MainWindow(SettingsStore& settings, const std::optional<WindowTarget>& target, WindowCommands& commands,
                       SceneRegistry& scenes, QWidget* parent)
    : QMainWindow(parent), scenes_(scenes), state_(std::make_unique<MainViewState>(settings, target)) {
    setObjectName("main-window");
    setWindowTitle(tr("Kelvane"));
    commands.installMenus(*this);
    content_ = new QWidget(this);
    content_->setObjectName("main-content");
    auto* layout = new QVBoxLayout(content_);
    layout->setContentsMargins(0, 0, 0, 0);
    // The overview is a new window's first page; until it exists the registry's neutral view
    // says so instead of an empty window.
    layout->addWidget(ViewRegistry::shared().make("dashboard", ViewContext{content_, state_.get()}));
    setCentralWidget(content_);
    resize(1100, 720);
    // The window is known from the start: it is this widget.
    state_->setWindow(static_cast<WindowHandle>(static_cast<QWidget*>(this)));
    targetChanged_ = ScopedConnection(state_->targetChanged, [this] { writeBack(); });
}

MainWindow::~MainWindow() {
    if (registered_) MainViewState::unregisterState(*state_);
}

MainWindow* MainWindow::fromHandle(WindowHandle handle) {
    for (auto* state : MainViewState::all())
        if (state->window() == handle)
            return static_cast<MainWindow*>(static_cast<QWidget*>(const_cast<void*>(handle)));
    return nullptr;
}

void MainWindow::writeBack() {
    scenes_.setValue(this, state_->currentTarget());
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (registered_) return;
    registered_ = true;
    MainViewState::registerState(*state_);
    writeBack();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted() && registered_) {
        registered_ = false;
        MainViewState::unregisterState(*state_);
    }
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) state_->windowBecameKey();
}

}  // namespace kelvane
