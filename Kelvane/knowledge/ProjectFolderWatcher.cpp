/*
 * Translates between a store's folder rows and directories on disk, in both directions. diskURL
 * climbs from a folder through its parents and builds the path downwards from the bound folder.
 * rowsOf builds the reverse table, relative path to folder id, in which Ordnerzeilen::folderId
 * looks up a file's directory. Both sides of that lookup use the same link resolution and NFC
 * form, so a change to one needs the same change in the other. shared hands out the installed
 * watcher, or a fallback that knows no bound folder.
 */
#include "Kelvane/knowledge/ProjectFolderWatcher.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>

namespace kelvane {

namespace {

// No store is bound to a folder in this version.
class NoBoundFolders final : public ProjectFolderWatcher {
public:
    std::optional<std::filesystem::path> folderURL(const std::string&) override { return std::nullopt; }
    std::optional<Ordnerzeilen> ordnerzeilen(const std::string&) override { return std::nullopt; }
};

// Names compare as Unicode text: a precomposed accent equals base letter plus combining accent.
std::string nfc(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    // When ICU cannot deliver the normalizer the text goes back as it came, and names then compare
    // byte by byte.
    if (U_FAILURE(status) || !normalizer) return text;
    icu::UnicodeString normalized = normalizer->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

}  // namespace

std::optional<std::filesystem::path> ProjectFolderWatcher::diskURL(const KBFolder& folder,
                                                                   const std::vector<KBFolder>& folders) {
    auto root = folderURL(folder.projectId);
    if (!root) return std::nullopt;
    std::vector<std::string> names{folder.name};
    // The set starts with the folder itself, so a loop of parents stops at the first id met twice.
    std::set<std::string> seen{folder.id};
    std::optional<std::string> parent = folder.parentId;
    for (int level = 0; parent && level < 64; ++level) {
        auto it = std::find_if(folders.begin(), folders.end(), [&](const KBFolder& f) { return f.id == *parent; });
        // A parent missing from the list also ends the climb; the path then hangs the last
        // ancestor found directly below the root.
        if (it == folders.end() || !seen.insert(it->id).second) break;
        names.push_back(it->name);
        parent = it->parentId;
    }
    std::filesystem::path path = *root;
    // Names were gathered from the leaf up, so they are joined in reverse: c, b, a becomes
    // root/a/b/c.
    for (auto name = names.rbegin(); name != names.rend(); ++name) path /= *name;
    return path;
}

std::optional<std::string> ProjectFolderWatcher::Ordnerzeilen::folderId(const std::filesystem::path& file) const {
    std::error_code error;
    // Resolves the part of the path that exists, so a file already gone can still be placed; on an
    // error only the dots are worked out of the path, without following links.
    auto real = std::filesystem::weakly_canonical(file, error);
    const std::string path = nfc((error ? file.lexically_normal() : real).string());
    std::string prefix = nfc(root.string());
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    prefix += "/";
    // The "/" keeps "Store2/…" out of "Store".
    if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const std::string rest = path.substr(prefix.size());
    // The last slash cuts off the file name: "a/b/x.pdf" is looked up as "a/b", while "x.pdf" has
    // no slash and so no folder.
    const auto slash = rest.rfind('/');
    if (slash == std::string::npos || slash == 0 || folderIds.empty()) return std::nullopt;
    auto it = folderIds.find(std::filesystem::path(nfc(rest.substr(0, slash))));
    if (it == folderIds.end()) return std::nullopt;
    return it->second;
}

ProjectFolderWatcher::Ordnerzeilen ProjectFolderWatcher::rowsOf(const std::filesystem::path& root,
                                                                const std::vector<KBFolder>& folders) {
    Ordnerzeilen rows;
    std::error_code error;
    auto real = std::filesystem::weakly_canonical(root, error);
    std::string rootPath = (error ? root.lexically_normal() : real).string();
    while (rootPath.size() > 1 && rootPath.back() == '/') rootPath.pop_back();
    rows.root = nfc(rootPath);
    // Holds finished paths by folder id, so siblings reuse their parent's path instead of climbing
    // again.
    std::map<std::string, std::string> memo;
    // The visited set ends a walk up a loop of parents at the folder met twice.
    std::function<std::string(const KBFolder&, std::set<std::string>&)> pfad = [&](const KBFolder& folder,
                                                                                   std::set<std::string>& visited) {
        if (auto known = memo.find(folder.id); known != memo.end()) return known->second;
        std::string path = folder.name;
        visited.insert(folder.id);
        if (folder.parentId && !folders.empty()) {
            auto parent = std::find_if(folders.begin(), folders.end(),
                                       [&](const KBFolder& f) { return f.id == *folder.parentId; });
            if (parent != folders.end() && !visited.count(parent->id))
                path = pfad(*parent, visited) + "/" + folder.name;
        }
        memo[folder.id] = path;
        return path;
    };
    for (const auto& folder : folders) {
        std::set<std::string> visited;
        // Two spellings of one accented name meet on one key here, where plain assignment lets the
        // later folder replace the earlier.
        rows.folderIds[nfc(pfad(folder, visited))] = folder.id;
    }
    return rows;
}

namespace {
// A plain pointer that owns nothing: an installed watcher has to live until another one or null is
// installed and no caller still uses it.
std::atomic<ProjectFolderWatcher*> installed{nullptr};
}  // namespace

ProjectFolderWatcher& ProjectFolderWatcher::shared() {
    static NoBoundFolders none;
    if (auto* watcher = installed.load()) return *watcher;
    return none;
}

void ProjectFolderWatcher::install(ProjectFolderWatcher* watcher) {
    installed.store(watcher);
}

}  // namespace kelvane
