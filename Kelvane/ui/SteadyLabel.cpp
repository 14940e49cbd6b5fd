/*
 * Remembers the largest width hint of a non-empty text and reports at least that from then on.
 */
#include "Kelvane/ui/SteadyLabel.h"

#include <algorithm>

namespace kelvane {

SteadyLabel::SteadyLabel(QWidget* parent, std::shared_ptr<int> widest)
    : QLabel(parent), widest_(widest ? std::move(widest) : std::make_shared<int>(0)) {}

// Runs inside const size hints, yet can raise the maximum because it lies behind the shared
// pointer; an empty text leaves it unchanged.
int SteadyLabel::steadyWidth(int needed) const {
    if (!text().isEmpty()) *widest_ = std::max(*widest_, needed);
    return std::max(*widest_, needed);
}

QSize SteadyLabel::sizeHint() const {
    const QSize hint = QLabel::sizeHint();
    return {steadyWidth(hint.width()), hint.height()};
}

QSize SteadyLabel::minimumSizeHint() const {
    const QSize hint = QLabel::minimumSizeHint();
    return {std::max(hint.width(), *widest_), hint.height()};
}

}  // namespace kelvane
