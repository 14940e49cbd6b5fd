/*
 * Shows the context entries of an answer in a scrolling dialog, creating their widgets in batches
 * instead of all at once. The constructor lays out the sheet and builds the first batch; after
 * that, changes of the scroll bar's value or range call buildMore, which adds a batch when little
 * is left below the view. buildBlock turns one entry into widgets and advances `built_`, the
 * shared counter that marks both how many entries are done and which comes next.
 */
#include "Kelvane/chat/ui/ContextInspectorSheet.h"

#include "Kelvane/chat/ui/ChatAnswerRules.h"
#include "Kelvane/ui/Plural.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace kelvane {

// The parameter is moved from here, so the body must read `entries_`, not `entries`.
ContextInspectorSheet::ContextInspectorSheet(std::vector<RAGEngine::UsedContextEntry> entries, QWidget* parent)
    : QDialog(parent), entries_(std::move(entries)) {
    setObjectName(QStringLiteral("ContextInspectorSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto* title = new QLabel(tr("Context used for this answer"), this);
    title->setObjectName(QStringLiteral("inspector-title"));
    title->setFont(Style::font(13, true));
    column->addWidget(title);

    area_ = new QScrollArea(this);
    area_->setObjectName(QStringLiteral("inspector-entries"));
    area_->setWidgetResizable(true);
    area_->setFrameShape(QFrame::NoFrame);
    area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent because setWidget() below hands it to the scroll area, which then
    // owns it.
    list_ = new QWidget;
    auto* outer = new QVBoxLayout(list_);
    outer->setContentsMargins(0, 2, 0, 2);
    outer->setSpacing(10);
    // Blocks get a layout of their own above the stretch, so a later batch can simply be appended
    // and the stretch stays last, keeping a short list at the top.
    blocks_ = new QVBoxLayout;
    blocks_->setSpacing(10);
    outer->addLayout(blocks_);
    outer->addStretch();
    area_->setWidget(list_);
    column->addWidget(area_, 1);
    connect(area_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { buildMore(); });
    // A new batch changes the range, which runs the check again; batches therefore follow one
    // another until more than a viewport's height lies below, even if nobody scrolls.
    connect(area_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { buildMore(); });

    auto* footer = new QHBoxLayout;
    // Counts all entries, not just those built so far. The sheet does no sorting: the wording
    // relies on the order in which the entries were passed in.
    auto* count =
        Style::label(tr("%1 \u00B7 sorted by similarity")
                         .arg(counted(static_cast<qlonglong>(entries_.size()), tr("excerpt"), tr("excerpts"))),
                     11, SemanticColor::secondaryLabel, this, false);
    count->setObjectName(QStringLiteral("inspector-count"));
    footer->addWidget(count);
    footer->addStretch();
    auto* close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("sheet-close"));
    // Push buttons in a dialog are auto-default otherwise, and Enter could then close the sheet.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    footer->addWidget(close);
    column->addLayout(footer);

    setMinimumSize(560, 460);
    resize(640, 580);
    // `i` only limits the batch; buildBlock moves `built_` on. With a batch of 10, for instance,
    // 13 entries would be built as 10 and then 3.
    for (int i = 0; i < batch && built_ < static_cast<int>(entries_.size()); ++i) buildBlock(built_);
}

void ContextInspectorSheet::buildMore() {
    if (built_ >= static_cast<int>(entries_.size())) return;
    // With a viewport 400 high and a maximum of 1000, a value of 500 leaves 500 below and builds
    // nothing; at 650 only 350 are left and the next batch is built. A maximum of 0 passes the
    // test too.
    const QScrollBar* bar = area_->verticalScrollBar();
    // Near the end of what is built (or nothing to scroll yet): the next batch.
    if (bar->maximum() - bar->value() > area_->viewport()->height()) return;
    for (int i = 0; i < batch && built_ < static_cast<int>(entries_.size()); ++i) buildBlock(built_);
}

// Both callers pass `built_` after checking it against the number of entries; the access is
// unchecked, and another index would put blocks out of order.
void ContextInspectorSheet::buildBlock(std::size_t index) {
    const auto& entry = entries_[index];
    auto* block = new QWidget(list_);
    block->setObjectName(QStringLiteral("inspector-entry"));
    auto* v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(4);
    auto* header = new QHBoxLayout;
    auto* label =
        Style::label(ChatAnswerRules::inspectorLabel(index, entry), 11, SemanticColor::secondaryLabel, block, false);
    label->setObjectName(QStringLiteral("inspector-label"));
    // Plain text shows any markup in the label literally; by default a QLabel would detect and
    // render it.
    label->setTextFormat(Qt::PlainText);
    QFont semibold = label->font();
    semibold.setWeight(QFont::DemiBold);
    label->setFont(semibold);
    auto* score =
        Style::label(ChatAnswerRules::inspectorScore(entry.score), 11, SemanticColor::tertiaryLabel, block, false);
    score->setObjectName(QStringLiteral("inspector-score"));
    QFont digits = semibold;
    score->setFont(digits);
    header->addWidget(label);
    header->addStretch();
    header->addWidget(score);
    v->addLayout(header);
    // A long entry (an earlier question of megabytes) is shown by its start, as its bubble is.
    const auto shown = ChatAnswerRules::shownText(entry.text);
    // fromUtf8 copies the characters into the label, so `shown` need not outlive this call. The
    // explicit length means no terminating zero is needed.
    auto* text = new QLabel(QString::fromUtf8(shown.text.data(), static_cast<qsizetype>(shown.text.size())), block);
    text->setObjectName(QStringLiteral("inspector-text"));
    // Excerpts may contain HTML, which has to appear as written.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont mono = monospaceFont();
    mono.setPixelSize(11);
    text->setFont(mono);
    text->setContentsMargins(8, 8, 8, 8);
    text->setAttribute(Qt::WA_StyledBackground);
    QColor fill = Style::color(SemanticColor::quaternaryFill);
    fill.setAlphaF(fill.alphaF() * 0.35f);
    // The selector matches the object name set above; renaming one without the other loses the
    // background.
    text->setStyleSheet(QStringLiteral("QLabel#inspector-text { background: rgba(%1,%2,%3,%4); border-radius: 6px; }")
                            .arg(fill.red())
                            .arg(fill.green())
                            .arg(fill.blue())
                            .arg(fill.alphaF()));
    v->addWidget(text);
    // Tells the reader that the text above is only a beginning, so the cut does not pass for the
    // end of the entry.
    if (shown.shortened) {
        auto* line = Style::label(ChatAnswerRules::shortenedLine(shown.characters), 11, SemanticColor::secondaryLabel,
                                  block, false);
        line->setObjectName(QStringLiteral("inspector-shortened-line"));
        line->setWordWrap(true);
        v->addWidget(line);
    }
    blocks_->addWidget(block);
    // Comes last, once the block is in the layout, so `built_` is again the index of the next
    // entry.
    ++built_;
}

}  // namespace kelvane
