/*
 * Turns field values into display text and keeps the setting that lists the visible field columns.
 * A toggle splits the stored text into ids, changes one and joins them again. A BelegAnzeige
 * builds its ICU formatters once in the constructor, and format then picks one by testing the
 * value as boolean, date and number in that order, with plain text last. The free display function
 * runs through one shared instance, so callers on different threads use the same formatters.
 */
#include "Kelvane/knowledge/browser/FieldColumns.h"
#include "KelvaneCore/services/DisplayLocale.h"

#include "KelvaneCore/receipts/Belegfelder.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/TextUnits.h"

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace kelvane::KBBrowser {

namespace {

// Empty pieces are dropped. In "a||b|" the loop yields "a" from 0 to 1, nothing at 2, "b" from 3
// to 4 and nothing at 5, the end of the text, where find returns npos and min turns it into the
// size.
std::vector<std::string> pieces(const std::string& raw) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= raw.size()) {
        const std::size_t end = std::min(raw.find('|', start), raw.size());
        if (end > start) out.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

//! No more bytes than characters, so only longer texts need counting.
bool atMostTenCharacters(const std::string& text) {
    return text.size() <= 10 || graphemeCount(text) <= 10;
}

}  // namespace

std::string belegWidthKey(const BelegBlatt::Spalte& spalte) {
    return "beleg:" + spalte.id;
}

double belegBreite(const BelegBlatt::Spalte& spalte, const std::map<std::string, double>& listWidths) {
    const auto entry = listWidths.find(belegWidthKey(spalte));
    if (entry != listWidths.end()) return entry->second;
    return spalte.numerisch ? 90 : 140;
}

// From "a||b", toggling "b" gives "a" and toggling "c" gives "a|b|c". Removing the last id gives
// an empty text.
std::string toggledBelegColumns(const std::string& raw, const std::string& id) {
    std::vector<std::string> keys = pieces(raw);
    const auto found = std::find(keys.begin(), keys.end(), id);
    if (found != keys.end())
        keys.erase(found);
    else
        keys.push_back(id);
    std::string joined;
    for (const std::string& key : keys) {
        if (!joined.empty()) joined += '|';
        joined += key;
    }
    return joined;
}

void toggleBelegColumn(SettingsStore& settings, const BelegBlatt::Spalte& spalte) {
    const std::string raw = settings.string(belegColumnsKey).value_or("");
    settings.set(belegColumnsKey, toggledBelegColumns(raw, spalte.id));
}

// The constructor always fills both number formatters, but datum stays null when ICU cannot supply
// a pattern or format, so it has to be tested before use.
struct BelegAnzeige::Formatters {
    std::optional<icu::number::LocalizedNumberFormatter> zahl;     // exactly two fraction digits
    std::optional<icu::number::LocalizedNumberFormatter> integer;  // none
    std::unique_ptr<icu::SimpleDateFormat> datum;
};

BelegAnzeige::BelegAnzeige(const std::string& locale) : formatters_(std::make_unique<Formatters>()) {
    const icu::Locale where = displayLocale::of(locale);
    formatters_->zahl =
        icu::number::NumberFormatter::withLocale(where).precision(icu::number::Precision::fixedFraction(2));
    formatters_->integer =
        icu::number::NumberFormatter::withLocale(where).precision(icu::number::Precision::maxFraction(0));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(where, status));
    // Giving up here costs only the date display: format skips its date branch and treats such
    // texts like other strings.
    if (U_FAILURE(status) || !generator) return;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"ddMMyyyy"), status);
    if (U_FAILURE(status)) return;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, where, status);
    if (U_FAILURE(status)) return;
    // The format takes ownership of the zone, which is the default at construction and stays fixed
    // for this instance.
    format->adoptTimeZone(icu::TimeZone::createDefault());
    formatters_->datum = std::move(format);
}

// Defined here because unique_ptr needs the complete Formatters type to delete it, and the header
// only declares that type.
BelegAnzeige::~BelegAnzeige() = default;

std::string BelegAnzeige::format(const nlohmann::json& wert, bool numerisch, bool betrag) const {
    if (wert.is_boolean()) return Belegfelder::einfachText(wert).value_or("");
    // Dates are tried before numbers, so a date text in a numeric column is still shown as a date.
    if (wert.is_string() && formatters_->datum) {
        const std::string& text = wert.get_ref<const std::string&>();
        if (atMostTenCharacters(text)) {
            if (const std::optional<Date> date = Belegfelder::datum(text)) {
                const double millis = secondsSince1970(*date) * 1000.0;
                icu::UnicodeString shown;
                {
                    // Only the date format needs the lock. ICU's localized number formatters are
                    // immutable, so the code below shares them without one.
                    std::lock_guard lock(dateLock_);
                    formatters_->datum->format(millis, shown);
                }
                return utf8(shown);
            }
        }
    }
    if (numerisch || wert.is_number()) {
        if (const std::optional<double> x = Belegfelder::zahl(wert)) {
            // Amounts of one column read alike: always two fraction digits.
            const bool whole = !betrag && *x == std::round(*x);
            UErrorCode status = U_ZERO_ERROR;
            const icu::number::LocalizedNumberFormatter& formatter = whole ? *formatters_->integer : *formatters_->zahl;
            const icu::UnicodeString shown = formatter.formatDouble(*x, status).toString(status);
            if (U_SUCCESS(status) && !shown.isEmpty()) return utf8(shown);
            return Belegfelder::zahlText(*x);
        }
    }
    return Belegfelder::einfachText(wert).value_or("");
}

std::string belegAnzeige(const nlohmann::json& wert, bool numerisch, bool betrag) {
    // Built on the first call, which C++ makes thread-safe for a local static; the locale chosen
    // then stays for the rest of the process.
    static const BelegAnzeige shared;
    return shared.format(wert, numerisch, betrag);
}

bool istBetragSpalte(const BelegBlatt::Spalte& spalte) {
    return spalte.numerisch && Belegfelder::inWaehrung(spalte.id);
}

}  // namespace kelvane::KBBrowser
