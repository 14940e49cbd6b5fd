#include "platform/paths/Paths.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <vector>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace kelvane::platform {
namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::string inQuotes(const fs::path& path) {
    return "\u201C" + path.string() + "\u201D";
}

// One of the base folders and the folder whose value it comes from: KELVANE_HOME, the XDG
// variable or the home. No base without a home of the account's own: never a shared folder.
struct Base {
    fs::path folder;
    fs::path origin;
    std::string refusal;
};

Base resolved(const char* variable, const char* kelvaneSub, const char* fallback, const std::string& name = "Kelvane") {
    const std::string moved = env("KELVANE_HOME");
    if (!moved.empty()) {
        if (moved.front() != '/')
            return {{},
                    {},
                    name + " does not use KELVANE_HOME " + inQuotes(moved) + " because it is not an absolute path."};
        return {fs::path(moved) / kelvaneSub, fs::path(moved), {}};
    }
    // XDG says relative values are invalid and must be ignored.
    const std::string value = env(variable);
    if (!value.empty() && value.front() == '/') return {fs::path(value), fs::path(value), {}};
    const auto home = Paths::userHome();
    if (!home)
        return {{},
                {},
                name +
                    " cannot tell which folder is your home: HOME is not an absolute path and the user database "
                    "names no home for this account."};
    return {*home / fallback, *home, {}};
}

fs::path xdg(const char* variable, const char* kelvaneSub, const char* fallback) {
    Base base = resolved(variable, kelvaneSub, fallback);
    if (!base.refusal.empty()) throw std::runtime_error(base.refusal);
    return base.folder;
}

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return out;
}

bool isPrivateDirectory(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0077) == 0;
}

}  // namespace

fs::path Paths::configHome() {
    return xdg("XDG_CONFIG_HOME", "config", ".config");
}
fs::path Paths::dataHome() {
    return xdg("XDG_DATA_HOME", "data", ".local/share");
}
fs::path Paths::cacheHome() {
    return xdg("XDG_CACHE_HOME", "cache", ".cache");
}

fs::path Paths::applicationSupport(std::string_view displayName) {
    return dataHome() / lower(displayName);
}

fs::path Paths::caches(std::string_view displayName) {
    return cacheHome() / lower(displayName);
}

fs::path Paths::settingsFolder() {
    return configHome() / "kelvane";
}

fs::path Paths::groupContainer(std::string_view groupId) {
    std::string_view id = groupId;
    // A team prefix ("ABCDE12345.group...") does not exist on Linux; drop it.
    if (auto at = id.find("group."); at != std::string_view::npos) id.remove_prefix(at + 6);
    constexpr std::string_view maker = "com.oskadel.";
    if (id.substr(0, maker.size()) == maker) id.remove_prefix(maker.size());
    return dataHome() / ("oskadel-" + lower(id));
}

std::optional<fs::path> Paths::userHome() {
    // On Linux $HOME is the user's own choice of home (no sandbox container stands in for
    // it); the user database only answers when it is unset or not absolute.
    const std::string variable = env("HOME");
    if (!variable.empty() && variable.front() == '/') return fs::path(variable);
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir ||
        found->pw_dir[0] != '/')
        return std::nullopt;
    return fs::path(found->pw_dir);
}

std::optional<fs::path> Paths::xdgUserDirectory(std::string_view key) {
    auto home = userHome();
    if (!home) return std::nullopt;
    return xdgUserDirectory(key, *home);
}

std::optional<fs::path> Paths::xdgUserDirectory(std::string_view key, const fs::path& home) {
    const char* fallback = key == "DESKTOP"     ? "Desktop"
                           : key == "DOCUMENTS" ? "Documents"
                           : key == "DOWNLOAD"  ? "Downloads"
                                                : nullptr;
    if (!fallback || home.empty()) return std::nullopt;
    // Lines such as XDG_DESKTOP_DIR="$HOME/Desktop"; the value is "$HOME/…" or absolute.
    std::ifstream file(configHome() / "user-dirs.dirs");
    const std::string wanted = "XDG_" + std::string(key) + "_DIR=";
    std::string line;
    while (std::getline(file, line)) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, wanted.size(), wanted) != 0) continue;
        std::string value = line.substr(start + wanted.size());
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
            value.pop_back();
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        if (value == "$HOME") return home;
        if (value.rfind("$HOME/", 0) == 0) return home / value.substr(6);
        if (!value.empty() && value.front() == '/') return fs::path(value);
    }
    return home / fallback;
}

