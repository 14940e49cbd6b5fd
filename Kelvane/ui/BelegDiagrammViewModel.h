// The state of the chart of read field data: X axis, series, Y values, aggregate, chart kind
// and the X value under the pointer, with the defaults chosen the first time it is shown
// with rows. The points are computed anew from the basis whenever they are asked for.
#pragma once

#include "KelvaneCore/receipts/BelegChart.h"

#include <QObject>
#include <QString>

#include <optional>

namespace kelvane {

class BelegDiagrammViewModel final : public QObject {
    Q_OBJECT
public:
    using Art = BelegChart::Art;

    explicit BelegDiagrammViewModel(BelegDatenbasis basis, QObject* parent = nullptr);

    const BelegDatenbasis& basis() const { return basis_; }
    const std::optional<BelegDimension>& xDim() const { return auswahl_.xDim; }
    void setXDim(std::optional<BelegDimension> dim);
    const std::optional<BelegDimension>& reihenDim() const { return auswahl_.reihenDim; }
    void setReihenDim(std::optional<BelegDimension> dim);
    const std::vector<std::string>& yWerte() const { return auswahl_.yWerte; }
    void setYWerte(std::vector<std::string> werte);
    BelegAggregat aggregat() const { return auswahl_.aggregat; }
    void setAggregat(BelegAggregat aggregat);
    Art art() const { return art_; }
    //! The kind as the chart draws it (BelegChart::gezeichnet).
    Art gezeichneteArt() const { return BelegChart::gezeichnet(art_, basis_, auswahl_); }
    void setArt(Art art);
    bool eingerichtet() const { return eingerichtet_; }
    const std::optional<std::string>& markiert() const { return markiert_; }
    void setMarkiert(std::optional<std::string> x);

    //! Called each time the view is shown: chooses X axis and Y value once there are rows.
    void vorbelegen();

    //! The message in place of the chart, empty when the chart is shown.
    QString meldung() const;
    //! "Series" is disabled while two or more Y values are chosen.
    bool seriesEnabled() const { return auswahl_.yWerte.size() < 2; }
    std::vector<BelegChart::Punkt> punkte() const;
    QString xTitel() const;
    QString yTitel() const;
    //! "<aggregate title> <Y title>".
    QString yAxisTitle() const;

Q_SIGNALS:
    void geaendert();
    void markiertChanged();

private:
    BelegDatenbasis basis_;
    BelegChart::Auswahl auswahl_;
    Art art_ = Art::gestapelt;
    bool eingerichtet_ = false;
    std::optional<std::string> markiert_;
};

}  // namespace kelvane
