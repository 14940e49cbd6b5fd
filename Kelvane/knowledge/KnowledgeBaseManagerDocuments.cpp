// Document operations: file names (renaming, free names), deleting a document everywhere
// it is kept, and the lookups of missing originals and similar documents.
#include "Kelvane/knowledge/DeadlineService.h"
#include "KelvaneCore/services/TextFolding.h"
#include "Kelvane/knowledge/ImportFiles.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SpotlightIndexer.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/Paths.h"
#include "platform/fs/MoveNoReplace.h"
#include "platform/paths/AtomicFile.h"
#include "platform/desktop/Desktop.h"

#include <nlohmann/json.hpp>
#include <unicode/locid.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace kelvane {

namespace fs = std::filesystem;

namespace {

std::string lowered(std::string text) {
    text = textFolding::asciiLowercased(text);
    return text;
}

// The part after the last "." of the last component; empty for "README", "a." and ".rc".
std::string pathExtension(const std::string& name) {
    const std::size_t slash = name.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot <= start || dot + 1 >= name.size()) return {};
    return name.substr(dot + 1);
}

// Whether anything (also a dangling link) is at the path.
bool taken(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// The path with links resolved as far as they exist, for "is it inside" checks.
std::string resolved(const fs::path& path) {
    std::error_code ec;
    fs::path out = fs::weakly_canonical(path, ec);
    if (ec) out = path.lexically_normal();
    return out.string();
}

std::string replaced(std::string text, const std::string& marker, const std::string& value) {
    const std::size_t at = text.find(marker);
    if (at != std::string::npos) text.replace(at, marker.size(), value);
    return text;
}

}  // namespace

// ---- Services ----

void KnowledgeBaseManager::useDocumentServices(DocumentServices services) {
    documentServices_ = std::move(services);
}

DeadlineService& KnowledgeBaseManager::deadlines() const {
    return documentServices_.deadlines ? *documentServices_.deadlines : DeadlineService::shared();
}

ProjectFolderWatcher& KnowledgeBaseManager::folderWatcher() const {
    return documentServices_.folders ? *documentServices_.folders : ProjectFolderWatcher::shared();
}

// ---- Names ----

std::string KnowledgeBaseManager::safeNameComponent(const std::optional<givenname::Name>& name,
                                                    const std::string& fallback) {
    if (!name) return fallback;
    std::string safe = name->text();
    for (char& c : safe)
        if (c == '/' || c == '\0') c = '-';
    if (safe.empty() || safe == "." || safe == "..") return fallback;
    return safe;
}

std::string KnowledgeBaseManager::readingName(const std::string& filename, const std::string& ext) {
    // One path component whatever the name holds.
    std::string name = safeNameComponent(givenname::found(filename, givenname::NameKind::document), "document");
    // An extension kept as written names the same type in any case.
    if (importfiles::lowerExtension(fs::path(name)) != StoredFiles::storedExtension("x." + ext)) name += "." + ext;
    // A name stored before names were shortened is still no longer than a file's may be.
    return givenname::shortened(name);
}

bool KnowledgeBaseManager::hiddenOnDisk(std::string_view name) {
    return name.starts_with('.');
}

std::string KnowledgeBaseManager::listedOnDisk(const std::string& name, const std::string& fallback) {
    std::size_t from = 0;
    while (from < name.size() && hiddenOnDisk(std::string_view(name).substr(from))) ++from;
    return from == name.size() ? fallback : name.substr(from);
}

bool KnowledgeBaseManager::isSingleNameComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::optional<fs::path> KnowledgeBaseManager::freeName(const fs::path& folder, const givenname::Name& name,
                                                       givenname::Numbering form) {
    // Every file the program writes into a store's folder gets its name here: one the
    // folder's walk lists.
    const std::string filename = listedOnDisk(name.textAs(givenname::NameKind::document), "document");
    const auto free = givenname::nextFree(
        givenname::shortened(filename), [&](const std::string& name) { return givenname::takenIn(folder, name); }, true,
        999, form);
    if (!free) return std::nullopt;
    return folder / *free;
}

std::string KnowledgeBaseManager::everyNameTaken(const std::string& filename, const fs::path& folder) {
    return "every name for \"" + givenname::shownForm(filename) + "\" is taken in \"" +
           givenname::shownForm(folder.filename().string()) + "\".";
}

void KnowledgeBaseManager::renameDocument(const KBDocument& document, const std::string& newName) {
    write([this, document, newName] { renameDocumentBody(document, newName); });
}

