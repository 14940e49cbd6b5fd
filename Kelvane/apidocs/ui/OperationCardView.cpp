/*
 * Draws one documentation card: depending on its kind a header, a description, an example block
 * and one holder widget per control row. The widgets are created once in the constructor; update
 * then writes a newer card into them, and sameShape tells whether that card fits. User input goes
 * to the view-model as drafts, actions, copies and opened addresses, and refreshExample and
 * refreshControls bring the model's state back into the widgets. controls_ and card_.controls
 * share their indices, on which the refresh and the address buttons rely. Text fields and spin
 * boxes are written with their signals blocked, so a refresh is not reported as user input.
 */
#include "Kelvane/apidocs/ui/OperationCardView.h"

#include "Kelvane/apidocs/ui/APIDocumentationViewModel.h"
#include "Kelvane/apidocs/ui/DocTextViews.h"
#include "Kelvane/ui/ScreenFit.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane::apidocs {

namespace {

// `alpha` scales the colour's own opacity, as the fills are already translucent.
QString rgba(QColor colour, double alpha) {
    // A colour with opacity 0.2 and an alpha of 0.3 ends at 0.06; an opaque one ends at 0.3.
    colour.setAlphaF(colour.alphaF() * alpha);
    return Style::css(colour);
}

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

QFont monospaced(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font = monospaceFont();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// A text field growing from one to six lines.
class DraftField final : public QPlainTextEdit {
public:
    explicit DraftField(QWidget* parent) : QPlainTextEdit(parent) {
        setFont(Style::font(12));
        // Tab moves on to the next control and does not insert a tab character.
        setTabChangesFocus(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        connect(this, &QPlainTextEdit::textChanged, this, [this] { fit(); });
        fit();
    }
    // Runs on each textChanged, and has to be called by hand after text was set with signals
    // blocked.
    void fit() {
        // With a line spacing of 15, three lines give 15 * 3 + 12 = 57. Ten lines are held at six,
        // so 102, and the rest scrolls.
        const int lines = std::clamp(static_cast<int>(document()->lineCount()), 1, 6);
        setFixedHeight(fontMetrics().lineSpacing() * lines + 12);
    }
};

// One line of caption text, shortened in the middle to the width it gets; the whole name
// stays in the tooltip.
class FileNameLabel final : public QLabel {
public:
    explicit FileNameLabel(QWidget* parent) : QLabel(parent) {
        setFont(Style::font(11));
        setTextFormat(Qt::PlainText);
        setMinimumWidth(40);
        // The width hint of the label follows the shortened text. Ignoring it leaves the width to
        // the layout, so shortening the text does not in turn change the width.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setFullText(const QString& text) {
        if (text == full_) return;
        full_ = text;
        setToolTip(text);
        elide();
    }
    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // Shortens from the full name, not from the text on show, so characters return when the label
    // gets wider. The floor of 40 matches the minimum width and covers the time before the first
    // layout.
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(width(), 40))); }
    QString full_;
};

}  // namespace

QColor namedColour(NamedColour colour) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point out
    // a new one. The return after the switch serves a value outside the enumerators.
    switch (colour) {
        case NamedColour::teal: return Style::color(SemanticColor::systemTeal);
        case NamedColour::green: return Style::color(SemanticColor::systemGreen);
        case NamedColour::blue: return Style::color(SemanticColor::systemBlue);
        case NamedColour::purple: return Style::color(SemanticColor::systemPurple);
        case NamedColour::orange: return Style::color(SemanticColor::systemOrange);
        case NamedColour::gray: return Style::color(SemanticColor::systemGray);
        case NamedColour::red: return Style::color(SemanticColor::systemRed);
        case NamedColour::secondary: return Style::color(SemanticColor::secondaryLabel);
    }
    return Style::color(SemanticColor::secondaryLabel);
}

QLabel* parameterBadge(const QString& text, const QColor& colour, QWidget* parent) {
    auto* badge = new QLabel(text, parent);
    QFont font = Style::font(9);
    font.setWeight(QFont::DemiBold);
    badge->setFont(font);
    // name() yields #rrggbb without opacity, so the text is opaque even for a translucent colour,
    // while the fill keeps 15 percent of the colour's opacity.
    badge->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-radius: 6px; padding: 1px 5px; }")
                             .arg(colour.name(), rgba(colour, 0.15)));
    return badge;
}

