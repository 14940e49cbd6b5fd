// Small text rules shared by the store's source files (not part of its interface).
#pragma once

#include <string>
#include <string_view>

namespace kelvane::storetext {

//! Where two tags' names are one: ignoring letter case and by canonical equivalence ("Café" in
//! its composed and its decomposed spelling, "CAFÉ"). Defined beside the tags.
std::string tagKey(std::string_view name);

//! A file name without its last extension: "a.b.pdf" gives "a.b"; "notes" stays.
inline std::string titleOf(const std::string& filename) {
    auto slash = filename.find_last_of('/');
    auto dot = filename.find_last_of('.');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= nameStart) return filename;
    return filename.substr(0, dot);
}

}  // namespace kelvane::storetext