std::optional<std::string> KnowledgeBaseManager::renameDocumentNow(const KBDocument& document,
                                                                   const std::string& newName) {
    return renameDocumentBody(document, newName);
}

std::string KnowledgeBaseManager::renamedFileName(const std::string& current, const std::string& requested) {
    if (givenname::isBlank(requested)) return {};
    // The name as the rule keeps it, the same as an upload's; a refused one is refused later
    // with its sentence.
    const auto verdict = givenname::judge(requested, "filename", givenname::NameKind::document);
    std::string name = verdict.refused() ? trimmedWhiteSpace(requested) : verdict.name;
    // The old extension stays unless the new name already carries it (in any case); blank
    // characters behind a found name are no part of its extension.
    const std::string oldExt = pathExtension(std::string(givenname::trimmedBlank(current)));
    if (!oldExt.empty() && lowered(pathExtension(name)) != lowered(oldExt)) {
        while (!name.empty() && name.back() == '.') name.pop_back();
        name += "." + oldExt;
    }
    // As long as an upload's may be: the stored original and its versions are files of this name.
    name = givenname::shortened(name);
    // The current name as it is shown is no new name either: its stored bytes stay.
    if (name == current || name == givenname::shownForm(current)) return {};
    return name;
}

namespace {

// A rename's refusal in the request's words and in the window's.
struct RenameRefusal {
    std::string request;
    std::string shown;
};

std::optional<RenameRefusal> renameRefused(const std::string& current, const std::string& requested,
                                           givenname::NameKind kind, bool inBoundStore) {
    if (givenname::isBlank(requested)) return std::nullopt;
    if (auto verdict = givenname::judge(requested, "filename", kind, inBoundStore); verdict.refused())
        return RenameRefusal{verdict.refusal, verdict.shownRefusal};
    if (kind != givenname::NameKind::document) return std::nullopt;
    const std::string name = KnowledgeBaseManager::renamedFileName(current, requested);
    if (name.empty() || KnowledgeBaseManager::isSingleNameComponent(name)) return std::nullopt;
    const std::string sentence = replaced("“%@” is not a valid file name.", "%@", givenname::shownForm(name));
    return RenameRefusal{sentence, sentence};
}

}  // namespace

std::optional<std::string> KnowledgeBaseManager::renameRefusal(const std::string& current, const std::string& requested,
                                                               givenname::NameKind kind, bool inBoundStore) {
    if (auto refused = renameRefused(current, requested, kind, inBoundStore)) return refused->request;
    return std::nullopt;
}

namespace {

// A Q&A entry's new question as the rule keeps a question: no file's extension, no trailing
// points taken off.
std::string renamedQuestion(const std::string& current, const std::string& requested) {
    if (givenname::isBlank(requested)) return {};
    const auto verdict = givenname::judge(requested, "filename", givenname::NameKind::question);
    const std::string name = verdict.refused() ? trimmedWhiteSpace(requested) : verdict.name;
    return name == current || name == givenname::shownForm(current) ? std::string() : name;
}

}  // namespace