fs::path Paths::documentsFolder() {
    if (auto folder = xdgUserDirectory("DOCUMENTS")) return *folder;
    return fs::path("/") / "Documents";
}

void Paths::createPrivateDirectories(const fs::path& folder) {
    fs::path built;
    for (const auto& part : folder) {
        built /= part;
        if (built.empty() || fs::exists(built)) continue;
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST)
            throw fs::filesystem_error("cannot create folder", built, std::error_code(errno, std::generic_category()));
    }
}

namespace {

fs::path diskWorkFolder() {
    std::string moved = env("KELVANE_HOME");
    return (moved.empty() ? Paths::cacheHome() : fs::path(moved) / "runtime") / "kelvane-private";
}

fs::path madePrivate(const fs::path& folder) {
    Paths::createPrivateDirectories(folder);
    ::chmod(folder.c_str(), 0700);
    if (!isPrivateDirectory(folder))
        throw fs::filesystem_error("temporary folder is not private", folder,
                                   std::make_error_code(std::errc::permission_denied));
    return folder;
}

}  // namespace

fs::path Paths::runtimeFolder() {
    std::string moved = env("KELVANE_HOME");
    std::string runtime = env("XDG_RUNTIME_DIR");
    if (moved.empty() && !runtime.empty() && runtime.front() == '/' && isPrivateDirectory(runtime))
        return fs::path(runtime) / "kelvane";
    return diskWorkFolder();
}

fs::path Paths::privateWorkFolder() {
    return madePrivate(diskWorkFolder());
}

fs::path Paths::privateTemporaryFolder() {
    return madePrivate(runtimeFolder());
}

