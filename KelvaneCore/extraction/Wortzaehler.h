// Counting the words of a text with ICU's word break rules (dictionary-based for Thai,
// Chinese and Japanese, which are written without spaces). A word is a token that holds
// at least one letter or one numeric character; punctuation and spaces are not words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct Wortzaehler {
    //! The number of words of the text.
    static std::size_t woerter(std::string_view text);

    //! The words of the text in order, as written (repeats kept).
    static std::vector<std::string> tokens(std::string_view text);
};

}  // namespace kelvane
