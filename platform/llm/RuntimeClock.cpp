/*
 * Puts real and virtual sleep behind one interface. The system clock waits on a condition variable
 * that nothing notifies, so the timeout or a stop ends the sleep. FakeClock keeps its time and
 * deadlines under one mutex and jumps to the earliest deadline once the sleepers reach the joined
 * count. Threads of a race must join before they sleep, or time moves without waiting for them.
 */
#include "platform/llm/RuntimeClock.h"

#include <algorithm>
#include <thread>

namespace kelvane::platform::llm {

namespace {
class SystemClock final : public RuntimeClock {
public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    bool sleepFor(Duration duration, std::stop_token stop) override {
        std::mutex mutex;
        std::condition_variable_any cv;
        std::unique_lock lock(mutex);
        // The predicate stays false, so wait_for returns false on timeout and on stop alike; the
        // token tells the two apart.
        return !cv.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
    }
};
}  // namespace

RuntimeClock& RuntimeClock::system() {
    static SystemClock clock;
    return clock;
}

RuntimeClock::TimePoint FakeClock::now() {
    std::lock_guard lock(mutex_);
    return now_;
}

void FakeClock::advanceIfAllAsleepLocked() {
    if (participants_ <= 0 || sleeping_ < participants_ || deadlines_.empty()) return;
    const auto earliest = *std::min_element(deadlines_.begin(), deadlines_.end());
    if (earliest > now_) now_ = earliest;
    changed_.notify_all();
}

bool FakeClock::sleepFor(Duration duration, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    const auto deadline = now_ + std::max(duration, Duration::zero());
    deadlines_.push_back(deadline);
    ++sleeping_;
    // The last thread to fall asleep moves time itself: with sleeps of 5 s and 2 s, time jumps 2 s
    // and the longer sleep goes on.
    advanceIfAllAsleepLocked();
    const bool reached = changed_.wait(lock, stop, [&] { return now_ >= deadline; });
    --sleeping_;
    // Equal deadlines are interchangeable, so removing the first match is enough.
    deadlines_.erase(std::find(deadlines_.begin(), deadlines_.end(), deadline));
    return reached && !stop.stop_requested();
}

void FakeClock::join() {
    std::lock_guard lock(mutex_);
    ++participants_;
}

// Leaving does not move time: whoever is left is about to be stopped, and a jump to its
// wake-up would show as time that never passed.
void FakeClock::leave() {
    std::lock_guard lock(mutex_);
    --participants_;
}

void FakeClock::advance(Duration duration) {
    std::lock_guard lock(mutex_);
    now_ += duration;
    changed_.notify_all();
}

}  // namespace kelvane::platform::llm
