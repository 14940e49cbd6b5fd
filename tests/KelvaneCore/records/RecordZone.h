// Fixes the process's ICU time zone and locale for one test and restores them after, and
// builds dates from local calendar fields in that zone.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <chrono>
#include <memory>

namespace kelvane::testing {

class RecordZone {
public:
    explicit RecordZone(const char* zone, const char* locale = "en_US")
        : zone_(icu::TimeZone::createDefault()), locale_(icu::Locale::getDefault()) {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
    }
    ~RecordZone() {
        icu::TimeZone::adoptDefault(zone_.release());
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale_, status);
    }
    RecordZone(const RecordZone&) = delete;
    RecordZone& operator=(const RecordZone&) = delete;

private:
    std::unique_ptr<icu::TimeZone> zone_;
    icu::Locale locale_;
};

//! Local wall time in the current default zone.
inline Date localDate(int year, int month, int day, int hour = 0, int minute = 0) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createDefault(), status);
    calendar.clear();
    calendar.set(year, month - 1, day, hour, minute, 0);
    const UDate millis = calendar.getTime(status);
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::milliseconds(static_cast<long long>(millis))));
}

}  // namespace kelvane::testing
