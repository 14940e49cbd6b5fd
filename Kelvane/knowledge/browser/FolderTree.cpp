/*
 * Answers questions about the folder tree, which exists only as a flat list with parent ids: the
 * children of a folder, their order, its documents, and the way up to the root. childFolders
 * selects and hands over to sortedFolders, while folderPath and folderChain climb parent by parent
 * with findFolder and remember visited ids so that a loop ends. projectTags stands apart and
 * gathers the tags of all documents. Nothing is cached, so results reflect the lists passed in.
 */
#include "Kelvane/knowledge/browser/FolderTree.h"

#include "KelvaneCore/services/LocalizedCompare.h"

#include <unicode/stringoptions.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <set>

namespace kelvane::KBBrowser {

namespace {

// The pointer leads into the caller's vector and is valid only while that vector is unchanged.
const KBFolder* findFolder(const std::vector<KBFolder>& folders, const std::string& id) {
    for (const KBFolder& folder : folders)
        if (folder.id == id) return &folder;
    return nullptr;
}

// Compares case-folded text without a locale, so "Ä" and "ä" are equal but the order is not a
// language's alphabetical one.
int caseInsensitiveCompare(const std::string& a, const std::string& b) {
    const icu::UnicodeString left = icu::UnicodeString::fromUTF8(a);
    const icu::UnicodeString right = icu::UnicodeString::fromUTF8(b);
    return left.caseCompare(right, U_FOLD_CASE_DEFAULT);
}

//! Keys whose folders follow the creation date (the date keys and anything unknown).
bool sortsFoldersByDate(std::string_view key) {
    // Keys listed here sort folders by name, even "size" or "tags"; a key not listed falls back to
    // the date.
    static const std::set<std::string_view> byName = {"name",     "size",    "kind",     "modified",  "tags",
                                                      "deadline", "project", "versions", "subfolder", "chunks"};
    return key == "dateAdded" || key == "created" || !byName.contains(key);
}

}  // namespace

// Tags are told apart by id, so two tags of one name both stay. The stable sort leaves such a pair
// in the order in which the document map first yielded them.
std::vector<KBTag> projectTags(const std::map<std::string, std::vector<KBTag>>& tagsByDoc) {
    std::vector<KBTag> tags;
    std::set<std::string> seen;
    for (const auto& [docId, list] : tagsByDoc)
        for (const KBTag& tag : list)
            if (seen.insert(tag.id).second) tags.push_back(tag);
    std::stable_sort(tags.begin(), tags.end(),
                     [](const KBTag& a, const KBTag& b) { return caseInsensitiveCompare(a.name, b.name) < 0; });
    return tags;
}

std::vector<KBFolder> sortedFolders(std::vector<KBFolder> folders, const SortSetting& sort, const std::string& locale) {
    const bool byDate = sortsFoldersByDate(sort.keyRaw);
    if (byDate) {
        std::stable_sort(folders.begin(), folders.end(),
                         [](const KBFolder& a, const KBFolder& b) { return a.createdAt < b.createdAt; });
    } else {
        const LocalizedStandardOrder order(locale);
        std::stable_sort(folders.begin(), folders.end(),
                         [&](const KBFolder& a, const KBFolder& b) { return order(a.name, b.name); });
    }
    // Descending order turns folders round only for date keys and "name". With "size" descending
    // the folders still run from A to Z.
    if (!sort.ascending && (byDate || sort.keyRaw == "name")) std::reverse(folders.begin(), folders.end());
    return folders;
}

std::vector<KBFolder> childFolders(const std::vector<KBFolder>& folders, const std::optional<std::string>& folderId,
                                   const SortSetting& sort, const std::string& locale) {
    std::vector<KBFolder> children;
    for (const KBFolder& folder : folders)
        if (folder.parentId == folderId) children.push_back(folder);
    return sortedFolders(std::move(children), sort, locale);
}

std::vector<KBDocument> documentsIn(const std::vector<KBDocument>& filtered, const std::optional<std::string>& folderId,
                                    bool projectHasFolder) {
    std::vector<KBDocument> inFolder;
    for (const KBDocument& document : filtered) {
        // Documents with a source URL are shown only while the project has a folder, whichever
        // folder is asked for.
        if (document.sourceURL && !projectHasFolder) continue;
        if (document.folderId == folderId) inFolder.push_back(document);
    }
    return inFolder;
}

// Collects names from the folder upwards and joins them in reverse: C in B in A gives "A › B › C".
// The folder's own id is marked as visited from the start, so a loop back to it stops there.
std::string folderPath(const KBFolder& folder, const std::vector<KBFolder>& folders) {
    std::vector<const std::string*> names = {&folder.name};
    std::set<std::string> visited = {folder.id};
    std::optional<std::string> parentId = folder.parentId;
    while (parentId && visited.insert(*parentId).second) {
        const KBFolder* parent = findFolder(folders, *parentId);
        // If a parent is not in the list, the path begins at the highest folder found.
        if (!parent) break;
        names.push_back(&parent->name);
        parentId = parent->parentId;
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (it != names.rbegin()) path += " \u203A ";
        path += **it;
    }
    return path;
}

// Runs from the top folder down to id itself, for example {A, B, C} for C. An unknown id gives an
// empty chain, which isSelfOrAncestor relies on.
std::vector<std::string> folderChain(const std::string& id, const std::vector<KBFolder>& folders) {
    std::vector<std::string> chain;
    std::set<std::string> visited;
    std::string current = id;
    while (visited.insert(current).second) {
        const KBFolder* folder = findFolder(folders, current);
        if (!folder) break;
        chain.push_back(current);
        if (!folder->parentId) break;
        current = *folder->parentId;
    }
    std::reverse(chain.begin(), chain.end());
    return chain;
}

}  // namespace kelvane::KBBrowser
