// Children in a grid of as many equal columns as fit: n = ⌊(width + columnGap) / (minimum +
// columnGap)⌋, at least one, and the columns share the spare width. Each child keeps its
// size hint and sits centred in its cell at the top (at its leading or trailing edge when the
// child's layout alignment asks for one); a row is as high as its highest child
// and rows are `rowGap` apart. Hidden children take no place.
#pragma once

#include <QLayout>
#include <QList>

namespace kelvane {

class AdaptiveGrid final : public QLayout {
    Q_OBJECT
public:
    AdaptiveGrid(QWidget* parent, int minimumColumnWidth, int columnGap, int rowGap);
    ~AdaptiveGrid() override;
    Q_DISABLE_COPY_MOVE(AdaptiveGrid)

    //! The narrowest a column may be; a new value re-lays the children out.
    void setMinimumColumnWidth(int width);
    int minimumColumnWidth() const { return minimum_; }
    //! The number of columns at this width (margins included).
    int columnsFor(int width) const;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    //! One column's width and the height of one child per row.
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    QList<QLayoutItem*> shown() const;
    int minimum_;
    int columnGap_;
    int rowGap_;
    QList<QLayoutItem*> items_;
};

}  // namespace kelvane
