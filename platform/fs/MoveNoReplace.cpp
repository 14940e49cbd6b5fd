/*
 * Tries an atomic rename first and picks a fallback by its error number: a hard link where the
 * flag is refused, a byte copy where the two paths lie on different file systems. In both
 * fallbacks the new name is made by a call that fails on an existing one, and the old name goes
 * last.
 */
#include "platform/fs/MoveNoReplace.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace kelvane::platform {

namespace {

// Returns 0 or an errno value, saved before the clean-up calls that could overwrite it.
int copyAcross(const std::filesystem::path& from, const std::filesystem::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat st {};
    const bool statted = ::fstat(in, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        // Folders are not copied across file systems.
        const int error = statted ? EXDEV : errno;
        ::close(in);
        return error;
    }
    // O_EXCL makes an existing target fail with EEXIST. From here on the target is this function's
    // own, so only the later failure paths may unlink it.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        return error;
    }
    // The mode a rename would keep: open's is cut by the umask (077 gave a 0640 file 0600).
    int error = ::fchmod(out, st.st_mode & 07777) == 0 ? 0 : errno;
    std::vector<char> buffer(1 << 20);
    while (!error) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        if (got == 0) break;
        ssize_t written = 0;
        // write may take less than asked: after 4096 of 10000 bytes the next call starts at offset
        // 4096 with 5904 left.
        while (written < got) {
            const ssize_t n = ::write(out, buffer.data() + written, static_cast<std::size_t>(got - written));
            if (n < 0) {
                if (errno == EINTR) continue;
                error = errno;
                break;
            }
            written += n;
        }
        if (error) break;
    }
    // The data must be on disk before the source is unlinked, or a crash could lose both copies.
    if (!error && ::fsync(out) != 0) error = errno;
    if (::close(out) != 0 && !error) error = errno;
    ::close(in);
    if (error) {
        ::unlink(to.c_str());
        return error;
    }
    if (::unlink(from.c_str()) != 0) {
        // Both copies would stay; the source is the one the caller still knows.
        error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

}  // namespace

int moveByLink(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    if (::unlink(from.c_str()) != 0) {
        const int error = errno;
        ::unlink(to.c_str());
        return error;
    }
    return 0;
}

int moveNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int error = errno;
    // Some file systems (older network and FUSE ones) refuse the flag itself.
    if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) {
        struct stat st {};
        // Folders cannot be hard-linked, so they keep the rename's error.
        if (::lstat(from.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return moveByLink(from, to);
        return error;
    }
    if (error != EXDEV) return error;
    return copyAcross(from, to);
}

}  // namespace kelvane::platform
