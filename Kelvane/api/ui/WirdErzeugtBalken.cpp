/*
 * Paints a rounded track and, if animated, a highlight travelling across it. An endless animation
 * writes `progress_` and requests a repaint; paintEvent() then works out the highlight from
 * `progress_` and the current width, so a resize needs no handling of its own.
 */
#include "Kelvane/api/ui/WirdErzeugtBalken.h"

#include "Kelvane/ui/Style.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <atomic>

namespace kelvane {
namespace {

std::atomic<bool> animations{true};
constexpr int barHeight = 7;

}  // namespace

bool WirdErzeugtBalken::animationsEnabled() {
    return animations;
}

void WirdErzeugtBalken::setAnimationsEnabled(bool on) {
    animations = on;
}

WirdErzeugtBalken::WirdErzeugtBalken(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("api-requests-being-written"));
    setAccessibleName(tr("Being written …"));
    setToolTip(tr("The answer is still being written."));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Settled once per bar: `animation_` stays null, which paintEvent() and sweeps() test, and a
    // later setAnimationsEnabled() does not reach this bar.
    if (!animations) return;
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(1300);
    animation_->setLoopCount(-1);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toReal();
        update();
    });
    animation_->start();
}

// Two fifths of the bar, but at least 40 pixels, which applies to bars narrower than 100.
int WirdErzeugtBalken::highlightWidth() const {
    return std::max(static_cast<int>(0.4 * width()), 40);
}

// At width 200 the highlight is 80 wide and runs from -80 through 60 at half way to 200. It is
// outside the bar at both ends, so the restart is not visible.
qreal WirdErzeugtBalken::highlightOffset() const {
    const qreal from = -highlightWidth();
    return from + (width() - from) * progress_;
}

void WirdErzeugtBalken::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, (height() - barHeight) / 2.0, width(), barHeight);
    QPainterPath capsule;
    capsule.addRoundedRect(track, barHeight / 2.0, barHeight / 2.0);
    QColor trackColor = Style::color(SemanticColor::secondaryLabel, palette());
    trackColor.setAlphaF(0.18f);
    p.fillPath(capsule, trackColor);
    if (!animation_) return;
    // Cuts the highlight off at the track's rounded ends.
    p.setClipPath(capsule);
    const QRectF light(highlightOffset(), track.top(), highlightWidth(), barHeight);
    QColor accent = Style::color(SemanticColor::accent, palette());
    accent.setAlphaF(0.55f);
    QLinearGradient gradient(light.topLeft(), light.topRight());
    gradient.setColorAt(0, Qt::transparent);
    gradient.setColorAt(0.5, accent);
    gradient.setColorAt(1, Qt::transparent);
    QPainterPath highlight;
    highlight.addRoundedRect(light, barHeight / 2.0, barHeight / 2.0);
    p.fillPath(highlight, gradient);
}

}  // namespace kelvane
