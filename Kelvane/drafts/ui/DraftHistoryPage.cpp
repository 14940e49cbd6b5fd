/*
 * Shows the draft's conversation as a scrolling list of turns, with an empty state before the
 * first one and a status line while work runs. The constructor builds the frame, and follow()
 * brings it up to date from the view-model, with showTurns() replacing only rows that differ. The
 * following_ flag decides whether the view sticks to the bottom: followBottom() sets it, a scroll
 * by the user clears it. anzahl_ and strom_ hold the last state seen, so that only a new turn or a
 * change in streaming moves the view.
 */
#include "Kelvane/drafts/ui/DraftHistoryPage.h"

#include "Kelvane/drafts/ui/DraftProposalView.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// The colour at `alpha`, whatever its own opacity.
QString rgba(QColor c, double alpha) {
    c.setAlphaF(alpha);
    return Style::css(c);
}

constexpr int caption = 11;
constexpr int turnSize = 12;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

//! A rounded box on `fill`; its class name keeps the style off its children.
QFrame* bubble(const QString& identifier, const QString& fill, const QString& border, QWidget* parent) {
    auto* box = new QFrame(parent);
    box->setObjectName(identifier);
    box->setStyleSheet(
        QStringLiteral("QFrame#%1 { background: %2; border: %3; border-radius: 8px; }").arg(identifier, fill, border));
    return box;
}

// Plain text, so markup in a question or an answer shows as typed. Wrapping lets the label's
// height depend on its width, which is why the list can need more than one layout pass.
QLabel* turnText(const std::string& text, bool selectable, QWidget* parent) {
    auto* label = new QLabel(q(text), parent);
    label->setObjectName(QStringLiteral("draft-turn-text"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Style::font(turnSize));
    label->setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard
                                              : Qt::NoTextInteraction);
    return label;
}

}  // namespace

DraftHistoryPage::DraftHistoryPage(DocumentDraftViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("draft-history-page"));
    setAccessibleName(tr("Conversation"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(Style::divider(this));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("draft-history-list"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width. With the horizontal bar off, long text has to wrap
    // instead of running out to the side.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inhalt = new QWidget(scroll_);
    inhalt->setObjectName(QStringLiteral("draft-history-content"));
    auto* liste = new QVBoxLayout(inhalt);
    liste->setContentsMargins(12, 12, 12, 12);
    liste->setSpacing(10);
    leer_ = buildEmptyState();
    leer_->setParent(inhalt);
    liste->addWidget(leer_);
    // The turns have a container of their own, so a position in turnsLayout_ is also the position
    // in the history. showTurns() relies on that.
    turns_ = new QWidget(inhalt);
    turnsLayout_ = new QVBoxLayout(turns_);
    turnsLayout_->setContentsMargins(0, 0, 0, 0);
    turnsLayout_->setSpacing(10);
    liste->addWidget(turns_);

    laufend_ = new QWidget(inhalt);
    laufend_->setObjectName(QStringLiteral("draft-history-running"));
    auto* lauf = new QHBoxLayout(laufend_);
    lauf->setContentsMargins(0, 0, 0, 0);
    lauf->setSpacing(6);
    auto* spinner = new QProgressBar(laufend_);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(28, 6);
    lauf->addWidget(spinner, 0, Qt::AlignVCenter);
    laufendText_ = Style::label(QString(), caption, SemanticColor::secondaryLabel, laufend_, false);
    laufendText_->setObjectName(QStringLiteral("draft-history-running-text"));
    laufendText_->setTextFormat(Qt::PlainText);
    // A long status text is clipped to the space there is and cannot force the page wider.
    laufendText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    lauf->addWidget(laufendText_, 1);
    liste->addWidget(laufend_);

    auto* bottom = new QWidget(inhalt);
    bottom->setObjectName(QStringLiteral("unten"));
    bottom->setFixedHeight(1);
    liste->addWidget(bottom);
    // Takes up the spare height, so a short conversation stays at the top.
    liste->addStretch(1);
    scroll_->setWidget(inhalt);
    column->addWidget(scroll_, 1);

    // Wrapped rows reach their height over several layout passes: the bottom stays in view
    // through all of them, until the user scrolls.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (following_) scroll_->verticalScrollBar()->setValue(maximum);
    });
    // actionTriggered comes from the user's scrolling and not from setValue(), so the jumps to the
    // bottom made by this page leave the flag alone.
    connect(scroll_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { following_ = false; });

    // Taken before follow(), so turns that are already there do not count as new.
    anzahl_ = model_.verlauf().size();
    strom_ = model_.stroemt();
    follow();
}

