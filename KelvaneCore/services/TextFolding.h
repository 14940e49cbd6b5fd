// The Unicode text comparisons of the document types: locale-independent lower-casing,
// canonical composition (NFC, so that canonically equivalent texts compare equal) and
// trimming of Unicode white space and line breaks. Built on ICU.
#pragma once

#include <string>
#include <string_view>

namespace kelvane::textFolding {

//! Unicode default lower-casing (root locale, full mappings).
std::string lowercased(std::string_view utf8);
//! Only A–Z lower-cased, every other byte kept: for protocol words (header names, media
//! types, charset names, extensions, language codes) that ignore ASCII case alone.
std::string asciiLowercased(std::string_view text);
//! Canonical composition; text that is not valid UTF-8 comes back as ICU repaired it.
std::string nfc(std::string_view utf8);
//! Lower-cased, then composed: the form in which keywords and texts are compared.
std::string folded(std::string_view utf8);
//! Case-folded (Unicode full folding, so "ß" and "SS" meet), then composed: the one form in
//! which a model's value is compared with its document's text.
std::string caseFolded(std::string_view utf8);
//! Whether two texts are canonically equivalent.
bool canonicallyEqual(std::string_view a, std::string_view b);

}  // namespace kelvane::textFolding
