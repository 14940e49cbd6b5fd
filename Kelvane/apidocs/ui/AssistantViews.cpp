/*
 * Draws the assistant column of the documentation window: chat bubbles, popular questions, and an
 * input field that grows with its text. State runs in a loop through the view-model: clicks and
 * typing call it, its changed signal runs the panel's refresh, and refresh brings bubbles, field,
 * buttons and visibility in line with the state. An answer is split into prose, code boxes and
 * page links when its bubble is built. The wrapping widgets report a height for each width, so the
 * column has to be laid out before it can be scrolled to the last message.
 */
#include "Kelvane/apidocs/ui/AssistantViews.h"

#include "Kelvane/apidocs/ui/APIDocumentationViewModel.h"
#include "Kelvane/apidocs/ui/DocTextViews.h"
#include "Kelvane/ui/BusyIndicator.h"
#include "Kelvane/ui/KeyMap.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kelvane::apidocs {

namespace {

// Text styles of the design, as pixel sizes.
constexpr int title3Size = 15;
constexpr int headlineSize = 13;
constexpr int calloutSize = 12;
constexpr int captionSize = 11;

// Passes the length along, so the view need not end in a NUL.
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The colour comes in by value, so setting the alpha leaves the caller's colour alone.
QString rgba(QColor colour, double alpha) {
    colour.setAlphaF(alpha);
    return Style::css(colour);
}

QFont weighted(int pixelSize, QFont::Weight weight) {
    QFont font = Style::font(pixelSize);
    font.setWeight(weight);
    return font;
}

}  // namespace

// ---- Bubble ----

PlainBubbleText::PlainBubbleText(const QString& text, QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    // Neither bar is needed: the height hint makes room for the whole text, and long words break
    // to fit the width.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Has to follow setReadOnly, which picks interaction flags of its own. Mouse and keyboard
    // selection stay possible, editing does not.
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The viewport and the style sheet both leave the background unpainted, so the tinted frame
    // behind the text shows through.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    // With no frame and no document margin, the widget's width is the text's width. The height
    // measurements below add nothing for borders and rely on that.
    document()->setDocumentMargin(0);
    setFont(Style::font(calloutSize));
    // Never markup, never rich text.
    setPlainText(text);
    // Without the height-for-width flag a layout would not ask heightForWidth, and wrapped text
    // would be given the height of its hint instead.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int PlainBubbleText::heightForWidth(int width) const {
    std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setDefaultFont(font());
    copy->setTextWidth(std::max(1, width));
    return static_cast<int>(std::ceil(copy->size().height()));
}

// The size at which nothing wraps: a text width of -1 breaks only at the text's own line ends, and
// the ideal width is then that of the longest line. The spare pixel keeps rounding from wrapping
// that line after all, so 120.4 gives 121 + 1 = 122, and the height is measured at 122.
QSize PlainBubbleText::sizeHint() const {
    std::unique_ptr<QTextDocument> copy(document()->clone());
    copy->setDefaultFont(font());
    copy->setTextWidth(-1);
    const int width = static_cast<int>(std::ceil(copy->idealWidth())) + 1;
    return {width, heightForWidth(width)};
}

// About two characters wide and one line high, so a long message does not force the column wider;
// the layout can narrow the bubble and let it wrap.
QSize PlainBubbleText::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * 2, fontMetrics().height()};
}

// A new width can change the number of lines. If the height no longer fits, the layout is asked to
// query the hints again; once it fits, nothing is requested, which ends the cycle.
void PlainBubbleText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    if (heightForWidth(width()) != height()) updateGeometry();
}

// Builds its content once, from its own copy of the message; no method here changes a bubble's
// text later. The body reads message_, because the parameter has been moved from by then.
AssistantBubble::AssistantBubble(APIDocumentationViewModel& model, AssistantMessage message, QWidget* parent)
    : QWidget(parent), model_(model), message_(std::move(message)) {
    setObjectName(message_.fromUser ? "apidoc-assistant-user-message" : "apidoc-assistant-answer-message");
    if (message_.fromUser)
        buildUser();
    else
        buildAnswer();
}

