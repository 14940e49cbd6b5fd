/*
 * Restores a vertical scroll position after its range has shrunk and grown again. A user's move
 * updates wanted_, whereas a clamp does not: 500 clamped to 300 leaves 500 wanted, and a later
 * maximum of 800 brings the bar back to 500.
 */
#include "Kelvane/ui/ScrollPlace.h"

namespace kelvane {

ScrollPlace::ScrollPlace(QAbstractScrollArea& area) : QObject(&area), bar_(area.verticalScrollBar()) {
    wanted_ = bar_->value();
    // The bar re-bounds its value right after it announces a new range.
    connect(bar_, &QScrollBar::rangeChanged, this, [this](int, int maximum) {
        if (bar_->value() > maximum) {
            following_ = true;
            return;
        }
        if (wanted_ > bar_->value() && bar_->value() < maximum) {
            following_ = true;
            bar_->setValue(std::min(wanted_, maximum));
            following_ = false;
        }
    });
    connect(bar_, &QScrollBar::valueChanged, this, [this](int value) {
        if (following_) {
            following_ = false;
            return;
        }
        wanted_ = value;
    });
}

void ScrollPlace::toTop() {
    wanted_ = 0;
    bar_->setValue(0);
}

}  // namespace kelvane
