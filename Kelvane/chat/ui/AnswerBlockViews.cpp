/*
 * Builds the widgets for an answer's table and code blocks, each with a button that copies the
 * block. What is shown passes through shownModelText, while the button gets text made from the
 * unaltered content, so screen and clipboard may differ. The copy button and the code view each
 * keep a flag for their state and redraw from it in refresh(), so a change of the flag has to be
 * followed by that call. The delay hook given to a view is handed on to its button, which uses it
 * to take back the confirmation.
 */
#include "Kelvane/chat/ui/AnswerBlockViews.h"

#include "Kelvane/chat/ui/ChatAnswerRules.h"

#include "Kelvane/ui/ShownName.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/WrapAnywhere.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

QColor faded(SemanticColor base, double opacity) {
    QColor c = Style::color(base);
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

// The fallback timer is bound to the application object, not to the button, so it can fire after
// the button is gone. The callback itself has to check for that.
AfterHook orTimer(AfterHook after) {
    if (after) return after;
    return [](std::chrono::milliseconds delay, std::function<void()> fire) {
        QTimer::singleShot(delay, qApp, std::move(fire));
    };
}

// A horizontally scrolling holder without bars: wide content scrolls instead of wrapping.
QScrollArea* sideways(QWidget* content, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    // The scroll area takes ownership of the content here, which is why callers may create it
    // without a parent.
    area->setWidget(content);
    area->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    area->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // The height is read once, at this point. Text, font and margins of the content must be final
    // before the call, or the area keeps a height that no longer fits.
    area->setFixedHeight(content->sizeHint().height());
    return area;
}

}  // namespace

// ---- Copy button ----

KopierKnopf::KopierKnopf(QString text, QString titel, AfterHook after, QWidget* parent)
    : KopierKnopf([text = std::move(text)] { return text; }, std::move(titel), std::move(after), parent) {}

// The constructor for a fixed string delegates here by wrapping it in a function, so text_ is the
// only source of the copied text.
KopierKnopf::KopierKnopf(std::function<QString()> text, QString titel, AfterHook after, QWidget* parent)
    : QPushButton(parent),
      text_(std::move(text)),
      titel_(titel.isEmpty() ? tr("Copy") : std::move(titel)),
      after_(orTimer(std::move(after))) {
    setObjectName(QStringLiteral("copy-button"));
    setFlat(true);
    setFont(Style::font(11));
    setCursor(Qt::PointingHandCursor);
    connect(this, &QPushButton::clicked, this, [this] { copyToClipboard(); });
    refresh();
}

void KopierKnopf::copyToClipboard() {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text_());
    kopiert_ = true;
    refresh();
    // The callback holds its own share of the alive flag. The destructor sets the flag to false,
    // so a late callback returns before it touches the destroyed button. A plain bool is enough
    // because the hook fires on the GUI thread, where widgets are destroyed too.
    after_(confirmation, [this, alive = alive_] {
        if (!*alive) return;
        kopiert_ = false;
        refresh();
    });
}

void KopierKnopf::refresh() {
    const QColor colour = Style::color(kopiert_ ? SemanticColor::systemGreen : SemanticColor::secondaryLabel);
    setText(kopiert_ ? tr("Copied") : titel_);
    setIcon(Symbols::icon(kopiert_ ? "checkmark" : "doc.on.doc", colour, 12));
    Style::tint(this, colour);
}

// ---- Table ----

