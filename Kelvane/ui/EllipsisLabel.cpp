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

void EllipsisLabel::setWholeWords(bool wholeWords) {
    wholeWords_ = wholeWords;
    elide();
}

namespace {

//! `shown`, shortened at its end, taken back to the end of the last word it keeps whole.
QString toWholeWords(const QString& full, const QString& shown) {
    const qsizetype kept = shown.size() - 1;  // before the "…"
    if (kept <= 0 || kept >= full.size()) return shown;
    qsizetype end = kept;
    if (full.at(kept).isLetterOrNumber() && full.at(kept - 1).isLetterOrNumber())
        end = full.lastIndexOf(QLatin1Char(' '), kept - 1);
    // What ends the words kept: no space, dash or comma before the "…".
    static const QString trailing = QStringLiteral(" \u2013\u2014-,;:");
    while (end > 0 && trailing.contains(full.at(end - 1))) --end;
    if (end <= 0) return shown;
    return full.left(end) + QChar(0x2026);
}

}  // namespace

void EllipsisLabel::elide() {
    QString shown = fontMetrics().elidedText(full_, mode_, std::max(contentsRect().width(), 1));
    if (wholeWords_ && mode_ == Qt::ElideRight && shown != full_) shown = toWholeWords(full_, shown);
    if (shown != text()) setText(shown);
    const QString whole = shown == full_ ? QString() : full_;
    setToolTip(help_.isEmpty() ? whole : whole.isEmpty() ? help_ : help_ + QLatin1Char('\n') + whole);
}

}  // namespace kelvane
