// The trace window's tabs and the building blocks they share: value rows, pills and the
// stage explanations; the Request, Documents, Prompt, Model and Result tabs; the excerpt
// and history lists.
#include "Kelvane/chat/ui/ChatAnswerRules.h"
#include "Kelvane/chat/ui/CitedPage.h"
#include "Kelvane/chat/ui/ContextBarView.h"
#include "Kelvane/trace/TraceValues.h"
#include "Kelvane/trace/ui/AnswerTraceView.h"
#include "Kelvane/trace/ui/FlowHighlighter.h"
#include "Kelvane/trace/ui/TraceHelpDot.h"
#include "Kelvane/trace/ui/TraceHitTable.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "Kelvane/ui/MonospaceFont.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdint>

namespace kelvane {

namespace {

// Translates text that is only known at run time, such as a label from TraceValues. Text without a
// translation comes back unchanged.
QString ui(const std::string& english) {
    return QCoreApplication::translate("AnswerTraceView", english.c_str());
}

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Translates the format first and fills in the arguments afterwards. The other way round each
// number would make a new lookup key: "%d characters" can be found, "812 characters" cannot.
QString formatted(const char* format, std::initializer_list<FormatArgument> arguments) {
    return text(PositionalFormat::format(ui(format).toStdString(), arguments));
}

// The colour at `alphaPercent` of its own opacity.
QString rgba(const QColor& color, int alphaPercent) {
    // Alpha is written as a percentage: a colour that is itself half opaque, asked for at 50,
    // gives 50 * 0.5 = 25.0%. QString::number writes a full stop in every locale, which the style
    // sheet syntax needs.
    return QStringLiteral("rgba(%1, %2, %3, %4%)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(QString::number(alphaPercent * color.alphaF(), 'f', 1));
}

QFont semibold(int size) {
    QFont font = Style::font(size);
    font.setWeight(QFont::DemiBold);
    return font;
}

QFont monospaced(int size) {
    return monospaceFont(Style::font(size));
}

// Plain text is set because QLabel otherwise guesses the format, and a file name or value
// containing angle brackets could be taken for markup.
QLabel* caption(const QString& value, QWidget* parent, SemanticColor color = SemanticColor::secondaryLabel) {
    auto* label = Style::label(value, 11, color, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Hands back the page and, through `layout`, the layout to fill. The page has no parent yet, so it
// belongs to the caller until scrolling() or the receiving widget takes it over.
QWidget* plainPage(const QMargins& margins, int spacing, QVBoxLayout** layout) {
    auto* page = new QWidget;
    *layout = new QVBoxLayout(page);
    (*layout)->setContentsMargins(margins);
    (*layout)->setSpacing(spacing);
    return page;
}

QScrollArea* scrolling(QWidget* content) {
    auto* area = new QScrollArea;
    // Lets the page follow the width of the area; without it the page would keep its own size and
    // word-wrapped labels would not adapt to the window.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    // The bar does not come and go as parts are opened and closed, so the width the text wraps in
    // stays the same.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The area takes ownership of the page here.
    area->setWidget(content);
    return area;
}

// The monospaced, selectable box of a raw answer, a part's or an excerpt's text.
QWidget* textBox(const std::string& value, QWidget* parent, const QString& name) {
    auto* box = new QFrame(parent);
    box->setObjectName(name);
    // The selector carries the object name because QLabel is a QFrame too: a bare "QFrame" rule
    // would also paint the labels inside the box.
    box->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 6px; }")
                           .arg(name, rgba(Style::color(SemanticColor::quaternaryFill), 100)));
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 8, 8, 8);
    // A prompt part holds the question whole: a long one is laid out by its start only.
    const auto shown = ChatAnswerRules::shownText(value);
    auto* label = new QLabel(QString::fromUtf8(shown.text.data(), static_cast<qsizetype>(shown.text.size())), box);
    label->setObjectName(name + QStringLiteral("-text"));
    label->setFont(monospaced(11));
    // Answers and prompts can hold Markdown or HTML, and this shows them character by character
    // instead of rendering them.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    layout->addWidget(label);
    if (shown.shortened) {
        // The notice is a label of its own, so selecting and copying the box's text does not pick
        // it up. It states shown.characters, the count reported together with the shortened text.
        auto* cut = new QLabel(ChatAnswerRules::shortenedTextLine(shown.characters), box);
        cut->setObjectName(name + QStringLiteral("-shortened"));
        cut->setWordWrap(true);
        Style::tint(cut, Style::color(SemanticColor::secondaryLabel));
        layout->addWidget(cut);
    }
    return box;
}

// A row with a disclosure arrow that shows its content below it, collapsed at first.
QWidget* disclosure(QWidget* parent, const QString& name, QWidget* label, QWidget* content) {
    // Everything, including the label and content passed in, ends up as a child of this group.
    // Callers can therefore build both without a parent and hand them over.
    auto* group = new QWidget(parent);
    group->setObjectName(name);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* head = new QHBoxLayout;
    head->setSpacing(4);
    auto* arrow = new QToolButton(group);
    arrow->setObjectName(name + QStringLiteral("-toggle"));
    arrow->setAutoRaise(true);
    arrow->setCheckable(true);
    arrow->setArrowType(Qt::RightArrow);
    arrow->setFixedSize(14, 14);
    head->addWidget(arrow, 0, Qt::AlignVCenter);
    label->setParent(group);
    head->addWidget(label, 1);
    layout->addLayout(head);
    content->setParent(group);
    content->setObjectName(name + QStringLiteral("-content"));
    // Has to be hidden explicitly: a child that was never hidden appears together with its parent,
    // and the group would start open while the arrow points right.
    content->hide();
    layout->addWidget(content);
    // The content is the connection's context object, so the connection ends with it. The toggle
    // state is the only record of open or closed; arrow and visibility both follow from it.
    QObject::connect(arrow, &QToolButton::toggled, content, [arrow, content](bool open) {
        arrow->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        content->setVisible(open);
    });
    return group;
}

// Cuts text that is too long at its start and keeps its end. A delegate is used because the elide
// mode set on a table applies to all its columns, while this one is installed for a single column.
class HeadElidingDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        // The base call fills the option from the index and has to run first; the line after it
        // then overrides the mode that came from the table.
        QStyledItemDelegate::initStyleOption(option, index);
        option->textElideMode = Qt::ElideLeft;
    }
};

