/*
 * Joins the pickers, the message and the chart to one view model. A picker writes its choice into
 * the model, whose geaendert signal brings display() to match the combo boxes and then show either
 * the message or a freshly built chart. Hovering takes a lighter path: the chart area sets the
 * marked X value in the model, and markiertChanged only repaints the foreground. build() leaves
 * the points and categories behind that the hover methods read, so both always belong to the chart
 * on screen.
 */
#include "Kelvane/ui/BelegDiagrammAnsicht.h"

#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/ChoiceButton.h"
#include "Kelvane/ui/FlowLayout.h"

#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScatterSeries>
#include <QStackedBarSeries>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <map>

namespace kelvane {

namespace {

constexpr int caption2 = 11;
constexpr int caption = 12;

std::vector<BelegChoice::Element> dimensionElements(const BelegDatenbasis& basis) {
    std::vector<BelegChoice::Element> out;
    for (const auto& d : basis.dimensionen) out.push_back({d.id(), d.titel(), d.haeufig});
    return out;
}

// The pickers know dimensions by id only; this finds the dimension again. No id, or one the data
// does not have, gives none, which clears the choice in the model.
std::optional<BelegDimension> dimensionMitId(const BelegDatenbasis& basis, const std::optional<std::string>& id) {
    if (!id) return std::nullopt;
    for (const auto& d : basis.dimensionen)
        if (d.id() == *id) return d;
    return std::nullopt;
}

std::optional<std::string> idVon(const std::optional<BelegDimension>& d) {
    if (!d) return std::nullopt;
    return d->id();
}

}  // namespace

// Moves must arrive without a pressed button, and in a scroll area it is the viewport that
// receives them, so tracking is switched on there as well. A new mark repaints the viewport and
// leaves the chart as built.
BelegChartArea::BelegChartArea(BelegDiagrammViewModel& model, QWidget* parent) : QChartView(parent), model_(model) {
    setObjectName(QStringLiteral("diagramm-chart"));
    setAccessibleName(tr("Chart"));
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    setRenderHint(QPainter::Antialiasing);
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("background: transparent;"));
    connect(&model_, &BelegDiagrammViewModel::markiertChanged, this, [this] { viewport()->update(); });
}

BelegChartArea::~BelegChartArea() = default;

