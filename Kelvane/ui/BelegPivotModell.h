// The built pivot table as an item model: the header row, one row per row key and the totals
// row; the first column holds the keys, then one column per column key (only with column
// dimensions) and the row totals.
#pragma once

#include "KelvaneCore/receipts/BelegPivotTabelle.h"

#include <QAbstractTableModel>

namespace kelvane {

class BelegPivotModell final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit BelegPivotModell(QObject* parent = nullptr);
    void setTabelle(BelegPivotTabelle tabelle);
    const BelegPivotTabelle& tabelle() const { return tabelle_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<std::string> spalten() const;
    BelegPivotTabelle tabelle_;
};

}  // namespace kelvane