// The context window as a strip: a segment per prompt part and the answer's reserve, the
// rest a faint track.
class ContextStrip final : public QWidget {
public:
    ContextStrip(const AnswerTrace& trace, int window, QWidget* parent)
        : QWidget(parent), trace_(trace), window_(window) {
        setObjectName("trace-context-strip");
        setFixedHeight(8);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    // Widths are computed on each paint from the current width, so resizing needs no handling of
    // its own. The track is painted first and stays visible wherever no segment covers it.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // The clip rounds the two outer ends; the segments themselves are plain rectangles and
        // would otherwise show square corners there.
        painter.setClipPath(capsule);
        QColor track = Style::color(SemanticColor::secondaryLabel);
        track.setAlphaF(0.12f);
        painter.fillRect(rect(), track);
        const auto widths = TraceValues::contextSegments(trace_, window_, width());
        int x = 0;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            // contextSegments() returns one width more than there are parts. The index past the
            // last part is the answer's reserve and must not be used to read promptParts, which
            // the conditional below ensures.
            const bool answer = i == trace_.promptParts.size();
            const QColor color = ContextBarView::color(answer ? std::string("answer") : trace_.promptParts[i].name);
            painter.fillRect(QRect(x, 0, widths[i], height()), color);
            // The gap of one is added on top of the computed widths: segments of 50 and 100 start
            // at 0 and 51, and the next one at 152.
            x += widths[i] + 1;
        }
    }

private:
    // Held by reference and read on each paint, so the trace has to outlive the strip.
    const AnswerTrace& trace_;
    int window_;
};

}  // namespace

// Builds a label with its value below. The help text appears in one of two forms, as a dot beside
// the label or written out under the value, and not at all when `help` is empty.
QWidget* AnswerTraceView::row(const QString& label, const QString& value, const std::optional<QString>& help,
                              QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setObjectName("trace-row");
    row->setProperty("label", label);
    auto* layout = new QVBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    // Read once while the row is built; an existing row does not react when the setting changes
    // later. The underscore only avoids the keyword, since this is a local and not a member.
    const bool inline_ = model_->showExplanations();
    auto* head = new QHBoxLayout;
    head->setSpacing(4);
    auto* title = caption(label, row);
    title->setObjectName("trace-row-label");
    title->setWordWrap(false);
    head->addWidget(title);
    if (help && !inline_) head->addWidget(new TraceHelpDot(*help, row));
    head->addStretch(1);
    layout->addLayout(head);
    auto* shown = new QLabel(value, row);
    shown->setObjectName("trace-row-value");
    shown->setFont(Style::font(12));
    // The value may be the user's own question, so it is shown literally and never as rich text.
    shown->setTextFormat(Qt::PlainText);
    shown->setWordWrap(true);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    shown->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    layout->addWidget(shown);
    if (help && inline_) {
        // The written-out help sits in its own widget, so that the thin bar stretches to exactly
        // the height of the wrapped text beside it.
        auto* explained = new QWidget(row);
        explained->setObjectName("trace-row-help");
        auto* columns = new QHBoxLayout(explained);
        columns->setContentsMargins(0, 2, 0, 0);
        columns->setSpacing(6);
        auto* bar = new QFrame(explained);
        bar->setObjectName("trace-row-help-bar");
        bar->setFixedWidth(2);
        bar->setStyleSheet(QStringLiteral("QFrame#trace-row-help-bar { background: %1; border-radius: 1px; }")
                               .arg(rgba(Style::color(SemanticColor::accent), 50)));
        columns->addWidget(bar);
        auto* words = Style::label(*help, 12, SemanticColor::secondaryLabel, explained);
        words->setObjectName("trace-row-help-text");
        words->setTextFormat(Qt::PlainText);
        columns->addWidget(words, 1);
        layout->addWidget(explained);
    }
    return row;
}

// Turns a row from TraceValues into a widget. Label and help are translated here, while the value
// goes in as it is. The row's key is not used here; marking the widget for the drawer is left to
// the caller.
QWidget* AnswerTraceView::row(const TraceValueRow& value, QWidget* parent) {
    std::optional<QString> help;
    if (value.help) help = ui(*value.help);
    // The question is one of the values: a long one is laid out by its start only.
    const auto cut = ChatAnswerRules::shownText(value.value);
    QString said = QString::fromUtf8(cut.text.data(), static_cast<qsizetype>(cut.text.size()));
    // Unlike in textBox(), the notice is appended to the value itself, so it becomes part of the
    // selectable text.
    if (cut.shortened) said += QStringLiteral("\n\n") + ChatAnswerRules::shortenedTextLine(cut.characters);
    QWidget* shown = row(ui(value.label), said, help, parent);
    return shown;
}

// Builds a small rounded figure. Its owner adds it to a line and decides whether the drawer can
// point at it.
QWidget* AnswerTraceView::pill(const QString& label, const QString& value, QWidget* parent) {
    auto* pill = new QFrame(parent);
    pill->setObjectName("trace-pill");
    pill->setProperty("label", label);
    pill->setStyleSheet(QStringLiteral("QFrame#trace-pill { background: %1; border-radius: 9px; }")
                            .arg(rgba(Style::color(SemanticColor::secondaryLabel), 12)));
    auto* layout = new QHBoxLayout(pill);
    layout->setContentsMargins(8, 3, 8, 3);
    layout->setSpacing(4);
    auto* title = caption(label, pill);
    title->setWordWrap(false);
    layout->addWidget(title);
    auto* figure = new QLabel(value, pill);
    figure->setObjectName("trace-pill-value");
    figure->setTextFormat(Qt::PlainText);
    figure->setFont(semibold(11));
    layout->addWidget(figure);
    // Maximum keeps the pill from growing past its natural width, so spare room in the line goes
    // to the stretch at its end.
    pill->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return pill;
}

