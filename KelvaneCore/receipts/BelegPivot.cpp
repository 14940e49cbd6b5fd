/*
 * Supplies the building blocks of a pivot: it sorts receipt rows into named buckets, aggregates
 * the numbers of a group, derives the available dimensions and number columns from a sheet, and
 * formats and orders the results. Bucket keys are plain strings that serve both as grouping keys
 * and as visible labels, and the ordering code relies on their exact form. Text, number and date
 * reading is delegated to Belegfelder, so a cell it cannot read ends up in a fallback bucket or is
 * left out of the numbers.
 */
#include "KelvaneCore/receipts/BelegPivot.h"

#include "KelvaneCore/receipts/Belegfelder.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>

namespace kelvane {

namespace {

// Strips only spaces and tabs at both ends; line breaks stay. A text made of nothing else becomes
// empty, which the caller maps to the "not stated" bucket.
std::string trimmedBlanks(const std::string& text) {
    const auto anfang = text.find_first_not_of(" \t");
    if (anfang == std::string::npos) return {};
    const auto ende = text.find_last_not_of(" \t");
    return text.substr(anfang, ende - anfang + 1);
}

}  // namespace

std::string_view BelegDimension::rawValue(Koernung k) {
    switch (k) {
        case Koernung::tag: return "tag";
        case Koernung::monat: return "monat";
        case Koernung::quartal: return "quartal";
        case Koernung::jahr: return "jahr";
    }
    // Reached only for a value outside the enumeration, as every enumerator returns above.
    return "tag";
}

// Compares against rawValue, so the two directions cannot drift apart. The match is exact, and any
// other text gives nothing.
std::optional<BelegDimension::Koernung> BelegDimension::koernungFrom(std::string_view raw) {
    for (const auto k : allKoernungen)
        if (rawValue(k) == raw) return k;
    return std::nullopt;
}

std::string BelegDimension::titel(Koernung k) {
    switch (k) {
        case Koernung::tag: return "Day";
        case Koernung::monat: return "Month";
        case Koernung::quartal: return "Quarter";
        case Koernung::jahr: return "Year";
    }
    return {};
}

std::string BelegDimension::id() const {
    // The raw value tells the four dimensions of one date column apart: column "invoiceDate" by
    // month has the id "invoiceDate›monat".
    return koernung ? spalte + "\u203A" + std::string(rawValue(*koernung)) : spalte;
}

std::string BelegDimension::titel() const {
    return koernung ? spaltenTitel + " \u203A " + titel(*koernung) : spaltenTitel;
}

const std::string& BelegDimension::ohneDatum() {
    // This text is also a bucket key: BelegPivot::sortiert compares against it to put undated rows
    // last, so both must use this one constant.
    static const std::string text = "no date";
    return text;
}

const std::string& BelegDimension::ohneAngabe() {
    static const std::string text = "not stated";
    return text;
}

std::string BelegDimension::schluessel(const BelegCells& zeile) const {
    const auto it = zeile.find(spalte);
    // Without a granularity the row is grouped by its text. A missing column, a value without
    // simple text and a blank text all share one bucket.
    if (!koernung) {
        const std::string text =
            it == zeile.end() ? std::string() : trimmedBlanks(Belegfelder::einfachText(it->second).value_or(""));
        return text.empty() ? ohneAngabe() : text;
    }
    // Dates are read from strings only; a JSON number or null counts as undated, just like a
    // string that cannot be parsed.
    if (it == zeile.end() || !it->second.is_string()) return ohneDatum();
    const auto datum = Belegfelder::datum(it->second.get_ref<const std::string&>());
    if (!datum) return ohneDatum();
    const std::time_t t = std::chrono::system_clock::to_time_t(*datum);
    std::tm tm{};
    // The calendar day is taken in the local time zone of the process, so an instant close to
    // midnight can fall into a different day, month or year under another zone. localtime_r writes
    // to the local `tm` rather than to a shared buffer.
    localtime_r(&t, &tm);
    const int jahr = tm.tm_year + 1900, monat = tm.tm_mon + 1, tag = tm.tm_mday;
    char buffer[48];
    switch (*koernung) {
        // Zero padding matters beyond looks: it makes byte order equal to time order, so "2024-02"
        // sorts before "2024-10". Without it "2024-10" would come before "2024-2".
        case Koernung::tag: std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", jahr, monat, tag); break;
        case Koernung::monat: std::snprintf(buffer, sizeof buffer, "%04d-%02d", jahr, monat); break;
        // Integer division maps the months 1 to 12 to the quarters: May gives (5 - 1) / 3 + 1 = 2,
        // December (12 - 1) / 3 + 1 = 4.
        case Koernung::quartal: std::snprintf(buffer, sizeof buffer, "%04d Q%d", jahr, (monat - 1) / 3 + 1); break;
        case Koernung::jahr: std::snprintf(buffer, sizeof buffer, "%04d", jahr); break;
    }
    return buffer;
}

std::string_view rawValue(BelegAggregat a) {
    switch (a) {
        case BelegAggregat::summe: return "summe";
        case BelegAggregat::durchschnitt: return "durchschnitt";
        case BelegAggregat::median: return "median";
        case BelegAggregat::minimum: return "minimum";
        case BelegAggregat::maximum: return "maximum";
        case BelegAggregat::anzahl: return "anzahl";
    }
    return "summe";
}

std::string titel(BelegAggregat a) {
    switch (a) {
        case BelegAggregat::summe: return "Sum";
        case BelegAggregat::durchschnitt: return "Average";
        case BelegAggregat::median: return "Median";
        case BelegAggregat::minimum: return "Minimum";
        case BelegAggregat::maximum: return "Maximum";
        case BelegAggregat::anzahl: return "Count";
    }
    return {};
}

std::optional<double> wert(BelegAggregat a, const std::vector<double>& zahlen, std::size_t anzahlZeilen) {
    // Must come before the empty check: a group whose rows hold no readable number still has a
    // count.
    if (a == BelegAggregat::anzahl) return static_cast<double>(anzahlZeilen);
    if (zahlen.empty()) return std::nullopt;
    double summe = 0;
    for (const double z : zahlen) summe += z;
    switch (a) {
        case BelegAggregat::summe: return summe;
        case BelegAggregat::durchschnitt: return summe / static_cast<double>(zahlen.size());
        case BelegAggregat::median: {
            // Sorts a copy, as the caller's numbers are parallel to other data and must keep their
            // order. For 4, 1, 3, 2 the sorted middle values are 2 and 3, which gives 2.5; for 5,
            // 1, 3 it is 3.
            std::vector<double> sortiert = zahlen;
            std::sort(sortiert.begin(), sortiert.end());
            const std::size_t n = sortiert.size();
            return n % 2 == 1 ? sortiert[n / 2] : (sortiert[n / 2 - 1] + sortiert[n / 2]) / 2;
        }
        case BelegAggregat::minimum: return *std::min_element(zahlen.begin(), zahlen.end());
        case BelegAggregat::maximum: return *std::max_element(zahlen.begin(), zahlen.end());
        case BelegAggregat::anzahl: break;
    }
    return std::nullopt;
}

BelegDatenbasis BelegDatenbasis::aus(const std::vector<BelegBlatt::Zeile>& zeilen,
                                     const std::vector<BelegBlatt::Spalte>& spalten,
                                     const std::set<std::string>& immerHaeufig) {
    BelegDatenbasis basis;
    std::map<std::string, std::size_t> filled;
    for (const auto& z : zeilen) {
        basis.zeilen.push_back(z.werte);
        // Counts that the key is present, without looking at its value.
        for (const auto& [key, wert] : z.werte) ++filled[key];
    }
    // With 10 rows the threshold is 2.5, so a column filled in 2 rows is rare and one filled in 3
    // is frequent. Without rows it stays at 0.25, above the count of 0, so columns not exempted
    // below are then all rare.
    const double threshold = zeilen.empty() ? haeufigAb : haeufigAb * static_cast<double>(zeilen.size());
    for (const auto& s : spalten) {
        // Columns whose id starts with an underscore, and those named by the caller, are never
        // marked rare, however few rows fill them.
        if (!s.id.empty() && s.id[0] == '_') continue;
        if (immerHaeufig.count(s.id)) continue;
        const auto it = filled.find(s.id);
        if (static_cast<double>(it == filled.end() ? 0 : it->second) < threshold) basis.selten.insert(s.id);
    }
    for (const auto& s : spalten) {
        const bool haeufig = !basis.selten.count(s.id);
        // Needs the finished `selten` set, hence a second pass. A date column yields four
        // dimensions, one per granularity, and a text column one; a purely numeric column yields
        // none and serves only as a value.
        if (s.istDatum) {
            for (const auto k : BelegDimension::allKoernungen) basis.dimensionen.push_back({s.id, s.titel, k, haeufig});
        } else if (!s.numerisch) {
            basis.dimensionen.push_back({s.id, s.titel, std::nullopt, haeufig});
        }
        if (s.numerisch) basis.zahlenSpalten.push_back(s);
    }
    return basis;
}

std::vector<double> BelegDatenbasis::zahlen(const std::vector<BelegCells>& zeilen, const std::string& spalte) {
    std::vector<double> out;
    for (const auto& z : zeilen) {
        const auto it = z.find(spalte);
        if (it == z.end()) continue;
        // Unreadable cells are skipped rather than counted as 0, so the result can be shorter than
        // the list of rows.
        if (auto zahl = Belegfelder::zahl(it->second)) out.push_back(*zahl);
    }
    return out;
}

namespace BelegPivot {

std::string zahlText(std::optional<double> zahl, bool ganz) {
    if (!zahl) return "\u2013";
    if (ganz) {
        const double rounded = std::round(*zahl);  // halves away from zero
        // Within the 64-bit range write the whole number; beyond it the formatted text.
        if (rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)
            return std::to_string(static_cast<long long>(rounded));
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(icu::Locale::getDefault(), status));
    if (U_SUCCESS(status) && format) {
        format->setGroupingUsed(true);
        // Equal minimum and maximum fix the decimals at two: 1234.5 becomes "1,234.50" in a US
        // English locale. If ICU cannot supply a formatter or gives no text, the plain number text
        // below is used.
        format->setMinimumFractionDigits(2);
        format->setMaximumFractionDigits(2);
        icu::UnicodeString text;
        format->format(*zahl, text);
        std::string out;
        text.toUTF8String(out);
        if (!out.empty()) return out;
    }
    return Belegfelder::zahlText(*zahl);
}

std::vector<std::string> sortiert(std::vector<std::string> schluessel, bool zeitlich,
                                  const std::function<double(const std::string&)>& summe) {
    if (zeitlich) {
        const std::string& without = BelegDimension::ohneDatum();
        std::stable_sort(schluessel.begin(), schluessel.end(), [&](const std::string& a, const std::string& b) {
            // The undated key is less than nothing, itself included, and every other key is less
            // than it. This keeps the strict ordering that the sort requires.
            if (a == without || b == without) return b == without && a != without;
            return a < b;  // UTF-8 byte order is code-point order
        });
        return schluessel;
    }
    std::vector<std::pair<double, std::string>> withTotals;
    withTotals.reserve(schluessel.size());
    // Each total is computed once, before sorting, instead of on every comparison. std::move is
    // only a cast here; the string is taken over inside emplace_back, after summe(k) has read it.
    for (auto& k : schluessel) withTotals.emplace_back(summe(k), std::move(k));
    // A total that is not a number (+inf and -inf added) goes last: NaN compares false to
    // everything, which would break the ordering the sort relies on.
    std::stable_sort(withTotals.begin(), withTotals.end(), [](const auto& a, const auto& b) {
        // Two NaN totals compare as equal and so keep their incoming order.
        if (std::isnan(a.first)) return false;
        if (std::isnan(b.first)) return true;
        return a.first > b.first;
    });
    std::vector<std::string> out;
    out.reserve(withTotals.size());
    for (auto& [s, k] : withTotals) out.push_back(std::move(k));
    return out;
}

}  // namespace BelegPivot

}  // namespace kelvane
