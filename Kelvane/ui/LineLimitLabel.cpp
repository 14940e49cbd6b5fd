/*
 * Breaks the full text into a limited number of lines and hands the label the joined result.
 * linesAt does the breaking for both the shown text and heightForWidth, so the height asked for
 * fits the lines drawn at that width. follow must run after each change of text, width or font,
 * because the label itself holds only the shortened text.
 */
#include "Kelvane/ui/LineLimitLabel.h"

#include <QEvent>
#include <QResizeEvent>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace kelvane {

LineLimitLabel::LineLimitLabel(const QString& text, int maxLines, QWidget* parent)
    : QLabel(parent), full_(text), maxLines_(std::max(maxLines, 1)) {
    setTextFormat(Qt::PlainText);
    // The lines are broken here, so the label itself never wraps or cuts them.
    setWordWrap(false);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    follow();
}

void LineLimitLabel::setFullText(const QString& text) {
    full_ = text;
    follow();
    updateGeometry();
}

QStringList LineLimitLabel::linesAt(int width) const {
    QStringList out;
    width = std::max(width, 1);
    QString text = full_;
    // QTextLayout breaks at a line separator, not at a plain newline. One character replaces one,
    // so positions stay the same.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> lines;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the next createLine, which starts where this line ended.
        line.setLineWidth(width);
        lines.append(line);
    }
    layout.endLayout();
    const QFontMetrics metrics(font());
    for (int i = 0; i < lines.size() && i < maxLines_; ++i) {
        const QTextLine& line = lines[i];
        if (i == maxLines_ - 1 && lines.size() > maxLines_) {
            // The rest of the text on the last line, shortened to it.
            const QString rest = text.mid(line.textStart()).simplified();
            // The "…" is added by hand because the rest may fit the width, and elidedText would
            // then leave it unmarked: "a", "b", "c" on three lines with a limit of 2 shows "a" and
            // "b c…".
            out.append(metrics.elidedText(rest + QChar(0x2026), Qt::ElideRight, width));
        } else {
            out.append(text.mid(line.textStart(), line.textLength()).trimmed());
        }
    }
    return out;
}

QString LineLimitLabel::shownAt(int width) const {
    return linesAt(width).join(QLatin1Char('\n'));
}

int LineLimitLabel::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const int lines = std::max<int>(linesAt(width - m.left() - m.right()).size(), 1);
    return lines * fontMetrics().lineSpacing() + m.top() + m.bottom();
}

QSize LineLimitLabel::sizeHint() const {
    const QMargins m = contentsMargins();
    const int width = fontMetrics().horizontalAdvance(full_) + m.left() + m.right();
    return {width, heightForWidth(width)};
}

QSize LineLimitLabel::minimumSizeHint() const {
    const QMargins m = contentsMargins();
    return {fontMetrics().averageCharWidth() * 4 + m.left() + m.right(),
            fontMetrics().lineSpacing() + m.top() + m.bottom()};
}

void LineLimitLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    follow();
}

void LineLimitLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A new font moves the breaks even when the size stays the same, so no resize would trigger
    // this.
    if (event->type() == QEvent::FontChange) follow();
}

void LineLimitLabel::follow() {
    const QString shown = shownAt(contentsRect().width());
    // Setting the text requests a new layout, so an unchanged one is left alone.
    if (shown != text()) setText(shown);
    setToolTip(shown.endsWith(QChar(0x2026)) && !full_.endsWith(QChar(0x2026)) ? full_ : QString());
}

}  // namespace kelvane
