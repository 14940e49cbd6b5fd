/*
 * Paints a rounded, translucent rectangle behind the layout the caller installs; the colour is
 * worked out from the palette at each paint, so no colour is cached here.
 */
#include "Kelvane/ui/FilledBox.h"

#include "Kelvane/ui/Style.h"

#include <QLayout>
#include <QPainter>
#include <QPainterPath>

namespace kelvane {

FilledBox::FilledBox(QWidget* parent) : QWidget(parent) {}

void FilledBox::setBoxLayout(QLayout* layout) {
    layout->setContentsMargins(inset, inset, inset, inset);
    setLayout(layout);
}

QColor FilledBox::fillColor() const {
    QColor fill = Style::color(SemanticColor::quaternaryFill, palette());
    // Scales the alpha the style colour already has: a fill of alpha 0.2 would end at 0.07.
    fill.setAlphaF(fill.alphaF() * static_cast<float>(fillOpacity));
    return fill;
}

void FilledBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(path, fillColor());
}

}  // namespace kelvane
