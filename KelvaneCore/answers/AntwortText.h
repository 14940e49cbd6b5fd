// Unicode helpers shared by the answer records and chat commands: the character classes
// the platform's string functions use (white space, space separators, line breaks),
// trimming, lower-casing and counting user-perceived characters. All pure, all UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct AntwortText {
    //! Unicode White_Space: blanks, tabs and every line break.
    static bool isWhitespace(char32_t c);
    //! Space separators (Zs) and the tab, but no line break.
    static bool isSpaceOrTab(char32_t c);
    //! Line feed, carriage return, next line, line separator, paragraph separator.
    static bool isLineBreak(char32_t c);

    //! Trims spaces and tabs (not line breaks) at both ends.
    static std::string_view trimSpaces(std::string_view text);
    //! Whether any character of the text is white space or a line break.
    static bool containsWhitespace(std::string_view text);

    //! Locale-independent full lower-casing.
    static std::string lowercased(std::string_view text);
    //! The text up to its `count`-th user-perceived character (all of it when shorter).
    static std::string_view prefixCharacters(std::string_view text, std::size_t count);
    //! Whether the text begins with `prefix` and the character after it does not attach
    //! to the prefix's last character (so "|" followed by a combining mark is no pipe).
    static bool beginsWith(std::string_view text, std::string_view prefix);

    //! The lines of a text, split at every line break; an empty text gives one empty line.
    static std::vector<std::string_view> lines(std::string_view text);
};

}  // namespace kelvane
