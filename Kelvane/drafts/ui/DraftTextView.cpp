/*
 * A plain-text editor that displays Markdown with styling while the text itself stays unchanged.
 * Styling has two layers: the highlighter sets fonts and colours within a line, restyle() sets
 * margins and line spacing per block. A key press or paste is wrapped in an edit block; closing it
 * leads to bearbeitet(), which hands the text to the callbacks and restyles within the same undo
 * step. Text from outside comes in through setze(), which clears the undo history when it replaces
 * the text. shown_ and settingText_ keep the editor's own changes from being reported as the
 * user's.
 */
#include "Kelvane/drafts/ui/DraftTextView.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>

#include <algorithm>
#include <memory>
#include <vector>

namespace kelvane {

namespace {

// Multiline mode lets ^ and $ match at line breaks, which restyle() needs because it searches the
// whole text at once. The Unicode option makes \w cover letters such as "ä".
constexpr auto multiline = QRegularExpression::MultilineOption | QRegularExpression::UseUnicodePropertiesOption;

// A pattern that does not compile is left out; the others still apply.
std::vector<QRegularExpression> validExpressions(std::initializer_list<const char*> muster) {
    std::vector<QRegularExpression> out;
    for (const char* m : muster) {
        QRegularExpression re(QString::fromUtf8(m), multiline);
        if (re.isValid()) out.push_back(std::move(re));
    }
    return out;
}

QFont ueberschrift(int size) {
    QFont font = Style::font(size);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont code() {
    QFont font = monospaceFont();
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    return font;
}

// The character formats; every block is one line of the text, and no rule reaches past a line.
class MarkdownHighlighter final : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString& text) override {
        static const auto headings = validExpressions({"^# .+$", "^## .+$", "^### .+$"});
        static const int sizes[] = {21, 17, 15};
        static const auto marks = validExpressions({"^#{1,3} "});
        static const auto strong = validExpressions({"\\*\\*[^*\\n]+\\*\\*"});
        // The look-around keeps single stars apart from double ones and from stars between word
        // characters: "*b*" matches, "**b**" and "2*3*4" do not.
        static const auto emphasis = validExpressions({"(?<![*\\w])\\*[^*\\n]+\\*(?![*\\w])"});
        static const auto codes = validExpressions({"`[^`\\n]+`"});

        // The base format goes first over the whole line, because the later steps read the format
        // at a position and change only font or colour in it.
        QTextCharFormat grund;
        grund.setFont(DraftTextView::baseFont());
        grund.setForeground(Style::color(SemanticColor::label));
        setFormat(0, int(text.size()), grund);

        auto forEachMatch = [&](const std::vector<QRegularExpression>& regeln, auto anwenden) {
            for (const auto& re : regeln)
                for (auto it = re.globalMatch(text); it.hasNext();) {
                    const auto m = it.next();
                    anwenden(int(m.capturedStart()), int(m.capturedLength()));
                }
        };
        // Goes character by character so that the colour already set at a position survives the
        // change of font.
        auto schrift = [&](int start, int length, const QFont& font) {
            for (int i = start; i < start + length; ++i) {
                QTextCharFormat f = format(i);
                f.setFont(font);
                setFormat(i, 1, f);
            }
        };
        for (std::size_t i = 0; i < headings.size(); ++i) {
            // The sizes follow their patterns; a skipped pattern must not shift them.
            const QString muster = headings[i].pattern();
            // The pattern's own # signs give the level: "^## .+$" has two, so sizes[1] = 17
            // applies. A line matches one heading pattern at most, since a space must follow the
            // last #.
            const int level = int(muster.count(QLatin1Char('#')));
            const QFont font = ueberschrift(sizes[std::clamp(level, 1, 3) - 1]);
            forEachMatch({headings[i]}, [&](int start, int length) { schrift(start, length, font); });
        }
        forEachMatch(marks, [&](int start, int length) {
            for (int i = start; i < start + length; ++i) {
                QTextCharFormat f = format(i);
                f.setForeground(Style::color(SemanticColor::tertiaryLabel));
                setFormat(i, 1, f);
            }
        });
        // Starts from the font already in place, so bold words in a second-level heading keep its
        // 17 pixels. The font at the first character is used for the whole match.
        forEachMatch(strong, [&](int start, int length) {
            QFont font = format(start).font();
            font.setWeight(QFont::Bold);
            schrift(start, length, font);
        });
        forEachMatch(emphasis, [&](int start, int length) {
            QFont font = format(start).font();
            font.setItalic(true);
            schrift(start, length, font);
        });
        // Comes last and replaces the font completely: in "`**a**`" the stars and the letter end
        // up in the code font at normal weight.
        const QFont mono = code();
        forEachMatch(codes, [&](int start, int length) { schrift(start, length, mono); });
    }
};

// The block margins that restyle() compares and sets; the defaults are those of an ordinary
// paragraph. Exact comparison works because the values read back are the ones written before.
struct Paragraph {
    qreal links = 0;
    qreal einzug = 0;
    qreal spacing = 6;
    bool operator==(const Paragraph&) const = default;
};

// The order has to match the members of Paragraph, which are filled by position.
Paragraph paragraph(const QTextBlockFormat& f) {
    return {f.leftMargin(), f.textIndent(), f.bottomMargin()};
}

// The text as the user wrote it: block breaks are its line feeds, and no space is altered.
QString plainText(const QTextDocument& document) {
    QString text = document.toRawText();
    // One character replaces one character, so an offset in this text is also a position in the
    // document. restyle() and onSelectionChanged() rely on that.
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text;
}

}  // namespace

