// The current time as the record rules see it, and a way to sleep until a moment on that
// clock. The system clock is the wall clock; ManualRecordClock stands still until it is
// set, so the term cut-off of the charges and the firing of reminders can be tested.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

namespace kelvane {

class RecordClock {
public:
    virtual ~RecordClock() = default;
    virtual Date now() = 0;
    //! Returns once `deadline` has come on this clock, at once when the stop is requested;
    //! without a deadline only on the stop.
    virtual void sleepUntil(std::optional<Date> deadline, std::stop_token stop) = 0;

    static RecordClock& system();
};

class ManualRecordClock final : public RecordClock {
public:
    explicit ManualRecordClock(Date start) : now_(start) {}
    Date now() override;
    void sleepUntil(std::optional<Date> deadline, std::stop_token stop) override;
    //! Moves the time (also backwards) and wakes every sleeper whose moment has come.
    void set(Date date);
    void advance(Date::duration by);

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    Date now_;
};

}  // namespace kelvane
