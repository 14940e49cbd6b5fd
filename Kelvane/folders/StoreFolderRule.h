// Which folders a knowledge store may be bound to. A store reads in and may rename, move or
// trash every file of its folder, so the folder must share nothing with the program's own
// files (the live database, the vault, the logs, the caches) nor with another store's folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

//! A folder of the program's own that no store folder may be, contain or lie inside.
struct ReservedFolder {
    std::filesystem::path path;
    //! What the program keeps there, as the refusal names it ("data", "settings" …).
    std::string holds;
};

//! The folder another store is bound to.
struct HeldFolder {
    std::filesystem::path path;
    //! That store's name (its id when it has none).
    std::string storeName;
};

struct StoreFolderRefusal {
    //! The sentence shown and logged.
    std::string reason;
    //! The store whose folder overlaps; none when a folder of the program's own does.
    std::optional<std::string> owner;
};

//! The program's own folders: data, settings, caches and temporary files.
std::vector<ReservedFolder> programFolders();

//! Why `candidate` cannot be a store's folder: it is, contains or lies inside one of
//! `reserved` or `held`; none when it may. Symlinks and dot segments of either side are
//! resolved and trailing slashes ignored; folders that do not exist yet are compared as
//! far as they resolve.
std::optional<StoreFolderRefusal> storeFolderRefusal(const std::filesystem::path& candidate,
                                                     const std::vector<ReservedFolder>& reserved,
                                                     const std::vector<HeldFolder>& held);

}  // namespace kelvane
