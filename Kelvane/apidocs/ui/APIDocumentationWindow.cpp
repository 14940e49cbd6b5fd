/*
 * Builds the API documentation window and keeps its widgets in step with the view-model. The
 * frame's constructor creates every widget once, then connects three signals: `changed` leads to
 * refresh(), `selectionChanged` to pageChanged() and `assistantShownChanged` to
 * assistantChanged(). User input goes the other way, as a call on the model, and the widgets
 * follow when its signal comes back. refresh() writes the whole state into the widgets and falls
 * back to pageChanged() when the cards no longer fit. The `syncing_` flag keeps the sidebar's own
 * updates from being taken for clicks. Closing hides the frame, so one instance serves repeated
 * shows.
 */
#include "Kelvane/apidocs/ui/APIDocumentationWindow.h"

#include "Kelvane/apidocs/AdminCards.h"
#include "Kelvane/apidocs/ui/APIDocumentationViewModel.h"
#include "Kelvane/apidocs/ui/AssistantViews.h"
#include "Kelvane/apidocs/ui/DocTextViews.h"
#include "Kelvane/apidocs/ui/OperationCardView.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "Kelvane/ui/MonospaceFont.h"
#include "Kelvane/ui/ShownName.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace kelvane::apidocs {

namespace {

// Set on page rows and missing on section headers, so its validity is the test for which kind of
// row an index is. sectionRole is set on both kinds.
constexpr int pageRole = Qt::UserRole + 1;
constexpr int pathRole = Qt::UserRole + 2;
constexpr int sectionRole = Qt::UserRole + 3;

// A string_view need not end in a NUL, so the length is passed along with the pointer.
QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QFont monospaced(int pixelSize) {
    QFont font = monospaceFont();
    font.setPixelSize(pixelSize);
    return font;
}

// The colour at `alpha`, whatever its own opacity.
QString rgba(QColor colour, double alpha) {
    colour.setAlphaF(alpha);
    return Style::css(colour);
}

// A page row: the section's symbol in an 18-px box, the title, and the path in one line.
class PageRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Section headers keep the standard painting. For a page row the style draws the row without
    // text and icon, and the symbol, title and path are then painted over it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        if (!index.data(pageRole).isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // Works on a copy, since the option is const. With text and icon emptied, the style still
        // draws the selection and hover background but no second title under the one painted
        // below.
        QStyleOptionViewItem plain = option;
        initStyleOption(&plain, index);
        plain.text.clear();
        plain.icon = {};
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &plain, painter, plain.widget);
        const auto section = static_cast<Bereich>(index.data(sectionRole).toInt());
        // The 40-px row from sizeHint() leaves 34 px here after 3 px above and below, which the
        // title line and the path line have to share.
        const QRect r = option.rect.adjusted(4, 3, -4, -3);
        const QRect box(r.left(), r.top() + 1, 18, 18);
        // The symbol is inset by 2 px on each side, so it is drawn 14 px wide inside the 18-px
        // box.
        Symbols::icon(std::string(Pages::symbol(section)), namedColour(Pages::colour(section)))
            .paint(painter, box.adjusted(2, 2, -2, -2));
        // QRect::right() is the last pixel inside the box, so 9 leaves a gap of 8 px. With
        // r.left() at 4 the box ends at 21 and the text starts at 30.
        const int textLeft = box.right() + 9;
        const bool selected = option.state & QStyle::State_Selected;
        painter->setPen(selected ? option.palette.highlightedText().color() : Style::color(SemanticColor::label));
        painter->setFont(Style::font(13));
        // Taken after setFont(), because the metrics must belong to the font the title is drawn
        // in. The path below measures again for its own font.
        const QFontMetrics titleMetrics(painter->font());
        const QRect titleRect(textLeft, r.top(), r.right() - textLeft, titleMetrics.height());
        painter->drawText(
            titleRect, Qt::AlignLeft | Qt::AlignVCenter,
            titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, titleRect.width()));
        painter->setFont(monospaced(10));
        painter->setPen(selected ? option.palette.highlightedText().color()
                                 : Style::color(SemanticColor::secondaryLabel));
        const QFontMetrics pathMetrics(painter->font());
        // bottom() is the title's last pixel row, so adding 2 leaves one free row between the two
        // lines.
        const QRect pathRect(textLeft, titleRect.bottom() + 2, titleRect.width(), pathMetrics.height());
        painter->drawText(pathRect, Qt::AlignLeft | Qt::AlignVCenter,
                          pathMetrics.elidedText(index.data(pathRole).toString(), Qt::ElideRight, pathRect.width()));
    }
    // Page rows get a fixed height that matches the geometry in paint(). If either changes, the
    // other has to follow.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QSize base = QStyledItemDelegate::sizeHint(option, index);
        if (!index.data(pageRole).isValid()) return base;
        return {base.width(), 40};
    }
};

}  // namespace

