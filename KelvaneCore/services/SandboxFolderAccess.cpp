/*
 * Answers whether a folder can be written and remembers a yes twice: in a set for this run and in
 * a settings object for later ones. Both use the standardized path as key, so "/a/b/" and "/a/./b"
 * share an entry. One mutex covers the set and the read, change and write of the saved object.
 */
#include "KelvaneCore/services/SandboxFolderAccess.h"

#include <unistd.h>

namespace fs = std::filesystem;

namespace kelvane {
namespace {

constexpr std::string_view bookmarksKey = "sandboxFolderBookmarks";

// A path that ends in a slash, such as "/", has no filename, so the whole path stands in for it in
// the log.
std::string lastComponent(const std::string& path) {
    auto name = fs::path(path).filename().string();
    return name.empty() ? path : name;
}

}  // namespace

SandboxFolderAccess::SandboxFolderAccess(SettingsStore& settings, LogManager& log) : settings_(settings), log_(log) {}

SandboxFolderAccess& SandboxFolderAccess::shared() {
    static SandboxFolderAccess access(SettingsStore::standard(), LogManager::shared());
    return access;
}

std::string SandboxFolderAccess::standardizedPath(const fs::path& folder) {
    std::error_code ec;
    fs::path absolute = folder.is_absolute() ? folder : fs::absolute(folder, ec);
    if (ec) absolute = folder;
    // "/a/b/../c/" becomes "/a/c/" here and "/a/c" after the loop, which leaves the root's own
    // slash.
    std::string text = absolute.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

bool SandboxFolderAccess::isActive(const fs::path& folder) const {
    std::lock_guard lock(mutex_);
    return activeFolders_.count(standardizedPath(folder)) > 0;
}

bool SandboxFolderAccess::ensureWriteAccess(const fs::path& folder) {
    std::string key = standardizedPath(folder);
    std::lock_guard lock(mutex_);
    if (activeFolders_.count(key)) return true;

    nlohmann::json grants = settings_.object(bookmarksKey).value_or(nlohmann::json::object());
    if (!grants.is_object()) grants = nlohmann::json::object();
    // Creating entries in a folder takes search permission as well as write permission, hence both
    // flags.
    bool writable = ::access(key.c_str(), W_OK | X_OK) == 0;

    auto saved = grants.find(key);
    // A saved grant alone is not enough: the permissions may have changed since it was written.
    if (saved != grants.end() && saved->is_string() && writable) {
        activeFolders_.insert(key);
        log_.log("Used saved folder access for \"" + lastComponent(key) + "\".", LogLevel::success);
        return true;
    }
    if (!writable) {
        log_.log("Access to \"" + lastComponent(key) + "\" could not be activated.", LogLevel::error);
        return false;
    }
    activeFolders_.insert(key);
    // A map that is not text → text counts as empty and is replaced.
    for (const auto& [path, value] : grants.items())
        if (!value.is_string()) {
            grants = nlohmann::json::object();
            break;
        }
    grants[key] = key;
    settings_.set(bookmarksKey, grants);
    log_.log("Access to \"" + lastComponent(key) + "\" granted and saved for future runs.", LogLevel::success);
    return true;
}

}  // namespace kelvane