DraftHistoryPage::~DraftHistoryPage() {
    // The list goes after this part of the page; its scroll bar must not call back into it.
    scroll_->verticalScrollBar()->disconnect(this);
}

QWidget* DraftHistoryPage::buildHeader() {
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("draft-history-header"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 8, 8);
    row->setSpacing(6);
    auto* titel = Style::label(tr("Conversation"), caption, SemanticColor::secondaryLabel, bar, false);
    titel->setObjectName(QStringLiteral("draft-history-title"));
    titel->setTextFormat(Qt::PlainText);
    QFont f = titel->font();
    f.setWeight(QFont::DemiBold);
    titel->setFont(f);
    row->addWidget(titel);
    row->addStretch(1);

    menu_ = new QToolButton(bar);
    menu_->setAutoRaise(true);
    menu_->setIcon(Symbols::icon("ellipsis.circle", Style::color(SemanticColor::secondaryLabel), 16));
    menu_->setPopupMode(QToolButton::InstantPopup);
    menu_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    Style::identifyIconOnly(menu_, QStringLiteral("draft-history-menu"), tr("Conversation"));
    auto* menu = new QMenu(menu_);
    auto* clear = menu->addAction(tr("Clear Conversation"));
    clear->setObjectName(QStringLiteral("draft-history-clear"));
    // Destructive: red, like the desktop's destructive entries.
    clear->setIcon(Symbols::icon("trash", Style::color(SemanticColor::systemRed), 14));
    // Only the view-model is told. The rows go when follow() next runs and finds the history
    // empty.
    connect(clear, &QAction::triggered, this, [this] { model_.clearHistory(); });
    menu_->setMenu(menu);
    row->addWidget(menu_);
    return bar;
}

