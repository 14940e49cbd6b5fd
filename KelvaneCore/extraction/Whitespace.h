// Trimming as the extraction readers need it: white space in the Unicode sense, with or
// without line ends. One place, so that every reader trims the same characters.
#pragma once

#include <unicode/umachine.h>

#include <string>
#include <string_view>

namespace kelvane {

struct Whitespace {
    //! Without spaces, tabs and other space characters at both ends; line ends stay.
    static std::string trimmedSpaces(std::string_view utf8);
    //! Without the characters `strip` accepts at both ends (for the readers whose rules name
    //! their own set); a byte that is not UTF-8 ends the trimming there.
    static std::string trimmedWhitespace(std::string_view utf8, bool (*strip)(UChar32));
    //! Whether the text is empty or white space and line ends only.
    static bool istLeer(std::string_view utf8);

    Whitespace() = delete;
};

}  // namespace kelvane
