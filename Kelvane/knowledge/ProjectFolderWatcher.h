// What the document operations need of the mirroring of stores bound to a folder on disk.
// The program installs the real watcher (Kelvane/folders) at start; until it does, the
// shared watcher knows no bound folder, so every store counts as one without a folder.
#pragma once

#include "KelvaneCore/store/KBRecords.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class ProjectFolderWatcher {
public:
    //! The folder rows of a bound store: the relative path of each of its folders on disk
    //! (below `root`, the bound folder's resolved path) and the folder's id.
    struct Ordnerzeilen {
        std::filesystem::path root;
        std::map<std::filesystem::path, std::string> folderIds;
        //! The store folder of the directory holding `file` (symbolic links resolved); none
        //! for a file directly in the bound folder, outside it or in a directory without a row.
        std::optional<std::string> folderId(const std::filesystem::path& file) const;
    };
    //! The rows of `folders` (oldest first: a later folder of the same path wins) below
    //! `root`; parent loops end.
    static Ordnerzeilen rowsOf(const std::filesystem::path& root, const std::vector<KBFolder>& folders);

    virtual ~ProjectFolderWatcher() = default;
    //! The folder the store is bound to, when it has one and it can be found.
    virtual std::optional<std::filesystem::path> folderURL(const std::string& projectId) = 0;
    //! The directory of a folder of a bound store: the bound folder, then the names of its
    //! ancestors found in `folders` (at most 64 levels) and its own name. A watcher that knows
    //! the directories by their identity on disk finds one renamed or moved since its last
    //! pass where it lies now. Blocks its caller.
    virtual std::optional<std::filesystem::path> diskURL(const KBFolder& folder, const std::vector<KBFolder>& folders);
    //! The folder rows of a store bound to a folder on disk; none for a store without one.
    //! Blocks its caller.
    virtual std::optional<Ordnerzeilen> ordnerzeilen(const std::string& projectId) = 0;
    //! Whether chooseFolder asks the user; the null watcher has no folder service.
    virtual bool choosesFolders() const { return false; }
    //! Asks for a folder for a new store and binds it; none when the user cancelled (and
    //! always none without a folder service). Main executor.
    virtual std::optional<std::filesystem::path> chooseFolder(const std::string& projectId,
                                                              const std::string& projectName) {
        (void)projectId;
        (void)projectName;
        return std::nullopt;
    }
    //! The stores not bound to a folder, in store order; none without a folder service, so
    //! nothing is offered for a move. Blocks its caller.
    virtual std::vector<KBProject> projectsWithoutFolder() { return {}; }
    //! The store is being deleted: nothing of the watcher runs or writes for it once this
    //! returns, and its folder is free. Blocks its caller.
    virtual void storeDeleted(const std::string& projectId) { (void)projectId; }
    //! The application's watcher: the installed one, else one that knows no bound folder.
    static ProjectFolderWatcher& shared();
    //! Makes `watcher` the shared one (the program, at start); null goes back to none.
    static void install(ProjectFolderWatcher* watcher);
};

}  // namespace kelvane
