// What a test runs as another account must lie where that account may go. The checkout, and so
// the build tree and its programs, may sit below a folder only its owner enters: /root, or a home
// folder as Debian 12 makes them (0700).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kelvane::testing {

//! Whether every account may enter `folder` (it and each folder above it searchable by others).
bool othersCanEnter(const std::filesystem::path& folder);

//! A new empty folder (mode 0755) that every account may enter: below the temporary folder when
//! others may enter that, else below /tmp. Empty with `why` set when there is none.
std::optional<std::filesystem::path> makeFolderOthersCanEnter(const std::string& prefix, std::string& why);

struct ProgramCopy {
    std::filesystem::path program;
    //! LD_LIBRARY_PATH to run the copy with: empty when every library it loads is within reach.
    std::string libraryPath;
};

//! `program` copied into `folder` (which others may enter), with the libraries it loads from
//! folders others may not enter copied beside it. Empty with `why` set when that fails.
std::optional<ProgramCopy> copyProgramForOthers(const std::filesystem::path& program,
                                                const std::filesystem::path& folder, std::string& why);

}  // namespace kelvane::testing
