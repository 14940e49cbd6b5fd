/*
 * Trims and lower-cases text, parses integers, and converts between instants and calendar days.
 * Each date function builds its own Gregorian calendar in the current default time zone, so no
 * calendar state carries over between calls. Instants enter ICU as milliseconds since the epoch
 * and come back the same way. Failures end in an empty optional, or in an empty string for the
 * formatted date.
 */
#include "KelvaneCore/documents/TextTrim.h"

#include "KelvaneCore/documents/Muster.h"
#include "KelvaneCore/services/TextEnds.h"

#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>

#include <charconv>
#include <climits>
#include <memory>

namespace kelvane::textTrim {

namespace {

// The calendar constructor takes ownership of the zone. Callers must handle null, which stands for
// a failed construction.
std::unique_ptr<icu::Calendar> gregorian() {
    UErrorCode status = U_ZERO_ERROR;
    auto kalender = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createDefault(), status);
    if (U_FAILURE(status)) return nullptr;
    return kalender;
}

Date vonMillis(UDate millis) {
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double, std::milli>(millis)));
}

UDate millis(Date datum) {
    return std::chrono::duration<double, std::milli>(datum.time_since_epoch()).count();
}

}  // namespace

std::string trimmedBlanks(std::string_view text) {
    return trimmedEnds(text, textends::spacesAndTabs);
}

std::string trimmedSpaces(std::string_view text) {
    return trimmedEnds(text, textends::spaceSeparatorsAndTab);
}

// The root locale keeps the result independent of the user's settings: under Turkish rules "I"
// would become a dotless "ı".
std::string small(std::string_view text) {
    auto u = Muster::utf16(text);
    u.toLower(icu::Locale::getRoot());
    return Muster::utf8(u);
}

std::optional<long long> integer(std::string_view text) {
    std::size_t i = 0;
    bool negativ = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negativ = text[0] == '-';
        i = 1;
    }
    if (i >= text.size()) return std::nullopt;
    long long wert = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        // Tested before multiplying, so the value never passes INT_MAX: after 214748364 a 7 is
        // accepted (214748364 > 214748364 is false), an 8 is not (the bound drops to 214748363).
        if (wert > (INT_MAX - (c - '0')) / 10) return std::nullopt;
        wert = wert * 10 + (c - '0');
    }
    return negativ ? -wert : wert;
}

std::optional<Date> startOfDay(int jahr, int monat, int tag) {
    auto kalender = gregorian();
    if (!kalender) return std::nullopt;
    // Clears the current time the calendar starts with; otherwise its milliseconds would remain,
    // as the set below stops at seconds.
    kalender->clear();
    // Not lenient: 31.02. is a typo, not the 3rd of March.
    kalender->setLenient(false);
    kalender->set(jahr, monat - 1, tag, 0, 0, 0);
    UErrorCode status = U_ZERO_ERROR;
    // The fields are only validated here, so an impossible day shows up as a failed status.
    const UDate ergebnis = kalender->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return vonMillis(ergebnis);
}

std::optional<Date> verschoben(Date datum, Einheit einheit, int anzahl) {
    auto kalender = gregorian();
    if (!kalender) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    kalender->setTime(millis(datum), status);
    UCalendarDateFields feld = UCAL_DATE;
    switch (einheit) {
        case Einheit::tag: feld = UCAL_DATE; break;
        case Einheit::week:
            feld = UCAL_DATE;
            anzahl *= 7;
            break;
        case Einheit::monat: feld = UCAL_MONTH; break;
        case Einheit::jahr: feld = UCAL_YEAR; break;
    }
    // ICU calls do nothing once the status has failed, so the single check below also covers
    // setTime.
    kalender->add(feld, anzahl, status);
    const UDate ergebnis = kalender->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    return vonMillis(ergebnis);
}

std::optional<Tag> tagVon(Date datum) {
    auto kalender = gregorian();
    if (!kalender) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    kalender->setTime(millis(datum), status);
    Tag t{kalender->get(UCAL_YEAR, status), kalender->get(UCAL_MONTH, status) + 1, kalender->get(UCAL_DATE, status)};
    // ICU counts years within the era; this makes them continuous, 1 BC becoming 0 and 2 BC
    // becoming -1.
    if (kalender->get(UCAL_ERA, status) == icu::GregorianCalendar::BC) t.jahr = 1 - t.jahr;
    if (U_FAILURE(status)) return std::nullopt;
    return t;
}

std::string numericDate(Date datum) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale& gebiet = icu::Locale::getDefault();
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(gebiet, status));
    if (U_FAILURE(status)) return {};
    const icu::UnicodeString muster = generator->getBestPattern(u"yMd", status);
    icu::SimpleDateFormat format(muster, gebiet, status);
    if (U_FAILURE(status)) return {};
    // Replaces the locale's own calendar, which may count years differently (Buddhist, for
    // example). The format takes ownership, hence the release.
    if (auto kalender = gregorian()) format.adoptCalendar(kalender.release());
    icu::UnicodeString text;
    format.format(millis(datum), text);
    return Muster::utf8(text);
}

}  // namespace kelvane::textTrim
