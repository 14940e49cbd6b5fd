// The built pivot table as an item model: the header row, one row per row key and the totals
// row; the first column holds the keys, then one column per column key (only with column
// dimensions) and the row totals.
#pragma once

#include "KelvaneCore/receipts/BelegPivotTable.h"

#include <QAbstractTableModel>

namespace kelvane {

class BelegPivotModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit BelegPivotModel(QObject* parent = nullptr);
    void setTabelle(BelegPivotTable tabelle);
    const BelegPivotTable& tabelle() const { return tabelle_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<std::string> spalten() const;
    BelegPivotTable tabelle_;
};

}  // namespace kelvane
