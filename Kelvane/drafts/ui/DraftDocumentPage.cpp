/*
 * Builds the editing column and keeps it in step with the view-model: the widgets' signals call
 * the view-model, and follow() writes its state back into the widgets. The passage menu is a child
 * of the page outside its layout, filled by followMenu and then positioned by placeMenu. While it
 * is shown, the page filters the events of the whole application to notice a click elsewhere or
 * the cancel key; filtering_ records whether that filter is installed.
 */
#include "Kelvane/drafts/ui/DraftDocumentPage.h"

#include "Kelvane/drafts/ui/DraftInputArea.h"
#include "Kelvane/drafts/ui/DraftPreviewView.h"
#include "Kelvane/drafts/ui/DraftTextView.h"
#include "Kelvane/ui/KeyMap.h"
#include "Kelvane/ui/Plural.h"
#include "Kelvane/ui/Style.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

constexpr int caption = 11;
constexpr int promptWidth = 300;
// Upper limit for the prompt's height; beyond it the field scrolls.
constexpr int promptLines = 4;

// Writes a colour for a style sheet, with the given alpha in place of the colour's own. The alpha
// goes in on the 0 to 255 scale, so 0.45 becomes 115.
QString rgba(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

}  // namespace

DraftDocumentPage::DraftDocumentPage(DocumentDraftViewModel& model, QWidget* frageBereich, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("draft-document-page"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildViewBar());
    column->addWidget(Style::divider(this));
    column->addWidget(buildSheetArea(), 1);
    column->addWidget(Style::divider(this));

    auto* cardArea = new QWidget(this);
    auto* cardMargin = new QVBoxLayout(cardArea);
    cardMargin->setContentsMargins(10, 10, 10, 10);
    auto* card = new QFrame(cardArea);
    card->setObjectName(QStringLiteral("draft-input-card"));
    // The selector names this one object, so the border and background are not passed on to the
    // widgets inside the card.
    card->setStyleSheet(QStringLiteral("#draft-input-card { background: palette(button); border: 1.5px solid %1; "
                                       "border-radius: 10px; }")
                            .arg(rgba(Style::color(SemanticColor::accent), 0.45)));
    auto* cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(12, 12, 12, 12);
    input_ = new DraftInputArea(
        model_, frageBereich, [this](bool fragen) { model_.senden(fragen); }, card);
    cardColumn->addWidget(input_);
    cardMargin->addWidget(card);
    column->addWidget(cardArea);

    // In no layout, so it floats above the column and takes no room from it.
    menu_ = new QFrame(this);
    menu_->setObjectName(QStringLiteral("draft-passage-menu"));
    menu_->setFrameShape(QFrame::StyledPanel);
    menu_->setAutoFillBackground(true);
    buildMenu();
    auto* shadow = new QGraphicsDropShadowEffect(menu_);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 60));
    menu_->setGraphicsEffect(shadow);
    menu_->hide();

    // Comes last because it touches the text view, the input area and the menu, which must all
    // exist by then.
    follow();
}

DraftDocumentPage::~DraftDocumentPage() {
    // The filter sits on the application object, not on a child of the page, so it is taken off
    // here if the page goes while the menu is open.
    if (filtering_) qApp->removeEventFilter(this);
}

QWidget* DraftDocumentPage::buildViewBar() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("draft-view-bar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 7, 14, 7);
    row->setSpacing(8);

    auto* wahl = new QWidget(bar);
    wahl->setObjectName(QStringLiteral("draft-view-mode"));
    wahl->setToolTip(tr("The document is Markdown. The preview shows how it will be exported."));
    wahl->setAccessibleName(tr("View"));
    auto* segments = new QHBoxLayout(wahl);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto* gruppe = new QButtonGroup(wahl);
    gruppe->setExclusive(true);
    auto segment = [&](DocumentDraftViewModel::Ansicht ansicht, const QString& name) {
        auto* button = new QToolButton(wahl);
        button->setObjectName(name);
        button->setText(DocumentDraftViewModel::titel(ansicht));
        button->setCheckable(true);
        button->setToolTip(wahl->toolTip());
        gruppe->addButton(button);
        segments->addWidget(button);
        // clicked is not emitted by setChecked, so follow() can set the segments without calling
        // setAnsicht again. The lambda copies ansicht because it outlives this call.
        connect(button, &QToolButton::clicked, this, [this, ansicht] { model_.setAnsicht(ansicht); });
        return button;
    };
    markdown_ = segment(DocumentDraftViewModel::Ansicht::markdown, QStringLiteral("draft-view-markdown"));
    vorschau_ = segment(DocumentDraftViewModel::Ansicht::vorschau, QStringLiteral("draft-view-preview"));
    row->addWidget(wahl);
    row->addStretch(1);
    woerter_ = Style::label(QString(), caption, SemanticColor::secondaryLabel, bar, false);
    woerter_->setObjectName(QStringLiteral("draft-word-count"));
    row->addWidget(woerter_);
    return bar;
}

