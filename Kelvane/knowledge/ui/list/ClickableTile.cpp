#include "Kelvane/knowledge/ui/list/ClickableTile.h"

#include "Kelvane/knowledge/ui/list/DocumentDrag.h"
#include "Kelvane/ui/HeldDown.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace kelvane {

ClickableTile::ClickableTile(QColor background, double radius, QWidget* parent)
    : QWidget(parent), background_(background), radius_(radius) {}

void ClickableTile::setBackground(QColor background) {
    if (background == background_) return;
    background_ = background;
    update();
}

void ClickableTile::paintEvent(QPaintEvent*) {
    if (background_.alpha() == 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius_, radius_);
    p.fillPath(path, background_);
}

void ClickableTile::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // A tile that can be dragged clicks on release: a click rebuilds the view, which would
    // take the tile away under a drag that is about to start.
    if (dragData) {
        pressAt_ = event->position().toPoint();
        // Until the release, the view keeps this tile rather than build it anew.
        setProperty(heldDownProperty, true);
        return;
    }
    Q_EMIT clicked(event->modifiers());
}

void ClickableTile::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressAt_) return;
    pressAt_.reset();
    setProperty(heldDownProperty, false);
    Q_EMIT clicked(event->modifiers());
}

void ClickableTile::mouseMoveEvent(QMouseEvent* event) {
    if (!pressAt_ || !dragData || !(event->buttons() & Qt::LeftButton)) return;
    if ((event->position().toPoint() - *pressAt_).manhattanLength() < QApplication::startDragDistance()) return;
    pressAt_.reset();
    setProperty(heldDownProperty, false);
    if (auto* data = dragData()) DocumentDrags::exec(this, data);
}

void ClickableTile::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) Q_EMIT doubleClicked();
}

void ClickableTile::contextMenuEvent(QContextMenuEvent* event) {
    Q_EMIT menuRequested(event->globalPos());
}

void ClickableTile::hideEvent(QHideEvent* event) {
    // A hidden tile gets no release: it holds nothing down any more.
    pressAt_.reset();
    setProperty(heldDownProperty, false);
    QWidget::hideEvent(event);
}

}  // namespace kelvane
