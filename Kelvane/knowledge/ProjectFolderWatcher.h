// What the document operations need of the mirroring of stores bound to a folder on disk.
// The mirroring itself is still to come; until then the shared watcher knows no bound
// folder, so every store counts as one without a folder.
#pragma once

#include "KelvaneCore/store/KBRecords.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class ProjectFolderWatcher {
public:
    virtual ~ProjectFolderWatcher() = default;
    //! The folder the store is bound to, when it has one and it can be found.
    virtual std::optional<std::filesystem::path> folderURL(const std::string& projectId) = 0;
    //! The directory of a folder of a bound store: the bound folder, then the names of its
    //! ancestors found in `folders` (at most 64 levels) and its own name.
    std::optional<std::filesystem::path> diskURL(const KBFolder& folder, const std::vector<KBFolder>& folders);
    //! The application's watcher.
    static ProjectFolderWatcher& shared();
};

}  // namespace kelvane