void AssistantBubble::buildUser() {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // Grows, never shrinks below the free space at the leading edge.
    row->addSpacerItem(new QSpacerItem(leadingFree, 0, QSizePolicy::MinimumExpanding, QSizePolicy::Minimum));
    shape_ = new QFrame(this);
    shape_->setObjectName("apidoc-assistant-user-bubble");
    // The selector names the object, so the fill and the rounding apply to this frame and are not
    // inherited by the text inside it.
    shape_->setStyleSheet(QStringLiteral("QFrame#apidoc-assistant-user-bubble { background: %1; border-radius: 12px; }")
                              .arg(rgba(Style::color(SemanticColor::accent), 0.15)));
    auto* inset = new QVBoxLayout(shape_);
    inset->setContentsMargins(12, 8, 12, 8);
    userText_ = new PlainBubbleText(QString::fromStdString(message_.text), shape_);
    userText_->setObjectName("apidoc-assistant-user-text");
    inset->addWidget(userText_);
    row->addWidget(shape_, 0, Qt::AlignVCenter);
}

// Stacks the answer's segments in their order, prose as formatted text and everything else as a
// code box with its copy button, then one link for each page the answer names. An answer without
// pages simply gets no links.
void AssistantBubble::buildAnswer() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    shape_ = new QFrame(this);
    shape_->setObjectName("apidoc-assistant-answer");
    shape_->setStyleSheet(QStringLiteral("QFrame#apidoc-assistant-answer { background: %1; border-radius: 12px; }")
                              .arg(rgba(Style::color(SemanticColor::label), 0.04)));
    outer->addWidget(shape_);
    auto* column = new QVBoxLayout(shape_);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);

    const AnswerParts parts = AssistantText::segments(message_.text);
    for (const auto& segment : parts.segments) {
        if (segment.art == AnswerSegment::Art::text) {
            auto* prose = new DokuTextView(shape_);
            prose->setObjectName("apidoc-assistant-prose");
            prose->setMarkup(QString::fromStdString(segment.text), Style::color(SemanticColor::label));
            column->addWidget(prose);
            prose_.push_back(prose);
            continue;
        }
        auto* box = new QFrame(shape_);
        box->setObjectName("apidoc-assistant-code-box");
        box->setStyleSheet(QStringLiteral("QFrame#apidoc-assistant-code-box { background: palette(base); "
                                          "border-radius: 8px; border: 1px solid %1; }")
                               .arg(rgba(Style::color(SemanticColor::secondaryLabel), 0.25)));
        auto* stack = new QVBoxLayout(box);
        stack->setContentsMargins(8, 8, 8, 8);
        stack->setSpacing(4);
        auto* code = new CodeTextView(box);
        code->setObjectName("apidoc-assistant-code");
        // Shows the text displayedCode makes of the segment, while the copy button below hands the
        // model the segment itself.
        code->setCode(QString::fromStdString(AssistantText::displayedCode(segment)), segment.sprache);
        stack->addWidget(code);
        auto* copy =
            new QPushButton(Symbols::icon("doc.on.doc", Style::color(SemanticColor::secondaryLabel)), tr("Copy"), box);
        copy->setObjectName("apidoc-assistant-copy");
        copy->setFlat(true);
        copy->setFont(Style::font(captionSize));
        copy->setCursor(Qt::PointingHandCursor);
        copy->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: %1; "
                                           "padding: 0px; }")
                                .arg(Style::css(Style::color(SemanticColor::secondaryLabel))));
        // Captures the segment by value: parts is local to this method and gone by the time of a
        // click.
        connect(copy, &QPushButton::clicked, this, [this, segment] { model_.copyAssistantCode(segment); });
        stack->addWidget(copy, 0, Qt::AlignRight);
        column->addWidget(box);
        codeViews_.push_back(code);
        copyButtons_.push_back(copy);
    }
    const QColor accent = Style::color(SemanticColor::accent);
    for (const Endpoint page : parts.pages) {
        // The title is translated at run time and then put into the translated sentence. The
        // std::string supplies the terminating NUL that tr needs and lives until the whole
        // expression is done.
        auto* button = new QPushButton(Symbols::icon("arrow.right.circle", accent),
                                       tr("Open page: %1").arg(tr(std::string(Pages::title(page)).c_str())), shape_);
        button->setObjectName("apidoc-assistant-page");
        button->setFlat(true);
        button->setFont(Style::font(calloutSize));
        button->setCursor(Qt::PointingHandCursor);
        button->setStyleSheet(
            QStringLiteral("QPushButton { border: none; background: transparent; color: %1; padding: 0px; "
                           "text-align: left; }")
                .arg(Style::css(accent)));
        // Only changes the model's selection; the bubble does not switch the page itself.
        connect(button, &QPushButton::clicked, this, [this, page] { model_.setSelection(page); });
        column->addWidget(button, 0, Qt::AlignLeft);
        pageButtons_.push_back(button);
    }
}

