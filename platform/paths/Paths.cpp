#include "platform/paths/Paths.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <vector>
#include <system_error>

namespace fs = std::filesystem;

namespace kelvane::platform {
namespace {

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

fs::path home() {
    std::string h = env("HOME");
    return h.empty() ? fs::path("/tmp") : fs::path(h);
}

// XDG says relative values are invalid and must be ignored.
fs::path xdg(const char* variable, const char* kelvaneSub, const char* fallback) {
    std::string moved = env("KELVANE_HOME");
    if (!moved.empty()) return fs::path(moved) / kelvaneSub;
    std::string value = env(variable);
    if (!value.empty() && value.front() == '/') return fs::path(value);
    return home() / fallback;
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

long Paths::processId() {
    return static_cast<long>(::getpid());
}

bool Paths::processRuns(long id) {
    if (id <= 0 || id > static_cast<long>(std::numeric_limits<pid_t>::max())) return false;
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

}  // namespace kelvane::platform
