/*
 * Plans the export of a folder tree and what may leave the store after it has been moved out.
 * folderExportItems walks the tree and gives each document a relative path that is unique within
 * its directory. Its items are then the input of dragOutRemoval, which reads from hasFile which
 * documents went and takes out a folder as a whole only if nothing below it stays. Both work on
 * flat lists linked by parent ids and keep sets of visited ids, so a parent loop ends instead of
 * recursing on. isSelfOrAncestor is a separate check for drop targets.
 */
#include "Kelvane/knowledge/browser/FolderExport.h"

#include "KelvaneCore/services/GivenName.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace kelvane::KBBrowser {

// "." and ".." are replaced whole because as path components they mean the directory itself and
// its parent. Different names can become equal, as "a/b" and "a-b" do, so callers must resolve
// clashes after this step, not before.
std::string safePathComponent(const std::string& name) {
    if (name.empty()) return "_";
    if (name == "." || name == "..") return "_";
    std::string out = name;
    for (char& c : out)
        if (c == '/' || c == '\0') c = '-';
    return out;
}

namespace {

// State of one walk. It holds references to the caller's lists and callbacks, so it must not
// outlive the call.
struct Walk {
    const std::vector<KBDocument>& documents;
    const std::vector<KBFolder>& folders;
    const std::function<std::vector<KBFolder>(std::vector<KBFolder>)>& sortFolders;
    const std::function<bool(const KBDocument&)>& hasFile;
    std::unordered_set<std::string> seen;
    std::vector<FolderExportItem> out;

    void folder(const std::string& id, const std::string& prefix) {
        // A folder already walked adds nothing, which ends the recursion when parents form a loop.
        if (!seen.insert(id).second) return;
        // One name per entry of a directory: two documents of one name (two mails of one
        // subject), or names that are one once made safe, would land on one file, and a move
        // out would take both out of the store with only one of them copied.
        std::unordered_set<std::string> used;
        const auto freeIn = [&used](const std::string& name, bool hasExtension) {
            const auto taken = [&used](const std::string& n) { return used.contains(givenname::conflictKey(n)); };
            const std::string chosen = givenname::nextFree(name, taken, hasExtension).value_or(name);
            // The chosen name is recorded, not the requested one, so the next entry also avoids
            // names made up to solve a clash.
            used.insert(givenname::conflictKey(chosen));
            return chosen;
        };
        // Documents take their names before the subfolders, so in a clash between the two the
        // folder gives way.
        for (const auto& d : documents)
            if (d.folderId == id)
                out.push_back({d.id, prefix + freeIn(safePathComponent(d.filename), true), hasFile(d)});
        std::vector<KBFolder> children;
        for (const auto& f : folders)
            if (f.parentId == id) children.push_back(f);
        // Sorting comes before naming, because the first of two equal names keeps it unchanged.
        if (sortFolders) children = sortFolders(std::move(children));
        for (const auto& child : children)
            folder(child.id, prefix + freeIn(safePathComponent(child.name), false) + "/");
    }
};

}  // namespace

std::vector<FolderExportItem> folderExportItems(
    const std::string& folderId, const std::vector<KBDocument>& documents, const std::vector<KBFolder>& folders,
    const std::function<std::vector<KBFolder>(std::vector<KBFolder>)>& sortFolders,
    const std::function<bool(const KBDocument&)>& hasFile) {
    Walk walk{documents, folders, sortFolders, hasFile, {}, {}};
    walk.folder(folderId, "");
    // The move must be written out: a member of a local object is not moved implicitly on return.
    return std::move(walk.out);
}

DragOutRemoval dragOutRemoval(const std::string& folderId, const std::vector<KBDocument>& documents,
                              const std::vector<KBFolder>& folders, const std::vector<FolderExportItem>& items) {
    std::unordered_set<std::string> went;
    // A document without a file was listed but not copied, so it counts as staying.
    for (const auto& item : items)
        if (item.hasFile) went.insert(item.docId);
    std::unordered_map<std::string, std::vector<std::string>> childFolders;
    for (const auto& f : folders)
        if (f.parentId) childFolders[*f.parentId].push_back(f.id);
    std::unordered_map<std::string, std::vector<std::string>> ownDocs;
    for (const auto& d : documents)
        if (d.folderId) ownDocs[*d.folderId].push_back(d.id);

    // Whether anything below the folder stays in the store; a loop counts as staying.
    std::unordered_map<std::string, bool> keeps;
    std::unordered_set<std::string> visiting;
    // Example: folder F holds document a, which went, and subfolder G with b, which has no file. G
    // keeps b, so F keeps something too; the result is docIds {a} and no folder. Had b gone as
    // well, folderIds would be {F} alone.
    std::function<bool(const std::string&)> keepsSomething = [&](const std::string& id) {
        if (auto found = keeps.find(id); found != keeps.end()) return found->second;
        // Finished folders were answered from keeps above, so this is reached only for a folder
        // still being worked out, that is, in a loop.
        if (!visiting.insert(id).second) return true;
        bool keep = false;
        for (const auto& doc : ownDocs[id])
            if (!went.contains(doc)) keep = true;
        // The lookup may insert empty lists while outer loops still run over others; unordered_map
        // keeps references to its elements valid when it grows.
        for (const auto& child : childFolders[id])
            if (keepsSomething(child)) keep = true;
        keeps[id] = keep;
        return keep;
    };

    DragOutRemoval out;
    std::unordered_set<std::string> walked;
    std::function<void(const std::string&)> collect = [&](const std::string& id) {
        if (!walked.insert(id).second) return;
        // A folder listed here stands for its whole subtree, so its documents and subfolders are
        // not listed again. An empty folder keeps nothing and leaves too.
        if (!keepsSomething(id)) {
            out.folderIds.push_back(id);
            return;
        }
        for (const auto& doc : ownDocs[id])
            if (went.contains(doc)) out.docIds.push_back(doc);
        for (const auto& child : childFolders[id]) collect(child);
    };
    collect(folderId);
    return out;
}

bool isSelfOrAncestor(const std::string& folderId, const std::optional<std::string>& targetId,
                      const std::vector<KBFolder>& folders) {
    // No target means the top level, which lies inside no folder.
    if (!targetId) return false;
    const auto chain = folderChain(*targetId, folders);
    // The chain is empty when the target is not in the list; then only the ids themselves can be
    // compared.
    if (chain.empty()) return folderId == *targetId;
    return std::find(chain.begin(), chain.end(), folderId) != chain.end();
}

}  // namespace kelvane::KBBrowser