namespace {

// Whether the group is the account's own private one: its primary group, with no other
// member. A folder that group may write to is written by no one else.
bool ownGroup(gid_t group) {
    passwd account{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(::geteuid(), &account, buffer.data(), buffer.size(), &found) != 0 || !found ||
        found->pw_gid != group)
        return false;
    struct group entry {};
    struct group* listed = nullptr;
    std::vector<char> members(65536);
    if (::getgrgid_r(group, &entry, members.data(), members.size(), &listed) != 0 || !listed) return false;
    for (char** member = listed->gr_mem; member && *member; ++member)
        if (std::string_view(*member) != found->pw_name) return false;
    return true;
}

bool strictlyAbove(const fs::path& folder, const fs::path& below) {
    auto part = below.begin();
    for (const auto& own : folder) {
        if (part == below.end() || *part != own) return false;
        ++part;
    }
    return part != below.end();
}

// The folder as it lies on disk: links resolved as far as it exists, no trailing "/".
fs::path onDisk(const fs::path& folder) {
    std::error_code error;
    fs::path real = fs::weakly_canonical(folder, error);
    if (error) real = folder.lexically_normal();
    if (!real.has_filename() && real != real.root_path()) real = real.parent_path();
    return real;
}

// Why `folder` may not hold the program's files: a folder on its way from the root that
// another account owns or may write to, as ssh refuses such a folder. Above `origin` (the
// folder the user's variable or home names) a shared folder of the system with the sticky
// bit, as /tmp, is fine: no one else can move what is ours out of it.
std::optional<std::string> unsafeFolder(const fs::path& folder, const fs::path& origin, const std::string& name) {
    const fs::path real = onDisk(folder);
    const fs::path realOrigin = onDisk(origin);
    // From the root down, so the sentence names the outermost folder to mend.
    std::vector<fs::path> way;
    for (fs::path at = real; !at.empty(); at = at.parent_path()) {
        way.push_back(at);
        if (at == at.parent_path()) break;
    }
    const uid_t self = ::geteuid();
    for (auto at = way.rbegin(); at != way.rend(); ++at) {
        struct stat st {};
        if (::lstat(at->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        if (st.st_uid != self && st.st_uid != 0)
            return name + " does not use the folder " + inQuotes(*at) + " because another account owns it.";
        const bool stickySystemFolder = st.st_uid == 0 && (st.st_mode & S_ISVTX) && strictlyAbove(*at, realOrigin);
        const bool othersWrite = (st.st_mode & S_IWOTH) || ((st.st_mode & S_IWGRP) && !ownGroup(st.st_gid));
        if (othersWrite && !stickySystemFolder)
            return name + " does not use the folder " + inQuotes(*at) + " because other accounts can write to it.";
    }
    return std::nullopt;
}

}  // namespace

std::vector<Paths::ProgramFolder> Paths::programFolders(std::string_view displayName) {
    std::vector<ProgramFolder> folders = {
        {applicationSupport(displayName), "data"},
        {groupContainer("group.com.oskadel.aimodels"), "data"},
        {settingsFolder(), "settings"},
        {caches(displayName), "caches"},
        {runtimeFolder(), "temporary files"},
    };
    if (diskWorkFolder() != folders.back().path) folders.push_back({diskWorkFolder(), "temporary files"});
    return folders;
}

std::optional<std::string> Paths::prepareFolders(std::string_view displayName) {
    const std::string name(displayName);
    const Base config = resolved("XDG_CONFIG_HOME", "config", ".config", name);
    const Base data = resolved("XDG_DATA_HOME", "data", ".local/share", name);
    const Base cache = resolved("XDG_CACHE_HOME", "cache", ".cache", name);
    for (const Base* base : {&config, &data, &cache})
        if (!base->refusal.empty()) return base->refusal;
    // Each folder with the folder the user's variable or home names above it: the nearest.
    std::vector<fs::path> origins{onDisk(config.origin), onDisk(data.origin), onDisk(cache.origin)};
    if (const fs::path runtime = runtimeFolder(); runtime != diskWorkFolder())
        origins.push_back(onDisk(runtime.parent_path()));
    const auto originOf = [&](const fs::path& given) {
        const fs::path folder = onDisk(given);
        fs::path nearest = fs::path("/");
        for (const auto& origin : origins)
            if ((origin == folder || strictlyAbove(origin, folder)) &&
                std::distance(origin.begin(), origin.end()) > std::distance(nearest.begin(), nearest.end()))
                nearest = origin;
        return nearest;
    };
    const auto folders = programFolders(displayName);
    const auto check = [&]() -> std::optional<std::string> {
        for (const auto& own : folders)
            if (auto why = unsafeFolder(own.path, originOf(own.path), name)) return why;
        return std::nullopt;
    };
    if (auto why = check()) return why;
    // Made here, 0700 on every level made, before anything is written into them.
    for (const auto& folder : {settingsFolder(), applicationSupport(displayName)}) {
        try {
            createPrivateDirectories(folder);
        } catch (const fs::filesystem_error& e) {
            return name + " cannot make the folder " + inQuotes(e.path1()) + ": " + e.code().message() + ".";
        }
    }
    // Again: a folder another account slipped in meanwhile is not taken either.
    if (auto why = check()) return why;
    // A folder the program cannot write to (read-only, or a file system mounted so) ends the
    // start here with its name, instead of a lock or database that fails later on its own.
    for (const auto& own : folders) {
        fs::path at = onDisk(own.path);
        std::error_code error;
        while (!fs::exists(at, error) && at.has_parent_path() && at != at.parent_path()) at = at.parent_path();
        if (::faccessat(AT_FDCWD, at.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            return name + " cannot write to the folder " + inQuotes(at) + ", where it keeps its " + own.holds + ": " +
                   std::error_code(errno, std::generic_category()).message() + ".";
    }
    return std::nullopt;
}

void Paths::keepLibrariesInside() {
    const std::string moved = env("KELVANE_HOME");
    if (moved.empty() || moved.front() != '/') return;
    ::setenv("XDG_CACHE_HOME", (fs::path(moved) / "cache").c_str(), 1);
    // A runtime folder of the user's session stays: its sockets (the display's, the bus's) are there.
    const std::string runtime = env("XDG_RUNTIME_DIR");
    if (!runtime.empty() && runtime.front() == '/' && isPrivateDirectory(runtime)) return;
    try {
        ::setenv("XDG_RUNTIME_DIR", madePrivate(fs::path(moved) / "runtime").c_str(), 1);
    } catch (const fs::filesystem_error&) {
        // The libraries fall back as they do without one; the program's own folders are unchanged.
    }
}

long Paths::processId() {
    return static_cast<long>(::getpid());
}

bool Paths::processRuns(long id) {
    if (id <= 0 || id > static_cast<long>(std::numeric_limits<pid_t>::max())) return false;
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

}  // namespace kelvane::platform
