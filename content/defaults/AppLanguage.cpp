/*
 * Translates between a language's enum value, its two-letter code and its own name through one
 * constant table, and picks a language from the environment. current() gathers the locale strings
 * in order of preference and hands them to the matching rule, which takes the first one that
 * starts with a known code. Nothing is cached, so the result follows the environment as it is at
 * the call.
 */
#include "content/defaults/AppLanguage.h"
#include "KelvaneCore/services/TextFolding.h"

#include <cstdlib>

namespace kelvane {
namespace {

struct LanguageInfo {
    std::string_view raw;
    std::string_view name;
};

// Row i must describe the enum value i, as lookups index by the code: "fi" is row 12 and `fi` is
// 12. Reordering only one of the lists would silently swap languages.
constexpr std::array<LanguageInfo, AppLanguage::count> infos = {{
    {"en", "English"},
    {"de", "Deutsch"},
    {"es", "Español"},
    {"pt", "Português"},
    {"tr", "Türkçe"},
    {"fr", "Français"},
    {"it", "Italiano"},
    {"pl", "Polski"},
    {"nl", "Nederlands"},
    {"sv", "Svenska"},
    {"da", "Dansk"},
    {"nb", "Norsk"},
    {"fi", "Suomi"},
    {"zh", "中文"},
    {"ja", "日本語"},
    {"hi", "हिन्दी"},
    {"ar", "العربية"},
    {"vi", "Tiếng Việt"},
    {"id", "Bahasa Indonesia"},
    {"ko", "한국어"},
    {"th", "ไทย"},
    {"ms", "Bahasa Melayu"},
}};

}  // namespace

std::optional<AppLanguage> AppLanguage::fromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < count; ++i)
        if (infos[i].raw == raw) return AppLanguage(static_cast<Code>(i));
    return std::nullopt;
}

std::string_view AppLanguage::rawValue() const {
    return infos[code_].raw;
}

std::string_view AppLanguage::displayName() const {
    return infos[code_].name;
}

const std::array<AppLanguage, AppLanguage::count>& AppLanguage::allCases() {
    static constexpr std::array<AppLanguage, count> cases = {en, de, es, pt, tr, fr, it, pl, nl, sv, da,
                                                             nb, fi, zh, ja, hi, ar, vi, id, ko, th, ms};
    return cases;
}

AppLanguage AppLanguage::fromPreferredLocalizations(const std::vector<std::string>& localizations) {
    // "C.UTF-8" gives "c.", which matches no row, so the next entry is tried; "de_DE.UTF-8" gives
    // "de".
    for (const auto& entry : localizations) {
        // Only the first two bytes are looked at; a multi-byte start can never name a
        // case, so cutting through a character is harmless.
        if (auto language = fromRawValue(textFolding::asciiLowercased(std::string_view(entry).substr(0, 2))))
            return *language;
    }
    return en;
}

std::vector<std::string> AppLanguage::preferredLocalizations() {
    std::vector<std::string> entries;
    if (const char* language = std::getenv("LANGUAGE"); language && *language) {
        std::string_view list(language);
        // "de:en" yields "de", and a list without a colon is taken whole. ":en" yields an empty
        // string, which is skipped.
        std::string first(list.substr(0, list.find(':')));
        if (!first.empty()) entries.push_back(std::move(first));
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name); value && *value) entries.emplace_back(value);
    return entries;
}

AppLanguage AppLanguage::current() {
    return fromPreferredLocalizations(preferredLocalizations());
}

}  // namespace kelvane
