// A token estimate without a tokenizer, by script: about four characters per token in
// Latin and Cyrillic text, two in Arabic and Indic scripts, one in CJK and Thai.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelvane {

struct Tokenschaetzung {
    //! 0 for the empty text, otherwise at least 1. Characters are grapheme clusters.
    static std::size_t tokens(std::string_view utf8);
};

}  // namespace kelvane