// One line with the parameter's name, its badges and a help button. The button does not open the
// popover itself: it toggles the name in the model, and the changed signal leads to refresh, which
// opens or closes it.
ParameterHeaderView::ParameterHeaderView(APIDocumentationViewModel& model, const ControlRow& row, QWidget* parent)
    : QWidget(parent), model_(model), name_(row.name), help_(tr(row.help.c_str())) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* name = new QLabel(q(row.name), this);
    name->setFont(monospaced(11, QFont::DemiBold));
    layout->addWidget(name);
    layout->addWidget(row.required ? parameterBadge(tr("required"), namedColour(NamedColour::orange), this)
                                   : parameterBadge(tr("optional"), namedColour(NamedColour::secondary), this));
    layout->addWidget(
        parameterBadge(tr(std::string(Pages::label(row.accepts)).c_str()), namedColour(NamedColour::blue), this));
    auto* help = new QToolButton(this);
    help->setAutoRaise(true);
    help->setIcon(Symbols::icon("questionmark.circle", Style::color(SemanticColor::secondaryLabel)));
    help->setIconSize(QSize(11, 11));
    Style::identifyIconOnly(help, q("apidoc-param-help-" + row.name), tr("Help for %1").arg(q(row.name)));
    layout->addWidget(help);
    layout->addStretch(1);
    connect(help, &QToolButton::clicked, this, [this] { model_.toggleParameterHilfe(name_); });
    // Each header listens to the model itself, so its popover follows the state without a call
    // from the card.
    connect(&model_, &APIDocumentationViewModel::changed, this, [this] { refresh(); });
}

// Matches the popover to the model, which holds the name of the parameter whose help is open. When
// both already agree nothing happens, so repeated changed signals do not open a second popover.
// Opening another parameter's help closes this one, because the name no longer matches.
void ParameterHeaderView::refresh() {
    const bool open = model_.state().parameterHilfe == name_;
    if (open && !popover_) {
        // As a popup window it is closed by Qt on a click outside; eventFilter reports that to the
        // model.
        popover_ = new QFrame(this, Qt::Popup);
        popover_->setObjectName(q("apidoc-param-popover-" + name_));
        popover_->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(popover_);
        layout->setContentsMargins(12, 12, 12, 12);
        auto* text = new QLabel(help_, popover_);
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        text->setFont(Style::font(12));
        // The popover width less the two side margins of 12. The fixed width settles the wrapping,
        // so adjustSize below can find the right height.
        text->setFixedWidth(popoverWidth - 24);
        layout->addWidget(text);
        popover_->setFixedWidth(popoverWidth);
        popover_->adjustSize();
        popover_->installEventFilter(this);
        auto* button = findChild<QToolButton*>();
        popover_->show();
        ScreenFit::besideAnchor(*popover_, button ? *static_cast<QWidget*>(button) : *static_cast<QWidget*>(this),
                                ScreenFit::Side::below, ScreenFit::Align::leading);
    } else if (!open && popover_) {
        // The filter must go first: close() hides the popover, and the filter would report that to
        // the model as a dismissal by the user.
        popover_->removeEventFilter(this);
        popover_->close();
        // The popover deletes itself on close, so the pointer must not outlive this step.
        popover_ = nullptr;
    }
}

// Sees a hide that refresh did not cause, such as a click outside, and tells the model that the
// help is no longer open. The event is only watched and goes on to the base class.
bool ParameterHeaderView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == popover_ && event->type() == QEvent::Hide) {
        popover_->removeEventFilter(this);
        // Cleared before the model is told: should the model emit changed in answer, refresh must
        // not find a popover that is already closing.
        popover_ = nullptr;
        model_.parameterHilfeDismissed(name_);
    }
    return QWidget::eventFilter(watched, event);
}

