// The private work folders of package operations: platform::TemporaryWork folders, made
// with mode 0700.
#pragma once

#include "KelvaneCore/services/Foundation.h"
#include "platform/paths/TemporaryWork.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane::ProjectArchive {

//! Where a plain package's work goes: `given`, else the private folder on disk (a package
//! may be far larger than the runtime folder holds). Throws KBStoreError::sqlError.
std::filesystem::path plainWorkFolder(const std::filesystem::path& given);
//! A new 0700 work folder of `kind` in `base` (made when missing; the private temporary
//! folder when empty). Throws KBStoreError::sqlError when it cannot be made.
std::filesystem::path makeWorkFolder(const std::filesystem::path& base, platform::TemporaryWork::Kind kind);

//! The whole file, or nothing (errno says why; EFBIG when it has more than `limit` bytes).
std::optional<Data> readWholeFile(const std::filesystem::path& file, std::uint64_t limit = UINT64_MAX);

//! A file-system failure as a sentence: "“name” <what> (<reason>)."
std::string fileProblem(const std::filesystem::path& file, std::string_view what, const std::string& reason);

}  // namespace kelvane::ProjectArchive