std::optional<std::string> KnowledgeBaseManager::renameDocumentBody(const KBDocument& given,
                                                                    const std::string& newName) {
    const std::string name = given.sourceType == KBSourceType::qa ? renamedQuestion(given.filename, newName)
                                                                  : renamedFileName(given.filename, newName);
    if (name.empty()) return std::nullopt;
    // A failure's line stays until a rename succeeds: then it no longer holds.
    // The window's line may word it for a person; the caller gets the request's words.
    const auto failed = [&](const std::string& text, std::optional<std::string> shown = std::nullopt) {
        onMain([&] { tellWriteFailed(WriteKind::rename, shown.value_or(text), given.projectId); });
        return std::optional<std::string>(text);
    };
    bool bound = false;
    if (trimmedWhiteSpaceView(newName).starts_with('.'))
        onMain([&] { bound = folderWatcher().folderURL(given.projectId).has_value(); });
    const auto kind =
        given.sourceType == KBSourceType::qa ? givenname::NameKind::question : givenname::NameKind::document;
    if (auto refused = renameRefused(given.filename, newName, kind, bound))
        return failed(refused->request, refused->shown);
    // The name with its extension kept, as the store takes it.
    const auto verdict = givenname::judge(name, "filename", kind, bound);
    if (!verdict.checked) return failed(verdict.refusal, verdict.shownRefusal);
    // Both names take their turns, then the document's own: no other writer takes the new
    // name meanwhile, and the document is renamed as it now is.
    NameTurns turns;
    std::unique_lock<std::mutex> turn;
    std::optional<KBDocument> current = given;
    for (int attempt = 0; attempt < 16 && current; ++attempt) {
        turns = nameTurns(current->projectId, current->folderId, current->filename, current->folderId, name);
        turn = versionTurn(given.id);
        std::optional<KBDocument> now;
        try {
            now = store_.document(given.id);
        } catch (const std::exception&) {
            now.reset();
        }
        const bool same = now && now->filename == current->filename && now->folderId == current->folderId;
        current = std::move(now);
        if (same || !current) break;
        turn.unlock();
        turns = {};
    }
    const KBDocument& document = current ? *current : given;
    if (current && current->sourceType == KBSourceType::document) {
        std::optional<KBDocument> holder;
        try {
            holder = store_.nameCollision(document.projectId, name, document.folderId);
        } catch (const std::exception&) {
            holder.reset();
        }
        // A folder holds one document of a name.
        if (holder && holder->id != document.id) {
            const std::string collision =
                replaced("There is already a file named “%@” in this folder.", "%@", givenname::shownForm(name));
            return failed(collision);
        }
    }

    // A refused write after the file moved puts the file back: the folder and the record keep
    // one name (else the next pass over the folder sees the document gone and a new one).
    const std::string notRenamed = "“" + givenname::shownForm(document.filename) + "” was not renamed: ";
    std::optional<std::pair<fs::path, fs::path>> moved;
    const auto moveBack = [&] {
        if (moved && platform::moveNoReplace(moved->second, moved->first) != 0)
            log().log("Folder: \"" + givenname::shownForm(moved->second.filename().string()) +
                          "\" could not be given its old name back.",
                      LogLevel::error);
    };
    if (document.sourcePath && taken(*document.sourcePath)) {
        const fs::path from = fs::path(*document.sourcePath).lexically_normal();
        const fs::path to = from.parent_path() / name;
        if (from != to) {
            const std::string collision =
                replaced("There is already a file named “%@” in this folder.", "%@", givenname::shownForm(name));
            if (taken(to)) return failed(collision);
            if (const int code = platform::moveNoReplace(from, to)) {
                // The bare cause says neither which file nor what was tried.
                const std::string text = code == EEXIST
                                             ? collision
                                             : "“" + givenname::shownForm(from.filename().string()) +
                                                   "” could not be renamed to “" + givenname::shownForm(name) +
                                                   "”: " + std::strerror(code) + ".";
                return failed(text);
            }
            moved = std::pair(from, to);
            std::optional<std::int64_t> number;
            if (auto inode = StoredFiles::inode(to)) number = static_cast<std::int64_t>(*inode);
            try {
                store_.setDocumentSource(document.id, to.string(), number);
            } catch (const std::exception& e) {
                moveBack();
                return failed(std::string(e.what()), notRenamed + e.what());
            }
        }
    }

    try {
        store_.renameDocument(document.id, *verdict.checked);
    } catch (const std::exception& e) {
        if (moved) {
            try {
                // The same file under its old name: moving keeps its inode.
                std::optional<std::int64_t> number;
                if (auto inode = StoredFiles::inode(moved->second)) number = static_cast<std::int64_t>(*inode);
                store_.setDocumentSource(document.id, moved->first.string(), number);
                moveBack();
            } catch (const std::exception&) {
                // The record points at the file's new place, where it stays.
            }
        }
        return failed(std::string(e.what()), notRenamed + e.what());
    }
    files().renameStoredFile(document.id, name, document.filename);
    retitleDeadline(document, name);
    refreshBody();
    indexForSearch(document.id);
    onMain([&] {
        sync().documentChanged(document.id, document.projectId);
        tellWriteDone(WriteKind::rename);
    });
    return std::nullopt;
}

// ---- Deleting ----

std::optional<std::string> KnowledgeBaseManager::trashSourceFile(const KBDocument& document) {
    if (!document.sourcePath) return std::nullopt;
    const auto folder = folderWatcher().folderURL(document.projectId);
    if (!folder) return std::nullopt;
    // Resolved on both sides: a link inside the folder must not reach a file outside it.
    const std::string inside = resolved(*folder) + "/";
    if (resolved(*document.sourcePath).rfind(inside, 0) != 0) return std::nullopt;
    if (!taken(*document.sourcePath)) return std::nullopt;
    const auto failure = documentServices_.trash ? documentServices_.trash(*document.sourcePath)
                                                 : platform::Desktop::moveToTrash(*document.sourcePath);
    if (failure) {
        const std::string shown = givenname::shownForm(document.filename);
        log().log("Folder: \"" + shown + "\" could not be moved to the Trash: " + *failure, LogLevel::error);
        return "\"" + shown + "\" could not be moved to the Trash, so it was not deleted: " + *failure;
    }
    log().log("Folder: \"" + givenname::shownForm(document.filename) + "\" was moved to the Trash.", LogLevel::info);
    return std::nullopt;
}

