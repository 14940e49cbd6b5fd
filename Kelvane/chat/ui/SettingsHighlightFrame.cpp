/*
 * Wraps a content widget and fades a tint behind it in and out. A change in the shared state leads
 * to refreshHighlight(), which starts the animation; each animation step stores the tint and asks
 * for a repaint, and paintEvent() draws it.
 */
#include "Kelvane/chat/ui/SettingsHighlightFrame.h"

#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "Kelvane/ui/Style.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace kelvane {

SettingsHighlightFrame::SettingsHighlightFrame(SettingsHighlight target, SettingsWindowState& state, QWidget* content,
                                               QWidget* parent)
    : QWidget(parent), target_(target), state_(state), content_(content) {
    setObjectName(QString("highlight-") + QString::fromUtf8(rawValue(target).data(), int(rawValue(target).size())));
    auto* layout = new QVBoxLayout(this);
    // The margin leaves room for the tint to show around the content.
    layout->setContentsMargins(outset, outset, outset, outset);
    layout->addWidget(content_);
    fade_.setDuration(fadeMilliseconds);
    fade_.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        tint_ = value.toDouble();
        QWidget::update();
    });
    highlightChanged_ = ScopedConnection(state_.highlightChanged, [this] { refreshHighlight(); });
    refreshHighlight();
}

void SettingsHighlightFrame::inLine(QWidget& row) {
    row.setContentsMargins(outset, outset, outset, outset);
}

void SettingsHighlightFrame::refreshHighlight() {
    const bool now = state_.highlight() == target_;
    // Changes between other targets end here, so they do not restart the fade.
    if (now == highlighted_) return;
    highlighted_ = now;
    fade_.stop();
    // Starting from the current tint avoids a jump: switched off halfway at 0.09, it fades from
    // 0.09 to 0.
    fade_.setStartValue(tint_);
    fade_.setEndValue(now ? tintOpacity : 0.0);
    fade_.start();
}

void SettingsHighlightFrame::paintEvent(QPaintEvent*) {
    if (tint_ <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor color = Style::color(SemanticColor::accent);
    color.setAlphaF(tint_);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(path, color);
}

}  // namespace kelvane
