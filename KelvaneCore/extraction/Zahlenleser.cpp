#include "KelvaneCore/extraction/Zahlenleser.h"

#include "KelvaneCore/extraction/ScalarReader.h"

#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <charconv>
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

}  // namespace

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
    return negativ ? -wert : wert;
}

}  // namespace kelvane