QWidget* AnswerTraceView::explanation(const QString& title, const QString& value, QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName("trace-explanation");
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* heading = new QLabel(title, block);
    heading->setObjectName("trace-explanation-title");
    heading->setFont(semibold(12));
    layout->addWidget(heading);
    auto* words = Style::label(value, 12, SemanticColor::secondaryLabel, block);
    words->setObjectName("trace-explanation-text");
    words->setTextFormat(Qt::PlainText);
    layout->addWidget(words);
    return block;
}

// Explains the five stages in the order an answer passes through them. The wording is fixed and
// none of its figures is read from the trace, so a change to the search or prompt rules needs a
// change here as well.
QWidget* AnswerTraceView::explanationsBlock(QWidget* parent) {
    auto* block = new QWidget(parent);
    block->setObjectName("trace-explanations");
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(explanation(
        tr("Request"),
        tr("Follow-up questions may be rewritten into a standalone search question using the conversation, because "
           "the retrieval sees only this one text. Filters (tags, document focus) narrow retrieval before ranking. "
           "One focused document that fits the budget is handed over whole instead of searched."),
        block));
    // With the fusion formula told here, rank 1 in one list alone gives 1/61, about 0.0164, while
    // rank 10 in both gives 2/70, about 0.0286. Such small differences are why the table's fused
    // column needs four decimals.
    layout->addWidget(explanation(
        tr("Documents"),
        tr("The question is embedded and compared with every section (cosine). In parallel a keyword search (BM25, "
           "title weighted double) ranks sections by exact terms. Both rankings are fused with reciprocal rank fusion "
           "\u2013 1/(60+rank) summed \u2013 so a rare exact term can beat a vague semantic match. Priorities multiply "
           "the ranking; only PDF annotations are raised (\u00D71.5). Companions: when a section like a summary or "
           "additional knowledge hits, the document's best content section (and its additional knowledge) is added so "
           "the model sees the facts. Sections below the minimum similarity are dropped unless they were keyword hits "
           "or annotations."),
        block));
    layout->addWidget(explanation(
        tr("Prompt"),
        tr("The system message sets the rules (answer only from the excerpts, no invented facts) and carries the "
           "knowledge store's own instructions. The excerpts share a character budget fairly; an excerpt longer than "
           "its share is trimmed to the window that contains the most question terms \u2013 not simply to its "
           "beginning. The last six conversation turns follow, each cut at 600 characters, then the question. Tokens "
           "are counted with the model's own tokenizer where available (local models), otherwise estimated "
           "at four characters per token."),
        block));
    layout->addWidget(explanation(
        tr("Model"),
        tr("The prompt goes to the selected provider in one call; the model keeps no memory between calls. Time to "
           "first token shows how long the model read the prompt before writing. The stop reason tells whether the "
           "model finished on its own (end token) or hit the token limit \u2013 a cut answer usually means the "
           "limit."),
        block));
    layout->addWidget(explanation(
        tr("Result"),
        tr("Sources are numbered per document and page in retrieval order and listed in the prompt with those "
           "numbers. The model is asked to cite as [n]; the chat then shows chips for the cited numbers only. An "
           "answer without citations means the model did not tie its text to an excerpt \u2013 often a sign that the "
           "excerpts did not contain the fact."),
        block));
    return block;
}

QWidget* AnswerTraceView::buildRequestTab() {
    // This builder, like the others that read the trace, dereferences it without a check, so a
    // trace has to be present before a tab is built.
    const AnswerTrace& trace = *model_->trace();
    QVBoxLayout* layout = nullptr;
    auto* page = plainPage({16, 16, 16, 16}, 10, &layout);
    for (const auto& value : TraceValues::requestRows(trace, TraceValues::recorded(trace.createdAt))) {
        QWidget* shown = row(value, page);
        layout->addWidget(shown);
        // Only rows with a key are registered; the others can never be the drawer's target.
        if (value.key) highlighter_->mark(shown, *value.key);
    }
    // Takes up the spare height, so that a few rows stay together at the top instead of spreading
    // over the page.
    layout->addStretch(1);
    return scrolling(page);
}

