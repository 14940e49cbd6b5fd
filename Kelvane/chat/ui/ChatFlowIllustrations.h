// The two fixed pictures inside the chat explanation drawer: a map of six example documents
// with a question and dashed lines to its three nearest neighbours, and an example question
// with the one excerpt a search found. Every label, position and number is a constant.
#pragma once

#include <QLineF>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <vector>

namespace kelvane {

class EmbeddingMapView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(EmbeddingMapView)

public:
    static constexpr int mapHeight = 130;
    static constexpr int inset = 8;

    struct Point {
        QString label;
        double x;  //!< fractions of the map area's width and height
        double y;
        bool near;
    };
    static std::vector<Point> points();

    //! `question`: where the question sits, as fractions of the map area.
    explicit EmbeddingMapView(QPointF question, QWidget* parent = nullptr);

    //! The dashed segments for a map area of `area`, from the question to each near point.
    static std::vector<QLineF> lines(QSizeF area, QPointF question);
    //! Where a row's top-left corner goes, measured from the inset drawing layer.
    static QPointF origin(double x, double y, QSizeF area) { return {x * area.width(), y * area.height()}; }
    QWidget* map() const { return map_; }

private:
    QPointF question_;
    QWidget* map_;
};

class SearchExampleView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchExampleView)

public:
    explicit SearchExampleView(QWidget* parent = nullptr);
};

}  // namespace kelvane
