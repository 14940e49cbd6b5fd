/*
 * Keeps one desktop entry file, which is the only state: whether the program starts at login is
 * read from that file on each call. Enabling builds the entry's text, with the program path
 * escaped for the Exec key, writes it to a temporary file and renames that over the entry. Asking
 * and disabling both read the file whole and parse it into the same key map. Disabling goes on
 * only if the map holds the marker that enabling wrote.
 */
#include "platform/desktop/Autostart.h"

#include "platform/paths/Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace kelvane::platform {

namespace {

// Written by entryText and required by disable. Under a changed name, disable would refuse the
// entries that are already on disk.
constexpr const char* marker = "X-Kelvane-Autostart";

std::string sentence(const std::string& what, const fs::path& file, int code) {
    return "Could not " + what + " “" + file.string() + "”: " + std::strerror(code) + ".";
}

// Nothing comes back only when open fails, and errno is then still open's, which disable relies on
// to tell a missing file from an unreadable one.
std::optional<std::string> readAll(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// The keys of the "Desktop Entry" group; none when the text is not a desktop entry.
std::optional<std::map<std::string, std::string>> desktopEntry(const std::string& text) {
    std::map<std::string, std::string> keys;
    std::istringstream lines(text);
    std::string line;
    bool sawGroup = false;
    bool inEntry = false;
    while (std::getline(lines, line)) {
        // Files with CRLF line ends parse too: getline leaves the carriage return, which would
        // otherwise end up in the value and make "true" differ from "true\r".
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // A lone "[" is turned away here as well, so size() - 2 below cannot wrap around.
            if (line.back() != ']') return std::nullopt;
            const std::string group = line.substr(1, line.size() - 2);
            // Comments and blank lines may come before it, but the first group has to be "Desktop
            // Entry".
            if (!sawGroup && group != "Desktop Entry") return std::nullopt;
            sawGroup = true;
            inEntry = group == "Desktop Entry";
            continue;
        }
        auto equals = line.find('=');
        // One malformed line rejects the whole text. disable then treats the file as foreign and
        // leaves it alone.
        if (!sawGroup || equals == std::string::npos || equals == 0) return std::nullopt;
        // Lines of other groups must still have the key=value form, but their keys are dropped, so
        // a Hidden=true in an action group does not count.
        if (!inEntry) continue;
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        // "Name = Kelvane" splits at index 5 into "Name " and " Kelvane"; the blanks around the
        // sign are trimmed on both sides.
        std::string value = line.substr(equals + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        // A repeated key keeps its last value.
        keys[key] = value;
    }
    if (!sawGroup) return std::nullopt;
    return keys;
}

bool is(const std::map<std::string, std::string>& keys, const std::string& key, const std::string& value) {
    auto found = keys.find(key);
    return found != keys.end() && found->second == value;
}

}  // namespace

fs::path Autostart::entryFile() {
    return Paths::configHome() / "autostart" / "kelvane.desktop";
}

fs::path Autostart::runningProgram() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // Without a readable link the bare name is used, which leaves the lookup to the PATH of the
    // session that runs the entry.
    return ec ? fs::path("kelvane") : self;
}

std::string Autostart::execValue(const std::string& program) {
    static const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
    // An empty program has to be quoted, or the argument would vanish. A backslash is among the
    // reserved characters, so a path that holds one is quoted and gets it escaped.
    bool quote = program.empty() || program.find_first_of(reserved) != std::string::npos;
    // The quoting rule inside the argument first, then "%" for field codes, then the file's
    // own string escapes (a literal backslash ends up as four).
    std::string argument;
    // A path /opt/a b$c contains a blank, so this pass and the quotes give "/opt/a b\$c", and the
    // pass after it doubles the backslash: "/opt/a b\\$c". A percent sign is doubled with or
    // without quotes, since a single one would start a field code.
    for (char c : program) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) argument.push_back('\\');
        argument.push_back(c);
        if (c == '%') argument.push_back('%');
    }
    if (quote) argument = "\"" + argument + "\"";
    std::string escaped;
    for (char c : argument) {
        switch (c) {
            case '\\': escaped += "\\\\"; break;
            case '\n': escaped += "\\n"; break;
            case '\t': escaped += "\\t"; break;
            case '\r': escaped += "\\r"; break;
            default: escaped.push_back(c);
        }
    }
    return escaped;
}

std::string Autostart::entryText(const fs::path& program) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Kelvane\n"
           "Exec=" +
           execValue(program.string()) +
           "\n"
           "Icon=kelvane\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n" +
           std::string(marker) + "=true\n";
}

bool Autostart::isEnabled(const fs::path& entry) {
    auto text = readAll(entry);
    if (!text) return false;
    auto keys = desktopEntry(*text);
    // A key that is absent does not disable the entry; only these exact values do.
    return keys && !is(*keys, "Hidden", "true") && !is(*keys, "X-GNOME-Autostart-enabled", "false");
}

std::optional<std::string> Autostart::enable(const fs::path& entry, const fs::path& program) {
    const fs::path folder = entry.parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return "Could not create the folder “" + folder.string() + "”: " + ec.message() + ".";
    const std::string text = entryText(program);
    // The temporary file lies in the entry's own folder because rename replaces a file atomically
    // only within one file system. mkostemp overwrites the six X in `name`, so the later rename
    // and unlink must use `name`, not `temporary`.
    fs::path temporary = folder / ("." + entry.filename().string() + ".XXXXXX");
    std::string name = temporary.string();
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return sentence("write", entry, errno);
    std::size_t written = 0;
    int failure = 0;
    while (written < text.size()) {
        ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = errno;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    // mkostemp creates the file with mode 0600; this gives it the usual mode of a readable
    // settings file.
    if (!failure && ::fchmod(fd, 0644) != 0) failure = errno;
    // The data goes to disk before the rename, so that a power cut does not leave the final name
    // on an empty or partial file.
    if (!failure && ::fsync(fd) != 0) failure = errno;
    // The descriptor is closed on every path, but an earlier error is kept as the one to report.
    if (::close(fd) != 0 && !failure) failure = errno;
    if (!failure && ::rename(name.c_str(), entry.c_str()) != 0) failure = errno;
    if (failure) {
        ::unlink(name.c_str());
        return sentence("write", entry, failure);
    }
    return std::nullopt;
}

std::optional<std::string> Autostart::disable(const fs::path& entry) {
    auto text = readAll(entry);
    if (!text) {
        if (errno == ENOENT) return std::nullopt;
        return sentence("read", entry, errno);
    }
    auto keys = desktopEntry(*text);
    // A file that does not parse is refused just like one without the marker.
    if (!keys || !is(*keys, marker, "true"))
        return "The autostart entry “" + entry.string() + "” was not written by Kelvane.";
    // The entry may disappear between reading and removing; that is the wanted outcome, so it
    // counts as success.
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT) return sentence("remove", entry, errno);
    return std::nullopt;
}

}  // namespace kelvane::platform
