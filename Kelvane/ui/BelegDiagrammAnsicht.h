// The chart of read field data: the row of pickers (X axis, Y axis, aggregate, series, chart
// kind) and below it the message or the chart. Hovering the plot marks the X value under the
// pointer with a thin line and a caption of its values.
#pragma once

#include "Kelvane/ui/BelegDiagrammViewModel.h"
#include "Kelvane/ui/WahlViewModel.h"

#include <QChartView>
#include <QWidget>

class QComboBox;
class QLabel;
class QStackedWidget;

namespace kelvane {

class WahlKnopf;

//! The chart itself; paints the hover marker and caption in its foreground.
class BelegDiagrammFlaeche final : public QChartView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BelegDiagrammFlaeche)
public:
    explicit BelegDiagrammFlaeche(BelegDiagrammViewModel& model, QWidget* parent = nullptr);
    ~BelegDiagrammFlaeche() override;
    //! Builds the chart anew from the model's points.
    void aufbauen();
    //! The X values on the axis, left to right.
    const std::vector<std::string>& kategorien() const { return kategorien_; }
    //! The category under a point of the viewport, none outside the plot.
    std::optional<std::string> kategorieBei(QPoint punkt) const;
    //! The caption's lines while an X value is marked.
    std::vector<std::string> beschriftung() const;
    //! The caption's centre in viewport coordinates while an X value is marked.
    std::optional<QPointF> beschriftungMitte() const;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    std::optional<double> position(const std::string& x) const;

    BelegDiagrammViewModel& model_;
    std::vector<BelegDiagramm::Punkt> punkte_;
    std::vector<std::string> kategorien_;
};

class BelegDiagrammAnsicht final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BelegDiagrammAnsicht)
public:
    explicit BelegDiagrammAnsicht(BelegDatenbasis basis, QWidget* parent = nullptr);
    BelegDiagrammViewModel& model() { return model_; }
    BelegDiagrammFlaeche* flaeche() { return flaeche_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void anzeigen();

    BelegDiagrammViewModel model_;
    EinzelWahl xWahl_;
    WerteWahl yWahl_;
    EinzelWahl reihenWahl_;
    WahlKnopf* reihe_;
    QComboBox* aggregat_;
    QComboBox* art_;
    QStackedWidget* inhalt_;
    QLabel* meldung_;
    BelegDiagrammFlaeche* flaeche_;
};

}  // namespace kelvane