// The order matters: the splitter comes before the sidebar that is parented to it, all widgets
// come before the signal connections, and the first fill comes last, because refresh() touches
// nearly every widget without a null check.
APIDocumentationFrame::APIDocumentationFrame(APIDocumentationViewModel& model, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(model) {
    setObjectName("api-docs");
    setWindowTitle(tr("API Documentation"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    split_ = new QSplitter(Qt::Horizontal, this);
    split_->setObjectName("apidoc-split");
    // Dragging the handle cannot squeeze a side to nothing; it stops at that side's minimum width.
    split_->setChildrenCollapsible(false);
    row->addWidget(split_);

    buildSidebar();

    auto* detail = new QWidget(split_);
    auto* detailRow = new QHBoxLayout(detail);
    detailRow->setContentsMargins(0, 0, 0, 0);
    detailRow->setSpacing(0);
    scroll_ = new QScrollArea(detail);
    scroll_->setObjectName("apidoc-detail");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The column follows the width: texts wrap instead of scrolling sideways.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll_);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    column->addWidget(buildStatusRow());
    column->addWidget(buildHeader());
    intro_ = new DokuTextView(content);
    intro_->setObjectName("apidoc-intro");
    column->addWidget(intro_);
    column->addWidget(buildPicker());
    // The cards have a layout of their own, so pageChanged() can replace them between picker and
    // response area without working out positions in the outer column.
    cardColumn_ = new QVBoxLayout;
    cardColumn_->setSpacing(14);
    column->addLayout(cardColumn_);
    column->addWidget(buildResponseArea());
    column->addStretch(1);
    // Handed over once its layout is in place, as QScrollArea expects. From here on the scroll
    // area owns the content, and `scroll_->widget()` is how the other methods reach it.
    scroll_->setWidget(content);
    detailRow->addWidget(scroll_, 1);

    assistantDivider_ = Style::divider(detail);
    assistantDivider_->setObjectName("apidoc-assistant-divider");
    // The cast is unchecked and relies on Style::divider() returning a QFrame. The shape is
    // changed to a vertical line here, and the width is fixed to one pixel below.
    static_cast<QFrame*>(assistantDivider_)->setFrameShape(QFrame::VLine);
    assistantDivider_->setFixedWidth(1);
    detailRow->addWidget(assistantDivider_);
    // The column: the window background with the primary colour at 4.5 % over it.
    assistant_ = new QWidget(detail);
    assistant_->setObjectName("apidoc-assistant");
    assistant_->setFixedWidth(assistantWidth);
    assistant_->setAttribute(Qt::WA_StyledBackground);
    // The id selector limits the background to this widget; a bare rule would also reach the
    // panel's children.
    assistant_->setStyleSheet(QStringLiteral("QWidget#apidoc-assistant { background: %1; }")
                                  .arg(rgba(Style::color(SemanticColor::label), 0.045)));
    auto* assistantColumn = new QVBoxLayout(assistant_);
    assistantColumn->setContentsMargins(0, 0, 0, 0);
    assistantPanel_ = new AssistantPanel(model_, assistant_);
    assistantColumn->addWidget(assistantPanel_);
    detailRow->addWidget(assistant_);

    // The stretch factors and sizes go by index, so the sidebar must be 0 and the detail side 1.
    split_->addWidget(sidebar_);
    split_->addWidget(detail);
    // With factors 0 and 1, extra width from enlarging the window goes to the pages while the
    // sidebar keeps its width.
    split_->setStretchFactor(0, 0);
    split_->setStretchFactor(1, 1);
    split_->setSizes({sidebarFirst, contentWidth - sidebarFirst});

    connect(&model_, &APIDocumentationViewModel::changed, this, [this] { refresh(); });
    connect(&model_, &APIDocumentationViewModel::selectionChanged, this, [this] { pageChanged(); });
    // A change while the window lives is animated; the constructor passes false to set the
    // starting state at once.
    connect(&model_, &APIDocumentationViewModel::assistantShownChanged, this, [this] { assistantChanged(true); });

    resize(contentWidth, contentHeight);
    // The cards come first because assistantChanged() calls leastWidth(), which measures the
    // content they are part of.
    pageChanged();
    assistantChanged(false);
}

APIDocumentationFrame::~APIDocumentationFrame() = default;

// The lambda keeps a reference to the model, so the model must outlive both the registration and
// each frame made from it.
void APIDocumentationWindow::registerScene(SceneRegistry& scenes, APIDocumentationViewModel& model) {
    scenes.setContent("api-docs", [&model](const SceneValue&) -> QWidget* { return new APIDocumentationFrame(model); });
}

void APIDocumentationWindow::show() {
    SceneRegistry::shared().open("api-docs");
}

// Fills the tree once from the page catalogue. Which rows are open and which is current is left to
// syncSidebar(), so later refreshes do not rebuild the tree.
void APIDocumentationFrame::buildSidebar() {
    sidebar_ = new QTreeView(split_);
    sidebar_->setObjectName("apidoc-sidebar");
    sidebar_->setHeaderHidden(true);
    sidebar_->setMinimumWidth(sidebarMinimum);
    sidebar_->setMaximumWidth(sidebarMaximum);
    sidebar_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sidebar_->setSelectionMode(QAbstractItemView::SingleSelection);
    // A view does not take ownership of its delegate; the parent given here is what frees it.
    sidebar_->setItemDelegate(new PageRowDelegate(sidebar_));
    sidebar_->setFrameShape(QFrame::NoFrame);
    sidebar_->setAccessibleName(tr("Documentation pages"));
    pages_ = new QStandardItemModel(sidebar_);
    for (const auto section : Pages::allSections()) {
        // The title is copied into a std::string to get a NUL-terminated text for tr(). The
        // temporary lives until the end of the full expression, so c_str() stays valid during the
        // call.
        auto* header = new QStandardItem(tr(std::string(Pages::title(section)).c_str()));
        header->setSelectable(false);
        header->setForeground(namedColour(Pages::colour(section)));
        QFont font = Style::font(11, true);
        header->setFont(font);
        header->setData(q("apidoc-section-" + std::string(Pages::rawValue(section))), Style::AccessibilityIdRole);
        // The expand and collapse handlers and syncSidebar() read the section from here. The
        // header gets no pageRole, which marks it as a header.
        header->setData(static_cast<int>(section), sectionRole);
        for (const auto page : Pages::pages(section)) {
            auto* item = new QStandardItem(tr(std::string(Pages::title(page)).c_str()));
            item->setData(static_cast<int>(page), pageRole);
            item->setData(q(Pages::sidebarPath(page)), pathRole);
            item->setData(static_cast<int>(section), sectionRole);
            item->setData(q("apidoc-page-" + std::string(Pages::rawValue(page))), Style::AccessibilityIdRole);
            header->appendRow(item);
        }
        pages_->appendRow(header);
    }
    // Must come before the selection connection below: setModel() gives the view a new selection
    // model, and a connection to the earlier one would hear nothing.
    sidebar_->setModel(pages_);
    // Stores what the user opens. While syncSidebar() sets the rows, `syncing_` is true and the
    // signal is dropped, otherwise applying the setting would write it again.
    connect(sidebar_, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (!syncing_) model_.setBereichOffen(static_cast<Bereich>(index.data(sectionRole).toInt()), true);
    });
    connect(sidebar_, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (!syncing_) model_.setBereichOffen(static_cast<Bereich>(index.data(sectionRole).toInt()), false);
    });
    // Follows the current row, so the arrow keys change the page as a click does. A header or an
    // invalid index carries no pageRole and leaves the selection as it is.
    connect(sidebar_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& index) {
        if (syncing_ || !index.data(pageRole).isValid()) return;
        model_.setSelection(static_cast<Endpoint>(index.data(pageRole).toInt()));
    });
}

