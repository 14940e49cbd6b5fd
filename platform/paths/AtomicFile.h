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

//! An outside file opened for reading in pieces, as `AtomicFile::read` opens one: close-on-exec
//! and never waiting for a pipe's writer. What it is and how large is told by the opened file,
//! not by its name, so nothing swapped in at the name after a look is read in its place.
class OpenedFile {
public:
    //! The opened file, or nothing with errno.
    static std::optional<OpenedFile> open(const std::filesystem::path& file);
    OpenedFile(OpenedFile&& other) noexcept;
    OpenedFile& operator=(OpenedFile&& other) noexcept;
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    ~OpenedFile();

    //! A regular file (not a pipe, socket, device or folder).
    bool regular() const { return regular_; }
    //! A regular file's size as it was opened; 0 for any other kind.
    std::uint64_t size() const { return size_; }
    //! Up to `count` bytes from `offset` into `into` (a regular file); 0 at the end, nothing
    //! with errno on a failure.
    std::optional<std::size_t> readAt(std::uint64_t offset, char* into, std::size_t count) const;
    //! A regular file's bytes to its end when they are at most `limit`, else nothing with
    //! errno EFBIG (EINVAL for another kind of file, the system's on a failed read).
    std::optional<std::string> whole(std::uint64_t limit) const;

private:
    explicit OpenedFile(int fd, bool regular, std::uint64_t size) : fd_(fd), regular_(regular), size_(size) {}
    int fd_ = -1;
    bool regular_ = false;
    std::uint64_t size_ = 0;
};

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
