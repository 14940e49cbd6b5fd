/*
 * Swaps the content widget when the pointer enters or leaves: both events set the flag and call
 * rebuild, which asks the callback for a new widget.
 */
#include "Kelvane/ui/HoverZustand.h"

#include <QVBoxLayout>

namespace kelvane {

HoverZustand::HoverZustand(Inhalt inhalt, QWidget* parent)
    : QWidget(parent), inhalt_(std::move(inhalt)), layout_(new QVBoxLayout(this)) {
    layout_->setContentsMargins(0, 0, 0, 0);
    setAttribute(Qt::WA_Hover);
    rebuild();
}

void HoverZustand::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    darueber_ = true;
    rebuild();
}

void HoverZustand::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    darueber_ = false;
    rebuild();
}

void HoverZustand::rebuild() {
    if (content_) {
        layout_->removeWidget(content_);
        // Deferred, so a handler still running in the old content can finish before its widget
        // goes.
        content_->deleteLater();
        content_ = nullptr;
    }
    if (inhalt_) content_ = inhalt_(darueber_, this);
    if (content_) layout_->addWidget(content_);
}

}  // namespace kelvane
