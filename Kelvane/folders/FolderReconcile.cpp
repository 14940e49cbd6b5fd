// The body of a pass over a bound folder and the steps it is made of: matching files to
// documents, re-reading and taking in, duplicates and moving stored copies into the folder.
#include "Kelvane/folders/StoreFolderWatcher.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ImportFiles.h"
#include "Kelvane/knowledge/RemovalRule.h"
#include "Kelvane/knowledge/StoredFiles.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/storeerrors/DiskFullSentence.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "KelvaneCore/services/TextFolding.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "platform/fs/MoveNoReplace.h"
#include "platform/paths/AtomicFile.h"
#include "KelvaneCore/services/Plural.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace kelvane {

namespace {

// A name in a line of the log: as it is shown, so two names never read alike there.
std::string inQuotes(const std::string& text) {
    return "\u201C" + givenname::shownForm(text) + "\u201D";
}

std::string standardizedPath(const fs::path& file) {
    std::string text = file.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The store's documents as a pass judges files by them; none when they cannot be read now, a
// locked vault's included (its list reads empty): the next pass decides.
std::optional<std::vector<KBDocument>> readableDocuments(KnowledgeBaseStore& store, const std::string& projectId) {
    try {
        return store.listReadableDocuments(projectId, KBSourceType::document);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The file's number on disk now, as a scan reads it; none when no file a scan takes lies there.
std::optional<std::int64_t> inodeNow(const std::string& path) {
    return scannedFileNumber(path);
}

//! A name or path as passes compare it: canonically equivalent UTF-8 spellings are one, while
//! bytes that are not UTF-8 stay themselves, so no two such names ever fold into one.
std::string nameKey(const std::string& name) {
    return givenname::conflictKey(name);
}

template <typename F>
void ignoringFailure(F work) {
    try {
        work();
    } catch (const std::exception&) {
    }
}

}  // namespace

// ---- Marks ----

std::map<std::string, StoreFolderWatcher::FileMark> StoreFolderWatcher::unindexed(const std::string& projectId) const {
    std::lock_guard lock(mutex_);
    auto it = unindexed_.find(projectId);
    if (it == unindexed_.end()) return {};
    return it->second;
}

void StoreFolderWatcher::setMark(const std::string& projectId, const std::string& path, const FileMark& mark) {
    std::lock_guard lock(mutex_);
    // A store whose folder went meanwhile keeps no marks.
    if (!scoped_.count(projectId)) return;
    unindexed_[projectId][path] = mark;
}

std::optional<StoreFolderWatcher::FileMark> StoreFolderWatcher::markOf(const std::string& projectId,
                                                                       const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto store = unindexed_.find(projectId);
    if (store == unindexed_.end()) return std::nullopt;
    auto it = store->second.find(path);
    if (it == store->second.end()) return std::nullopt;
    return it->second;
}

// ---- Hashing and sources ----

std::optional<std::string> StoreFolderWatcher::sha256(const fs::path& file) {
    // Only a regular file has a content to compare: a pipe is not waited on, a folder has none.
    auto opened = platform::OpenedFile::open(file);
    if (!opened || !opened->regular()) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;
    std::vector<char> block(1 << 20);
    for (std::uint64_t at = 0;;) {
        const auto got = opened->readAt(at, block.data(), block.size());
        // A failed read gives no digest: one of part of the file would pass for the file's.
        if (!got) return std::nullopt;
        if (*got == 0) break;
        EVP_DigestUpdate(context.get(), block.data(), *got);
        at += *got;
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex += digits[digest[i] >> 4];
        hex += digits[digest[i] & 0x0F];
    }
    return hex;
}

void StoreFolderWatcher::assignSources(const std::string&, const std::vector<KBDocument>& documents,
                                       const std::vector<FoundFile>& files) {
    std::vector<const KBDocument*> unassigned;
    std::set<std::int64_t> sizes;
    for (const auto& document : documents)
        if (!document.sourcePath) {
            unassigned.push_back(&document);
            sizes.insert(document.byteSize);
        }
    if (unassigned.empty()) return;
    std::map<std::string, const FoundFile*> byHash;
    for (const auto& file : files) {
        if (!sizes.count(file.size)) continue;
        if (auto hash = sha256(file.url)) byHash[*hash] = &file;  // the later file wins
    }
    for (const KBDocument* document : unassigned) {
        const FoundFile* match = nullptr;
        if (document->contentHash)
            if (auto it = byHash.find(*document->contentHash); it != byHash.end()) match = it->second;
        if (!match)
            for (const auto& file : files)
                if (file.size == document->byteSize &&
                    nameKey(importfiles::documentName(file.url)) == nameKey(document->filename)) {
                    match = &file;
                    break;
                }
        if (match) ignoringFailure([&] { env_.store.setDocumentSource(document->id, match->path, match->inode); });
    }
}

// ---- Re-reading and intake ----

bool StoreFolderWatcher::reindex(const KBDocument& document, const fs::path& file, const std::string&) {
    const auto hash = sha256(file);
    if (!hash) return false;
    if (document.contentHash && *document.contentHash == *hash) return false;
    env_.log.log("Folder: " + inQuotes(document.filename) + " has changed \u2013 indexing again \u2026",
                 LogLevel::info);
    if (env_.manager) env_.manager->indexIntoExistingRow(document, file, true, true);
    return true;
}

bool StoreFolderWatcher::ingest(const std::vector<fs::path>& files, const std::string& projectId) {
    if (!env_.manager) return false;
    auto finished = std::make_shared<std::promise<bool>>();
    auto once = std::make_shared<std::once_flag>();
    auto done = finished->get_future();
    // The batch's own failures, not the window's line: that may still be the import's before.
    env_.manager->ingestFound(files, projectId, [finished, once](const std::vector<std::string>& reasons) {
        const bool diskFull = std::any_of(reasons.begin(), reasons.end(),
                                          [](const std::string& reason) { return tellsDiskFull(reason); });
        std::call_once(*once, [&] { finished->set_value(diskFull); });
    });
    return done.get();
}

// ---- Duplicates ----

void StoreFolderWatcher::addDuplicateRow(const FoundFile& file, const std::string& hash, const KBDocument& original,
                                         const std::string& projectId) {
    const auto documents = readableDocuments(env_.store, projectId);
    if (!documents) return;
    for (const auto& document : *documents) {
        if (!document.sourcePath || *document.sourcePath != file.path) continue;
        if (document.duplicateOf != original.id)
            ignoringFailure([&] { env_.store.setDocumentDuplicate(document.id, original.id); });
        return;
    }
    KnowledgeBaseManager::StoreTurn held;
    try {
        if (env_.manager) held = env_.manager->storeTurn(projectId);
    } catch (const KBStoreError&) {
        return;  // the store is being deleted
    }
    const std::string id = KnowledgeBaseStore::makeUUID();
    const givenname::Name found = importfiles::foundDocumentName(file.url);
    const std::string& filename = found.text();
    // A second name of the original's own file is no copy the clean-up could ever remove.
    const bool secondName = original.sourcePath && oneFile(file.url, *original.sourcePath);
    try {
        env_.store.addDocument(id, projectId, found, KBSourceType::document, file.size,
                               env_.manager ? env_.manager->currentEmbeddingModel() : std::string(), hash, std::nullopt,
                               now());
        env_.store.setDocumentSource(id, file.path, file.inode);
        if (!secondName) env_.store.setDocumentDuplicate(id, original.id);
    } catch (const std::exception& error) {
        env_.debugLog.append("FOLDER", "duplicate row for " + file.path + ": " + error.what());
        return;
    }
    if (secondName) {
        readAsItsOwn(id, file.url, original.filename);
        return;
    }
    env_.log.log("Folder: " + inQuotes(filename) + " has the same content as " + inQuotes(original.filename) +
                     " \u2013 listed, but not indexed a second time.",
                 LogLevel::info);
    if (env_.manager) env_.manager->refresh();
}

void StoreFolderWatcher::readAsItsOwn(const std::string& id, const fs::path& file, const std::string& originalName) {
    std::optional<KBDocument> row;
    try {
        row = env_.store.document(id);
    } catch (const std::exception&) {
        return;
    }
    if (!row) return;
    env_.log.log("Folder: " + inQuotes(row->filename) + " is the same file as " + inQuotes(originalName) +
                     " under another name (a hard link) \u2013 indexing it as a document of its own.",
                 LogLevel::info);
    if (env_.manager) env_.manager->indexIntoExistingRow(*row, file, false, true, true);
}

void StoreFolderWatcher::promoteOrphanedDuplicates(const std::string& projectId) {
    std::vector<KBDocument> documents;
    try {
        documents = env_.store.listDocuments(projectId, KBSourceType::document);
    } catch (const std::exception&) {
        return;
    }
    std::vector<const KBDocument*> present, vanished;
    std::vector<std::pair<const KBDocument*, const KBDocument*>> secondNames;
    for (const auto& document : documents) {
        if (!document.duplicateOf) continue;
        const auto original = std::find_if(documents.begin(), documents.end(),
                                           [&](const KBDocument& d) { return d.id == *document.duplicateOf; });
        // Linked to its original's file since it was listed: one file, never a copy to remove.
        if (original != documents.end() && !original->missingSince && original->sourcePath && document.sourcePath &&
            oneFile(*document.sourcePath, *original->sourcePath)) {
            secondNames.emplace_back(&document, &*original);
            continue;
        }
        // Also when the original was read again with other bytes: the copy holds the old ones.
        const bool orphaned =
            original == documents.end() || original->missingSince.has_value() || original->duplicateOf.has_value() ||
            (original->contentHash && document.contentHash && *original->contentHash != *document.contentHash);
        if (!orphaned) continue;
        std::error_code error;
        const bool there = document.sourcePath && fs::is_regular_file(*document.sourcePath, error);
        (there ? present : vanished).push_back(&document);
    }
    // Copies whose file is there are read first: a vanished copy unmarked before them would
    // hold their bytes as a live document, and none of them would be read.
    for (const KBDocument* copy : present) {
        const KBDocument& document = *copy;
        ignoringFailure([&] { env_.store.setDocumentDuplicate(document.id, std::nullopt); });
        env_.log.log("Folder: " + inQuotes(document.filename) + " is no longer a duplicate \u2013 indexing it now.",
                     LogLevel::info);
        KBDocument promoted = document;
        promoted.duplicateOf.reset();
        // Read as its own bytes: skipped as "unchanged" beside a copy promoted with it, a row
        // would be neither indexed nor a duplicate, and once that copy goes its content would
        // be found nowhere although its files are still in the folder.
        if (env_.manager) env_.manager->indexIntoExistingRow(promoted, *document.sourcePath, false, true, true);
    }
    for (const KBDocument* copy : vanished)
        ignoringFailure([&] { env_.store.setDocumentDuplicate(copy->id, std::nullopt); });
    for (const auto& pair : secondNames) {
        // Named apart: a lambda cannot take a structured binding in every compiler the tree meets.
        const auto* copy = pair.first;
        const auto* original = pair.second;
        ignoringFailure([&] { env_.store.setDocumentDuplicate(copy->id, std::nullopt); });
        readAsItsOwn(copy->id, *copy->sourcePath, original->filename);
    }
}

// ---- Stored copies ----

StoreFolderWatcher::FolderPlaces StoreFolderWatcher::folderPlaces(const std::vector<KBFolder>& folders,
                                                                  const fs::path& root) {
    FolderPlaces places;
    std::map<std::string, const KBFolder*> byId;
    for (const auto& folder : folders) byId[folder.id] = &folder;
    std::set<std::pair<std::string, std::string>> siblings;
    for (const auto& folder : folders) {
        if (!walkedDirectoryName(folder.name)) {
            if (!places.refusal)
                places.refusal = "The folder " + inQuotes(folder.name) +
                                 " cannot lie on disk under that name; rename it, then move the store.";
            continue;
        }
        const std::string parent = folder.parentId && byId.count(*folder.parentId) ? *folder.parentId : "";
        if (!siblings.insert({parent, folder.name}).second && !places.refusal)
            places.refusal =
                "Two folders named " + inQuotes(folder.name) + " lie side by side; rename one, then move the store.";
    }
    // A folder lies below its parents, as far up as they are found; a loop ends the walk.
    for (const auto& folder : folders) {
        std::vector<const KBFolder*> chain{&folder};
        std::set<std::string> seen{folder.id};
        for (auto parent = folder.parentId; parent && chain.size() <= 64;) {
            auto it = byId.find(*parent);
            if (it == byId.end() || !seen.insert(it->first).second) break;
            chain.push_back(it->second);
            parent = it->second->parentId;
        }
        fs::path directory = root;
        bool placeable = true;
        for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
            placeable = placeable && walkedDirectoryName((*step)->name);
            directory /= (*step)->name;
        }
        if (placeable) places.directories[folder.id] = directory;
    }
    return places;
}

StoreFolderWatcher::MigrationResult StoreFolderWatcher::moveStoredCopies(const std::string& projectId,
                                                                         const fs::path& folder, bool scoped) {
    MigrationResult result;
    std::vector<KBDocument> documents;
    try {
        documents = env_.store.listDocuments(projectId, KBSourceType::document);
    } catch (const std::exception&) {
        return result;
    }
    StoredFiles& area = env_.manager ? env_.manager->files() : StoredFiles::shared();
    // Read once the first document in a folder moves: most passes move nothing.
    std::optional<FolderPlaces> places;
    const auto directories = [&]() -> const std::map<std::string, fs::path>& {
        if (!places) {
            std::vector<KBFolder> folders;
            try {
                folders = env_.store.listFolders(projectId);
            } catch (const std::exception&) {
            }
            places = folderPlaces(folders, folder);
        }
        return places->directories;
    };
    const auto fail = [&](const KBDocument& document, const std::string& why) {
        result.failed.push_back(document.filename);
        env_.debugLog.append("FOLDER MOVE", document.filename + ": " + why);
    };
    for (const auto& document : documents) {
        if (document.sourcePath) continue;
        const std::string name = area.knownStoredName(document.id);
        if (name.empty() || name.ends_with(".enc")) {
            result.indexOnly.push_back(document);
            continue;
        }
        const fs::path source = area.shardDirectory(document.id) / name;
        std::error_code error;
        if (!fs::is_regular_file(source, error)) {
            result.indexOnly.push_back(document);
            continue;
        }
        // One file directly in the folder, whatever the name holds, with the stored copy's
        // extension, which the name may lack (an e-mail stored under its subject): without it
        // the file could not be read again from the folder.
        // In the directory of its folder, so the passes keep it there; the top when its folder
        // cannot lie on disk.
        fs::path directory = folder;
        // Its folder's turn until it is recorded there: a folder being deleted, renamed or moved
        // gets no directory made again nor a file put in; the next pass moves it.
        KnowledgeBaseManager::FolderTurn held;
        if (document.folderId && env_.manager) {
            try {
                held = env_.manager->folderTurn(projectId, {document.folderId});
            } catch (const std::exception& refused) {
                fail(document, refused.what());
                continue;
            }
        }
        if (document.folderId) {
            if (auto place = directories().find(*document.folderId); place != directories().end()) {
                std::error_code made;
                fs::create_directories(place->second, made);
                if (!made) directory = place->second;
            }
        }
        std::string filename = KnowledgeBaseManager::safeNameComponent(
            givenname::found(document.filename, givenname::NameKind::document), "Document");
        const std::string ext = fs::path(name).extension().string();
        if (ext.size() > 1 &&
            textFolding::lowercased(fs::path(filename).extension().string()) != textFolding::lowercased(ext)) {
            while (!filename.empty() && filename.back() == '.') filename.pop_back();
            filename += ext;
        }
        const auto free = KnowledgeBaseManager::freeName(
            directory, givenname::found(filename, givenname::NameKind::document)
                           .value_or(*givenname::found("Document", givenname::NameKind::document)));
        if (!free) {
            fail(document, KnowledgeBaseManager::everyNameTaken(filename, directory));
            continue;
        }
        const fs::path& target = *free;
        if (const int code = platform::moveNoReplace(source, target); code != 0) {
            fail(document, std::strerror(code));
            continue;
        }
        const auto inode = KnowledgeBaseManager::inode(target);
        try {
            env_.store.setDocumentSource(
                document.id, standardizedPath(target),
                inode ? std::optional<std::int64_t>(static_cast<std::int64_t>(*inode)) : std::nullopt);
        } catch (const std::exception& recording) {
            fail(document, recording.what());
            continue;
        }
        area.registerStoredFile(std::nullopt, std::nullopt, document.id);
        ++result.moved;
    }
    if (result.moved > 0 && !scoped) {
        env_.log.log("Folder: " + counted(static_cast<long long>(result.moved), "file", "files") +
                         " moved out of the app into " +
                         inQuotes(folder.lexically_normal().filename().empty()
                                      ? folder.lexically_normal().parent_path().filename().string()
                                      : folder.lexically_normal().filename().string()) +
                         ".",
                     LogLevel::success);
        if (env_.manager) env_.manager->refresh();
    }
    return result;
}

// ---- The pass ----

void StoreFolderWatcher::reconcileFiles(const std::string& projectId, const fs::path& root, const FolderScan& scan) {
    // A list that cannot be read, or a locked vault's empty one, would make every file new;
    // the vault may also lock between a look at it and the read.
    const auto readable = readableDocuments(env_.store, projectId);
    if (!readable) return;
    const std::vector<KBDocument>& documents = *readable;
    const auto reference = [&] {
        std::lock_guard lock(mutex_);
        auto it = status_.find(projectId);
        return it == status_.end() ? std::optional<Date>() : it->second.lastScan;
    }();

    // Where two documents share a key the older one (later in the list) is indexed. Paths
    // and names are compared canonically: a name written decomposed by another system is
    // the same file as its composed form.
    std::map<std::string, std::size_t> byPath;
    std::map<std::int64_t, std::size_t> byInode;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        if (documents[i].sourcePath) byPath[nameKey(*documents[i].sourcePath)] = i;
        // A missing document's file was deleted: its number may already be a new file's.
        if (documents[i].inode && !documents[i].missingSince) byInode[*documents[i].inode] = i;
    }
    // A recorded number was seen by the last matched walk, or, before one in this run, when its
    // document was added.
    const std::optional<Date> lastWalk = [&]() -> std::optional<Date> {
        std::lock_guard lock(mutex_);
        auto previous = matchedScans_.find(projectId);
        std::optional<Date> at;
        if (previous != matchedScans_.end()) at = previous->second;
        matchedScans_[projectId] = scan.startedAt;
        return at;
    }();
    const auto bornSince = [&](const FoundFile& file, const KBDocument& document) {
        return file.born && *file.born > std::max(lastWalk.value_or(document.addedAt), document.addedAt);
    };
    std::vector<const FoundFile*> assigned(documents.size(), nullptr);
    struct Duplicate {
        const FoundFile* file;
        std::string hash;
        std::size_t original;
    };
    std::vector<Duplicate> duplicates;
    std::vector<const FoundFile*> fresh;
    // A document whose own file is still in the folder is not a moved file: a copy of the same
    // content elsewhere is a duplicate, and the document keeps its name.
    std::set<std::string> scannedPaths;
    std::set<std::int64_t> scannedInodes;
    for (const auto& file : scan.files) {
        scannedPaths.insert(nameKey(file.path));
        scannedInodes.insert(file.inode);
    }
    const auto ownPath = [](const KBDocument& d) { return d.sourcePath ? nameKey(*d.sourcePath) : std::string(); };
    const auto ownFilePresent = [&](const KBDocument& d) {
        return (d.sourcePath && scannedPaths.count(nameKey(*d.sourcePath))) ||
               (d.inode && !d.missingSince && scannedInodes.count(*d.inode));
    };
    // A file of a document's own spelling is that document's; the other spelling is the same
    // file only while the document's own is not there, else it is a file of its own.
    std::map<std::string, std::size_t> byOwnPath;
    std::set<std::string> scannedOwnPaths;
    for (std::size_t i = 0; i < documents.size(); ++i)
        if (documents[i].sourcePath) byOwnPath[*documents[i].sourcePath] = i;
    for (const auto& file : scan.files) scannedOwnPaths.insert(file.path);
    for (const auto& file : scan.files) {
        if (auto it = byOwnPath.find(file.path); it != byOwnPath.end() && !assigned[it->second]) {
            assigned[it->second] = &file;
            continue;
        }
        if (auto it = byPath.find(nameKey(file.path));
            it != byPath.end() && !assigned[it->second] && !scannedOwnPaths.count(*documents[it->second].sourcePath)) {
            assigned[it->second] = &file;
            continue;
        }
        // A second name of a file whose own name is still there is no move of it; nor is a file
        // born after its document's number was last seen: that number was freed and given anew.
        if (auto it = byInode.find(file.inode); it != byInode.end() && !assigned[it->second] &&
                                                !scannedPaths.count(ownPath(documents[it->second])) &&
                                                !bornSince(file, documents[it->second])) {
            assigned[it->second] = &file;
            continue;
        }
        if (auto hash = sha256(file.url)) {
            // A document whose file is still there holds these bytes: the new file is its copy,
            // even when a missing document of the same bytes could be taken for its old name.
            std::optional<std::size_t> free, any, present;
            for (std::size_t i = 0; i < documents.size(); ++i) {
                const auto& d = documents[i];
                if (d.contentHash != hash || d.duplicateOf) continue;
                if (!any) any = i;
                if (ownFilePresent(d)) {
                    if (!present) present = i;
                } else if (!free && !assigned[i]) {
                    free = i;
                }
            }
            if (present) {
                duplicates.push_back({&file, *hash, *present});
                continue;
            }
            if (free) {
                assigned[*free] = &file;
                continue;
            }
            if (any) {
                duplicates.push_back({&file, *hash, *any});
                continue;
            }
        }
        if (markOf(projectId, file.path) == FileMark{file.inode, file.size}) continue;
        fresh.push_back(&file);
    }

    // A document imported before blank names were refused still has its file: the file is
    // not taken in anew, but its document is neither missing nor removed with the missing.
    std::vector<bool> heldBlank(documents.size(), false);
    {
        std::set<std::string> held;
        for (const auto& file : scan.blankFiles) {
            std::optional<std::size_t> owner;
            if (auto it = byPath.find(nameKey(file.path)); it != byPath.end() && !assigned[it->second])
                owner = it->second;
            else if (auto at = byInode.find(file.inode); at != byInode.end() && !assigned[at->second])
                owner = at->second;
            if (!owner || heldBlank[*owner]) continue;
            heldBlank[*owner] = true;
            held.insert(file.path);
            const KBDocument& document = documents[*owner];
            if (document.sourcePath != file.path || document.inode != file.inode)
                ignoringFailure([&] { env_.store.setDocumentSource(document.id, file.path, file.inode); });
            if (document.missingSince) {
                ignoringFailure([&] { env_.store.setDocumentMissing(document.id, std::nullopt); });
                env_.log.log("Folder: " + inQuotes(document.filename) + " is back \u2013 searchable again.",
                             LogLevel::info);
            }
        }
        std::lock_guard lock(mutex_);
        blankHeld_[projectId] = std::move(held);
    }

    // A row changes only in its name's turn (and the new name's), and only while the row and
    // the disk are still as the scan found them: a rename or move made since the scan is
    // never undone from what it saw before, and the next pass sees it.
    const auto inTurn = [&](const KBDocument& listed,
                            const std::string& newName) -> std::optional<KnowledgeBaseManager::NameTurns> {
        KnowledgeBaseManager::NameTurns turns;
        try {
            if (env_.manager)
                turns = env_.manager->nameTurns(projectId, listed.folderId, listed.filename, listed.folderId, newName);
        } catch (const KBStoreError&) {
            return std::nullopt;  // the store is being deleted
        }
        std::optional<KBDocument> row;
        try {
            row = env_.store.document(listed.id);
        } catch (const std::exception&) {
            return std::nullopt;
        }
        if (!row || row->filename != listed.filename || row->folderId != listed.folderId ||
            row->sourcePath != listed.sourcePath)
            return std::nullopt;
        return turns;
    };

    // In the turns: whether another row of the store has this file, or (for a rename) this
    // name in the row's folder.
    const auto heldByAnother = [&](const KBDocument& self, const std::string& path,
                                   const std::optional<std::string>& newName) {
        try {
            if (newName)
                if (auto other = env_.store.nameCollision(projectId, *newName, self.folderId);
                    other && other->id != self.id)
                    return true;
            const auto rows = env_.store.listReadableDocuments(projectId, KBSourceType::document);
            return std::any_of(rows.begin(), rows.end(), [&](const KBDocument& other) {
                return other.id != self.id && other.sourcePath && nameKey(*other.sourcePath) == nameKey(path);
            });
        } catch (const std::exception&) {
            return true;  // unknown: the next pass decides
        }
    };

    int missing = 0;
    // As the loop leaves them: a duplicate names its original under its current name.
    std::vector<KBDocument> currents = documents;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const KBDocument& document = documents[i];
        const FoundFile* file = assigned[i];
        if (heldBlank[i]) continue;
        if (!file) {
            if (!document.sourcePath) continue;  // never linked to a file of the folder
            ++missing;
            if (!document.missingSince) {
                const auto turns = inTurn(document, document.filename);
                // Its file is back, or the row changed since: the next pass decides.
                if (!turns || inodeNow(*document.sourcePath)) continue;
                ignoringFailure([&] { env_.store.setDocumentMissing(document.id, now()); });
                env_.log.log("Folder: " + inQuotes(document.filename) +
                                 " is gone \u2013 excluded from search and chat. The entry is kept for seven days.",
                             LogLevel::warning);
            }
            continue;
        }
        KBDocument& current = currents[i];
        const givenname::Name found = importfiles::foundDocumentName(file->url);
        const std::string& name = found.text();
        const bool renamed = nameKey(name) != nameKey(document.filename);
        if (document.sourcePath != file->path || document.inode != file->inode || renamed || document.missingSince) {
            const auto turns = inTurn(document, renamed ? name : document.filename);
            if (!turns || inodeNow(file->path) != file->inode) continue;
            // Never onto another row's file or name: that row holds them, and this one is
            // decided again once its own file is found.
            if (heldByAnother(document, file->path, renamed ? std::optional<std::string>(name) : std::nullopt))
                continue;
            if (document.sourcePath != file->path || document.inode != file->inode)
                ignoringFailure([&] { env_.store.setDocumentSource(document.id, file->path, file->inode); });
            current.sourcePath = file->path;
            current.inode = file->inode;
            if (renamed) {
                ignoringFailure([&] { env_.store.renameDocument(document.id, found); });
                env_.log.log("Folder: " + inQuotes(document.filename) + " is now called " + inQuotes(name) +
                                 " \u2013 tags, notes and summary are kept.",
                             LogLevel::info);
                current.filename = name;
            }
            if (document.missingSince) {
                ignoringFailure([&] { env_.store.setDocumentMissing(document.id, std::nullopt); });
                env_.log.log("Folder: " + inQuotes(name) + " is back \u2013 searchable again.", LogLevel::info);
                current.missingSince.reset();
            }
        }
        const Date since = reference.value_or(document.addedAt);
        // Another file under the name (saved by replacement, moved over it, linked) is judged by
        // its bytes, whatever its size and time say: a file moved in keeps its old time.
        const bool replaced = document.inode && *document.inode != file->inode;
        const bool changed = file->size != document.byteSize || file->modified > since || replaced;
        if (document.duplicateOf) {
            // An edited copy is a copy no more: it is read like any changed file.
            if (!changed) continue;
            const auto hash = sha256(file->url);
            if (!hash || hash == document.contentHash) continue;
            ignoringFailure([&] { env_.store.setDocumentDuplicate(document.id, std::nullopt); });
            env_.log.log("Folder: " + inQuotes(current.filename) +
                             " has changed and is no longer a duplicate \u2013 indexing it now.",
                         LogLevel::info);
            current.duplicateOf.reset();
            if (env_.manager) env_.manager->indexIntoExistingRow(current, file->url, false, true);
            continue;
        }
        const FileMark mark{file->inode, file->size};
        // Changed once already and read then without taking anything in: left alone until
        // it changes again, not read (and analysed) on every pass.
        if (changed && markOf(projectId, file->path) == mark) continue;
        const bool reread = changed && reindex(current, file->url, projectId);
        if (reread) {
            // Unknown (the vault locked meanwhile, say) is no reading without content.
            const auto again = readableDocuments(env_.store, projectId);
            if (!again) continue;
            const auto now =
                std::find_if(again->begin(), again->end(), [&](const KBDocument& d) { return d.id == document.id; });
            if (now == again->end() || now->contentHash != sha256(file->url)) setMark(projectId, file->path, mark);
            continue;
        }
        if (document.chunkCount != 0) continue;
        if (markOf(projectId, file->path) == mark) continue;
        // Read in this run (by an import, or the last pass) without giving any: the same
        // again until the file changes.
        if (env_.manager && env_.manager->takenUpThisRun(document.id)) {
            setMark(projectId, file->path, mark);
            continue;
        }
        // A file kept without text indexing (a type no reader reads, an empty one) has nothing
        // to read.
        if (env_.manager && !document.indexPending && env_.manager->hasNothingToRead(current)) continue;
        env_.log.log("Folder: " + inQuotes(name) + " has no index entries yet \u2013 indexing it now.", LogLevel::info);
        if (env_.manager) env_.manager->indexIntoExistingRow(current, file->url, false, true);
        const auto again = readableDocuments(env_.store, projectId);
        if (!again) continue;
        const auto now =
            std::find_if(again->begin(), again->end(), [&](const KBDocument& d) { return d.id == document.id; });
        if (now == again->end() || now->chunkCount == 0) setMark(projectId, file->path, mark);
    }