// Creates the row without content; dot colour, text and the button's visibility are set by
// refresh() from the server state.
QWidget* APIDocumentationFrame::buildStatusRow() {
    auto* frame = new QFrame;
    frame->setObjectName("apidoc-status");
    frame->setStyleSheet(QStringLiteral("QFrame#apidoc-status { background: %1; border-radius: 8px; }")
                             // The fill is translucent already: 35 % of it.
                             .arg(rgba(Style::color(SemanticColor::quaternaryFill),
                                       Style::color(SemanticColor::quaternaryFill).alphaF() * 0.35)));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    statusDot_ = new QWidget(frame);
    statusDot_->setObjectName("apidoc-status-dot");
    statusDot_->setFixedSize(8, 8);
    row->addWidget(statusDot_, 0, Qt::AlignVCenter);
    statusText_ = Style::label({}, 11, SemanticColor::secondaryLabel, frame, false);
    statusText_->setObjectName("apidoc-status-text");
    statusText_->setTextFormat(Qt::PlainText);
    // An ignored width hint keeps a long status text from raising the column's minimum width,
    // which leastWidth() uses for the window's minimum.
    statusText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(statusText_, 1);
    enableServer_ = new QPushButton(tr("Enable Server"), frame);
    enableServer_->setObjectName("apidoc-enable-server");
    row->addWidget(enableServer_);
    connect(enableServer_, &QPushButton::clicked, this, [this] { model_.enableServer(); });
    return frame;
}

