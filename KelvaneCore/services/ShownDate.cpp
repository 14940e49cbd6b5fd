#include "KelvaneCore/services/ShownDate.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <chrono>
#include <map>
#include <memory>
#include <unordered_map>

namespace kelvane {

std::string interfaceLocaleName(const std::string& user) {
    const icu::Locale of = user.empty() ? icu::Locale::getDefault() : icu::Locale(user.c_str());
    // Only the region is kept: the language's words and digits, its script and keywords such
    // as "@numbers=arab" are the interface's, which has English only.
    const std::string region = of.getCountry();
    return region.empty() ? std::string("en") : "en_" + region;
}

std::string shownDate(Date date, std::string_view skeleton, const std::string& locale) {
    const icu::Locale where(locale.empty() ? interfaceLocaleName().c_str() : locale.c_str());
    // Finding the pattern and making its format cost far more than a date (a list of a
    // thousand rows formats thousands): one format per locale and skeleton, kept per thread,
    // as a format is not to be shared between threads.
    thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<icu::SimpleDateFormat>> formats;
    auto& format = formats[{where.getName(), std::string(skeleton)}];
    UErrorCode status = U_ZERO_ERROR;
    if (!format) {
        std::unique_ptr<icu::DateTimePatternGenerator> generator(
            icu::DateTimePatternGenerator::createInstance(where, status));
        if (U_FAILURE(status) || !generator) return {};
        const auto pattern = generator->getBestPattern(
            icu::UnicodeString::fromUTF8(icu::StringPiece(skeleton.data(), static_cast<int32_t>(skeleton.size()))),
            status);
        if (U_FAILURE(status)) return {};
        auto made = std::make_unique<icu::SimpleDateFormat>(pattern, where, status);
        if (U_FAILURE(status)) return {};
        format = std::move(made);
    }
    // The zone as it is now: it may have changed since the format was made.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    const std::int64_t milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    // A day without its time is the same for every moment of a quarter hour: zones have kept
    // offsets in whole quarter hours since long before 1990. Such texts are remembered by
    // their quarter hour, as a long list formats thousands of near dates.
    constexpr std::int64_t quarterHour = 15 * 60 * 1000;
    constexpr std::int64_t from1990 = 631152000000;
    const bool dayOnly = skeleton.find_first_of("jJhHkKmsSaAbBzZvVO") == std::string_view::npos;
    thread_local std::unordered_map<std::string, std::string> days;
    std::string dayKey;
    if (dayOnly && milliseconds >= from1990) {
        icu::UnicodeString zoneId;
        zone->getID(zoneId);
        std::string zoneName;
        zoneId.toUTF8String(zoneName);
        dayKey = std::string(where.getName()) + '|' + std::string(skeleton) + '|' + zoneName + '|' +
                 std::to_string(milliseconds / quarterHour);
        if (const auto found = days.find(dayKey); found != days.end()) return found->second;
    }
    format->adoptTimeZone(zone.release());
    icu::UnicodeString text;
    format->format(static_cast<double>(milliseconds), text);
    std::string out;
    text.toUTF8String(out);
    if (!dayKey.empty()) {
        if (days.size() >= 8192) days.clear();
        days.emplace(std::move(dayKey), out);
    }
    return out;
}

}  // namespace kelvane
