/*
 * Draws a ring of spokes and lets the bright spot travel round it. The timer runs between the show
 * and hide events, each tick moves step_ and asks for a repaint, and paintEvent() works out every
 * spoke from step_ alone.
 */
#include "Kelvane/ui/BusyIndicator.h"

#include "Kelvane/ui/Style.h"

#include <QPainter>

#include <algorithm>

namespace kelvane {

BusyIndicator::BusyIndicator(int diameter, QWidget* parent)
    : QWidget(parent), diameter_(diameter), color_(Style::color(SemanticColor::secondaryLabel)) {
    setAccessibleName(tr("In progress"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Twelve steps of 80 ms make one turn in just under a second.
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, &BusyIndicator::advance);
}

void BusyIndicator::advance() {
    step_ = (step_ + 1) % spokes;
    update();
}

void BusyIndicator::setColor(const QColor& color) {
    color_ = color;
    update();
}

QSize BusyIndicator::sizeHint() const {
    return {diameter_, diameter_};
}

void BusyIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start();
}

void BusyIndicator::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

void BusyIndicator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The shorter side is used, so the ring stays round in an oblong widget.
    const qreal side = std::min(width(), height());
    p.translate(width() / 2.0, height() / 2.0);
    const qreal outer = side / 2.0;
    const qreal inner = outer * 0.45;
    QPen pen;
    // A side of 18 gives a pen of 2; below 13.5 the lower limit of 1.5 applies.
    pen.setWidthF(std::max<qreal>(1.5, side / 9.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < spokes; ++i) {
        // The spoke at `step_` is full; the ones behind it fade out.
        const int behind = (step_ - i + spokes) % spokes;
        QColor c = color_;
        // With step_ at 3, spoke 3 is 0 behind and keeps the full alpha, while spoke 4 is 11
        // behind and keeps a fifth of it.
        c.setAlphaF(color_.alphaF() * (1.0 - 0.8 * behind / (spokes - 1)));
        pen.setColor(c);
        p.setPen(pen);
        p.save();
        p.rotate(360.0 * i / spokes);
        // The outer end is drawn in by half the pen width, because the round cap reaches that far
        // beyond it.
        p.drawLine(QPointF(0, -inner), QPointF(0, -outer + pen.widthF() / 2));
        p.restore();
    }
}

}  // namespace kelvane
