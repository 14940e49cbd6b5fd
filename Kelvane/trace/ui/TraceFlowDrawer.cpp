/*
 * Builds one card per entry of TraceFlow::steps() in a scroll area, under a bar whose buttons
 * depend on whether a walkthrough runs. stepIndex_ holds that state: empty when idle, otherwise a
 * zero-based position in the list of steps. show() sets it, rebuilds the bar, switches the model's
 * tab and pins the card's key on the model's flow highlight; the highlight's pinnedChanged signal
 * comes back here and schedules the scroll to that card. endWalkthrough() clears both the index
 * and the pin. The trace and the model are held by reference, so both must outlive the drawer.
 */
#include "Kelvane/trace/ui/TraceFlowDrawer.h"

#include "Kelvane/trace/ui/AnswerTraceViewModel.h"
#include "Kelvane/trace/ui/FlowHighlighter.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/services/PositionalFormat.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

namespace kelvane {

namespace {

// Looks up text that is known only at run time, where tr() with a literal can't be used. Without a
// matching translation Qt returns the English text unchanged.
QString ui(const std::string& english) {
    return QCoreApplication::translate("TraceFlowDrawer", english.c_str());
}

// The step's symbol on a faint accent circle.
QLabel* badge(const std::string& symbol, QWidget* parent) {
    // The pixmap is sized in device pixels but painted in logical ones: at a ratio of 2 it holds
    // 52 x 52 pixels, while the drawing below still works in a 26 x 26 square.
    const qreal ratio = parent->devicePixelRatioF();
    QPixmap image(QSize(26, 26) * ratio);
    image.setDevicePixelRatio(ratio);
    // A new QPixmap has undefined content, so it is cleared before the translucent circle is
    // blended onto it.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the label takes the pixmap.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = Style::color(SemanticColor::accent);
        fill.setAlphaF(0.14f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(QRectF(0, 0, 26, 26));
        // A 12 px symbol in a 26 px circle is centred at (26 - 12) / 2 = 7.
        painter.drawPixmap(QPointF(7, 7), Symbols::pixmap(symbol, Style::color(SemanticColor::accent), 12));
    }
    auto* label = new QLabel(parent);
    label->setPixmap(image);
    label->setFixedSize(26, 26);
    return label;
}

}  // namespace

// The bar, the cards and the Return shortcuts must exist before the closing rebuildBar(), which
// fills the bar and sets the shortcuts' state. Hooks may be left empty; they are tested before
// each call.
TraceFlowDrawer::TraceFlowDrawer(const AnswerTrace& trace, AnswerTraceViewModel& model, Hooks hooks, QWidget* parent)
    : QWidget(parent),
      trace_(trace),
      model_(model),
      hooks_(std::move(hooks)),
      highlighter_(std::make_unique<FlowHighlighter>(model.flowHighlight())) {
    setObjectName("trace-flow-drawer");
    setFixedWidth(drawerWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 14, 16, 8);
    auto* title = new QLabel(tr("How the Chat Works"), this);
    title->setObjectName("trace-flow-title");
    title->setFont(Style::font(Metrics::bodyFontSize, true));
    header->addWidget(title);
    header->addStretch(1);
    auto* close = new QToolButton(this);
    close->setAutoRaise(true);
    close->setIcon(Symbols::icon("xmark.circle.fill", Style::color(SemanticColor::secondaryLabel)));
    Style::identifyIconOnly(close, "trace-flow-close", tr("Close"));
    connect(close, &QToolButton::clicked, this, [this] {
        if (hooks_.onClose) hooks_.onClose();
    });
    header->addWidget(close);
    layout->addLayout(header);

    bar_ = new QWidget(this);
    bar_->setObjectName("trace-walkthrough");
    barLayout_ = new QHBoxLayout(bar_);
    barLayout_->setContentsMargins(16, 0, 16, 10);
    barLayout_->setSpacing(8);
    layout->addWidget(bar_);
    layout->addWidget(Style::divider(this));

    // Created without a parent; scroll_ takes ownership in setWidget() below.
    auto* content = new QWidget;
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(20);
    auto* intro = Style::label(tr("This answer told as the six steps of the chat. The linked words jump to the tab and "
                                  "row that holds the number."),
                               12, SemanticColor::secondaryLabel, content);
    intro->setObjectName("trace-flow-intro");
    stack->addWidget(intro);
    for (const auto& step : TraceFlow::steps(trace_)) {
        QWidget* card = stepView(step, content);
        stack->addWidget(card);
        // The same key, for example "step3" for id 3, is built in show() when it pins a step and
        // looked up in cards_ when the pin changes. Both places must build it alike, or the card
        // is neither marked nor scrolled to.
        const std::string key = "step" + std::to_string(step.id);
        highlighter_->mark(card, key);
        cards_[key] = card;
    }
    auto* settings = new QPushButton(Symbols::icon("gearshape", Style::color(SemanticColor::accent), 11),
                                     tr("The general explanation with the settings is in Settings"), content);
    settings->setObjectName("trace-flow-open-settings");
    settings->setFlat(true);
    settings->setFont(Style::font(11));
    settings->setCursor(Qt::PointingHandCursor);
    settings->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; text-align: left; }")
                                .arg(Style::color(SemanticColor::accent).name()));
    connect(settings, &QPushButton::clicked, this, [this] {
        if (hooks_.openSettings) hooks_.openSettings();
    });
    stack->addWidget(settings, 0, Qt::AlignLeft);
    stack->addStretch(1);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("trace-flow-scroll");
    // The content follows the viewport's width, so the word-wrapped texts fit the fixed drawer
    // without the horizontal bar that is switched off below.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidget(content);
    layout->addWidget(scroll_, 1);

    // Return moves on or finishes while a walkthrough runs, wherever the focus is in the window.
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), this);
        shortcut->setContext(Qt::WindowShortcut);
        // Disabled until rebuildBar() finds a running walkthrough; a live window shortcut would
        // take Return from the rest of the window.
        shortcut->setEnabled(false);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (!stepIndex_) return;
            // With six steps, position 4 gives 5 < 6 and moves to the last step; position 5 gives
            // 6 < 6, which is false, and ends the walkthrough.
            if (*stepIndex_ + 1 < static_cast<int>(TraceFlow::steps(trace_).size()))
                show(*stepIndex_ + 1);
            else
                endWalkthrough();
        });
        returnKeys_.push_back(shortcut);
    }

    // The callback captures this, so the id is kept for the destructor to disconnect.
    pinnedConnection_ = model_.flowHighlight().pinnedChanged.connect(
        [this](const std::optional<std::string>& key) { pinnedChanged(key); });
    rebuildBar();
}

