// The state of the pivot table of read field data: row and column dimensions, the value
// column and the aggregate, with the defaults chosen the first time it is shown with rows.
// The table is built anew from the basis whenever it is asked for.
#pragma once

#include "KelvaneCore/receipts/BelegPivotTable.h"

#include <QObject>
#include <QString>

#include <optional>

namespace kelvane {

class BelegPivotViewModel final : public QObject {
    Q_OBJECT
public:
    explicit BelegPivotViewModel(BelegDatenbasis basis, QObject* parent = nullptr);

    const BelegDatenbasis& basis() const { return basis_; }
    const std::vector<BelegDimension>& zeilenDims() const { return zeilenDims_; }
    void setZeilenDims(std::vector<BelegDimension> dims);
    const std::vector<BelegDimension>& spaltenDims() const { return spaltenDims_; }
    void setSpaltenDims(std::vector<BelegDimension> dims);
    const std::string& wertSpalte() const { return wertSpalte_; }
    void setWertSpalte(std::string spalte);
    BelegAggregat aggregat() const { return aggregat_; }
    void setAggregat(BelegAggregat aggregat);
    bool eingerichtet() const { return eingerichtet_; }

    //! Called each time the view is shown: chooses the defaults once there are rows.
    void vorbelegen();

    //! The message in place of the table, empty when the table is shown.
    QString meldung() const;
    BelegPivotTable tabelle() const;
    //! The value picker is disabled while counting.
    bool valueEnabled() const { return aggregat_ != BelegAggregat::anzahl; }

Q_SIGNALS:
    void geaendert();

private:
    BelegDatenbasis basis_;
    std::vector<BelegDimension> zeilenDims_;
    std::vector<BelegDimension> spaltenDims_;
    std::string wertSpalte_;
    BelegAggregat aggregat_ = BelegAggregat::summe;
    bool eingerichtet_ = false;
};

//! "No fields read yet – click “Read Fields” first."
QString noFieldsMessage();

}  // namespace kelvane
