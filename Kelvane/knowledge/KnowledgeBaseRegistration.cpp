// Registration of arriving files: the file-type sets, the unchanged check, name
// collisions (skip, replace, new version), the document row and where the original goes;
// dropped folders and the files' own tags.
#include "Kelvane/knowledge/ImportFiles.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/VaultSession.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/extraction/MediaTranscriber.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/fs/FileTags.h"
#include "platform/paths/AtomicFile.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <fcntl.h>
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

// `data` under a hidden name beside `file`, with its permissions, to be renamed over it;
// none with the reason in `failure` when the folder refuses it.
std::optional<fs::path> stageBeside(const fs::path& file, const std::string& data, std::string& failure,
                                    mode_t newFileMode = 0644) {
    std::error_code error;
    const auto permissions = fs::status(file, error).permissions();
    const mode_t mode = error ? newFileMode : static_cast<mode_t>(permissions & fs::perms::mask);
    const fs::path staged =
        file.parent_path() / ("." + file.filename().string() + ".incoming-" + KnowledgeBaseStore::makeUUID());
    const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        failure = std::strerror(errno);
        return std::nullopt;
    }
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (ok) done += static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (!ok) failure = std::strerror(errno);
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = std::strerror(errno);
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

const std::set<std::string>& KnowledgeBaseManager::packageExtensions() {
    static const std::set<std::string> set{"pages", "numbers", "key"};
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
    if (reuseDocId && readsAnyway(*reuseDocId)) return std::nullopt;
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

bool KnowledgeBaseManager::keepOriginal(const std::string& docId, const std::string& filename, std::string_view data,
                                        const std::string& projectId, std::string* failure) {
    const auto refuse = [failure](const std::string& reason) {
        if (failure) *failure = reason;
        return false;
    };
    std::optional<SymmetricKey> key;
    try {
        if (auto project = store_.project(projectId); project && project->isVault) {
            key = vault().key(projectId);
            // A locked vault gets no plaintext copy.
            if (!key) return refuse("This vault is locked.");
        }
    } catch (const std::exception& e) {
        return refuse(e.what());
    }
    if (key) {
        // Sealed from memory: a vault's original never lies plain in the stored-file area.
        try {
            files().storeSealedFile(docId, filename, data, *key);
            return true;
        } catch (const std::exception& e) {
            const std::string reason = e.what();
            files().removeActiveFile(docId);
            return refuse(reason);
        }
    }
    const fs::path target = files().storedFileURL(docId, filename);
    if (!platform::AtomicFile::write(target, data, 0600)) return refuse(std::strerror(errno));
    files().registerStoredFile(target.filename().string(), lowerExtension(target), docId);
    return true;
}

KnowledgeBaseManager::OriginalKeeper KnowledgeBaseManager::originalKeeper(const std::string& filename,
                                                                          std::string_view data,
                                                                          const std::string& projectId) {
    return [this, filename, data, projectId](const std::string& docId) -> std::optional<std::string> {
        std::string reason;
        if (keepOriginal(docId, filename, data, projectId, &reason)) return std::nullopt;
        return "The original of \"" + filename + "\" could not be kept: the stored files refused it (" + reason + ").";
    };
}

std::optional<std::string> KnowledgeBaseManager::placeOriginal(const std::string& docId, const std::string& filename,
                                                               const std::string& data, const std::string& projectId,
                                                               bool storeOriginal,
                                                               const std::optional<fs::path>& sourceURL) {
    const auto notKept = [&](const std::string& reason) {
        return "The original of \"" + filename + "\" could not be kept: " + reason;
    };
    std::optional<fs::path> placed = fileInsideProjectFolder(sourceURL, projectId);
    std::string refused;
    if (!placed) placed = placeInProjectFolder(data, filename, projectId, std::nullopt, &refused);
    // A bound folder is the only place of the original: a refused write keeps none.
    if (!refused.empty()) return notKept("the store's folder refused it (" + refused + ").");
    if (placed) {
        const fs::path standardized = fs::absolute(*placed).lexically_normal();
        try {
            store_.setDocumentSource(docId, standardized.string(), inodeOf(standardized));
        } catch (const std::exception&) {
            // The folder watch finds the file again by its name.
        }
        return std::nullopt;
    }
    if (!storeOriginal) return std::nullopt;
    std::string reason;
    if (!keepOriginal(docId, filename, data, projectId, &reason))
        return notKept("the stored files refused it (" + reason + ").");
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

KnowledgeBaseManager::IngestResult KnowledgeBaseManager::registerIncoming(
    const std::string& data, const std::string& filename, const std::string& contentHash, const std::string& projectId,
    VersionConflictChoice choice, bool storeOriginal, const std::optional<fs::path>& sourceURL) {
    const std::string model = currentEmbeddingModel();
    const auto byteSize = static_cast<std::int64_t>(data.size());
    std::optional<KBDocument> collision;
    try {
        collision = store_.nameCollision(projectId, filename);
    } catch (const std::exception&) {
        collision.reset();
    }

    if (!collision) {
        const std::string id = KnowledgeBaseStore::makeUUID();
        // Waits for its reading until the reader has ended: a run killed meanwhile leaves
        // a row that the next start, or the same file sent again, reads.
        noteAwaitingReading(id, true);
        store_.addDocument(id, projectId, filename, KBSourceType::document, byteSize, model, contentHash, std::nullopt,
                           std::chrono::system_clock::now(), true);
        if (auto refused = placeOriginal(id, filename, data, projectId, storeOriginal, sourceURL)) {
            // A document without its original is no import: the row goes again.
            noteAwaitingReading(id, false);
            try {
                store_.deleteDocument(id);
            } catch (const std::exception&) {
                // The row stays marked unread; the next start reads or drops it.
            }
            files().removeStoredFile(id);
            throw std::runtime_error(*refused);
        }
        return {id, IngestOutcome::added};
    }

    const KBDocument existing = *collision;
    // A row of that name an earlier run never read to its end, or could not read, is not
    // kept in its place.
    const bool unread =
        (existing.indexPending || readingFailed(existing.id, projectId)) && !awaitsReadingThisRun(existing.id);
    if (choice == VersionConflictChoice::skip && !unread) {
        log().log("Document store: \"" + filename + "\" already exists " + enDash + " skipped.", LogLevel::info);
        return {existing.id, IngestOutcome::skipped};
    }

    bool newVersion = false;
    {
        auto turn = versionTurn(existing.id);
        // A store bound to a folder has the original only there, under the document's name: a
        // file from elsewhere that replaces it, or becomes its new version, takes its place
        // there, and a new version keeps a copy of the old one aside first.
        std::optional<fs::path> inFolder;
        if (existing.sourcePath && !fileInsideProjectFolder(sourceURL, projectId))
            inFolder = fileInsideProjectFolder(fs::path(*existing.sourcePath), projectId);
        // Written beside the folder's file before anything changes: a folder that refuses the
        // new content leaves the document, its versions and its file as they were.
        Staged staged;
        if (inFolder && choice != VersionConflictChoice::skip) {
            std::string reason;
            staged.path = stageBeside(*inFolder, data, reason);
            if (!staged.path)
                throw std::runtime_error("The original of \"" + filename +
                                         "\" could not be kept: the store's folder refused it (" + reason + ").");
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
        if (!inFolder && storeOriginal && (!sealing || key) && choice != VersionConflictChoice::skip &&
            !placementFolder(projectId, std::nullopt)) {
            const fs::path plainTarget = files().storedFileURL(existing.id, filename);
            storedExt = lowerExtension(plainTarget);
            storedTarget = key ? files().sealedFileURL(existing.id, filename) : plainTarget;
            std::string reason;
            if (key) {
                const Data sealed = StoredFiles::sealedBytes(data, *key);
                storedStaged.path = stageBeside(storedTarget, std::string(sealed.begin(), sealed.end()), reason, 0600);
            } else {
                storedStaged.path = stageBeside(storedTarget, data, reason, 0600);
            }
            if (!storedStaged.path)
                throw std::runtime_error("The original of \"" + filename +
                                         "\" could not be kept: the stored files refused it (" + reason + ").");
        }
        if (choice == VersionConflictChoice::version) {
            bool stored = (storeOriginal || inFolder) &&
                          (files().storedFile(existing.id, false) || files().storedFile(existing.id, true));
            // The folder's file is the only copy of the earlier content: without it kept aside
            // the new version would replace it, so nothing changes then.
            if (!stored && inFolder) {
                const auto old = importfiles::readWholeFile(*inFolder);
                if (!old)
                    throw std::system_error(std::make_error_code(std::errc::io_error),
                                            "The file \"" + existing.filename + "\" could not be read.");
                std::string reason;
                if (!keepOriginal(existing.id, existing.filename, *old, projectId, &reason))
                    throw std::runtime_error("The previous content of \"" + existing.filename +
                                             "\" could not be kept as a version: the stored files refused it (" +
                                             reason + ").");
                stored = true;
            }
            std::optional<KBDocumentVersion> keeping;
            if (!stored)
                debug("KB VERSIONS",
                      existing.filename + ": no stored original " + enDash + " new version degrades to replace");
            else if (!(keeping = ensureActiveRow(existing)))
                debug("KB VERSIONS", existing.filename + ": first version row failed");
            else
                newVersion = pushNewActiveVersion(existing, *keeping, byteSize, contentHash,
                                                  StoredFiles::storedExtension(filename), modifiedAt(sourceURL));
        }
        // The row first: a refused one (a locked vault) leaves the old original in place.
        noteAwaitingReading(existing.id, true);
        store_.prepareDocumentForReindex(existing.id, projectId, filename, byteSize, model, contentHash);
        if (!newVersion) files().removeActiveFile(existing.id);
        // A version that could not be kept leaves the old file in the folder: it is not replaced
        // in its only place.
        const bool overwrite = choice == VersionConflictChoice::replace || newVersion;
        std::error_code renamed;
        if (inFolder && overwrite && staged.path && (fs::rename(*staged.path, *inFolder, renamed), !renamed)) {
            // The stored-file area keeps the earlier versions only.
            staged.path.reset();
            const fs::path standardized = fs::absolute(*inFolder).lexically_normal();
            try {
                store_.setDocumentSource(existing.id, standardized.string(), inodeOf(standardized));
            } catch (const std::exception&) {
                // The folder watch finds the file again by its name.
            }
        } else if (std::error_code moved;
                   storedStaged.path && (fs::rename(*storedStaged.path, storedTarget, moved), !moved)) {
            storedStaged.path.reset();
            files().registerStoredFile(storedTarget.filename().string(), storedExt, existing.id);
            if (const auto time = fileTime(sourceURL)) {
                std::error_code ignored;
                fs::last_write_time(storedTarget, *time, ignored);
            }
        } else if (auto refused = placeOriginal(existing.id, filename, data, projectId, storeOriginal, sourceURL)) {
            // Not a success: the document waits for its reading without its original.
            throw std::runtime_error(*refused);
        }
        if (!newVersion) {
            try {
                store_.updateActiveVersion(existing.id, byteSize, contentHash, std::chrono::system_clock::now());
            } catch (const std::exception&) {
                // The version row keeps its old size and hash.
            }
        }
        try {
            store_.bumpFileRevision(existing.id);
        } catch (const std::exception&) {
            // The revision only tells the file provider to look again.
        }
    }
    log().log(newVersion ? "Document store: \"" + filename + "\" was saved as a new version."
                         : "Document store: \"" + filename + "\" replaced the existing entry.",
              LogLevel::info);
    return {existing.id, newVersion ? IngestOutcome::newVersion : IngestOutcome::replaced};
}

KnowledgeBaseManager::IngestResult KnowledgeBaseManager::preRegister(const fs::path& url, const std::string& projectId,
                                                                     const std::optional<std::string>& folderId,
                                                                     const std::vector<std::string>& extraTagIds,
                                                                     VersionConflictChoice choice) {
    const std::string filename = lastComponent(url);
    const auto data = importfiles::readWholeFile(url);
    if (!data)
        throw std::system_error(std::make_error_code(std::errc::io_error),
                                "The file \"" + filename + "\" could not be read.");
    const std::string hash = importfiles::sha256Hex(*data);
    if (auto unchanged = unchangedCopy(hash, projectId, std::nullopt, filename)) return *unchanged;

    const bool storeOriginal = willStoreOriginal(lowerExtension(url), projectId);
    const IngestResult result = registerIncoming(*data, filename, hash, projectId, choice, storeOriginal, url);
    if (result.outcome == IngestOutcome::skipped) return result;
    const std::string& id = result.id;

    if (result.outcome == IngestOutcome::added) {
        if (folderId) {
            try {
                store_.setDocumentFolder(id, folderId);
            } catch (const std::exception&) {
                // The tags are given all the same.
            }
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
        if (!isDirectory || packageExtensions().count(lowerExtension(url))) {
            drop.files.push_back(url);
            continue;
        }
        if (canEnter(url)) drop.scopedRoots.push_back(url);

        std::vector<std::pair<std::string, fs::path>> collected;
        fs::recursive_directory_iterator it(url, fs::directory_options::skip_permission_denied, ec);
        if (ec) continue;
        for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
            if (ec) break;
            const fs::path entry = it->path();
            const bool packaged = packageExtensions().count(lowerExtension(entry)) > 0;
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
                }
                continue;
            }
            if (fs::is_regular_file(status) || (statusError && packaged))
                collected.emplace_back(nfc(entry.string()), entry);
        }
        std::sort(collected.begin(), collected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [key, path] : collected) drop.files.push_back(std::move(path));
    }
    return drop;
}

// ---- File tags ----

void KnowledgeBaseManager::adoptFinderTags(const fs::path& url, const std::string& docId) {
    const auto names = platform::FileTags::read(url);
    if (!names) return;
    for (const auto& name : *names) {
        const std::size_t first = name.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        const std::string clean = name.substr(first, name.find_last_not_of(" \t") - first + 1);
        KBTag tag;
        try {
            tag = store_.createTag(clean, std::nullopt);
            store_.setTag(docId, tag.id, true);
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
