#include "Kelvane/ui/WindowAccessor.h"

#include <QEvent>

namespace kelvane {

WindowAccessor::WindowAccessor(QWidget* view, OnWindow onWindow)
    : QObject(view), view_(view), onWindow_(std::move(onWindow)) {
    view_->installEventFilter(this);
    if (view_->isVisible()) report();
}

bool WindowAccessor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_) {
        if (event->type() == QEvent::Show) report();
        if (event->type() == QEvent::ParentChange && view_->isVisible()) report();
    }
    return QObject::eventFilter(watched, event);
}

void WindowAccessor::report() {
    QWidget* window = view_->window();
    // One report per window it enters; a second show in the same window says nothing new.
    if (!window || window == reported_) return;
    reported_ = window;
    if (onWindow_) onWindow_(window);
}

}  // namespace kelvane
