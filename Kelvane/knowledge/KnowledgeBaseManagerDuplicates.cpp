// Duplicating documents and folder trees, and removing a document moved out by dragging.
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <algorithm>
#include <set>

namespace kelvane {

namespace fs = std::filesystem;

namespace {

// "Invoice.pdf" → "Invoice copy.pdf", "Receipts" → "Receipts copy".
std::string copyName(const std::string& name, bool withExtension) {
    const std::size_t dot = name.find_last_of('.');
    if (!withExtension || dot == std::string::npos || dot == 0 || dot + 1 >= name.size()) return name + " copy";
    return name.substr(0, dot) + " copy" + name.substr(dot);
}

}  // namespace

std::optional<std::string> KnowledgeBaseManager::duplicateDocument(const std::string& id,
                                                                   const std::optional<std::string>& toFolder) {
    std::optional<KBDocument> found;
    std::vector<KBFolder> shown;
    onMain([&] {
        for (const auto& document : documents())
            if (document.id == id) found = document;
        shown = folders();
    });
    if (!found) return std::nullopt;
    const KBDocument original = *found;
    std::optional<std::string> newName;
    if (toFolder == original.folderId) newName = copyName(original.filename, true);

    std::error_code ec;
    const auto root = original.sourcePath && fs::exists(*original.sourcePath, ec)
                          ? folderWatcher().folderURL(original.projectId)
                          : std::nullopt;
    // In a bound folder the copy's file takes the first free name there, and the copy is
    // named as its file from the start.
    std::optional<fs::path> target;
    if (root) {
        fs::path directory = fs::path(*original.sourcePath).parent_path();
        if (toFolder) {
            auto it = std::find_if(shown.begin(), shown.end(), [&](const KBFolder& f) { return f.id == *toFolder; });
            if (it != shown.end())
                if (auto disk = folderWatcher().diskURL(*it, shown)) directory = *disk;
        }
        target = freeName(directory, newName.value_or(original.filename));
        if (target->filename().string() != original.filename) newName = target->filename().string();
    }
    const std::string name = newName.value_or(original.filename);

    std::optional<std::string> copyId;
    try {
        copyId = store_.duplicateDocument(id, toFolder, newName);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!copyId) return std::nullopt;

    if (target) {
        // copy_options::none: a taken last free name is never overwritten.
        if (!fs::copy_file(*original.sourcePath, *target, fs::copy_options::none, ec)) {
            const std::string text = "The file could not be duplicated: " + ec.message();
            onMain([&] { lastError.set(text); });
        } else {
            std::optional<std::int64_t> number;
            if (auto inode = StoredFiles::inode(*target)) number = static_cast<std::int64_t>(*inode);
            try {
                store_.setDocumentSource(*copyId, target->lexically_normal().string(), number);
                store_.setDocumentDuplicate(*copyId, original.id);
            } catch (const std::exception&) {
                // The copy is there; its bookkeeping follows with the next folder scan.
            }
        }
        refreshBody();
    } else {
        StoredFiles& area = files();
        const fs::path plainTarget = area.storedFileURL(*copyId, name);
        const std::string ext = StoredFiles::storedExtension(name);
        std::optional<fs::path> source = area.storedFile(original.id, false);
        fs::path storedTarget = plainTarget;
        if (!source) {
            source = area.storedFile(original.id, true);
            storedTarget += ".enc";
        }
        if (source) {
            fs::remove(storedTarget, ec);
            if (fs::copy_file(*source, storedTarget, fs::copy_options::none, ec))
                area.registerStoredFile(storedTarget.filename().string(), ext, *copyId);
        }
        refreshBody();
        onMain([&] { sync().documentChanged(*copyId, original.projectId); });
        indexForSearch(*copyId);
    }
    log().log("Document store: \"" + original.filename + "\" duplicated.", LogLevel::info);
    return copyId;
}

void KnowledgeBaseManager::duplicateFolder(const std::string& id, const std::optional<std::string>& toParent) {
    launch([this, id, toParent] {
        std::vector<KBFolder> shown;
        onMain([&] { shown = folders(); });
        auto it = std::find_if(shown.begin(), shown.end(), [&](const KBFolder& f) { return f.id == id; });
        if (it == shown.end()) return;
        const KBFolder folder = *it;
        // Never into itself or below it; a stored cycle ends the walk.
        std::set<std::string> visited;
        for (std::optional<std::string> current = toParent; current;) {
            if (*current == id || !visited.insert(*current).second) return;
            auto up = std::find_if(shown.begin(), shown.end(), [&](const KBFolder& f) { return f.id == *current; });
            if (up == shown.end()) break;
            current = up->parentId;
        }
        const std::string name = folder.parentId == toParent ? copyName(folder.name, false) : folder.name;
        std::set<std::string> copied;
        duplicateFolderRecursive(folder, toParent, name, copied);
        refreshBody();
        log().log("Document store: folder \"" + folder.name + "\" duplicated with its contents.", LogLevel::info);
    });
}

void KnowledgeBaseManager::duplicateFolderRecursive(const KBFolder& folder, const std::optional<std::string>& toParent,
                                                    const std::string& name, std::set<std::string>& visited) {
    if (!visited.insert(folder.id).second) return;
    KBFolder copy{KnowledgeBaseStore::makeUUID(),
                  folder.projectId,
                  toParent,
                  name,
                  std::chrono::system_clock::now(),
                  folder.icon,
                  folder.colorHex,
                  {},
                  std::nullopt};
    try {
        // Beside a folder of that name the copy takes the first free number after it.
        auto written = store_.writeFolderChecked(copy);
        for (int n = 2; written == KnowledgeBaseStore::FolderWrite::nameTaken && n < 1000; ++n) {
            copy.name = name + " " + std::to_string(n);
            written = store_.writeFolderChecked(copy);
        }
        if (written != KnowledgeBaseStore::FolderWrite::written) return;
    } catch (const std::exception&) {
        return;
    }
    onMain([&] { sync().folderChanged(copy.id, folder.projectId, false); });
    std::vector<std::string> inside;
    onMain([&] {
        for (const auto& document : documents())
            if (document.folderId == folder.id) inside.push_back(document.id);
    });
    for (const auto& docId : inside) duplicateDocument(docId, copy.id);
    std::vector<KBFolder> children;
    onMain([&] {
        for (const auto& f : folders())
            if (f.parentId == folder.id) children.push_back(f);
    });
    for (const auto& child : children) duplicateFolderRecursive(child, copy.id, child.name, visited);
}

void KnowledgeBaseManager::removeAfterDragOut(const std::string& docId) {
    launch([this, docId] {
        std::optional<std::string> filename;
        onMain([&] {
            for (const auto& document : documents())
                if (document.id == docId) filename = document.filename;
        });
        if (!filename) return;
        loescheDokumentBody(docId, true);
        log().log("Document store: \"" + *filename + "\" moved out to the file manager (Alt/Ctrl drag).",
                  LogLevel::info);
    });
}

}  // namespace kelvane