QFont DraftTextView::baseFont() {
    return Style::font(Metrics::bodyFontSize);
}

DraftTextView::DraftTextView(Callbacks callbacks, QWidget* parent)
    : QTextEdit(parent), callbacks_(std::move(callbacks)) {
    setObjectName(QStringLiteral("draft-text"));
    setAccessibleName(tr("Document"));
    setAcceptRichText(false);
    setUndoRedoEnabled(true);
    setFont(baseFont());
    document()->setDefaultFont(baseFont());
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The sheet is its background.
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    viewport()->setAutoFillBackground(false);
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);
    highlighter_ = new MarkdownHighlighter(document());
    // Switched off so that the first margins and styles are not something the user could undo.
    document()->setUndoRedoEnabled(false);
    applyMargins();
    restyle(false);
    document()->setUndoRedoEnabled(true);
    // Connected only after the first styling, whose changes would otherwise arrive at
    // bearbeitet().
    connect(this, &QTextEdit::textChanged, this, &DraftTextView::bearbeitet);
    connect(this, &QTextEdit::cursorPositionChanged, this, &DraftTextView::onSelectionChanged);
    connect(this, &QTextEdit::selectionChanged, this, &DraftTextView::onSelectionChanged);
}

// The members, callbacks_ among them, are gone before the QTextEdit part is torn down; a signal
// sent in that phase must no longer reach the slots here.
DraftTextView::~DraftTextView() {
    disconnect(this, nullptr, this, nullptr);
}

void DraftTextView::applyMargins() {
    QTextFrameFormat f = document()->rootFrame()->frameFormat();
    f.setLeftMargin(horizontalInset);
    f.setRightMargin(horizontalInset);
    f.setTopMargin(verticalInset);
    f.setBottomMargin(verticalInset);
    document()->rootFrame()->setFrameFormat(f);
}

void DraftTextView::setze(const QString& text) {
    const QString jetzt = plainText(*document());
    if (jetzt == text) return;
    // The same text in another Unicode form, such as "é" as one character or as "e" with a
    // combining accent, is not a change. Replacing it would cost the undo history and could move
    // the caret.
    if (jetzt.normalized(QString::NormalizationForm_C) == text.normalized(QString::NormalizationForm_C)) return;
    const int alt = textCursor().selectionStart();
    settingText_ = true;
    document()->setUndoRedoEnabled(false);
    setPlainText(text);
    // Read back from the document rather than copied from `text`, because bearbeitet() compares
    // with the document's form of it.
    shown_ = plainText(*document());
    // setPlainText() clears the document together with the root frame's format, so the margins
    // have to be set again.
    applyMargins();
    setFont(baseFont());
    restyle(false);
    document()->setUndoRedoEnabled(true);
    settingText_ = false;
    QTextCursor caret(document());
    // A caret at 120 goes to 80, the end, when the new text has only 80 characters; a selection
    // shrinks to its start.
    caret.setPosition(std::min(alt, int(text.size())));
    setTextCursor(caret);
}

