// Children one after another in rows, from the leading edge, a new row when the next child
// would overflow the width (the rule is FlowRows). Every child keeps its size hint: none is
// shrunk, rows are top-aligned, neither centred nor justified, and mirrored right to left.
// `spacing` is the gap between neighbours in a row and between rows. Hidden children take
// no place.
#pragma once

#include <QLayout>
#include <QList>

namespace kelvane {

class FlowLayout final : public QLayout {
    Q_OBJECT
public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 0);
    ~FlowLayout() override;
    Q_DISABLE_COPY_MOVE(FlowLayout)

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    //! The rows' heights plus one spacing between rows; 0 without children.
    int heightForWidth(int width) const override;
    //! All children in one row: its width, trailing spacing included, and its height.
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    int gap() const;
    QList<QLayoutItem*> items_;
};

}  // namespace kelvane