// ---- Suggestion button ----

namespace {
// Shared by measuring and painting. If the two used different padding or flags, the text would
// wrap differently from the height reserved for it.
constexpr int suggestionPadX = 12;
constexpr int suggestionPadY = 8;
constexpr int suggestionFlags = Qt::AlignCenter | Qt::TextWordWrap;
}  // namespace

// A push button whose label can wrap. QPushButton draws its text without word wrap, so this class
// measures and paints the label itself.
SuggestionButton::SuggestionButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    setFont(Style::font(calloutSize));
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Wraps the text into the width left between the paddings and adds the vertical padding back. At
// width 200 the text gets 200 - 24 = 176; if it then stands 30 high, the button is 30 + 16 = 46.
// The 10000 is merely a generous height to wrap into, and the inner width never falls below 1.
int SuggestionButton::heightForWidth(int width) const {
    const int inner = std::max(1, width - 2 * suggestionPadX);
    const QRect bounds = fontMetrics().boundingRect(QRect(0, 0, inner, 10000), suggestionFlags, text());
    return bounds.height() + 2 * suggestionPadY;
}

// The width at which the label fits on one line; in a narrower column the layout goes by
// heightForWidth.
QSize SuggestionButton::sizeHint() const {
    const int width = fontMetrics().horizontalAdvance(text()) + 2 * suggestionPadX;
    return {width, heightForWidth(width)};
}

QSize SuggestionButton::minimumSizeHint() const {
    return {2 * suggestionPadX + fontMetrics().averageCharWidth() * 4, fontMetrics().height() + 2 * suggestionPadY};
}

// Replaces the style's drawing completely. The fill is the label colour at 0.12 while pressed,
// 0.09 under the mouse and 0.06 otherwise; a disabled button does not react to the mouse and has
// paler text.
void SuggestionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Style::color(SemanticColor::label);
    fill.setAlphaF(isDown() ? 0.12 : (underMouse() && isEnabled() ? 0.09 : 0.06));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(shape, fill);
    painter.setPen(isEnabled() ? Style::color(SemanticColor::label) : Style::color(SemanticColor::tertiaryLabel));
    painter.setFont(font());
    painter.drawText(rect().adjusted(suggestionPadX, suggestionPadY, -suggestionPadX, -suggestionPadY), suggestionFlags,
                     text());
}

// ---- Input field ----