// Builds titles, example mode switch, assistant toggle and the FileMaker note. Title, path,
// checks, toggle icon and the note's visibility come from refresh().
QWidget* APIDocumentationFrame::buildHeader() {
    auto* header = new QWidget;
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    title_ = new QLabel(header);
    title_->setObjectName("apidoc-title");
    title_->setTextFormat(Qt::PlainText);
    QFont titleFont = Style::font(17);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    title_->setWordWrap(true);
    titles->addWidget(title_);
    pathSummary_ = new QLabel(header);
    pathSummary_->setObjectName("apidoc-path-summary");
    pathSummary_->setTextFormat(Qt::PlainText);
    pathSummary_->setFont(monospaced(12));
    pathSummary_->setWordWrap(true);
    Style::tint(pathSummary_, Style::color(SemanticColor::secondaryLabel));
    titles->addWidget(pathSummary_);
    row->addLayout(titles, 1);

    auto* mode = new QWidget(header);
    mode->setObjectName("apidoc-example-mode");
    // Both buttons have stretch 1, so they share the 180 px evenly, 90 px each.
    mode->setFixedWidth(180);
    auto* segments = new QHBoxLayout(mode);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    curlMode_ = new QPushButton(QStringLiteral("curl"), mode);
    curlMode_->setObjectName("apidoc-example-mode-curl");
    fileMakerMode_ = new QPushButton(QStringLiteral("FileMaker"), mode);
    fileMakerMode_->setObjectName("apidoc-example-mode-filemaker");
    // The two are not tied together in a button group. refresh() derives both checks from the one
    // stored mode, which keeps at most one checked.
    for (auto* button : {curlMode_, fileMakerMode_}) {
        button->setCheckable(true);
        segments->addWidget(button, 1);
    }
    connect(curlMode_, &QPushButton::clicked, this, [this] { model_.setExampleMode("curl"); });
    connect(fileMakerMode_, &QPushButton::clicked, this, [this] { model_.setExampleMode("filemaker"); });
    row->addWidget(mode, 0, Qt::AlignTop);

    assistantToggle_ = new QToolButton(header);
    assistantToggle_->setAutoRaise(true);
    Style::identifyIconOnly(assistantToggle_, "apidoc-assistant-toggle", tr("Show or hide the assistant"));
    assistantToggle_->setToolTip(tr("Show or hide the assistant"));
    // Asks the model for the opposite of the current state. The column itself moves when
    // assistantShownChanged arrives.
    connect(assistantToggle_, &QToolButton::clicked, this,
            [this] { model_.setAssistantShown(!model_.state().assistantShown); });
    row->addWidget(assistantToggle_, 0, Qt::AlignTop);
    column->addLayout(row);

    fileMakerNote_ = new QWidget(header);
    fileMakerNote_->setObjectName("apidoc-filemaker-note");
    auto* note = new QHBoxLayout(fileMakerNote_);
    note->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(fileMakerNote_);
    icon->setPixmap(Symbols::icon("info.circle", Style::color(SemanticColor::secondaryLabel)).pixmap(12, 12));
    note->addWidget(icon);
    note->addWidget(Style::label(tr("In FileMaker mode, Copy places real script steps on the clipboard \u2013 paste "
                                    "them directly into FileMaker's Script Workspace."),
                                 11, SemanticColor::secondaryLabel, fileMakerNote_),
                    1);
    column->addWidget(fileMakerNote_);
    return header;
}

