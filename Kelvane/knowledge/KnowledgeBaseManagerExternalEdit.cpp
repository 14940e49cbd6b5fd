// New content for a stored document from a file outside the store: in place of the
// stored original, or with the previous file kept as a version, then read again.
#include "Kelvane/knowledge/ImportFiles.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/AtomicFile.h"
#include "platform/paths/TemporaryWork.h"

#include <openssl/evp.h>
#include <unistd.h>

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
    const std::string& docId, const fs::path& contentURL, const std::optional<VersionConflictChoice>& choice,
    const std::optional<std::string>& givenExt) {
    std::optional<KBDocument> found;
    try {
        found = store_.document(docId);
    } catch (const std::exception& e) {
        return EditFailure{std::string(e.what())};
    }
    if (!found || found->sourceType != KBSourceType::document)
        return EditFailure{std::string("No document with this id.")};
    KBDocument document = *found;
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
    // The type the content is read as and stored under, named as stored names are; the
    // document keeps its name.
    // The extension given is kept as written; the type is told by its lower case.
    const std::string ownExt = StoredFiles::storedExtension(document.filename);
    const bool given = givenExt && !givenExt->empty();
    const std::string contentExt = given ? StoredFiles::writtenExtension("content." + *givenExt) : ownExt;
    const bool ownType = StoredFiles::storedExtension("content." + contentExt) == ownExt;

    // The copy that is read, made and read before anything changes: content that cannot be
    // read leaves the document, its file, versions and sections as they were.
    TemporaryFolder folder;
    try {
        folder.path = platform::TemporaryWork::newFolder(platform::TemporaryWork::Kind::externalEdit);
    } catch (const fs::filesystem_error& e) {
        return EditFailure{"The new content of \"" + document.filename +
                           "\" could not be written for reading: " + std::strerror(e.code().value())};
    }
    const fs::path copy =
        folder.path /
        (ownType ? safeNameComponent(givenname::found(document.filename, givenname::NameKind::document), "document")
                 : readingName(document.filename, contentExt));
    if (!platform::AtomicFile::write(copy, *content, 0600))
        return EditFailure{"The new content of \"" + document.filename +
                           "\" could not be written for reading: " + std::strerror(errno)};
    if (auto refusal = unreadableContent(copy))
        return EditFailure{"The new content of \"" + document.filename + "\" cannot be read: " + *refusal, true};
    // Read into its sections now, so the switch below writes them with the rows in one
    // transaction; a stand-in reader reads after the switch instead.
    const bool readHere = !documentServices_.ingestOne;
    ReadAhead ahead;
    bool withoutText = false;
    if (readHere) {
        try {
            ahead = readAhead(copy, document.projectId, availableEmbeddingModel());
            withoutText = !ahead.filled;
        } catch (const std::exception& e) {
            return EditFailure{"The new content of \"" + document.filename + "\" cannot be read: " + e.what(), true};
        }
    }

    // The same switch as a file sent again under the document's name: the files first, kept
    // aside, then the rows in one transaction, with a note a killed run is settled by.
    const VersionConflictChoice switchChoice =
        choice == VersionConflictChoice::version ? VersionConflictChoice::version : VersionConflictChoice::replace;
    std::optional<IngestResult> switched;
    for (int attempt = 0; attempt < 8 && !switched; ++attempt) {
        try {
            auto turn = nameTurn(document.projectId, document.folderId, document.filename);
            // Another edit of the same bytes that held the turn meanwhile leaves nothing to do.
            if (const auto now = store_.document(docId); now && now->contentHash == hash) return std::nullopt;
            switched =
                switchContent(document, *content, document.filename, hash, document.projectId, switchChoice, true, copy,
                              ahead, newSize, true, given ? std::optional<std::string>(contentExt) : std::nullopt);
        } catch (const ContentTypeRefused& e) {
            return EditFailure{std::string(e.what()), true};
        } catch (const std::exception& e) {
            // Its sentences name the file and the cause.
            log().log("Document store: \"" + document.filename + "\" failed: " + std::string(e.what()),
                      LogLevel::error);
            return EditFailure{std::string(e.what())};
        }
        if (switched) break;
        // Renamed or moved meanwhile: the switch is made under the name it has now.
        std::optional<KBDocument> now;
        try {
            now = store_.document(docId);
        } catch (const std::exception&) {
            now.reset();
        }
        if (!now) return EditFailure{std::string("No document with this id.")};
        document = *now;
    }
    if (!switched) return EditFailure{std::string("The document kept changing; its new content was not stored.")};
    const bool kept = switched->outcome == IngestOutcome::newVersion;
    debug("KB EXTERNAL EDIT",
          document.filename + ": " + (kept ? "previous file kept as version" : "replaced in place"));

    std::optional<std::string> readingFailure;
    bool indexUnchanged = false;
    if (!readHere) {
        onMain([&] {
            auto ids = indexingDocIds();
            ids.insert(docId);
            indexingDocIds.set(ids);
        });
        try {
            const IngestOutcome outcome =
                documentServices_.ingestOne(copy, document.projectId, currentEmbeddingModel(), docId);
            indexUnchanged = outcome == IngestOutcome::unchanged;
            if (indexUnchanged)
                debug("KB EXTERNAL EDIT", document.filename +
                                              ": identical to another document \xE2\x80\x93 copy "
                                              "replaced, index unchanged");
            else
                withoutText = false;
        } catch (const KBStoreError& e) {
            if (e.kind() == KBStoreError::Case::noReadableText)
                withoutText = true;
            else
                readingFailure = std::string(e.what());
        } catch (const std::exception& e) {
            readingFailure = std::string(e.what());
        }
        onMain([&] {
            auto ids = indexingDocIds();
            ids.erase(docId);
            indexingDocIds.set(ids);
        });
    }
    if (readingFailure) {
        log().log("Document store: \"" + document.filename + "\" failed: " + *readingFailure, LogLevel::error);
    } else if (withoutText) {
        log().log("Document store: \"" + document.filename + "\" stored without text (no readable text found).",
                  LogLevel::info);
    } else if (!indexUnchanged) {
        documentServices_.analyzeDocument ? documentServices_.analyzeDocument(docId, document.projectId)
                                          : analyzeDocumentNow(docId, document.projectId);
        log().log(kept
                      ? "Document store: \"" + document.filename + "\" was saved as a new version."
                      : "Document store: \"" + document.filename + "\" was changed in the file manager and re-indexed.",
                  LogLevel::success);
    }
    refreshBody();
    onMain([&] { sync().documentChanged(docId, document.projectId); });
    indexForSearch(docId);
    if (readingFailure) return EditFailure{"The new content is stored, but reading it failed: " + *readingFailure};
    return std::nullopt;
}

}  // namespace kelvane
