/*
 * Builds the overview page as one scrolling column and rebuilds its parts when the view-model
 * signals new state. Showing and hiding the page switch the view-model's loading on and off. A new
 * set of statistics replaces cards, chart and table together, while new tag counts replace only
 * the tag box, so the two can arrive in either order. Both rebuilds discard the old widgets, read
 * the view-model again and insert by index: tags first when there are some, then cards, chart and
 * table, with the stretch from the constructor staying last.
 */
#include "Kelvane/dashboard/ui/DashboardView.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/ui/FilledBox.h"
#include "Kelvane/ui/FlowLayout.h"
#include "Kelvane/ui/StatCard.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/ViewRegistry.h"
#include "KelvaneCore/services/NotificationCenter.h"
#include "KelvaneCore/views/HexColor.h"
#include "Kelvane/ui/ShownName.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QGridLayout>
#include <QHorizontalBarSeries>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

namespace kelvane {

namespace {

constexpr int headlineSize = 13;
constexpr int captionSize = 11;
constexpr int smallCaptionSize = 10;
constexpr int tableFontSize = 12;
constexpr int boxSpacing = 8;

QLabel* headline(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = Style::font(headlineSize);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// Plain text matters here because store names go through this label: with QLabel's automatic
// format a name such as "<b>x</b>" would be shown as markup. The colour is optional; without one
// the label keeps its palette.
QLabel* oneLine(const QString& text, const QFont& font, QWidget* parent, std::optional<QColor> color = std::nullopt) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setWordWrap(false);
    label->setTextFormat(Qt::PlainText);
    if (color) Style::tint(label, *color);
    return label;
}

//! As many columns of at least 150 px as fit, 12 px apart; every card as wide as its column.
class CardGrid final : public QWidget {
public:
    explicit CardGrid(QWidget* parent) : QWidget(parent) {}
    // Reparenting gives the grid ownership of the card. The order of the calls is the reading
    // order, and since setParent hides a widget, cards are added before the grid itself is shown
    // and appear along with it.
    void add(QWidget* card) {
        card->setParent(this);
        cards_.push_back(card);
    }
    // n columns need n * 150 + (n - 1) * 12 px, so one extra gap on the width makes a plain
    // division possible: 636 px gives 648 / 162 = 4 columns, 635 px gives 3. At least 1, because
    // place() divides by the result.
    int columnsFor(int width) const {
        return std::max(1,
                        (width + DashboardView::cardGap) / (DashboardView::cardMinimumWidth + DashboardView::cardGap));
    }
    bool hasHeightForWidth() const override { return true; }
    // Measuring and moving share place(), so the height promised to the layout is the one the
    // cards then take up.
    int heightForWidth(int width) const override { return place(width, false); }
    // 4 * 162 = 648 px is a width that holds four columns, so the preferred height of eight cards
    // is that of two rows.
    QSize sizeHint() const override { return {DashboardView::cardMinimumWidth, heightForWidth(4 * 162)}; }
    QSize minimumSizeHint() const override { return {DashboardView::cardMinimumWidth, 0}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // The tallest card sets the height of every row, which keeps the rows even.
    int rowHeight() const {
        int height = 0;
        for (auto* card : cards_) height = std::max(height, card->sizeHint().height());
        return height;
    }
    // Returns the height of the whole grid at this width, and sets the cards' geometry only when
    // `move` is set. An empty grid returns early, as the closing sum would otherwise be minus one
    // gap.
    int place(int width, bool move) const {
        if (cards_.empty()) return 0;
        const int columns = columnsFor(width);
        const int gap = DashboardView::cardGap;
        // The gaps come off first and the rest is shared out in whole pixels: 701 px in four
        // columns gives (701 - 36) / 4 = 166, and the odd pixel stays free at the right edge.
        const int cell = std::max(1, (width - (columns - 1) * gap) / columns);
        const int row = rowHeight();
        // Rounds up so that a partly filled last row counts: 8 cards in 3 columns give (8 + 2) / 3
        // = 3 rows.
        const int rows = (static_cast<int>(cards_.size()) + columns - 1) / columns;
        if (move) {
            for (std::size_t i = 0; i < cards_.size(); ++i) {
                const int r = static_cast<int>(i) / columns;
                const int c = static_cast<int>(i) % columns;
                cards_[i]->setGeometry(c * (cell + gap), r * (row + gap), cell, row);
            }
        }
        return rows * row + (rows - 1) * gap;
    }
    std::vector<QWidget*> cards_;
};

//! The bars with their grouped counts drawn past each end (the series' own labels cannot
//! group digits).
class ChunkChartView final : public QChartView {
public:
    // The labels must be in the order of the bars, since they are matched by index. The series is
    // only borrowed; the chart it was added to owns it.
    ChunkChartView(QChart* chart, QHorizontalBarSeries* series, std::vector<QString> labels, QWidget* parent)
        : QChartView(chart, parent), series_(series), labels_(std::move(labels)) {}

protected:
    void drawForeground(QPainter* painter, const QRectF& rect) override {
        QChartView::drawForeground(painter, rect);
        if (series_->barSets().isEmpty()) return;
        const QBarSet* set = series_->barSets().first();
        QFont font = Style::font(smallCaptionSize);
        painter->save();
        painter->setFont(font);
        painter->setPen(Style::color(SemanticColor::secondaryLabel, palette()));
        const QFontMetricsF metrics(font);
        // Stops at the shorter of the two lists, so an index never runs past the labels.
        for (int i = 0; i < set->count() && i < static_cast<int>(labels_.size()); ++i) {
            // A bar's end is the point (count, row index) in series values. mapToPosition turns it
            // into chart coordinates, and mapToScene is needed after that because a view's
            // foreground is painted in scene coordinates.
            const QPointF end = chart()->mapToScene(chart()->mapToPosition(QPointF(set->at(i), i), series_));
            const double x = end.x() + 6;
            // drawText wants the baseline, not the middle: with an ascent of 10 and a descent of 3
            // the baseline lies 3.5 below the bar's centre line.
            const double y = end.y() + (metrics.ascent() - metrics.descent()) / 2;
            painter->drawText(QPointF(x, y), labels_[static_cast<std::size_t>(i)]);
        }
        painter->restore();
    }

private:
    QHorizontalBarSeries* series_;
    std::vector<QString> labels_;
};

}  // namespace

// Name, count and colour are taken once and don't change afterwards; new counts come as new chips
// from rebuildTags().
DashboardTagChip::DashboardTagChip(const DashboardTagCount& entry, QWidget* parent)
    : QAbstractButton(parent),
      name_(shownName(entry.tag.name, givenname::NameKind::tag)),
      count_(DashboardViewModel::plain(entry.count)) {
    // A missing colour text and one that colorFromHex cannot read both leave `color_` empty, which
    // the colour methods below turn into their neutral fallbacks.
    if (entry.tag.colorHex)
        if (auto rgb = colorFromHex(*entry.tag.colorHex)) color_ = QColor::fromRgbF(rgb->red, rgb->green, rgb->blue);
    setObjectName(QStringLiteral("dashboard-tag-") + QString::fromStdString(entry.tag.id));
    setToolTip(tr("Show all documents with this tag"));
    // The chip paints its texts itself and never sets the button's own text, so a screen reader
    // needs them here.
    setAccessibleName(name_ + QStringLiteral(" ") + count_);
    setCursor(Qt::PointingHandCursor);
    setFont(chipFont());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Measuring in sizeHint() and drawing in paintEvent() both use this font; with two different ones
// the texts would no longer fit the capsule.
QFont DashboardTagChip::chipFont() const {
    QFont font = Style::font(fontSize);
    font.setWeight(QFont::Medium);
    return font;
}

// Without a tag colour the capsule is a faint grey. The same low opacity applies either way, so
// the name in the full colour stays readable on it.
QColor DashboardTagChip::fillColor() const {
    QColor fill = color_.value_or(QColor(Qt::gray));
    fill.setAlphaF(static_cast<float>(fillOpacity));
    return fill;
}

QColor DashboardTagChip::nameColor() const {
    return color_.value_or(Style::color(SemanticColor::secondaryLabel, palette()));
}

// Has to add up the same pieces that paintEvent() steps through: a name of 40 px and a count of 12
// px give 40 + 4 + 12, plus 8 on both sides, 72 px.
QSize DashboardTagChip::sizeHint() const {
    const QFontMetrics metrics(chipFont());
    const int width = metrics.horizontalAdvance(name_) + gap + metrics.horizontalAdvance(count_);
    return {width + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding};
}

void DashboardTagChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    const QRectF area(rect());
    capsule.addRoundedRect(area, area.height() / 2, area.height() / 2);
    // QAbstractButton draws nothing by itself, so the pressed state is visible only through this
    // darker fill.
    painter.fillPath(capsule, isDown() ? fillColor().darker(120) : fillColor());
    const QFontMetrics metrics(chipFont());
    painter.setFont(chipFont());
    const int baseline = (height() + metrics.ascent() - metrics.descent()) / 2;
    painter.setPen(nameColor());
    painter.drawText(horizontalPadding, baseline, name_);
    painter.setPen(Style::color(SemanticColor::secondaryLabel, palette()));
    painter.drawText(horizontalPadding + metrics.horizontalAdvance(name_) + gap, baseline, count_);
}

// `content_` has to be initialised before `column_`, which is built on it; the header's
// declaration order ensures that. It starts without a parent, and setWidget() hands it to the
// scroll area.
DashboardView::DashboardView(std::unique_ptr<DashboardViewModel> model, QWidget* parent)
    : QScrollArea(parent), model_(std::move(model)), content_(new QWidget), column_(new QVBoxLayout(content_)) {
    setObjectName(QStringLiteral("dashboard"));
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so nothing needs to scroll sideways: a
    // narrower window gives the card grid fewer columns and more rows.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    QPalette background = palette();
    background.setColor(QPalette::Window, Style::color(SemanticColor::windowBackground));
    setPalette(background);
    setBackgroundRole(QPalette::Window);
    column_->setContentsMargins(sectionSpacing, sectionSpacing, sectionSpacing, sectionSpacing);
    column_->setSpacing(sectionSpacing);
    // The stretch takes the spare height below the parts. The rebuild methods insert at counted
    // indexes before it; appending with addWidget() would put a part underneath it.
    column_->addStretch();
    setWidget(content_);
    connect(model_.get(), &DashboardViewModel::statsChanged, this, [this] { rebuildFigures(); });
    connect(model_.get(), &DashboardViewModel::tagCountsChanged, this, [this] { rebuildTags(); });
}

DashboardView::~DashboardView() = default;

// Nothing is loaded until this first tells the view-model that the page is on screen; hideEvent()
// is the counterpart that drops a run still going.
void DashboardView::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    model_->setShown(true);
}

void DashboardView::hideEvent(QHideEvent* event) {
    QScrollArea::hideEvent(event);
    model_->setShown(false);
}

void DashboardView::rebuildTags() {
    if (tags_) Style::discard(tags_);
    // Cleared before the early return below, because rebuildFigures() tests this pointer to find
    // out whether index 0 is taken.
    tags_ = nullptr;
    const auto& counts = model_->tagCounts();
    if (counts.empty()) return;
    auto* box = new FilledBox(content_);
    box->setObjectName(QStringLiteral("dashboard-tags"));
    auto* layout = new QVBoxLayout;
    layout->setSpacing(boxSpacing);
    layout->addWidget(headline(tr("Tags"), box));
    auto* chips = new QWidget(box);
    auto* flow = new FlowLayout(chips, chipSpacing);
    for (const auto& entry : counts) {
        auto* chip = new DashboardTagChip(entry, chips);
        // The id is copied for the click handler: `entry` refers into the view-model's list, which
        // the next load replaces.
        const std::string id = entry.tag.id;
        connect(chip, &QAbstractButton::clicked, this, [this, id] { model_->openTag(id); });
        flow->addWidget(chip);
    }
    layout->addWidget(chips);
    box->setBoxLayout(layout);
    tags_ = box;
    // Index 0 puts the tags above the figures even though those usually arrive earlier and are
    // already in the column.
    column_->insertWidget(0, box);
}

// Removes all three parts first, so that missing statistics leave only the tag box and no outdated
// figures.
void DashboardView::rebuildFigures() {
    for (QWidget** part : {&cards_, &chart_, &table_}) {
        if (*part) Style::discard(*part);
        *part = nullptr;
    }
    if (!model_->stats()) return;
    // The index counts the parts actually present: with tags and a chart the cards go to 1, the
    // chart to 2 and the table to 3; without both the cards go to 0 and the table to 1.
    int at = tags_ ? 1 : 0;
    cards_ = makeCards();
    column_->insertWidget(at++, cards_);
    if (model_->showsChart()) {
        chart_ = makeChart();
        column_->insertWidget(at++, chart_);
    }
    table_ = makeTable();
    // The alignment keeps the table at its own width at the leading edge; without it the column
    // would offer it the full width.
    column_->insertWidget(at, table_, 0, Qt::AlignLeading);
}

QWidget* DashboardView::makeCards() {
    auto* grid = new CardGrid(content_);
    grid->setObjectName(QStringLiteral("dashboard-cards"));
    // The cards are created without a parent and get the grid as owner in add().
    for (const auto& card : model_->cards()) grid->add(new StatCard(card.value, card.label, card.systemImage));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    grid->setSizePolicy(policy);
    return grid;
}

QWidget* DashboardView::makeChart() {
    auto* box = new FilledBox(content_);
    box->setObjectName(QStringLiteral("dashboard-chart"));
    auto* layout = new QVBoxLayout;
    layout->setSpacing(boxSpacing);
    layout->addWidget(headline(tr("Sections per Knowledge Store"), box));

    // The chart puts its first category at the bottom: the stores go in from the last one so
    // that the first store is on top.
    auto rows = model_->storeRows();
    std::reverse(rows.begin(), rows.end());
    auto* set = new QBarSet(tr("Sections"));
    QStringList names;
    std::vector<QString> labels;
    std::int64_t largest = 0;
    // Bar, axis name and count label of a store are added in the same pass, so one index means the
    // same store in all three, as ChunkChartView expects. A second store named "Notes" gets one
    // zero-width space, a third one two.
    for (const auto& row : rows) {
        *set << static_cast<qreal>(row.chunkCount);
        // The category axis merges equal names; zero-width spaces keep every store its own row.
        QString name = row.name;
        while (names.contains(name)) name += QChar(0x200B);
        names << name;
        labels.push_back(row.chunks);
        largest = std::max(largest, row.chunkCount);
    }
    const QColor accent = Style::color(SemanticColor::accent, palette());
    QLinearGradient gradient(0, 0, 1, 0);
    // In object mode 0 to 1 spans each bar's own box, so a short bar runs through the whole
    // gradient just as a long one does.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, accent.lighter(130));
    gradient.setColorAt(1, accent);
    set->setBrush(gradient);
    set->setPen(Qt::NoPen);
    auto* series = new QHorizontalBarSeries;
    series->append(set);
    series->setBarWidth(0.6);

    auto* chart = new QChart;
    chart->addSeries(series);
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 0, 0, 0));
    chart->setAnimationOptions(QChart::NoAnimation);
    auto* storeAxis = new QBarCategoryAxis;
    storeAxis->append(names);
    storeAxis->setGridLineVisible(false);
    storeAxis->setLabelsFont(Style::font(captionSize));
    storeAxis->setLabelsColor(Style::color(SemanticColor::label, palette()));
    // The chart would cut a name to fit a row's share of the whole height between the tick
    // marks, which leaves "…" for every store at the overview's usual size; the rows are high
    // enough for one line, and the axis is as wide as its longest name.
    storeAxis->setTruncateLabels(false);
    auto* countAxis = new QValueAxis;
    // Room past the longest bar for its count.
    countAxis->setRange(0, largest > 0 ? static_cast<double>(largest) * 1.2 : 1.0);
    countAxis->setVisible(false);
    chart->addAxis(storeAxis, Qt::AlignLeft);
    chart->addAxis(countAxis, Qt::AlignBottom);
    // Attaching comes after the series and both axes were added to the chart. The foreground's
    // mapToPosition() call relies on these axes to place the counts.
    series->attachAxis(storeAxis);
    series->attachAxis(countAxis);

    auto* view = new ChunkChartView(chart, series, std::move(labels), box);
    view->setObjectName(QStringLiteral("dashboard-chart-view"));
    view->setRenderHint(QPainter::Antialiasing);
    view->setFrameShape(QFrame::NoFrame);
    view->setStyleSheet(QStringLiteral("background: transparent"));
    // The height grows with the number of stores, so rows keep their size and the page scrolls
    // instead of the chart; its own scroll bars are switched off below.
    view->setFixedHeight(model_->chartHeight());
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(view);
    box->setBoxLayout(layout);
    return box;
}