fs::path KnowledgeBaseManager::removalNotesFolder() const {
    return files().storedFilesDirectory() / ".removals";
}

void KnowledgeBaseManager::settleInterruptedRemovals(const std::optional<std::string>& only) {
    std::error_code listError;
    std::vector<fs::path> notes;
    for (const auto& entry : fs::directory_iterator(removalNotesFolder(), listError)) notes.push_back(entry.path());
    for (const auto& note : notes) {
        const std::string id = note.filename().string();
        const auto text = platform::AtomicFile::read(note);
        const auto noted = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
        const std::string projectId = noted.is_object() ? noted.value("projectId", "") : std::string();
        const std::string trashed = noted.is_object() ? noted.value("trashed", "") : std::string();
        if (only && projectId != *only) continue;
        // A deletion under way, in this run or in another program on the same data folder.
        if (noteOfWorkUnderWay(note, noted.is_object() ? noted.value("process", 0L) : 0L)) continue;
        if (projectId.empty()) {
            std::error_code ignored;
            fs::remove(note, ignored);
            continue;
        }
        try {
            // A locked vault's rows cannot be read: its deletions are settled when it is opened.
            if (store_.project(projectId) && store_.isVaultLocked(projectId)) continue;
            const auto row = store_.document(id);
            if (!row) {
                // The rows went: the stored files follow.
                files().removeStoredFile(id);
            } else if (!trashed.empty() && row->sourcePath == trashed && !taken(trashed)) {
                // Its file went to the Trash and the rows stayed: the deletion is finished now.
                deleteDocumentRow(id);
                files().removeStoredFile(id);
                debug("KB DELETE", "finished the deletion of " + id + " the last run left after the Trash");
            }
        } catch (const std::exception& e) {
            debug("KB DELETE", "finishing the deletion of " + id + " failed: " + e.what());
            continue;  // tried again at the next start
        }
        std::error_code ignored;
        fs::remove(note, ignored);
    }
}

void KnowledgeBaseManager::loescheDokument(const std::string& id, bool aktualisieren, bool keepSourceFile) {
    write([this, id, aktualisieren, keepSourceFile] { loescheDokumentBody(id, aktualisieren, keepSourceFile); });
}

std::optional<std::string> KnowledgeBaseManager::loescheDokumentNow(const std::string& id, bool aktualisieren,
                                                                    bool keepSourceFile) {
    return loescheDokumentBody(id, aktualisieren, keepSourceFile);
}

std::optional<std::string> KnowledgeBaseManager::loescheDokumentNowUnless(const std::string& id, bool aktualisieren,
                                                                          bool keepSourceFile, const KeepCheck& keep,
                                                                          bool& kept) {
    kept = false;
    return loescheDokumentBody(id, aktualisieren, keepSourceFile, keep, &kept);
}