    const int listed = static_cast<int>(documents.size());
    writeStatus(projectId, [&](Status& s) {
        s.missing = missing;
        s.indexed = listed - missing;
    });

    for (const auto& duplicate : duplicates)
        addDuplicateRow(*duplicate.file, duplicate.hash, currents[duplicate.original], projectId);

    std::vector<std::string> expired;
    try {
        expired = env_.store.expiredMissingDocumentIds(now());
    } catch (const std::exception&) {
    }
    for (const auto& id : expired) {
        const auto document =
            std::find_if(documents.begin(), documents.end(), [&](const KBDocument& d) { return d.id == id; });
        if (document == documents.end()) continue;  // another store's pass removes it
        if (!env_.manager) continue;
        bool kept = false;
        RemovalScope scope;
        scope.projectId = projectId;
        scope.now = now();
        env_.manager->loescheDokumentNowUnless(
            id, true, false,
            [&](const KBDocument& self) {
                return keptBecause(Removal::expiredMissing, self, *env_.manager, scope).has_value();
            },
            kept);
        if (kept) continue;
        env_.log.log("Folder: " + inQuotes(document->filename) +
                         " has been missing for seven days \u2013 the entry was removed.",
                     LogLevel::warning);
    }

    // A new file whose name the folder holds already in another spelling is that name by the
    // rule: taken in, its words would replace the other file's in their one document. It is
    // said and left alone until it changes instead.
    {
        std::map<std::string, std::string> spelled;
        for (const auto& d : documents)
            if (d.sourcePath && scannedOwnPaths.count(*d.sourcePath))
                spelled.emplace(nameKey(*d.sourcePath), *d.sourcePath);
        std::vector<const FoundFile*> admitted;
        for (const FoundFile* file : fresh) {
            const auto [held, first] = spelled.emplace(nameKey(file->path), file->path);
            if (first || held->second == file->path) {
                admitted.push_back(file);
                continue;
            }
            env_.log.log("Folder: " + inQuotes(fs::path(file->path).filename().string()) +
                             " was not indexed: its folder holds " +
                             inQuotes(fs::path(held->second).filename().string()) +
                             " already, the same name in another spelling.",
                         LogLevel::warning);
            setMark(projectId, file->path, FileMark{file->inode, file->size});
        }
        fresh = std::move(admitted);
    }