// The row stays in the layout for every page and is shown or hidden by refresh(), depending on
// whether the page works with a store.
QWidget* APIDocumentationFrame::buildPicker() {
    picker_ = new QWidget;
    picker_->setObjectName("apidoc-store-picker");
    auto* row = new QHBoxLayout(picker_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(tr("Knowledge Store"), picker_));
    stores_ = new QComboBox(picker_);
    stores_->setObjectName("apidoc-store");
    stores_->setMaximumWidth(320);
    row->addWidget(stores_, 1);
    row->addStretch(1);
    // `activated` fires on a user's choice and not when refresh() refills the box, so a refill
    // cannot change the selected store. The id travels as item data, which keeps two stores with
    // the same name apart.
    connect(stores_, &QComboBox::activated, this,
            [this](int index) { model_.setSelectedProjectId(stores_->itemData(index).toString().toStdString()); });
    return picker_;
}

// Stacks server notice, busy bar and reply below the cards. Each part has its own visibility, set
// by refresh(), so the notice can stand beside an earlier reply.
QWidget* APIDocumentationFrame::buildResponseArea() {
    auto* area = new QWidget;
    area->setObjectName("apidoc-response-area");
    auto* column = new QVBoxLayout(area);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    serverNotice_ = new QWidget(area);
    serverNotice_->setObjectName("apidoc-server-notice");
    auto* notice = new QHBoxLayout(serverNotice_);
    notice->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(serverNotice_);
    icon->setPixmap(Symbols::icon("info.circle", Style::color(SemanticColor::secondaryLabel)).pixmap(12, 12));
    notice->addWidget(icon);
    notice->addWidget(Style::label(tr("The HTTP server is not running \u2013 enable it above or in Settings \u2192 "
                                      "HTTP Interface."),
                                   11, SemanticColor::secondaryLabel, serverNotice_),
                      1);
    column->addWidget(serverNotice_);
    busy_ = new QProgressBar(area);
    busy_->setObjectName("apidoc-busy");
    // Minimum and maximum both 0 switch the bar to its endless animation, as a request reports no
    // progress.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setMaximumWidth(120);
    busy_->setMaximumHeight(8);
    column->addWidget(busy_);
    response_ = new QWidget(area);
    response_->setObjectName("apidoc-response");
    auto* panel = new QVBoxLayout(response_);
    panel->setContentsMargins(0, 0, 0, 0);
    panel->setSpacing(4);
    auto* caption = Style::label(tr("Response"), 11, SemanticColor::secondaryLabel, response_);
    QFont captionFont = caption->font();
    captionFont.setWeight(QFont::DemiBold);
    caption->setFont(captionFont);
    panel->addWidget(caption);
    responseText_ = new QPlainTextEdit(response_);
    responseText_->setObjectName("apidoc-response-text");
    responseText_->setReadOnly(true);
    responseText_->setFont(monospaced(11));
    responseText_->setMaximumHeight(260);
    // A permanently shown scroll bar keeps the text width constant, so lines do not wrap anew once
    // a reply grows past the 260 px.
    responseText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    responseText_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: palette(base); border-radius: 8px; "
                                                "border: 1px solid %1; padding: 10px; }")
                                     .arg(rgba(Style::color(SemanticColor::secondaryLabel), 0.25)));
    panel->addWidget(responseText_);
    column->addWidget(response_);
    return area;
}