std::optional<std::string> KnowledgeBaseManager::loescheDokumentBody(const std::string& id, bool aktualisieren,
                                                                     bool keepSourceFile, const KeepCheck& keep,
                                                                     bool* kept) {
    std::optional<KBDocument> found;
    try {
        found = store_.document(id);
    } catch (const std::exception&) {
        found.reset();
    }
    // The name and the document take their turns: no upload of that name or change of the
    // document is half done while it goes.
    NameTurn nameHeld;
    std::unique_lock<std::mutex> documentHeld;
    // Renamed or moved while waiting: the turn of the name it has now is taken instead.
    for (int attempt = 0; attempt < 16 && found && found->sourceType == KBSourceType::document; ++attempt) {
        nameHeld = nameTurn(found->projectId, found->folderId, found->filename);
        documentHeld = versionTurn(id);
        std::optional<KBDocument> now;
        try {
            now = store_.document(id);
        } catch (const std::exception&) {
            now.reset();
        }
        const bool same = now && now->filename == found->filename && now->folderId == found->folderId;
        found = std::move(now);
        if (same || !found) break;
        documentHeld.unlock();
        nameHeld.unlock();
    }
    if (found && found->sourceType != KBSourceType::document) found.reset();
    if (found && keep && keep(*found)) {
        if (kept) *kept = true;
        return std::nullopt;
    }
    // Noted first: a run that ends between the Trash, the rows and the stored files leaves
    // what the next start finishes. A note that cannot be written (a full disk, where deleting
    // makes room) does not hold the deletion up.
    const fs::path note = removalNotesFolder() / id;
    if (found) {
        nlohmann::json text = {{"projectId", found->projectId}, {"process", platform::Paths::processId()}};
        if (found->sourcePath && !keepSourceFile) text["trashed"] = *found->sourcePath;
        std::error_code made;
        fs::create_directories(note.parent_path(), made);
        if (made || !platform::AtomicFile::write(note, text.dump(), 0600))
            debug("KB DELETE", "the deletion of " + id +
                                   " goes on unnoted: " + (made ? made.message() : std::string(std::strerror(errno))));
    }
    const auto dropNote = [&] {
        std::error_code ignored;
        fs::remove(note, ignored);
    };
    // A file left in the folder would come back as a new document at the next scan.
    if (found && !keepSourceFile)
        if (auto refused = trashSourceFile(*found)) {
            dropNote();
            onMain([&] {
                lastError.set(*refused);
                // Shown in the window of the document's store.
                lastErrorProjectId = found->projectId;
            });
            return refused;
        }

    std::optional<std::string> projectId;
    try {
        if (auto info = store_.documentInfo(id)) projectId = info->projectId;
    } catch (const std::exception&) {
        projectId.reset();
    }
    std::vector<std::string> versionIds;
    try {
        for (const auto& version : store_.versions(id)) versionIds.push_back(version.id);
    } catch (const std::exception&) {
        versionIds.clear();
    }

    // Noted before the rows go, so a sync arriving meanwhile does not bring them back.
    if (projectId)
        onMain([&] {
            const Date now = std::chrono::system_clock::now();
            sync().recentLocalDeletions[*projectId + "|" + id] = now;
            for (const auto& versionId : versionIds) sync().recentLocalDeletions[*projectId + "|v_" + versionId] = now;
        });

    try {
        deleteDocumentRow(id);
    } catch (const std::exception& e) {
        const std::string text = std::string(e.what());
        onMain([&] { lastError.set(text); });
        return text;
    }
    files().removeStoredFile(id);
    dropNote();
    if (aktualisieren) refreshBody();
    if (with_.spotlight) with_.spotlight->remove(id);
    if (projectId)
        onMain([&] {
            sync().documentDeleted(id, *projectId);
            for (const auto& versionId : versionIds) sync().versionDeleted(versionId, *projectId);
        });
    return std::nullopt;
}

// ---- Lookups ----

std::vector<KBDocument> KnowledgeBaseManager::missingDocuments(const std::string& projectId) {
    std::vector<KBDocument> missing;
    try {
        for (auto& document : store_.listDocuments(projectId, KBSourceType::document))
            if (document.missingSince) missing.push_back(std::move(document));
    } catch (const std::exception&) {
        return {};
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCollator, decltype(&ucol_close)> collator(ucol_open(icu::Locale::getDefault().getName(), &status),
                                                               &ucol_close);
    if (U_FAILURE(status) || !collator) {
        std::stable_sort(missing.begin(), missing.end(),
                         [](const KBDocument& a, const KBDocument& b) { return a.filename < b.filename; });
        return missing;
    }
    ucol_setAttribute(collator.get(), UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    std::stable_sort(missing.begin(), missing.end(), [&](const KBDocument& a, const KBDocument& b) {
        UErrorCode error = U_ZERO_ERROR;
        return ucol_strcollUTF8(collator.get(), a.filename.data(), static_cast<int32_t>(a.filename.size()),
                                b.filename.data(), static_cast<int32_t>(b.filename.size()), &error) == UCOL_LESS;
    });
    return missing;
}

std::vector<KnowledgeBaseManager::SimilarDocument> KnowledgeBaseManager::similarDocuments(const KBDocument& document,
                                                                                          int limit,
                                                                                          bool acrossAllProjects) {
    std::vector<KBSimilarDocument> hits;
    try {
        hits = acrossAllProjects ? store_.similarDocuments(document.id, std::nullopt, limit * 3)
                                 : store_.similarDocuments(document.id, document.projectId, limit);
    } catch (const std::exception&) {
        return {};
    }
    std::map<std::string, KBDocument> byId;
    onMain([&] {
        for (const auto& shown : documents()) byId.emplace(shown.id, shown);
    });
    std::vector<SimilarDocument> result;
    for (const auto& hit : hits) {
        auto it = byId.find(hit.docId);
        if (it != byId.end()) result.push_back({it->second, hit.score});
    }
    return result;
}

}  // namespace kelvane