// Builds an operation card here and leaves other kinds to buildGuide. The card is moved into
// card_, so the body reads card_ only. The refresh calls come last, as they fill widgets that must
// exist by then.
OperationCardView::OperationCardView(APIDocumentationViewModel& model, DocCard card, QWidget* parent)
    : QFrame(parent), model_(model), card_(std::move(card)) {
    setObjectName(q("apidoc-card-" + card_.id));
    // The selector names this frame, so fill and corners do not spread to frames inside the card.
    setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 10px; }")
                      .arg(objectName(), rgba(Style::color(SemanticColor::quaternaryFill), 0.3)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    if (card_.kind != CardKind::operation) {
        buildGuide(column);
        refreshExample();
        return;
    }

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* badge = new QLabel(q(std::string(Pages::wireName(card_.method))), this);
    badge->setObjectName("apidoc-method");
    badge->setFont(monospaced(11, QFont::Bold));
    badge->setStyleSheet(
        QStringLiteral("QLabel { color: white; background: %1; border-radius: 5px; padding: 2px 7px; }")
            .arg(rgba(namedColour(Pages::colour(card_.method)), 0.85)));
    header->addWidget(badge, 0, Qt::AlignVCenter);
    description_ = new DokuTextView(this);
    description_->setMarkup(tr(card_.description.c_str()), Style::color(SemanticColor::label));
    header->addWidget(description_, 1);
    column->addLayout(header);

    auto* block = codeBlock();
    // The cast relies on codeBlock installing a QHBoxLayout.
    auto* blockRow = static_cast<QHBoxLayout*>(block->layout());
    copy_ = copyButton(block);
    blockRow->addWidget(copy_, 0, Qt::AlignTop);
    column->addWidget(block);

    buildControls();
    for (auto* control : controls_) column->addWidget(control);
    refreshExample();
    refreshControls();
}

// Creates the example box and points example_ at its still empty text view; refreshExample fills
// it. A second call would turn example_ to the newer view, and each build path makes at most one.
QFrame* OperationCardView::codeBlock() {
    auto* block = new QFrame(this);
    block->setObjectName("apidoc-example");
    block->setStyleSheet(
        QStringLiteral("QFrame#apidoc-example { background: palette(base); border-radius: 8px; border: "
                       "1px solid %1; }")
            .arg(rgba(Style::color(SemanticColor::secondaryLabel), 0.25)));
    auto* blockRow = new QHBoxLayout(block);
    blockRow->setContentsMargins(10, 10, 6, 10);
    example_ = new CodeTextView(block);
    blockRow->addWidget(example_, 1);
    return block;
}

// The button has no label yet: refreshExample sets text and icon. The click reads card_ at that
// moment, so after an update it copies the newer card.
QPushButton* OperationCardView::copyButton(QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName("apidoc-copy");
    button->setFont(Style::font(11));
    connect(button, &QPushButton::clicked, this, [this] { model_.copyExample(card_); });
    return button;
}

