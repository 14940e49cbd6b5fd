// A fixed word for each of a few keys and the key itself for any other: how a name the program
// knows (a JSON type, a part of a prompt) is put in words for people.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace kelvane {

using WordTable = std::initializer_list<std::pair<std::string_view, std::string_view>>;

//! The word `table` gives `key`, else the key as it is.
inline std::string wordFor(std::string_view key, WordTable table) {
    for (const auto& [known, word] : table)
        if (known == key) return std::string(word);
    return std::string(key);
}

}  // namespace kelvane