// Leaves both labels without text; follow() fills them on each call, so this has to run before the
// first follow().
QWidget* DraftHistoryPage::buildEmptyState() {
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("draft-history-empty"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(6);
    auto* symbol = new QLabel(box);
    symbol->setObjectName(QStringLiteral("draft-history-empty-symbol"));
    symbol->setPixmap(Symbols::pixmap("text.bubble", Style::color(SemanticColor::tertiaryLabel), 22));
    column->addWidget(symbol, 0, Qt::AlignLeft);
    vorlage_ = Style::label(QString(), caption, SemanticColor::label, box);
    vorlage_->setObjectName(QStringLiteral("draft-history-template"));
    vorlage_->setTextFormat(Qt::PlainText);
    QFont f = vorlage_->font();
    f.setWeight(QFont::Medium);
    vorlage_->setFont(f);
    column->addWidget(vorlage_);
    hinweis_ = Style::label(QString(), caption, SemanticColor::secondaryLabel, box);
    hinweis_->setObjectName(QStringLiteral("draft-history-hint"));
    hinweis_->setTextFormat(Qt::PlainText);
    column->addWidget(hinweis_);
    return box;
}

// Builds the row for one turn: a question sits on the right, an answer on the left, and a proposal
// takes the full width. The last branch catches whatever is neither question nor answer, so a
// further kind of turn needs its own branch before it.
QWidget* DraftHistoryPage::zugAnsicht(const DocumentDraftViewModel::Zug& zug) {
    using Zug = DocumentDraftViewModel::Zug;
    auto* row = new QWidget(turns_);
    row->setObjectName(QStringLiteral("draft-turn-") + q(zug.id));
    row->setProperty("zugId", q(zug.id));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (std::holds_alternative<Zug::Frage>(zug.art)) {
        row->setProperty("art", QStringLiteral("frage"));
        auto* box = bubble(QStringLiteral("draft-question"), rgba(Style::color(SemanticColor::accent), 0.16),
                           QStringLiteral("none"), row);
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(10, 7, 10, 7);
        // Questions cannot be selected with the mouse or keyboard; answers can.
        inner->addWidget(turnText(zug.text, false, box));
        layout->addStretch(1);
        layout->addWidget(box, 0, Qt::AlignRight);
    } else if (std::holds_alternative<Zug::Antwort>(zug.art)) {
        row->setProperty("art", QStringLiteral("antwort"));
        // The fill at 40 % of its own opacity, as the chat's answers.
        const QColor fill = Style::color(SemanticColor::quaternaryFill);
        // rgba() replaces the opacity, so the colour's own has to be multiplied in: a fill at 0.1
        // comes out at 0.04, where a plain 0.4 would be far too strong.
        auto* box =
            bubble(QStringLiteral("draft-answer"), rgba(fill, fill.alphaF() * 0.4), QStringLiteral("none"), row);
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(10, 7, 10, 7);
        inner->setSpacing(5);
        inner->addWidget(turnText(zug.text, true, box));
        if (!zug.quellen.empty())
            inner->addWidget(
                DraftProposalView::quellenzeile(zug.quellen, Style::color(SemanticColor::secondaryLabel), box));
        layout->addWidget(box, 0, Qt::AlignLeft);
        layout->addStretch(1);
    } else {
        row->setProperty("art", QStringLiteral("vorschlag"));
        auto* box =
            bubble(QStringLiteral("draft-proposal-box"), rgba(palette().color(QPalette::Base), 0.6),
                   QStringLiteral("0.5px solid %1").arg(rgba(Style::color(SemanticColor::secondaryLabel), 0.3)), row);
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(10, 8, 10, 8);
        inner->addWidget(new DraftProposalView(model_, zug, box));
        layout->addWidget(box, 1);
    }
    return row;
}

// Finds the first turn that differs and remakes the rows from there on. With A, B, C shown and A,
// B2, C, D in the view-model, the row of A stays, those of C and B go, and B2, C and D are built.
// When only the last turn's text grows, only its row is replaced, so a selection in an earlier
// answer survives.
void DraftHistoryPage::showTurns() {
    const auto& verlauf = model_.verlauf();
    if (verlauf == shown_) return;
    // Rows stay while their turn is unchanged; from the first difference on they are made anew.
    std::size_t gleich = 0;
    while (gleich < shown_.size() && gleich < verlauf.size() && shown_[gleich] == verlauf[gleich]) ++gleich;
    // Taken from the end, so the rows that stay keep their positions.
    while (turnsLayout_->count() > static_cast<int>(gleich)) {
        QLayoutItem* item = turnsLayout_->takeAt(turnsLayout_->count() - 1);
        // The row may hold the button whose click changed the turn.
        if (item->widget()) Style::discard(item->widget());
        delete item;
    }
    for (std::size_t i = gleich; i < verlauf.size(); ++i) turnsLayout_->addWidget(zugAnsicht(verlauf[i]));
    // A copy is needed: the view-model's list changes in place, and the next call compares against
    // what was shown here.
    shown_ = verlauf;
}

void DraftHistoryPage::follow() {
    const auto& m = model_;
    menu_->setVisible(!m.verlauf().empty());
    // Hidden as soon as work runs, even before the first turn exists; the status line below then
    // stands alone.
    leer_->setVisible(m.verlauf().empty() && !m.laeuft());
    const auto vorlage = m.templateLine();
    vorlage_->setText(vorlage.value_or(QString()));
    vorlage_->setVisible(vorlage.has_value());
    hinweis_->setText(m.emptyHint());
    // Has to run before followBottom(), which would otherwise aim at the end of the old rows.
    showTurns();
    laufend_->setVisible(m.laeuft());
    laufendText_->setText(m.laufend());

    // A new or removed turn counts, and so does streaming that starts or stops. Text that merely
    // grows during streaming does not, so a user who has scrolled up is not pulled down with each
    // piece; a view still following is moved by the rangeChanged handler.
    const bool neu = m.verlauf().size() != anzahl_ || m.stroemt() != strom_;
    anzahl_ = m.verlauf().size();
    strom_ = m.stroemt();
    // Hidden, the page takes the state in silently: being shown is no reason to move.
    if (neu && isVisible()) followBottom();
}

// Takes the state again on showing, so changes made while the page was hidden do not make the next
// follow() jump.
void DraftHistoryPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    anzahl_ = model_.verlauf().size();
    strom_ = model_.stroemt();
}

void DraftHistoryPage::followBottom() {
    // The flag covers the layout passes still to come, whose range changes move the view again.
    // The direct setValue() covers the case that the range is already final and no such signal
    // follows.
    following_ = true;
    auto* bar = scroll_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

}  // namespace kelvane
