// A small spinning indicator for work of unknown length: twelve spokes, the brightest one
// moving round. It turns only while it is visible, so hidden rows cost no timer.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace kelvane {

class BusyIndicator final : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(int diameter = 14, QWidget* parent = nullptr);

    //! Whether the spokes are turning (shown and not stopped by the owner).
    bool isAnimating() const { return timer_.isActive(); }
    //! The spoke drawn brightest, 0…11; each tick moves it one on.
    int step() const { return step_; }
    void advance();

    void setColor(const QColor& color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    static constexpr int spokes = 12;
    int diameter_;
    int step_ = 0;
    QColor color_;
    QTimer timer_;
};

}  // namespace kelvane
