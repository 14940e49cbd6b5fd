/*
 * Shows the chat as a scrolling column: the message rows, then a running row for the answer in
 * progress. follow() is the centre. It writes the look of each row as a key, compares the keys
 * with those of the last run and rebuilds from the first difference. Scrolling works together with
 * a short timer: while it runs, each change of the scroll range puts the list back at its end or
 * at a held place. Decoded message images are kept in a cache shared by the bubbles.
 */
#include "Kelvane/chat/ui/ChatMessageList.h"
#include "Kelvane/chat/ui/ChatAnswerRules.h"

#include "Kelvane/chat/ui/ChatAnswerActions.h"
#include "Kelvane/chat/ui/ChatMessageBubble.h"
#include "Kelvane/chat/ui/ChatViewModel.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace kelvane {

namespace {

QColor faded(SemanticColor base, double opacity) {
    QColor c = Style::color(base);
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c;
}

}  // namespace

// ---- Image cache ----

QCache<QString, QImage>& ChatBubbleImageCache::cache() {
    // The limit is in bytes because each entry is inserted with its byte size as cost. When it is
    // exceeded, QCache drops the entries used least recently.
    static QCache<QString, QImage> images(maxBytes);
    return images;
}

std::optional<QImage> ChatBubbleImageCache::bubbleImage(const ChatMessage& message) {
    const QString key = QString::fromStdString(message.id);
    // The key is the message id alone, so a message's image is taken as fixed once decoded. The
    // copy returned shares its pixels with the cached one and stays valid after that is dropped.
    if (QImage* hit = cache().object(key)) return *hit;
    if (!message.imageData || message.imageData->empty()) return std::nullopt;
    QImage image = QImage::fromData(reinterpret_cast<const uchar*>(message.imageData->data()),
                                    static_cast<int>(message.imageData->size()));
    // Data that cannot be decoded is not remembered, so it is tried again at the next call.
    if (image.isNull()) return std::nullopt;
    const qsizetype cost = std::max<qsizetype>(1, image.sizeInBytes());
    // QCache deletes an object at once if its cost exceeds the whole limit. Such an image is
    // returned without being cached.
    if (cost <= maxBytes) cache().insert(key, new QImage(image), cost);
    return image;
}

// ---- List ----

ChatMessageList::ChatMessageList(ChatViewModel& model, ChatAnswerActions& actions, QWidget* parent)
    : QScrollArea(parent), model_(model), actions_(actions) {
    setObjectName(QStringLiteral("chat-messages"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    content_ = new QWidget;
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(16, 16, 16, 16);
    column_->setSpacing(12);
    rows_ = new QWidget(content_);
    rowsLayout_ = new QVBoxLayout(rows_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(12);
    column_->addWidget(rows_);

    // The running row lies outside rows_, so rebuilding the messages leaves it alone.
    busy_ = new QWidget(content_);
    busy_->setObjectName(QStringLiteral("busy"));
    busy_->setAttribute(Qt::WA_StyledBackground);
    busy_->setStyleSheet(QStringLiteral("QWidget#busy { background: %1; border-radius: 12px; }")
                             .arg(Style::css(faded(SemanticColor::quaternaryFill, 0.4))));
    auto* busyColumn = new QVBoxLayout(busy_);
    busyColumn->setContentsMargins(0, 0, 0, 0);
    busyStatusRow_ = new QWidget(busy_);
    auto* statusRow = new QHBoxLayout(busyStatusRow_);
    statusRow->setContentsMargins(12, 12, 12, 12);
    statusRow->setSpacing(8);
    spinner_ = new QProgressBar(busyStatusRow_);
    // A range of 0 to 0 makes the bar show activity without a percentage.
    spinner_->setRange(0, 0);
    spinner_->setFixedSize(16, 16);
    spinner_->setTextVisible(false);
    busyStatus_ = new QLabel(busyStatusRow_);
    busyStatus_->setObjectName(QStringLiteral("chat-busy-status"));
    busyStatus_->setFont(Style::font(11));
    Style::tint(busyStatus_, Style::color(SemanticColor::secondaryLabel));
    statusRow->addWidget(spinner_);
    statusRow->addWidget(busyStatus_);
    statusRow->addStretch();
    busyText_ = new QLabel(busy_);
    busyText_->setObjectName(QStringLiteral("chat-streaming-text"));
    busyText_->setTextFormat(Qt::PlainText);
    busyText_->setWordWrap(true);
    busyText_->setContentsMargins(12, 8, 12, 8);
    busyColumn->addWidget(busyText_);
    busyColumn->addWidget(busyStatusRow_);
    column_->addWidget(busy_);

    auto* bottom = new QWidget(content_);
    bottom->setObjectName(QStringLiteral("chat-bottom"));
    bottom->setFixedHeight(1);
    column_->addWidget(bottom);
    column_->addStretch();
    // Done once the layout is in place, as QScrollArea requires. The scroll area owns content_
    // from here on.
    setWidget(content_);

    connect(&model_, &ChatViewModel::scrollRequested, this, [this](bool) { scrollToEnd(); });
    // Rows lay themselves out after they are made (wrapped text takes its height once the
    // width is known): a scroll to the end holds the end while the list grows meanwhile.
    holdEnd_.setSingleShot(true);
    holdEnd_.setInterval(700);
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        // A held place is capped by the current maximum but not forgotten. Held at 900 with a
        // maximum of 600, the list goes to 600, and back to 900 once the maximum reaches 1200.
        // setValue() does not emit actionTriggered, so this move does not end the hold.
        if (holdEnd_.isActive()) verticalScrollBar()->setValue(heldPlace_ ? std::min(*heldPlace_, maximum) : maximum);
    });
    // A user's own scroll ends the hold.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { holdEnd_.stop(); });
    connect(&actions_, &ChatAnswerActions::changed, this, [this] { follow(); });
    follow();
}

void ChatMessageList::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    scrollToEnd();
}

