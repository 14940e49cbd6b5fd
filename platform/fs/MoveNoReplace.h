// A move that never replaces an existing file: within one file system a rename that fails
// on an existing target (a hard link and the removal of the old name where the file system
// refuses the flag); across file systems a copy into a new file (never over an existing
// one), flushed to disk before the source goes.
#pragma once

#include <filesystem>

namespace kelvane::platform {

//! Moves `from` to `to`; 0 on success, else the error number (EEXIST when `to` exists;
//! EXDEV for a folder across file systems).
//! After a failed copy across file systems the partial target is removed and the source kept.
int moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

//! The move as file systems without RENAME_NOREPLACE take it: a hard link at `to` (which
//! fails on an existing target), then the old name removed; 0 or the error number.
int moveByLink(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace kelvane::platform
