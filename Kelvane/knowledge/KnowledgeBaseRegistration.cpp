// Registration of arriving files: the file-type sets, the unchanged check, name
// collisions (skip, replace, new version), the document row and where the original goes;
// dropped folders and the files' own tags.
#include "Kelvane/knowledge/ImportFiles.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/SwitchNote.h"
#include "Kelvane/knowledge/VaultSession.h"
#include "Kelvane/processing/DocumentTexts.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/extraction/MediaTranscriber.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "platform/fs/FileTags.h"
#include "platform/paths/AtomicFile.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace kelvane {

namespace fs = std::filesystem;
using importfiles::lastComponent;
using importfiles::lowerExtension;

namespace {

constexpr const char* enDash = "\xE2\x80\x93";

// When an arriving file's content was written: the date its version rows carry.
std::optional<fs::file_time_type> fileTime(const std::optional<fs::path>& url) {
    if (!url) return std::nullopt;
    std::error_code ec;
    const auto time = fs::last_write_time(*url, ec);
    if (ec) return std::nullopt;
    return time;
}

std::optional<Date> modifiedAt(const std::optional<fs::path>& url) {
    const auto time = fileTime(url);
    if (!time) return std::nullopt;
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(*time));
}

std::string nfc(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !normalizer) return text;
    icu::UnicodeString normalized = normalizer->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status)) return text;
    std::string out;
    normalized.toUTF8String(out);
    return out;
}

// Reading a folder is what access to it means here; a file needs none.
bool canEnter(const fs::path& folder) {
    return ::access(folder.c_str(), R_OK | X_OK) == 0;
}

std::optional<std::int64_t> inodeOf(const fs::path& file) {
    if (auto number = StoredFiles::inode(file)) return static_cast<std::int64_t>(*number);
    return std::nullopt;
}

enum class KeptIn { folder, storedFiles };

//! The original of `filename` not kept where it was to go, for `reason`.
OriginalNotKept notKept(const std::string& filename, KeptIn place, const WriteRefusal& reason) {
    const char* refuser = place == KeptIn::folder ? "the store's folder" : "the stored files";
    return OriginalNotKept(
        "The original of \"" + filename + "\" could not be kept: " + refuser + " refused it (" + reason.text + ").",
        reason);
}

enum class StagedIn { storeFolder, storedFiles };

// `data` under a hidden name beside `file`, with its permissions, to be renamed over it;
// none with the reason in `failure` when the folder refuses it.
std::optional<fs::path> stageBeside(const fs::path& file, const std::string& data, WriteRefusal& failure,
                                    StagedIn place, mode_t newFileMode = 0644) {
    std::error_code error;
    const auto permissions = fs::status(file, error).permissions();
    const mode_t mode = error ? newFileMode : static_cast<mode_t>(permissions & fs::perms::mask);
    const fs::path staged = StoredFiles::besideName(file, "incoming");
    // The stored-file area's shard folders are ours and made again when tidied away meanwhile;
    // a store's folder is the user's, and one that went is not made again.
    const int fd = place == StagedIn::storedFiles
                       ? platform::AtomicFile::createNew(staged, mode)
                       : ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        failure = WriteRefusal::ofErrno(errno);
        return std::nullopt;
    }
    std::size_t done = 0;
    // A file replaced keeps its mode whatever the umask cut from the one asked for.
    bool ok = error || ::fchmod(fd, mode) == 0;
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (ok) done += static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (!ok) failure = WriteRefusal::ofErrno(errno);
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = WriteRefusal::ofErrno(errno);
    }
    if (!ok) ::unlink(staged.c_str());
    if (!ok) return std::nullopt;
    return staged;
}

// Removes a staged file that was not put in place, however the registration ends.
struct Staged {
    std::optional<fs::path> path;
    ~Staged() {
        if (path) ::unlink(path->c_str());
    }
};

}  // namespace

// ---- File-type sets ----

const std::set<std::string>& KnowledgeBaseManager::imageExtensions() {
    static const std::set<std::string> set{"jpg", "jpeg", "png", "heic", "heif", "tiff", "tif", "bmp", "webp"};
    return set;
}

const std::set<std::string>& KnowledgeBaseManager::supportedExtensions() {
    static const std::set<std::string> set = [] {
        std::set<std::string> own{"pdf", "txt",  "md",   "markdown", "text",    "eml",  "csv", "json",
                                  "xml", "yaml", "yml",  "log",      "rtf",     "html", "htm", "docx",
                                  "odt", "xlsx", "pptx", "pages",    "numbers", "key"};
        own.insert(imageExtensions().begin(), imageExtensions().end());
        return own;
    }();
    return set;
}

void KnowledgeBaseManager::useImportServices(ImportServices services) {
    importServices_ = std::move(services);
}

// ---- Shared steps ----

