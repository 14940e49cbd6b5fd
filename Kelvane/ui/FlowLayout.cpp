/*
 * Places child items in wrapping rows. The height, hint and placement methods each collect the
 * non-empty items afresh, pass their size hints to FlowRows::compute and work from the rows it
 * returns. No row result is kept between calls, so the height promised for a width matches the
 * placement only while the hints stay the same. The layout owns its items from addItem until
 * takeAt hands them out.
 */
#include "Kelvane/ui/FlowLayout.h"

#include "KelvaneCore/views/FlowRows.h"

#include <QGuiApplication>
#include <QWidget>

#include <cmath>
#include <vector>

namespace kelvane {

namespace {

//! The shown children with their size hints.
struct Shown {
    // Parallel to `sizes`: a row's index names the same child in both, so the two must be filled
    // together.
    std::vector<QLayoutItem*> items;
    std::vector<FlowRows::Size> sizes;
};

Shown shownChildren(const QList<QLayoutItem*>& all) {
    Shown shown;
    for (QLayoutItem* item : all) {
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        shown.items.push_back(item);
        shown.sizes.push_back({static_cast<double>(hint.width()), static_cast<double>(hint.height())});
    }
    return shown;
}

// Rounds up, so a fraction never cuts a pixel off: 20.2 becomes 21.
int whole(double value) {
    return static_cast<int>(std::ceil(value));
}

}  // namespace

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent) {
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

// A negative spacing counts as none; otherwise neighbours and rows would overlap.
int FlowLayout::gap() const {
    return std::max(0, spacing());
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
    invalidate();
}

int FlowLayout::count() const {
    return static_cast<int>(items_.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) return nullptr;
    QLayoutItem* item = items_.takeAt(index);
    invalidate();
    return item;
}

Qt::Orientations FlowLayout::expandingDirections() const {
    return {};
}

bool FlowLayout::hasHeightForWidth() const {
    return true;
}

int FlowLayout::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const Shown shown = shownChildren(items_);
    // Leaves before the margins are added, so a layout with nothing to show takes no height at
    // all.
    if (shown.items.empty()) return 0;
    const auto rows = FlowRows::compute(width - m.left() - m.right(), shown.sizes, gap());
    return whole(FlowRows::height(rows, gap())) + m.top() + m.bottom();
}

QSize FlowLayout::sizeHint() const {
    const QMargins m = contentsMargins();
    const Shown shown = shownChildren(items_);
    if (shown.items.empty()) return {0, 0};
    const auto rows = FlowRows::compute(FlowRows::unbounded, shown.sizes, gap());
    return {whole(FlowRows::widestRow(rows)) + m.left() + m.right(),
            whole(FlowRows::height(rows, gap())) + m.top() + m.bottom()};
}

// The height covers the tallest single child, not the wrapped rows; those are answered by
// heightForWidth.
QSize FlowLayout::minimumSize() const {
    // As narrow as the widest child, so a window never cuts one off.
    QSize size(0, 0);
    for (QLayoutItem* item : items_)
        if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    const Shown shown = shownChildren(items_);
    const auto rows = FlowRows::compute(area.width(), shown.sizes, gap());
    const Qt::LayoutDirection direction =
        parentWidget() ? parentWidget()->layoutDirection() : QGuiApplication::layoutDirection();
    const bool rightToLeft = direction == Qt::RightToLeft;
    int y = area.top();
    for (const auto& row : rows) {
        // QRect's right() is one short of the edge.
        int x = rightToLeft ? area.left() + area.width() : area.left();
        // The index counts shown children, not `items_`: with the first item hidden, index 0 is
        // the second one.
        for (std::size_t index : row.indices) {
            QLayoutItem* item = shown.items[index];
            const QSize hint = item->sizeHint();
            // From the right, `x` is the edge the next child ends at. In an area 100 wide from 0
            // with a gap of 4, two children 30 wide start at 70 and 36.
            if (rightToLeft) {
                item->setGeometry(QRect(QPoint(x - hint.width(), y), hint));
                x -= hint.width() + gap();
            } else {
                item->setGeometry(QRect(QPoint(x, y), hint));
                x += hint.width() + gap();
            }
        }
        y += whole(row.height) + gap();
    }
}

}  // namespace kelvane
