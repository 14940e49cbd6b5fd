// What the document operations need of the mirroring of stores bound to a folder on disk.
// The mirroring itself is still to come; until then the shared watcher knows no bound
// folder, so every store counts as one without a folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace kelvane {

class ProjectFolderWatcher {
public:
    virtual ~ProjectFolderWatcher() = default;
    //! The folder the store is bound to, when it has one and it can be found.
    virtual std::optional<std::filesystem::path> folderURL(const std::string& projectId) = 0;
    //! The application's watcher.
    static ProjectFolderWatcher& shared();
};

}  // namespace kelvane