void DraftTextView::bearbeitet() {
    if (settingText_) return;
    const QString jetzt = plainText(*document());
    // textChanged also comes for pure format changes; only a different text counts as an edit.
    // shown_ is renewed before the callback, so a call back into this view already finds the new
    // state.
    if (jetzt == shown_) return;
    shown_ = jetzt;
    if (callbacks_.write) callbacks_.write(jetzt);
    // Block formats set by restyle() raise textChanged again; the flag ends that second round at
    // the top.
    settingText_ = true;
    restyle(true);
    settingText_ = false;
    if (callbacks_.onEdit) callbacks_.onEdit();
}

void DraftTextView::restyle(bool joinEdit) {
    // A marker needs a space and some text after it: "- a" and "12. b" are list lines, "-a" is
    // not.
    static const auto liste = validExpressions({"^\\s*([-*+]|\\d+\\.) .+$"});
    const QString text = plainText(*document());
    // The blocks a list match touches, a leading run of white space across lines included.
    std::vector<bool> listLine(std::size_t(document()->blockCount()), false);
    for (const auto& re : liste)
        for (auto it = re.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            const int start = int(m.capturedStart());
            const int ende = int(m.capturedEnd());
            for (QTextBlock b = document()->findBlock(start); b.isValid() && b.position() < ende; b = b.next())
                listLine[std::size_t(b.blockNumber())] = true;
        }
    QTextCursor cursor(document());
    bool offen = false;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        const bool istListe = listLine[std::size_t(b.blockNumber())];
        // In a list line the first line starts at 20 - 12 = 8 and wrapped lines at 20, so they
        // line up past the marker. The gap below is 3 instead of 6.
        const Paragraph wanted = istListe ? Paragraph{20, 8 - 20, 3} : Paragraph{};
        const QTextBlockFormat ist = b.blockFormat();
        const bool spacingKept = ist.lineHeightType() == QTextBlockFormat::LineDistanceHeight && ist.lineHeight() == 2;
        // A block that already fits adds no undo command. This matters after an undo, where a
        // needless command would drop the steps that could be redone.
        if (paragraph(ist) == wanted && spacingKept) continue;
        if (!offen) {
            // Into the user's own edit, so one undo takes back typing and styling together.
            if (joinEdit)
                cursor.joinPreviousEditBlock();
            else
                cursor.beginEditBlock();
            offen = true;
        }
        // Only the four properties set here are merged; whatever else the block's format holds
        // stays.
        QTextBlockFormat f;
        f.setLeftMargin(wanted.links);
        f.setTextIndent(wanted.einzug);
        f.setBottomMargin(wanted.spacing);
        f.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
        cursor.setPosition(b.position());
        cursor.mergeBlockFormat(f);
    }
    if (offen) cursor.endEditBlock();
    highlighter_->rehighlight();
    Q_EMIT restyled();
}

// Connected to two signals that can both come for one change, so a repeated pair of anchor and
// position is dropped. Dragging from 10 back to 4 gives anchor 10 and position 4, reported as
// start 4 and length 6; a bare caret is reported with length 0 and an empty rectangle.
void DraftTextView::onSelectionChanged() {
    const QTextCursor c = textCursor();
    if (c.anchor() == reportedAnchor_ && c.position() == reportedPosition_) return;
    reportedAnchor_ = c.anchor();
    reportedPosition_ = c.position();
    if (!callbacks_.onSelect) return;
    const int start = c.selectionStart();
    const int length = c.selectionEnd() - start;
    if (length == 0) {
        callbacks_.onSelect(QString(), start, 0, QRectF());
        return;
    }
    callbacks_.onSelect(plainText(*document()).mid(start, length), start, length, rahmen(start, length));
}

