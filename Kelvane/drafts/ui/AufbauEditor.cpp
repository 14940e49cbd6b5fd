/*
 * Shows a template's structure as editable text and colours its placeholders while the user types.
 * The owner's text comes in through setText and the user's goes out through textEdited;
 * settingText_ keeps the two apart, so a text just set is not reported back as an edit. The
 * highlighter is attached to the editor's document and works line by line in the editor's own
 * font.
 */
#include "Kelvane/drafts/ui/AufbauEditor.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QTextCursor>

#include <algorithm>

namespace kelvane {

namespace {

QFont placeholderFont() {
    QFont font = AufbauEditor::schrift();
    font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

StructureHighlighter::StructureHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {
    base_.setFont(AufbauEditor::schrift());
    base_.setForeground(Style::color(SemanticColor::label));
    platzhalter_.setFont(placeholderFont());
    platzhalter_.setForeground(Style::color(SemanticColor::accent));
}

const QRegularExpression& StructureHighlighter::muster() {
    static const QRegularExpression pattern(QStringLiteral("\\{\\{[^}\n]{0,80}\\}\\}"));
    return pattern;
}

std::vector<std::pair<int, int>> StructureHighlighter::hit(const QString& line) {
    std::vector<std::pair<int, int>> ranges;
    // The search goes on behind each match, so ranges do not overlap. "Dear {{name}}," gives start
    // 5 and length 8.
    auto it = muster().globalMatch(line);
    while (it.hasNext()) {
        const auto match = it.next();
        ranges.emplace_back(static_cast<int>(match.capturedStart()), static_cast<int>(match.capturedLength()));
    }
    return ranges;
}

void StructureHighlighter::highlightBlock(const QString& text) {
    // The base format must come first: a later setFormat replaces an earlier one on the same
    // characters, so the other order would wipe out the placeholders.
    setFormat(0, static_cast<int>(text.size()), base_);
    for (const auto& [start, length] : hit(text)) {
        setFormat(start, length, platzhalter_);
    }
}

QFont AufbauEditor::schrift() {
    // Worked out once and kept, so a system font changed later is not picked up during the run.
    static const QFont font = [] {
        QFont f = monospaceFont();
        f.setPixelSize(12);
        f.setWeight(QFont::Normal);
        return f;
    }();
    return font;
}

AufbauEditor::AufbauEditor(QWidget* parent)
    : QPlainTextEdit(parent), highlighter_(new StructureHighlighter(document())) {
    setObjectName(QStringLiteral("template-structure"));
    setAccessibleName(tr("Structure"));
    setUndoRedoEnabled(true);
    setFont(schrift());
    document()->setDocumentMargin(8);
    setFrameShape(QFrame::NoFrame);
    // The host draws the text background and the border; the editor draws none of its own.
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // setPlainText emits textChanged before it returns, so the flag is still set when the
        // owner's text arrives here.
        if (!settingText_) {
            Q_EMIT textEdited(toPlainText());
        }
    });
}

void AufbauEditor::setText(const QString& text) {
    const QString shown = toPlainText();
    // In composed form an accented letter equals its spelling as letter plus mark. Leaving equal
    // text alone matters because setPlainText also clears the undo history.
    if (shown.normalized(QString::NormalizationForm_C) == text.normalized(QString::NormalizationForm_C)) {
        return;
    }
    const int start = textCursor().selectionStart();
    settingText_ = true;
    setPlainText(text);
    settingText_ = false;
    QTextCursor caret(document());
    // With the selection starting at 40 and a new text of 12 characters, the caret lands at 12.
    caret.setPosition(std::min(start, static_cast<int>(text.size())));
    setTextCursor(caret);
}

}  // namespace kelvane