QWidget* DraftDocumentPage::buildSheetArea() {
    auto* area = new QWidget(this);
    area->setObjectName(QStringLiteral("draft-sheet-area"));
    area->setAutoFillBackground(true);
    QPalette under = area->palette();
    // Divides the window colour's brightness by 1.06, so the sheet stands out from the area around
    // it. The area paints this colour itself because autoFillBackground is on.
    under.setColor(QPalette::Window, under.color(QPalette::Window).darker(106));
    area->setPalette(under);
    auto* row = new QHBoxLayout(area);
    row->setContentsMargins(18, 16, 18, 16);
    row->setSpacing(0);

    auto* blatt = new QFrame(area);
    blatt->setObjectName(QStringLiteral("draft-sheet"));
    blatt->setMaximumWidth(sheetMaximumWidth);
    blatt->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    blatt->setStyleSheet(QStringLiteral("#draft-sheet { background: palette(base); border: 0.5px solid %1; "
                                        "border-radius: 4px; }")
                             .arg(rgba(Style::color(SemanticColor::quaternaryFill),
                                       Style::color(SemanticColor::quaternaryFill).alphaF())));
    auto* shadow = new QGraphicsDropShadowEffect(blatt);
    shadow->setBlurRadius(14);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 41));
    blatt->setGraphicsEffect(shadow);
    auto* inhalt = new QVBoxLayout(blatt);
    // Keeps the text and the preview from covering the sheet's border.
    inhalt->setContentsMargins(1, 1, 1, 1);
    inhalt->setSpacing(0);

    DraftTextView::Callbacks callbacks;
    callbacks.write = [this](const QString& text) { model_.setText(text.toStdString()); };
    // The rectangle is in the coordinates of the text view's viewport; placeMenu maps it from
    // there to the page.
    callbacks.onSelect = [this](const QString& text, int location, int length, const QRectF& rahmen) {
        model_.mark(text.toStdString(), location, length, rahmen);
    };
    callbacks.onEdit = [this] { model_.sichern(false); };
    callbacks.onQuick = [this](DocumentDraftViewModel::Schnellbefehl befehl) { model_.schnell(befehl); };
    text_ = new DraftTextView(std::move(callbacks), blatt);
    // The placeholder is in no layout, so eventFilter places it anew when the text view is
    // resized.
    text_->installEventFilter(this);
    inhalt->addWidget(text_);
    preview_ = new DraftPreviewView(blatt);
    inhalt->addWidget(preview_);

    platzhalter_ = new QWidget(text_);
    platzhalter_->setObjectName(QStringLiteral("draft-text-placeholder"));
    // Clicks and typing go to the text view beneath it.
    platzhalter_->setAttribute(Qt::WA_TransparentForMouseEvents);
    platzhalter_->setFocusPolicy(Qt::NoFocus);
    auto* stack = new QVBoxLayout(platzhalter_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* zeile1 = Style::label(tr("Here is where the document grows."), 14, SemanticColor::label, platzhalter_);
    QFont medium = zeile1->font();
    medium.setWeight(QFont::Medium);
    zeile1->setFont(medium);
    stack->addWidget(zeile1);
    stack->addWidget(Style::label(tr("Answer the questions below, or write there what should be written. You can "
                                     "also type here yourself – the model works with what it finds."),
                                  12, SemanticColor::secondaryLabel, platzhalter_));

    // The sheet takes nearly all the width until it reaches its maximum; what is left is split
    // evenly. In an area 1400 wide, the margins leave 1364, the sheet takes 1000 and each side
    // gets 182.
    row->addStretch(1);
    row->addWidget(blatt, 1000);
    row->addStretch(1);
    return area;
}

void DraftDocumentPage::placePlaceholder() {
    // Leaves 24 pixels on either side, up to a width of 420: a text view 300 wide gives 252, one
    // 600 wide gives 420. The lower bound keeps a very narrow view from giving a negative width.
    const int breite = std::clamp(text_->width() - 48, 0, 420);
    // Its lines wrap: at a narrow page the hint needs more height than its one-line size.
    platzhalter_->setFixedWidth(breite);
    platzhalter_->resize(breite, platzhalter_->hasHeightForWidth() ? platzhalter_->heightForWidth(breite)
                                                                   : platzhalter_->sizeHint().height());
    platzhalter_->move(24, 22);
}