AntwortTabelleView::AntwortTabelleView(AntwortTabelle tabelle, AfterHook after, QWidget* parent)
    : QWidget(parent), tabelle_(std::move(tabelle)) {
    setObjectName(QStringLiteral("answer-table"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->addStretch();
    // The tab-separated text is made once, while the view is built, and does not change
    // afterwards.
    top->addWidget(
        new KopierKnopf(QString::fromStdString(tabelle_.alsTabulatortext()), tr("Copy table"), std::move(after), this));
    column->addLayout(top);

    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setHorizontalSpacing(14);
    layout->setVerticalSpacing(6);
    const int columns = tabelle_.spaltenzahl();
    // Fills up short rows: in a table of three columns, a row with two cells gives an empty string
    // for index 2 instead of reading past its end.
    auto cellOf = [](const std::vector<std::string>& row, int i) {
        return i < static_cast<int>(row.size())
                   ? ChatAnswerRules::shownModelText(QString::fromStdString(row[static_cast<std::size_t>(i)]))
                   : QString();
    };
    // Adds one row of labels to the grid and appends it to cells_. The order of the calls
    // therefore sets the row numbers of cellText, and the header has to come first.
    auto addRow = [&](const std::vector<std::string>& row, int gridRow, bool header) {
        std::vector<QLabel*> labels;
        for (int i = 0; i < columns; ++i) {
            auto* cell = new QLabel(grid);
            // Plain text is set explicitly because a QLabel otherwise guesses the format and could
            // render markup in a reply as rich text.
            cell->setTextFormat(Qt::PlainText);
            setWrappingAnywhere(*cell, cellOf(row, i), false);
            // A long value breaks into lines inside the bubble instead of running past its edge.
            cell->setWordWrap(true);
            cell->setTextInteractionFlags(Qt::TextSelectableByMouse);
            if (header) {
                cell->setFont(Style::font(11, true));
                Style::tint(cell, Style::color(SemanticColor::secondaryLabel));
            } else {
                cell->setFont(Style::font(13));
            }
            layout->addWidget(cell, gridRow, i, Qt::AlignTop);
            labels.push_back(cell);
        }
        cells_.push_back(std::move(labels));
    };
    addRow(tabelle_.kopf, 0, true);
    // Without columns there is nothing to span, and the stretch further down would be given column
    // -1; both are skipped.
    if (columns > 0) layout->addWidget(Style::divider(grid), 1, 0, 1, columns);
    // Grid row 0 is the header and row 1 the divider, so the body starts at 2. cells_ leaves the
    // divider out: the first body row is grid row 2 but cells_[1].
    int gridRow = 2;
    for (const auto& row : tabelle_.zeilen) addRow(row, gridRow++, false);
    // The last column takes the room the bubble has, so its values wrap only at the bubble's edge.
    if (columns > 0) layout->setColumnStretch(columns - 1, 1);
    grid->setParent(this);
    column->addWidget(grid);
}

// Returns the label's text, that is the cell as prepared for display, and an empty string for a
// row or column out of range. The labels belong to the grid, a child of this view, so the pointers
// stay valid while the view lives.
QString AntwortTabelleView::cellText(int row, int column) const {
    if (row < 0 || row >= static_cast<int>(cells_.size())) return {};
    const auto& cells = cells_[static_cast<std::size_t>(row)];
    if (column < 0 || column >= static_cast<int>(cells.size())) return {};
    return cells[static_cast<std::size_t>(column)]->text();
}

// ---- Code ----

int AntwortCodeAnsicht::lineCount(const std::string& inhalt) {
    // Decoded first because U+0085, U+2028 and U+2029 take several bytes in UTF-8 but one QChar
    // each. Counting starts at 1, so "a\nb\n" gives 3: the last break opens an empty line.
    const QString text = QString::fromStdString(inhalt);
    int lines = 1;
    for (const QChar c : text)
        if (c == '\n' || c == '\r' || c == QChar(0x0085) || c == QChar(0x2028) || c == QChar(0x2029)) ++lines;
    return lines;
}

AntwortCodeAnsicht::AntwortCodeAnsicht(std::optional<std::string> sprache, std::string inhalt, AfterHook after,
                                       QWidget* parent)
    : QWidget(parent), sprache_(std::move(sprache)), lines_(lineCount(inhalt)) {
    setObjectName(QStringLiteral("answer-code"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    const QString language = sprache_ ? QString::fromStdString(*sprache_).toUpper() : QString();
    // A block of 12 lines gets at most a language label, and toggle_ stays null; one of 13 lines
    // gets the toggle and the line count.
    if (!isLong()) {
        if (sprache_) {
            auto* name = Style::label(language, 10, SemanticColor::tertiaryLabel, this, false);
            name->setObjectName(QStringLiteral("answer-code-language"));
            header->addWidget(name);
        }
    } else {
        toggle_ = new QToolButton(this);
        toggle_->setObjectName(QStringLiteral("answer-code-toggle"));
        toggle_->setAutoRaise(true);
        toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        // The language is the reply's own word after the fence, not a shortcut mark.
        toggle_->setText(sprache_ ? onControl(language) : tr("Code"));
        toggle_->setFont(Style::font(11));
        Style::tint(toggle_, Style::color(SemanticColor::secondaryLabel));
        connect(toggle_, &QToolButton::clicked, this, [this] { toggle(); });
        header->addWidget(toggle_);
        auto* count = Style::label(tr("%n lines", nullptr, lines_), 10, SemanticColor::tertiaryLabel, this, false);
        count->setObjectName(QStringLiteral("answer-code-lines"));
        header->addWidget(count);
    }
    header->addStretch();
    header->addWidget(new KopierKnopf(QString::fromStdString(inhalt), tr("Copy"), std::move(after), this));
    column->addLayout(header);

    auto* text = new QLabel(ChatAnswerRules::shownModelText(QString::fromStdString(inhalt)));
    text->setObjectName(QStringLiteral("answer-code-text"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(false);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = monospaceFont();
    // Font and margins are set before sideways() is called, since it fixes the area's height from
    // the label's size hint.
    mono.setPixelSize(11);
    text->setFont(mono);
    text->setContentsMargins(8, 8, 8, 8);
    auto* area = sideways(text, this);
    area->setObjectName(QStringLiteral("answer-code-area"));
    // Replaces the style sheet set by sideways(). The selector names the object, so the background
    // and rounded corners apply to this area alone.
    area->setStyleSheet(QStringLiteral("QScrollArea#answer-code-area { background: %1; border-radius: 6px; }")
                            .arg(Style::css(faded(SemanticColor::quaternaryFill, 0.5))));
    // Must be set before the refresh() below, which uses code_ without a null check.
    code_ = area;
    column->addWidget(area);
    refresh();
}

void AntwortCodeAnsicht::toggle() {
    // Short blocks have no toggle and stay visible, so a call from outside changes nothing for
    // them.
    if (!isLong()) return;
    ausgeklappt_ = !ausgeklappt_;
    refresh();
}

void AntwortCodeAnsicht::refresh() {
    // A collapsed block is only hidden; its label stays in place, and expanding it builds nothing
    // anew.
    code_->setVisible(!isLong() || ausgeklappt_);
    if (toggle_)
        toggle_->setIcon(Symbols::icon(ausgeklappt_ ? "chevron.down" : "chevron.right",
                                       Style::color(SemanticColor::secondaryLabel), 11));
}

}  // namespace kelvane
