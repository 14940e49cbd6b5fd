/*
 * Lays out children in rows of equal-width columns, fitting as many columns as the width allows.
 * columnsFor() makes that choice for both heightForWidth() and setGeometry(), and both walk the
 * list from shown(), so the height reported to the parent matches the rows placed. Children keep
 * their hinted height and are never widened past their hinted width.
 */
#include "Kelvane/ui/AdaptiveGrid.h"

#include <QGuiApplication>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kelvane {

AdaptiveGrid::AdaptiveGrid(QWidget* parent, int minimumColumnWidth, int columnGap, int rowGap)
    : QLayout(parent),
      minimum_(std::max(0, minimumColumnWidth)),
      columnGap_(std::max(0, columnGap)),
      rowGap_(std::max(0, rowGap)) {
    setContentsMargins(0, 0, 0, 0);
}

// The layout owns its items, though not the widgets inside them.
AdaptiveGrid::~AdaptiveGrid() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void AdaptiveGrid::setMinimumColumnWidth(int width) {
    width = std::max(0, width);
    if (width == minimum_) return;
    minimum_ = width;
    invalidate();
}

// n columns have n - 1 gaps, so one gap is added to the width before dividing. For an inner width
// of 500, a minimum of 150 and a gap of 10, 510 / 160 = 3.19 gives 3 columns.
int AdaptiveGrid::columnsFor(int width) const {
    const QMargins m = contentsMargins();
    const int inner = width - m.left() - m.right();
    // Avoids dividing by zero when both minimum and gap are 0.
    if (minimum_ + columnGap_ <= 0) return 1;
    const double n = std::floor(static_cast<double>(inner + columnGap_) / (minimum_ + columnGap_));
    return std::max(1, static_cast<int>(n));
}

void AdaptiveGrid::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

int AdaptiveGrid::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* AdaptiveGrid::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* AdaptiveGrid::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations AdaptiveGrid::expandingDirections() const {
    return Qt::Horizontal;
}

bool AdaptiveGrid::hasHeightForWidth() const {
    return true;
}

// Items of hidden widgets report empty and are left out, so they leave no hole in the grid.
QList<QLayoutItem*> AdaptiveGrid::shown() const {
    QList<QLayoutItem*> items;
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) items.append(item);
    return items;
}

int AdaptiveGrid::heightForWidth(int width) const {
    const QList<QLayoutItem*> items = shown();
    const QMargins m = contentsMargins();
    if (items.isEmpty()) return m.top() + m.bottom();
    const int columns = columnsFor(width);
    int height = 0;
    // Rows are as tall as their tallest hint, with a gap before all but the first: five items 40
    // high in 3 columns with a row gap of 10 need 40 + 10 + 40 = 90.
    for (qsizetype start = 0; start < items.size(); start += columns) {
        int row = 0;
        for (qsizetype i = start; i < std::min<qsizetype>(items.size(), start + columns); ++i)
            row = std::max(row, items[i]->sizeHint().height());
        height += row + (start > 0 ? rowGap_ : 0);
    }
    return height + m.top() + m.bottom();
}

// Describes a single cell, the widest and tallest hints; the height of several rows comes from
// heightForWidth().
QSize AdaptiveGrid::sizeHint() const {
    const QMargins m = contentsMargins();
    int width = minimum_;
    int height = 0;
    for (QLayoutItem* item : shown()) {
        width = std::max(width, item->sizeHint().width());
        height = std::max(height, item->sizeHint().height());
    }
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize AdaptiveGrid::minimumSize() const {
    const QMargins m = contentsMargins();
    return {minimum_ + m.left() + m.right(), m.top() + m.bottom()};
}

void AdaptiveGrid::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    const QList<QLayoutItem*> items = shown();
    // Takes the full width, because columnsFor() subtracts the margins itself.
    const int columns = columnsFor(rect.width());
    // The spare width goes to the columns, not to the gaps.
    const double columnWidth = std::max(0.0, (area.width() - (columns - 1.0) * columnGap_) / columns);
    const Qt::LayoutDirection direction =
        parentWidget() ? parentWidget()->layoutDirection() : QGuiApplication::layoutDirection();
    const bool rightToLeft = direction == Qt::RightToLeft;
    int y = area.top();
    for (qsizetype start = 0; start < items.size(); start += columns) {
        int rowHeight = 0;
        const qsizetype end = std::min<qsizetype>(items.size(), start + columns);
        for (qsizetype i = start; i < end; ++i) {
            QLayoutItem* item = items[i];
            const QSize hint = item->sizeHint();
            const int column = static_cast<int>(i - start);
            // Right to left mirrors the column: of 3 columns, the first item goes to position 2.
            const int visual = rightToLeft ? columns - 1 - column : column;
            const double cellLeft = area.left() + visual * (columnWidth + columnGap_);
            // A child wider than its column is narrowed to it; a narrower one keeps its hint and
            // leaves spare width.
            const int width = std::min(hint.width(), static_cast<int>(std::floor(columnWidth)));
            // Centred unless the child asks for an edge (leading or trailing as the direction reads).
            const Qt::Alignment asked = item->alignment() & Qt::AlignHorizontal_Mask;
            // Swaps left and right for right-to-left layouts, so the tests below deal with real
            // screen edges.
            const Qt::Alignment edge = asked ? QStyle::visualAlignment(direction, asked) : Qt::Alignment();
            const double spare = edge & Qt::AlignLeft    ? 0.0
                                 : edge & Qt::AlignRight ? columnWidth - width
                                                         : (columnWidth - width) / 2.0;
            // Rounded per cell from the fractional position, so rounding errors don't add up
            // across a row.
            const int x = static_cast<int>(std::lround(cellLeft + spare));
            item->setGeometry(QRect(x, y, width, hint.height()));
            rowHeight = std::max(rowHeight, hint.height());
        }
        y += rowHeight + rowGap_;
    }
}

}  // namespace kelvane
