/*
 * Computes what the panels for a folder, several selected documents and a website display and
 * allow. Sizes, counts and page lists are worked out afresh from the lists passed in, with nothing
 * cached. Every size text goes through one clamping helper and every delete permission through one
 * role test, so the three panels agree with each other.
 */
#include "Kelvane/knowledge/inspector/SelectionPanels.h"

#include "Kelvane/knowledge/CrawledHost.h"
#include "Kelvane/knowledge/browser/FolderTree.h"
#include "Kelvane/knowledge/inspector/DetailRows.h"
#include "KelvaneCore/services/FileSizeText.h"
#include "KelvaneCore/services/Plural.h"

#include <algorithm>
#include <functional>

namespace kelvane::inspector {

namespace {

std::string sizeText(std::int64_t bytes) {
    // Negative sums show as 0 instead of wrapping around in the unsigned cast.
    return fileSizeText(static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0)));
}

bool deletesAny(const std::optional<ShareRole>& role) {
    return !role || CloudSyncService::canDeleteAny(*role);
}

}  // namespace

// Adds up the folder's own documents and those of all folders below it, counting only what is in
// `filtered`. A folder with 100 bytes, a child with 50 and a grandchild with 25 gives 175.
std::int64_t recursiveByteSize(const std::string& folderId, const std::vector<KBDocument>& filtered,
                               const std::vector<KBFolder>& folders, bool projectHasFolder) {
    std::set<std::string> visited;
    std::function<std::int64_t(const std::string&)> sum = [&](const std::string& id) -> std::int64_t {
        // Each folder counts once. Without this, parent ids that form a loop would recurse without
        // end.
        if (!visited.insert(id).second) return 0;
        std::int64_t bytes = 0;
        for (const auto& d : KBBrowser::documentsIn(filtered, id, projectHasFolder)) bytes += d.byteSize;
        for (const auto& f : folders)
            if (f.parentId == id) bytes += sum(f.id);
        return bytes;
    };
    return sum(folderId);
}

// A folder without a parent matches no id, and deeper levels are not counted, unlike in the byte
// sum.
std::size_t directSubfolderCount(const std::string& folderId, const std::vector<KBFolder>& folders) {
    return static_cast<std::size_t>(
        std::count_if(folders.begin(), folders.end(), [&](const KBFolder& f) { return f.parentId == folderId; }));
}

std::string folderCountsLine(int documents, std::size_t subfolders) {
    return groupedNumber(documents) + (documents == 1 ? " file · " : " files · ") +
           groupedNumber(static_cast<std::int64_t>(subfolders)) + (subfolders == 1 ? " subfolder" : " subfolders");
}

std::vector<DetailRow> folderDetailRows(const KBFolder& folder, const std::vector<KBFolder>& folders,
                                        std::int64_t bytes, const std::string& locale) {
    std::vector<DetailRow> rows{{"Size", sizeText(bytes)}, {"Created", detailDate(folder.createdAt, locale)}};
    if (folder.parentId) {
        // The row is left out for a top-level folder and also when the parent is not in the list.
        const auto parent = selectedFolder(folder.parentId, folders);
        if (parent) rows.push_back({"Folder", KBBrowser::folderPath(*parent, folders)});
    }
    return rows;
}

FolderCommands folderCommands(const std::optional<ShareRole>& role) {
    if (role == ShareRole::read) return {};
    // Filled by position, so the member order of FolderCommands matters. The second value is the
    // stricter one, as it depends on the right to delete.
    return {true, deletesAny(role)};
}

std::string websiteAddress(const std::string& host, const std::vector<KBDocument>& documents) {
    // The site as it was crawled: "https://" alone loses a page's "http" and its port.
    for (const auto& d : documents) {
        const std::string address = d.sourceURL.value_or("");
        // A page of the host that yields no site is passed over and the search goes on; the first
        // one that does decides.
        if (crawledHost(address) == host)
            if (auto site = crawledSite(address)) return *site;
    }
    return "https://" + host;
}

// Follows the order of `documents`, not the set's sorting by id: ids a and c over the list c, b, a
// give c, a. Ids without a document drop out.
std::vector<KBDocument> selectedInOrder(const std::set<std::string>& ids, const std::vector<KBDocument>& documents) {
    std::vector<KBDocument> out;
    for (const auto& d : documents)
        if (ids.count(d.id)) out.push_back(d);
    return out;
}

std::int64_t totalBytes(const std::vector<KBDocument>& documents) {
    std::int64_t bytes = 0;
    for (const auto& d : documents) bytes += d.byteSize;
    return bytes;
}

std::optional<std::string> moreLine(std::size_t count, std::size_t limit) {
    // Keeps the unsigned subtraction below from wrapping. With a limit of 10, 10 entries give no
    // line and 12 give "… and 2 more".
    if (count <= limit) return std::nullopt;
    return "… and " + std::to_string(count - limit) + " more";
}

SelectionCommands selectionCommands(const std::optional<ShareRole>& role) {
    return {deletesAny(role), role != ShareRole::read};
}

std::string renamingText(int done, int total) {
    // `done` counts finished documents and the text names the one in progress: 0 of 5 done reads
    // "Renaming 1 of 5 …". It expects `done` below `total`.
    return "Renaming " + std::to_string(done + 1) + " of " + std::to_string(total) + " …";
}

std::pair<int, int> renamingBar(int done, int total) {
    // The maximum is at least 1, so the bar never gets an empty range, even for a total of 0.
    return {done, std::max(total, 1)};
}

std::vector<KBDocument> hostPages(const std::string& host, const std::vector<KBDocument>& documents) {
    std::vector<KBDocument> out;
    for (const auto& d : documents) {
        const auto found = crawledHost(d.sourceURL.value_or(""));
        // Pages without a recognisable host belong to no website. The comparison is exact, so
        // `host` must be in the form crawledHost returns.
        if (found && *found == host) out.push_back(d);
    }
    return out;
}

std::string hostCountLine(const std::vector<KBDocument>& pages) {
    return counted(static_cast<long long>(pages.size()), "page", "pages") + " · " + sizeText(totalBytes(pages));
}

bool hostRemovable(const std::optional<ShareRole>& role) {
    return deletesAny(role);
}

}  // namespace kelvane::inspector
