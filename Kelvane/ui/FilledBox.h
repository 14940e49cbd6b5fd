// The rounded box that groups a section of an overview: a quaternary fill at 35 %, radius 10,
// 12 px inside. Its layout is the caller's; the box only paints and sets the margins.
#pragma once

#include <QWidget>

namespace kelvane {

class FilledBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int inset = 12;
    static constexpr int radius = 10;
    static constexpr double fillOpacity = 0.35;

    explicit FilledBox(QWidget* parent = nullptr);
    //! Gives `layout` the box's inset and installs it.
    void setBoxLayout(QLayout* layout);
    QColor fillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace kelvane