// Replaces all cards, then lets refresh() fill the rest. A view must report the same shape for the
// card it was just built from; otherwise refresh() would come back here and the two would call
// each other without end.
void APIDocumentationFrame::pageChanged() {
    for (auto* card : cards_) Style::discard(card);
    // Emptied together with the discarding, so refresh() cannot reach a card that is on its way
    // out.
    cards_.clear();
    // cards() returns by value and the loop keeps that vector alive to its end, so moving each
    // card out of it costs the model nothing.
    for (auto& card : model_.cards()) {
        auto* view = new OperationCardView(model_, std::move(card), scroll_->widget());
        cardColumn_->addWidget(view);
        cards_.push_back(view);
    }
    refresh();
}

// Runs on each `changed`, so it is written to be repeated: it compares before replacing cards or
// reply text, so that typing, scroll position and text selection survive an unrelated change.
void APIDocumentationFrame::refresh() {
    const auto& state = model_.state();
    // Cards: in place while the page keeps their shape.
    auto fresh = model_.cards();
    // The sizes are compared first, which makes indexing both lists safe. With 3 views and 2 new
    // cards `same` is false at once and the loop body does not run.
    bool same = fresh.size() == cards_.size();
    for (std::size_t i = 0; same && i < fresh.size(); ++i) same = cards_[i]->sameShape(fresh[i]);
    if (!same) {
        // pageChanged() ends in a refresh of its own, so going on here would do the work twice
        // with outdated cards.
        pageChanged();
        return;
    }
    for (std::size_t i = 0; i < fresh.size(); ++i) cards_[i]->update(std::move(fresh[i]));

    const bool running = state.apiServer.isRunning;
    statusDot_->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 4px;")
            .arg(Style::color(running ? SemanticColor::systemGreen : SemanticColor::systemOrange).name()));
    // A key that could not be kept outranks the server status: its text takes the place of the
    // status text and is tinted red until the field is empty again.
    statusText_->setText(QString::fromStdString(state.keyNotKept.value_or(state.apiServer.statusText)));
    Style::tint(statusText_, Style::color(state.keyNotKept ? SemanticColor::systemRed : SemanticColor::secondaryLabel));
    enableServer_->setVisible(!running);

    title_->setText(tr(std::string(Pages::title(state.selection)).c_str()));
    pathSummary_->setText(q(Pages::pathSummary(state.selection)));
    curlMode_->setChecked(state.exampleMode == "curl");
    fileMakerMode_->setChecked(state.exampleMode == "filemaker");
    fileMakerNote_->setVisible(state.fileMakerMode());
    assistantToggle_->setIcon(Symbols::icon(
        "sidebar.right", Style::color(state.assistantShown ? SemanticColor::accent : SemanticColor::secondaryLabel)));
    intro_->setMarkup(QString::fromStdString(model_.introText()), Style::color(SemanticColor::secondaryLabel));
    intro_->setVisible(!model_.introText().empty());

    picker_->setVisible(Pages::hasProjectPicker(state.selection));
    {
        // Clearing, adding and selecting would each send index signals; the blocker holds them
        // back until the closing brace, when the box is consistent again.
        const QSignalBlocker block(stores_);
        stores_->clear();
        for (const auto& store : state.kbManager)
            stores_->addItem(shownName(store.name, givenname::NameKind::store), QString::fromStdString(store.id));
        // findData() returns -1 for an id that is not in the list, and the box then shows no
        // choice instead of a wrong store.
        stores_->setCurrentIndex(stores_->findData(QString::fromStdString(state.selectedProjectId)));
    }

    serverNotice_->setVisible(!running);
    busy_->setVisible(state.isRunning);
    const QString reply = QString::fromStdString(state.responseText.value_or(""));
    // A reply that arrives is brought into sight: it stands below every card of the page, and a
    // run clears the previous one first, so the page was shorter meanwhile.
    const bool arrived =
        state.responseText.has_value() && (response_->isHidden() || responseText_->toPlainText() != reply);
    // `arrived` must be computed before this line, since it reads the old visibility and text.
    // That way a second run with the same answer, say "ok" twice, still counts: the cleared reply
    // had hidden the panel in between.
    response_->setVisible(state.responseText.has_value());
    // Setting the text again would reset scroll position and selection, so an unchanged reply is
    // left alone.
    if (responseText_->toPlainText() != reply) responseText_->setPlainText(reply);
    if (arrived) {
        // Once the page has its new height.
        QTimer::singleShot(0, this, [this] {
            // Checked again because the reply may have been cleared between queuing and running.
            // With `this` as the timer's context, the call is dropped if the frame is destroyed
            // first.
            if (!response_->isHidden()) scroll_->ensureWidgetVisible(response_, 0, 0);
        });
    }
    syncSidebar();
    // The record stays pending while the question is open, and refreshes continue meanwhile; the
    // `deletionBox_` test keeps them from opening a second box.
    if (state.pendingDeletion && !deletionBox_) askForDeletion();
}

