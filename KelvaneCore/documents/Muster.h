// ICU regular expressions over UTF-16 text, for the document readers of this folder.
// Positions and lengths are UTF-16 code units, as the readers' distance rules count them.
// A pattern that does not compile is simply absent; callers treat it as one without matches.
#pragma once

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct Muster {
    //! One match: the whole range and each group's range (absent when it took no part).
    struct Hit {
        struct Bereich {
            std::int32_t start = 0;
            std::int32_t ende = 0;
            std::int32_t length() const { return ende - start; }
        };
        Bereich ganz;
        std::vector<std::optional<Bereich>> gruppen;  //!< index 0 is group 1
        //! The group's range, when group `n` (from 1) took part.
        std::optional<Bereich> gruppe(int n) const {
            if (n < 1 || static_cast<std::size_t>(n) > gruppen.size()) return std::nullopt;
            return gruppen[static_cast<std::size_t>(n - 1)];
        }
    };

    //! The compiled pattern, or nothing when it does not compile. `flags` are UREGEX_*.
    static std::unique_ptr<icu::RegexPattern> compile(std::string_view muster, std::uint32_t flags = 0);

    //! Every match in text order.
    static std::vector<Hit> alle(const icu::RegexPattern* muster, const icu::UnicodeString& text);
    //! The first match.
    static std::optional<Hit> first(const icu::RegexPattern* muster, const icu::UnicodeString& text);

    //! Every match replaced by `replacement` taken literally (no group references).
    static icu::UnicodeString replaceAll(const icu::RegexPattern* muster, const icu::UnicodeString& text,
                                         const icu::UnicodeString& replacement);

    static icu::UnicodeString utf16(std::string_view utf8);
    static std::string utf8(const icu::UnicodeString& text);
    //! The UTF-8 text of a range.
    static std::string utf8(const icu::UnicodeString& text, Hit::Bereich bereich);
    //! The UTF-8 text of group `n`, or nothing when it took no part.
    static std::optional<std::string> gruppe(const icu::UnicodeString& text, const Hit& hit, int n);
};

}  // namespace kelvane
