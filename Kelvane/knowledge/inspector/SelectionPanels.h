// Qt-free rules of the info panel's folder, several-documents and website panels: the folder's
// recursive byte size, its counts and detail rows and which folder commands show; the selected
// documents in list order with their summary, the list's "more" line and the renaming's
// progress text; a website's pages by host with their count line and address.
#pragma once

#include "Kelvane/knowledge/inspector/DetailRows.h"
#include "Kelvane/knowledge/inspector/PanelRules.h"
#include "KelvaneCore/store/KBRecords.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelvane::inspector {

// ---- Folder ----

//! The bytes of the documents of `filtered` in the folder and below it; crawled pages count
//! only in a store bound to a folder on disk. Each folder counts once, so parent links that
//! form a cycle still give a finite sum.
std::int64_t recursiveByteSize(const std::string& folderId, const std::vector<KBDocument>& filtered,
                               const std::vector<KBFolder>& folders, bool projectHasFolder);

//! The folders directly below `folderId`.
std::size_t directSubfolderCount(const std::string& folderId, const std::vector<KBFolder>& folders);

//! "%1 files · %2 subfolders".
std::string folderCountsLine(int documents, std::size_t subfolders);

//! "Size", "Created", and "Folder" (the parent's path) while the parent exists.
std::vector<DetailRow> folderDetailRows(const KBFolder& folder, const std::vector<KBFolder>& folders,
                                        std::int64_t bytes, const std::string& locale = {});

struct FolderCommands {
    bool shown = false;  // "New Subfolder …" and the rename button
    bool trash = false;
    bool operator==(const FolderCommands&) const = default;
};
//! None with `read`; the trash only unshared or with a role that deletes anything.
FolderCommands folderCommands(const std::optional<ShareRole>& role);

//! What a website's buttons open and crawl again: the scheme, host and port its first page in
//! `documents` (the store lists its newest first) was fetched from, else "https://" and the host.
std::string websiteAddress(const std::string& host, const std::vector<KBDocument>& documents = {});

// ---- Several documents ----

//! The documents of `documents` whose id is selected, in the list's order; ids of documents
//! that are gone are left out.
std::vector<KBDocument> selectedInOrder(const std::set<std::string>& ids, const std::vector<KBDocument>& documents);

std::int64_t totalBytes(const std::vector<KBDocument>& documents);

//! Rows listed before the "more" line, for the selection and for a website.
inline constexpr std::size_t selectionRowLimit = 10;
inline constexpr std::size_t hostRowLimit = 12;
//! "… and %1 more" past `limit`; none up to it.
std::optional<std::string> moreLine(std::size_t count, std::size_t limit);

struct SelectionCommands {
    bool remove = false;
    bool rename = false;
    bool operator==(const SelectionCommands&) const = default;
};
SelectionCommands selectionCommands(const std::optional<ShareRole>& role);

//! "Renaming %1 of %2 …" with the file worked on, counted from 1.
std::string renamingText(int done, int total);
//! The progress bar's value and maximum (at least 1).
std::pair<int, int> renamingBar(int done, int total);

// ---- Website ----

//! The documents whose stored address names the host (scheme, port and path aside), in order.
std::vector<KBDocument> hostPages(const std::string& host, const std::vector<KBDocument>& documents);
//! "%1 page(s) · %2".
std::string hostCountLine(const std::vector<KBDocument>& pages);
//! Open and fetch again always; the removal unshared or with a role that deletes anything.
bool hostRemovable(const std::optional<ShareRole>& role);

}  // namespace kelvane::inspector
