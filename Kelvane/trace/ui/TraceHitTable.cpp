/*
 * Presents the stored hits as a flat, read-only table and sorts them through a proxy. The model
 * keeps the rows in their given order and takes cell text and column count from TraceHitRows; the
 * proxy compares whole rows by its own list of sort columns, not by displayed text. Column numbers
 * are fixed in data() and headerData(), so a change to the columns must be carried through both.
 */
#include "Kelvane/trace/ui/TraceHitTable.h"

#include "Kelvane/ui/Style.h"
#include "KelvaneCore/services/PositionalFormat.h"

#include <QFont>

namespace kelvane {

TraceHitTableModel::TraceHitTableModel(std::vector<HitRow> rows, QObject* parent)
    : QAbstractTableModel(parent), rows_(std::move(rows)) {}

// A valid parent is a cell, and cells have no children in a flat table.
int TraceHitTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TraceHitTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(TraceHitRows::columns().size());
}

QVariant TraceHitTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const HitRow& hit = row(index.row());
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole: return QString::fromStdString(TraceHitRows::cell(hit, static_cast<std::size_t>(column)));
        case Qt::ToolTipRole:
            if (column == 2) return tr("Open the document's sections");
            if (column == 9)
                return QString::fromStdString(PositionalFormat::format(tr("%d characters").toStdString(),
                                                                       {static_cast<std::int64_t>(hit.chars)}));
            return {};
        case Qt::ForegroundRole:
            if (column == 2) return Style::color(SemanticColor::accent);
            if (column == 9)
                return Style::color(hit.filtered ? SemanticColor::systemRed : SemanticColor::secondaryLabel);
            return {};
        case Qt::FontRole:
            if (column == 2) {
                QFont font;
                font.setUnderline(true);
                return font;
            }
            return {};
        case Qt::TextAlignmentRole:
            // Row number, page and the four score columns (3 to 7) align right; the rest align
            // left.
            if (column == 0 || (column >= 3 && column <= 7)) return int(Qt::AlignRight | Qt::AlignVCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        case DocIdRole: return QString::fromStdString(hit.docId);
        default: return {};
    }
}

QVariant TraceHitTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    // Must have an entry for each of TraceHitRows::columns(), in the same order, since the bound
    // below comes from that list and not from this array.
    static const char* const titles[] = {QT_TR_NOOP("#"),       QT_TR_NOOP("Kind"),  QT_TR_NOOP("Document"),
                                         QT_TR_NOOP("Page"),    QT_TR_NOOP("Score"), QT_TR_NOOP("Dense"),
                                         QT_TR_NOOP("Keyword"), QT_TR_NOOP("RRF"),   QT_TR_NOOP("Priority"),
                                         QT_TR_NOOP("Flags")};
    if (section < 0 || section >= columnCount()) return {};
    return tr(titles[section]);
}

Qt::ItemFlags TraceHitTableModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

TraceHitSortProxy::TraceHitSortProxy(QObject* parent) : QSortFilterProxyModel(parent) {
    // With dynamic sorting off, order changes take effect through setOrder().
    setDynamicSortFilter(false);
}

void TraceHitSortProxy::setOrder(std::vector<TraceHitSort> order) {
    order_ = std::move(order);
    invalidate();
    // Column 0 is just a trigger: lessThan() ignores the column and uses order_. The direction
    // stays ascending because compare() receives the order list itself.
    sort(0, Qt::AscendingOrder);
}

bool TraceHitSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const {
    // The cast is unchecked, so the source model must be a TraceHitTableModel. A tie gives false
    // both ways, which lets the stable sort keep stored order.
    const auto* rows = static_cast<const TraceHitTableModel*>(sourceModel());
    return TraceHitRows::compare(rows->row(left.row()), rows->row(right.row()), order_) < 0;
}

}  // namespace kelvane
