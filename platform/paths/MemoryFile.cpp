/*
 * Copies bytes into an anonymous kernel file and owns its descriptor, which is closed exactly once
 * however the object is moved.
 */
#include "platform/paths/MemoryFile.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace kelvane::platform {

std::optional<MemoryFile> MemoryFile::create(std::string_view data) {
    const int fd = ::memfd_create("kelvane-upload", MFD_CLOEXEC);
    if (fd < 0) return std::nullopt;
    // Owns the descriptor from here, so the early return below closes it too.
    MemoryFile file(fd);
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        // A write may take fewer bytes than asked; the loop goes on from there.
        written += static_cast<std::size_t>(n);
    }
    return file;
}

MemoryFile::MemoryFile(MemoryFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

MemoryFile& MemoryFile::operator=(MemoryFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

MemoryFile::~MemoryFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::filesystem::path MemoryFile::path() const {
    // The number of this process, not "self", which in a started program would mean that program's
    // own descriptors.
    return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd_);
}

}  // namespace kelvane::platform
