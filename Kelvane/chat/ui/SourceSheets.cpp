/*
 * Builds the widgets that show the source behind an answer: a PDF view, a list of e-mail sections,
 * and a question with its answer. The PDF and question views are plain widgets, either wrapped by
 * a dialog here or created inside a host through the view registry. They ask to be closed with
 * closeRequested, which the dialogs turn into a reject. Work that needs final sizes or the store
 * waits for showEvent: scrolling is queued for the next turn of the event loop, and the answer is
 * read through an executor and handed back to callbacks.
 */
#include "Kelvane/chat/ui/SourceSheets.h"

#include "Kelvane/chat/ui/ChatAnswerRules.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/ui/ScreenFit.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfPageNavigator>
#include <QTimer>
#include <QPdfView>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QVBoxLayout>

namespace kelvane {

namespace {

QPushButton* closeButton(QWidget* parent) {
    auto* close = new QPushButton(QObject::tr("Close"), parent);
    close->setObjectName(QStringLiteral("sheet-close"));
    // A push button inside a dialog is auto-default unless told otherwise, so Enter could press
    // Close.
    close->setAutoDefault(false);
    return close;
}

// The source's name over its view: one line, as wide as the sheet gives, whole in its tooltip.
QLabel* sourceTitle(const QString& title, QWidget* parent) {
    auto* heading = new QLabel(parent);
    heading->setObjectName(QStringLiteral("source-title"));
    heading->setFont(Style::font(13, true));
    // Titles come from documents, so markup in one is shown as typed instead of being rendered.
    heading->setTextFormat(Qt::PlainText);
    // With the width hint ignored, a long title is cut off at the header's edge instead of forcing
    // the sheet wider.
    heading->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    heading->setText(title);
    heading->setToolTip(title);
    return heading;
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = Style::label(text, 11, SemanticColor::secondaryLabel, parent, false);
    // The font is a copy, so the changed weight takes effect only when it is set back on the
    // label.
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

}  // namespace

// ---- PDF ----

SourcePDFView::SourcePDFView(const std::filesystem::path& url, const QString& title, std::optional<int> page,
                             bool withClose, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("SourcePDFSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(sourceTitle(title, this));
    if (page) {
        auto* pageLine = Style::label(tr("Page %1").arg(*page), 11, SemanticColor::secondaryLabel, this, false);
        pageLine->setObjectName(QStringLiteral("source-page"));
        titles->addWidget(pageLine);
    }
    // The titles take all the spare width, which keeps the close button at the right edge.
    header->addLayout(titles, 1);
    if (withClose) {
        auto* close = closeButton(this);
        connect(close, &QPushButton::clicked, this, &SourcePDFView::closeRequested);
        header->addWidget(close, 0, Qt::AlignTop);
    }
    column->addLayout(header);

    // Parented to this widget, because the PDF view uses the document without owning it.
    document_ = new QPdfDocument(this);
    view_ = new QPdfView(this);
    view_->setObjectName(QStringLiteral("source-pdf"));
    view_->setPageMode(QPdfView::PageMode::MultiPage);
    view_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    // A file that is not a PDF leaves the view without a document: an empty area.
    if (document_->load(QString::fromStdString(url.string())) == QPdfDocument::Error::None) {
        view_->setDocument(document_);
        // Loading from a file name is finished when load() returns, so the page count is known
        // here. Cited pages count from 1 and the navigator's from 0: page 7 of 12 gives startPage_
        // 6, while page 13 of 12 fails the test and the view opens at the first page.
        if (page && *page >= 1 && *page <= document_->pageCount()) {
            startPage_ = *page - 1;
            view_->pageNavigator()->jump(startPage_, QPointF(), 0);
        }
    }
    column->addWidget(view_, 1);
}

// Finishes the jump begun in the constructor, once the view is on screen.
void SourcePDFView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first page needs no scrolling, and the flag limits the scroll to the first show, so
    // hiding and showing the view again keeps the reader's place.
    if (startPage_ <= 0 || scrolledToStart_) return;
    scrolledToStart_ = true;
    // The view scrolls to a page only once it has laid out its pages, which it does when
    // shown: the jump made before then named the page but left page 1 in sight.
    QTimer::singleShot(0, this, [this] {
        auto* navigator = view_->pageNavigator();
        // The navigator already names startPage_ since the constructor's jump. Going to page 0
        // first makes the second jump a change of page, which the view then follows.
        navigator->jump(0, QPointF(), 0);
        navigator->jump(startPage_, QPointF(), 0);
    });
}

// Counts from 0. It is also 0 when the file did not load, so the value alone does not tell an
// unloaded file from the first page.
int SourcePDFView::currentPage() const {
    return view_->document() ? view_->pageNavigator()->currentPage() : 0;
}

// Wraps the PDF view, with its close button, in a dialog. The document id is not used for loading;
// it is only kept as a dynamic property for code that looks the dialog up.
SourcePDFSheet::SourcePDFSheet(const std::filesystem::path& url, const QString& title, std::optional<int> page,
                               std::string docId, QWidget* parent)
    : QDialog(parent), content_(new SourcePDFView(url, title, page, true, this)) {
    setProperty("docId", QString::fromStdString(docId));
    setWindowTitle(title.isEmpty() ? tr("Source") : title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    connect(content_, &SourcePDFView::closeRequested, this, &QDialog::reject);
    setMinimumSize(640, 560);
    // A whole page where the screen has room, no taller than a small screen's free area.
    ScreenFit::resize(*this, {760, 720});
}

// ---- E-mail ----

SourceMailView::SourceMailView(const QString& title, const std::vector<std::string>& sections,
                               std::optional<std::size_t> cited, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("chat-source-mail"));
    // A plain QWidget subclass paints a style sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->addWidget(sourceTitle(title, this), 1);
    auto* close = closeButton(this);
    // Replaces the name closeButton() gave, so this button can be styled and found apart from
    // those of the sheets.
    close->setObjectName(QStringLiteral("chat-source-mail-close"));
    connect(close, &QPushButton::clicked, this, &SourceMailView::closeRequested);
    header->addWidget(close, 0, Qt::AlignTop);
    column->addLayout(header);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("chat-source-sections"));
    // The rows follow the viewport's width, which makes the labels wrap and lets the horizontal
    // bar stay off.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* rows = new QWidget(scroll_);
    auto* list = new QVBoxLayout(rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(6);
    const QColor marked = Style::color(SemanticColor::accent);
    for (std::size_t i = 0; i < sections.size(); ++i) {
        auto* row = new QLabel(QString::fromStdString(sections[i]).trimmed(), rows);
        row->setObjectName(QStringLiteral("chat-source-section"));
        row->setTextFormat(Qt::PlainText);
        row->setWordWrap(true);
        row->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->setContentsMargins(8, 6, 8, 6);
        row->setFont(Style::font(12));
        // The cited index counts from 0. An index past the last section matches no row, so
        // citedRow_ stays null and scrollToCited() does nothing.
        const bool isCited = cited && *cited == i;
        row->setProperty("selected", isCited);
        if (isCited) {
            row->setAccessibleDescription(tr("Cited section"));
            // The fill is the accent colour at alpha 36 of 255, about 14 percent, so the text
            // stays readable on it; the border uses the accent colour as it is.
            row->setStyleSheet(
                QStringLiteral("QLabel { background: %1; border: 1px solid %2; border-radius: 6px; }")
                    .arg(Style::css(QColor(marked.red(), marked.green(), marked.blue(), 36)), Style::css(marked)));
            citedRow_ = row;
        }
        list->addWidget(row);
    }
    // Takes up the spare height, so that a few short sections stay at the top instead of spreading
    // out.
    list->addStretch();
    scroll_->setWidget(rows);
    // Both widgets are watched: the viewport's size sets the room there is, and the rows' size
    // changes when wrapped labels settle at new heights. Either one can move the cited row.
    scroll_->viewport()->installEventFilter(this);
    rows->installEventFilter(this);
    // Once the reader moves the list, it stays where they put it.
    connect(scroll_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { userScrolled_ = true; });
    column->addWidget(scroll_, 1);
}

void SourceMailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Queued so that the layout caused by showing is done before the row's position is read.
    QTimer::singleShot(0, this, [this] { scrollToCited(); });
}

bool SourceMailView::eventFilter(QObject* watched, QEvent* event) {
    // Wrapped rows change height with the width: the cited one is brought back into view.
    if (event->type() == QEvent::Resize && !userScrolled_) QTimer::singleShot(0, this, [this] { scrollToCited(); });
    // The event is only observed; the base filter returns false, so it still reaches the widget.
    return QWidget::eventFilter(watched, event);
}

// Brings the cited row into view until the reader scrolls. Setting the bar's value does not emit
// actionTriggered, so this scroll is not mistaken for the reader's and later resizes can repeat
// it.
void SourceMailView::scrollToCited() {
    if (!citedRow_ || userScrolled_) return;
    // The margin is the space left above the row, at most a quarter of the view. In a view of 400,
    // a row of 100 gets min(300, 100) = 100, a row of 380 gets 20 and still fits whole, and a row
    // of 500 gets 0.
    const int room = scroll_->viewport()->height();
    // A row taller than the view shows its beginning; a shorter one stands a little below the top.
    const int margin = std::max(0, std::min(room - citedRow_->height(), room / 4));
    // A row at 900 with a margin of 100 scrolls to 800; one at 30 would give -70 and is held at 0.
    scroll_->verticalScrollBar()->setValue(std::max(0, citedRow_->y() - margin));
}

// ---- Question and answer ----

SourceQAView::ChunkReader SourceQAView::reader(KnowledgeBaseStore& store) {
    // The store is captured by reference, so it must outlive each copy of this reader, including
    // the copy a running load holds.
    return [&store](const std::string& docId) { return store.qaChunkText(docId); };
}

// Only lays out the widgets; the answer is not read before the first show. The question is given
// by the caller and is visible at once.
SourceQAView::SourceQAView(ChunkReader chunkText, std::string docId, const QString& question, bool withClose,
                           Executor& worker, QWidget* parent)
    : QWidget(parent), chunkText_(std::move(chunkText)), docId_(std::move(docId)), load_(worker) {
    setObjectName(QStringLiteral("SourceQASheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    column->addWidget(caption(tr("Question"), this));
    auto* questionLabel = new QLabel(question, this);
    questionLabel->setObjectName(QStringLiteral("source-question"));
    questionLabel->setTextFormat(Qt::PlainText);
    questionLabel->setFont(Style::font(13, true));
    questionLabel->setWordWrap(true);
    questionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(questionLabel);
    column->addWidget(caption(tr("Answer"), this));
    auto* area = new QScrollArea(this);
    area->setObjectName(QStringLiteral("source-answer-area"));
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QColor fill = Style::color(SemanticColor::quaternaryFill);
    // Scales the colour's own alpha, so a fill at 0.2 becomes 0.07.
    fill.setAlphaF(fill.alphaF() * 0.35f);
    // The rule names the area by its object name, so the label and scroll bars inside do not
    // inherit it.
    area->setStyleSheet(
        QStringLiteral("QScrollArea#source-answer-area { background: %1; border-radius: 8px; }").arg(Style::css(fill)));
    // The ellipsis stands until an answer arrives. The label has no parent here because
    // setWidget() takes ownership.
    answerLabel_ = new QLabel(QStringLiteral("\u2026"));
    answerLabel_->setObjectName(QStringLiteral("source-answer"));
    answerLabel_->setTextFormat(Qt::PlainText);
    answerLabel_->setWordWrap(true);
    answerLabel_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    answerLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    answerLabel_->setContentsMargins(10, 10, 10, 10);
    answerLabel_->setAutoFillBackground(false);
    area->setWidget(answerLabel_);
    column->addWidget(area, 1);
    if (withClose) {
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* close = closeButton(this);
        connect(close, &QPushButton::clicked, this, &SourceQAView::closeRequested);
        row->addWidget(close);
        column->addLayout(row);
    }
}

QString SourceQAView::answerText() const {
    return answerLabel_->text();
}

void SourceQAView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window; the
    // answer is not read again for them.
    if (event->spontaneous()) return;
    // The counter gives each load its own key: "load-1", then "load-2". The reading function holds
    // copies of the reader and the id, because it runs on the worker and must not touch the
    // widget.
    load_.run(
        "load-" + std::to_string(++loads_), [read = chunkText_, docId = docId_] { return read(docId); },
        [this](std::optional<std::string> chunk) {
            // Without a chunk answer_ is emptied and the label keeps the text it had, as it does
            // after a failed read.
            if (!chunk) {
                answer_.reset();
                return;
            }
            answer_ = ChatAnswerRules::qaAnswer(*chunk);
            answerLabel_->setText(*answer_);
        },
        [this](std::exception_ptr) { answer_.reset(); });
}

void SourceQAView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A result arriving after the sheet closed is not shown.
    if (!event->spontaneous()) load_.cancel();
}

// Hands the reader and id on to the view. Showing the dialog shows the view, and that starts the
// load.
SourceQASheet::SourceQASheet(SourceQAView::ChunkReader chunkText, std::string docId, const QString& question,
                             Executor& worker, QWidget* parent)
    : QDialog(parent),
      content_(new SourceQAView(std::move(chunkText), std::move(docId), question, true, worker, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content_);
    connect(content_, &SourceQAView::closeRequested, this, &QDialog::reject);
    setMinimumSize(460, 300);
    resize(540, 380);
}

// ---- Registration ----

void SourceSheets::registerViews() {
    // The factory reads its input from the host's dynamic properties, once, so they must be set
    // before the view is created. A null host gives invalid values, which become an empty path, an
    // empty title and no page.
    ViewRegistry::shared().add(QStringLiteral("SourcePDFSheet"), [](const ViewContext& context) -> QWidget* {
        QWidget* host = context.parent;
        auto value = [host](const char* key) { return host ? host->property(key) : QVariant(); };
        // An unset page must stay apart from a number: toInt() alone would turn it into 0 and show
        // a page line.
        const QVariant page = value("page");
        return new SourcePDFView(value("url").toString().toStdString(), value("title").toString(),
                                 page.isValid() && !page.isNull() ? std::optional<int>(page.toInt()) : std::nullopt,
                                 false, host);
    });
    ViewRegistry::shared().add(QStringLiteral("SourceQASheet"), [](const ViewContext& context) -> QWidget* {
        QWidget* host = context.parent;
        auto value = [host](const char* key) { return host ? host->property(key) : QVariant(); };
        // The shared store is reached only when the answer loads.
        auto read = [](const std::string& docId) { return KnowledgeBaseManager::shared().store().qaChunkText(docId); };
        // No close button here, because the host supplies the frame around the view.
        return new SourceQAView(read, value("docId").toString().toStdString(), value("question").toString(), false,
                                ThreadPool::shared(), host);
    });
}

}  // namespace kelvane
