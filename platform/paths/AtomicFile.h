// Whole-file writes that never leave a half-written file behind: write a temporary file
// in the same folder, flush it to disk, then rename it over the target.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <sys/types.h>

namespace kelvane::platform {

struct AtomicFile {
    //! Replaces `file` with `contents`; the new file has `mode`. Creates missing parent
    //! folders with 0700. Returns false (and leaves the old file) on any failure.
    static bool write(const std::filesystem::path& file, std::string_view contents, mode_t mode);
    //! Opens `file`, which must not exist yet, for writing with `mode` (O_EXCL), making its
    //! missing parent folders with 0700; a folder removed by someone else between its making
    //! and the opening is made again. The descriptor, or -1 with errno.
    static int createNew(const std::filesystem::path& file, mode_t mode);
    //! The whole file, or nothing when it cannot be read.
    static std::optional<std::string> read(const std::filesystem::path& file);

    //! The largest file read into memory whole as a document (a PDF, a picture, a mail, a
    //! text to be read): readers of outside files refuse a larger one before reading it.
    static constexpr std::uint64_t maximumDocumentBytes = 250'000'000;
    //! The whole file when it holds at most `limit` bytes, else nothing with errno EFBIG
    //! (checked before reading, and again while reading a file that grows).
    static std::optional<std::string> read(const std::filesystem::path& file, std::uint64_t limit);
    //! The same as bytes.
    static std::optional<std::vector<std::uint8_t>> readBytes(const std::filesystem::path& file, std::uint64_t limit);
    //! The first `count` bytes of `file`, or all of a shorter one: for a reader that looks at
    //! a file's start or takes no more than its budget of a file of any size.
    static std::optional<std::string> readPrefix(const std::filesystem::path& file, std::uint64_t count);
};

}  // namespace kelvane::platform
