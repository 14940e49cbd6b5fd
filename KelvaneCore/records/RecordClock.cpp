/*
 * Sleeping rests on a condition variable whose wait ends by its time, by a wake-up that finds the
 * deadline reached, or by the stop token. The wall clock lets the wait run out; the manual clock
 * moves its time under the mutex and then wakes the sleepers, who compare again.
 */
#include "KelvaneCore/records/RecordClock.h"

namespace kelvane {

namespace {

class SystemRecordClock final : public RecordClock {
public:
    Date now() override { return std::chrono::system_clock::now(); }

    void sleepUntil(std::optional<Date> deadline, std::stop_token stop) override {
        std::unique_lock lock(mutex_);
        if (!deadline) {
            // The predicate stays false, so a spurious wake-up goes back to waiting.
            changed_.wait(lock, stop, [] { return false; });
            return;
        }
        changed_.wait_until(lock, stop, *deadline, [] { return false; });
    }

private:
    // Nobody notifies: the waits end by their time or their stop token.
    std::mutex mutex_;
    std::condition_variable_any changed_;
};

}  // namespace

RecordClock& RecordClock::system() {
    static SystemRecordClock clock;
    return clock;
}

Date ManualRecordClock::now() {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualRecordClock::sleepUntil(std::optional<Date> deadline, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // Rechecked on each wake-up; moving the time to before the deadline leaves the sleeper
    // waiting.
    changed_.wait(lock, stop, [&] { return deadline && now_ >= *deadline; });
}

void ManualRecordClock::set(Date date) {
    {
        std::lock_guard lock(mutex_);
        now_ = date;
    }
    changed_.notify_all();
}

void ManualRecordClock::advance(Date::duration by) {
    {
        std::lock_guard lock(mutex_);
        now_ += by;
    }
    changed_.notify_all();
}

}  // namespace kelvane
