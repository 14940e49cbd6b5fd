// Date arithmetic on an ICU calendar that the record rules share: additions that answer
// nothing when the result cannot be computed, the start of a day, and whole calendar days
// between two days. Dates keep their sub-millisecond part through every addition.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <unicode/gregocal.h>
#include <unicode/ucal.h>

namespace kelvane {

struct CalendarArithmetic {
    //! A Gregorian calendar in the zone with this IANA id, the current zone when empty;
    //! nothing when ICU cannot make one.
    static std::unique_ptr<icu::GregorianCalendar> gregorian(const std::string& timeZoneId = {});

    //! `date` plus `amount` of `field` (UCAL_YEAR, UCAL_MONTH, UCAL_DATE, UCAL_MINUTE), months
    //! clamped to a shorter month's last day; nothing when the result lies outside what a
    //! `Date` holds or the calendar refuses.
    static std::optional<Date> add(icu::Calendar& calendar, Date date, UCalendarDateFields field, std::int64_t amount);
    //! 00:00 of the day of `date` (the first moment of the day when midnight is skipped).
    static std::optional<Date> startOfDay(icu::Calendar& calendar, Date date);
    //! 00:00 of the first day of the month of `date`.
    static std::optional<Date> startOfMonth(icu::Calendar& calendar, Date date);
    //! Calendar days from the day of `from` to the day of `to`; negative when `to` is earlier.
    static std::optional<std::int64_t> daysBetween(icu::Calendar& calendar, Date from, Date to);
};

}  // namespace kelvane
