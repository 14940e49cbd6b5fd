/*
 * Builds ICU date formatters that count in Gregorian years whatever the locale, and uses them to
 * turn dates into UTF-8 text. The pattern is tried first; the date style steps in when there is
 * none or ICU rejects it.
 */
#include "content/demo/DemoFormatter.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "content/demo/DemoCalendar.h"

namespace kelvane::DemoContent {

std::unique_ptr<icu::DateFormat> formatter(std::string_view locale, std::optional<std::string_view> pattern,
                                           icu::DateFormat::EStyle style) {
    // A string_view need not end in a null character, while this ICU constructor reads a C string,
    // so the text is copied first.
    const icu::Locale icuLocale(std::string(locale).c_str());
    std::unique_ptr<icu::DateFormat> result;
    if (pattern) {
        UErrorCode status = U_ZERO_ERROR;
        auto simple = std::make_unique<icu::SimpleDateFormat>(
            icu::UnicodeString::fromUTF8(icu::StringPiece(pattern->data(), static_cast<int32_t>(pattern->size()))),
            icuLocale, status);
        if (U_SUCCESS(status)) result = std::move(simple);
    }
    if (!result) {
        result.reset(icu::DateFormat::createDateInstance(style, icuLocale));
        // The call never fails: without an instance for the style, ICU's default style serves.
        if (!result) result.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kDefault, icuLocale));
    }
    // ICU's own calendar for some locales (th_TH) is not Gregorian.
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createDefault(), icuLocale, status);
    // adoptCalendar takes ownership, hence the release; if the condition fails, the unique_ptr
    // still frees the calendar.
    if (U_SUCCESS(status) && result) result->adoptCalendar(calendar.release());
    return result;
}

std::string format(const icu::DateFormat& formatter, Date date) {
    icu::UnicodeString text;
    formatter.format(toUDate(date), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace kelvane::DemoContent