AssistantInputField::AssistantInputField(QWidget* parent) : QTextEdit(parent) {
    setObjectName("apidoc-assistant-input");
    setAcceptRichText(false);
    setPlaceholderText(tr("Ask a question \u2026"));
    setFont(Style::font(13));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Tab moves on to the next widget instead of entering a tab character, so the keyboard can
    // leave the field.
    setTabChangesFocus(true);
    // The vertical policy is fixed because fitHeight alone decides the height.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Reports a changed document size both after typing and after a new wrap at another width, so
    // one connection covers both.
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
    fitHeight();
}

// Sets the height to that of the content, held between one line and maximumLines. Beyond that the
// field stops growing and its vertical scroll bar appears.
void AssistantInputField::fitHeight() {
    // The heights of one and of four lines, measured on a document of this field's form.
    auto linesHeight = [this](int lines) {
        QTextDocument probe;
        probe.setDefaultFont(font());
        probe.setDocumentMargin(document()->documentMargin());
        // The last line has no line feed, since that would open another one: for three lines the
        // text is "x", "x", "x" with two feeds between them.
        probe.setPlainText(QString(QStringLiteral("x\n")).repeated(lines - 1) + QStringLiteral("x"));
        return static_cast<int>(std::ceil(probe.size().height()));
    };
    const int content = static_cast<int>(std::ceil(document()->size().height()));
    const int inner = std::clamp(content, linesHeight(1), linesHeight(maximumLines));
    const QMargins margins = contentsMargins();
    const int height = inner + margins.top() + margins.bottom();
    // The second test covers a height that happens to match but has not been fixed yet. Skipping
    // equal values keeps the resize from setting off further rounds.
    if (height != this->height() || minimumHeight() != height) setFixedHeight(height);
}

// Return submits, Shift+Return breaks the line and command+Return submits through its own signal.
// The modifiers are compared exactly, so other combinations, such as Shift and command together,
// fall through to QTextEdit like ordinary keys.
void AssistantInputField::keyPressEvent(QKeyEvent* event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn) {
        // Enter on the keypad carries the keypad modifier; taking it out makes that key act like
        // the main Return.
        const auto mods = event->modifiers() & ~Qt::KeypadModifier;
        if (mods == Qt::ShiftModifier) {
            // A plain line feed, not the layout's line separator.
            textCursor().insertText(QStringLiteral("\n"));
            event->accept();
            return;
        }
        if (mods == KeyMap::modifier(KeyMap::Modifier::command)) {
            event->accept();
            Q_EMIT commandSubmitted();
            return;
        }
        if (mods == Qt::NoModifier) {
            event->accept();
            Q_EMIT submitted();
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}

// Pasted and dropped content both arrive here. Only its plain text goes in, replacing a selection
// if there is one; content without text, such as a bare image, is ignored.
void AssistantInputField::insertFromMimeData(const QMimeData* source) {
    if (source && source->hasText()) textCursor().insertText(source->text());
}

// ---- Panel ----

AssistantPanel::AssistantPanel(APIDocumentationViewModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setObjectName("apidoc-assistant-panel");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(Style::divider(this));

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("apidoc-assistant-conversation");
    // The content takes the viewport's width, which is what makes the bubbles wrap instead of
    // running out sideways.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* content = new QWidget(scroll_);
    content->setObjectName("apidoc-assistant-messages");
    content->setAutoFillBackground(false);
    messages_ = new QVBoxLayout(content);
    messages_->setContentsMargins(14, 14, 14, 14);
    messages_->setSpacing(10);
    greeting_ = new QLabel(content);
    greeting_->setObjectName("apidoc-assistant-greeting");
    greeting_->setTextFormat(Qt::PlainText);
    greeting_->setWordWrap(true);
    greeting_->setFont(weighted(title3Size, QFont::Medium));
    greeting_->setContentsMargins(0, 6, 0, 0);
    greeting_->setText(
        tr("\U0001F44B Hi, I am the assistant of the API documentation. Tell me what you want to achieve \u2013 I "
           "name the matching endpoint, show an example and point to the page."));
    messages_->addWidget(greeting_);

    busyRow_ = new QWidget(content);
    busyRow_->setObjectName("apidoc-assistant-busy");
    auto* busy = new QHBoxLayout(busyRow_);
    busy->setContentsMargins(0, 0, 0, 0);
    busy->setSpacing(6);
    auto* spinner = new BusyIndicator(14, busyRow_);
    spinner->setColor(Style::color(SemanticColor::secondaryLabel));
    busy->addWidget(spinner, 0, Qt::AlignVCenter);
    auto* thinking = Style::label(tr("Thinking \u2026"), calloutSize, SemanticColor::secondaryLabel, busyRow_, false);
    thinking->setObjectName("apidoc-assistant-thinking");
    thinking->setTextFormat(Qt::PlainText);
    busy->addWidget(thinking, 0, Qt::AlignVCenter);
    busy->addStretch(1);
    messages_->addWidget(busyRow_);
    // Takes up the spare height, so a short conversation stays at the top.
    messages_->addStretch(1);
    scroll_->setWidget(content);
    column->addWidget(scroll_, 1);

    column->addWidget(buildSuggestions());
    column->addWidget(Style::divider(this));
    column->addWidget(buildInputArea());
    notice_ = Style::label(tr("The HTTP server is not running \u2013 turn it on above to use the assistant."),
                           captionSize, SemanticColor::systemOrange, this);
    notice_->setObjectName("apidoc-assistant-notice");
    notice_->setTextFormat(Qt::PlainText);
    notice_->setContentsMargins(10, 10, 10, 10);
    column->addWidget(notice_);

    // Late layout passes (wrapping text measured at its width) still end at the last message.
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        if (followPending_) scrollToLast();
    });
    connect(&model_, &APIDocumentationViewModel::changed, this, [this] { refresh(); });
    // Messages that already exist count as shown. A panel built on four messages creates four
    // bubbles in the refresh below but does not scroll to the last.
    shownCount_ = model_.state().assistantMessages.size();
    refresh();
}

