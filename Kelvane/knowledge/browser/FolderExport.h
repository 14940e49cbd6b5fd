// What a folder dragged out of a store hands over: the walk that lists its documents with
// their paths below the folder, and, after a move out, which documents and folders leave the
// store. Only documents whose file went into the copy leave; a folder leaves only when nothing
// of it stays behind. Plain functions over the scope's lists; a damaged tree (a parent chain
// that loops) is walked once per folder.
#pragma once

#include "Kelvane/knowledge/browser/FolderTree.h"
#include "KelvaneCore/store/KBRecords.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::KBBrowser {

//! One name as one safe path component: "/" and NUL become "-", "." and ".." become "_",
//! an empty name "_".
std::string safePathComponent(const std::string& name);

//! One document of an exported folder tree.
struct FolderExportItem {
    std::string docId;
    //! Below the dragged folder, components joined by "/", each one safe.
    std::string relativePath;
    //! Whether the document has a file at hand (its source file, or a stored copy that can
    //! be opened); asked without decrypting anything.
    bool hasFile = false;
    bool operator==(const FolderExportItem&) const = default;
};

//! The folder's own documents in `documents` order, then each subfolder (in `sortFolders`
//! order) with everything below it, depth first. Folders without documents add nothing.
std::vector<FolderExportItem> folderExportItems(
    const std::string& folderId, const std::vector<KBDocument>& documents, const std::vector<KBFolder>& folders,
    const std::function<std::vector<KBFolder>(std::vector<KBFolder>)>& sortFolders,
    const std::function<bool(const KBDocument&)>& hasFile);

//! What a move out removes: whole folders whose subtree went into the copy entirely (the
//! dragged folder itself when everything did), else, folder by folder, the documents that
//! went, leaving the folders that keep something.
struct DragOutRemoval {
    std::vector<std::string> folderIds;
    std::vector<std::string> docIds;
    bool operator==(const DragOutRemoval&) const = default;
};
DragOutRemoval dragOutRemoval(const std::string& folderId, const std::vector<KBDocument>& documents,
                              const std::vector<KBFolder>& folders, const std::vector<FolderExportItem>& items);

//! Whether `folderId` is `targetId` or one of the folders above it: a folder dropped there
//! would land inside itself.
bool isSelfOrAncestor(const std::string& folderId, const std::optional<std::string>& targetId,
                      const std::vector<KBFolder>& folders);

}  // namespace kelvane::KBBrowser