// Builds the line of figures, the hit table and, with explanations on, the caption below. The
// order of the table lives in the view model: a header click changes it there, and the table
// follows the change signal.
QWidget* AnswerTraceView::buildDocumentsTab() {
    const AnswerTrace& trace = *model_->trace();
    QVBoxLayout* layout = nullptr;
    auto* page = plainPage({0, 0, 0, 0}, 8, &layout);

    auto* figures = new QWidget(page);
    figures->setObjectName("trace-figures");
    auto* line = new QHBoxLayout(figures);
    line->setContentsMargins(16, 10, 16, 0);
    line->setSpacing(14);
    // A null key leaves the pill out of the drawer's targets. The lambda captures by reference and
    // is only called within this function.
    const auto addPill = [&](const QString& label, const std::string& value, const char* key) {
        QWidget* shown = pill(label, text(value), figures);
        line->addWidget(shown);
        if (key) highlighter_->mark(shown, key);
    };
    // An empty model name is shown as a search by words. The translated text is turned back into a
    // std::string because addPill takes its values in that form.
    addPill(tr("Embedding"), trace.embeddingModel.empty() ? tr("none (by words)").toStdString() : trace.embeddingModel,
            "embedding");
    addPill(tr("Embed"), TraceValues::integer(trace.embedMs) + " ms", nullptr);
    addPill(tr("Search"), TraceValues::integer(trace.searchMs) + " ms", nullptr);
    addPill(QStringLiteral("k"), TraceValues::kValue(trace), "k");
    addPill(tr("Min. similarity"), TraceValues::fixed(trace.minSimilarity, 2), "minSimilarity");
    addPill(tr("Neighbors"), TraceValues::integer(trace.neighborChars), nullptr);
    line->addStretch(1);
    layout->addWidget(figures);

    auto* table = new QTableView(page);
    table->setObjectName("trace-hits");
    // Model and proxy are children of the table and go with it. The model keeps the hits in stored
    // order, and only the proxy between it and the table knows the sort order.
    auto* rows = new TraceHitTableModel(TraceHitRows::rows(trace), table);
    auto* proxy = new TraceHitSortProxy(table);
    proxy->setObjectName("trace-hits-sort");
    proxy->setSourceModel(rows);
    proxy->setOrder(model_->hitSort());
    table->setModel(proxy);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setTextElideMode(Qt::ElideMiddle);
    table->setWordWrap(false);
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setAlternatingRowColors(true);
    auto* header = table->horizontalHeader();
    // The headers are made clickable without switching on the table's own sorting, which knows one
    // column at a time and could not keep the earlier columns as tie breakers.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // A section cannot be made narrower than the header's minimum, and the rank column below is
    // only 30 wide.
    header->setMinimumSectionSize(30);
    // One width per column in the order of TraceHitRows::columns(). The 0 belongs to the file
    // name, which stretches and never uses it.
    const int widths[] = {30, 90, 0, 40, 50, 46, 56, 56, 90, 120};
    for (int column = 0; column < 10; ++column) {
        if (column == 2) {
            header->setSectionResizeMode(column, QHeaderView::Stretch);
            continue;
        }
        // Only the kind and flags columns can be dragged wider by the user; the remaining number
        // columns and the priority stay as they are.
        header->setSectionResizeMode(column,
                                     column == 1 || column == 9 ? QHeaderView::Interactive : QHeaderView::Fixed);
        header->resizeSection(column, widths[column]);
    }
    // Points the header arrow at the first column of the order, since that one decides. An empty
    // order or an unknown key leaves the arrow as it was. The header is captured by value because
    // a copy of this lambda lives on in the connection below.
    const auto indicate = [header](const std::vector<TraceHitSort>& order) {
        const auto& columns = TraceHitRows::columns();
        if (order.empty()) return;
        const auto it = std::find(columns.begin(), columns.end(), order.front().column);
        if (it == columns.end()) return;
        header->setSortIndicator(static_cast<int>(it - columns.begin()),
                                 order.front().ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    };
    // The signal only reports later changes, so the order in force now has to be shown once by
    // hand.
    indicate(model_->hitSort());
    // A click only updates the view model. Table and arrow are refreshed by the signal handler
    // below, so a change of order from elsewhere takes the same path.
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        const auto& all = TraceHitRows::columns();
        // Checked before the cast, because a negative section would turn into a huge index.
        if (column < 0 || column >= static_cast<int>(all.size())) return;
        model_->setHitSort(TraceHitRows::clicked(model_->hitSort(), all[static_cast<std::size_t>(column)]));
    });
    // The proxy is the context object, so the handler is disconnected when the proxy goes away
    // together with the table and the header it uses.
    connect(model_.get(), &AnswerTraceViewModel::hitSortChanged, proxy, [this, proxy, indicate] {
        proxy->setOrder(model_->hitSort());
        indicate(model_->hitSort());
    });
    // Only the file name column, index 2, opens something, and only if the service is set. The
    // document id is read through the clicked index itself, so it is the right one whatever the
    // sort order.
    connect(table, &QTableView::clicked, this, [this](const QModelIndex& index) {
        if (index.column() != 2 || !services_.openChunkInspector) return;
        services_.openChunkInspector(index.data(TraceHitTableModel::DocIdRole).toString().toStdString());
    });
    layout->addWidget(table, 1);
    highlighter_->mark(table, "hits");

    if (model_->showExplanations()) {
        auto* ranking = caption(
            tr("Score = cosine similarity of the embedding (unweighted). Dense/Keyword = rank in the vector search "
               "and in the BM25 keyword search; RRF = fused sum 1/(60+rank) over both. Priority \u00D7 factor "
               "multiplies the ranking, not the score. Flags: KW = keyword hit (kept even below the minimum "
               "similarity), COMP = companion pulled in from the same document, FILTERED = dropped below the minimum "
               "similarity."),
            page);
        ranking->setObjectName("trace-ranking");
        // The page has no margins, so that the table reaches its edges; the caption brings its own
        // through this extra layout.
        auto* holder = new QHBoxLayout;
        holder->setContentsMargins(16, 0, 16, 10);
        holder->addWidget(ranking);
        layout->addLayout(holder);
        highlighter_->mark(ranking, "ranking");
    }
    // Returned without a scroll area, because the table takes the spare height and scrolls by
    // itself.
    return page;
}

// Shows the totals first, then the context window if its size is known, then the parts of the
// prompt. Each of the three blocks is registered with the highlighter as a whole.
QWidget* AnswerTraceView::buildPromptTab() {
    const AnswerTrace& trace = *model_->trace();
    QVBoxLayout* layout = nullptr;
    auto* page = plainPage({16, 16, 16, 16}, 12, &layout);

    auto* totals = new QWidget(page);
    totals->setObjectName("trace-budget");
    auto* line = new QHBoxLayout(totals);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(14);
    line->addWidget(pill(tr("Prompt"), formatted("%d characters", {std::int64_t{trace.promptChars}}), totals));
    // No token pill is shown when nothing was counted, rather than an empty one.
    if (trace.promptTokens) line->addWidget(pill(tr("Tokens"), text(TraceValues::promptTokens(trace)), totals));
    line->addWidget(
        pill(tr("Excerpt budget"), formatted("%d characters", {std::int64_t{trace.contextBudgetChars}}), totals));
    line->addStretch(1);
    layout->addWidget(totals);
    highlighter_->mark(totals, "budget");

    // Without a recorded window size there is nothing to measure the prompt against, so the
    // section is left out and "contextWindow" gets no widget to mark.
    if (trace.contextWindowTokens) {
        QWidget* section = contextSection(page, *trace.contextWindowTokens);
        layout->addWidget(section);
        highlighter_->mark(section, "contextWindow");
    }
    QWidget* parts = promptParts(page);
    layout->addWidget(parts);
    highlighter_->mark(parts, "promptParts");
    layout->addStretch(1);
    return scrolling(page);
}

