// The Documents tab's hit table: the rows in stored order and a sort proxy that orders them
// by the window's list of columns, the first deciding.
#pragma once

#include "Kelvane/trace/TraceHitRows.h"

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>

#include <vector>

namespace kelvane {

class TraceHitTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    //! The row's doc id, for the "Document" column's link.
    static constexpr int DocIdRole = Qt::UserRole + 1;

    explicit TraceHitTableModel(std::vector<HitRow> rows, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    const HitRow& row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }

private:
    std::vector<HitRow> rows_;
};

//! Rows that tie under every column keep their place (the sort is stable).
class TraceHitSortProxy final : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit TraceHitSortProxy(QObject* parent = nullptr);
    void setOrder(std::vector<TraceHitSort> order);

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    std::vector<TraceHitSort> order_;
};

}  // namespace kelvane
