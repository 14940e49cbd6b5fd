/*
 * Forces Latin digits in two ways: by setting the numbering keyword on ICU locales before anything
 * is formatted, and by rewriting digits in text that is already formatted.
 */
#include "KelvaneCore/services/DisplayLocale.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kelvane::displayLocale {

namespace {

void withLatinDigits(icu::Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    locale.setKeywordValue("numbers", "latn", status);
}

}  // namespace

void install() {
    icu::Locale current = icu::Locale::getDefault();
    // Works on a copy, because getDefault hands out a const reference; the default changes only
    // through setDefault.
    withLatinDigits(current);
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(current, status);
}

icu::Locale of(const std::string& name) {
    icu::Locale locale = name.empty() ? icu::Locale::getDefault() : icu::Locale(name.c_str());
    withLatinDigits(locale);
    return locale;
}

std::string latinDigits(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    for (std::int32_t at = 0; at < length;) {
        const std::int32_t start = at;
        UChar32 c = 0;
        // Moves `at` past one code point and makes c negative for malformed UTF-8, whose bytes the
        // last branch then copies unchanged.
        U8_NEXT(bytes, at, length, c);
        if (c == 0x066B) {  // Arabic decimal separator
            out += '.';
        } else if (c == 0x066C) {  // Arabic thousands separator
            out += ',';
        } else if (c > 0x7F && c >= 0 && u_charType(c) == U_DECIMAL_DIGIT_NUMBER) {
            // U+0663, for instance, has digit value 3 and becomes '3'.
            out += static_cast<char>('0' + u_charDigitValue(c));
        } else {
            out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
        }
    }
    return out;
}

}  // namespace kelvane::displayLocale