// Builds the kinds other than an operation. An address card consists of its controls and a
// coloured line and returns early; the others share a header row, a description and an optional
// example.
void OperationCardView::buildGuide(QVBoxLayout* column) {
    if (card_.kind == CardKind::address) {
        // Replaces the fill that the constructor has set.
        setStyleSheet(
            QStringLiteral("QFrame#%1 { background: palette(button); border-radius: 12px; }").arg(objectName()));
        column->setContentsMargins(14, 14, 14, 14);
        buildControls();
        for (auto* control : controls_) column->addWidget(control);
        // Kept in a member because update rewrites its text and tone; for other kinds line_ stays
        // null.
        line_ = Style::label({}, 11, SemanticColor::secondaryLabel, this);
        line_->setObjectName("apidoc-card-line");
        line_->setWordWrap(true);
        line_->setTextFormat(Qt::PlainText);
        line_->setText(tr(card_.description.c_str()));
        line_->setStyleSheet(QStringLiteral("color: %1;").arg(Style::css(namedColour(card_.tone))));
        column->addWidget(line_);
        refreshControls();
        return;
    }
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    if (card_.kind == CardKind::recipe) {
        setStyleSheet(
            QStringLiteral("QFrame#%1 { background: palette(button); border-radius: 12px; }").arg(objectName()));
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(8);
        auto* number = new QLabel(QString::number(card_.number), this);
        number->setObjectName("apidoc-step-number");
        // A corner radius of half the side makes the square a circle: 22 with 11 here, 20 with 10
        // for a step.
        number->setFixedSize(22, 22);
        number->setAlignment(Qt::AlignCenter);
        number->setFont(monospaced(11, QFont::Bold));
        number->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; border-radius: 11px; }")
                                  .arg(rgba(namedColour(card_.tone), 0.85)));
        header->addWidget(number, 0, Qt::AlignVCenter);
    } else if (card_.kind == CardKind::step) {
        auto* number = new QLabel(QString::number(card_.number), this);
        number->setObjectName("apidoc-step-number");
        number->setFixedSize(20, 20);
        number->setAlignment(Qt::AlignCenter);
        number->setFont(Style::font(11, true));
        number->setStyleSheet(QStringLiteral("QLabel { color: white; background: %1; border-radius: 10px; }")
                                  .arg(Style::css(Style::color(SemanticColor::accent))));
        header->addWidget(number, 0, Qt::AlignVCenter);
    } else if (card_.kind == CardKind::shortcut) {
        // The card of an action: on the control background, wider corners.
        setStyleSheet(
            QStringLiteral("QFrame#%1 { background: palette(button); border-radius: 12px; }").arg(objectName()));
        layout()->setContentsMargins(14, 14, 14, 14);
        static_cast<QVBoxLayout*>(layout())->setSpacing(8);
        auto* symbol = new QLabel(this);
        symbol->setPixmap(Symbols::icon(card_.symbol, Style::color(SemanticColor::accent)).pixmap(16, 16));
        header->addWidget(symbol, 0, Qt::AlignVCenter);
        auto* action = Style::label(tr("Action").toUpper(), 11, SemanticColor::secondaryLabel, this);
        action->setObjectName("apidoc-shortcut-caption");
        QFont font = action->font();
        font.setWeight(QFont::DemiBold);
        action->setFont(font);
        header->addWidget(action, 0, Qt::AlignVCenter);
    }
    if (card_.kind != CardKind::code) {
        auto* title = new QLabel(tr(card_.title.c_str()), this);
        title->setObjectName("apidoc-card-title");
        title->setFont(Style::font(13, true));
        header->addWidget(title, 0, Qt::AlignVCenter);
        header->addStretch(1);
        column->addLayout(header);
    } else {
        // A code card has no title row. The layout was not added to any parent, so nothing else
        // would free it.
        delete header;
    }
    const bool example = !card_.curl.empty();
    if (card_.kind == CardKind::step) {
        // A step without an example has neither block nor button, in either mode.
        if (example) {
            copy_ = copyButton(this);
            header->addWidget(copy_, 0, Qt::AlignVCenter);
        }
        // Plain text without markup, in contrast to the descriptions of other kinds.
        auto* text = Style::label(tr(card_.description.c_str()), 12, SemanticColor::secondaryLabel, this);
        text->setObjectName("apidoc-step-text");
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        column->addWidget(text);
    } else if (!card_.description.empty()) {
        description_ = new DokuTextView(this);
        description_->setMarkup(tr(card_.description.c_str()), Style::color(SemanticColor::secondaryLabel));
        column->addWidget(description_);
    }
    if (card_.kind == CardKind::recipe) {
        // As on an operation card: the copy button inside the example block.
        auto* block = codeBlock();
        copy_ = copyButton(block);
        static_cast<QHBoxLayout*>(block->layout())->addWidget(copy_, 0, Qt::AlignTop);
        column->addWidget(block);
        return;
    }
    // A code card gets the block but no copy button; a shortcut card gets neither, even when it
    // carries an example.
    if (example && card_.kind != CardKind::shortcut) column->addWidget(codeBlock());
}