    // A store deleted or unbound during the pass takes nothing new in.
    if (fresh.empty() || !isHeld(projectId)) return;
    syncFolders(projectId, root, scan.files, scan.folderClosings);
    env_.log.log(
        "Folder: " + counted(static_cast<long long>(fresh.size()), "new file", "new files") + " \u2013 indexing \u2026",
        LogLevel::info);
    std::vector<fs::path> urls;
    for (const FoundFile* file : fresh) urls.push_back(file->url);
    // What a full disk kept out is no file without content: it is tried again by the next pass.
    const bool diskFull = ingest(urls, projectId);
    // Files the import could not judge (the vault locked meanwhile) are no files without
    // content: the next pass, at the latest the one after the unlock, takes them in.
    const auto readableAfter = readableDocuments(env_.store, projectId);
    if (!readableAfter) return;
    const std::vector<KBDocument>& after = *readableAfter;
    std::set<std::string> known;
    for (const auto& document : after)
        if (document.sourcePath) known.insert(nameKey(*document.sourcePath));
    assignSources(projectId, after, scan.files);
    int marked = 0;
    for (const FoundFile* file : fresh) {
        if (known.count(nameKey(file->path))) continue;
        // The import skipped it as unchanged: its content is a document already (a copy saved
        // in the same moment as its original), so it is listed as that one's duplicate now,
        // not left as unreadable until a later pass finds the copy.
        if (auto hash = sha256(file->url)) {
            const auto original = std::find_if(after.begin(), after.end(), [&](const KBDocument& d) {
                return d.contentHash == hash && !d.duplicateOf && !d.missingSince;
            });
            if (original != after.end()) {
                addDuplicateRow(*file, *hash, *original, projectId);
                continue;
            }
        }
        if (diskFull) continue;
        if (!markOf(projectId, file->path)) ++marked;
        setMark(projectId, file->path, FileMark{file->inode, file->size});
    }
    if (marked > 0)
        env_.log.log(
            "Folder: " + counted(static_cast<long long>(marked), "file", "files") +
                std::string(pluralForm(static_cast<long long>(marked),
                                       " gave no readable content \u2013 it is left alone until it changes.",
                                       " gave no readable content \u2013 they are left alone until they change.")),
            LogLevel::warning);
}

}  // namespace kelvane