// The window size is passed in already unwrapped; the caller has checked that the trace holds one.
// The strip, the legend, the history budget and the list of turns follow from top to bottom.
QWidget* AnswerTraceView::contextSection(QWidget* parent, int window) {
    const AnswerTrace& trace = *model_->trace();
    auto* section = new QFrame(parent);
    section->setObjectName("trace-context");
    section->setStyleSheet(QStringLiteral("QFrame#trace-context { background: %1; border-radius: 8px; }")
                               .arg(rgba(Style::color(SemanticColor::secondaryLabel), 6)));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(6);
    auto* title = new QLabel(tr("Context window"), section);
    title->setFont(semibold(12));
    layout->addWidget(title);
    layout->addWidget(new ContextStrip(trace, window, section));

    // A trace that does not say where the window size came from is labelled as "default".
    const QString source = ContextBarView::sourceLabel(trace.contextWindowSource.value_or(std::string("default")));
    // The numbers are formatted beforehand and passed as strings. The numbered placeholders allow
    // a translation to put them in another order. A prompt without a token count is given as 0.
    auto* usage = caption(formatted("%1$@ of %2$@ tokens used (%3$@), plus %4$@ reserved for the answer",
                                    {ContextBarView::format(trace.promptTokens.value_or(0)).toStdString(),
                                     ContextBarView::format(window).toStdString(), source.toStdString(),
                                     ContextBarView::format(TraceValues::answerReserve(trace)).toStdString()}),
                          section);
    usage->setObjectName("trace-context-usage");
    layout->addWidget(usage);

    auto* legend = new QHBoxLayout;
    legend->setSpacing(10);
    for (const auto& part : trace.promptParts) {
        auto* item = new QHBoxLayout;
        item->setSpacing(4);
        auto* dot = new QLabel(section);
        // The circle is drawn in device pixels to stay sharp: at a ratio of 2 the pixmap is 14 by
        // 14, and setting the ratio on it makes it 7 by 7 again in layout units.
        QPixmap circle(7 * devicePixelRatio(), 7 * devicePixelRatio());
        circle.setDevicePixelRatio(devicePixelRatio());
        // A new pixmap holds undefined content, so the corners around the circle have to be
        // cleared first.
        circle.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is handed to the label; a pixmap
            // should not be copied while it is still being painted on.
            QPainter painter(&circle);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            // Uses the same colour lookup by part name as the strip, which is what ties a legend
            // dot to its segment.
            painter.setBrush(ContextBarView::color(part.name));
            painter.drawEllipse(QRectF(0, 0, 7, 7));
        }
        dot->setPixmap(circle);
        dot->setFixedSize(7, 7);
        item->addWidget(dot);
        auto* name = caption(ui(TraceValues::partLabel(part.name)), section);
        name->setObjectName("trace-legend-item");
        name->setWordWrap(false);
        item->addWidget(name);
        legend->addLayout(item);
    }
    legend->addStretch(1);
    layout->addLayout(legend);

    if (trace.historyBudgetTokens) {
        // The number of turns listed counts as sent. If the trace lacks the other figures, that
        // number also stands for those available, and none count as left out: 4 turns then read "4
        // of 4" and "0 left out".
        const auto turns = static_cast<std::int64_t>(trace.historyTurns.size());
        auto* budget =
            caption(formatted("History budget %1$@ tokens: %2$d of %3$d turns sent as whole turns, %4$d left out",
                              {ContextBarView::format(*trace.historyBudgetTokens).toStdString(), turns,
                               std::int64_t{trace.historyAvailable.value_or(static_cast<int>(turns))},
                               std::int64_t{trace.historyDropped.value_or(0)}}),
                    section);
        budget->setObjectName("trace-history-budget");
        budget->setContentsMargins(0, 4, 0, 0);
        layout->addWidget(budget);
    }
    if (!trace.historyTurns.empty()) {
        auto* heading = new QLabel(formatted("Conversation history in the prompt (%d turns)",
                                             {static_cast<std::int64_t>(trace.historyTurns.size())}),
                                   section);
        heading->setObjectName("trace-history-heading");
        heading->setFont(semibold(11));
        heading->setContentsMargins(0, 4, 0, 0);
        layout->addWidget(heading);
        for (std::size_t i = 0; i < trace.historyTurns.size(); ++i) {
            const auto& turn = trace.historyTurns[i];
            auto* turnRow = new QWidget(section);
            // Object names count from 0 while the visible position counts from 1, so
            // "trace-turn-0" is the row numbered 1.
            turnRow->setObjectName(QStringLiteral("trace-turn-%1").arg(i));
            auto* cells = new QHBoxLayout(turnRow);
            cells->setContentsMargins(0, 0, 0, 0);
            cells->setSpacing(8);
            auto* position = caption(QString::number(i + 1), turnRow, SemanticColor::label);
            position->setFixedWidth(18);
            position->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            cells->addWidget(position);
            // Any role other than "user" is shown as the assistant.
            auto* role = caption(turn.role == "user" ? tr("User") : tr("Assistant"), turnRow, SemanticColor::label);
            role->setFixedWidth(70);
            cells->addWidget(role);
            cells->addWidget(caption(formatted("%d characters", {std::int64_t{turn.chars}}), turnRow));
            if (turn.tokens) cells->addWidget(caption(formatted("%d tokens", {std::int64_t{*turn.tokens}}), turnRow));
            if (turn.truncated) {
                // The 600 is part of the text; the row itself only knows that the turn was cut.
                auto* cut = caption(tr("cut at 600 characters"), turnRow, SemanticColor::systemOrange);
                cut->setObjectName("trace-turn-cut");
                cells->addWidget(cut);
            }
            // A turn that does not say whether it was pinned counts as not pinned.
            if (turn.pinned.value_or(false)) {
                auto* pinned = caption(tr("pinned"), turnRow, SemanticColor::accent);
                pinned->setObjectName("trace-turn-pinned");
                cells->addWidget(pinned);
            }
            cells->addStretch(1);
            layout->addWidget(turnRow);
        }
    }
    return section;
}