QWidget* AssistantPanel::buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName("apidoc-assistant-header");
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    auto* symbol = new QLabel(header);
    symbol->setPixmap(Symbols::pixmap("sparkles", Style::color(SemanticColor::accent), title3Size + 3));
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* title = new QLabel(tr("Assistant"), header);
    title->setTextFormat(Qt::PlainText);
    title->setFont(weighted(headlineSize, QFont::DemiBold));
    titles->addWidget(title);
    auto* subtitle =
        Style::label(tr("AI help for the interface"), captionSize, SemanticColor::secondaryLabel, header, false);
    subtitle->setTextFormat(Qt::PlainText);
    titles->addWidget(subtitle);
    row->addLayout(titles);
    row->addStretch(1);
    newConversation_ = new QPushButton(tr("New Conversation"), header);
    newConversation_->setObjectName("apidoc-assistant-new-conversation");
    newConversation_->setFont(Style::font(captionSize));
    // Clears nothing here: the bubbles go when the model reports its change and refresh finds
    // their messages gone.
    connect(newConversation_, &QPushButton::clicked, this, [this] { model_.newAssistantConversation(); });
    row->addWidget(newConversation_, 0, Qt::AlignVCenter);
    auto* close = new QToolButton(header);
    close->setAutoRaise(true);
    close->setIcon(Symbols::icon("xmark", Style::color(SemanticColor::secondaryLabel)));
    Style::identifyIconOnly(close, "apidoc-assistant-close", tr("Hide the assistant"));
    close->setToolTip(tr("Hide the assistant"));
    // The model is told and the panel does not hide itself, so the shown state is kept in one
    // place.
    connect(close, &QToolButton::clicked, this, [this] { model_.setAssistantShown(false); });
    row->addWidget(close, 0, Qt::AlignVCenter);
    return header;
}

