#include "platform/paths/AtomicFile.h"

#include "platform/paths/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <utility>

namespace kelvane::platform {

int AtomicFile::createNew(const std::filesystem::path& file, mode_t mode) {
    // An empty folder may be tidied away by another part of the program (the launch's
    // clean-up of stored files) just after it was made here: made again, a few times.
    for (int attempt = 0;; ++attempt) {
        try {
            if (file.has_parent_path()) Paths::createPrivateDirectories(file.parent_path());
        } catch (const std::filesystem::filesystem_error& e) {
            errno = e.code().value();
            return -1;
        } catch (const std::exception&) {
            errno = EIO;
            return -1;
        }
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != ENOENT || attempt == 7) return fd;
    }
}

bool AtomicFile::write(const std::filesystem::path& file, std::string_view contents, mode_t mode) {
    std::random_device rd;
    const std::string suffix = ".tmp-" + std::to_string(rd()) + std::to_string(::getpid());
    // A name as long as the file system takes still has a sibling: its start, cut to make room.
    std::string name = file.filename().string();
    if (name.size() + suffix.size() > 255) name.resize(255 - suffix.size());
    std::string temp = (file.parent_path() / (name + suffix)).string();
    int fd = createNew(temp, mode);
    if (fd < 0) return false;
    ::fchmod(fd, mode);  // the umask must not widen or narrow what the caller asked for
    const char* data = contents.data();
    size_t left = contents.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), file.c_str()) != 0) ok = false;
    if (!ok) {
        // The caller may say why: the cause of the failure, not of the cleanup.
        const int cause = errno;
        ::unlink(temp.c_str());
        errno = cause;
    }
    return ok;
}

std::optional<std::string> AtomicFile::read(const std::filesystem::path& file) {
    return read(file, UINT64_MAX);
}

namespace {

// The descriptor reading `file`, or -1 with errno.
int openForReading(const std::filesystem::path& file) {
    // Not std::ifstream: it cannot open close-on-exec, and a program started meanwhile
    // would inherit the descriptor. Without waiting: a pipe that no program writes into would
    // hold the open for ever; it reads as empty instead, and one being written is read as sent.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    if (const int flags = ::fcntl(fd, F_GETFL); flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        const int cause = errno;
        ::close(fd);
        errno = cause;
        return -1;
    }
    return fd;
}

}  // namespace

std::optional<OpenedFile> OpenedFile::open(const std::filesystem::path& file) {
    const int fd = openForReading(file);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int cause = errno;
        ::close(fd);
        errno = cause;
        return std::nullopt;
    }
    const bool regular = S_ISREG(st.st_mode);
    return OpenedFile(fd, regular, regular && st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0);
}

OpenedFile::OpenedFile(OpenedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), regular_(other.regular_), size_(other.size_) {}

OpenedFile& OpenedFile::operator=(OpenedFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        regular_ = other.regular_;
        size_ = other.size_;
    }
    return *this;
}

OpenedFile::~OpenedFile() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::size_t> OpenedFile::readAt(std::uint64_t offset, char* into, std::size_t count) const {
    for (;;) {
        const ssize_t n = ::pread(fd_, into, count, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR) return std::nullopt;
    }
}

std::optional<std::string> OpenedFile::whole(std::uint64_t limit) const {
    if (!regular_) {
        errno = EINVAL;
        return std::nullopt;
    }
    if (size_ > limit) {
        errno = EFBIG;
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(size_), '\0');
    std::size_t taken = 0;
    for (;;) {
        // One byte past the bound tells a file grown since it was opened.
        if (taken == bytes.size())
            bytes.resize(taken + (taken < limit ? std::min<std::uint64_t>(65536, limit - taken) : 1));
        const auto n = readAt(taken, bytes.data() + taken, bytes.size() - taken);
        if (!n) return std::nullopt;
        if (*n == 0) break;
        taken += *n;
        if (taken > limit) {
            errno = EFBIG;
            return std::nullopt;
        }
    }
    bytes.resize(taken);
    return bytes;
}

namespace {

template <typename Bytes>
std::optional<Bytes> readUpTo(const std::filesystem::path& file, std::uint64_t limit) {
    int fd = openForReading(file);
    if (fd < 0) return std::nullopt;
    Bytes contents;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && st.st_size > 0) {
        if (static_cast<std::uint64_t>(st.st_size) > limit) {
            ::close(fd);
            errno = EFBIG;
            return std::nullopt;
        }
        contents.reserve(static_cast<std::size_t>(st.st_size));
    } else if (!regular && limit <= AtomicFile::maximumDocumentBytes) {
        // A stream tells no size: room for the bound and one byte more, taken by the pages
        // as they fill, so the bytes are never copied while it grows.
        contents.reserve(static_cast<std::size_t>(limit) + 1);
    }
    char buffer[65536];
    for (;;) {
        // One byte past the bound tells that it was passed; nothing further is taken.
        const std::uint64_t room = limit - contents.size();
        ssize_t n = ::read(fd, buffer, room < sizeof buffer ? room + 1 : sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int cause = errno;
            ::close(fd);
            errno = cause;
            return std::nullopt;
        }
        if (n == 0) break;
        if (static_cast<std::uint64_t>(n) > limit - contents.size()) {
            ::close(fd);
            errno = EFBIG;
            return std::nullopt;
        }
        contents.insert(contents.end(), buffer, buffer + n);
    }
    ::close(fd);
    return contents;
}

}  // namespace

std::optional<std::string> AtomicFile::read(const std::filesystem::path& file, std::uint64_t limit) {
    return readUpTo<std::string>(file, limit);
}

std::optional<std::vector<std::uint8_t>> AtomicFile::readBytes(const std::filesystem::path& file, std::uint64_t limit) {
    return readUpTo<std::vector<std::uint8_t>>(file, limit);
}

std::optional<std::string> AtomicFile::readPrefix(const std::filesystem::path& file, std::uint64_t count) {
    const int fd = openForReading(file);
    if (fd < 0) return std::nullopt;
    std::string contents;
    char buffer[65536];
    while (contents.size() < count) {
        const std::uint64_t room = count - contents.size();
        const ssize_t n = ::read(fd, buffer, room < sizeof buffer ? room : sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int cause = errno;
            ::close(fd);
            errno = cause;
            return std::nullopt;
        }
        if (n == 0) break;
        contents.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return contents;
}

}  // namespace kelvane::platform
