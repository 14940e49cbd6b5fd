#include "KelvaneCore/extraction/Zahlenleser.h"

#include "KelvaneCore/extraction/ScalarReader.h"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace kelvane {

namespace {

std::vector<char32_t> scalars(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto s = ScalarReader::lies(text, i);
        out.push_back(s.scalar);
        i += s.length;
    }
    return out;
}

bool isWhitespace(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

// The value of a digit of one of the accepted digit sets, or -1.
int digit(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
    for (char32_t null : {U'\u0660', U'\u06F0', U'\u0966', U'\uFF10'})
        if (c >= null && c <= null + 9) return static_cast<int>(c - null);
    return -1;
}

bool istMinus(char32_t c) {
    return c == U'-' || c == U'\u2013' || c == U'\u2212';
}

// The decimal separator of the normalised text (digits, '.', ',', 'D'); 0 for none.
char dezimalzeichen(const std::string& n, const std::optional<std::string>& gebiet) {
    if (n.find('D') != std::string::npos) return 'D';
    const auto lastDot = n.rfind('.');
    const auto lastComma = n.rfind(',');
    if (lastDot != std::string::npos && lastComma != std::string::npos) return lastDot > lastComma ? '.' : ',';
    const char s = lastDot != std::string::npos ? '.' : ',';
    const auto position = n.find(s);
    if (position == std::string::npos || position != n.rfind(s)) return 0;

    const std::size_t danach = n.size() - position - 1;
    const std::string_view davor(n.data(), position);
    if (danach != 3 || davor.size() > 3 || davor == "0") return s;

    // One group of 1 to 3 digits, the separator, three digits: "1.234" is a thousand in
    // German and one point two three four in English; only the locale can tell.
    if (!gebiet) return 0;
    const auto d = Zahlenleser::dezimalzeichenVon(*gebiet);
    return d && *d == static_cast<char32_t>(s) ? s : 0;
}

bool isGrouping(char32_t c) {
    return c == U'\'' || c == U'\u2019' || c == U' ' || c == U'\u00A0' || c == U'\u202F' || c == U'\u2009' ||
           c == U'\u066C';
}

bool isPoint(char32_t c) {
    return c == U'.' || c == U'\uFF0E';
}

bool isComma(char32_t c) {
    return c == U',' || c == U'\uFF0C';
}

// A currency at one end: a sign ("€", "$") or a code of three capitals ("EUR").
std::size_t currencyLength(const std::vector<char32_t>& s, std::size_t from, std::size_t to, bool atStart) {
    if (from == to) return 0;
    const char32_t edge = atStart ? s[from] : s[to - 1];
    if (u_charType(static_cast<UChar32>(edge)) == U_CURRENCY_SYMBOL) return 1;
    if (to - from < 3) return 0;
    const std::size_t first = atStart ? from : to - 3;
    for (std::size_t i = first; i < first + 3; ++i)
        if (s[i] < U'A' || s[i] > U'Z') return 0;
    // "EUR12" and "12EUR" too, but not a fourth letter.
    const std::size_t next = atStart ? first + 3 : first;
    if (atStart ? next < to && u_isalpha(static_cast<UChar32>(s[next]))
                : next > from && u_isalpha(static_cast<UChar32>(s[next - 1])))
        return 0;
    return 3;
}

// Digits and separators only, with the groups of a grouping separator three digits long.
bool wellFormedDigits(const std::vector<char32_t>& s, std::size_t from, std::size_t to) {
    if (from == to || digit(s[from]) < 0 || digit(s[to - 1]) < 0) return false;
    int points = 0, commas = 0;
    std::size_t lastPoint = 0, lastComma = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (digit(s[i]) >= 0) continue;
        if (isPoint(s[i])) {
            ++points;
            lastPoint = i;
        } else if (isComma(s[i]) || s[i] == U'\u066B') {
            ++commas;
            lastComma = i;
        } else if (!isGrouping(s[i])) {
            return false;
        }
        if (i + 1 < to && digit(s[i + 1]) < 0) return false;  // two separators in a row
    }
    // The decimal mark: the later of both kinds, or a kind that stands once.
    std::optional<std::size_t> decimal;
    if (points && commas) {
        decimal = std::max(lastPoint, lastComma);
        if ((decimal == lastPoint ? points : commas) > 1) return false;
    } else if (points == 1) {
        decimal = lastPoint;
    } else if (commas == 1) {
        decimal = lastComma;
    }
    // Every group before the decimal mark after the first holds three digits; with a lone
    // separator that may be either, the digits after it are the fraction.
    const bool loneMark = decimal && points + commas == 1;
    const std::size_t integerEnd = decimal ? *decimal : to;
    std::size_t group = 0;
    bool first = true;
    for (std::size_t i = from; i < integerEnd; ++i) {
        if (digit(s[i]) >= 0) {
            ++group;
            continue;
        }
        if (first ? group > 3 : group != 3) return false;
        first = false;
        group = 0;
    }
    if (!first && group != 3) return false;
    if (!loneMark && decimal)
        for (std::size_t i = *decimal + 1; i < to; ++i)
            if (digit(s[i]) < 0) return false;  // grouping after the decimal mark
    return true;
}

// A number read: its value and the plain digits it was read from ("1234.5").
struct Reading {
    double value = 0;
    std::string digits;
    bool negative = false;
};

