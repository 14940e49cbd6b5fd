// Small text rules shared by the store's source files (not part of its interface).
#pragma once

#include <string>
#include <string_view>

namespace kelvane::storetext {

//! A file name without its last extension: "a.b.pdf" gives "a.b"; "notes" stays.
inline std::string titleOf(const std::string& filename) {
    auto slash = filename.find_last_of('/');
    auto dot = filename.find_last_of('.');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= nameStart) return filename;
    return filename.substr(0, dot);
}

//! The condition under which an insert of a store's row into the main file takes place: the
//! store is still there (its id bound second). Tested in the statement itself, so a store
//! another client deletes cannot go between the test and the write.
inline constexpr const char* storeRowPresent = "EXISTS (SELECT 1 FROM projects WHERE id = ?2)";

//! The condition under which a document or folder is written into a folder: none (the top
//! level) or a folder of the store that is still there. `folder` and `project` are the
//! numbers of their bound parameters. Tested in the write itself, so a folder deleted
//! meanwhile never ends up named by a row.
inline std::string folderRowPresent(int folder, const std::string& projectColumn) {
    const std::string f = "?" + std::to_string(folder);
    return "(" + f + " IS NULL OR EXISTS (SELECT 1 FROM kb_folders WHERE id = " + f +
           " AND project_id = " + projectColumn + "))";
}

//! The id the chats over every store are kept under: it names no store's row.
inline constexpr std::string_view everyStoreId = "all-projects";

}  // namespace kelvane::storetext