void ChatMessageList::scrollToEnd() {
    // Without a held place, the hold means the end of the list.
    heldPlace_.reset();
    // Brings the content to its current size first, so that the maximum read next is not a stale
    // one.
    content_->adjustSize();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    holdEnd_.start();
}

void ChatMessageList::follow() {
    const auto messages = model_.messages();
    // Another chat opens at its newest turn, as the list does when it is shown.
    const bool otherSession = model_.sessionId() != sessionShown_;
    // Stored only after the comparison above, which needs the previous session.
    sessionShown_ = model_.sessionId();
    // Rows are rebuilt only from the first one whose look changed: a new turn or a late
    // estimate leaves the rows above it, and the button a user is about to click, in place.
    // Streaming touches the running row alone.
    const std::string head = (model_.showsEmptyState() ? "empty|" + model_.emptyStateSymbol() : std::string("rows")) +
                             "|" + actions_.signature();
    // One key per widget, in layout order. Messages A and B with the start line before B give
    // "A…", "^B", "B…".
    std::vector<std::string> keys;
    std::vector<bool> lineBefore(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& m = messages[i];
        lineBefore[i] = model_.contextStartLineBefore(i);
        if (lineBefore[i]) keys.push_back("^" + m.id);
        // The text enters as a hash, the sources only by their length. Opacity counts in whole
        // percent, so a smaller change leaves the row as it is.
        keys.push_back(m.id + ":" + std::to_string(std::hash<std::string>{}(m.text)) + (m.pinned ? "p" : "") +
                       std::to_string(m.sourcesJSON ? m.sourcesJSON->size() : 0) + (m.traceJSON ? "t" : "") +
                       (m.contextJSON ? "c" : "") + (m.excludedFromContext ? "x" : "") + (m.kind ? *m.kind : "") +
                       std::to_string(static_cast<int>(model_.opacity(m) * 100)) + "|" + actions_.signature(m));
    }
    // A changed head empties the layout and the stored keys, so every row is made anew below. The
    // first run comes here too, as head_ is still empty.
    if (head != head_) {
        head_ = head;
        rowKeys_.clear();
        // takeAt() hands over the item but does not delete its widget, so each is disposed of
        // separately.
        while (auto* item = rowsLayout_->takeAt(0)) {
            if (item->widget()) Style::discard(item->widget());
            delete item;
        }
        if (model_.showsEmptyState()) rowsLayout_->addWidget(makeEmptyState());
    }
    // The empty state, when shown, takes layout index 0 and moves the rows down by one.
    const int before = model_.showsEmptyState() ? 1 : 0;
    // Counts the leading keys that are unchanged. With A, B, C stored and A, B, C changed, D now,
    // kept is 2: C is replaced and D is added.
    std::size_t kept = 0;
    while (kept < rowKeys_.size() && kept < keys.size() && rowKeys_[kept] == keys[kept]) ++kept;
    if (kept < rowKeys_.size() || kept < keys.size()) {
        // Rows drawn anew take their height only once laid out: meanwhile the list keeps the
        // place the user reads at, unless it is holding its end.
        if (!otherSession && !holdEnd_.isActive()) {
            // Set before the rows go, because removing them can shorten the range and move the
            // scroll bar.
            heldPlace_ = verticalScrollBar()->value();
            holdEnd_.start();
        }
        // A row that goes while it holds the focus would hand it to the next control, and the
        // list would scroll to that one: the list itself takes it.
        if (QWidget* focused = QApplication::focusWidget(); focused && rows_->isAncestorOf(focused))
            setFocus(Qt::OtherFocusReason);
        // The index stays the same, since each removal moves the next row up to it.
        while (rowsLayout_->count() > before + static_cast<int>(kept)) {
            auto* item = rowsLayout_->takeAt(before + static_cast<int>(kept));
            if (item->widget()) Style::discard(item->widget());
            delete item;
        }
        // Walks through the messages in the order the keys were made, the line before its bubble,
        // so that key matches the index in keys. A line that is absent does not advance it. With
        // keys A, ^B, B and kept 2, only the bubble of B is made.
        std::size_t key = 0;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (lineBefore[i] && key++ >= kept) rowsLayout_->addWidget(makeStartLine());
            if (key++ >= kept) rowsLayout_->addWidget(makeBubble(messages[i]));
        }
        rowKeys_ = std::move(keys);
    }
    // Runs even if no row changed, since streamed text is not part of the keys.
    followBusy();
    if (otherSession) scrollToEnd();
}

