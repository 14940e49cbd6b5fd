// The significant words of a text: words long enough to mean something in their script
// (four characters in Latin and Cyrillic scripts, two in the others, where one character
// often is a word), without the stop words of the 22 content languages.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace kelvane {

struct Kennwoerter {
    //! The candidate keywords, lower case, in text order with repeats.
    static std::vector<std::string> woerter(std::string_view text);

    //! The candidate keywords that are no stop words and hold at least one letter.
    static std::unordered_set<std::string> unterscheidend(std::string_view text);
};

}  // namespace kelvane
