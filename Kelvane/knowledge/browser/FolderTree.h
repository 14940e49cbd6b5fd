// The questions the document browser asks about a store's folder tree and tags: the
// store's tags, the folders and documents directly in a folder, a folder's path of names
// and its chain of ids from the top level, with the sort orders they are shown in.
//
// Plain functions over the scope's lists; they keep nothing, so each call follows the
// current lists. A parent chain that returns to a folder already met ends there, so a
// damaged tree never loops.
#pragma once

#include "KelvaneCore/store/KBRecords.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::KBBrowser {

//! The window's sort setting: the raw sort key ("kbSortKey") and the direction
//! ("kbSortAscending").
struct SortSetting {
    std::string keyRaw = "dateAdded";
    bool ascending = false;
};

//! The distinct tags of the documents (first of each id), by name ignoring case
//! (not locale-aware); stable.
std::vector<KBTag> projectTags(const std::map<std::string, std::vector<KBTag>>& tagsByDoc);

//! Folders by creation date for the date keys and unknown keys, else by name in the
//! user's order (`localizedStandardCompare`); reversed when descending, except for the
//! keys that only sort documents, whose folders stay in ascending name order.
//! `locale` as for LocalizedStandardOrder (empty: the user's).
std::vector<KBFolder> sortedFolders(std::vector<KBFolder> folders, const SortSetting& sort,
                                    const std::string& locale = {});

//! The folders directly in `folderId` (none: the top level), sorted.
std::vector<KBFolder> childFolders(const std::vector<KBFolder>& folders, const std::optional<std::string>& folderId,
                                   const SortSetting& sort, const std::string& locale = {});

//! The documents of `filtered` directly in `folderId`, in its order; crawled pages only
//! while the store is bound to a folder on disk (otherwise they are shown by host).
std::vector<KBDocument> documentsIn(const std::vector<KBDocument>& filtered, const std::optional<std::string>& folderId,
                                    bool projectHasFolder);

//! The names from the top level down to the folder, joined with " › "; a missing parent
//! or a repeated id ends the walk.
std::string folderPath(const KBFolder& folder, const std::vector<KBFolder>& folders);

//! The folder ids from the top level down to `id`; empty when `id` names no folder. A
//! folder missing on the way or a repeated id ends the chain (the part below it stays).
std::vector<std::string> folderChain(const std::string& id, const std::vector<KBFolder>& folders);

}  // namespace kelvane::KBBrowser