// Text categories are drawn on a numeric axis: each X value stands at its index in categories_,
// and position() and categoryAt() convert by the same index. The new chart is completed before it
// replaces the old one.
void BelegChartArea::build() {
    punkte_ = model_.punkte();
    const bool shown = BelegChart::seriesShown(punkte_);
    const auto marks = BelegChart::xMarks(punkte_);
    categories_ = marks.werte;
    // Every point's x must be among marks.werte, because operator[] would give an unknown one the
    // index 0 and so the place of the first category.
    std::map<std::string, int> index;
    for (std::size_t i = 0; i < categories_.size(); ++i) index[categories_[i]] = static_cast<int>(i);
    auto seriesNames = BelegChart::seriesNames(punkte_);
    // Sorted names make the order of the series, and with it the legend and the theme's colours,
    // independent of the order of the points.
    std::sort(seriesNames.begin(), seriesNames.end());
    const QString yTitel = model_.yTitel();

    auto* chart = new QChart;
    chart->setMargins(QMargins(12, 12, 12, 12));
    chart->setBackgroundBrush(QApplication::palette().color(QPalette::Base));
    chart->setBackgroundRoundness(8);
    chart->setBackgroundPen(Qt::NoPen);
    chart->setAnimationOptions(QChart::NoAnimation);

    auto* xAxis = new QCategoryAxis;
    xAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    xAxis->setStartValue(-0.5);
    // QCategoryAxis accepts a label only when its value lies above the one before and the text is
    // new, so the indices have to ascend. Categories left out here keep their place without a
    // label.
    for (const auto i : marks.beschriftet) xAxis->append(QString::fromStdString(categories_[i]), static_cast<qreal>(i));
    // Half a step is left free on both sides so that the outer bars fit: four categories give -0.5
    // to 3.5. With no category the upper end is 0.5 rather than -0.5, and the range does not
    // collapse.
    xAxis->setRange(-0.5, std::max<double>(0.5, static_cast<double>(categories_.size()) - 0.5));
    xAxis->setLabelsAngle(marks.rotated ? -45 : 0);
    xAxis->setLabelsFont(Style::font(caption2));
    xAxis->setTitleText(model_.xTitel());
    xAxis->setGridLineVisible(true);
    auto* yAxis = new QValueAxis;
    yAxis->setTitleText(model_.yAxisTitle());
    yAxis->setLabelsFont(Style::font(caption2));
    chart->addAxis(xAxis, Qt::AlignBottom);
    chart->addAxis(yAxis, Qt::AlignLeft);

    // A series can be attached only to axes of the chart it is already in, hence addSeries()
    // first.
    const auto append = [&](QAbstractSeries* s) {
        chart->addSeries(s);
        s->attachAxis(xAxis);
        s->attachAxis(yAxis);
    };
    const auto art = model_.gezeichneteArt();
    if (art == BelegChart::Art::linien) {
        for (const auto& reihe : seriesNames) {
            const QString name = shown ? QString::fromStdString(reihe) : yTitel;
            auto* lineColor = new QLineSeries;
            lineColor->setName(name);
            auto* punkte = new QScatterSeries;
            punkte->setName(name);
            punkte->setMarkerSize(7);
            // A category the series has no point for is left out, so with points at 0 and 2 the
            // line runs straight from one to the other.
            for (const auto& p : punkte_) {
                if (p.reihe != reihe) continue;
                lineColor->append(index[p.x], p.y);
                punkte->append(index[p.x], p.y);
            }
            append(lineColor);
            // The theme gives the line its colour when it is added to the chart, so the dots can
            // take it over only after that append.
            punkte->setColor(lineColor->color());
            punkte->setBorderColor(lineColor->color());
            append(punkte);
            // Line and dots are two series of the same name; hiding one marker leaves a single
            // legend entry for both.
            for (auto* marker : chart->legend()->markers(punkte)) marker->setVisible(false);
        }
    } else {
        QAbstractBarSeries* balken = art == BelegChart::Art::gestapelt
                                         ? static_cast<QAbstractBarSeries*>(new QStackedBarSeries)
                                         : static_cast<QAbstractBarSeries*>(new QBarSeries);
        for (const auto& reihe : seriesNames) {
            auto* set = new QBarSet(shown ? QString::fromStdString(reihe) : yTitel);
            // A bar set has no X values, only positions, so it needs one number for each category.
            // For categories A, B, C and a single point B = 5 it holds 0, 5, 0.
            std::vector<double> werte(categories_.size(), 0.0);  // a missing value counts 0
            for (const auto& p : punkte_)
                if (p.reihe == reihe) werte[index[p.x]] = p.y;
            for (const double w : werte) set->append(w);
            if (!shown) set->setColor(Style::color(SemanticColor::accent));
            balken->append(set);
        }
        append(balken);
    }
    // Comes after the series are attached, since their values set the range that is rounded here.
    if (!punkte_.empty()) yAxis->applyNiceNumbers();
    chart->legend()->setVisible(shown);
    chart->legend()->setAlignment(Qt::AlignBottom);

    // setChart() hands the previous chart back to the caller, so it is deleted here, once the view
    // no longer uses it.
    QChart* alt = this->chart();
    setChart(chart);
    delete alt;
    viewport()->update();
}

// Distance in pixels from the plot's left edge to the category's centre. In a plot 400 wide with
// four categories, index 1 lies at (1 + 0.5) / 4 * 400 = 150. The first series serves only to find
// the axes; without one there is nothing to map with.
std::optional<double> BelegChartArea::position(const std::string& x) const {
    const auto it = std::find(categories_.begin(), categories_.end(), x);
    if (it == categories_.end() || chart()->series().isEmpty()) return std::nullopt;
    const auto i = static_cast<qreal>(it - categories_.begin());
    return chart()->mapToPosition(QPointF(i, 0), chart()->series().front()).x() - chart()->plotArea().left();
}

// The reverse of position(): from viewport to scene to chart to axis value, then to the nearest
// index. In a plot 400 wide with four categories, 120 from the left is 0.7 and gives index 1. The
// exact right edge is 3.5, which rounds to 4 and gives none.
std::optional<std::string> BelegChartArea::categoryAt(QPoint punkt) const {
    if (categories_.empty() || chart()->series().isEmpty()) return std::nullopt;
    const QPointF imChart = chart()->mapFromScene(mapToScene(punkt));
    const QRectF plot = chart()->plotArea();
    if (imChart.x() < plot.left() || imChart.x() > plot.right()) return std::nullopt;
    const double wert = chart()->mapToValue(imChart, chart()->series().front()).x();
    const long i = std::lround(wert);
    if (i < 0 || i >= static_cast<long>(categories_.size())) return std::nullopt;
    return categories_[static_cast<std::size_t>(i)];
}

std::vector<std::string> BelegChartArea::beschriftung() const {
    if (!model_.markiert()) return {};
    return BelegChart::beschriftung(punkte_, *model_.markiert(), model_.aggregat());
}

// The same centre drawForeground() uses, but worked out in chart coordinates and then mapped
// through the scene to the viewport.
std::optional<QPointF> BelegChartArea::labelCenter() const {
    if (!model_.markiert()) return std::nullopt;
    const auto p = position(*model_.markiert());
    const QRectF plot = chart()->plotArea();
    if (!p || plot.isEmpty()) return std::nullopt;
    const auto [x, y] = BelegChart::labelCenter(plot.left(), plot.right(), plot.top(), *p);
    return mapFromScene(chart()->mapToScene(QPointF(x, y)));
}

