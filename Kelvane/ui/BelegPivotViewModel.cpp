/*
 * Holds the choices behind the pivot table and announces each change with geaendert. The setters
 * do not compare with the old value, so setting an equal one also makes listeners refresh.
 */
#include "Kelvane/ui/BelegPivotViewModel.h"

#include <QCoreApplication>

namespace kelvane {

QString noFieldsMessage() {
    // A free function has no tr() of its own, so the translation context is named by hand.
    return QCoreApplication::translate("BelegAuswertung", "No fields read yet – click “Read Fields” first.");
}

BelegPivotViewModel::BelegPivotViewModel(BelegDatenbasis basis, QObject* parent)
    : QObject(parent), basis_(std::move(basis)) {}

void BelegPivotViewModel::setZeilenDims(std::vector<BelegDimension> dims) {
    zeilenDims_ = std::move(dims);
    Q_EMIT geaendert();
}

void BelegPivotViewModel::setSpaltenDims(std::vector<BelegDimension> dims) {
    spaltenDims_ = std::move(dims);
    Q_EMIT geaendert();
}

void BelegPivotViewModel::setWertSpalte(std::string spalte) {
    wertSpalte_ = std::move(spalte);
    Q_EMIT geaendert();
}

void BelegPivotViewModel::setAggregat(BelegAggregat aggregat) {
    aggregat_ = aggregat;
    Q_EMIT geaendert();
}

void BelegPivotViewModel::vorbelegen() {
    // With no rows the flag stays false, so the defaults are not used up.
    if (eingerichtet_ || basis_.zeilen.empty()) return;
    eingerichtet_ = true;
    // The fields are set directly rather than through the setters, so that listeners refresh once
    // and not twice. Without a default dimension the rows stay as they are.
    if (auto d = BelegPivotTable::vorgabeDimension(basis_)) zeilenDims_ = {*d};
    wertSpalte_ = BelegPivotTable::defaultValue(basis_);
    Q_EMIT geaendert();
}

QString BelegPivotViewModel::meldung() const {
    // Asked first, because choosing a dimension would not help without rows.
    if (basis_.zeilen.empty()) return noFieldsMessage();
    if (zeilenDims_.empty()) return tr("Choose at least one row dimension.");
    return {};
}

BelegPivotTable BelegPivotViewModel::tabelle() const {
    return BelegPivotTable::build(basis_, zeilenDims_, spaltenDims_, wertSpalte_, aggregat_);
}

}  // namespace kelvane