std::optional<Reading> readNumber(std::string_view text, const std::optional<std::string>& gebiet) {
    std::vector<char32_t> s = scalars(text);
    std::size_t anfang = 0, ende = s.size();
    while (anfang < ende && isWhitespace(s[anfang])) ++anfang;
    while (ende > anfang && isWhitespace(s[ende - 1])) --ende;
    if (anfang == ende) return std::nullopt;

    bool negativ = s[anfang] == U'(' && s[ende - 1] == U')';

    std::string n;
    bool digitSeen = false;
    for (std::size_t i = anfang; i < ende; ++i) {
        const char32_t c = s[i];
        if (const int z = digit(c); z >= 0) {
            n.push_back(static_cast<char>('0' + z));
            digitSeen = true;
        } else if (istMinus(c)) {
            if (!digitSeen || i + 1 == ende) negativ = true;
        } else if (!digitSeen) {
            continue;
        } else if (c == U',' || c == U'\uFF0C') {
            n.push_back(',');
        } else if (c == U'\u066B') {
            n.push_back('D');
        } else if (c == U'.' || c == U'\uFF0E') {
            n.push_back('.');
        }
    }
    if (!digitSeen) return std::nullopt;
    while (!n.empty() && (n.back() == '.' || n.back() == ',')) n.pop_back();

    const char d = dezimalzeichen(n, gebiet);
    const auto lastD = d == 0 ? std::string::npos : n.rfind(d);
    std::string f;
    f.reserve(n.size() + 1);
    bool hasDecimalPoint = false;
    for (std::size_t i = 0; i < n.size(); ++i) {
        const char c = n[i];
        if (c >= '0' && c <= '9') {
            f.push_back(c);
            continue;
        }
        const bool decimal = c == 'D' || (c == d && i == lastD);
        if (decimal && !hasDecimalPoint) {
            f.push_back('.');
            hasDecimalPoint = true;
        }
    }
    if (!f.empty() && f.back() == '.') f.pop_back();  // "1." reads as 1

    double wert = 0;
    const auto [ptr, ec] = std::from_chars(f.data(), f.data() + f.size(), wert, std::chars_format::fixed);
    if (ec != std::errc() || ptr != f.data() + f.size()) return std::nullopt;
    return Reading{negativ ? -wert : wert, std::move(f), negativ};
}

// Whether the double keeps every significant digit typed: up to 15 it always does; beyond,
// only when the double printed to as many digits gives them back (12345678901234567 does not).
bool keptExactly(const Reading& g) {
    std::string significant;
    for (const char c : g.digits)
        if (c != '.' && (c != '0' || !significant.empty())) significant.push_back(c);
    while (!significant.empty() && significant.back() == '0') significant.pop_back();
    if (significant.size() <= 15) return true;
    char buffer[64];
    const auto [ende, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(g.value),
                                          std::chars_format::scientific, static_cast<int>(significant.size() - 1));
    if (ec != std::errc()) return false;
    std::string printed;
    for (const char* c = buffer; c != ende && *c != 'e'; ++c)
        if (*c != '.') printed.push_back(*c);
    return printed == significant;
}

// A number as typed, read only when nothing but it stands in the text.
std::optional<Reading> readTyped(std::string_view text, const std::optional<std::string>& gebiet) {
    const std::vector<char32_t> s = scalars(text);
    std::size_t anfang = 0, ende = s.size();
    auto trim = [&] {
        while (anfang < ende && isWhitespace(s[anfang])) ++anfang;
        while (ende > anfang && isWhitespace(s[ende - 1])) --ende;
    };
    trim();
    if (const auto n = currencyLength(s, anfang, ende, true)) {
        anfang += n;
    } else if (const auto m = currencyLength(s, anfang, ende, false)) {
        ende -= m;
    }
    trim();
    if (anfang < ende && s[anfang] == U'(' && s[ende - 1] == U')') {
        ++anfang;
        --ende;
    } else if (anfang < ende && (istMinus(s[anfang]) || s[anfang] == U'+')) {
        ++anfang;
    } else if (anfang < ende && istMinus(s[ende - 1])) {
        --ende;
    }
    trim();
    if (!wellFormedDigits(s, anfang, ende)) return std::nullopt;
    return readNumber(text, gebiet);
}

}  // namespace

std::optional<double> Zahlenleser::typed(std::string_view text, const std::optional<std::string>& gebiet) {
    const auto reading = readTyped(text, gebiet);
    if (!reading || !std::isfinite(reading->value) || !keptExactly(*reading)) return std::nullopt;
    return reading->value;
}

std::optional<std::int64_t> Zahlenleser::typedWhole(std::string_view text, const std::optional<std::string>& gebiet) {
    const auto reading = readTyped(text, gebiet);
    if (!reading) return std::nullopt;
    // Read from the digits, not the double: a whole number keeps every digit in its range.
    const std::string& digits = reading->digits;
    const auto point = std::min(digits.find('.'), digits.size());
    if (digits.find_first_not_of('0', std::min(point + 1, digits.size())) != std::string::npos) return std::nullopt;
    const std::string whole = (reading->negative ? "-" : "") + digits.substr(0, point);
    std::int64_t number = 0;
    const auto [ptr, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), number);
    if (ec == std::errc::result_out_of_range)
        return reading->negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    if (ec != std::errc() || ptr != whole.data() + whole.size()) return std::nullopt;
    return number;
}

std::string Zahlenleser::currentRegion() {
    return icu::Locale::getDefault().getName();
}

std::optional<char32_t> Zahlenleser::dezimalzeichenVon(const std::string& gebiet) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::DecimalFormatSymbols symbols(icu::Locale::createCanonical(gebiet.c_str()), status);
    if (U_FAILURE(status)) return std::nullopt;
    const icu::UnicodeString& chars = symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
    if (chars.countChar32() != 1) return std::nullopt;
    return static_cast<char32_t>(chars.char32At(0));
}

std::optional<double> Zahlenleser::zahl(std::string_view text, const std::optional<std::string>& gebiet) {
    const auto reading = readNumber(text, gebiet);
    if (!reading) return std::nullopt;
    return reading->value;
}

}  // namespace kelvane
