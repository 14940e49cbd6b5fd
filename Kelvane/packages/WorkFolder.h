// The private work folders of package operations: "<prefix><UUID>" made with mode 0700.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::ProjectArchive {

//! A new 0700 folder "<prefix><upper-case UUID>" in `base` (made when missing). Throws
//! KBStoreError::sqlError when it cannot be made.
std::filesystem::path makeWorkFolder(const std::filesystem::path& base, std::string_view prefix);

//! The system's temporary folder.
std::filesystem::path systemTemporaryFolder();

//! The whole file, or nothing (errno says why; EFBIG when it has more than `limit` bytes).
std::optional<Data> readWholeFile(const std::filesystem::path& file, std::uint64_t limit = UINT64_MAX);

//! A file-system failure as a sentence: "“name” <what> (<reason>)."
std::string fileProblem(const std::filesystem::path& file, std::string_view what, const std::string& reason);

}  // namespace kelvane::ProjectArchive