QWidget* AssistantPanel::buildSuggestions() {
    // The margin outside the outline: 12 left and right, 8 below, none above.
    suggestionBox_ = new QWidget(this);
    suggestionBox_->setObjectName("apidoc-assistant-suggestions");
    auto* margin = new QVBoxLayout(suggestionBox_);
    margin->setContentsMargins(12, 0, 12, 8);
    auto* box = new QFrame(suggestionBox_);
    box->setObjectName("apidoc-assistant-suggestion-box");
    box->setStyleSheet(QStringLiteral("QFrame#apidoc-assistant-suggestion-box { background: palette(base); "
                                      "border-radius: 14px; border: 1px solid %1; }")
                           .arg(rgba(Style::color(SemanticColor::secondaryLabel), 0.2)));
    margin->addWidget(box);
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(8);
    auto* title = new QLabel(tr("Popular questions"), box);
    title->setTextFormat(Qt::PlainText);
    title->setFont(weighted(calloutSize, QFont::Medium));
    stack->addWidget(title);
    stack->addWidget(Style::divider(box));
    for (const auto& suggestion : AssistantText::suggestions()) {
        const QString text = tr(std::string(suggestion.text).c_str());
        auto* button = new SuggestionButton(q(suggestion.symbol) + QStringLiteral("  ") + text, box);
        button->setObjectName("apidoc-assistant-suggestion");
        // Sends the translated question as the user reads it, without the symbol put in front of
        // it on the button.
        connect(button, &QPushButton::clicked, this, [this, text] { model_.assistantSend(text.toStdString()); });
        stack->addWidget(button);
        suggestions_.push_back(button);
    }
    return suggestionBox_;
}

QWidget* AssistantPanel::buildInputArea() {
    inputArea_ = new QWidget(this);
    inputArea_->setObjectName("apidoc-assistant-input-area");
    auto* row = new QHBoxLayout(inputArea_);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    input_ = new AssistantInputField(inputArea_);
    // Field and button are aligned at the bottom, so the button stays beside the last line as the
    // field grows upwards.
    row->addWidget(input_, 1, Qt::AlignBottom);
    send_ = new QPushButton(inputArea_);
    send_->setIcon(Symbols::icon("paperplane.fill", Style::color(SemanticColor::label)));
    Style::identifyIconOnly(send_, "apidoc-assistant-send", tr("Send"));
    send_->setShortcut(KeyMap::shortcut({KeyMap::Modifier::command}, Qt::Key_Return));
    row->addWidget(send_, 0, Qt::AlignBottom);

    // Writes each edit to the model, except while refresh is itself filling the field from there.
    connect(input_, &QTextEdit::textChanged, this, [this] {
        if (!syncing_) model_.setAssistantInput(input_->toPlainText().toStdString());
    });
    connect(input_, &AssistantInputField::submitted, this, [this] { sendInput(); });
    // The key press does not pass through the button, so the button's enabled state is checked
    // here.
    connect(input_, &AssistantInputField::commandSubmitted, this, [this] {
        if (send_->isEnabled()) sendInput();
    });
    connect(send_, &QPushButton::clicked, this, [this] { sendInput(); });
    return inputArea_;
}

// Takes the text from the model, which the textChanged connection keeps equal to the field. The
// field is not cleared here; refresh follows whatever the model then holds.
void AssistantPanel::sendInput() {
    model_.assistantSend(model_.state().assistantInput);
}