// Lists the parts in prompt order, each collapsed under its title and size. What opens depends on
// the part: the excerpts and the history get lists of their own where the trace holds the details,
// and the rest show their plain text.
QWidget* AnswerTraceView::promptParts(QWidget* parent) {
    const AnswerTrace& trace = *model_->trace();
    auto* list = new QWidget(parent);
    list->setObjectName("trace-prompt-parts");
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    // One turn without text is enough to fall back to the part's own text, because a list with a
    // gap would misstate the history. The check for an empty list is needed since all_of is true
    // for one.
    const bool everyTurnHasText =
        !trace.historyTurns.empty() &&
        std::all_of(trace.historyTurns.begin(), trace.historyTurns.end(), [](const auto& t) { return t.text; });
    for (std::size_t i = 0; i < trace.promptParts.size(); ++i) {
        const auto& part = trace.promptParts[i];
        const QString name = QStringLiteral("trace-part-%1").arg(i);
        // Built without a parent, because disclosure() takes both the label and the content into
        // its group.
        auto* label = new QWidget;
        auto* line = new QHBoxLayout(label);
        line->setContentsMargins(0, 0, 0, 0);
        auto* title = new QLabel(ui(TraceValues::partLabel(part.name)), label);
        title->setObjectName("trace-part-title");
        title->setFont(semibold(12));
        line->addWidget(title);
        line->addStretch(1);
        auto* size = caption(text(TraceValues::partSize(part)), label);
        size->setObjectName("trace-part-size");
        size->setWordWrap(false);
        line->addWidget(size);
        QWidget* content = nullptr;
        // If the part exists but no single excerpts were recorded, the raw text of the part is
        // shown instead.
        if (part.name == "excerpts" && !trace.excerpts.empty()) {
            content = excerptRows(nullptr);
            content->setProperty("shows", "excerpts");
        } else if (part.name == "history" && everyTurnHasText) {
            content = historyRows(nullptr);
            content->setProperty("shows", "history");
        } else {
            content = textBox(part.text, nullptr, name + QStringLiteral("-box"));
            content->setProperty("shows", "text");
        }
        layout->addWidget(disclosure(list, name, label, content));
    }
    return list;
}

// Shows each turn as position, role badge and a tinted box with the text and its figures.
// promptParts() calls this only when all turns hold a text, so the empty fallback below is not
// reached from there.
QWidget* AnswerTraceView::historyRows(QWidget* parent) {
    const AnswerTrace& trace = *model_->trace();
    auto* list = new QWidget(parent);
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(4, 0, 0, 0);
    layout->setSpacing(8);
    for (std::size_t i = 0; i < trace.historyTurns.size(); ++i) {
        const auto& turn = trace.historyTurns[i];
        const bool user = turn.role == "user";
        // One tint per role colours the whole row: the badge text at full strength, its background
        // at 16 percent and the box at 7 percent.
        const QColor tint = Style::color(user ? SemanticColor::accent : SemanticColor::secondaryLabel);
        auto* turnRow = new QWidget(list);
        turnRow->setObjectName(QStringLiteral("trace-history-turn-%1").arg(i));
        auto* cells = new QHBoxLayout(turnRow);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(8);
        auto* position = caption(QString::number(i + 1), turnRow);
        position->setFixedWidth(18);
        position->setAlignment(Qt::AlignRight | Qt::AlignTop);
        // Top alignment keeps the number beside the first line when the text wraps over several.
        cells->addWidget(position, 0, Qt::AlignTop);
        // The holder has a fixed width, so that all text boxes start at the same place, while the
        // badge inside it stays only as wide as its word.
        auto* badgeHolder = new QWidget(turnRow);
        badgeHolder->setFixedWidth(78);
        auto* badgeLine = new QHBoxLayout(badgeHolder);
        badgeLine->setContentsMargins(0, 0, 0, 0);
        auto* badge = new QLabel(user ? tr("User") : tr("Assistant"), badgeHolder);
        badge->setObjectName("trace-history-role");
        badge->setFont(semibold(11));
        badge->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 2px 7px; }")
                .arg(tint.name(), rgba(tint, 16)));
        badgeLine->addWidget(badge);
        badgeLine->addStretch(1);
        cells->addWidget(badgeHolder, 0, Qt::AlignTop);
        auto* box = new QFrame(turnRow);
        box->setObjectName(QStringLiteral("trace-history-box-%1").arg(i));
        // Limited to this box by its name, since the labels inside are frames as well and would
        // each get a background of their own.
        box->setStyleSheet(
            QStringLiteral("QFrame#%1 { background: %2; border-radius: 8px; }").arg(box->objectName(), rgba(tint, 7)));
        auto* boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(8, 8, 8, 8);
        boxLayout->setSpacing(3);
        auto* words = new QLabel(text(turn.text.value_or(std::string())), box);
        words->setObjectName("trace-history-text");
        words->setFont(Style::font(11));
        words->setTextFormat(Qt::PlainText);
        words->setWordWrap(true);
        words->setTextInteractionFlags(Qt::TextSelectableByMouse);
        boxLayout->addWidget(words);
        auto* meta = new QHBoxLayout;
        meta->setSpacing(8);
        meta->addWidget(caption(formatted("%d characters", {std::int64_t{turn.chars}}), box));
        if (turn.tokens) meta->addWidget(caption(formatted("%d tokens", {std::int64_t{*turn.tokens}}), box));
        if (turn.pinned.value_or(false)) meta->addWidget(caption(tr("pinned"), box, SemanticColor::accent));
        meta->addStretch(1);
        boxLayout->addLayout(meta);
        cells->addWidget(box, 1);
        layout->addWidget(turnRow);
    }
    return list;
}

