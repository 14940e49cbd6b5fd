/*
 * Builds argument lists for xdg-email, xdg-open and dbus-send, runs them through Process::run, and
 * moves files into the trash itself with system calls. Nothing is kept between calls. The same
 * path encoding serves file URIs and the trash's info files. Trashing works in a fixed order:
 * choose the trash folder, claim a free name by creating its info file, fill that file, then
 * rename the item; a failure after the claim removes the info file again.
 */
#include "platform/desktop/Desktop.h"
#include "platform/paths/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvane::platform {

std::string Desktop::mailtoURI(const std::string& address) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "mailto:";
    // The byte has to be unsigned: a negative char would give a negative index into `hex`.
    // Non-ASCII text is encoded byte by byte, so "é" becomes "%C3%A9", and "?" becomes "%3F".
    for (unsigned char c : address) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' ||
                     c == '.' || c == '_' || c == '+' || c == '-';
        if (plain) {
            uri.push_back(static_cast<char>(c));
        } else {
            uri.push_back('%');
            uri.push_back(hex[c >> 4]);
            uri.push_back(hex[c & 0x0F]);
        }
    }
    return uri;
}

std::vector<std::string> Desktop::emailArguments(const std::optional<std::string>& address, const std::string& subject,
                                                 const std::string& body) {
    // Subject and body go in unencoded, as each is an argument of its own that no shell reads. The
    // address comes last and starts with "mailto:", so it cannot pass for an option.
    std::vector<std::string> arguments = {"--utf8", "--subject", subject, "--body", body};
    if (address) arguments.push_back(mailtoURI(*address));
    return arguments;
}

namespace {

// The length of a text as xdg-email's mailto URI writes it.
std::size_t encodedEmailLength(const std::string& text) {
    std::size_t length = 0;
    for (unsigned char c : text) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' ||
                     c == '.' || c == '-' || c == '\\' || c == '/';
        // "a b" and a line break count 1 + 3 + 1 + 6 = 11.
        length += c == '\n' ? 6 : plain ? 1 : 3;
    }
    return length;
}

}  // namespace

// Only computes, so a caller can ask before composeEmail. Without an address, subject "Hi" and
// body "a b" need 7 + 9 + 2 + 6 + 5 + 1 = 30 bytes.
bool Desktop::emailFitsOnACommandLine(const std::optional<std::string>& address, const std::string& subject,
                                      const std::string& body) {
    // "mailto:" address "?subject=" subject "&body=" body, and the NUL.
    std::size_t length = 7 + 9 + encodedEmailLength(subject) + 6 + encodedEmailLength(body) + 1;
    if (address) length += encodedEmailLength(mailtoURI(*address));
    return length <= maximumArgumentBytes;
}

ProcessResult Desktop::composeEmail(const std::optional<std::string>& address, const std::string& subject,
                                    const std::string& body) {
    return Process::run("xdg-email", emailArguments(address, subject, body));
}

ProcessResult Desktop::open(const std::string& target) {
    // The empty test has to come first, since front() is undefined on an empty string. A refused
    // result keeps exit status -1, so succeeded() is false.
    if (target.empty() || target.front() == '-') {
        ProcessResult refused;
        refused.failure = "xdg-open was not started for a target beginning with \"-\".";
        return refused;
    }
    return Process::run("xdg-open", {target});
}

namespace {

namespace fs = std::filesystem;

// Path= of a trash info file: the path percent-encoded like a URI path.
std::string encodedPath(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // The slash stays, so "/a b/c" becomes "/a%20b/c". A comma becomes "%2C", which
    // showItemsArguments depends on: dbus-send splits an array argument at commas.
    for (unsigned char c : path) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                     c == '.' || c == '_' || c == '-' || c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0x0F]);
        }
    }
    return out;
}

std::string systemError(int code) {
    return std::strerror(code);
}

// The top directory of the file system that holds `path`.
fs::path mountPoint(const fs::path& path) {
    struct stat own {};
    // lstat looks at a symbolic link itself, not its target, because the link is what gets moved.
    if (::lstat(path.c_str(), &own) != 0) return path.parent_path();
    fs::path current = path.parent_path();
    // Climbs while the parent is on the same device. With a disk mounted at /media/usb,
    // /media/usb/a/b.txt starts at /media/usb/a, goes up to /media/usb and stops there, as /media
    // is another device. The root is its own parent, which ends the loop.
    while (current.has_parent_path() && current != current.parent_path()) {
        struct stat up {};
        if (::stat(current.parent_path().c_str(), &up) != 0 || up.st_dev != own.st_dev) break;
        current = current.parent_path();
    }
    return current;
}