void BelegChartArea::mouseMoveEvent(QMouseEvent* event) {
    QChartView::mouseMoveEvent(event);
    // Without a plot area the mark stays as it is.
    if (chart()->plotArea().isEmpty()) return;
    // Sent on every move; the model ignores an unchanged value, so moving within one category
    // repaints nothing.
    model_.setMarkiert(categoryAt(event->position().toPoint()));
}

void BelegChartArea::leaveEvent(QEvent* event) {
    QChartView::leaveEvent(event);
    model_.setMarkiert(std::nullopt);
}

bool BelegChartArea::viewportEvent(QEvent* event) {
    // Events of the viewport arrive here and not in leaveEvent(), which is for the view itself.
    // When both come, the second finds the mark already cleared.
    if (event->type() == QEvent::Leave) model_.setMarkiert(std::nullopt);
    return QChartView::viewportEvent(event);
}

// The painter works in scene coordinates here, so the plot is mapped to the scene first.
// position() counts from the plot's left edge and can therefore be added to sceneRect.left().
void BelegChartArea::drawForeground(QPainter* painter, const QRectF& rect) {
    QChartView::drawForeground(painter, rect);
    if (!model_.markiert()) return;
    const auto p = position(*model_.markiert());
    const QRectF plot = chart()->plotArea();
    if (!p || plot.isEmpty()) return;
    const QRectF sceneRect = chart()->mapRectToScene(plot);
    painter->save();
    QColor lineColor = Style::color(SemanticColor::secondaryLabel);
    // Multiplied instead of set, so a colour that is already translucent keeps its share.
    lineColor.setAlphaF(lineColor.alphaF() * 0.35f);
    // One unit wide and centred on the category: for *p = 150 it covers 149.5 to 150.5 from the
    // plot's left edge.
    painter->fillRect(QRectF(sceneRect.left() + *p - 0.5, sceneRect.top(), 1, sceneRect.height()), lineColor);

    QStringList zeilen;
    for (const auto& z : beschriftung()) zeilen << QString::fromStdString(z);
    const QString text = zeilen.join(QLatin1Char('\n'));
    painter->setFont(Style::font(caption));
    // The font must be set before measuring. The 1000 by 1000 rectangle only gives the text room;
    // the result is its real size over all lines. The box adds 12 each way, 6 per side, which
    // drawText() takes off again: a text of 80 by 30 gets a box of 92 by 42.
    const QRectF textRect = painter->fontMetrics().boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft, text);
    const auto [mx, my] = BelegChart::labelCenter(sceneRect.left(), sceneRect.right(), sceneRect.top(), *p);
    QRectF labelBox(0, 0, textRect.width() + 12, textRect.height() + 12);
    labelBox.moveCenter(QPointF(mx, my));
    QPainterPath form;
    form.addRoundedRect(labelBox, 6, 6);
    QColor backdrop = Style::color(SemanticColor::windowBackground);
    backdrop.setAlphaF(0.92f);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(form, backdrop);
    painter->setPen(Style::color(SemanticColor::label));
    painter->drawText(labelBox.adjusted(6, 6, -6, -6), Qt::AlignLeft | Qt::AlignTop, text);
    painter->restore();
}

