/*
 * Hands the text to CLD2 as plain text and turns the language found into its code, or into nothing
 * when there is none.
 */
#include "platform/text/LanguageRecognizer.h"

#include <cld2/public/compact_lang_det.h>

#include <climits>

namespace kelvane::platform {

std::optional<std::string> LanguageRecognizer::dominantLanguage(std::string_view utf8) {
    // CLD2 takes the length as an int, which a longer text would overflow.
    if (utf8.empty() || utf8.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    bool reliable = false;
    int validPrefix = 0;
    CLD2::Language language =
        CLD2::DetectLanguageCheckUTF8(utf8.data(), static_cast<int>(utf8.size()), true, &reliable, &validPrefix);
    if (language == CLD2::UNKNOWN_LANGUAGE || language == CLD2::TG_UNKNOWN_LANGUAGE) return std::nullopt;
    const char* code = CLD2::LanguageCode(language);
    if (!code || !*code) return std::nullopt;
    return std::string(code);
}

}  // namespace kelvane::platform
