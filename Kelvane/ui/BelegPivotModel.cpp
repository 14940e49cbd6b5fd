/*
 * Lays a finished pivot table out as a grid whose header, key column and totals are positions
 * worked out from the number of keys. setTabelle() swaps the whole table at once, the two count
 * methods add two to the number of keys, and data() takes one off a row or column to get back to
 * its key. Views therefore never see a partly changed table.
 */
#include "Kelvane/ui/BelegPivotModel.h"

#include "Kelvane/ui/Style.h"

#include <QFont>

namespace kelvane {

namespace {

QFont rowFont(bool semibold) {
    QFont font = Style::font(13);
    // Replaces only the size that Style::font(13) brought, with 9.375 points.
    font.setPointSizeF(12.5 * 0.75);  // 12.5 px at 96 dots per inch
    if (semibold) font.setWeight(QFont::DemiBold);
    return font;
}

}  // namespace

BelegPivotModel::BelegPivotModel(QObject* parent) : QAbstractTableModel(parent) {}

void BelegPivotModel::setTabelle(BelegPivotTable tabelle) {
    // The number of rows and columns may change, so the swap has to lie between the two reset
    // calls, which make views drop what they know of the old table.
    beginResetModel();
    tabelle_ = std::move(tabelle);
    endResetModel();
}

std::vector<std::string> BelegPivotModel::spalten() const {
    // Without column dimensions the column keys are left out, and the grid shrinks to the key
    // column and the totals column.
    return tabelle_.hasColumns ? tabelle_.columnKeys : std::vector<std::string>{};
}

int BelegPivotModel::rowCount(const QModelIndex& parent) const {
    // Three row keys give five rows: 0 is the header, 1 to 3 the keys, 4 the totals. A valid
    // parent has no children, as the table is flat.
    return parent.isValid() ? 0 : static_cast<int>(tabelle_.rowKeys.size()) + 2;
}

int BelegPivotModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(spalten().size()) + 2;
}

QVariant BelegPivotModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const auto keys = spalten();
    const int zeile = index.row(), spalte = index.column();
    const int lastRow = rowCount() - 1, lastColumn = columnCount() - 1;
    const bool kopf = zeile == 0, summen = zeile == lastRow;
    switch (role) {
        case Qt::DisplayRole: {
            const auto total = QString::fromStdString(tabelle_.summenTitel());
            if (kopf) {
                if (spalte == 0) return QString::fromStdString(tabelle_.kopf);
                if (spalte == lastColumn) return total;
                // Column 0 and the last column have returned already, so with two keys only
                // columns 1 and 2 get here and read entries 0 and 1.
                return QString::fromStdString(keys[spalte - 1]);
            }
            if (summen) {
                if (spalte == 0) return total;
                if (spalte == lastColumn) return QString::fromStdString(tabelle_.gesamtText());
                return QString::fromStdString(tabelle_.columnTotalText(keys[spalte - 1]));
            }
            const auto& key = tabelle_.rowKeys[zeile - 1];
            if (spalte == 0) return QString::fromStdString(key);
            if (spalte == lastColumn) return QString::fromStdString(tabelle_.rowTotalText(key));
            return QString::fromStdString(tabelle_.wertText(key, keys[spalte - 1]));
        }
        case Qt::FontRole: {
            if (kopf) {
                QFont font = Style::font(11);
                font.setWeight(QFont::DemiBold);
                return font;
            }
            // Without column dimensions the last column is the only one with values, so it keeps
            // the normal weight.
            const bool semibold = summen || (spalte == lastColumn && tabelle_.hasColumns);
            return rowFont(semibold);
        }
        case Qt::ForegroundRole:
            if (kopf) return Style::color(SemanticColor::secondaryLabel);
            return {};
        case Qt::TextAlignmentRole:
            return static_cast<int>(Qt::AlignVCenter | (spalte == 0 ? Qt::AlignLeading : Qt::AlignTrailing));
        default: return {};
    }
}

}  // namespace kelvane