// True when the widgets already built can show the new card: same kind, id and method, and the
// same rows in the same order. Row values and enabled states are left out, since refreshControls
// writes them anyway. Comparing the row counts first keeps the index valid for both lists.
bool OperationCardView::sameShape(const DocCard& card) const {
    if (card.kind != card_.kind) return false;
    if (card.id != card_.id || card.method != card_.method || card.controls.size() != card_.controls.size())
        return false;
    for (std::size_t i = 0; i < card.controls.size(); ++i) {
        const auto& a = card.controls[i];
        const auto& b = card_.controls[i];
        if (a.kind != b.kind || a.name != b.name || a.field != b.field || a.options != b.options) return false;
    }
    return true;
}

// Writes a newer card into the existing widgets and creates none, so it expects a card for which
// sameShape holds; with other rows, values would meet the wrong holders. Title, step number and
// button titles stay as they were built.
void OperationCardView::update(DocCard card) {
    card_ = std::move(card);
    if (line_) {
        line_->setText(tr(card_.description.c_str()));
        line_->setStyleSheet(QStringLiteral("color: %1;").arg(Style::css(namedColour(card_.tone))));
    }
    // The colours are those used when building, so setMarkup can skip the rebuild while the text
    // is unchanged.
    if (description_)
        description_->setMarkup(
            tr(card_.description.c_str()),
            Style::color(card_.kind == CardKind::operation ? SemanticColor::label : SemanticColor::secondaryLabel));
    refreshExample();
    refreshControls();
}

// Shows the example in the language of the current mode and the state of the copy button. Either
// widget may be missing: address and shortcut cards have none, a code card has no button, and a
// step has both or neither.
void OperationCardView::refreshExample() {
    // A terminal example is the same in both modes.
    const bool fileMaker = model_.state().fileMakerMode() && card_.kind != CardKind::code;
    // Text and colouring language hang on the same flag and must change together, or one language
    // would be coloured by the rules of the other.
    if (example_)
        example_->setCode(q(fileMaker ? card_.fm.displayText : DocCards::exampleText(card_, "curl")),
                          fileMaker ? CodeColouring::Sprache::filemaker : CodeColouring::Sprache::curl);
    if (!copy_) return;
    // The state names a single copied card, so copying on another card sets this button back to
    // "Copy" at its next refresh.
    const bool copied = model_.state().copiedCardId == card_.id;
    copy_->setText(copied ? tr("Copied") : tr("Copy"));
    copy_->setIcon(Symbols::icon(copied ? "checkmark" : "doc.on.doc", Style::color(SemanticColor::label)));
}

