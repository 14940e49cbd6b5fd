// Zones and local moments for the demo tests.
#pragma once

#include <memory>
#include <string>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include "content/demo/DemoCalendar.h"
#include "KelvaneCore/services/Foundation.h"

namespace kelvane::demotest {

//! Sets ICU's default time zone for the life of the object.
class ScopedZone {
public:
    explicit ScopedZone(const char* id) : saved_(icu::TimeZone::createDefault()) {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(id));
    }
    ~ScopedZone() { icu::TimeZone::adoptDefault(saved_); }
    ScopedZone(const ScopedZone&) = delete;
    ScopedZone& operator=(const ScopedZone&) = delete;

private:
    icu::TimeZone* saved_;
};

//! Sets ICU's default locale for the life of the object.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* id) : saved_(icu::Locale::getDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(id), status);
    }
    ~ScopedLocale() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(saved_, status);
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    icu::Locale saved_;
};

//! A wall-clock moment in the current default zone.
inline Date local(int year, int month, int day, int hour = 0, int minute = 0) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createDefault(), icu::Locale::getRoot(), status);
    calendar.clear();
    calendar.set(year, month - 1, day, hour, minute, 0);
    return DemoContent::fromUDate(calendar.getTime(status));
}

}  // namespace kelvane::demotest