// A drawer that goes away ends its walkthrough.
TraceFlowDrawer::~TraceFlowDrawer() {
    // Disconnected first, so that clearing the pin below can't call back into a drawer being
    // destroyed and no further scroll is queued after the cancelling.
    model_.flowHighlight().pinnedChanged.disconnect(pinnedConnection_);
    // Pending scrolls capture this and would otherwise run on a destroyed drawer.
    for (auto& scroll : scrolls_) scroll.cancel();
    // The pin is cleared just when this drawer's walkthrough is running, so a pin set elsewhere
    // stays. endWalkthrough() is not used because it would also build a new set of buttons.
    if (stepIndex_) model_.flowHighlight().setPinned(std::nullopt);
}

// Hiding the drawer drops the pin too, so no row stays highlighted for a walkthrough whose buttons
// are out of sight. When shown again, the bar offers the start button.
void TraceFlowDrawer::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (stepIndex_) endWalkthrough();
}

// This overload hides QWidget::show() for calls made through a TraceFlowDrawer; use
// setVisible(true) or QWidget::show() to make the widget itself visible.
void TraceFlowDrawer::show(int step) {
    const auto steps = TraceFlow::steps(trace_);
    // Checked before any state changes, so a bad position leaves a running walkthrough as it was.
    if (step < 0 || step >= static_cast<int>(steps.size())) return;
    const auto& shown = steps[static_cast<std::size_t>(step)];
    // Set before rebuildBar(), which reads the index to choose the buttons and the counter.
    stepIndex_ = step;
    rebuildBar();
    // The tab changes before the pin, because the pin starts the delayed scroll that waits for the
    // new tab's layout.
    model_.setTab(TraceFlow::tab(shown.target));
    model_.flowHighlight().setPinned("step" + std::to_string(shown.id));
    model_.flowHighlight().flash(TraceFlow::rawValue(shown.target));
}

void TraceFlowDrawer::endWalkthrough() {
    // Reset first, so that rebuildBar() sees an idle drawer, puts back the start button and
    // disables the Return shortcuts.
    stepIndex_.reset();
    model_.flowHighlight().setPinned(std::nullopt);
    rebuildBar();
}

