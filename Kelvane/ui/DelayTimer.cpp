/*
 * Two one-shot delays, one run by a QTimer and one by a hand-moved clock, each holding a single
 * pending callback.
 */
#include "Kelvane/ui/DelayTimer.h"

#include <QTimer>

#include <utility>

namespace kelvane {

QtDelayTimer::QtDelayTimer() : timer_(std::make_unique<QTimer>()) {
    timer_->setSingleShot(true);
    timer_->setTimerType(Qt::PreciseTimer);
    // The callback is moved out before it runs, so it may call start() again without its successor
    // being wiped.
    QObject::connect(timer_.get(), &QTimer::timeout, timer_.get(), [this] {
        if (auto fire = std::exchange(fire_, {})) fire();
    });
}

QtDelayTimer::~QtDelayTimer() = default;

void QtDelayTimer::start(std::chrono::milliseconds delay, std::function<void()> fire) {
    fire_ = std::move(fire);
    timer_->start(delay);
}

void QtDelayTimer::stop() {
    timer_->stop();
    fire_ = {};
}

bool QtDelayTimer::isActive() const {
    return timer_->isActive();
}

void ManualDelayTimer::start(std::chrono::milliseconds delay, std::function<void()> fire) {
    due_ = now_ + delay;
    fire_ = std::move(fire);
}

void ManualDelayTimer::stop() {
    due_.reset();
    fire_ = {};
}

// Started with 300 ms at 100, it is due at 400: advancing to 399 does nothing, to 400 fires.
void ManualDelayTimer::advance(std::chrono::milliseconds by) {
    now_ += by;
    if (due_ && *due_ <= now_) {
        due_.reset();
        if (auto fire = std::exchange(fire_, {})) fire();
    }
}

}  // namespace kelvane