void DraftDocumentPage::buildMenu() {
    auto* column = new QVBoxLayout(menu_);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    // The menu takes the size of its content, so it grows and shrinks with the prompt's fixed
    // height.
    column->setSizeConstraint(QLayout::SetFixedSize);

    menuAuswahl_ = Style::label(QString(), caption, SemanticColor::secondaryLabel, menu_);
    menuAuswahl_->setObjectName(QStringLiteral("draft-spot-selection"));
    menuAuswahl_->setFixedWidth(promptWidth);
    column->addWidget(menuAuswahl_);

    menuAuftrag_ = new QPlainTextEdit(menu_);
    menuAuftrag_->setObjectName(QStringLiteral("draft-spot-prompt"));
    menuAuftrag_->setPlaceholderText(tr("What should the model do?"));
    menuAuftrag_->setFixedWidth(promptWidth);
    // Tab moves on to the buttons instead of typing a tab into the instruction.
    menuAuftrag_->setTabChangesFocus(true);
    // Lets eventFilter take Return before the field turns it into a line break.
    menuAuftrag_->installEventFilter(this);
    connect(menuAuftrag_, &QPlainTextEdit::textChanged, this, [this] {
        model_.setStellenauftrag(menuAuftrag_->toPlainText().toStdString());
        fitPrompt();
    });
    column->addWidget(menuAuftrag_);

    auto* befehle = new QHBoxLayout();
    befehle->setSpacing(6);
    for (DocumentDraftViewModel::Schnellbefehl befehl : DocumentDraftViewModel::schnellbefehle()) {
        auto* button = new QPushButton(DocumentDraftViewModel::titel(befehl), menu_);
        button->setObjectName(QStringLiteral("draft-spot-") +
                              QString::fromStdString(DocumentDraftViewModel::rawValue(befehl)));
        button->setFont(Style::font(caption));
        // Within a dialog, a focused quick command would otherwise take over as the default button
        // from the apply button.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, [this, befehl] {
            // A quick command closes the menu here first, whereas the apply button leaves
            // everything to stelleBearbeiten.
            model_.closeStellenmenue();
            model_.schnell(befehl);
        });
        befehle->addWidget(button);
    }
    befehle->addStretch(1);
    column->addLayout(befehle);

    auto* zeile = new QHBoxLayout();
    zeile->addStretch(1);
    menuAnwenden_ = new QPushButton(tr("Apply model"), menu_);
    menuAnwenden_->setObjectName(QStringLiteral("draft-spot-apply"));
    menuAnwenden_->setDefault(true);
    menuAnwenden_->setFont(Style::font(caption));
    connect(menuAnwenden_, &QPushButton::clicked, this, [this] { model_.stelleBearbeiten(); });
    zeile->addWidget(menuAnwenden_);
    column->addLayout(zeile);
    // textChanged has not fired yet, so the empty field needs its first height from here.
    fitPrompt();
}

void DraftDocumentPage::fitPrompt() {
    // One to four lines, growing with what is typed.
    int zeilen = 0;
    // Counts lines as laid out, wrapped ones included. A block that has no layout yet reports 0
    // and is taken as one line. A short paragraph and one wrapped onto two lines make 3.
    for (QTextBlock block = menuAuftrag_->document()->begin(); block.isValid(); block = block.next())
        zeilen += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    zeilen = std::clamp(zeilen, 1, promptLines);
    // Frame and margins, and a few pixels for the last line's descent: a field whose lines all
    // fit must not scroll, an empty one least of all.
    const int frame = 2 * (menuAuftrag_->frameWidth() + int(menuAuftrag_->document()->documentMargin())) + 4;
    menuAuftrag_->setFixedHeight(zeilen * menuAuftrag_->fontMetrics().lineSpacing() + frame);
}

void DraftDocumentPage::followMenu() {
    const auto& m = model_;
    const std::string passage = m.markierung() ? m.markierung()->text : std::string();
    menuAuswahl_->setText(tr("Selected: %1").arg(QString::fromStdString(DocumentDraftViewModel::kurz(passage, 70))));
    // At most two lines.
    menuAuswahl_->setMaximumHeight(2 * menuAuswahl_->fontMetrics().lineSpacing());
    const QString auftrag = QString::fromStdString(m.stellenauftrag());
    // Typing reaches the view-model through textChanged, so the texts then agree and the field is
    // left alone. Setting the same text again would lose the cursor position and the undo history.
    if (menuAuftrag_->toPlainText() != auftrag) {
        // Keeps the view-model's own text from being written back to it. As this also silences the
        // handler that fits the height, fitPrompt is called by hand.
        const QSignalBlocker still(menuAuftrag_);
        menuAuftrag_->setPlainText(auftrag);
        fitPrompt();
    }
    // An instruction of nothing but spaces counts as empty.
    menuAnwenden_->setEnabled(!QString::fromStdString(m.stellenauftrag()).trimmed().isEmpty() && !m.laeuft() &&
                              m.eignung().kind != DraftEngine::ModelSuitability::Kind::blocked);
}

