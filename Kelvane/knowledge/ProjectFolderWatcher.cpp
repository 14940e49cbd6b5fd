#include "Kelvane/knowledge/ProjectFolderWatcher.h"

#include <algorithm>
#include <set>

namespace kelvane {

namespace {

// No store is bound to a folder in this version.
class NoBoundFolders final : public ProjectFolderWatcher {
public:
    std::optional<std::filesystem::path> folderURL(const std::string&) override { return std::nullopt; }
    std::optional<Ordnerzeilen> ordnerzeilen(const std::string&) override { return std::nullopt; }
};

}  // namespace

std::optional<std::filesystem::path> ProjectFolderWatcher::diskURL(const KBFolder& folder,
                                                                   const std::vector<KBFolder>& folders) {
    auto root = folderURL(folder.projectId);
    if (!root) return std::nullopt;
    std::vector<std::string> names{folder.name};
    std::set<std::string> seen{folder.id};
    std::optional<std::string> parent = folder.parentId;
    for (int level = 0; parent && level < 64; ++level) {
        auto it = std::find_if(folders.begin(), folders.end(), [&](const KBFolder& f) { return f.id == *parent; });
        if (it == folders.end() || !seen.insert(it->id).second) break;
        names.push_back(it->name);
        parent = it->parentId;
    }
    std::filesystem::path path = *root;
    for (auto name = names.rbegin(); name != names.rend(); ++name) path /= *name;
    return path;
}

std::optional<std::string> ProjectFolderWatcher::Ordnerzeilen::folderId(const std::filesystem::path& file) const {
    const auto directory = file.lexically_normal().parent_path();
    const auto relative = directory.lexically_relative(root.lexically_normal());
    // Outside the bound folder (or unrelated to it), or directly in it.
    if (relative.empty() || relative == "." || *relative.begin() == "..") return std::nullopt;
    auto it = folderIds.find(relative);
    if (it == folderIds.end()) return std::nullopt;
    return it->second;
}

ProjectFolderWatcher& ProjectFolderWatcher::shared() {
    static NoBoundFolders watcher;
    return watcher;
}

}  // namespace kelvane
