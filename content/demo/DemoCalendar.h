// Calendar steps of the demo content. g++ 12's <chrono> has no zone database, so every step
// goes through ICU's Gregorian calendar on the default time zone.
#pragma once

#include <memory>
#include <optional>

#include <unicode/calendar.h>

#include "KelvaneCore/services/Foundation.h"

namespace kelvane::DemoContent {

class DemoCalendar {
public:
    //! Reads the default time zone now.
    DemoCalendar();

    //! Calendar days, months or years added, keeping the local time of day; none when ICU fails.
    std::optional<Date> addingDays(Date date, int days) const;
    std::optional<Date> addingMonths(Date date, int months) const;
    std::optional<Date> addingYears(Date date, int years) const;
    //! Y-M-D at 12:00 local time.
    std::optional<Date> fixed(int year, int month, int day) const;
    //! Day 1 of the month of `date` at 00:00 local time.
    std::optional<Date> startOfMonth(Date date) const;
    std::optional<int> year(Date date) const;
    std::optional<int> daysBetween(Date from, Date to) const;

private:
    std::optional<Date> adding(Date date, UCalendarDateFields field, int amount) const;
    std::unique_ptr<icu::Calendar> calendar_;
};

//! Milliseconds since 1970 as ICU counts them, and back; the part below a millisecond is kept
//! separately by the callers that step from a given moment.
UDate toUDate(Date date);
Date fromUDate(UDate date);

}  // namespace kelvane::DemoContent
