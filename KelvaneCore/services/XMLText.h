// Text as XML character data, for the writers of Office and other XML files.
#pragma once

#include <string>
#include <string_view>

namespace kelvane {

//! Whether XML 1.0 allows the code point in character data (of the controls only tab, line
//! feed and carriage return; no surrogates, no U+FFFE or U+FFFF).
bool allowedInXml(char32_t c);

//! The text with what XML refuses left out and every byte sequence that is not UTF-8 as
//! U+FFFD, unescaped.
std::string xmlAllowedText(std::string_view text);

//! The UTF-8 text with `&`, `<`, `>` and `"` escaped and what XML refuses left out, so the
//! part stays readable; a byte sequence that is not UTF-8 stands as U+FFFD.
std::string xmlEscaped(std::string_view text);

}  // namespace kelvane