void DraftDocumentPage::placeMenu() {
    const auto& markierung = model_.markierung();
    // The view-model's wish alone is not enough: without a marked passage there is no rectangle to
    // place the menu at, and in the preview the text view is hidden.
    const bool visible =
        model_.zeigtStellenmenue() && markierung && model_.ansicht() == DocumentDraftViewModel::Ansicht::markdown;
    if (visible) {
        const QRectF r = markierung->rahmen;
        const QPoint bottom = text_->viewport()->mapTo(this, QPoint(int(r.left()), int(r.bottom())));
        // Keeps the menu inside the page: with a page 800 wide and a menu 330 wide, a passage
        // starting at 600 puts it at 470. The inner max matters when the menu is wider than the
        // page, since std::clamp needs an upper bound no smaller than the lower.
        const int x = std::clamp(bottom.x(), 0, std::max(0, width() - menu_->width()));
        // Four pixels below the passage, or further up where the page ends too soon, even if the
        // menu then covers the passage.
        const int y = std::clamp(bottom.y() + 4, 0, std::max(0, height() - menu_->height()));
        menu_->move(x, y);
        menu_->raise();
    }
    menu_->setVisible(visible);
    // This runs on each follow() and resize, so the application filter is touched only when the
    // visibility changes.
    if (visible != filtering_) {
        filtering_ = visible;
        if (visible)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
    }
}

bool DraftDocumentPage::eventFilter(QObject* watched, QEvent* event) {
    // Shift+Return falls through and makes a line break. With the menu open this filter sits on
    // both the application and the field; returning true ends the event at the first of them, so
    // the instruction runs once per key press.
    if (watched == menuAuftrag_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !(key->modifiers() & Qt::ShiftModifier)) {
            // Return runs the instruction whatever the button says; the send's checks apply.
            model_.stelleBearbeiten();
            return true;
        }
    }
    if (watched == text_ && event->type() == QEvent::Resize) placePlaceholder();
    // The application filter also sees objects that are not widgets, such as windows, for which
    // the cast below would be wrong.
    if (filtering_ && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        const bool inMenu = widget == menu_ || menu_->isAncestorOf(widget);
        if (event->type() == QEvent::MouseButtonPress && !inMenu) {
            // The event is not consumed, so the click still does its work where it landed.
            model_.closeStellenmenue();
        } else if (event->type() == QEvent::KeyPress && widget->window() == window() &&
                   QKeySequence(static_cast<QKeyEvent*>(event)->key()) == KeyMap::cancel()) {
            // Only for keys pressed in this window, and compared without their modifiers.
            // Consuming the key keeps it from also cancelling something behind the menu, such as a
            // surrounding dialog.
            model_.closeStellenmenue();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DraftDocumentPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The menu's position is limited by the page's size, so it has to be worked out again.
    placeMenu();
}

void DraftDocumentPage::follow() {
    const auto& m = model_;
    const bool markdown = m.ansicht() == DocumentDraftViewModel::Ansicht::markdown;
    // The checked button of an exclusive group cannot be unchecked directly. On a change to the
    // preview this call has no effect while Markdown is still checked, and checking the other
    // segment then moves the mark.
    markdown_->setChecked(markdown);
    vorschau_->setChecked(!markdown);
    woerter_->setText(counted(m.woerter(), tr("word"), tr("words")));
    text_->setze(QString::fromStdString(m.text()));
    text_->setVisible(markdown);
    preview_->setVisible(!markdown);
    // The formatted text is built only while the preview shows, so edits made in the Markdown view
    // cost nothing here, and a change of view needs a follow() to fill it.
    if (!markdown) preview_->showText(DraftExport::attributed(m.titelText(), m.exportAbschnitte()));
    // Even a single space in the text hides the hint.
    platzhalter_->setVisible(markdown && m.text().empty());
    placePlaceholder();
    input_->follow();
    // Before placeMenu, because the passage and the prompt decide the menu's size, which the
    // placing relies on.
    followMenu();
    placeMenu();
}

}  // namespace kelvane
