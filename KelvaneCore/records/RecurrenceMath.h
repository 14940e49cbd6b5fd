// Calendar arithmetic over recurrences: the charge dates in a period, the next charge,
// the end of the term in force with automatic renewal, the window in which a notice must
// be sent, and nominal and upcoming totals per currency. Every call works in a Gregorian
// calendar of the process's current time zone, made afresh; months clamp to the last day
// of a shorter month. Pure functions: nothing is kept, nothing is thrown.
#pragma once

#include "KelvaneCore/records/KBRecurrence.h"
#include "KelvaneCore/records/RecordClock.h"
#include "KelvaneCore/services/Foundation.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unicode/gregocal.h>

namespace kelvane {

struct RecurrenceMath {
    struct CancellationWindow {
        //! Last day on which the notice can be sent.
        Date sendBy;
        //! The day the notice takes effect.
        Date effectiveOn;
        //! Calendar days from the start of today to the start of the day of `sendBy`;
        //! negative once that day has passed.
        std::int64_t daysLeft = 0;
        bool operator==(const CancellationWindow&) const = default;
    };

    struct Totals {
        std::map<std::string, double> monthly;
        std::map<std::string, double> yearly;
        std::map<std::string, double> upcoming;
        std::int64_t withoutAmount = 0;
        bool operator==(const Totals&) const = default;
    };

    //! The charges in [from, to), ascending. Candidates are `startDate` plus k steps
    //! (k < 10,000), none after the term end as of `clock`'s current time.
    static std::vector<Date> charges(const KBRecurrence& recurrence, Date from, Date to,
                                     RecordClock& clock = RecordClock::system());
    //! The first charge strictly after `after`.
    static std::optional<Date> nextCharge(const KBRecurrence& recurrence, Date after,
                                          RecordClock& clock = RecordClock::system());
    //! The end of the term in force at `asOf`: `endDate`, renewed by `autoRenewMonths`
    //! (at most 400 times) while it lies before `asOf`.
    static std::optional<Date> laufzeitEnde(const KBRecurrence& recurrence, Date asOf);
    static std::optional<CancellationWindow> cancellationWindow(const KBRecurrence& recurrence, Date asOf);
    //! Nominal monthly and yearly sums per currency ("EUR" for none), the charges of the
    //! next `upcomingDays` days from `asOf`, and how many recurrences have no amount.
    static Totals totals(const std::vector<KBRecurrence>& recurrences, std::int64_t upcomingDays, Date asOf,
                         RecordClock& clock = RecordClock::system());

    //! A Gregorian calendar in the current time zone; nothing when ICU cannot make one.
    static std::unique_ptr<icu::GregorianCalendar> calendar();
};

}  // namespace kelvane