bool sameDevice(const fs::path& a, const fs::path& b) {
    struct stat sa {
    }, sb{};
    // The item is not followed if it is a link, but the folder is, since files land where it
    // leads. If either cannot be examined the answer is false, and moveToTrash takes the trash at
    // the mount point.
    return ::lstat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

bool makeFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Sets mode 0700 on a folder that already existed too. A failure to set it is not reported;
    // the result only says whether the folder is there.
    if (!ec) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    return fs::is_directory(folder);
}

}  // namespace

std::string Desktop::fileURI(const fs::path& file) {
    std::error_code ec;
    return "file://" + encodedPath(fs::absolute(file, ec).lexically_normal().string());
}

std::vector<std::string> Desktop::showItemsArguments(const fs::path& file) {
    // With --print-reply dbus-send waits for the answer and exits with an error if the call fails,
    // which is how reveal learns that it must fall back. The last, empty string is the startup id.
    return {"--session",
            "--print-reply",
            "--dest=org.freedesktop.FileManager1",
            "--type=method_call",
            "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1.ShowItems",
            "array:string:" + fileURI(file),
            "string:"};
}

ProcessResult Desktop::reveal(const fs::path& file) {
    ProcessResult shown = Process::run("dbus-send", showItemsArguments(file));
    if (shown.succeeded()) return shown;
    std::error_code ec;
    return open(fs::absolute(file, ec).lexically_normal().parent_path().string());
}

fs::path Desktop::homeTrash() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative value is ignored, as if the variable were unset.
    if (data && *data == '/') return fs::path(data) / "Trash";
    // The account's home also when HOME is unset or not absolute, as for the program's own folders.
    const auto home = Paths::userHome();
    return (home ? *home : fs::path("/")) / ".local" / "share" / "Trash";
}

std::optional<std::string> Desktop::moveToTrash(const fs::path& file, const std::optional<fs::path>& trash) {
    std::error_code ec;
    const fs::path source = fs::absolute(file, ec).lexically_normal();
    struct stat st {};
    // lstat lets a dangling symbolic link be trashed as well.
    if (ec || ::lstat(source.c_str(), &st) != 0) return "The file “" + file.string() + "” does not exist.";

    fs::path target = trash.value_or(homeTrash());
    // A folder passed by the caller is taken as it is; if it lies on another file system, the
    // rename below reports the error.
    if (!trash) {
        std::error_code exists;
        // The folder must exist before the devices are compared, or a first use of the home trash
        // would look like a different file system.
        fs::create_directories(target, exists);
        if (!sameDevice(source, target)) target = mountPoint(source) / (".Trash-" + std::to_string(::getuid()));
    }
    if (!makeFolder(target / "files") || !makeFolder(target / "info"))
        return "The trash folder “" + target.string() + "” could not be created.";

    // The info file is claimed exclusively first; its name decides the name in files/.
    std::string name = source.filename().string();
    const fs::path path = fs::path(name);
    // The number goes before the last extension: a second "a.txt" becomes "a.2.txt", and
    // "x.tar.gz" becomes "x.tar.2.gz". ".bashrc" counts as all stem and becomes ".bashrc.2".
    const std::string stem = path.stem().string();
    const std::string ext = path.extension().string();
    int fd = -1;
    fs::path info;
    for (int n = 1; n < 10000 && fd < 0; ++n) {
        if (n > 1) name = stem + "." + std::to_string(n) + ext;
        info = target / "info" / (name + ".trashinfo");
        // An item may lie in files/ without an info file, so both names have to be free.
        if (fs::exists(target / "files" / name, ec)) continue;
        // O_EXCL lets only one of two processes have the name; the other sees EEXIST and tries the
        // next number.
        fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return "The trash information could not be written: " + systemError(errno);
    }
    if (fd < 0) return "The trash holds too many files of that name.";

    char date[32];
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string text = "[Trash Info]\nPath=" + encodedPath(source.string()) + "\nDeletionDate=" + date + "\n";
    const ssize_t wrote = ::write(fd, text.data(), text.size());
    // A short write without an error is a disk that ran out of room midway.
    const int writeError = wrote < 0 ? errno : ENOSPC;
    ::close(fd);
    if (wrote != static_cast<ssize_t>(text.size())) {
        ::unlink(info.c_str());
        return "The trash information could not be written: " + systemError(writeError);
    }
    // No copy is made, so this works only within one file system. RENAME_NOREPLACE keeps an item
    // that took the name in files/ since the check above from being overwritten.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, (target / "files" / name).c_str(), RENAME_NOREPLACE) != 0) {
        // Saved at once, because unlink may change errno.
        const int code = errno;
        ::unlink(info.c_str());
        return systemError(code);
    }
    return std::nullopt;
}

}  // namespace kelvane::platform