std::optional<KnowledgeBaseManager::IngestResult> KnowledgeBaseManager::unchangedCopy(
    const std::string& contentHash, const std::string& projectId, const std::optional<std::string>& reuseDocId,
    const std::string& name) {
    if (suppressDuplicateSkip_) return std::nullopt;
    if (reuseDocId && (readsAnyway(*reuseDocId) || readAheadFor(*reuseDocId))) return std::nullopt;
    std::optional<KBDocument> same;
    try {
        same = store_.newestLiveDocumentWithHash(projectId, KBSourceType::document, contentHash, reuseDocId);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A row an earlier run registered and never read to its end, or whose reading failed,
    // stands for nothing: the same bytes are read into it again.
    if (same && (same->indexPending || readingFailed(same->id, projectId)) && !awaitsReadingThisRun(same->id))
        return std::nullopt;
    if (same) {
        log().log("Document store: \"" + name + "\" is unchanged " + enDash + " skipped.", LogLevel::info);
        return IngestResult{same->id, IngestOutcome::unchanged};
    }
    return std::nullopt;
}

bool KnowledgeBaseManager::keepFolderOriginal(const KBDocument& document, const std::filesystem::path& inFolder,
                                              std::string_view content, const std::string& projectId,
                                              WriteRefusal* failure) {
    std::error_code ec;
    const auto changed = std::filesystem::last_write_time(inFolder, ec);
    if (!keepOriginal(document.id, document.filename, content, projectId, failure)) return false;
    if (ec) return true;
    // The copy was written now; the content is as old as the folder's file.
    for (const bool sealed : {false, true})
        if (const auto kept = files().storedFile(document.id, sealed)) {
            std::error_code ignored;
            std::filesystem::last_write_time(*kept, changed, ignored);
            break;
        }
    return true;
}

bool KnowledgeBaseManager::keepOriginal(const std::string& docId, const std::string& filename, std::string_view data,
                                        const std::string& projectId, WriteRefusal* failure) {
    const auto refuse = [failure](const WriteRefusal& reason) {
        if (failure) *failure = reason;
        return false;
    };
    std::optional<SymmetricKey> key;
    try {
        if (auto project = store_.project(projectId); project && project->isVault) {
            key = vault().key(projectId);
            // A locked vault gets no plaintext copy.
            if (!key) return refuse(WriteRefusal::saying(KBStoreError::vaultLockedText));
        }
    } catch (const std::exception& e) {
        return refuse(WriteRefusal::of(e));
    }
    if (key) {
        // Sealed from memory: a vault's original never lies plain in the stored-file area.
        try {
            files().storeSealedFile(docId, filename, data, *key);
            return true;
        } catch (const std::exception& e) {
            const WriteRefusal reason = WriteRefusal::of(e);
            files().removeActiveFile(docId);
            return refuse(reason);
        }
    }
    const fs::path target = files().storedFileURL(docId, filename);
    if (!platform::AtomicFile::write(target, data, 0600)) return refuse(WriteRefusal::ofErrno(errno));
    files().registerStoredFile(target.filename().string(), lowerExtension(target), docId);
    return true;
}

KnowledgeBaseManager::OriginalKeeper KnowledgeBaseManager::originalKeeper(const std::string& filename,
                                                                          std::string_view data,
                                                                          const std::string& projectId) {
    return [this, filename, data, projectId](const std::string& docId) -> std::optional<OriginalNotKept> {
        WriteRefusal reason;
        if (keepOriginal(docId, filename, data, projectId, &reason)) return std::nullopt;
        return notKept(filename, KeptIn::storedFiles, reason);
    };
}

std::optional<OriginalNotKept> KnowledgeBaseManager::placeOriginal(const std::string& docId,
                                                                   const std::string& filename, const std::string& data,
                                                                   const std::string& projectId, bool storeOriginal,
                                                                   const std::optional<fs::path>& sourceURL,
                                                                   std::optional<fs::path>* placedAt) {
    std::optional<fs::path> placed = fileInsideProjectFolder(sourceURL, projectId);
    WriteRefusal refused;
    if (!placed) placed = placeInProjectFolder(data, filename, projectId, std::nullopt, &refused);
    // A bound folder is the only place of the original: a refused write keeps none.
    if (!refused.text.empty()) return notKept(filename, KeptIn::folder, refused);
    if (placed) {
        const fs::path standardized = fs::absolute(*placed).lexically_normal();
        // A row still to be written takes the place with it.
        if (placedAt) {
            *placedAt = standardized;
            return std::nullopt;
        }
        try {
            store_.setDocumentSource(docId, standardized.string(), inodeOf(standardized));
        } catch (const std::exception&) {
            // The folder watch finds the file again by its name.
        }
        return std::nullopt;
    }
    if (!storeOriginal) return std::nullopt;
    WriteRefusal reason;
    if (!keepOriginal(docId, filename, data, projectId, &reason)) return notKept(filename, KeptIn::storedFiles, reason);
    // The stored copy keeps the file's time, which its first version row is dated with.
    if (const auto time = fileTime(sourceURL)) {
        auto stored = files().storedFile(docId, false);
        if (!stored) stored = files().storedFile(docId, true);
        std::error_code ignored;
        if (stored) fs::last_write_time(*stored, *time, ignored);
    }
    return std::nullopt;
}

// ---- Registration ----

bool KnowledgeBaseManager::willStoreOriginal(const std::string& ext, const std::string& projectId) {
    if (!supportedExtensions().count(ext) || imageExtensions().count(ext) ||
        MediaTranscriber::mediaExtensions().count(ext))
        return true;
    return shouldCopyDocuments(projectId);
}

namespace {

// The active stored files of a document moved aside under hidden names, to be put back when
// the change that replaces them fails, or removed once it is in.
struct ActiveAside {
    StoredFiles* files = nullptr;
    std::string docId;
    std::string name;  // the active file's name in the document's shard folder
    std::optional<fs::path> active;
    std::optional<fs::path> planned;
    std::optional<fs::path> aside;
    bool keep = false;  // the change is in: the aside copy goes
    //! Where the active file goes aside, chosen before it moves so a note can name it.
    void plan() {
        if (!files) return;
        name = files->knownStoredName(docId);
        if (name.empty()) return;
        const fs::path file = files->shardDirectory(docId) / name;
        std::error_code exists;
        if (!fs::exists(file, exists)) return;
        active = file;
        planned = StoredFiles::besideName(file, "previous");
    }
    void putAside() {
        if (!active || !planned) return;
        std::error_code moved;
        fs::rename(*active, *planned, moved);
        if (moved) throw fs::filesystem_error("the stored original cannot be moved aside", *active, moved);
        aside = planned;
    }
    ~ActiveAside() {
        if (!aside) return;
        std::error_code ignored;
        if (keep) {
            fs::remove(*aside, ignored);
            return;
        }
        fs::rename(*aside, files->shardDirectory(docId) / name, ignored);
        files->index().set(docId, name);
    }
};

}  // namespace

KnowledgeBaseManager::IngestResult KnowledgeBaseManager::registerIncoming(
    const std::string& data, const std::string& filename, const std::string& contentHash, const std::string& projectId,
    VersionConflictChoice choice, bool storeOriginal, const std::optional<fs::path>& sourceURL,
    const std::optional<std::string>& folderId, const ReadAhead* ahead, const std::optional<std::string>& readModel,
    std::stop_token stop) {
    const std::string model = currentEmbeddingModel();
    const auto byteSize = static_cast<std::int64_t>(data.size());
    ReadAhead readHere;
    for (;;) {
        // The name is looked up and taken in one turn: two writers never both find it free.
        auto turn = nameTurn(projectId, folderId, filename);
        std::optional<KBDocument> collision;
        try {
            collision = store_.nameCollision(projectId, filename, folderId);
        } catch (const std::exception&) {
            collision.reset();
        }
        if (!collision)
            return registerNew(data, filename, contentHash, projectId, storeOriginal, sourceURL, folderId, ahead,
                               model);

        const KBDocument& existing = *collision;
        // A row of that name an earlier run never read to its end, or could not read, is not
        // kept in its place.
        const bool unread =
            (existing.indexPending || readingFailed(existing.id, projectId)) && !awaitsReadingThisRun(existing.id);
        if (choice == VersionConflictChoice::skip && !unread) {
            log().log("Document store: \"" + filename + "\" already exists " + enDash + " skipped.", LogLevel::info);
            return {existing.id, IngestOutcome::skipped};
        }
        // Looked at again in the name's turn: a writer of the same bytes that held the turn
        // meanwhile has stored them, so these change nothing.
        if (existing.contentHash == contentHash)
            if (auto same = unchangedCopy(contentHash, projectId, std::nullopt, filename);
                same && same->id == existing.id)
                return *same;
        if (!ahead && sourceURL) {
            // Read before anything changes, without holding the name: content that cannot be
            // read leaves the document it would replace as it is.
            turn.unlock();
            readHere = readAhead(*sourceURL, projectId, readModel, stop);
            ahead = &readHere;
            continue;
        }
        const ReadAhead none;
        if (auto switched = switchContent(existing, data, filename, contentHash, projectId, choice, storeOriginal,
                                          sourceURL, ahead ? *ahead : none, byteSize))
            return *switched;
        // The document went meanwhile, and nothing changed: the name is looked up again.
    }
}

KnowledgeBaseManager::IngestResult KnowledgeBaseManager::registerNew(
    const std::string& data, const std::string& filename, const std::string& contentHash, const std::string& projectId,
    bool storeOriginal, const std::optional<fs::path>& sourceURL, const std::optional<std::string>& folderId,
    const ReadAhead* ahead, const std::string& model) {
    const auto byteSize = static_cast<std::int64_t>(data.size());
    const std::string id = KnowledgeBaseStore::makeUUID();
    // A locked vault takes no row: refused as the store refuses it, before anything is placed.
    if (store_.isVaultLocked(projectId)) throw KBStoreError::vaultLocked();
    // The original first, the row (with its content when it was read) after it in one
    // transaction: a refusal at any step, or a run that ends between them, leaves no row
    // without its original (a stored file without its row goes at the next start).
    const bool inside = fileInsideProjectFolder(sourceURL, projectId).has_value();
    std::optional<fs::path> placedAt;
    const auto takeBack = [&] {
        // The copy placed in the bound folder goes too: the folder pass would bring it back.
        if (placedAt && !inside) {
            std::error_code ignored;
            fs::remove(*placedAt, ignored);
        }
        files().removeStoredFile(id);
    };
    if (auto refused = placeOriginal(id, filename, data, projectId, storeOriginal, sourceURL, &placedAt)) {
        takeBack();
        throw *refused;
    }
    const bool read = ahead && ahead->filled;
    KnowledgeBaseStore::ContentChange change;
    // The reading may name what it read (an e-mail after its subject); a new row has had no
    // other name that a rename could have set.
    change.filename = read ? ahead->filename : filename;
    change.byteSize = read ? ahead->byteSize : byteSize;
    change.embeddingModel = read ? ahead->embeddingModel : model;
    change.contentHash = contentHash;
    if (ahead) {
        change.chunks = ahead->chunks;
        change.headingPaths = ahead->headingPaths;
    }
    KnowledgeBaseStore::ContentChange::NewRow row;
    row.addedAt = std::chrono::system_clock::now();
    // In its folder before the name is given up: the next writer of the name finds it there.
    row.folderId = folderId;
    // Read after its registration: a run killed meanwhile leaves a row that the next start,
    // or the same file sent again, reads.
    row.awaitsReading = !ahead;
    if (placedAt) {
        row.sourcePath = placedAt->string();
        row.inode = inodeOf(*placedAt);
    }
    if (const auto name = files().index().entry(id); name && !name->empty()) {
        row.storedName = *name;
        std::string base = *name;
        if (base.ends_with(".enc")) base.resize(base.size() - 4);
        const std::string ext = fs::path(base).extension().string();
        if (!ext.empty()) row.storedExt = ext.substr(1);
    }
    change.newRow = row;
    if (!ahead) noteAwaitingReading(id, true);
    try {
        if (!store_.replaceContent(id, projectId, change))
            throw std::runtime_error("The document \"" + filename + "\" could not be registered.");
    } catch (const std::exception&) {
        noteAwaitingReading(id, false);
        takeBack();
        throw;
    }
    if (ahead && !ahead->imageDocIds.empty()) {
        try {
            store_.setImageReferences(id, ahead->imageDocIds);
        } catch (const std::exception&) {
            // The pages showing an image are then not read again when it changes.
        }
    }
    if (ahead) return {id, IngestOutcome::added, true};
    return {id, IngestOutcome::added, false, contentHash};
}

std::optional<KnowledgeBaseManager::IngestResult> KnowledgeBaseManager::switchContent(
    const KBDocument& found, const std::string& data, const std::string& filename, const std::string& contentHash,
    const std::string& projectId, VersionConflictChoice choice, bool storeOriginal,
    const std::optional<fs::path>& sourceURL, const ReadAhead& ahead, std::int64_t byteSize, bool asked,
    const std::optional<std::string>& contentExt) {
    switchesSettled_.wait();
    auto held = storeTurn(projectId);
    auto turn = versionTurn(found.id);
    // Read again in the document's turn: a version made meanwhile is the one kept aside.
    std::optional<KBDocument> current;
    try {
        current = store_.document(found.id);
    } catch (const std::exception&) {
        current.reset();
    }
    // Gone, or no longer of this name in this folder: the caller looks the name up again.
    if (!current || current->filename != found.filename || current->folderId != found.folderId) return std::nullopt;
    const KBDocument existing = *current;
    const std::string model = currentEmbeddingModel();
    // Names every file the switch moves before it moves: a run that ends before the rows
    // commit leaves it for the next start to put the files back by. Gone last, once the
    // files are settled either way.
    SwitchNote note(switchNotesFolder());
    note.plan().docId = existing.id;
    note.plan().expect = SwitchNote::expectation(existing.id, contentHash);
    const auto noteNow = [&] {
        if (auto reason = note.write(note.plan())) throw notKept(filename, KeptIn::storedFiles, *reason);
    };

    // A store bound to a folder has the original only there, under the document's name: a
    // file from elsewhere that replaces it, or becomes its new version, takes its place
    // there, and a new version keeps a copy of the old one aside first.
    std::optional<fs::path> inFolder;
    if (existing.sourcePath && !fileInsideProjectFolder(sourceURL, projectId))
        inFolder = fileInsideProjectFolder(fs::path(*existing.sourcePath), projectId);
    // Written beside the folder's file before anything changes: a folder that refuses the
    // new content leaves the document, its versions and its file as they were.
    Staged staged;
    if (inFolder) {
        WriteRefusal reason;
        staged.path = stageBeside(*inFolder, data, reason, StagedIn::storeFolder);
        if (!staged.path) throw notKept(filename, KeptIn::folder, reason);
    }
    // Without a folder the stored-file area is the original's only place: the new content
    // is written there first, so an area that refuses it leaves the old document whole. A
    // vault's content is staged sealed from memory, never plain; while its key is unknown
    // it is not staged at all.
    bool sealing = true;
    std::optional<SymmetricKey> key;
    try {
        const auto project = store_.project(projectId);
        sealing = project && project->isVault;
        if (sealing) key = vault().key(projectId);
    } catch (const std::exception&) {
        sealing = true;
        key.reset();
    }
    Staged storedStaged;
    fs::path storedTarget;
    std::string storedExt;
    // The name the stored file and the new version take their extension from.
    const std::string storedAs = contentExt ? "v." + *contentExt : filename;
    const bool keepsName = inFolder || placementFolder(projectId, std::nullopt);
    const bool intoArea = !keepsName && storeOriginal && (!sealing || key);
    // There the file is named as the document, and its name would tell another type.
    if (contentExt && keepsName && StoredFiles::storedExtension(storedAs) != StoredFiles::storedExtension(filename))
        throw ContentTypeRefused("\"" + existing.filename +
                                 "\" keeps its file in the store's folder under its own name, so new content of "
                                 "another type (" +
                                 *contentExt + ") cannot take its place.");
    if (intoArea) {
        const fs::path plainTarget = files().storedFileURL(existing.id, storedAs);
        storedExt = lowerExtension(plainTarget);
        storedTarget = key ? files().sealedFileURL(existing.id, storedAs) : plainTarget;
        WriteRefusal reason;
        if (key) {
            const Data sealed = StoredFiles::sealedBytes(data, *key);
            storedStaged.path = stageBeside(storedTarget, std::string(sealed.begin(), sealed.end()), reason,
                                            StagedIn::storedFiles, 0600);
        } else {
            storedStaged.path = stageBeside(storedTarget, data, reason, StagedIn::storedFiles, 0600);
        }
        if (!storedStaged.path) throw notKept(filename, KeptIn::storedFiles, reason);
    }

    for (const auto* path : {&staged.path, &storedStaged.path})
        if (*path) note.plan().staged.push_back(**path);

    // A new version keeps the outgoing file under its version's name.
    struct Demoted {
        StoredFiles* files = nullptr;
        std::string docId, versionId, ext;
        bool keep = false;
        // The change went in as a replacement: the outgoing file goes with it.
        bool discard = false;
        // A stored copy made here of the folder's file, only to be kept as the version.
        bool madeHere = false;
        ~Demoted() {
            if (!files || keep) return;
            if (discard) {
                const fs::path plain =
                    files->shardDirectory(docId) / StoredFiles::versionFileName(docId, versionId, ext);
                std::error_code ignored;
                fs::remove(plain, ignored);
                fs::remove(fs::path(plain.string() + ".enc"), ignored);
                return;
            }
            try {
                files->promoteVersionFile(docId, versionId, ext);
            } catch (const std::exception&) {
                // Left under its version name.
            }
            if (madeHere) files->removeActiveFile(docId);
        }
    } demoted;
    std::optional<KnowledgeBaseStore::ContentChange::NewVersion> newVersion;
    // The store's own reason goes with the sentence: a full disk is told as such.
    WriteRefusal whyNotKept;
    const auto versionNotKept = [&whyNotKept] {
        const std::string start = "The previous content could not be kept as a version";
        const std::string& why = whyNotKept.text;
        if (why.empty()) return OriginalNotKept(start + ".", whyNotKept);
        return OriginalNotKept(start + ": " + why + (why.back() == '.' ? "" : "."), whyNotKept);
    };
    bool stored = false;
    if (choice == VersionConflictChoice::version) {
        stored = (storeOriginal || inFolder) &&
                 (files().storedFile(existing.id, false) || files().storedFile(existing.id, true));
        bool madeHere = false;
        // The folder's file is the only copy of the earlier content: without it kept aside
        // the new version would replace it, so nothing changes then.
        if (!stored && inFolder) {
            const auto old = importfiles::readStoredFile(*inFolder);
            if (!old) throw importfiles::unreadableFile(*inFolder);
            note.plan().madeHere = true;
            noteNow();
            WriteRefusal reason;
            if (!keepFolderOriginal(existing, *inFolder, *old, projectId, &reason))
                throw OriginalNotKept("The previous content of \"" + existing.filename +
                                          "\" could not be kept as a version: the stored files refused it (" +
                                          reason.text + ").",
                                      reason);
            stored = true;
            madeHere = true;
        }
        std::optional<KBDocumentVersion> keeping;
        // An outgoing row still to be recorded is written with the rest of the change.
        bool plannedRow = false;
        if (!stored)
            debug("KB VERSIONS",
                  existing.filename + ": no stored original " + enDash + " new version degrades to replace");
        else if (!(keeping = activeRowFor(existing, plannedRow)))
            debug("KB VERSIONS", existing.filename + ": first version row failed");
        if (keeping) {
            try {
                note.plan().demotedVersion = keeping->id;
                noteNow();
                demoted.ext = files().demoteActiveFile(existing.id, keeping->id);
                demoted.files = &files();
                demoted.docId = existing.id;
                demoted.versionId = keeping->id;
                demoted.madeHere = madeHere;
                KBDocumentVersion row;
                row.id = KnowledgeBaseStore::makeUUID();
                row.docId = existing.id;
                // Dated by its file's time, but never before the version it follows: a file last
                // edited before that one was made is dated when it came in.
                const Date now = std::chrono::system_clock::now();
                row.createdAt = modifiedAt(sourceURL).value_or(now);
                if (row.createdAt < keeping->createdAt) row.createdAt = now;
                row.byteSize = byteSize;
                row.contentHash = contentHash;
                row.storedName = "";
                row.storedExt = StoredFiles::writtenExtension(storedAs);
                row.comment = "";
                newVersion = KnowledgeBaseStore::ContentChange::NewVersion{
                    row, keeping->id, StoredFiles::versionFileName(existing.id, keeping->id, demoted.ext),
                    plannedRow ? keeping : std::nullopt};
            } catch (const std::exception& e) {
                whyNotKept = WriteRefusal::of(e);
                if (!demoted.files) note.plan().demotedVersion.reset();
                debug("KB VERSIONS", existing.filename + ": could not move the active original aside: " + e.what());
                if (madeHere) files().removeActiveFile(existing.id);
            }
        } else if (madeHere) {
            files().removeActiveFile(existing.id);
        }
    }

    // Asked for as a version: with the old content stored but not kept, nothing changes.
    if (asked && stored && !newVersion) throw versionNotKept();

    // The files first, the old ones kept aside: the rows follow in one transaction, and a
    // refused one puts every file back.
    ActiveAside oldActive;
    if (!newVersion) {
        oldActive.files = &files();
        oldActive.docId = existing.id;
        oldActive.plan();
        if (oldActive.planned) note.plan().asides.emplace_back(*oldActive.active, *oldActive.planned);
    }
    // A version that could not be kept leaves the old file in the folder: it is not replaced
    // in its only place.
    const bool overwrite = choice == VersionConflictChoice::replace || newVersion;
    SwitchNote::FolderAside folderAside;
    const bool intoFolder = inFolder && overwrite && staged.path;
    if (intoFolder) {
        folderAside.plan(*inFolder);
        note.plan().asides.emplace_back(*folderAside.file, *folderAside.planned);
    } else if (storedStaged.path) {
        // Only a place that is free now is emptied again by the next start.
        std::error_code ignored;
        if (!fs::exists(storedTarget, ignored)) note.plan().placed.push_back(storedTarget);
    }
    if (newVersion) note.plan().newVersionRow = newVersion->row.id;
    note.plan().placing = true;
    noteNow();
    oldActive.putAside();
    bool placedInFolder = false;
    bool placedInArea = false;
    std::optional<OriginalNotKept> failure;
    if (intoFolder) {
        WriteRefusal reason;
        std::error_code renamed;
        if (!folderAside.putAside(reason))
            failure = notKept(filename, KeptIn::folder, reason);
        else if (fs::rename(*staged.path, *inFolder, renamed); renamed)
            failure = notKept(filename, KeptIn::folder, WriteRefusal::of(renamed));
        else {
            staged.path.reset();
            placedInFolder = true;
        }
    } else if (storedStaged.path) {
        std::error_code moved;
        fs::rename(*storedStaged.path, storedTarget, moved);
        if (moved)
            failure = notKept(filename, KeptIn::storedFiles, WriteRefusal::of(moved));
        else {
            storedStaged.path.reset();
            placedInArea = true;
        }
    } else {
        failure = placeOriginal(existing.id, filename, data, projectId, storeOriginal, sourceURL);
    }
    // The new file leaves its place again when the rows refuse the change.
    const auto takeBackNewFile = [&] {
        std::error_code ignored;
        if (placedInArea) fs::remove(storedTarget, ignored);
        if (placedInFolder && folderAside.aside) fs::remove(*inFolder, ignored);
    };
    if (failure) {
        takeBackNewFile();
        throw *failure;
    }

    KnowledgeBaseStore::ContentChange change;
    // The name the row has in this turn: a reading made before a rename still carries the
    // old one, which a later acknowledged rename must not get back.
    change.filename = existing.filename;
    change.byteSize = ahead.filled ? ahead.byteSize : byteSize;
    change.embeddingModel = ahead.filled ? ahead.embeddingModel : model;
    change.contentHash = contentHash;
    change.chunks = ahead.chunks;
    change.headingPaths = ahead.headingPaths;
    change.newVersion = newVersion;
    if (!newVersion) change.activeVersionDate = std::chrono::system_clock::now();
    change.bumpFileRevision = true;
    bool versioned = newVersion.has_value();
    struct Vanished {};
    const auto write = [&] {
        if (!store_.replaceContent(existing.id, projectId, change)) throw Vanished{};
    };
    try {
        write();
    } catch (const Vanished&) {
        takeBackNewFile();
        return std::nullopt;
    } catch (const std::exception& e) {
        if (!versioned || asked) {
            takeBackNewFile();
            if (versioned) {
                whyNotKept = WriteRefusal::of(e);
                throw versionNotKept();
            }
            throw;
        }
        // Version rows that cannot be written: the content goes in as a replacement, whole or not at all.
        debug("KB VERSIONS", existing.filename + (change.newVersion && change.newVersion->outgoingRow
                                                      ? std::string(": first version row failed")
                                                      : ": version rows failed, reverting: " + std::string(e.what())));
        change.newVersion.reset();
        change.activeVersionDate = std::chrono::system_clock::now();
        note.plan().newVersionRow.reset();
        note.plan().discardDemoted = true;
        if (auto reason = note.write(note.plan())) {
            takeBackNewFile();
            throw notKept(filename, KeptIn::storedFiles, *reason);
        }
        try {
            write();
        } catch (const Vanished&) {
            takeBackNewFile();
            return std::nullopt;
        } catch (...) {
            takeBackNewFile();
            throw;
        }
        versioned = false;
        demoted.discard = true;
        newVersion.reset();
    }
    // The change is in: what was kept aside goes.
    oldActive.keep = true;
    folderAside.keep = true;
    demoted.keep = !demoted.discard;
    if (placedInArea) files().registerStoredFile(storedTarget.filename().string(), storedExt, existing.id);
    if (placedInArea)
        if (const auto time = fileTime(sourceURL)) {
            std::error_code ignored;
            fs::last_write_time(storedTarget, *time, ignored);
        }
    if (placedInFolder) {
        const fs::path standardized = fs::absolute(*inFolder).lexically_normal();
        try {
            store_.setDocumentSource(existing.id, standardized.string(), inodeOf(standardized));
        } catch (const std::exception&) {
            // The folder watch finds the file again by its name.
        }
    }
    if (newVersion)
        onMain([&] {
            sync().versionChanged(newVersion->outgoingId, projectId);
            sync().versionChanged(newVersion->row.id, projectId);
        });
    try {
        store_.setImageReferences(existing.id, ahead.imageDocIds);
    } catch (const std::exception&) {
        // The pages showing an image are then not read again when it changes.
    }
    keepReadFailure(existing.id, std::nullopt);
    noteReadWithoutSections(existing.id, false);
    rebuildAnnotationChunkWith(existing.id, projectId, change.filename,
                               ahead.filled && !ahead.embeddingModel.empty()
                                   ? std::optional<std::string>(ahead.embeddingModel)
                                   : std::nullopt);
    refreshBody();
    if (!asked)
        log().log(newVersion ? "Document store: \"" + filename + "\" was saved as a new version."
                             : "Document store: \"" + filename + "\" replaced the existing entry.",
                  LogLevel::info);
    return IngestResult{existing.id, newVersion ? IngestOutcome::newVersion : IngestOutcome::replaced, true};
}

KnowledgeBaseManager::IngestResult KnowledgeBaseManager::preRegister(const fs::path& url, const std::string& projectId,
                                                                     const std::optional<std::string>& folderId,
                                                                     const std::vector<std::string>& extraTagIds,
                                                                     VersionConflictChoice choice,
                                                                     const std::optional<std::string>& model,
                                                                     std::stop_token stop) {
    const std::string filename = importfiles::documentName(url);
    // Decided before any of it is read, as the copy into a bound folder decided it.
    if (auto refused = refusalOf(url, projectId)) std::rethrow_exception(refused);
    const auto data = importfiles::readWholeFile(url);
    if (!data) throw importfiles::unreadableFile(url);
    if (filename != lastComponent(url))
        // The name on disk is not repeated: its control characters would reach the log.
        log().log("Document store: a file is listed as \"" + givenname::shownForm(filename) +
                      "\": its name on disk is blank or holds control characters or \"\\\", shown in hex.",
                  LogLevel::info);
    const std::string hash = importfiles::sha256Hex(*data);
    if (auto unchanged = unchangedCopy(hash, projectId, std::nullopt, filename)) return *unchanged;

    const bool storeOriginal = willStoreOriginal(lowerExtension(url), projectId);
    const IngestResult result =
        registerIncoming(*data, filename, hash, projectId, choice, storeOriginal, url, folderId, nullptr, model, stop);
    if (result.outcome == IngestOutcome::skipped || result.outcome == IngestOutcome::unchanged) return result;
    const std::string& id = result.id;

    if (result.outcome == IngestOutcome::added) {
        // The registration put it into its folder; the folder's tags follow.
        if (folderId) {
            std::vector<KBFolder> shown;
            onMain([&] { shown = folders(); });
            for (const auto& tagId : KBFolder::inheritedTagIds(folderId, shown)) {
                try {
                    store_.setTag(id, tagId, true);
                } catch (const std::exception&) {
                    // The next tag is given all the same.
                }
            }
        }
        for (const auto& tagId : extraTagIds) {
            try {
                store_.setTag(id, tagId, true);
            } catch (const std::exception&) {
                // The next tag is given all the same.
            }
        }
    }
    adoptFinderTags(url, id);
    onMain([&] { sync().documentChanged(id, projectId); });
    indexForSearch(id);
    return result;
}

// ---- Dropped folders ----

KnowledgeBaseManager::ExpandedDrop KnowledgeBaseManager::expandFolders(const std::vector<fs::path>& urls) {
    ExpandedDrop drop;
    for (const auto& url : urls) {
        std::error_code ec;
        const bool isDirectory = fs::is_directory(url, ec);
        if (!isDirectory || DocumentTexts::isDocumentPackage(url)) {
            drop.files.push_back(url);
            drop.folders.emplace_back();
            continue;
        }
        if (canEnter(url)) drop.scopedRoots.push_back(url);

        std::vector<std::pair<std::string, fs::path>> collected;
        std::vector<std::pair<std::string, fs::path>> directories;
        fs::recursive_directory_iterator it(url, fs::directory_options::skip_permission_denied, ec);
        if (ec) continue;
        for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            const fs::path entry = it->path();
            const bool packaged = DocumentTexts::isDocumentPackage(entry);
            std::error_code statusError;
            const fs::file_status status = it->symlink_status(statusError);
            if (entry.filename().string().starts_with(".")) {
                if (fs::is_directory(status)) it.disable_recursion_pending();
                continue;
            }
            if (fs::is_symlink(status)) continue;
            if (fs::is_directory(status)) {
                if (packaged) {
                    it.disable_recursion_pending();
                    collected.emplace_back(nfc(entry.string()), entry);
                } else {
                    directories.emplace_back(nfc(entry.string()), entry);
                }
                continue;
            }
            if (fs::is_regular_file(status) || (statusError && packaged))
                collected.emplace_back(nfc(entry.string()), entry);
        }
        std::sort(collected.begin(), collected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        // The dropped folder keeps its shape: each file remembers where in it it lay.
        const fs::path rootName = url.lexically_normal().filename().empty()
                                      ? url.lexically_normal().parent_path().filename()
                                      : url.lexically_normal().filename();
        for (auto& [key, path] : collected) {
            fs::path place = rootName;
            const fs::path relative = path.parent_path().lexically_relative(url);
            if (!relative.empty() && relative != ".") place /= relative;
            drop.folders.push_back(place.lexically_normal());
            drop.files.push_back(std::move(path));
        }
        std::sort(directories.begin(), directories.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        drop.directories.push_back(rootName);
        for (const auto& [key, path] : directories)
            drop.directories.push_back((rootName / path.lexically_relative(url)).lexically_normal());
    }
    return drop;
}

std::optional<std::string> KnowledgeBaseManager::folderForPath(const std::string& projectId,
                                                               const std::optional<std::string>& parent,
                                                               const fs::path& names) {
    std::optional<std::string> current = parent;
    std::vector<KBFolder> folders;
    try {
        folders = store_.listFolders(projectId);
    } catch (const std::exception&) {
        return parent;
    }
    for (const auto& part : names) {
        const std::string name = part.string();
        const auto found = givenname::found(name, givenname::NameKind::folder);
        if (!found) continue;
        const auto it = std::find_if(folders.begin(), folders.end(), [&](const KBFolder& folder) {
            return folder.parentId == current && givenname::sameName(folder.name, name);
        });
        if (it != folders.end()) {
            current = it->id;
            continue;
        }
        try {
            KBFolder made =
                store_.createFolder(projectId, current, *found, KnowledgeBaseStore::makeUUID(),
                                    std::chrono::system_clock::now(), std::nullopt, std::nullopt, {}, std::nullopt);
            onMain([&] { sync().folderChanged(made.id, projectId, false); });
            folders.push_back(made);
            current = made.id;
        } catch (const std::exception&) {
            // The files land in the deepest folder there is.
            return current;
        }
    }
    return current;
}

// ---- File tags ----

void KnowledgeBaseManager::adoptFinderTags(const fs::path& url, const std::string& docId) {
    const auto names = platform::FileTags::read(url);
    if (!names) return;
    for (const auto& name : *names) {
        const auto clean = givenname::found(name, givenname::NameKind::tag);
        if (!clean) continue;
        KBTag tag;
        try {
            tag = store_.createAndAssignTags(docId, {*clean}).at(0);
        } catch (const std::exception& e) {
            const std::string message = std::string(e.what());
            onMain([&] { lastError.set(message); });
            continue;
        }
        refreshBody();
        onMain([&] { sync().tagChanged(tag.id); });
        documentSyncHook(docId);
        indexForSearch(docId);
    }
}

}  // namespace kelvane
