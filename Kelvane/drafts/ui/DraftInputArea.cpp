/*
 * Builds the assistant's input area row by row and keeps it in step with the view-model, which
 * holds the text, the focus target, the attachment and the run state. Typing, focus changes and
 * the remove button write to the view-model; follow() takes the way back and sets rows, field and
 * buttons from it. Sending goes out through the senden_ callback, after the view-model has said
 * that asking or changing is allowed. The field's height depends on its text, its hint and its
 * width, so a change to one of these has to pass through lineHeight().
 */
#include "Kelvane/drafts/ui/DraftInputArea.h"
#include "Kelvane/ui/Plural.h"

#include "Kelvane/ui/KeyMap.h"
#include "Kelvane/ui/EllipsisLabel.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/TextHint.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

constexpr int caption = 11;
constexpr int caption2 = 10;
// In pixels. Longer attachment names are shortened to this width.
constexpr int chipNameWidth = 260;

// The label belongs to the parent, so callers just place it in a layout. The picture is made once,
// with the tint given here.
QLabel* symbol(std::string_view name, const QColor& tint, int size, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Symbols::pixmap(name, tint, size));
    return label;
}

// Style sheets want the channels as text. Alpha comes in from 0 to 1 and goes out on the 0 to 255
// scale of the other channels, so 0.5 is written as about 128.
QString rgba(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

}  // namespace

