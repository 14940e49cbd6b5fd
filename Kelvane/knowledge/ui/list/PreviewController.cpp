/*
 * Keeps the previewed files with their names and drives the single window that shows them. show()
 * replaces both lists, makes the window if none exists, then either reloads it in place or arms a
 * one-shot flag that the application-wide event filter clears at the next space release. The
 * window reads back through count(), item() and name(), so the lists must be in place before its
 * reload() runs.
 */
#include "Kelvane/knowledge/ui/list/PreviewController.h"

#include "Kelvane/knowledge/ui/list/PreviewWindow.h"
#include "Kelvane/windowstate/MainViewState.h"

#include <QApplication>
#include <QKeyEvent>

namespace kelvane {

namespace {

// The main window behind a handle, while a registered window state still holds it.
QWidget* registeredMainWindow(WindowHandle handle) {
    // The handle is a bare address, so it is looked up among the registered windows before the
    // cast.
    if (!MainViewState::holdsWindow(handle)) return nullptr;
    return static_cast<QWidget*>(const_cast<void*>(handle));
}

}  // namespace

PreviewController& PreviewController::shared() {
    static PreviewController controller;
    return controller;
}

std::optional<std::filesystem::path> PreviewController::item(int index) const {
    if (index < 0 || index >= count()) return std::nullopt;
    return urls_[static_cast<std::size_t>(index)];
}

QString PreviewController::name(int index) const {
    if (index < 0 || index >= count()) return {};
    const auto at = static_cast<std::size_t>(index);
    // Names count only when there is one per file. With three files and no names, "a/report.pdf"
    // shows as "report.pdf"; an empty single name falls back the same way.
    if (names_.size() == urls_.size() && !names_[at].isEmpty()) return names_[at];
    return QString::fromStdString(urls_[at].filename().string());
}

void PreviewController::show(std::vector<std::filesystem::path> urls, std::vector<QString> names) {
    if (urls.empty()) return;
    urls_ = std::move(urls);
    names_ = std::move(names);
    if (!window_) window_ = new PreviewWindow(*this);
    // setWindow() accepts any widget, so this is null for one that is not a PreviewWindow, and the
    // reload is then skipped.
    auto* preview = qobject_cast<PreviewWindow*>(window_.data());
    if (window_->isVisible()) {
        if (preview) preview->reload();
        return;
    }
    swallowSpaceKeyUp_ = true;
    if (!keyUpFilterInstalled_ && qApp) {
        qApp->installEventFilter(this);
        keyUpFilterInstalled_ = true;
    }
    if (preview) preview->reload();
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    window_->show();
}

bool PreviewController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease && swallowSpaceKeyUp_) {
        // A held key also sends releases marked as auto-repeat. Those pass through and leave the
        // flag armed for the real one.
        auto* key = static_cast<QKeyEvent*>(event);
        // Swallowed at its first receiver, so no widget sees that release.
        if (key->key() == Qt::Key_Space && !key->isAutoRepeat()) {
            swallowSpaceKeyUp_ = false;
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

void PreviewController::close() {
    if (!window_) return;
    if (window_->isActiveWindow()) {
        if (activateMainWindow) {
            activateMainWindow();
        } else if (auto* main = registeredMainWindow(MainViewState::shared().window())) {
            main->raise();
            main->activateWindow();
        }
    }
    window_->close();
}

}  // namespace kelvane