QWidget* DashboardView::makeTable() {
    auto* box = new FilledBox(content_);
    box->setObjectName(QStringLiteral("dashboard-table"));
    auto* layout = new QVBoxLayout;
    layout->setSpacing(boxSpacing);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    layout->addWidget(headline(tr("Knowledge Stores"), box));
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(tableColumnSpacing);
    grid->setVerticalSpacing(tableRowSpacing);
    QFont header = Style::font(captionSize);
    header.setWeight(QFont::DemiBold);
    const QColor secondary = Style::color(SemanticColor::secondaryLabel, palette());
    // Five texts in the same order as `texts` in the row loop; a new column has to be added to
    // both, to the two loop bounds and to the divider's span.
    const QString headers[] = {tr("Knowledge Store"), tr("Documents"), tr("Q&A Pairs"), tr("Sections"), tr("Chats")};
    for (int c = 0; c < 5; ++c) {
        auto* label = oneLine(headers[c], header, box, secondary);
        label->setObjectName(QStringLiteral("dashboard-table-header-%1").arg(c));
        // Names start at the leading edge, while figures end at the trailing one so that their
        // digits line up.
        grid->addWidget(label, 0, c, c == 0 ? Qt::AlignLeading : Qt::AlignTrailing);
    }
    auto* divider = Style::divider(box);
    divider->setObjectName(QStringLiteral("dashboard-table-divider"));
    grid->addWidget(divider, 1, 0, 1, 5);
    const QFont cell = Style::font(tableFontSize);
    // Rows 0 and 1 hold the headers and the divider. The cells' object names subtract the 2 again,
    // so the first store is row 0 there.
    int r = 2;
    for (const auto& row : model_->storeRows()) {
        const QString texts[] = {row.name, row.documents, row.qaPairs, row.chunks, row.chats};
        for (int c = 0; c < 5; ++c) {
            auto* label = oneLine(texts[c], cell, box);
            label->setObjectName(QStringLiteral("dashboard-table-cell-%1-%2").arg(r - 2).arg(c));
            grid->addWidget(label, r, c, c == 0 ? Qt::AlignLeading : Qt::AlignTrailing);
        }
        ++r;
    }
    layout->addLayout(grid);
    box->setBoxLayout(layout);
    // The box may shrink but not grow wider than its content asks for, and its height is fixed to
    // that of its rows.
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return box;
}

void DashboardView::registerView() {
    // The registry keeps a factory: each call builds a page with a view-model of its own on the
    // shared store, manager and notification centre, owned through the parent in the context.
    ViewRegistry::shared().add(QStringLiteral("dashboard"), [](const ViewContext& context) -> QWidget* {
        return new DashboardView(
            std::make_unique<DashboardViewModel>(KnowledgeBaseStore::shared(), KnowledgeBaseManager::shared(),
                                                 NotificationCenter::shared()),
            context.parent);
    });
}

}  // namespace kelvane