// Builds the rows once, in their order on screen; later changes hide, show or refill them. The
// view-model is held by reference and must outlive this widget. The senden callback may be empty,
// which is why it is tested before each call.
DraftInputArea::DraftInputArea(DocumentDraftViewModel& model, QWidget* frageBereich,
                               std::function<void(bool fragen)> senden, QWidget* parent)
    : QWidget(parent), model_(model), senden_(std::move(senden)) {
    setObjectName(QStringLiteral("draft-input-area"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    const QColor accent = Style::color(SemanticColor::accent);
    const QColor orange = Style::color(SemanticColor::systemOrange);
    const QColor secondary = Style::color(SemanticColor::secondaryLabel);

    // Adding the question area to the layout also makes it a child of this widget, so Qt deletes
    // it along with this one.
    if (frageBereich) column->addWidget(frageBereich);

    auswahl_ = new QWidget(this);
    auswahl_->setObjectName(QStringLiteral("draft-selection"));
    auto* selectionRow = new QHBoxLayout(auswahl_);
    selectionRow->setContentsMargins(0, 0, 0, 0);
    selectionRow->setSpacing(6);
    selectionRow->addWidget(symbol("text.cursor", accent, 9, auswahl_));
    // Shortened with "…" to the row it gets, never cut at the edge.
    auswahlText_ = new EllipsisLabel(QString(), auswahl_);
    auswahlText_->setFont(Style::font(caption2));
    Style::tint(auswahlText_, Style::color(SemanticColor::accent));
    auswahlText_->setObjectName(QStringLiteral("draft-selection-text"));
    // The stretch hands the label the rest of the row, and that width decides where its text is
    // shortened.
    selectionRow->addWidget(auswahlText_, 1);
    column->addWidget(auswahl_);

    fehler_ = new QWidget(this);
    fehler_->setObjectName(QStringLiteral("draft-error"));
    auto* errorRow = new QHBoxLayout(fehler_);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(6);
    // Aligned to the top so that the symbol stays beside the first line when a long error wraps.
    errorRow->addWidget(symbol("exclamationmark.circle", orange, caption + 1, fehler_), 0, Qt::AlignTop);
    fehlerText_ = new QLabel(fehler_);
    fehlerText_->setObjectName(QStringLiteral("draft-error-text"));
    fehlerText_->setFont(Style::font(caption));
    fehlerText_->setWordWrap(true);
    Style::tint(fehlerText_, orange);
    errorRow->addWidget(fehlerText_, 1);
    column->addWidget(fehler_);

    // The attachment row: reading, the chip or the drop hint, at most one of them.
    reading_ = new QWidget(this);
    reading_->setObjectName(QStringLiteral("draft-attachment-reading"));
    auto* readingRow = new QHBoxLayout(reading_);
    readingRow->setContentsMargins(0, 0, 0, 0);
    readingRow->setSpacing(6);
    auto* spinner = new QProgressBar(reading_);
    // A range from 0 to 0 turns the bar into a busy indicator without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 8);
    readingRow->addWidget(spinner);
    readingRow->addWidget(
        Style::label(tr("Reading the file …"), caption2, SemanticColor::secondaryLabel, reading_, false));
    readingRow->addStretch(1);
    column->addWidget(reading_);

    // The chip sits in a row of its own with a stretch behind it, so it stays as wide as its
    // content instead of filling the area.
    auto* chipZeile = new QHBoxLayout;
    chipZeile->setContentsMargins(0, 0, 0, 0);
    chip_ = new QWidget(this);
    chip_->setObjectName(QStringLiteral("draft-attachment-chip"));
    chip_->setAttribute(Qt::WA_StyledBackground);
    // The rule names the chip by its object name, so the labels and the button inside it do not
    // get the background too. Renaming the object means changing the selector.
    chip_->setStyleSheet(
        QStringLiteral("#draft-attachment-chip { background: %1; border-radius: 9px; }").arg(rgba(accent, 0.12)));
    auto* chipInner = new QHBoxLayout(chip_);
    chipInner->setContentsMargins(7, 4, 7, 4);
    chipInner->setSpacing(6);
    chipInner->addWidget(symbol("paperclip", Style::color(SemanticColor::label), 9, chip_));
    chipName_ = Style::label(QString(), caption2, SemanticColor::label, chip_, false);
    chipName_->setObjectName(QStringLiteral("draft-attachment-name"));
    chipInner->addWidget(chipName_);
    chipChars_ = Style::label(QString(), caption2, SemanticColor::secondaryLabel, chip_, false);
    chipChars_->setObjectName(QStringLiteral("draft-attachment-characters"));
    chipInner->addWidget(chipChars_);
    entfernen_ = new QToolButton(chip_);
    entfernen_->setAutoRaise(true);
    entfernen_->setIcon(Symbols::icon("xmark.circle.fill", secondary, 11));
    Style::identifyIconOnly(entfernen_, QStringLiteral("draft-attachment-remove"), tr("Remove attachment"));
    // The chip does not hide itself here; it goes when follow() finds no attachment in the
    // view-model.
    connect(entfernen_, &QToolButton::clicked, this, [this] { model_.removeAttachment(); });
    chipInner->addWidget(entfernen_);
    chipZeile->addWidget(chip_);
    chipZeile->addStretch(1);
    column->addLayout(chipZeile);

    ablegen_ = new QWidget(this);
    ablegen_->setObjectName(QStringLiteral("draft-drop-hint"));
    auto* filingRow = new QHBoxLayout(ablegen_);
    filingRow->setContentsMargins(0, 0, 0, 0);
    filingRow->setSpacing(6);
    filingRow->addWidget(symbol("arrow.down.doc", accent, caption2 + 1, ablegen_));
    filingRow->addWidget(Style::label(tr("Drop the file here – its content goes to the model"), caption2,
                                      SemanticColor::accent, ablegen_, false));
    filingRow->addStretch(1);
    column->addWidget(ablegen_);

    auto* kopf = new QHBoxLayout;
    kopf->setSpacing(6);
    kopf->addWidget(symbol("wand.and.stars", accent, caption + 1, this));
    auto* ueberschrift =
        Style::label(tr("AI assistant – what should change about the document?"), caption, SemanticColor::accent, this);
    ueberschrift->setObjectName(QStringLiteral("draft-input-heading"));
    QFont medium = ueberschrift->font();
    medium.setWeight(QFont::Medium);
    ueberschrift->setFont(medium);
    kopf->addWidget(ueberschrift, 1);
    column->addLayout(kopf);

    feld_ = new QPlainTextEdit(this);
    feld_->setObjectName(QStringLiteral("draft-input"));
    feld_->setAccessibleName(tr("Instruction"));
    // Tab moves on to the next control instead of putting a tab character into the instruction.
    feld_->setTabChangesFocus(true);
    // Files dropped here belong to the editor's drop handler.
    feld_->setAcceptDrops(false);
    // The text of a scroll area lies on its viewport, a widget with a drop flag of its own. Both
    // have to refuse for a drop to reach a parent.
    feld_->viewport()->setAcceptDrops(false);
    feld_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    feld_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Resize, key and focus events of the field pass through eventFilter() before the field
    // handles them.
    feld_->installEventFilter(this);
    // Fires for typing and also for the setPlainText() in follow(). In that second case the
    // view-model gets back the text it already holds.
    connect(feld_, &QPlainTextEdit::textChanged, this, [this] {
        const std::string text = feld_->toPlainText().toStdString();
        lineHeight();
        model_.setEingabe(text);
    });
    column->addWidget(feld_);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    fragen_ = new QPushButton(tr("Ask"), this);
    fragen_->setObjectName(QStringLiteral("draft-ask"));
    fragen_->setToolTip(tr("Answers in the conversation without changing the document"));
    fragen_->setFont(Style::font(caption));
    connect(fragen_, &QPushButton::clicked, this, [this] {
        // Asked again at the click, since the button's enabled state is only as fresh as the last
        // follow().
        if (model_.canAsk() && senden_) senden_(true);
    });
    actions->addWidget(fragen_);
    aendern_ = new QPushButton(tr("Change"), this);
    aendern_->setObjectName(QStringLiteral("draft-change"));
    aendern_->setFont(Style::font(caption));
    // The shortcut belongs to the button, so it does nothing while the button is disabled. Return
    // without a modifier is handled in eventFilter().
    aendern_->setShortcut(KeyMap::shortcut({KeyMap::Modifier::command}, Qt::Key_Return));
    connect(aendern_, &QPushButton::clicked, this, [this] {
        if (model_.canChange() && senden_) senden_(false);
    });
    actions->addWidget(aendern_);
    column->addLayout(actions);

    // follow() measures the height only when the hint or the text differs from what the field has.
    // With both empty it would not, so the first height is set here.
    lineHeight();
    follow();
}

// Returning true swallows the event before the field sees it. What falls through to the end
// reaches the field as usual.
bool DraftInputArea::eventFilter(QObject* watched, QEvent* event) {
    // lineHeight() sets a fixed height and so causes a resize itself. Comparing the widths keeps
    // that resize from calling it again.
    if (watched == feld_) {
        // A narrower field wraps its hint onto more lines.
        if (event->type() == QEvent::Resize && static_cast<QResizeEvent*>(event)->oldSize().width() != feld_->width())
            lineHeight();
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // The modifiers are compared exactly below, so Return with other modifiers is left to
            // the shortcut or the field.
            const bool eingabe = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
            if (eingabe && key->modifiers() == Qt::NoModifier) {
                // Sends as "Change" does: not while it is disabled.
                if (model_.canChange() && senden_) senden_(false);
                // Swallowed even when nothing was sent, so that Return leaves no line break behind
                // while "Change" is disabled.
                return true;
            }
            if (eingabe && key->modifiers() == Qt::ShiftModifier) {
                // The line feed starts a new text block. Qt's own handling of Shift+Return would
                // put a line separator inside the current one.
                feld_->insertPlainText(QStringLiteral("\n"));
                return true;
            }
        } else if (event->type() == QEvent::FocusIn) {
            // The view-model is told first, because feldStyle() reads the focus from it and not
            // from the field.
            model_.setFokus(DocumentDraftViewModel::Fokusziel::anweisung);
            feldStyle();
        } else if (event->type() == QEvent::FocusOut) {
            // Cleared only while it still names this field. A target that was set for another
            // control in the meantime stays.
            if (model_.fokus() == DocumentDraftViewModel::Fokusziel::anweisung) model_.setFokus(std::nullopt);
            feldStyle();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DraftInputArea::lineHeight() {
    // One to four lines, then it scrolls.
    const QFontMetrics metrics(feld_->font());
    // Counts lines as shown, after wrapping, not the line breaks in the text.
    int zeilen = 0;
    if (feld_->document()->isEmpty() && !feld_->placeholderText().isEmpty()) {
        // An empty field shows its hint whole, on as many lines as it wraps to at this width (the
        // field's own: on a resize its viewport follows only after this).
        const int breite = std::max(1, feld_->contentsRect().width() - int(feld_->document()->documentMargin() * 2));
        const int hintHeight =
            metrics.boundingRect(QRect(0, 0, breite, 100000), Qt::TextWordWrap, feld_->placeholderText()).height();
        // Rounds up to whole lines: a hint 40 pixels high at a line spacing of 16 gives (40 + 15)
        // / 16 = 3.
        zeilen = (hintHeight + metrics.lineSpacing() - 1) / metrics.lineSpacing();
    } else {
        // A block that is not laid out yet reports no lines and counts as one. Two paragraphs that
        // wrap to three lines and one line give 4.
        for (QTextBlock b = feld_->document()->begin(); b.isValid(); b = b.next())
            zeilen += std::max(1, b.layout() ? b.layout()->lineCount() : 1);
    }
    zeilen = std::clamp(zeilen, 1, 4);
    // Margins and frame on both sides plus a little room. With a margin of 4 and a frame of 1 that
    // is 8 + 2 + 4 = 14, so three lines of 16 pixels give a height of 62.
    const int rand = int(feld_->document()->documentMargin() * 2) + feld_->frameWidth() * 2 + 4;
    feld_->setFixedHeight(zeilen * metrics.lineSpacing() + rand);
}

// Depends on the view-model's focus target and on whether its text is empty, so it has to run
// again after either changes.
void DraftInputArea::feldStyle() {
    const QColor accent = Style::color(SemanticColor::accent);
    const bool fokus = model_.fokus() == DocumentDraftViewModel::Fokusziel::anweisung;
    // The tint marks a field still waiting for text and goes with the first input.
    const QString filling = model_.eingabeLeer() ? rgba(accent, 0.07) : QStringLiteral("transparent");
    const QString style = QStringLiteral("#draft-input { background: %1; border: %2px solid %3; border-radius: 6px; }")
                              .arg(filling)
                              .arg(fokus ? 2 : 1)
                              .arg(rgba(accent, fokus ? 0.9 : 0.5));
    Style::restyle(feld_, style);
}

// Sets all rows from the current state, whichever part of it changed. A repeated call with the
// same state leaves the text and the cursor alone.
void DraftInputArea::follow() {
    const auto& m = model_;
    const auto& markierung = m.markierung();
    auswahl_->setVisible(markierung.has_value());
    if (markierung)
        auswahlText_->setFullText(
            tr("Selected: %1").arg(QString::fromStdString(DocumentDraftViewModel::kurz(markierung->text, 60))));

    fehler_->setVisible(m.fehler().has_value());
    fehlerText_->setText(m.fehler() ? QString::fromStdString(*m.fehler()) : QString());

    const bool reading = m.anhangLaeuft();
    // Reading comes before the chip and the chip before the drop hint. An attachment already there
    // is hidden while another file is read.
    const bool chip = !reading && m.anhang().has_value();
    reading_->setVisible(reading);
    chip_->setVisible(chip);
    ablegen_->setVisible(!reading && !chip && m.anhangZiel());
    if (m.anhang()) {
        const QString name = QString::fromStdString(m.anhang()->name);
        chipName_->setToolTip(name);
        // Shortened in the middle, so the start of the name and its ending stay readable. The
        // tooltip has the whole name.
        chipName_->setText(chipName_->fontMetrics().elidedText(name, Qt::ElideMiddle, chipNameWidth));
        chipChars_->setText(counted(static_cast<qlonglong>(m.anhang()->chars), tr("character"), tr("characters")));
    }

    // An empty field is as high as its hint, so a new hint needs a new measurement.
    if (feld_->placeholderText() != m.inputHint()) {
        showHint(feld_, m.inputHint());
        lineHeight();
    }
    // Setting the text moves the cursor to the start and drops the undo history. While the user
    // types, both sides are equal and the field is left as it is.
    if (feld_->toPlainText().toStdString() != m.eingabe()) feld_->setPlainText(QString::fromStdString(m.eingabe()));
    // Has to come before the focus check, since Qt gives no focus to a disabled widget.
    feld_->setEnabled(!m.laeuft());
    if (m.fokus() == DocumentDraftViewModel::Fokusziel::anweisung && isVisible() && feld_->isEnabled() &&
        !feld_->hasFocus())
        feld_->setFocus();
    // Comes after the text and the focus, as the style shows both.
    feldStyle();
    fragen_->setEnabled(m.canAsk());
    aendern_->setEnabled(m.canChange());
}

}  // namespace kelvane