// Lists the excerpts in prompt order. A line carries two numbers: its position, which runs without
// gaps, and the source number in brackets, which may repeat. The third line can therefore read
// "3." and "[2]".
QWidget* AnswerTraceView::excerptRows(QWidget* parent) {
    const AnswerTrace& trace = *model_->trace();
    auto* list = new QWidget(parent);
    list->setObjectName("trace-excerpts");
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(4, 0, 0, 0);
    layout->setSpacing(4);
    for (std::size_t i = 0; i < trace.excerpts.size(); ++i) {
        const auto& excerpt = trace.excerpts[i];
        const QString name = QStringLiteral("trace-excerpt-%1").arg(i);
        auto* line = new QWidget;
        auto* cells = new QHBoxLayout(line);
        cells->setContentsMargins(0, 0, 0, 0);
        cells->setSpacing(8);
        auto* position = caption(QString::number(i + 1) + QLatin1Char('.'), line);
        position->setFixedWidth(24);
        position->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        cells->addWidget(position);
        auto* number = caption(QStringLiteral("[%1]").arg(excerpt.number), line, SemanticColor::label);
        number->setObjectName("trace-excerpt-number");
        QFont bold = Style::font(11, true);
        number->setFont(bold);
        number->setFixedWidth(30);
        cells->addWidget(number);
        auto* file = caption(text(excerpt.filename), line, SemanticColor::label);
        file->setObjectName("trace-excerpt-file");
        file->setWordWrap(false);
        cells->addWidget(file);
        // An excerpt without a page gets no page label at all, not a dash.
        if (excerpt.page) {
            auto* page = caption(formatted("Page %d", {std::int64_t{*excerpt.page}}), line);
            page->setObjectName("trace-excerpt-page");
            page->setWordWrap(false);
            cells->addWidget(page);
        }
        cells->addStretch(1);
        auto* count = caption(text(TraceValues::excerptCount(excerpt)), line,
                              excerpt.trimmed ? SemanticColor::systemOrange : SemanticColor::secondaryLabel);
        count->setObjectName("trace-excerpt-count");
        count->setWordWrap(false);
        cells->addWidget(count);
        // With its text recorded the line becomes the head of a disclosure; without it there is
        // nothing to open and the line is added directly.
        if (excerpt.text) {
            layout->addWidget(disclosure(list, name, line, textBox(*excerpt.text, nullptr, name + "-box")));
        } else {
            // The line was created without a parent, and no disclosure adopts it here. It also
            // takes the name that the disclosure's group would have had.
            line->setParent(list);
            line->setObjectName(name);
            // The indent stands in for the missing arrow, so that lines with and without one
            // roughly align.
            line->setContentsMargins(16, 0, 0, 0);
            layout->addWidget(line);
        }
    }
    if (model_->showExplanations()) {
        auto* note =
            caption(tr("Listed in the order they stand in the prompt, best hit first. [n] is the source number "
                       "the model cites \u2013 excerpts from the same document and page share one number, so "
                       "it does not run 1, 2, 3."),
                    list);
        note->setObjectName("trace-excerpts-caption");
        note->setContentsMargins(0, 4, 0, 0);
        layout->addWidget(note);
    }
    return list;
}

QWidget* AnswerTraceView::buildModelTab() {
    const AnswerTrace& trace = *model_->trace();
    QVBoxLayout* layout = nullptr;
    auto* page = plainPage({16, 16, 16, 16}, 10, &layout);
    const auto rows = TraceValues::modelRows(trace);
    // Provider and Model share the key "model", so they are put in one container and marked as a
    // single block. This relies on modelRows() returning them first.
    auto* call = new QWidget(page);
    call->setObjectName("trace-model-call");
    auto* callLayout = new QVBoxLayout(call);
    callLayout->setContentsMargins(0, 0, 0, 0);
    callLayout->setSpacing(10);
    callLayout->addWidget(row(rows[0], call));
    callLayout->addWidget(row(rows[1], call));
    layout->addWidget(call);
    highlighter_->mark(call, "model");
    // Starts at 2 because the first two rows already sit in the container above.
    for (std::size_t i = 2; i < rows.size(); ++i) {
        QWidget* shown = row(rows[i], page);
        layout->addWidget(shown);
        if (rows[i].key) highlighter_->mark(shown, *rows[i].key);
    }
    layout->addStretch(1);
    return scrolling(page);
}

// Opens the cited sections at the page that findCitedPage() works out. If either the sections view
// or the PDF lookup is not available, it falls back to the chunk inspector, and does nothing if
// that is missing too.
void AnswerTraceView::openCitation(const AnswerTrace::Citation& citation) {
    if (!services_.openCitedSections || !services_.pdfFile) {
        if (services_.openChunkInspector) services_.openChunkInspector(citation.docId);
        return;
    }
    // Starts out with the citation's own page as the cited page; the callback replaces it before
    // the target is used.
    SectionsTarget target{citation.docId, citation.page, citation.heading, citation.page};
    // Capturing `this` relies on findCitedPage() running the callback only while the view still
    // exists. The target is copied, since this function has returned long before the answer
    // arrives.
    findCitedPage(citation, [this, target](std::optional<int> page) mutable {
        target.citedPage = page;
        if (services_.openCitedSections) services_.openCitedSections(target);
    });
}

// Looks up the page in the background and passes it to `done` later. False means that no lookup is
// possible and `done` will not be called. After true it is called on the main executor, unless the
// view is gone by then.
bool AnswerTraceView::findCitedPage(const AnswerTrace::Citation& citation,
                                    std::function<void(std::optional<int>)> done) {
    if (!services_.pdfFile) return false;
    // From the same excerpt and sentence as the chat's chip of this citation.
    std::optional<std::string> excerpt;
    // The loop does not stop at a match, so if several excerpts carry this number, the last one
    // with a text is used.
    for (const auto& shown : model_->trace()->excerpts)
        if (shown.number == citation.number && shown.text && !shown.text->empty()) excerpt = shown.text;
    // Taken here, before the job is posted, so that the worker does not touch the view model. A
    // negative number is raised to 0 first, because the cast would turn it into a huge value.
    auto words = CitedPage::citingWords(model_->answerText(), static_cast<std::size_t>(std::max(citation.number, 0)));
    // Store and executor go into the job as references and have to outlive it. Everything else is
    // copied or moved in, so the job does not depend on the view or on the trace.
    KnowledgeBaseStore& store = services_.model.store;
    Executor& main = services_.model.main;
    services_.model.worker.post([self = QPointer<AnswerTraceView>(this), &store, &main, pdfFile = services_.pdfFile,
                                 docId = citation.docId, page = citation.page, heading = citation.heading, excerpt,
                                 words = std::move(words), done = std::move(done)]() mutable {
        // Stays the answer when the file cannot be obtained.
        std::optional<int> cited = page;
        // The lookup reads a file and the store and may throw. A failure must not escape into the
        // worker, nor keep the callback from running, so the citation's own page is reported
        // instead.
        try {
            if (const auto pdf = pdfFile(docId))
                cited = CitedPage::ofCitation(store.chunkPreviews(docId), page, heading, *pdf, excerpt, words);
        } catch (const std::exception&) {
            cited = page;
        }
        // The view is checked inside this second job and not on the worker, because it could be
        // destroyed between a check there and the call. Moving `done` on is what requires the
        // outer lambda to be mutable.
        main.post([self, cited, done = std::move(done)] {
            if (self) done(cited);
        });
    });
    return true;
}

