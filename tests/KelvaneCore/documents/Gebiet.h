// Fixes the process's ICU locale and time zone for one test, and restores them after.
#pragma once

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

namespace kelvane::testing {

class Gebiet {
public:
    Gebiet(const char* locale, const char* zone)
        : locale_(icu::Locale::getDefault()), zone_(icu::TimeZone::createDefault()) {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(locale), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(zone));
    }
    ~Gebiet() {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(locale_, status);
        icu::TimeZone::adoptDefault(zone_.release());
    }
    Gebiet(const Gebiet&) = delete;
    Gebiet& operator=(const Gebiet&) = delete;

private:
    icu::Locale locale_;
    std::unique_ptr<icu::TimeZone> zone_;
};

}  // namespace kelvane::testing
