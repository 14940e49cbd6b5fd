// Writes document deadlines into the calendar store as all-day events or reminders, in
// a calendar of the application's own titled "Kelvane", and removes them again.
#pragma once

#include "Kelvane/knowledge/DeadlineService.h"
#include "platform/calendar/CalendarStore.h"

#include <functional>
#include <memory>

namespace kelvane {

class CalendarDeadlineService final : public DeadlineService {
public:
    using LogLine = std::function<void(const std::string& tag, const std::string& text)>;
    //! `log` defaults to the debug log.
    explicit CalendarDeadlineService(platform::CalendarStore& store, LogLine log = {});

    //! Throws DeadlineError, or the store's own CalendarStoreError when writing fails.
    std::string save(const KBDeadline& deadline, const std::string& title,
                     const std::optional<std::string>& projectName) override;
    //! Never fails.
    void remove(const KBDeadline& deadline) override;

    //! The service over the vdir calendars in the data folder's "calendars".
    static CalendarDeadlineService& shared();

private:
    void ensureAccess(KBDeadline::Kind kind);
    platform::Calendar calendarFor(KBDeadline::Kind kind);
    void log(const std::string& tag, const std::string& text) const;

    platform::CalendarStore& store_;
    LogLine log_;
};

}  // namespace kelvane
