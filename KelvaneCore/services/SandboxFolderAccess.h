// Write access to folders outside our own. Linux has no sandbox and no folder picker:
// access is whatever the file system allows, so a request records the folder's plain
// path (in this run, and as a saved grant under "sandboxFolderBookmarks") and reports
// whether the folder is writable.
#pragma once

#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsStore.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace kelvane {

class SandboxFolderAccess {
public:
    SandboxFolderAccess(SettingsStore& settings, LogManager& log);
    static SandboxFolderAccess& shared();

    //! True when the folder can be written (now). Any thread; checks and insertions
    //! are serialised.
    bool ensureWriteAccess(const std::filesystem::path& folder);

    //! The key of a folder: its absolute path with "." and ".." resolved, symbolic
    //! links left as they are, no trailing slash.
    static std::string standardizedPath(const std::filesystem::path& folder);
    bool isActive(const std::filesystem::path& folder) const;

private:
    SettingsStore& settings_;
    LogManager& log_;
    mutable std::mutex mutex_;
    std::set<std::string> activeFolders_;
};

}  // namespace kelvane
