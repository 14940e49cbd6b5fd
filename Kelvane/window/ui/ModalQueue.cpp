#include "Kelvane/window/ui/ModalQueue.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <algorithm>

namespace kelvane {

namespace {

bool isModal(const QWidget* window) {
    return window->isVisible() && window->isWindow() && window->windowModality() != Qt::NonModal &&
           window->windowType() != Qt::Popup;
}

// Whether `up` is `widget` or one of the windows it belongs to.
bool holds(const QWidget* up, const QWidget* widget) {
    for (const QWidget* at = widget; at; at = at->parentWidget())
        if (at == up) return true;
    return false;
}

}  // namespace

ModalQueue& ModalQueue::shared() {
    // Never deleted: dialogs may still finish while the application goes away.
    static auto* queue = new ModalQueue;
    return *queue;
}

bool ModalQueue::modalShown(const QWidget* except) {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (isModal(window) && !(except && holds(window, except))) return true;
    return false;
}

void ModalQueue::present(QDialog* dialog, Turn turn) {
    if (!dialog) return;
    if (dialog->windowModality() == Qt::NonModal) dialog->setWindowModality(Qt::WindowModal);
    // A dialog opened from the modal window in front belongs to it and opens at once.
    if (waiting_.empty() && reserved_ == 0 && !modalShown(dialog)) {
        show(dialog);
        return;
    }
    if (turn == Turn::first)
        waiting_.emplace_front(dialog);
    else
        waiting_.emplace_back(dialog);
    next();
}

bool ModalQueue::waiting(const QDialog* dialog) const {
    return std::any_of(waiting_.begin(), waiting_.end(), [dialog](const auto& d) { return d == dialog; });
}

void ModalQueue::reserve() {
    ++reserved_;
}

void ModalQueue::release() {
    reserved_ = std::max(0, reserved_ - 1);
    next();
}

void ModalQueue::next() {
    if (scheduled_) return;
    scheduled_ = true;
    // After the window that just closed is gone (its finished handlers run first).
    QTimer::singleShot(50, this, [this] {
        scheduled_ = false;
        while (!waiting_.empty() && !waiting_.front()) waiting_.pop_front();
        if (waiting_.empty()) return;
        if (reserved_ > 0 || modalShown(waiting_.front())) {
            // Modal windows opened elsewhere (a file dialog, a nested loop) say nothing when they
            // close: look again shortly.
            QTimer::singleShot(100, this, [this] { next(); });
            return;
        }
        QPointer<QDialog> dialog = waiting_.front();
        waiting_.pop_front();
        show(dialog);
        if (!waiting_.empty()) next();
    });
}

void ModalQueue::show(QDialog* dialog) {
    QPointer<QDialog> guard(dialog);
    connect(dialog, &QDialog::finished, this, [this] { next(); });
    connect(dialog, &QObject::destroyed, this, [this] { next(); });
    dialog->open();
    bringToFront(dialog);
    // The window manager places a new window once it is mapped: centred again after that.
    QTimer::singleShot(150, dialog, [guard] {
        if (guard && guard->isVisible()) bringToFront(guard);
    });
}

void ModalQueue::bringToFront(QWidget* window) {
    if (!window) return;
    QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    const QRect frame = window->frameGeometry();
    QRect area;
    if (parent && parent->isVisible())
        area = parent->frameGeometry();
    else if (QScreen* screen = window->screen())
        area = screen->availableGeometry();
    if (area.isValid()) {
        QRect placed(QPoint(), frame.size());
        placed.moveCenter(area.center());
        if (QScreen* screen = window->screen()) {
            // Never past the screen's edges: its title bar stays reachable.
            const QRect screenArea = screen->availableGeometry();
            placed.moveLeft(std::clamp(placed.left(), screenArea.left(),
                                       std::max(screenArea.left(), screenArea.right() - placed.width() + 1)));
            placed.moveTop(std::clamp(placed.top(), screenArea.top(),
                                      std::max(screenArea.top(), screenArea.bottom() - placed.height() + 1)));
        }
        // A window's position is that of its frame.
        window->move(placed.topLeft());
    }
    if (parent) parent->installEventFilter(&shared());
    window->raise();
    window->activateWindow();
}

bool ModalQueue::eventFilter(QObject* watched, QEvent* event) {
    // A window a modal one blocks that comes to the front (a click on it, a raise) puts the
    // modal one back above it.
    const auto type = event->type();
    if (type == QEvent::WindowActivate || type == QEvent::MouseButtonPress || type == QEvent::ZOrderChange) {
        auto* window = qobject_cast<QWidget*>(watched);
        if (window) {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top == window || !isModal(top) || !top->parentWidget() || top->parentWidget()->window() != window)
                    continue;
                QPointer<QWidget> guard(top);
                QTimer::singleShot(0, top, [guard] {
                    if (guard && guard->isVisible()) {
                        guard->raise();
                        guard->activateWindow();
                    }
                });
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace kelvane