void TraceFlowDrawer::rebuildBar() {
    // takeAt() hands over the layout item but not its widget, so the two are disposed of
    // separately; a stretch has no widget. This often runs inside a click on one of these very
    // buttons, where a plain delete would destroy the sender during its own signal, so widgets go
    // through Style::discard().
    while (QLayoutItem* item = barLayout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) Style::discard(widget);
        delete item;
    }
    for (auto* shortcut : returnKeys_) shortcut->setEnabled(stepIndex_.has_value());
    if (!stepIndex_) {
        auto* start = new QPushButton(Symbols::icon("play.fill", Style::color(SemanticColor::label), 11),
                                      tr("Step by step"), bar_);
        start->setObjectName("trace-walkthrough-start");
        start->setToolTip(
            tr("Walk through the six steps: each one switches the tab and highlights the row with its number"));
        connect(start, &QPushButton::clicked, this, [this] { show(0); });
        barLayout_->addWidget(start);
        barLayout_->addStretch(1);
        return;
    }
    // Captured by value in the button handlers below. That stays correct because a change of step
    // replaces the buttons.
    const int position = *stepIndex_;
    const int count = static_cast<int>(TraceFlow::steps(trace_).size());
    auto* back = new QToolButton(bar_);
    back->setIcon(Symbols::icon("chevron.left", Style::color(SemanticColor::label), 11));
    Style::identifyIconOnly(back, "trace-walkthrough-back", tr("Back"));
    back->setEnabled(position > 0);
    connect(back, &QToolButton::clicked, this, [this, position] { show(position - 1); });
    barLayout_->addWidget(back);
    // Positions count from 0 and the label from 1, so position 0 of six steps reads "Step 1 of 6".
    // The numbered placeholders let a translation change their order.
    auto* counter =
        Style::label(QString::fromStdString(PositionalFormat::format(
                         tr("Step %1$d of %2$d").toStdString(), {std::int64_t{position + 1}, std::int64_t{count}})),
                     11, SemanticColor::secondaryLabel, bar_, false);
    counter->setObjectName("trace-walkthrough-counter");
    barLayout_->addWidget(counter);
    barLayout_->addStretch(1);
    // The last position gets Done in place of Next, matching what Return does there.
    if (position + 1 < count) {
        auto* next =
            new QPushButton(Symbols::icon("chevron.right", Style::color(SemanticColor::label), 11), tr("Next"), bar_);
        next->setObjectName("trace-walkthrough-next");
        connect(next, &QPushButton::clicked, this, [this, position] { show(position + 1); });
        barLayout_->addWidget(next);
    } else {
        auto* done = new QPushButton(tr("Done"), bar_);
        done->setObjectName("trace-walkthrough-done");
        connect(done, &QPushButton::clicked, this, &TraceFlowDrawer::endWalkthrough);
        barLayout_->addWidget(done);
    }
    auto* end = new QToolButton(bar_);
    end->setIcon(Symbols::icon("xmark", Style::color(SemanticColor::label), 11));
    Style::identifyIconOnly(end, "trace-walkthrough-end", tr("End the walkthrough"));
    connect(end, &QToolButton::clicked, this, &TraceFlowDrawer::endWalkthrough);
    barLayout_->addWidget(end);
}

// The pinned card comes to the top of the drawer once the tab switch has laid out.
void TraceFlowDrawer::pinnedChanged(const std::optional<std::string>& key) {
    // An empty key means the pin was removed; the drawer then keeps its scroll position.
    if (!key) return;
    // The key is copied into the task, since the reference may be gone when the delay ends. The
    // task is stored so that the destructor can cancel it.
    scrolls_.push_back(model_.services().main.postAfter(scrollDelay, [this, key = *key] {
        const auto it = cards_.find(key);
        // The highlight may carry keys that belong to no card here; those are ignored.
        if (it == cards_.end() || !scroll_->widget()) return;
        // The card's top is measured in the content widget's coordinates, which are the scroll
        // bar's units. The bar clamps the value, so a card near the end may stop below the top
        // edge.
        scroll_->verticalScrollBar()->setValue(it->second->mapTo(scroll_->widget(), QPoint(0, 0)).y());
    }));
}

// Builds a card from badge, numbered title and text; the caller adds it to the layout and
// registers its key.
QWidget* TraceFlowDrawer::stepView(const TraceFlow::Step& step, QWidget* parent) {
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("trace-flow-step%1").arg(step.id));
    auto* stack = new QVBoxLayout(card);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    titleRow->addWidget(badge(step.symbol, card));
    auto* title = new QLabel(tr("%1. %2").arg(step.id).arg(ui(step.title)), card);
    title->setObjectName("trace-flow-step-title");
    title->setFont(Style::font(Metrics::bodyFontSize, true));
    titleRow->addWidget(title, 1);
    stack->addLayout(titleRow);

    auto* text = new QLabel(card);
    text->setObjectName("trace-flow-step-text");
    // Without a converted form the text is shown as plain text, so characters such as < appear
    // literally instead of being read as markup.
    if (const auto html = TraceFlow::inlineHtml(step.text)) {
        text->setTextFormat(Qt::RichText);
        text->setText(QString::fromStdString(*html));
    } else {
        text->setTextFormat(Qt::PlainText);
        text->setText(QString::fromStdString(step.text));
    }
    text->setWordWrap(true);
    text->setFont(Style::font(12));
    text->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Must stay off: when QLabel opens links itself it doesn't emit linkActivated, and the
    // openLink hook would never run.
    text->setOpenExternalLinks(false);
    QPalette palette = text->palette();
    palette.setColor(QPalette::Link, Style::color(SemanticColor::accent));
    text->setPalette(palette);
    connect(text, &QLabel::linkActivated, this, [this](const QString& link) {
        if (hooks_.openLink) hooks_.openLink(QUrl(link));
    });
    stack->addWidget(text);
    return card;
}

}  // namespace kelvane
