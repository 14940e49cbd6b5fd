/*
 * Carries folder changes out on disk and then brings the store's document paths into line. move()
 * and dissolve() first check for names already taken, then rename through moveNoReplace and finish
 * with repoint(), in that order, since repoint() rewrites paths without looking at the disk.
 * Exceptions from the store are swallowed, so a failed record does not turn a finished directory
 * change into an error.
 */
#include "Kelvane/knowledge/FolderDirectories.h"

#include "Kelvane/processing/WatchFolderMonitor.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/fs/MoveNoReplace.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <vector>

namespace kelvane::folderdirectories {

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& text) {
    return "\u201C" + text + "\u201D";
}

}  // namespace

std::optional<std::string> make(const fs::path& directory, const KBFolder& folder, KnowledgeBaseStore& store) {
    std::error_code error;
    fs::create_directories(directory, error);
    if (error) return error.message();
    // The status is taken without following links, so a symbolic link to a directory is turned
    // down too.
    if (!fs::is_directory(fs::symlink_status(directory, error))) return "a file of that name is in the way";
    // Without it the row is found by its name and parent only, which a cut-off rename changed.
    if (const auto identity = FileIdentity::of(directory)) try {
            store.noteFolderDiskIdentity(folder.id, folder.projectId, identity->text());
        } catch (const std::exception&) {
            // The next folder pass finds the directory by its name and learns its identity.
        }
    return std::nullopt;
}

void repoint(const fs::path& from, const fs::path& to, KnowledgeBaseStore& store, const std::string& projectId) {
    // The closing slash keeps siblings out: moving "/s/a" to "/s/b" turns "/s/a/x.pdf" into
    // "/s/b/x.pdf" and leaves "/s/ab/y.pdf" alone.
    const std::string prefix = from.lexically_normal().string() + "/";
    std::vector<KBDocument> documents;
    try {
        documents = store.listDocuments(projectId, std::nullopt);
    } catch (const std::exception&) {
        return;  // the next folder pass finds the files by their inodes
    }
    for (const auto& document : documents) {
        if (!document.sourcePath || !document.sourcePath->starts_with(prefix)) continue;
        const fs::path moved = (to / document.sourcePath->substr(prefix.size())).lexically_normal();
        // Caught per document, so one that cannot be recorded does not hold up the rest.
        try {
            store.setDocumentSource(document.id, moved.string(), document.inode);
        } catch (const std::exception&) {
            // As above: found again by its inode.
        }
    }
}

std::optional<std::string> move(const fs::path& from, const fs::path& to, KnowledgeBaseStore& store,
                                const std::string& projectId) {
    std::error_code error;
    // Must precede the existence test, which would otherwise find the directory itself and report
    // its name as taken.
    if (from.lexically_normal() == to.lexically_normal()) return std::nullopt;
    if (fs::exists(fs::symlink_status(to, error)))
        return "The folder " + quoted(to.filename().string()) + " already exists there.";
    fs::create_directories(to.parent_path(), error);
    if (!fs::exists(fs::symlink_status(from, error))) {
        fs::create_directories(to, error);
        if (error) return "The folder could not be made on disk: " + error.message();
        return std::nullopt;
    }
    if (const int code = platform::moveNoReplace(from, to); code != 0)
        return "The folder could not be moved on disk: " + std::string(std::strerror(code));
    repoint(from, to, store, projectId);
    return std::nullopt;
}

std::optional<std::string> dissolve(const fs::path& directory, KnowledgeBaseStore& store,
                                    const std::string& projectId) {
    std::error_code error;
    if (!fs::is_directory(directory, error)) return std::nullopt;
    const fs::path parent = directory.parent_path();
    // The listing is read to its end before anything moves, as renaming entries during the
    // iteration could make it skip some.
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    if (error) return "The folder " + quoted(directory.filename().string()) + " cannot be read: " + error.message();
    // All names are tested before the first move. An entry named like the directory itself is
    // refused as well: for "/s/a" holding "a", the target "/s/a" is the directory.
    for (const auto& entry : entries)
        if (fs::exists(fs::symlink_status(parent / entry.filename(), error)))
            return "The folder cannot be removed on its own: " + quoted(entry.filename().string()) +
                   " already exists in the folder above it.";
    for (const auto& entry : entries)
        if (const int code = platform::moveNoReplace(entry, parent / entry.filename()); code != 0)
            return "The folder could not be removed on its own: " + quoted(entry.filename().string()) +
                   " could not be moved up (" + std::strerror(code) + ").";
    repoint(directory, parent, store, projectId);
    fs::remove(directory, error);
    return std::nullopt;
}

void removeEmpty(const fs::path& directory) {
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(directory, error))) return;
    std::vector<fs::path> below;
    // Links to directories are neither entered nor collected, so a link keeps the directory that
    // holds it.
    for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end; it.increment(error))
        if (it->is_directory(error) && !it->is_symlink(error)) below.push_back(it->path());
    // Descending text order puts a path after the longer ones that begin with it, so "/s/a/b" is
    // removed before "/s/a", which may be empty only then.
    std::sort(below.begin(), below.end(), [](const fs::path& a, const fs::path& b) { return a.string() > b.string(); });
    for (const auto& d : below) fs::remove(d, error);  // fails, and stays, when not empty
    fs::remove(directory, error);
}

}  // namespace kelvane::folderdirectories
