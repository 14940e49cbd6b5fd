/*
 * Shows log entries as coloured text and rebuilds it from scratch when updateEntries() sees a new
 * count or a new newest id. Each entry goes through the caller's formatter and is inserted in the
 * colour levelColor() gives its level. The scroll position is read before the rebuild and put back
 * after it; a reader near the end is then moved to the new end by a call queued for the event
 * loop.
 */
#include "Kelvane/ui/LogTextView.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QAbstractTextDocumentLayout>
#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

namespace kelvane {
namespace {

QFont monospaced() {
    QFont font = monospaceFont();
    font.setPixelSize(LogTextView::fontSize);
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace

LogTextView::LogTextView(Formatter formatted, QWidget* parent) : QTextEdit(parent), formatted_(std::move(formatted)) {
    setObjectName("log-text");
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setAcceptRichText(false);
    setFont(monospaced());
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(8);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QColor LogTextView::levelColor(LogLevel level) {
    switch (level) {
        case LogLevel::info: return Style::color(SemanticColor::label);
        case LogLevel::success: return Style::color(SemanticColor::systemGreen);
        case LogLevel::warning: return Style::color(SemanticColor::systemOrange);
        case LogLevel::error: return Style::color(SemanticColor::systemRed);
    }
    return Style::color(SemanticColor::label);
}

void LogTextView::updateEntries(const std::vector<LogEntry>& entries) {
    std::optional<std::array<std::uint8_t, 16>> newest;
    if (!entries.empty()) newest = entries.back().id;
    // The id covers a full log: in one capped at 500 entries, one dropped and one added leave the
    // count at 500 but change the newest id. lastCount_ starts at -1, so the first call builds
    // even for an empty list.
    if (static_cast<int>(entries.size()) == lastCount_ && newest == lastId_) return;
    lastCount_ = static_cast<int>(entries.size());
    lastId_ = newest;
    QScrollBar* bar = verticalScrollBar();
    const int kept = bar->value();
    // Read before clear(), which collapses the scroll range. With a maximum of 1000, a value of
    // 980 is 20 away and follows; 970 is 30 away and stays.
    const bool follow = bar->maximum() - kept < followDistance;

    const QFont font = monospaced();
    document()->clear();
    QTextCursor cursor(document());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        QTextCharFormat format;
        format.setForeground(levelColor(entries[i].level));
        format.setFont(font);
        QString line = QString::fromStdString(formatted_(entries[i]));
        // No break after the last entry, or the text would end in an empty line.
        if (i + 1 < entries.size()) line += '\n';
        cursor.insertText(line, format);
    }
    // Replacing the text would move the reader to the top; one scrolled up stays where they were.
    document()->documentLayout()->documentSize();
    bar->setValue(kept);
    if (follow) {
        // After this update has returned, when the new text is laid out.
        QPointer<LogTextView> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self) return;
            self->document()->documentLayout()->documentSize();  // lays the new text out
            self->verticalScrollBar()->setValue(self->verticalScrollBar()->maximum());
        });
    }
}

}  // namespace kelvane
