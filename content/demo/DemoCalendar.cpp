/*
 * Does local-time date arithmetic for the demo content on one ICU calendar that each object
 * creates and keeps. Every method loads or clears that calendar before using it, because the
 * previous call leaves its own time there even though the methods are const. A moment is split
 * into whole milliseconds for ICU and a finer rest, which the stepping methods add back. ICU
 * failures come out as an empty optional, and the caller chooses the substitute.
 */
#include "content/demo/DemoCalendar.h"

#include <cmath>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace kelvane::DemoContent {

UDate toUDate(Date date) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

Date fromUDate(UDate date) {
    return Date(std::chrono::duration_cast<Date::duration>(
        std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(std::llround(date)))));
}

namespace {

// duration_cast truncates toward zero; the calendar wants the millisecond at or before the moment.
Date::duration subMillisecond(Date date) {
    auto rest = date.time_since_epoch() % std::chrono::milliseconds(1);
    // The remainder of a moment before 1970 is negative. For -0.3 ms it becomes 0.7 ms, and
    // subtracting that gives -1 ms, the whole millisecond before the moment.
    if (rest < Date::duration::zero()) rest += std::chrono::milliseconds(1);
    return rest;
}

UDate floorUDate(Date date) {
    return toUDate(date - subMillisecond(date));
}

}  // namespace

DemoCalendar::DemoCalendar() {
    UErrorCode status = U_ZERO_ERROR;
    calendar_ =
        std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createDefault(), icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) calendar_.reset();
}

std::optional<Date> DemoCalendar::adding(Date date, UCalendarDateFields field, int amount) const {
    if (!calendar_) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(floorUDate(date), status);
    // ICU pins a day that the target month lacks: 31 January plus one month is the last day of
    // February. Its calls do nothing once the status holds an error, so one check after the last
    // call is enough.
    calendar_->add(field, amount, status);
    const UDate result = calendar_->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(result) + subMillisecond(date);
}

std::optional<Date> DemoCalendar::addingDays(Date date, int days) const {
    return adding(date, UCAL_DATE, days);
}

std::optional<Date> DemoCalendar::addingMonths(Date date, int months) const {
    return adding(date, UCAL_MONTH, months);
}

std::optional<Date> DemoCalendar::addingYears(Date date, int years) const {
    return adding(date, UCAL_YEAR, years);
}

std::optional<Date> DemoCalendar::fixed(int year, int month, int day) const {
    if (!calendar_) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Clearing also resets minutes, seconds and milliseconds, which would otherwise remain from an
    // earlier call.
    calendar_->clear();
    calendar_->set(UCAL_YEAR, year);
    // ICU counts months from 0, so May is passed as 5 and set as 4.
    calendar_->set(UCAL_MONTH, month - 1);
    calendar_->set(UCAL_DATE, day);
    calendar_->set(UCAL_HOUR_OF_DAY, 12);
    const UDate result = calendar_->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(result);
}

std::optional<Date> DemoCalendar::startOfMonth(Date date) const {
    if (!calendar_) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(floorUDate(date), status);
    const int32_t year = calendar_->get(UCAL_EXTENDED_YEAR, status);
    const int32_t month = calendar_->get(UCAL_MONTH, status);
    if (U_FAILURE(status)) return std::nullopt;
    // After clearing, the unset day and time fields default to day 1 at 00:00. The era is cleared
    // too, which is why the year is carried over as the extended year, a number that needs no era.
    calendar_->clear();
    calendar_->set(UCAL_EXTENDED_YEAR, year);
    calendar_->set(UCAL_MONTH, month);
    const UDate result = calendar_->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return fromUDate(result);
}

std::optional<int> DemoCalendar::year(Date date) const {
    if (!calendar_) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(floorUDate(date), status);
    const int32_t year = calendar_->get(UCAL_EXTENDED_YEAR, status);
    if (U_FAILURE(status)) return std::nullopt;
    return year;
}

std::optional<int> DemoCalendar::daysBetween(Date from, Date to) const {
    if (!calendar_) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(floorUDate(from), status);
    // Counts completed days, negative when the second moment is earlier: Monday 12:00 to Tuesday
    // 11:00 gives 0. The call also moves the calendar toward the target.
    const int32_t days = calendar_->fieldDifference(floorUDate(to), UCAL_DATE, status);
    if (U_FAILURE(status)) return std::nullopt;
    return days;
}

}  // namespace kelvane::DemoContent
