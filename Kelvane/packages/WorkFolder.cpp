/*
 * Picks and creates the folders that package operations work in, and reads whole files under a
 * size limit. The folder functions turn file-system exceptions into KBStoreError sentences built
 * by fileProblem, while readWholeFile throws no error of its own for a failed read and leaves the
 * reason in errno.
 */
#include "Kelvane/packages/WorkFolder.h"

#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace kelvane::ProjectArchive {

namespace fs = std::filesystem;

std::string fileProblem(const fs::path& file, std::string_view what, const std::string& reason) {
    return "“" + file.filename().string() + "” " + std::string(what) + " (" + reason + ").";
}

fs::path plainWorkFolder(const fs::path& given) {
    if (!given.empty()) return given;
    try {
        return platform::Paths::privateWorkFolder();
    } catch (const fs::filesystem_error& e) {
        throw KBStoreError::sqlError(fileProblem(e.path1(), "cannot be created", std::strerror(e.code().value())));
    }
}

fs::path makeWorkFolder(const fs::path& base, platform::TemporaryWork::Kind kind) {
    try {
        return platform::TemporaryWork::newFolder(kind, base);
    } catch (const fs::filesystem_error& e) {
        // The exception may carry no path; `base` then fills the name in the sentence.
        throw KBStoreError::sqlError(
            fileProblem(e.path1().empty() ? base : e.path1(), "cannot be created", std::strerror(e.code().value())));
    }
}

std::optional<Data> readWholeFile(const fs::path& file, std::uint64_t limit) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // errno is set after close, which could overwrite it.
    auto tooLarge = [fd] {
        ::close(fd);
        errno = EFBIG;
        return std::nullopt;
    };
    struct stat info {};
    Data bytes;
    // The reported size serves for an early refusal and the reservation only. A file that reports
    // 0 is still read by the loop, where the limit is checked again. Exactly `limit` bytes are
    // accepted.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        if (static_cast<std::uint64_t>(info.st_size) > limit) return tooLarge();
        bytes.reserve(static_cast<std::size_t>(info.st_size));
    }
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came; trying again loses nothing.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Kept across close so that the caller sees the read's error.
            const int saved = errno;
            ::close(fd);
            errno = saved;
            return std::nullopt;
        }
        if (n == 0) break;
        // The size may have grown since fstat.
        if (bytes.size() + static_cast<std::size_t>(n) > limit) return tooLarge();
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    ::close(fd);
    return bytes;
}

}  // namespace kelvane::ProjectArchive
