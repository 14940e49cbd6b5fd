// The clock of the local answer's watchdog, streaming throttle and time marks. The system
// clock sleeps for real; FakeClock lets scripted answers and the watchdog run through
// minutes of model time in milliseconds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <vector>

namespace kelvane::platform::llm {

class RuntimeClock {
public:
    using Duration = std::chrono::steady_clock::duration;
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~RuntimeClock() = default;
    virtual TimePoint now() = 0;
    //! Sleeps; false when the stop came first.
    virtual bool sleepFor(Duration duration, std::stop_token stop) = 0;
    //! Called by each thread that takes part in a timed race, around its work.
    virtual void join() {}
    virtual void leave() {}

    static RuntimeClock& system();
    static double seconds(Duration d) { return std::chrono::duration<double>(d).count(); }
};

//! Scoped participation in a clock's race.
class ClockParticipant {
public:
    explicit ClockParticipant(RuntimeClock& clock) : clock_(clock) { clock_.join(); }
    ~ClockParticipant() { clock_.leave(); }
    ClockParticipant(const ClockParticipant&) = delete;
    ClockParticipant& operator=(const ClockParticipant&) = delete;

private:
    RuntimeClock& clock_;
};

//! Virtual time that moves only when every joined thread sleeps: then it jumps to the
//! earliest wake-up. Threads that never joined sleep on it all the same.
class FakeClock final : public RuntimeClock {
public:
    TimePoint now() override;
    bool sleepFor(Duration duration, std::stop_token stop) override;
    void join() override;
    void leave() override;
    //! Moves time on by hand (a test thread that is not part of a race).
    void advance(Duration duration);

private:
    void advanceIfAllAsleepLocked();

    std::mutex mutex_;
    std::condition_variable_any changed_;
    TimePoint now_{};
    int participants_ = 0;
    int sleeping_ = 0;
    std::vector<TimePoint> deadlines_;
};

}  // namespace kelvane::platform::llm
