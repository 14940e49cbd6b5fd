// Reading one number out of a short text as people write it in documents and field
// values: grouping separators, a comma or a point as decimal mark, currency signs and
// words around it, a minus in front or behind, an amount in parentheses, and digits of
// Arabic-Indic, Devanagari and fullwidth forms. The one reader of such numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

struct Zahlenleser {
    //! The number in the text; nothing when it holds no digit. `gebiet` is an ICU locale
    //! identifier ("de_AT", "en_US"); it only decides a lone separator followed by exactly
    //! three digits ("1.234"), which without a locale counts as grouping. Pure, thread-safe.
    static std::optional<double> zahl(std::string_view text,
                                      const std::optional<std::string>& gebiet = currentRegion());

    //! A number as a person types it into a cell or a field: a sign or parentheses, digits
    //! with grouping and one decimal mark, at most a currency code or sign before or after.
    //! Nothing when anything else stands in it ("12a34", "1o00", "1e400", "5.5.2024", "abc"),
    //! so that a typo is refused rather than read as another number, and nothing for more
    //! significant digits than a double keeps ("12345678901234567"), which would be stored
    //! as another number.
    static std::optional<double> typed(std::string_view text,
                                       const std::optional<std::string>& gebiet = currentRegion());

    //! A whole number as a person types it into a field, read as `typed` reads it; nothing
    //! for a fraction or a typo `typed` refuses. Every digit is kept (it is not read through
    //! a double); beyond the 64-bit range it is the largest or smallest such number, so that
    //! a bound still applies to it.
    static std::optional<std::int64_t> typedWhole(std::string_view text,
                                                  const std::optional<std::string>& gebiet = currentRegion());

    //! The process's locale, as ICU takes it from the environment (LANG, LC_*).
    static std::string currentRegion();

    //! The locale's decimal separator when it is a single character.
    static std::optional<char32_t> dezimalzeichenVon(const std::string& gebiet);
};

}  // namespace kelvane
