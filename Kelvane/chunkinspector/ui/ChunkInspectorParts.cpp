/*
 * Provides the shared colours and two widgets whose geometry follows their text. ElidedLabel keeps
 * the full string apart from the shown one and shortens it again on each resize. SectionTextView
 * lays out its text once in the constructor, then sets its own height from the width it is given,
 * so the surrounding page scrolls instead of the text.
 */
#include "Kelvane/chunkinspector/ui/ChunkInspectorParts.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QAbstractTextDocumentLayout>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>

namespace kelvane {

namespace ChunkInspectorLook {

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

QColor markColor() {
    return withAlpha(Style::color(SemanticColor::accent), 0.22);
}

QColor underPageColor(const QPalette& palette) {
    // darker() divides the brightness by the factor over 100, so dark mode gets the stronger step:
    // 1.3 against 1.08.
    return Style::isDark(palette) ? palette.color(QPalette::Window).darker(130)
                                  : palette.color(QPalette::Window).darker(108);
}

}  // namespace ChunkInspectorLook

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget* parent) : QLabel(parent), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    // The ignored horizontal policy lets a layout make the label narrower than its size hint;
    // without it a long text would widen the window instead of being elided.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text) {
    full_ = text;
    elide();
    // The size hint is measured from the full text, so layouts have to ask for it again.
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().horizontalAdvance(QStringLiteral("…")) * 4, fontMetrics().height()};
}

QSize ElidedLabel::sizeHint() const {
    return {fontMetrics().horizontalAdvance(full_) + 4, fontMetrics().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    const QString shown = fontMetrics().elidedText(full_, mode_, std::max(0, contentsRect().width()));
    // Setting a label's text can start another layout pass, so an unchanged text is not set again.
    if (shown != text()) setText(shown);
}

SectionTextView::SectionTextView(const QString& text, int markedHead, int markedTail, QWidget* parent)
    : QTextEdit(parent) {
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    QFont mono = monospaceFont();
    mono.setPixelSize(12);
    setFont(mono);
    document()->setDocumentMargin(0);
    setPlainText(text);

    QTextCursor all(document());
    // The spacing is merged into blocks that already exist, so this has to follow setPlainText.
    all.select(QTextCursor::Document);
    QTextBlockFormat spacing;
    spacing.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
    all.mergeBlockFormat(spacing);

    const int length = static_cast<int>(text.size());
    auto mark = [&](int start, int end) {
        // Empty ranges are neither coloured nor listed in marks_.
        if (end <= start) return;
        marks_.emplace_back(start, end);
        QTextCursor cursor(document());
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setBackground(ChunkInspectorLook::markColor());
        cursor.mergeCharFormat(format);
    };
    // Both lengths are clamped to the text. For 100 characters, a head of 20 and a tail of 30 give
    // [0, 20) and [70, 100); a head of 150 gives [0, 100).
    if (markedHead > 0) mark(0, std::min(markedHead, length));
    if (markedTail > 0) mark(std::max(0, length - markedTail), length);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { updateGeometry(); });
}

int SectionTextView::heightForWidth(int width) const {
    // Measures on a copy, because setting a text width on the live document would disturb its
    // layout. The copy belongs to this method and is deleted below.
    QTextDocument* doc = document()->clone();
    // A negative text width means no wrapping to Qt, so the width is kept at 1 or more.
    doc->setTextWidth(std::max(1, width));
    const int height = static_cast<int>(std::ceil(doc->size().height()));
    delete doc;
    return height + 2;
}

QSize SectionTextView::sizeHint() const {
    const int width = std::max(200, this->width());
    return {width, heightForWidth(width)};
}

QSize SectionTextView::minimumSizeHint() const {
    return {50, heightForWidth(std::max(50, width()))};
}

void SectionTextView::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    const int wanted = heightForWidth(event->size().width());
    // setFixedHeight causes another resize event. That one finds the wanted height already in
    // place and stops, as long as the width stays the same.
    if (wanted != event->size().height()) setFixedHeight(wanted);
}

}  // namespace kelvane