// Joins the selected part of each line into one rectangle in viewport coordinates. It stays null
// when no character of a line is covered, for instance when only a line break is selected.
QRectF DraftTextView::rahmen(int location, int length) const {
    QRectF box;
    const int ende = location + length;
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    if (!layout) return box;
    for (QTextBlock b = document()->findBlock(location); b.isValid() && b.position() < ende; b = b.next()) {
        const QTextLayout* zeilen = b.layout();
        if (!zeilen) continue;
        const QPointF origin = layout->blockBoundingRect(b).topLeft();
        for (int i = 0; i < zeilen->lineCount(); ++i) {
            const QTextLine line = zeilen->lineAt(i);
            // Line offsets count from the block's start. For a selection from 12 to 20 in a block
            // at 10 whose first line holds 5 characters, that line gives 2 to 5 and the next
            // begins at 5.
            const int von = std::max(location - b.position(), line.textStart());
            const int bis = std::min(ende - b.position(), line.textStart() + line.textLength());
            if (von >= bis) continue;
            const qreal x1 = line.cursorToX(von);
            const qreal x2 = line.cursorToX(bis);
            // In right-to-left text the end lies left of the start, hence the smaller x and the
            // absolute width.
            const QRectF r(origin.x() + std::min(x1, x2), origin.y() + line.y(), std::abs(x2 - x1), line.height());
            box = box.isNull() ? r : box.united(r);
        }
    }
    if (box.isNull()) return box;
    return box.translated(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
}

// The caller owns the menu. The quick commands go above the standard entries and are enabled only
// with a selection.
QMenu* DraftTextView::contextMenu(const QPoint&) {
    QMenu* menu = createStandardContextMenu();
    menu->setObjectName(QStringLiteral("draft-text-menu"));
    const bool auswahl = textCursor().hasSelection();
    // Null if the standard menu is empty; inserting before null appends, so the commands still
    // appear.
    QAction* first = menu->actions().value(0);
    using VM = DocumentDraftViewModel;
    for (VM::Schnellbefehl befehl : VM::schnellbefehle()) {
        const QString roh = QString::fromStdString(VM::rawValue(befehl));
        auto* action = new QAction(VM::titel(befehl), menu);
        action->setObjectName(QStringLiteral("draft-quick-") + roh);
        action->setData(roh);
        action->setEnabled(auswahl);
        // The command is looked up again from the raw value stored in the action; a value that
        // gives no command triggers nothing.
        connect(action, &QAction::triggered, this, [this, action] {
            const auto gewaehlt = VM::schnellbefehl(action->data().toString().toStdString());
            if (gewaehlt && callbacks_.onQuick) callbacks_.onQuick(*gewaehlt);
        });
        menu->insertAction(first, action);
    }
    menu->insertSeparator(first);
    return menu;
}

// Qt groups commands into one undo step only when the first of them was made inside an edit
// block, so the user's own edits open one; a typed run continues the previous one, as Qt's own
// merging of typing would.
void DraftTextView::keyPressEvent(QKeyEvent* event) {
    const QString text = event->text();
    // Shortcuts (undo among them) must not run inside an edit block.
    const bool shortcut = event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier);
    const bool printable = !text.isEmpty() && text.at(0).isPrint();
    // Replacing a selection does not count as typing on, so it begins an undo step of its own.
    const bool typing = printable && !shortcut && !textCursor().hasSelection();
    const int key = event->key();
    const bool bearbeitet = !shortcut && (printable || key == Qt::Key_Return || key == Qt::Key_Enter ||
                                          key == Qt::Key_Backspace || key == Qt::Key_Delete || key == Qt::Key_Tab);
    // Keys that do not edit, such as the arrows, end the typed run; the next character begins a
    // new undo step.
    if (!bearbeitet || isReadOnly()) {
        typingEnd_ = -1;
        QTextEdit::keyPressEvent(event);
        return;
    }
    // This cursor is a copy, but edit blocks belong to the document, so the change QTextEdit makes
    // through its own cursor falls inside.
    QTextCursor block = textCursor();
    // A run goes on only where the last key left the caret and if nothing has altered the document
    // since. "a" typed at 5 leaves 6; "b" typed at 6 joins it, while a click elsewhere in between
    // starts a new step.
    if (typing && textCursor().position() == typingEnd_ && document()->revision() == typingRevision_)
        block.joinPreviousEditBlock();
    else
        block.beginEditBlock();
    QTextEdit::keyPressEvent(event);
    block.endEditBlock();
    // Read only after the block is closed, because closing it runs bearbeitet() and its restyling
    // raises the revision too. An earlier value would not match at the next key and would split
    // the run.
    typingEnd_ = typing ? textCursor().position() : -1;
    typingRevision_ = document()->revision();
}

// One paste is one undo step with its styling, and typing after it starts another.
void DraftTextView::insertFromMimeData(const QMimeData* source) {
    QTextCursor block = textCursor();
    block.beginEditBlock();
    QTextEdit::insertFromMimeData(source);
    block.endEditBlock();
    typingEnd_ = -1;
}

void DraftTextView::contextMenuEvent(QContextMenuEvent* event) {
    // exec() returns once the menu is closed, so a chosen action has run before the menu is
    // deleted.
    std::unique_ptr<QMenu> menu(contextMenu(event->pos()));
    menu->exec(event->globalPos());
}

}  // namespace kelvane