// Expects a pending record, as it reads the optional without a check; refresh() tests that before
// calling. The copy keeps title and label from the same record.
void APIDocumentationFrame::askForDeletion() {
    const PendingDeletion deletion = *model_.state().pendingDeletion;
    auto* box = new QMessageBox(this);
    box->setObjectName("apidoc-delete-confirmation");
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(tr(std::string(AdminCards::deletionTitle(deletion)).c_str()));
    box->setText(tr(std::string(AdminCards::deletionTitle(deletion)).c_str()));
    box->setInformativeText(QString::fromStdString(deletion.label));
    auto* remove = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    remove->setObjectName("apidoc-delete-confirm");
    auto* cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName("apidoc-delete-cancel");
    // Enter and Escape both lead to Cancel, so deleting takes a deliberate choice of the other
    // button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // Noted before open(), so a refresh that comes while the box is appearing already finds it.
    deletionBox_ = box;
    // Any way the box closes ends the pending record; only "Delete" sends.
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        // Escape and the title bar's close button end up as a click on Cancel, so they count as
        // not confirmed.
        const bool confirmed = box->clickedButton() == remove;
        // Reset before the model is called, because its answer may set off a refresh, which must
        // be free to ask about a further record. The box deletes itself on closing, so the pointer
        // must not be kept either.
        deletionBox_ = nullptr;
        if (confirmed)
            model_.confirmDeletion();
        else
            model_.cancelDeletion();
    });
    // open() returns at once, so the refresh() that led here finishes and the window keeps
    // handling events; the answer comes through `finished`.
    box->open();
}

// Brings the tree in line with the stored section states and the selected page. The flag covers
// the whole loop, because both setExpanded() and setCurrentIndex() send the signals that
// buildSidebar() listens to.
void APIDocumentationFrame::syncSidebar() {
    syncing_ = true;
    for (int s = 0; s < pages_->rowCount(); ++s) {
        const QModelIndex section = pages_->index(s, 0);
        const bool open = model_.bereichOffen(static_cast<Bereich>(section.data(sectionRole).toInt()));
        // Touches just the rows that differ, so a refresh without a change here causes no signals.
        if (sidebar_->isExpanded(section) != open) sidebar_->setExpanded(section, open);
        for (int p = 0; p < pages_->rowCount(section); ++p) {
            const QModelIndex page = pages_->index(p, 0, section);
            if (static_cast<Endpoint>(page.data(pageRole).toInt()) == model_.state().selection &&
                sidebar_->currentIndex() != page)
                sidebar_->setCurrentIndex(page);
        }
    }
    syncing_ = false;
}

// The content's minimum includes the cards of the current page, so the result depends on when it
// is asked. assistantChanged() and the first show take it anew.
int APIDocumentationFrame::leastWidth() const {
    if (!model_.state().assistantShown) return minimumWidth;
    // Beside the assistant: the sidebar at its least and the page's rows whole (the header's
    // title, example mode and toggle), as little more than 760 as that allows.
    const int page = scroll_->widget()->minimumSizeHint().width() + scroll_->verticalScrollBar()->sizeHint().width();
    // Adds up the parts from left to right: sidebar, splitter handle, page with its scroll bar,
    // the one-pixel divider and the assistant. max() keeps the usual minimum when the sum stays
    // below it.
    return std::max(minimumWidth, sidebarMinimum + split_->handleWidth() + page + 1 + assistantWidth);
}