void ChatMessageList::followBusy() {
    busy_->setVisible(model_.isAnsweringHere());
    const auto streaming = model_.streamingDisplay();
    // The search's status gives way to the streamed text; the button that stops either sits
    // beside the input, where the growing text cannot move it.
    busyText_->setVisible(streaming.has_value());
    // Text and status exclude each other: the status row returns as soon as there is no streamed
    // text.
    busyStatusRow_->setVisible(!streaming);
    busyStatus_->setText(model_.busyStatusText());
    // Its start only, as the finished answer's bubble shows it: the label lays out all it holds.
    if (streaming) busyText_->setText(ChatAnswerRules::shownStart(*streaming));
}

QWidget* ChatMessageList::makeBubble(const ChatMessage& message) {
    auto* row = new ChatMessageBubble(actions_, message, {}, rows_);
    const double opacity = model_.opacity(message);
    row->setProperty("opacity", opacity);
    // The effect is set only on faded rows, so that full ones are painted directly.
    if (opacity < 1.0) {
        auto* effect = new QGraphicsOpacityEffect(row);
        effect->setOpacity(opacity);
        row->setGraphicsEffect(effect);
    }
    return row;
}

QWidget* ChatMessageList::makeStartLine() {
    auto* line = new QWidget(rows_);
    line->setObjectName(QStringLiteral("chat-context-start"));
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 4, 0, 4);
    h->setSpacing(8);
    auto rule = [line] {
        auto* r = new QWidget(line);
        r->setFixedHeight(1);
        r->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        r->setAttribute(Qt::WA_StyledBackground);
        r->setStyleSheet(QStringLiteral("background: %1;").arg(Style::css(faded(SemanticColor::accent, 0.4))));
        return r;
    };
    auto* text =
        new QLabel(tr("From here in the context window – older turns are not sent to the model unless pinned"), line);
    text->setFont(Style::font(11));
    // The text keeps its size and the two rules share what is left equally, which centres it.
    text->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    Style::tint(text, Style::color(SemanticColor::secondaryLabel));
    h->addWidget(rule(), 1);
    h->addWidget(text);
    h->addWidget(rule(), 1);
    return line;
}

// follow() calls this right after emptying the layout, so the box lands at index 0, as the row
// offset there expects.
QWidget* ChatMessageList::makeEmptyState() {
    auto* box = new QWidget(rows_);
    box->setObjectName(QStringLiteral("chat-empty-state"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 60, 0, 0);
    v->setSpacing(8);
    auto* symbol = new QLabel(box);
    symbol->setObjectName(QStringLiteral("chat-empty-symbol"));
    symbol->setProperty("symbol", QString::fromStdString(model_.emptyStateSymbol()));
    symbol->setPixmap(Symbols::pixmap(model_.emptyStateSymbol(), Style::color(SemanticColor::secondaryLabel), 30));
    auto* title = new QLabel(model_.emptyStateTitle(), box);
    title->setObjectName(QStringLiteral("chat-empty-title"));
    title->setFont(Style::font(14, true));
    auto* subtitle = new QLabel(model_.emptyStateSubtitle(), box);
    subtitle->setFont(Style::font(11));
    subtitle->setWordWrap(true);
    subtitle->setAlignment(Qt::AlignHCenter);
    Style::tint(subtitle, Style::color(SemanticColor::secondaryLabel));
    v->addWidget(symbol, 0, Qt::AlignHCenter);
    v->addWidget(title, 0, Qt::AlignHCenter);
    v->addWidget(subtitle);
    return box;
}

}  // namespace kelvane