// Brings the whole panel in line with the state and can run at any change, since unchanged parts
// are set to the values they have. An empty conversation shows greeting and suggestions; otherwise
// the button for a new one shows, disabled while an answer is pending.
void AssistantPanel::refresh() {
    const auto& state = model_.state();
    const bool empty = state.assistantMessages.empty();
    const bool running = state.apiServer.isRunning;
    newConversation_->setVisible(!empty);
    newConversation_->setEnabled(!state.assistantBusy);
    greeting_->setVisible(empty);
    syncBubbles();
    busyRow_->setVisible(state.assistantBusy);
    suggestionBox_->setVisible(empty);
    for (auto* button : suggestions_) button->setEnabled(model_.assistantSuggestionsEnabled());
    // Input area and notice take turns: one of them is visible, depending on whether the server
    // runs.
    inputArea_->setVisible(running);
    notice_->setVisible(!running);
    const QString typed = QString::fromStdString(state.assistantInput);
    // Setting the text resets the cursor and the undo history, so it is done only when model and
    // field differ, not after the user's own typing. The setPlainText call emits textChanged at
    // once; syncing_ keeps that from being written back to the model.
    if (input_->toPlainText() != typed) {
        syncing_ = true;
        input_->setPlainText(typed);
        input_->moveCursor(QTextCursor::End);
        syncing_ = false;
    }
    send_->setEnabled(model_.assistantCanSend());

    const std::size_t count = state.assistantMessages.size();
    // Scrolls only when the number of messages changes. Going from 3 to 4 scrolls, while a change
    // of the busy state at 4 leaves the view where the user put it. A cleared conversation just
    // records 0.
    if (count != shownCount_) {
        shownCount_ = count;
        if (count > 0) {
            followPending_ = true;
            scrollToLast();
            // Once the loop has laid everything out, the last word; later range changes are the
            // user's or the window's.
            QTimer::singleShot(0, this, [this] {
                scrollToLast();
                followPending_ = false;
            });
        }
    }
}

// Adds bubbles for new messages and rebuilds only when it must. Existing bubbles stay if their ids
// are the start of the message list: bubbles 1, 2 and messages 1, 2, 3 add one. If the list is
// shorter or an id differs, all are discarded and built again. Only ids are compared, so a changed
// text under the same id would not reach its bubble.
void AssistantPanel::syncBubbles() {
    const auto& messages = model_.state().assistantMessages;
    bool prefix = bubbles_.size() <= messages.size();
    for (std::size_t i = 0; prefix && i < bubbles_.size(); ++i) prefix = bubbles_[i]->message().id == messages[i].id;
    if (!prefix) {
        for (auto* bubble : bubbles_) Style::discard(bubble);
        bubbles_.clear();
    }
    // Rows go after the greeting and before the busy row.
    for (std::size_t i = bubbles_.size(); i < messages.size(); ++i) {
        auto* bubble = new AssistantBubble(model_, messages[i], scroll_->widget());
        // The greeting holds index 0 even while hidden, so message i goes to 1 + i. With two
        // bubbles the busy row is at index 3; the third message has i = 2, goes in at 3 and pushes
        // the busy row to 4.
        messages_->insertWidget(static_cast<int>(1 + i), bubble);
        // At once, not on the loop's next turn: the scroll to it measures the column now.
        bubble->show();
        bubbles_.push_back(bubble);
    }
}

// Puts the lower edge of the last bubble at the lower edge of the viewport; without bubbles there
// is nothing to do.
void AssistantPanel::scrollToLast() {
    if (bubbles_.empty()) return;
    QWidget* content = scroll_->widget();
    // Lays the column out now, so the last row's place is known.
    QEvent request(QEvent::LayoutRequest);
    // Sent, not posted, so the layout runs before the next line reads the bubble's position and
    // height.
    QCoreApplication::sendEvent(content, &request);
    AssistantBubble* last = bubbles_.back();
    const int bottom = last->mapTo(content, QPoint(0, last->height())).y();
    QScrollBar* bar = scroll_->verticalScrollBar();
    // With the bubble ending at 900 and a viewport 400 high the value is 500. If it ends at 300,
    // the result of -100 is raised to the bar's minimum. The maximum may still lag behind the new
    // layout, which is why a range change repeats the call.
    bar->setValue(std::clamp(bottom - scroll_->viewport()->height(), bar->minimum(), bar->maximum()));
}

}  // namespace kelvane::apidocs
