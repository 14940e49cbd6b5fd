// A knowledge store's icon in a size × size square: its own image (filling the square,
// rounded corners) when the bytes decode, else its symbol ("folder" without one) in its
// colour (the secondary colour without a valid one). The bytes are decoded on every paint.
#pragma once

#include "KelvaneCore/store/KBRecords.h"

#include <QColor>
#include <QWidget>

namespace kelvane {

class ProjectIconView final : public QWidget {
    Q_OBJECT
public:
    explicit ProjectIconView(KBProject project, double size = 16, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(ProjectIconView)

    void setProject(KBProject project);
    double side() const { return size_; }
    //! The corner radius of an own image: a quarter of the side.
    double cornerRadius() const { return size_ * 0.25; }
    //! The symbol's font size: 0.85 of the side.
    double symbolSize() const { return size_ * 0.85; }
    //! The symbol drawn when no own image decodes.
    std::string symbolName() const;
    QColor symbolColor() const;
    //! Whether the own image decodes (asked anew each time, as painting does).
    bool drawsOwnImage() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KBProject project_;
    double size_;
};

}  // namespace kelvane