// Creates one holder per row and appends it to controls_, without placing it: the caller adds the
// holders to its column. Values are not set here either, apart from labels and options;
// refreshControls has to follow.
void OperationCardView::buildControls() {
    for (const auto& row : card_.controls) {
        auto* holder = new QWidget(this);
        auto* column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        switch (row.kind) {
            case ControlKind::parameterField:
            case ControlKind::textField: {
                if (row.kind == ControlKind::parameterField) {
                    auto* header = new ParameterHeaderView(model_, row, holder);
                    headers_.push_back(header);
                    column->addWidget(header);
                }
                auto* field = new DraftField(holder);
                field->setObjectName(q("apidoc-param-" + row.name));
                field->setPlaceholderText(tr(row.label.c_str()));
                // Copied for the lambda, because row refers into card_.controls, which update
                // replaces.
                const std::string name = row.field;
                connect(field, &QPlainTextEdit::textChanged, this,
                        [this, field, name] { model_.setDraft(name, field->toPlainText().toStdString()); });
                column->addWidget(field);
                break;
            }
            case ControlKind::readOnlyValue: {
                auto* header = new ParameterHeaderView(model_, row, holder);
                headers_.push_back(header);
                column->addWidget(header);
                auto* value = Style::label({}, 12, SemanticColor::secondaryLabel, holder);
                value->setObjectName("apidoc-value");
                value->setTextFormat(Qt::PlainText);
                column->addWidget(value);
                break;
            }
            case ControlKind::runButton:
            case ControlKind::fileButton: {
                // A run button has no parameter header, and a file button gets one only when its
                // row has a name.
                if (row.kind == ControlKind::fileButton && !row.name.empty()) {
                    auto* header = new ParameterHeaderView(model_, row, holder);
                    headers_.push_back(header);
                    column->addWidget(header);
                }
                // "&" in a title ("Choose File & Run…") is text, not a mnemonic.
                auto* button = new QPushButton(tr(row.title.c_str()).replace('&', QStringLiteral("&&")), holder);
                if (!row.symbol.empty()) button->setIcon(Symbols::icon(row.symbol, Style::color(SemanticColor::label)));
                button->setObjectName(row.kind == ControlKind::runButton ? QStringLiteral("apidoc-run")
                                                                         : q("apidoc-" + row.actionId));
                const std::string action = row.actionId;
                connect(button, &QPushButton::clicked, this, [this, action] { model_.trigger(action); });
                if (row.kind == ControlKind::fileButton && !row.value.empty()) {
                    // A chooser button names its file beside it, shortened in the middle.
                    auto* line = new QHBoxLayout;
                    line->setSpacing(10);
                    line->addWidget(button);
                    auto* name = new FileNameLabel(holder);
                    name->setObjectName("apidoc-file-name");
                    line->addWidget(name, 1);
                    column->addLayout(line);
                } else {
                    column->addWidget(button, 0, Qt::AlignLeft);
                }
                break;
            }
            case ControlKind::addressRow: {
                auto* line = new QHBoxLayout;
                line->setSpacing(10);
                auto* symbol = new QLabel(holder);
                symbol->setObjectName("apidoc-address-symbol");
                line->addWidget(symbol);
                auto* address = new QLabel(holder);
                address->setObjectName("apidoc-address");
                address->setFont(monospaced(12));
                address->setTextFormat(Qt::PlainText);
                address->setTextInteractionFlags(Qt::TextSelectableByMouse);
                line->addWidget(address);
                // The buttons act on the row's address as the card shows it then.
                const std::size_t index = controls_.size();
                // For an address row the name acts as a switch: "copy" adds the copy button,
                // another name leaves it out.
                if (row.name == "copy") {
                    auto* copy = new QToolButton(holder);
                    copy->setObjectName("apidoc-address-copy");
                    copy->setAutoRaise(true);
                    copy->setIcon(Symbols::icon("doc.on.doc", Style::color(SemanticColor::label)));
                    copy->setToolTip(tr("Copy address"));
                    connect(copy, &QToolButton::clicked, this,
                            [this, index] { model_.copyAddress(card_.controls.at(index).value); });
                    line->addWidget(copy);
                }
                auto* open = new QPushButton(tr(row.title.c_str()), holder);
                open->setObjectName("apidoc-address-open");
                connect(open, &QPushButton::clicked, this,
                        [this, index] { model_.openAddress(card_.controls.at(index).value); });
                line->addWidget(open);
                line->addStretch(1);
                column->addLayout(line);
                break;
            }
            case ControlKind::stepper: {
                if (!row.name.empty()) {
                    auto* header = new ParameterHeaderView(model_, row, holder);
                    headers_.push_back(header);
                    column->addWidget(header);
                }
                auto* box = new QSpinBox(holder);
                box->setObjectName(q("apidoc-param-" + row.name));
                // Set before the connection below. A range that excludes the initial 0 moves the
                // value at once, and that must not reach the model as a draft.
                box->setRange(row.minimum, row.maximum);
                const std::string name = row.field;
                connect(box, &QSpinBox::valueChanged, this,
                        [this, name](int value) { model_.setDraft(name, std::to_string(value)); });
                column->addWidget(box, 0, Qt::AlignLeft);
                break;
            }
            case ControlKind::spacer:
                // The column already leaves the button at the leading edge.
                holder->setVisible(false);
                break;
            case ControlKind::storePicker:
            case ControlKind::documentPicker:
            case ControlKind::qaPicker:
            case ControlKind::segmentedPicker: {
                auto* combo = new QComboBox(holder);
                // Pickers may come without a parameter name; the field then gives the object name.
                combo->setObjectName(q("apidoc-param-" + (row.name.empty() ? row.field : row.name)));
                combo->setMaximumWidth(320);
                // The title is what the user reads; the value travels as item data and is what
                // drafts and findData work with.
                for (const auto& [value, title] : row.options) combo->addItem(q(title), q(value));
                const std::string field = row.field;
                // activated fires for a user's choice only, so neither filling the list nor
                // setting the index in a refresh writes a draft.
                connect(combo, &QComboBox::activated, this, [this, combo, field](int index) {
                    model_.setDraft(field, combo->itemData(index).toString().toStdString());
                });
                column->addWidget(combo, 0, Qt::AlignLeft);
                break;
            }
        }
        // Every kind of row reaches this line, which keeps controls_ as long as card_.controls and
        // in the same order.
        controls_.push_back(holder);
    }
}