// model_ must stay declared before the pickers, which read its data while they are built, and
// inhalt_ before the label and chart it is parent to. The data is read through model_.basis()
// because the parameter has been moved into the model.
BelegDiagrammAnsicht::BelegDiagrammAnsicht(BelegDatenbasis basis, QWidget* parent)
    : QWidget(parent),
      model_(std::move(basis)),
      xWahl_(
          tr("X axis"), dimensionElements(model_.basis()), false, [this] { return idVon(model_.xDim()); },
          [this](std::optional<std::string> id) { model_.setXDim(dimensionMitId(model_.basis(), id)); }),
      yWahl_(
          tr("Y axis"), model_.basis().zahlenSpalten, model_.basis().selten, [this] { return model_.yWerte(); },
          [this](std::vector<std::string> ids) { model_.setYWerte(std::move(ids)); }),
      seriesChoice_(
          tr("Series"), dimensionElements(model_.basis()), true, [this] { return idVon(model_.reihenDim()); },
          [this](std::optional<std::string> id) { model_.setReihenDim(dimensionMitId(model_.basis(), id)); }),
      aggregat_(new QComboBox(this)),
      art_(new QComboBox(this)),
      inhalt_(new QStackedWidget(this)),
      meldung_(new QLabel(inhalt_)),
      chartArea_(new BelegChartArea(model_, inhalt_)) {
    auto* spalte = new QVBoxLayout(this);
    spalte->setContentsMargins(0, 0, 0, 0);
    spalte->setSpacing(10);
    // The choices wrap into a second row where the window is narrower than all of them.
    auto* wahlen = new QWidget(this);
    auto* reihe = new FlowLayout(wahlen, 14);
    reihe->setContentsMargins(0, 0, 0, 0);
    auto* x = new ChoiceButton(xWahl_, this);
    x->setObjectName(QStringLiteral("diagramm-x"));
    auto* y = new ChoiceButton(yWahl_, this);
    y->setObjectName(QStringLiteral("diagramm-y"));
    reihe_ = new ChoiceButton(seriesChoice_, this);
    reihe_->setObjectName(QStringLiteral("diagramm-reihe"));
    aggregat_->setObjectName(QStringLiteral("diagramm-aggregat"));
    aggregat_->setAccessibleName(tr("Aggregate"));
    aggregat_->setFixedWidth(160);
    // Each entry carries its enum value as item data, so the slots and display() do not depend on
    // the order of the entries.
    for (const auto a : allBelegAggregates) aggregat_->addItem(QString::fromStdString(titel(a)), static_cast<int>(a));
    art_->setObjectName(QStringLiteral("diagramm-art"));
    art_->setAccessibleName(tr("Chart"));
    art_->setFixedWidth(190);
    for (const auto a : BelegChart::allKinds)
        art_->addItem(QString::fromStdString(BelegChart::titel(a)), static_cast<int>(a));
    // A label stays beside its field.
    const auto beschriftet = [wahlen](const QString& titel, QWidget* feld) {
        auto* paar = new QWidget(wahlen);
        auto* h = new QHBoxLayout(paar);
        h->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(titel + QStringLiteral(":"), paar);
        label->setBuddy(feld);
        h->addWidget(label);
        feld->setParent(paar);
        h->addWidget(feld);
        return paar;
    };
    reihe->addWidget(x);
    reihe->addWidget(y);
    reihe->addWidget(beschriftet(tr("Aggregate"), aggregat_));
    reihe->addWidget(reihe_);
    reihe->addWidget(beschriftet(tr("Chart"), art_));
    spalte->addWidget(wahlen);

    meldung_->setObjectName(QStringLiteral("diagramm-meldung"));
    meldung_->setAlignment(Qt::AlignCenter);
    QPalette palette = meldung_->palette();
    palette.setColor(QPalette::WindowText, Style::color(SemanticColor::secondaryLabel));
    meldung_->setPalette(palette);
    // The order sets the page numbers display() uses: 0 is the message, 1 the chart.
    inhalt_->addWidget(meldung_);
    inhalt_->addWidget(chartArea_);
    spalte->addWidget(inhalt_, 1);

    // Connected only after the entries are in, because the first addItem() selects index 0 and
    // would otherwise set the model's aggregate. The same holds for the chart kind below.
    connect(aggregat_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0) model_.setAggregat(static_cast<BelegAggregat>(aggregat_->itemData(i).toInt()));
    });
    connect(art_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i >= 0) model_.setArt(static_cast<BelegChart::Art>(art_->itemData(i).toInt()));
    });
    connect(&model_, &BelegDiagrammViewModel::geaendert, this, &BelegDiagrammAnsicht::display);
    for (auto* wahl : {static_cast<WahlViewModel*>(&xWahl_), static_cast<WahlViewModel*>(&yWahl_),
                       static_cast<WahlViewModel*>(&seriesChoice_)})
        connect(&model_, &BelegDiagrammViewModel::geaendert, wahl, &WahlViewModel::aktualisieren);
    display();
}

void BelegDiagrammAnsicht::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Asked for at every show; the model presets its choices only once, so showing the view again
    // keeps what the user chose.
    model_.vorbelegen();
}

void BelegDiagrammAnsicht::display() {
    reihe_->setEnabled(model_.seriesEnabled());
    for (auto [box, wert] :
         {std::pair{aggregat_, static_cast<int>(model_.aggregat())}, std::pair{art_, static_cast<int>(model_.art())}}) {
        const int index = box->findData(wert);
        // A changed index runs through the slot above into the model's setter, which emits
        // geaendert and calls display() again. That inner call finds the box already equal to the
        // model, so the nesting ends there.
        if (box->currentIndex() != index) box->setCurrentIndex(index);
    }
    const QString meldung = model_.meldung();
    if (!meldung.isEmpty()) {
        meldung_->setText(meldung);
        inhalt_->setCurrentIndex(0);
        // The chart is not rebuilt while the message shows; the old one stays on its hidden page
        // until the choices are complete again.
        return;
    }
    chartArea_->build();
    inhalt_->setCurrentIndex(1);
}

}  // namespace kelvane
