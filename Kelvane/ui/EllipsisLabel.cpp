#include "Kelvane/ui/EllipsisLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace kelvane {

EllipsisLabel::EllipsisLabel(const QString& text, QWidget* parent, Qt::TextElideMode mode)
    : QLabel(parent), full_(text), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // As wide as the layout gives, never wider: the name gives way, not the row.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    elide();
}

void EllipsisLabel::setFullText(const QString& text) {
    full_ = text;
    // The size it asks for follows the whole text, also where what it shows stays the same.
    updateGeometry();
    elide();
}

void EllipsisLabel::setHelp(const QString& help) {
    help_ = help;
    elide();
}

QSize EllipsisLabel::minimumSizeHint() const {
    return {0, fontMetrics().height()};
}

QSize EllipsisLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    // Rounded up: at the whole-pixel width of the text, eliding still cuts its last fraction.
    const int text = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_))) + 1;
    return {text + m.left() + m.right(), fontMetrics().height() + m.top() + m.bottom()};
}

void EllipsisLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void EllipsisLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        updateGeometry();
        elide();
    }
}

void EllipsisLabel::elide() {
    const QString shown = fontMetrics().elidedText(full_, mode_, std::max(contentsRect().width(), 1));
    if (shown != text()) setText(shown);
    const QString whole = shown == full_ ? QString() : full_;
    setToolTip(help_.isEmpty() ? whole : whole.isEmpty() ? help_ : help_ + QLatin1Char('\n') + whole);
}

}  // namespace kelvane
