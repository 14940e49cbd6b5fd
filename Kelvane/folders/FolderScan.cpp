/*
 * Reads a folder tree through open directory descriptors and reports what a store may take from
 * it. scanFolder opens the root and hands the descriptor to walk, which fills one FolderScan by
 * recursion; scanDirectories does the same through walkDirectories but collects relative directory
 * names only. Entries are examined relative to their open parent and no link below the root is
 * followed. A failed system call leaves the entry out instead of throwing.
 */
#include "Kelvane/folders/FolderScan.h"

#include "Kelvane/knowledge/ImportFiles.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/processing/DocumentTexts.h"
#include "KelvaneCore/services/GivenName.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kelvane {

namespace {

// Of what lies under a name (never followed through a link), a scan takes regular files only.
bool takenAsFile(const struct stat& st) {
    return S_ISREG(st.st_mode);
}

Date modifiedOf(const struct stat& st) {
    using namespace std::chrono;
    // Both parts are added before the cast, so fractions of a second survive as far as Date can
    // hold them.
    const auto since = seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec);
    return Date(duration_cast<Date::duration>(since));
}

std::optional<Date> bornOf(int directory, const char* name) {
    struct statx sx {};
    // statx may succeed without knowing a birth time, so the returned mask is checked too;
    // otherwise a zeroed field would read as a birth in 1970.
    if (::statx(directory, name, AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME))
        return std::nullopt;
    using namespace std::chrono;
    return Date(duration_cast<Date::duration>(seconds(sx.stx_btime.tv_sec) + nanoseconds(sx.stx_btime.tv_nsec)));
}

// Walks one directory opened as `fd` (taken over), depth first in directory order.
void walk(int fd, const fs::path& directory, FolderScan& scan) {
    // Once fdopendir succeeds the stream owns `fd` and closedir releases both, so `fd` is closed
    // by hand only on failure.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        // Hidden names, among them ".DS_Store" and the "._" companions.
        if (KnowledgeBaseManager::hiddenOnDisk(name)) continue;
        struct stat st {};
        // The link itself is described, not its target, so a link is neither directory nor regular
        // file and drops out further down. An entry that vanished since readdir is skipped.
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const fs::path url = directory / name;
        // Tested before the directory branch, so a blank folder is noted but not entered.
        if ((S_ISDIR(st.st_mode) || S_ISREG(st.st_mode)) && givenname::isBlank(name)) {
            scan.blankNames.push_back(url);
            if (S_ISREG(st.st_mode))
                scan.blankFiles.push_back({url, url.lexically_normal().string(), static_cast<std::int64_t>(st.st_ino),
                                           static_cast<std::int64_t>(st.st_size), modifiedOf(st),
                                           bornOf(::dirfd(dir), name)});
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // A package is one document of its own kind, neither a file nor a folder here.
            if (DocumentTexts::isDocumentPackage(url)) continue;
            // The open fails if the name was replaced by a link or a file since fstatat.
            const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) walk(child, url, scan);
            continue;
        }
        if (!takenAsFile(st)) continue;
        scan.files.push_back({url, url.lexically_normal().string(), static_cast<std::int64_t>(st.st_ino),
                              static_cast<std::int64_t>(st.st_size), modifiedOf(st), bornOf(::dirfd(dir), name)});
    }
    ::closedir(dir);
}

void walkDirectories(int fd, const std::string& relative, std::vector<std::string>& out) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (!walkedDirectoryName(name)) continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
        // "a" and "b" give "a/b"; at the top level the empty prefix gives "b" without a leading
        // slash.
        const std::string path = relative.empty() ? std::string(name) : relative + "/" + name;
        // Recorded before the descent: parents precede children, and a directory that cannot be
        // opened is still listed.
        out.push_back(path);
        const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) walkDirectories(child, path, out);
    }
    ::closedir(dir);
}

}  // namespace

bool walkedDirectoryName(std::string_view name) {
    // The length 2 is passed because the NUL would otherwise end the literal after "/".
    if (name.empty() || KnowledgeBaseManager::hiddenOnDisk(name) || name.size() > 255 ||
        name.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return false;
    if (givenname::isBlank(name)) return false;
    return !DocumentTexts::isDocumentPackage(fs::path(std::string(name)));
}

std::vector<std::string> scanDirectories(const fs::path& root) {
    std::vector<std::string> out;
    // The root itself may be a link to a directory, as O_NOFOLLOW is not set here.
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) walkDirectories(fd, "", out);
    return out;
}

std::optional<std::int64_t> scannedFileNumber(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !takenAsFile(st)) return std::nullopt;
    return static_cast<std::int64_t>(st.st_ino);
}

FolderScan scanFolder(const fs::path& root) {
    FolderScan scan;
    scan.startedAt = std::chrono::system_clock::now();
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return scan;
    // Tells an empty folder from one that could not be opened.
    scan.rootReadable = true;
    walk(fd, root, scan);
    return scan;
}

}  // namespace kelvane
