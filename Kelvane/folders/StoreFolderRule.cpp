/*
 * Decides whether a folder may become a store's folder by comparing resolved paths as text.
 * storeFolderRefusal resolves the candidate once, classes it through overlap against the reserved
 * folders and then the held ones, and words the first clash for the user. A candidate that clashes
 * with both kinds is therefore refused without an owner.
 */
#include "Kelvane/folders/StoreFolderRule.h"

#include "KelvaneCore/services/CoreIdentity.h"
#include "platform/paths/Paths.h"

namespace fs = std::filesystem;

namespace kelvane {

namespace {

std::string inQuotes(const std::string& text) {
    return "\u201C" + text + "\u201D";
}

// "/a/b/../c/" becomes "/a/c"; the loop stops at one character so that "/" stays itself.
std::string lexical(const fs::path& folder) {
    std::string text = folder.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Symlinks resolved as far as the path exists, so a link into the data folder is caught.
std::string resolved(const fs::path& folder) {
    std::error_code error;
    const auto canonical = fs::weakly_canonical(folder, error);
    // If resolving fails, the path is still compared in its lexical form.
    return lexical(error ? folder : canonical);
}

std::string lastComponent(const fs::path& folder) {
    const std::string path = lexical(folder);
    const std::string name = fs::path(path).filename().string();
    // "/" has no file name, so the path itself is shown.
    return name.empty() ? path : name;
}

// Strictly below, not equal. The slash at the boundary keeps "/home/abc" from counting as inside
// "/home/a". "/" is handled apart because it already ends in that slash.
bool inside(const std::string& path, const std::string& directory) {
    if (directory == "/") return path.size() > 1;
    return path.size() > directory.size() + 1 && path.compare(0, directory.size(), directory) == 0 &&
           path[directory.size()] == '/';
}

enum class Overlap { none, same, within, around };

// `candidate` must already be resolved; `other` is resolved here, so both sides have the same
// form.
Overlap overlap(const std::string& candidate, const fs::path& other) {
    const std::string folder = resolved(other);
    if (candidate == folder) return Overlap::same;
    if (inside(candidate, folder)) return Overlap::within;
    if (inside(folder, candidate)) return Overlap::around;
    return Overlap::none;
}

}  // namespace

std::vector<ReservedFolder> programFolders() {
    std::vector<ReservedFolder> folders;
    for (auto& folder : platform::Paths::programFolders(CoreIdentity::displayName()))
        folders.push_back({std::move(folder.path), std::move(folder.holds)});
    return folders;
}

std::optional<StoreFolderRefusal> storeFolderRefusal(const fs::path& candidate,
                                                     const std::vector<ReservedFolder>& reserved,
                                                     const std::vector<HeldFolder>& held) {
    const std::string path = resolved(candidate);
    const std::string name = inQuotes(lastComponent(candidate));
    for (const auto& folder : reserved) {
        const char* how = nullptr;
        // `continue` inside the switch moves on to the next reserved folder, so `how` is set
        // whenever the return below is reached.
        switch (overlap(path, folder.path)) {
            case Overlap::none: continue;
            case Overlap::same: how = " is the folder where "; break;
            case Overlap::within: how = " lies inside the folder where "; break;
            case Overlap::around: how = " contains the folder where "; break;
        }
        return StoreFolderRefusal{name + how + CoreIdentity::displayName() + " keeps its own " + folder.holds +
                                      ", so it cannot be the folder of a knowledge store.",
                                  std::nullopt};
    }
    for (const auto& folder : held) {
        // All three kinds of overlap get the same sentence here, so only `none` is told apart.
        if (overlap(path, folder.path) == Overlap::none) continue;
        return StoreFolderRefusal{name + " already belongs to the knowledge store " + inQuotes(folder.storeName) +
                                      ". A folder can only belong to one knowledge store \u2013 otherwise the same "
                                      "files would be read in twice. Choose a folder next to it.",
                                  folder.storeName};
    }
    return std::nullopt;
}

}  // namespace kelvane
