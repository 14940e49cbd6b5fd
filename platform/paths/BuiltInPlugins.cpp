/*
 * Locates the plug-in folder relative to the running executable, unless a test has put another in
 * its place. That override is shared by the whole process, and its fields are read and changed
 * under its mutex.
 */
#include "platform/paths/BuiltInPlugins.h"

#include <mutex>
#include <system_error>

namespace kelvane::platform {

namespace fs = std::filesystem;

namespace {

struct Override {
    std::mutex mutex;
    // Kept apart from folder, so a test can also state that there is no plug-in folder.
    bool active = false;
    std::optional<fs::path> folder;
};

Override& testFolder() {
    static Override o;
    return o;
}

}  // namespace

fs::path BuiltInPlugins::folderFor(const fs::path& executable) {
    // "/usr/bin/kelvane" gives "/usr/lib/kelvane/plugins".
    return executable.parent_path().parent_path() / "lib" / "kelvane" / "plugins";
}

std::optional<fs::path> BuiltInPlugins::folder() {
    {
        auto& o = testFolder();
        std::lock_guard lock(o.mutex);
        if (o.active) return o.folder;
    }
    std::error_code error;
    // The kernel's link names the running binary, whatever argv[0] or the working directory is.
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error || executable.empty()) return std::nullopt;
    return folderFor(executable);
}

bool BuiltInPlugins::embedded(std::string_view name) {
    const auto plugins = folder();
    // An empty name would test the plug-in folder itself.
    if (!plugins || name.empty()) return false;
    std::error_code error;
    // symlink_status: a dangling link is still something that exists there.
    return fs::exists(fs::symlink_status(*plugins / fs::path(name), error));
}

void BuiltInPlugins::setFolderForTesting(std::optional<fs::path> folder) {
    auto& o = testFolder();
    std::lock_guard lock(o.mutex);
    o.active = true;
    o.folder = std::move(folder);
}

void BuiltInPlugins::reset() {
    auto& o = testFolder();
    std::lock_guard lock(o.mutex);
    o.active = false;
    o.folder.reset();
}

}  // namespace kelvane::platform
