// The keyword form of text for the full-text index: in scripts written without spaces
// (CJK, Thai) every character becomes a word of its own, so the index's tokenizer can
// find it. Titles, texts and queries all pass through `fuerIndex` on their way in.
#pragma once

#include <string>
#include <string_view>

namespace kelvane {

struct Stichwortform {
    //! Unchanged without space-free characters; otherwise each character whose first
    //! scalar is space-free is surrounded by one space on each side (nothing collapsed).
    static std::string fuerIndex(std::string_view utf8);
    //! Whether the text holds at least one scalar of a space-free script.
    static bool betrifft(std::string_view utf8);
    //! `fuerIndex` with runs of U+0020 collapsed and leading/trailing ones removed.
    static std::string alsWortfolge(std::string_view utf8);
};

}  // namespace kelvane
