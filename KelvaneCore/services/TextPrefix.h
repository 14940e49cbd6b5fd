// Cutting text after a number of user-perceived characters, and telling valid UTF-8
// from bytes that are not text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvane {

//! The first `count` grapheme clusters of UTF-8 text (all of it when shorter).
std::string prefixCharacters(std::string_view utf8, std::size_t count);
//! Whether the bytes are well-formed UTF-8.
bool isValidUTF8(std::string_view bytes);

}  // namespace kelvane
