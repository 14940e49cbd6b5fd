/*
 * Draws a short text in a tinted capsule, with a remove button when the caller passes a callback.
 * The constructor builds the row and fixes the size to its contents; paintEvent() fills the
 * capsule behind the child widgets. The button only calls the owner back: the pill doesn't remove
 * itself.
 */
#include "Kelvane/ui/Pill.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace kelvane {

Pill::Pill(QString text, QColor tint, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), tint_(tint), onRemove_(std::move(onRemove)) {
    setObjectName("pill");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(paddingX, paddingY, paddingX, paddingY);
    row->setSpacing(gap);
    label_ = new QLabel(this);
    // Verbatim: a keyword is never markup.
    label_->setTextFormat(Qt::PlainText);
    label_->setText(text_);
    label_->setFont(Style::font(captionSize));
    label_->setWordWrap(false);
    label_->setObjectName("pill-text");
    row->addWidget(label_, 0, Qt::AlignVCenter);
    if (onRemove_) {
        remove_ = new QToolButton(this);
        remove_->setAutoRaise(true);
        remove_->setStyleSheet("QToolButton { border: none; padding: 0; background: transparent; }");
        remove_->setIcon(Symbols::icon("xmark", Style::color(SemanticColor::secondaryLabel), removeSymbolSize));
        remove_->setIconSize(QSize(removeSymbolSize, removeSymbolSize));
        // A click on the button leaves the keyboard focus where it was.
        remove_->setFocusPolicy(Qt::NoFocus);
        remove_->setCursor(Qt::ArrowCursor);
        Style::identifyIconOnly(remove_, "pill-remove", tr("Remove %1").arg(text_));
        connect(remove_, &QToolButton::clicked, this, [this] {
            // The owner may rebuild its pills, this one included, from inside the action.
            auto action = onRemove_;
            // The local copy keeps the callable alive even if the pill is deleted during the call,
            // so nothing here may use `this` afterwards.
            action();
        });
        row->addWidget(remove_, 0, Qt::AlignVCenter);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Pill::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = tint_;
    // The tint's own alpha counts too: a half-transparent tint gets half of tintOpacity.
    fill.setAlphaF(static_cast<float>(tintOpacity * tint_.alphaF()));
    const QRectF box = QRectF(rect());
    // Half the height rounds the ends fully: 10 for a pill 20 px high.
    const double radius = box.height() / 2.0;
    QPainterPath capsule;
    capsule.addRoundedRect(box, radius, radius);
    painter.fillPath(capsule, fill);
}

}  // namespace kelvane
