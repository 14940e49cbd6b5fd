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

class ChoiceButton;

//! The chart itself; paints the hover marker and caption in its foreground.
class BelegChartArea final : public QChartView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BelegChartArea)
public:
    explicit BelegChartArea(BelegDiagrammViewModel& model, QWidget* parent = nullptr);
    ~BelegChartArea() override;
    //! Builds the chart anew from the model's points.
    void build();
    //! The X values on the axis, left to right.
    const std::vector<std::string>& categories() const { return categories_; }
    //! The category under a point of the viewport, none outside the plot.
    std::optional<std::string> categoryAt(QPoint punkt) const;
    //! The caption's lines while an X value is marked.
    std::vector<std::string> beschriftung() const;
    //! The caption's centre in viewport coordinates while an X value is marked.
    std::optional<QPointF> labelCenter() const;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void drawForeground(QPainter* painter, const QRectF& rect) override;

private:
    std::optional<double> position(const std::string& x) const;

    BelegDiagrammViewModel& model_;
    std::vector<BelegChart::Punkt> punkte_;
    std::vector<std::string> categories_;
};

class BelegDiagrammAnsicht final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BelegDiagrammAnsicht)
public:
    explicit BelegDiagrammAnsicht(BelegDatenbasis basis, QWidget* parent = nullptr);
    BelegDiagrammViewModel& model() { return model_; }
    BelegChartArea* chartArea() { return chartArea_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void display();

    BelegDiagrammViewModel model_;
    EinzelWahl xWahl_;
    WerteWahl yWahl_;
    EinzelWahl seriesChoice_;
    ChoiceButton* reihe_;
    QComboBox* aggregat_;
    QComboBox* art_;
    QStackedWidget* inhalt_;
    QLabel* meldung_;
    BelegChartArea* chartArea_;
};

}  // namespace kelvane