// Applies the model's flag to the divider and the column, either at once or with a slide. Both
// ways end in refresh(), which recolours the toggle.
void APIDocumentationFrame::assistantChanged(bool animated) {
    const bool shown = model_.state().assistantShown;
    // Raised before the column appears, so a window that is too narrow grows first and the page is
    // not squeezed. When hiding, the minimum drops but the window keeps its size.
    setMinimumSize(leastWidth(), minimumHeight);
    assistantDivider_->setVisible(shown);
    // A frame that is not on screen skips the animation and gets the final state directly, as in
    // the constructor.
    if (!animated || !isVisible()) {
        assistant_->setVisible(shown);
        refresh();
        return;
    }
    // Slides in from the trailing edge with a fade, 0.28 s.
    auto* fade = new QGraphicsOpacityEffect(assistant_);
    // The widget takes ownership of the effect and deletes the one it had, so `fade` needs no
    // cleanup of its own.
    assistant_->setGraphicsEffect(fade);
    auto* opacity = new QPropertyAnimation(fade, "opacity", assistant_);
    opacity->setDuration(280);
    opacity->setStartValue(shown ? 0.0 : 1.0);
    opacity->setEndValue(shown ? 1.0 : 0.0);
    // Animates the maximum, which caps the width in the layout: from 0 to assistantWidth when
    // showing, and back when hiding.
    auto* width = new QPropertyAnimation(assistant_, "maximumWidth", assistant_);
    width->setDuration(280);
    width->setEasingCurve(QEasingCurve::InOutQuad);
    width->setStartValue(shown ? 0 : assistantWidth);
    width->setEndValue(shown ? assistantWidth : 0);
    // setFixedWidth() had set the minimum as well; left in place, it would hold the column at full
    // width whatever the animated maximum says.
    assistant_->setMinimumWidth(0);
    // Needed when hiding too: the column must stay visible to be seen sliding out, and the
    // finished handler hides it.
    assistant_->setVisible(true);
    // Restores the resting state: no effect, the fixed width again and the wanted visibility.
    // Without the width reset a hidden column would keep a maximum of 0 and stay empty at the next
    // direct show.
    connect(width, &QPropertyAnimation::finished, assistant_, [this, shown] {
        assistant_->setGraphicsEffect(nullptr);
        assistant_->setFixedWidth(assistantWidth);
        assistant_->setVisible(shown);
    });
    opacity->start(QAbstractAnimation::DeleteWhenStopped);
    width->start(QAbstractAnimation::DeleteWhenStopped);
    refresh();
}

// The first show settles size, split and position; later ones leave them as the user arranged
// them.
void APIDocumentationFrame::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        // Measured again once styled: the rows' needs are final only now.
        setMinimumSize(leastWidth(), minimumHeight);
        // The sidebar gives way first (down to its minimum) where the pages' column would be
        // narrower than its rows need beside the assistant.
        const int assistant = model_.state().assistantShown ? assistantWidth + 1 : 0;
        // The same measure as in leastWidth(): what the page's rows need plus the vertical scroll
        // bar.
        const int needed =
            scroll_->widget()->minimumSizeHint().width() + scroll_->verticalScrollBar()->sizeHint().width();
        // What is left for the sidebar after handle, assistant and page. A negative value is
        // possible in a narrow window; the clamp then gives sidebarMinimum, and a large value is
        // capped at sidebarFirst.
        const int room = split_->width() - split_->handleWidth() - assistant - needed;
        const int side = std::clamp(room, sidebarMinimum, sidebarFirst);
        split_->setSizes({side, split_->width() - split_->handleWidth() - side});
        // screen() can be null, in which case the window stays where the platform puts it. The
        // available area leaves out task bars and docks.
        if (const QScreen* screen = this->screen()) {
            const QRect free = screen->availableGeometry();
            move(free.center() - QPoint(width() / 2, height() / 2));
        }
    }
    // Outside the first-show branch, so a window hidden by closeEvent() and opened again notifies
    // the model too.
    model_.appeared();
}

void APIDocumentationFrame::closeEvent(QCloseEvent* event) {
    // Closing only hides: the window and its state live for the run.
    event->ignore();
    // As the widget survives, `shownOnce_` stays set and the next show keeps size, split and
    // place.
    hide();
}

}  // namespace kelvane::apidocs
