// Duplicating documents and folder trees, and removing a document moved out by dragging.
#include "Kelvane/knowledge/FolderDirectories.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/fs/MoveNoReplace.h"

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
    // named as its file from the start. The name is taken in its turn, and the file is copied
    // under a hidden name first: no folder pass finds the copy's row without its whole file,
    // or the file without its row, and takes the file for another document.
    std::optional<fs::path> target;
    std::optional<fs::path> staged;
    NameTurn turn;
    if (root) {
        // The copy's file goes where its row goes: the top level is the bound folder itself.
        fs::path directory = toFolder ? fs::path(*original.sourcePath).parent_path() : *root;
        if (toFolder) {
            auto it = std::find_if(shown.begin(), shown.end(), [&](const KBFolder& f) { return f.id == *toFolder; });
            if (it != shown.end())
                if (auto disk = folderWatcher().diskURL(*it, shown)) directory = *disk;
        }
        for (int attempt = 0; attempt < 8 && !turn.owns_lock(); ++attempt) {
            const std::string wanted = newName.value_or(original.filename);
            target = freeName(directory, givenname::found(wanted, givenname::NameKind::document)
                                             .value_or(*givenname::found("document", givenname::NameKind::document)));
            if (!target) {
                const std::string text = "The file could not be duplicated: " + everyNameTaken(wanted, directory);
                onMain([&] { lastError.set(text); });
                return std::nullopt;
            }
            try {
                turn = nameTurn(original.projectId, toFolder, target->filename().string());
            } catch (const KBStoreError&) {
                return std::nullopt;  // the store is being deleted
            }
            if (fs::exists(*target, ec)) turn.unlock();  // taken meanwhile: the next free name
        }
        if (!turn.owns_lock()) return std::nullopt;
        if (target->filename().string() != original.filename) newName = target->filename().string();
        // Hidden and short: the folder pass skips it, and any name fits beside it.
        staged = directory / ("." + KnowledgeBaseStore::makeUUID() + ".copying");
        if (!fs::copy_file(*original.sourcePath, *staged, fs::copy_options::none, ec)) {
            fs::remove(*staged, ec);
            const std::string text = "The file could not be duplicated: " + ec.message();
            turn.unlock();
            onMain([&] { lastError.set(text); });
            return std::nullopt;
        }
    }
    const std::string name = newName.value_or(original.filename);

    std::optional<std::string> copyId;
    try {
        copyId = store_.duplicateDocument(id, toFolder, newName);
    } catch (const std::exception&) {
    }
    if (!copyId) {
        if (staged) fs::remove(*staged, ec);
        return std::nullopt;
    }

    if (target) {
        std::optional<std::int64_t> number;
        if (auto inode = StoredFiles::inode(*staged)) number = static_cast<std::int64_t>(*inode);
        std::optional<std::string> failure;
        try {
            store_.setDocumentSource(*copyId, target->lexically_normal().string(), number);
            // A copy of a copy is its original's duplicate: a duplicate of a duplicate would be
            // promoted and read as a document of its own.
            store_.setDocumentDuplicate(*copyId, original.duplicateOf.value_or(original.id));
        } catch (const std::exception& recording) {
            failure = recording.what();
        }
        // The rename keeps the file's number; a name taken meanwhile is never overwritten.
        if (!failure)
            if (const int code = platform::moveNoReplace(*staged, *target); code != 0)
                failure = std::error_code(code, std::generic_category()).message();
        if (failure) {
            fs::remove(*staged, ec);
            try {
                store_.deleteDocument(*copyId);
            } catch (const std::exception&) {
            }
            const std::string text = "The file could not be duplicated: " + *failure;
            turn.unlock();
            onMain([&] { lastError.set(text); });
            refreshBody();
            return std::nullopt;
        }
        turn.unlock();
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

void KnowledgeBaseManager::duplicateDocuments(std::vector<DocumentCopy> copies) {
    write([this, copies = std::move(copies)] {
        for (const auto& copy : copies) duplicateDocument(copy.id, copy.toFolder);
    });
}

void KnowledgeBaseManager::duplicateFolder(const std::string& id, const std::optional<std::string>& toParent) {
    write([this, id, toParent] {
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
        // The copies' rows and directories are made before a folder pass looks at either.
        const auto making = folderMaking(folder.projectId);
        duplicateFolderRecursive(folder, toParent, name, copied, shown);
        refreshBody();
        log().log("Document store: folder \"" + folder.name + "\" duplicated with its contents.", LogLevel::info);
    });
}

void KnowledgeBaseManager::duplicateFolderRecursive(const KBFolder& folder, const std::optional<std::string>& toParent,
                                                    const std::string& name, std::set<std::string>& visited,
                                                    std::vector<KBFolder>& known) {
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
    // In a bound store a folder is a directory: the copy's, where its row puts it.
    const auto directoryOf = [&](const KBFolder& candidate) {
        std::vector<KBFolder> with = known;
        with.push_back(candidate);
        return folderWatcher().diskURL(candidate, with);
    };
    // A name taken on disk by a directory no row names yet is taken as in the store.
    const auto written = [&](const givenname::Name& checked) {
        std::error_code ec;
        if (const auto directory = directoryOf(copy); directory && fs::exists(*directory, ec))
            return KnowledgeBaseStore::FolderWrite::nameTaken;
        return store_.writeFolderChecked(copy, checked);
    };
    try {
        // Beside a folder of that name the copy takes the first free number after it.
        auto checked = givenname::found(name, givenname::NameKind::folder);
        if (!checked) return;
        auto outcome = written(*checked);
        for (int n = 2; outcome == KnowledgeBaseStore::FolderWrite::nameTaken && n < 1000; ++n) {
            checked = givenname::found(name + " " + std::to_string(n), givenname::NameKind::folder);
            copy.name = checked->text();
            outcome = written(*checked);
        }
        if (outcome != KnowledgeBaseStore::FolderWrite::written) return;
    } catch (const std::exception&) {
        return;
    }
    if (const auto directory = directoryOf(copy)) {
        if (const auto failed = folderdirectories::make(*directory, copy, store_)) {
            // Without its directory the row would go at the next folder pass, and its documents'
            // copies would have no place on disk.
            try {
                store_.deleteFolder(copy.id);
            } catch (const std::exception&) {
            }
            const std::string text = "The folder \u201C" + givenname::shownForm(folder.name) +
                                     "\u201D could not be duplicated: " + *failed + ".";
            onMain([&] {
                lastError.set(text);
                lastErrorProjectId = folder.projectId;
            });
            return;
        }
    }
    known.push_back(copy);
    // The copies of its documents find their folder in the published list.
    refreshBody();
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
    for (const auto& child : children) duplicateFolderRecursive(child, copy.id, child.name, visited, known);
}

void KnowledgeBaseManager::removeAfterDragOut(const std::string& docId) {
    write([this, docId] {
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