// Shows the raw answer above a table of the sources in the prompt. The table is filled from the
// trace at once, and the page cells are corrected one by one as the background lookups report
// back.
QWidget* AnswerTraceView::buildResultTab() {
    const AnswerTrace& trace = *model_->trace();
    QVBoxLayout* layout = nullptr;
    auto* page = plainPage({0, 0, 0, 0}, 8, &layout);

    auto* raw = new QWidget(page);
    raw->setObjectName("trace-raw-answer");
    auto* rawLayout = new QVBoxLayout(raw);
    rawLayout->setContentsMargins(16, 10, 16, 0);
    rawLayout->setSpacing(6);
    auto* rawHeading = new QLabel(tr("Raw answer (before any post-processing)"), raw);
    rawHeading->setFont(semibold(12));
    rawLayout->addWidget(rawHeading);
    rawLayout->addWidget(textBox(trace.model.rawText, raw, QStringLiteral("trace-raw-box")));
    layout->addWidget(raw);

    auto* heading = new QLabel(tr("Sources in the prompt"), page);
    heading->setObjectName("trace-sources-heading");
    heading->setFont(semibold(12));
    heading->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(heading);

    // The row count is fixed here, one per citation, and the rows are never sorted, so a row's
    // index stays the index of its citation.
    auto* table = new QTableWidget(static_cast<int>(trace.citations.size()), 5, page);
    table->setObjectName("trace-citations");
    table->setHorizontalHeaderLabels({tr("#"), tr("Document"), tr("Page"), tr("Section"), tr("Cited in the answer")});
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setFocusPolicy(Qt::NoFocus);
    table->setTextElideMode(Qt::ElideMiddle);
    table->setWordWrap(false);
    table->setShowGrid(false);
    table->verticalHeader()->hide();
    // A view does not take ownership of a delegate, so the table is given as its parent to have it
    // deleted along with it.
    table->setItemDelegateForColumn(3, new HeadElidingDelegate(table));
    auto* header = table->horizontalHeader();
    header->setSectionResizeMode(0, QHeaderView::Fixed);
    header->resizeSection(0, 40);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->resizeSection(2, 50);
    header->setSectionResizeMode(3, QHeaderView::Interactive);
    header->resizeSection(3, 220);
    header->setSectionResizeMode(4, QHeaderView::Fixed);
    // At least 120, and more if the title needs it, for example in a longer translation. The
    // titles have to be set before this, because the hint measures them.
    header->resizeSection(4, std::max(120, header->sectionSizeHint(4)));
    for (int i = 0; i < static_cast<int>(trace.citations.size()); ++i) {
        const auto& citation = trace.citations[static_cast<std::size_t>(i)];
        // Creates a cell, gives it to the table, which owns it from then on, and returns it so
        // that the caller can still style it.
        const auto cell = [&](int column, const QString& value) {
            auto* item = new QTableWidgetItem(value);
            // Enabled only, so the item can be neither selected nor edited.
            item->setFlags(Qt::ItemIsEnabled);
            table->setItem(i, column, item);
            return item;
        };
        cell(0, QStringLiteral("[%1]").arg(citation.number));
        auto* document = cell(1, text(citation.filename));
        document->setData(TraceHitTableModel::DocIdRole, text(citation.docId));
        document->setForeground(Style::color(SemanticColor::accent));
        // Only the underline is set on this font; the remaining attributes still come from the
        // table's own.
        QFont link;
        link.setUnderline(true);
        document->setFont(link);
        // The page from the trace is shown first. It stays if no lookup is possible, in which case
        // the callback below never runs.
        cell(2, text(TraceValues::integer(citation.page)));
        // The page the citation opens, once the file has said it.
        findCitedPage(citation, [table = QPointer<QTableWidget>(table), i](std::optional<int> page) {
            // The answer arrives later, when the table may already be gone; the guarded pointer is
            // null then. The row index is captured by value because the loop has moved on.
            if (table && table->item(i, 2)) table->item(i, 2)->setText(text(TraceValues::integer(page)));
        });
        cell(3, text(citation.heading.value_or(TraceValues::missing)));
        auto* cited = cell(4, citation.cited ? QStringLiteral("\u2713") : text(TraceValues::missing));
        cited->setForeground(Style::color(citation.cited ? SemanticColor::systemGreen : SemanticColor::secondaryLabel));
    }
    // The handler keeps its own copy of the citations, so a click does not depend on the trace
    // still being there. Only the document column reacts, and the row is checked before it is used
    // as an index.
    connect(table, &QTableWidget::cellClicked, this, [this, citations = trace.citations](int rowIndex, int column) {
        if (column != 1 || rowIndex < 0 || rowIndex >= static_cast<int>(citations.size())) return;
        openCitation(citations[static_cast<std::size_t>(rowIndex)]);
    });
    layout->addWidget(table, 1);

    // Without explanations there is no note, and so nothing is registered under "citations".
    if (model_->showExplanations()) {
        auto* note = caption(tr("Sources are numbered per document and page in retrieval order; the model cites them "
                                "as [n]. Uncited sources were in the prompt but the model did not refer to them "
                                "\u2013 the chat shows only the cited ones."),
                             page);
        note->setObjectName("trace-citations-caption");
        auto* holder = new QHBoxLayout;
        holder->setContentsMargins(16, 0, 16, 10);
        holder->addWidget(note);
        layout->addLayout(holder);
        highlighter_->mark(note, "citations");
    }
    return page;
}

}  // namespace kelvane
