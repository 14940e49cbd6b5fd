// New content for a stored document from a file outside the store: in place of the
// stored original, or with the previous file kept as a version, then read again.
#include "Kelvane/knowledge/ImportFiles.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/AtomicFile.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace kelvane {

namespace fs = std::filesystem;

namespace {

std::string sha256Hex(const std::string& data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", digest[i]);
        hex += pair;
    }
    return hex;
}

// Removes the temporary folder however the call ends.
struct TemporaryFolder {
    fs::path path;
    ~TemporaryFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Removes a staged file that was not put in place, however the edit ends.
struct StagedFile {
    std::optional<fs::path> path;
    ~StagedFile() {
        if (path) ::unlink(path->c_str());
    }
};

}  // namespace

std::optional<std::string> KnowledgeBaseManager::unreadableContent(const fs::path& file) const {
    // A stand-in reader reads whatever it is given.
    if (documentServices_.ingestOne) return std::nullopt;
    const std::string ext = StoredFiles::storedExtension(file.filename().string());
    // Images, mails and recordings have readers of their own; other types are kept unread.
    if (!supportedExtensions().count(ext) || imageExtensions().count(ext) || ext == "eml") return std::nullopt;
    try {
        extractPages(file);
    } catch (const KBStoreError& e) {
        // Without text it is still the document's content, kept as with any import.
        if (e.kind() == KBStoreError::Case::noReadableText) return std::nullopt;
        return std::string(e.what());
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

std::optional<KnowledgeBaseManager::EditFailure> KnowledgeBaseManager::applyExternalEdit(
    const std::string& docId, const fs::path& contentURL, const std::optional<VersionConflictChoice>& choice) {
    std::optional<KBDocument> found;
    try {
        for (auto& document : store_.listDocuments(std::nullopt, KBSourceType::document))
            if (document.id == docId) {
                found = std::move(document);
                break;
            }
    } catch (const std::exception& e) {
        return EditFailure{std::string(e.what())};
    }
    if (!found) return EditFailure{std::string("No document with this id.")};
    const KBDocument document = *found;
    try {
        if (auto project = store_.project(document.projectId); project && project->isVault)
            return EditFailure{
                std::string("The content of a document in a vault store cannot be replaced from outside.")};
    } catch (const std::exception&) {
        // Taken for a plain store.
    }
    const auto content = platform::AtomicFile::read(contentURL);
    if (!content) return EditFailure{std::string("The new content could not be read.")};
    const std::string hash = sha256Hex(*content);
    if (document.contentHash && *document.contentHash == hash) return std::nullopt;
    const auto newSize = static_cast<std::int64_t>(content->size());

    // The copy that is read, made and read before anything changes: content that cannot be
    // read leaves the document, its file, versions and sections as they were.
    std::error_code ec;
    TemporaryFolder folder{fs::temp_directory_path(ec) / ("external-edit-" + KnowledgeBaseStore::makeUUID())};
    fs::create_directories(folder.path, ec);
    const fs::path copy = folder.path / safeNameComponent(document.filename, "document");
    if (!platform::AtomicFile::write(copy, *content, 0600))
        return EditFailure{"The new content of \"" + document.filename +
                           "\" could not be written for reading: " + std::strerror(errno)};
    if (auto refusal = unreadableContent(copy))
        return EditFailure{"The new content of \"" + document.filename + "\" cannot be read: " + *refusal, true};

    bool kept = false;
    {
        auto turn = versionTurn(docId);
        std::optional<KBDocumentVersion> keeping;
        std::string keptExt;
        // In a store bound to a folder the folder's file is the original: the new content
        // goes there, and a copy of the old one is kept aside first to become its version.
        std::optional<fs::path> inFolder;
        if (document.sourcePath) inFolder = fileInsideProjectFolder(fs::path(*document.sourcePath), document.projectId);
        // Written beside the folder's file before anything changes: a folder that refuses the
        // new content leaves the document, its versions and its file as they were.
        std::error_code statError;
        const auto permissions = inFolder ? fs::status(*inFolder, statError).permissions() : fs::perms::none;
        const mode_t mode = !inFolder   ? mode_t{0600}
                            : statError ? mode_t{0644}
                                        : static_cast<mode_t>(permissions & fs::perms::mask);
        StagedFile staged;
        if (inFolder) {
            const fs::path beside = inFolder->parent_path() / ("." + inFolder->filename().string() + ".incoming-" +
                                                               KnowledgeBaseStore::makeUUID());
            if (!platform::AtomicFile::write(beside, *content, mode))
                return EditFailure{"The new content of \"" + document.filename +
                                   "\" could not be stored: the store's folder refused it (" + std::strerror(errno) +
                                   ")."};
            staged.path = beside;
        }
        bool copiedAside = false;
        if (choice == VersionConflictChoice::version && inFolder && !files().storedFile(docId, false) &&
            !files().storedFile(docId, true)) {
            const auto old = importfiles::readWholeFile(*inFolder);
            std::string reason = "the file could not be read";
            if (!old || !keepOriginal(docId, document.filename, *old, document.projectId, &reason))
                return EditFailure{"The previous content of \"" + document.filename +
                                   "\" could not be kept as a version: " + reason};
            copiedAside = true;
        }
        const auto dropCopyAside = [&] {
            if (copiedAside && !kept) files().removeActiveFile(docId);
        };
        if (choice == VersionConflictChoice::version) {
            const std::string newExt = StoredFiles::storedExtension(document.filename);
            const bool stored = files().storedFile(docId, false) || files().storedFile(docId, true);
            if (!stored) {
                debug("KB VERSIONS",
                      document.filename + ": no stored original \xE2\x80\x93 new version degrades to replace");
            } else if (!(keeping = ensureActiveRow(document))) {
                debug("KB VERSIONS", document.filename + ": first version row failed");
            } else {
                kept = pushNewActiveVersion(document, *keeping, newSize, hash, newExt);
            }
            // Writing over the stored file now would lose the content the caller asked to keep.
            if (stored && !kept) {
                dropCopyAside();
                return EditFailure{std::string("The previous content could not be kept as a version.")};
            }
        }

        const fs::path target = inFolder ? *inFolder : files().storedFileURL(docId, document.filename);
        std::error_code renamed;
        if (staged.path) fs::rename(*staged.path, target, renamed);
        if (staged.path && !renamed) staged.path.reset();
        if (inFolder ? bool(renamed) : !platform::AtomicFile::write(target, *content, mode)) {
            const std::string cause = inFolder ? renamed.message() : std::strerror(errno);
            if (kept) {
                // The push is undone so the document keeps an active file.
                std::string reason = "the file could not be written";
                try {
                    const auto rows = store_.versions(docId);
                    for (const auto& row : rows)
                        if (row.isActive && row.id != keeping->id) {
                            store_.deleteVersion(row.id);
                            break;
                        }
                    store_.setActiveVersion(keeping->id, docId, std::nullopt);
                    // The kept file's extension is the one its version name carries.
                    for (const auto& row : rows)
                        if (row.id == keeping->id && row.storedName) {
                            const std::size_t dot = row.storedName->find_last_of('.');
                            if (dot != std::string::npos) keptExt = row.storedName->substr(dot + 1);
                        }
                } catch (const std::exception& e) {
                    reason = std::string(e.what());
                }
                try {
                    const std::string fallback = StoredFiles::storedExtension(document.filename);
                    files().promoteVersionFile(docId, keeping->id, keptExt.empty() ? fallback : keptExt);
                } catch (const std::exception&) {
                    // Left under its version name.
                }
                log().log("Document store: \"" + document.filename + "\" failed: " + reason, LogLevel::error);
            }
            kept = false;
            dropCopyAside();
            return EditFailure{"The new content of \"" + document.filename + "\" could not be stored: " + cause};
        }
        if (inFolder) {
            // Written over by a rename: the folder's file has a new inode.
            try {
                store_.setDocumentSource(
                    docId, fs::absolute(*inFolder).lexically_normal().string(),
                    StoredFiles::inode(*inFolder)
                        ? std::optional<std::int64_t>(static_cast<std::int64_t>(*StoredFiles::inode(*inFolder)))
                        : std::nullopt);
            } catch (const std::exception&) {
                // The folder watch finds the file again by its name.
            }
        } else {
            files().registerStoredFile(target.filename().string(), StoredFiles::storedExtension(document.filename),
                                       docId);
        }
        if (!kept) {
            try {
                store_.updateActiveVersion(docId, newSize, hash, std::chrono::system_clock::now());
            } catch (const std::exception&) {
                // The row keeps its old size and hash.
            }
        }
        try {
            store_.bumpFileRevision(docId);
        } catch (const std::exception&) {
            // The revision only tells the file provider to look again.
        }
    }
    debug("KB EXTERNAL EDIT",
          document.filename + ": " + (kept ? "previous file kept as version" : "replaced in place"));

    onMain([&] {
        auto ids = indexingDocIds();
        ids.insert(docId);
        indexingDocIds.set(ids);
    });
    std::optional<std::string> readingFailure;
    try {
        const IngestOutcome outcome =
            documentServices_.ingestOne
                ? documentServices_.ingestOne(copy, document.projectId, currentEmbeddingModel(), docId)
                : ingestOne(copy, document.projectId, availableEmbeddingModel(), docId).outcome;
        if (outcome == IngestOutcome::unchanged) {
            debug("KB EXTERNAL EDIT",
                  document.filename + ": identical to another document \xE2\x80\x93 copy replaced, index unchanged");
        } else {
            documentServices_.analyzeDocument ? documentServices_.analyzeDocument(docId, document.projectId)
                                              : analyzeDocumentNow(docId, document.projectId);
            debug("KB EXTERNAL EDIT",
                  document.filename + ": re-indexed after external change (" + std::to_string(newSize) + " bytes)");
            log().log(
                kept ? "Document store: \"" + document.filename + "\" was saved as a new version."
                     : "Document store: \"" + document.filename + "\" was changed in the file manager and re-indexed.",
                LogLevel::success);
        }
    } catch (const KBStoreError& e) {
        if (e.kind() == KBStoreError::Case::noReadableText) {
            log().log("Document store: \"" + document.filename + "\" stored without text (no readable text found).",
                      LogLevel::info);
        } else {
            log().log("Document store: \"" + document.filename + "\" failed: " + std::string(e.what()),
                      LogLevel::error);
            readingFailure = std::string(e.what());
        }
    } catch (const std::exception& e) {
        log().log("Document store: \"" + document.filename + "\" failed: " + std::string(e.what()), LogLevel::error);
        readingFailure = std::string(e.what());
    }
    onMain([&] {
        auto ids = indexingDocIds();
        ids.erase(docId);
        indexingDocIds.set(ids);
    });
    refreshBody();
    onMain([&] { sync().documentChanged(docId, document.projectId); });
    indexForSearch(docId);
    if (readingFailure) return EditFailure{"The new content is stored, but reading it failed: " + *readingFailure};
    return std::nullopt;
}

}  // namespace kelvane
