/*
 * Walks the numeric entries of /proc, and for each process the numeric entries of its fd folder,
 * matching open files by device and inode. A match counts once its fdinfo shows a writing access
 * mode. Processes or descriptors that vanish during the walk are skipped.
 */
#include "platform/fs/OpenForWriting.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>

namespace kelvane::platform {

namespace {

// Keeps process ids and descriptor numbers, and drops ".", ".." and names such as "self".
bool isNumber(const char* name) {
    if (!*name) return false;
    for (; *name; ++name)
        if (!std::isdigit(static_cast<unsigned char>(*name))) return false;
    return true;
}

// The access mode in the "flags:" line (octal) of a descriptor's fdinfo; false when unreadable.
bool openedForWriting(int fdinfo, const char* descriptor) {
    const int fd = ::openat(fdinfo, descriptor, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return false;
    text[got] = '\0';
    const std::string info(text);
    const auto at = info.find("flags:");
    if (at == std::string::npos) return false;
    // strtol skips the blanks after the colon and stops at the line end. For "0100002" the access
    // bits are 2, O_RDWR, so the file counts; 0100000 leaves O_RDONLY.
    const long flags = std::strtol(info.c_str() + at + 6, nullptr, 8);
    return (flags & O_ACCMODE) != O_RDONLY;
}

}  // namespace

std::set<FileKey> filesOpenForWriting(const std::set<FileKey>& wanted) {
    std::set<FileKey> found;
    if (wanted.empty()) return found;
    DIR* processes = ::opendir("/proc");
    if (!processes) return found;
    while (const dirent* process = ::readdir(processes)) {
        if (!isNumber(process->d_name)) continue;
        const std::string base = std::string("/proc/") + process->d_name;
        const int fds = ::open((base + "/fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fds < 0) continue;  // gone, or another user's
        const int fdinfo = ::open((base + "/fdinfo").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // fdopendir takes over the descriptor it gets and closedir closes it, so the listing runs
        // on a duplicate while `fds` stays usable for fstatat.
        const int copy = fdinfo < 0 ? -1 : ::dup(fds);
        DIR* list = copy < 0 ? nullptr : ::fdopendir(copy);
        if (!list && copy >= 0) ::close(copy);
        if (list) {
            while (const dirent* descriptor = ::readdir(list)) {
                if (!isNumber(descriptor->d_name)) continue;
                struct stat st {};
                // The descriptor's link leads to the open file itself, also when it was renamed.
                if (::fstatat(fds, descriptor->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
                const FileKey key{st.st_dev, st.st_ino};
                // Checked before fdinfo is read, so unwanted files and those already found cost no
                // further open.
                if (!wanted.contains(key) || found.contains(key)) continue;
                if (openedForWriting(fdinfo, descriptor->d_name)) found.insert(key);
            }
            ::closedir(list);
        }
        if (fdinfo >= 0) ::close(fdinfo);
        ::close(fds);
    }
    ::closedir(processes);
    return found;
}

}  // namespace kelvane::platform
