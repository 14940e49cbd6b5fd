/*
 * Holds the chart's choices over a fixed set of data and works out points, titles and message from
 * them on request, so nothing derived can go stale. Changes to the choices emit geaendert, which
 * calls for a new chart; the hover mark has a signal of its own because it needs only a repaint.
 */
#include "Kelvane/ui/BelegDiagrammViewModel.h"

#include "Kelvane/ui/BelegPivotViewModel.h"
#include "KelvaneCore/receipts/BelegPivotTable.h"

namespace kelvane {

BelegDiagrammViewModel::BelegDiagrammViewModel(BelegDatenbasis basis, QObject* parent)
    : QObject(parent), basis_(std::move(basis)) {}

void BelegDiagrammViewModel::setXDim(std::optional<BelegDimension> dim) {
    auswahl_.xDim = std::move(dim);
    Q_EMIT geaendert();
}

void BelegDiagrammViewModel::setReihenDim(std::optional<BelegDimension> dim) {
    auswahl_.reihenDim = std::move(dim);
    Q_EMIT geaendert();
}

void BelegDiagrammViewModel::setYWerte(std::vector<std::string> werte) {
    auswahl_.yWerte = std::move(werte);
    Q_EMIT geaendert();
}

void BelegDiagrammViewModel::setAggregat(BelegAggregat aggregat) {
    auswahl_.aggregat = aggregat;
    Q_EMIT geaendert();
}

void BelegDiagrammViewModel::setArt(Art art) {
    art_ = art;
    Q_EMIT geaendert();
}

void BelegDiagrammViewModel::setMarkiert(std::optional<std::string> x) {
    // Mouse moves repeat the same value many times; only a real change is passed on.
    if (markiert_ == x) return;
    markiert_ = std::move(x);
    Q_EMIT markiertChanged();
}

void BelegDiagrammViewModel::vorbelegen() {
    // Data without rows returns before the flag is set, so the one preset is not used up.
    if (eingerichtet_ || basis_.zeilen.empty()) return;
    eingerichtet_ = true;
    auswahl_.xDim = BelegPivotTable::vorgabeDimension(basis_);
    // defaultValue() is asked only when there is a number column to choose.
    if (!basis_.zahlenSpalten.empty()) auswahl_.yWerte = {BelegPivotTable::defaultValue(basis_)};
    Q_EMIT geaendert();
}

QString BelegDiagrammViewModel::meldung() const {
    if (basis_.zeilen.empty()) return noFieldsMessage();
    // An empty text means the chart can be drawn. The aggregate anzahl needs no Y value, only an X
    // axis.
    if (auswahl_.xDim && (!auswahl_.yWerte.empty() || auswahl_.aggregat == BelegAggregat::anzahl)) return {};
    return tr("Choose an X axis and at least one value for the Y axis.");
}

std::vector<BelegChart::Punkt> BelegDiagrammViewModel::punkte() const {
    return BelegChart::punkte(basis_, auswahl_);
}

QString BelegDiagrammViewModel::xTitel() const {
    return QString::fromStdString(BelegChart::xTitel(auswahl_.xDim));
}

QString BelegDiagrammViewModel::yTitel() const {
    return QString::fromStdString(BelegChart::yTitel(basis_, auswahl_.yWerte));
}

QString BelegDiagrammViewModel::yAxisTitle() const {
    return QString::fromStdString(BelegChart::yAxisTitle(auswahl_.aggregat, yTitel().toStdString()));
}

}  // namespace kelvane
