#include "KelvaneCore/records/CalendarArithmetic.h"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace kelvane {

namespace {

// A date as ICU's whole milliseconds and the nanoseconds below them, which ICU would round.
struct Split {
    UDate millis;
    std::int64_t nanos;
};

Split split(Date date) {
    const std::int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch()).count();
    std::int64_t ms = ns / 1'000'000;
    std::int64_t rest = ns % 1'000'000;
    if (rest < 0) {
        rest += 1'000'000;
        --ms;
    }
    return {static_cast<UDate>(ms), rest};
}

std::optional<Date> join(UDate millis, std::int64_t nanos) {
    // What a 64-bit count of nanoseconds holds (about 1677 to 2262).
    constexpr double limit = 9.2e12;
    if (!std::isfinite(millis) || std::fabs(millis) > limit) return std::nullopt;
    const auto ms = static_cast<std::int64_t>(std::floor(millis));
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::nanoseconds(ms * 1'000'000 + nanos)));
}

// Our dates span less than 600 years, so a larger addition cannot give one; refusing it
// here also keeps ICU's own 32-bit field sums from overflowing.
bool withinReach(UCalendarDateFields field, std::int64_t amount) {
    std::int64_t reach = std::numeric_limits<std::int32_t>::max();
    switch (field) {
        case UCAL_YEAR: reach = 600; break;
        case UCAL_MONTH: reach = 600 * 12; break;
        case UCAL_DATE: reach = 600 * 366; break;
        default: break;
    }
    return amount >= -reach && amount <= reach;
}

}  // namespace

std::unique_ptr<icu::GregorianCalendar> CalendarArithmetic::gregorian(const std::string& timeZoneId) {
    icu::TimeZone* zone = timeZoneId.empty() ? icu::TimeZone::createDefault()
                                             : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneId));
    if (!zone) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, status);
    if (U_FAILURE(status)) return nullptr;
    return calendar;
}

std::optional<Date> CalendarArithmetic::add(icu::Calendar& calendar, Date date, UCalendarDateFields field,
                                            std::int64_t amount) {
    if (!withinReach(field, amount)) return std::nullopt;
    const Split parts = split(date);
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(parts.millis, status);
    if (amount != 0) calendar.add(field, static_cast<std::int32_t>(amount), status);
    const UDate result = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return join(result, parts.nanos);
}

std::optional<Date> CalendarArithmetic::startOfDay(icu::Calendar& calendar, Date date) {
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(split(date).millis, status);
    calendar.set(UCAL_HOUR_OF_DAY, 0);
    calendar.set(UCAL_MINUTE, 0);
    calendar.set(UCAL_SECOND, 0);
    calendar.set(UCAL_MILLISECOND, 0);
    const UDate result = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return join(result, 0);
}

std::optional<Date> CalendarArithmetic::startOfMonth(icu::Calendar& calendar, Date date) {
    auto day = startOfDay(calendar, date);
    if (!day) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(split(*day).millis, status);
    calendar.set(UCAL_DATE, 1);
    const UDate result = calendar.getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return join(result, 0);
}

std::optional<std::int64_t> CalendarArithmetic::daysBetween(icu::Calendar& calendar, Date from, Date to) {
    // The Julian day number ICU gives is that of the local day, so its difference counts
    // calendar days, whatever the length of the days in between.
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(split(from).millis, status);
    const std::int32_t first = calendar.get(UCAL_JULIAN_DAY, status);
    calendar.setTime(split(to).millis, status);
    const std::int32_t second = calendar.get(UCAL_JULIAN_DAY, status);
    if (U_FAILURE(status)) return std::nullopt;
    return static_cast<std::int64_t>(second) - first;
}

}  // namespace kelvane
