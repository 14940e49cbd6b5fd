#include "Kelvane/knowledge/ProjectFolderWatcher.h"

namespace kelvane {

namespace {

// No store is bound to a folder in this version.
class NoBoundFolders final : public ProjectFolderWatcher {
public:
    std::optional<std::filesystem::path> folderURL(const std::string&) override { return std::nullopt; }
};

}  // namespace

ProjectFolderWatcher& ProjectFolderWatcher::shared() {
    static NoBoundFolders watcher;
    return watcher;
}

}  // namespace kelvane