// Writes rows and drafts into the holders. Each lookup by type or name may find nothing, as a
// holder contains only the widgets of its own kind.
void OperationCardView::refreshControls() {
    // Bounded by both lists: guide cards other than an address card build no holders, even if
    // their card carries rows.
    for (std::size_t i = 0; i < card_.controls.size() && i < controls_.size(); ++i) {
        const auto& row = card_.controls[i];
        QWidget* holder = controls_[i];
        // Disabling a holder disables all its children. Read-only values and address rows are
        // exempt, so that their text does not turn grey and the address can still be selected.
        holder->setEnabled(row.enabled || row.kind == ControlKind::readOnlyValue ||
                           row.kind == ControlKind::addressRow);
        if (row.kind == ControlKind::addressRow) {
            // Only the open button follows the row's rule; address and copy stay usable.
            if (auto* open = holder->findChild<QPushButton*>("apidoc-address-open")) open->setEnabled(row.enabled);
            if (auto* address = holder->findChild<QLabel*>("apidoc-address")) address->setText(q(row.value));
            // For an address row, required picks the symbol's colour: accent when set, dimmed when
            // not.
            if (auto* symbol = holder->findChild<QLabel*>("apidoc-address-symbol"))
                symbol->setPixmap(Symbols::icon(row.symbol, Style::color(row.required ? SemanticColor::accent
                                                                                      : SemanticColor::secondaryLabel))
                                      .pixmap(16, 16));
            continue;
        }
        if (auto* field = holder->findChild<QPlainTextEdit*>()) {
            // A draft wins over the card's value even when it is empty, so a field the user has
            // emptied does not fill up again; only a missing draft falls back to the row.
            const std::string* draft = model_.state().draft(row.field);
            const QString text = draft ? q(*draft) : q(row.value);
            // A field with focus is left alone, because setPlainText would move the cursor while
            // the user types. The comparison spares unchanged fields the same reset.
            if (!field->hasFocus() && field->toPlainText() != text) {
                const QSignalBlocker block(field);
                field->setPlainText(text);
                // The blocked signals also silence the field's own textChanged handler, so the
                // height has to be set here. The cast holds because buildControls puts no other
                // kind of plain text editor into a holder.
                static_cast<DraftField*>(field)->fit();
            }
        }
        if (auto* name = holder->findChild<FileNameLabel*>("apidoc-file-name")) {
            name->setFullText(q(row.value));
            // The placeholder of "no file" is dimmed; a chosen name is not.
            const bool chosen = row.value != "No file chosen" && row.value != "None";
            name->setStyleSheet(
                QStringLiteral("color: %1;")
                    .arg(Style::color(chosen ? SemanticColor::label : SemanticColor::secondaryLabel).name()));
        }
        if (auto* value = holder->findChild<QLabel*>("apidoc-value"))
            value->setText(row.value.empty() ? QStringLiteral("\u2013") : q(row.value));
        if (auto* box = holder->findChild<QSpinBox*>()) {
            const QSignalBlocker block(box);
            // Text that is not a number reads as 0, and the box then clamps it: with a range of 1
            // to 20 an empty value shows 1.
            box->setValue(QString::fromStdString(row.value).toInt());
        }
        if (auto* combo = holder->findChild<QComboBox*>()) {
            const QSignalBlocker block(combo);
            // findData returns -1 for a value that is not among the options, which leaves the box
            // with no selection.
            combo->setCurrentIndex(combo->findData(q(row.value)));
        }
    }
}

}  // namespace kelvane::apidocs
