// Counting text the way a user sees it: user-perceived characters (grapheme clusters).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvane {

//! Number of grapheme clusters in UTF-8 text (ICU character break rules).
std::size_t graphemeCount(std::string_view utf8);

//! Whether the code point starting at `utf8[offset]` extends the character before it
//! (combining mark, zero-width joiner, spacing mark), so that the two form one character.
bool extendsPreviousCharacter(std::string_view utf8, std::size_t offset);

}  // namespace kelvane
