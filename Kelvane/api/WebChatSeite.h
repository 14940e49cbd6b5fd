// The question page: one self-contained HTML document (styles and script inline) in the
// page language picked per request, with its interface texts and the start slug filled in.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

struct WebChatSeite {
    static constexpr std::array<std::string_view, 22> sprachen = {"ar", "da", "de", "en", "es", "fi", "fr", "hi",
                                                                  "id", "it", "ja", "ko", "ms", "nb", "nl", "pl",
                                                                  "pt", "sv", "th", "tr", "vi", "zh"};
    //! The first language the page has texts in: "lang" first, then "Accept-Language" in the
    //! order written, then the program's language, else "en".
    static std::string sprache(const std::optional<std::string>& erzwungen,
                               const std::optional<std::string>& acceptLanguage);
    //! The 22 interface texts in the language; English where a translation is missing.
    static std::map<std::string, std::string> texte(const std::string& sprache);
    static std::string html(const std::string& sprache, const std::optional<std::string>& startSlug);
    //! The template with its five placeholders.
    static std::string_view vorlage();
};

}  // namespace kelvane
