/*
 * Paints a fading tint behind the widgets whose keys are highlighted. FlowHighlighter keeps one
 * overlay per key and, when the current or pinned key changes, asks the shared state about each
 * key again; the overlay only gets the answer and animates towards it. An overlay is a sibling of
 * its element, so it tracks the element's place, size and visibility through an event filter.
 */
#include "Kelvane/trace/ui/FlowHighlighter.h"

#include "Kelvane/ui/Style.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace kelvane {

// The overlay shares the element's parent because a child would be clipped to the element's own
// edges and drawn on top of it.
FlowHighlightOverlay::FlowHighlightOverlay(QWidget* element, std::string key)
    : QWidget(element->parentWidget()), element_(element), key_(std::move(key)) {
    setObjectName(QStringLiteral("trace-highlight-%1").arg(QString::fromStdString(key_)));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    fade_ = new QVariantAnimation(this);
    fade_->setDuration(fadeMs);
    fade_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_ = value.toDouble();
        update();
    });
    element->installEventFilter(this);
    follow();
    stackUnder(element);
    // An element whose window is not shown yet counts as invisible here; its Show event brings the
    // overlay up later.
    setVisible(element->isVisible());
}

void FlowHighlightOverlay::setHighlighted(bool on) {
    if (on == highlighted_) return;
    highlighted_ = on;
    fade_->stop();
    // Starting at the present opacity avoids a jump when a fade is reversed: switched off at 0.4,
    // it runs from 0.4 down to 0.
    fade_->setStartValue(opacity_);
    fade_->setEndValue(on ? 1.0 : 0.0);
    fade_->start();
}

bool FlowHighlightOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == element_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize: follow(); break;
            case QEvent::Show:
                follow();
                show();
                stackUnder(element_);
                break;
            case QEvent::Hide: hide(); break;
            default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FlowHighlightOverlay::follow() {
    if (!element_) return;
    // An element at (10, 10) of 100 x 20 gets an overlay at (4, 4) of 112 x 32.
    setGeometry(element_->geometry().adjusted(-outset, -outset, outset, outset));
}

void FlowHighlightOverlay::paintEvent(QPaintEvent*) {
    if (opacity_ <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Style::color(SemanticColor::accent);
    fill.setAlphaF(static_cast<float>(fullOpacity * opacity_));
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(path, fill);
}

FlowHighlighter::FlowHighlighter(FlowHighlightState& state, QObject* parent) : QObject(parent), state_(state) {
    currentConnection_ = state_.currentChanged.connect([this](const auto&) { refresh(); });
    pinnedConnection_ = state_.pinnedChanged.connect([this](const auto&) { refresh(); });
}

FlowHighlighter::~FlowHighlighter() {
    // The state is held by reference and must still exist here.
    state_.currentChanged.disconnect(currentConnection_);
    state_.pinnedChanged.disconnect(pinnedConnection_);
}

void FlowHighlighter::mark(QWidget* element, const std::string& key) {
    if (!element || !element->parentWidget()) return;
    // For a new key the lookup adds a null entry, which the assignment below fills.
    if (auto old = overlays_[key]) old->deleteLater();
    auto* overlay = new FlowHighlightOverlay(element, key);
    overlays_[key] = overlay;
    element->setProperty("traceFlowKey", QString::fromStdString(key));
    // A key that is already highlighted gets no further change signal, so a late element has to
    // catch up here.
    if (state_.isHighlighted(key)) overlay->setHighlighted(true);
}

QWidget* FlowHighlighter::element(const std::string& key) const {
    const auto* shown = overlay(key);
    return shown ? shown->element() : nullptr;
}

FlowHighlightOverlay* FlowHighlighter::overlay(const std::string& key) const {
    const auto it = overlays_.find(key);
    // An unknown key and an overlay that has been destroyed both give null.
    return it == overlays_.end() ? nullptr : it->second.data();
}

void FlowHighlighter::refresh() {
    for (auto& [key, overlay] : overlays_)
        if (overlay) overlay->setHighlighted(state_.isHighlighted(key));
}

}  // namespace kelvane
