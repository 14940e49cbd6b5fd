// The 22 content languages of the built-in prompts, document types and demo texts, and
// the rule that picks the current one from the process's language settings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class AppLanguage {
public:
    //! The cases in the order every walk over all languages uses.
    enum Code : std::uint8_t { en, de, es, pt, tr, fr, it, pl, nl, sv, da, nb, fi, zh, ja, hi, ar, vi, id, ko, th, ms };
    static constexpr std::size_t count = 22;

    constexpr AppLanguage(Code code) : code_(code) {}
    constexpr Code code() const { return code_; }
    constexpr std::size_t index() const { return code_; }

    //! The case whose code equals `raw` exactly (case-sensitive), else nothing.
    static std::optional<AppLanguage> fromRawValue(std::string_view raw);
    //! The two-letter code.
    std::string_view rawValue() const;
    //! The language's own name for itself (never translated).
    std::string_view displayName() const;
    //! False for en and de only.
    bool isMachineTranslated() const { return code_ != en && code_ != de; }

    static const std::array<AppLanguage, count>& allCases();

    //! The first preferred localisation whose first two characters, lower-cased, name a
    //! case; en when none does. Worked out anew at every call.
    static AppLanguage current();
    //! The same rule over an explicit list.
    static AppLanguage fromPreferredLocalizations(const std::vector<std::string>& localizations);
    //! The process's preferred localisations: the first entry of LANGUAGE's colon list,
    //! then LC_ALL, LC_MESSAGES and LANG, each only when set and not empty.
    static std::vector<std::string> preferredLocalizations();

    friend constexpr bool operator==(AppLanguage a, AppLanguage b) { return a.code_ == b.code_; }
    friend constexpr bool operator==(AppLanguage a, Code b) { return a.code_ == b; }

private:
    Code code_;
};

}  // namespace kelvane

template <>
struct std::hash<kelvane::AppLanguage> {
    std::size_t operator()(kelvane::AppLanguage language) const noexcept {
        return std::hash<std::string_view>()(language.rawValue());
    }
};
