// Whole-file writes that never leave a half-written file behind: write a temporary file
// in the same folder, flush it to disk, then rename it over the target.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace kelvane::platform {

struct AtomicFile {
    //! Replaces `file` with `contents`; the new file has `mode`. Creates missing parent
    //! folders with 0700. Returns false (and leaves the old file) on any failure.
    static bool write(const std::filesystem::path& file, std::string_view contents, mode_t mode);
    //! The whole file, or nothing when it cannot be read.
    static std::optional<std::string> read(const std::filesystem::path& file);
};

}  // namespace kelvane::platform
