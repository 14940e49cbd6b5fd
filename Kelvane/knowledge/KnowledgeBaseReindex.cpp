// Reading a document again into its existing row: one file through the reader dispatch,
// a changed file of the bound folder, the active version's stored file, the pages that
// show a changed image, and an edited text.
#include "Kelvane/knowledge/ImportFiles.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/Paths.h"
#include "platform/paths/TemporaryWork.h"
#include "KelvaneCore/services/Plural.h"

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <system_error>

namespace kelvane {

namespace fs = std::filesystem;

namespace {

// The path with "." and ".." resolved and no trailing separator; links stay as they are.
std::string standardized(const fs::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Removes the folder with its contents however the call ends.
struct TemporaryFolder {
    fs::path path;
    TemporaryFolder() = default;
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    ~TemporaryFolder() { remove(); }
    void remove() {
        if (path.empty()) return;
        std::error_code ec;
        fs::remove_all(path, ec);
        path.clear();
    }
};

}  // namespace

// ---- One file ----

KnowledgeBaseManager::IngestResult KnowledgeBaseManager::ingestOne(const fs::path& url, const std::string& projectId,
                                                                   const std::optional<std::string>& model,
                                                                   const std::optional<std::string>& reuseDocId,
                                                                   std::stop_token stop) {
    // However the reading ends, the row no longer waits for it in this run; only one that
    // ended (with sections, without text, or kept without indexing) stops waiting for good.
    struct EndOfReading {
        KnowledgeBaseManager& manager;
        const std::optional<std::string>& docId;
        ~EndOfReading() {
            if (docId) manager.noteAwaitingReading(*docId, false);
        }
    } endOfReading{*this, reuseDocId};
    // A reading that gave no sections would give none again from the same file; a stopped
    // one says nothing of the file.
    IngestResult result;
    try {
        result = ingestFile(url, projectId, model, reuseDocId, stop);
    } catch (const CancellationError&) {
        throw;
    } catch (const KBStoreError& e) {
        // A reading the vault's lock cut off says nothing of the file: it is read once the
        // vault is open again.
        if (reuseDocId && !e.isVaultLocked()) {
            if (e.kind() == KBStoreError::Case::noReadableText) {
                finishReading(*reuseDocId);
                keepReadFailure(*reuseDocId, std::nullopt);
            } else {
                keepReadFailure(*reuseDocId, std::string(e.what()));
            }
            noteReadWithoutSections(*reuseDocId, true);
        }
        throw;
    } catch (const std::exception& e) {
        if (reuseDocId) {
            keepReadFailure(*reuseDocId, std::string(e.what()));
            noteReadWithoutSections(*reuseDocId, true);
        }
        throw;
    } catch (...) {
        if (reuseDocId) noteReadWithoutSections(*reuseDocId, true);
        throw;
    }
    // A reading that ended without sections (a recording without speech, a file kept without
    // text) gives none again from the same bytes: not read once more in this run.
    const auto withoutSections = [this](const std::string& id) {
        try {
            const auto row = store_.document(id);
            return row && row->chunkCount == 0;
        } catch (const std::exception&) {
            return false;
        }
    };
    if (reuseDocId) noteReadWithoutSections(*reuseDocId, withoutSections(*reuseDocId));
    if (result.outcome != IngestOutcome::unchanged && result.id != reuseDocId && withoutSections(result.id))
        noteReadWithoutSections(result.id, true);
    if (reuseDocId) keepReadFailure(*reuseDocId, std::nullopt);
    if (result.outcome != IngestOutcome::unchanged && result.id != reuseDocId) keepReadFailure(result.id, std::nullopt);
    // An unchanged copy names the other row, whose own reading may still be to come.
    if (result.outcome != IngestOutcome::unchanged) {
        finishReading(result.id);
        noteAwaitingReading(result.id, false);
    }
    if (reuseDocId && *reuseDocId != result.id) finishReading(*reuseDocId);
    const auto folder = folderWatcher().folderURL(projectId);
    if (!folder) return result;
    const std::string file = standardized(url);
    if (file.rfind(standardized(*folder) + "/", 0) != 0) return result;
    // The file is the place of the row it was read into. Skipped as the same bytes as another
    // row, it is that row's copy: the other row keeps its own file and name.
    std::string owner = result.id;
    if (result.outcome == IngestOutcome::unchanged && reuseDocId && *reuseDocId != result.id) {
        owner = *reuseDocId;
    } else if (result.outcome == IngestOutcome::unchanged && result.id != reuseDocId) {
        try {
            const auto other = store_.document(result.id);
            std::error_code ec;
            if (other && other->sourcePath && standardized(*other->sourcePath) != file &&
                fs::exists(*other->sourcePath, ec))
                return result;
        } catch (const std::exception&) {
            return result;
        }
    }
    std::optional<std::int64_t> inode;
    if (auto number = KnowledgeBaseManager::inode(url)) inode = static_cast<std::int64_t>(*number);
    try {
        store_.setDocumentSource(owner, file, inode);
    } catch (const std::exception&) {
        // The folder mirroring finds the file again by its path.
    }
    try {
        store_.setDocumentMissing(owner, std::nullopt);
    } catch (const std::exception&) {
        // The next scan of the folder clears it.
    }
    return result;
}

bool KnowledgeBaseManager::readingFailed(const std::string& docId, const std::string& projectId) {
    try {
        return store_.readFailures(projectId).contains(docId);
    } catch (const std::exception&) {
        return false;
    }
}

void KnowledgeBaseManager::keepReadFailure(const std::string& docId, const std::optional<std::string>& reason) {
    try {
        store_.setReadFailure(docId, reason);
        // A failed reading gives the same failure from the same file: it is not tried again
        // at every start, only when the file changes or is read again on request.
        if (reason) finishReading(docId);
    } catch (const std::exception&) {
        // The failure is shown until the program ends.
    }
    onMain([&] {
        auto marks = readingFailures();
        const auto it = marks.find(docId);
        if (reason ? (it != marks.end() && it->second == *reason) : it == marks.end()) return;
        if (reason)
            marks[docId] = *reason;
        else
            marks.erase(docId);
        readingFailures.set(std::move(marks));
    });
}

void KnowledgeBaseManager::markIndexing(const std::string& docId, bool on) {
    onMain([&] {
        auto ids = indexingDocIds();
        if (on)
            ids.insert(docId);
        else
            ids.erase(docId);
        indexingDocIds.set(ids);
    });
}

bool KnowledgeBaseManager::readsAnyway(const std::string& docId) {
    std::lock_guard lock(readAnywayLock_);
    return readAnyway_.count(docId) > 0;
}

void KnowledgeBaseManager::noteAwaitingReading(const std::string& docId, bool on) {
    std::lock_guard lock(awaitingReadingLock_);
    if (on)
        awaitingReading_.insert(docId);
    else
        awaitingReading_.erase(docId);
}

void KnowledgeBaseManager::noteReadWithoutSections(const std::string& docId, bool on) {
    std::lock_guard lock(awaitingReadingLock_);
    if (on)
        readWithoutSections_.insert(docId);
    else
        readWithoutSections_.erase(docId);
}

bool KnowledgeBaseManager::awaitsReadingThisRun(const std::string& docId) {
    std::lock_guard lock(awaitingReadingLock_);
    return awaitingReading_.count(docId) > 0;
}

bool KnowledgeBaseManager::takenUpThisRun(const std::string& docId) {
    std::lock_guard lock(awaitingReadingLock_);
    return awaitingReading_.count(docId) > 0 || readWithoutSections_.count(docId) > 0;
}

void KnowledgeBaseManager::finishReading(const std::string& docId) {
    try {
        store_.setIndexFinished(docId);
    } catch (const std::exception&) {
        // The row is read once more at the next start.
    }
}

// ---- A changed file ----

void KnowledgeBaseManager::indexIntoExistingRow(const KBDocument& document, const fs::path& url, bool onlyIfChanged,
                                                bool analyze, bool ownBytes) {
    const auto data = importfiles::readWholeFile(url);
    if (!data && errno == EFBIG) {
        log().log("Document store: \"" + document.filename +
                      "\" could not be re-indexed: " + importfiles::unreadableFile(url).what(),
                  LogLevel::error);
        return;
    }
    if (!data) return;
    const std::string hash = importfiles::sha256Hex(*data);
    if (onlyIfChanged && document.contentHash && *document.contentHash == hash) return;
    try {
        store_.updateActiveVersion(document.id, static_cast<std::int64_t>(data->size()), hash,
                                   std::chrono::system_clock::now());
    } catch (const std::exception&) {
        // The row keeps the old size and hash; the reader writes the new ones.
    }
    try {
        store_.bumpFileRevision(document.id);
    } catch (const std::exception&) {
        // The revision only tells the file provider to look again.
    }

    markIndexing(document.id, true);
    const auto model = availableEmbeddingModel();
    // Judged by its bytes: a changed file is this document's text, whatever another holds.
    const bool readOwn = onlyIfChanged || ownBytes;
    struct ReadAnyway {
        KnowledgeBaseManager& manager;
        const std::string& docId;
        bool on;
        ReadAnyway(KnowledgeBaseManager& m, const std::string& id, bool o) : manager(m), docId(id), on(o) {
            if (!on) return;
            std::lock_guard lock(manager.readAnywayLock_);
            manager.readAnyway_.insert(docId);
        }
        ~ReadAnyway() {
            if (!on) return;
            std::lock_guard lock(manager.readAnywayLock_);
            manager.readAnyway_.erase(docId);
        }
    } readAnyway{*this, document.id, readOwn};
    try {
        const IngestResult result = ingestOne(url, document.projectId, model, document.id);
        // Taken in only when the row now holds this content; a reader that gave nothing leaves
        // the row as it was, and that is neither analysed nor reported as re-indexed.
        bool taken = result.outcome != IngestOutcome::unchanged && result.outcome != IngestOutcome::skipped;
        if (taken) {
            try {
                const auto row = store_.document(document.id);
                taken = row && row->projectId == document.projectId && row->contentHash == hash;
            } catch (const std::exception&) {
                // Unknown: counted as taken in, as the reader said.
            }
            if (!taken && onlyIfChanged)
                log().log("Document store: \"" + document.filename +
                              "\" was changed on disk but could not be read again \u2013 it keeps its earlier content.",
                          LogLevel::warning);
        }
        if (taken) {
            if (imageExtensions().count(importfiles::readerExtension(url))) reindexPagesReferencing(document.id);
            if (analyze) {
                documentServices_.analyzeDocument ? documentServices_.analyzeDocument(document.id, document.projectId)
                                                  : analyzeDocumentNow(document.id, document.projectId);
                // Only a file whose content changed was changed on disk.
                if (onlyIfChanged)
                    log().log("Document store: \"" + document.filename + "\" was changed on disk and re-indexed.",
                              LogLevel::success);
            }
        }
    } catch (const std::exception& e) {
        // A file without text is no failure: it stays listed without sections.
        const auto* storeError = dynamic_cast<const KBStoreError*>(&e);
        if (storeError && storeError->kind() == KBStoreError::Case::noReadableText) {
            // Emptied or cut down to no text: its old sections are words it no longer holds.
            if (readOwn) emptyContent(document, static_cast<std::int64_t>(data->size()), hash, model);
            log().log("Document store: \"" + document.filename + "\" stored without text (no readable text found).",
                      LogLevel::info);
        } else
            log().log("Document store: \"" + document.filename + "\" could not be re-indexed: " + std::string(e.what()),
                      LogLevel::error);
    }
    refreshBody();
    markIndexing(document.id, false);
}

void KnowledgeBaseManager::emptyContent(const KBDocument& document, std::int64_t byteSize, const std::string& hash,
                                        const std::optional<std::string>& model) {
    KnowledgeBaseStore::ContentChange change;
    try {
        const auto row = store_.document(document.id);
        if (!row || row->projectId != document.projectId) return;
        change.filename = row->filename;
    } catch (const std::exception&) {
        return;
    }
    change.byteSize = byteSize;
    change.embeddingModel = model.value_or("");
    change.contentHash = hash;
    change.onlyOverHash = expectedContent(document.id);
    try {
        if (!store_.replaceContent(document.id, document.projectId, change)) return;
    } catch (const std::exception& e) {
        debug("KB INDEX", document.filename + ": its old sections stay: " + std::string(e.what()));
        return;
    }
    onMain([&] { sync().documentChanged(document.id, document.projectId); });
    indexForSearch(document.id);
}

// ---- The active version's file ----

std::optional<fs::path> KnowledgeBaseManager::namedCopy(const KBDocument& document, const fs::path& readable,
                                                        const std::string& ext, fs::path& folder) {
    try {
        folder = platform::TemporaryWork::newFolder(platform::TemporaryWork::Kind::versionRead);
    } catch (const fs::filesystem_error&) {
        return std::nullopt;
    }
    std::error_code ec;
    const fs::path copy = folder / readingName(document.filename, ext);
    if (!fs::copy_file(readable, copy, fs::copy_options::overwrite_existing, ec) || ec) return std::nullopt;
    return copy;
}

std::optional<std::string> KnowledgeBaseManager::reindexActiveFile(const KBDocument& document, const std::string& ext,
                                                                   std::int64_t byteSize,
                                                                   const std::optional<std::string>& contentHash,
                                                                   bool analysieren) {
    // Without a readable file the old sections are better than none.
    const auto readable = openableStoredFile(document.id, document.projectId);
    if (!readable) return std::string("the stored file could not be opened.");
    TemporaryFolder folder;
    const auto copy = namedCopy(document, *readable, ext, folder.path);
    if (!copy) {
        files().removeVaultPreview(document.id);
        return std::string("no copy of the stored file could be made to read.");
    }

    const auto model = availableEmbeddingModel();
    try {
        store_.prepareDocumentForReindex(document.id, document.projectId, document.filename, byteSize,
                                         model.value_or(""), contentHash);
    } catch (const std::exception&) {
        // The reader prepares the row again once it has the new sections.
    }

    std::optional<std::string> failure;
    markIndexing(document.id, true);
    {
        // A version equal to another document's content is still this document's text.
        std::lock_guard lock(readAnywayLock_);
        readAnyway_.insert(document.id);
    }
    try {
        const IngestResult result = ingestOne(*copy, document.projectId, model, document.id);
        if (result.outcome != IngestOutcome::unchanged && analysieren)
            documentServices_.analyzeDocument ? documentServices_.analyzeDocument(document.id, document.projectId)
                                              : analyzeDocumentNow(document.id, document.projectId);
    } catch (const KBStoreError& e) {
        if (e.kind() == KBStoreError::Case::noReadableText)
            log().log("Document store: \"" + document.filename + "\" stored without text (no readable text found).",
                      LogLevel::info);
        else {
            log().log("Document store: \"" + document.filename + "\" failed: " + std::string(e.what()),
                      LogLevel::error);
            failure = std::string(e.what());
        }
    } catch (const std::exception& e) {
        log().log("Document store: \"" + document.filename + "\" failed: " + std::string(e.what()), LogLevel::error);
        failure = std::string(e.what());
    }
    {
        std::lock_guard lock(readAnywayLock_);
        readAnyway_.erase(document.id);
    }
    markIndexing(document.id, false);
    folder.remove();
    files().removeVaultPreview(document.id);
    return failure;
}

// ---- Pages that show an image ----

void KnowledgeBaseManager::reindexPagesReferencing(const std::string& imageDocId) {
    std::vector<std::string> pageIds;
    try {
        pageIds = store_.pagesReferencing(imageDocId);
    } catch (const std::exception&) {
        return;
    }
    if (pageIds.empty()) return;
    std::vector<KBDocument> all;
    try {
        all = store_.listDocuments(std::nullopt, KBSourceType::document);
    } catch (const std::exception&) {
        all.clear();
    }

    std::optional<bool> available;
    int read = 0;
    for (const auto& pageId : pageIds) {
        const auto found = std::find_if(all.begin(), all.end(), [&](const KBDocument& d) { return d.id == pageId; });
        if (found == all.end()) continue;
        const KBDocument& page = *found;
        std::error_code ec;
        std::optional<fs::path> file;
        TemporaryFolder folder;
        bool fromStore = false;
        if (page.sourcePath && fs::exists(*page.sourcePath, ec)) {
            file = fs::path(*page.sourcePath);
        } else if (auto stored = openableStoredFile(page.id, page.projectId)) {
            // Read under the document's own name, as the active version is.
            fromStore = true;
            file = namedCopy(page, *stored, importfiles::lowerExtension(*stored), folder.path);
        }
        if (file) {
            if (!available) available = embeddingModelAvailable();
            const std::optional<std::string> model =
                *available ? std::optional<std::string>(currentEmbeddingModel()) : std::nullopt;
            try {
                ingestOne(*file, page.projectId, model, page.id);
                ++read;
            } catch (const std::exception&) {
                // The page keeps its sections; the others go on.
            }
        }
        folder.remove();
        if (fromStore) files().removeVaultPreview(page.id);
    }
    if (read >= 1)
        log().log("Document store: " + counted(static_cast<long long>(read), "page", "pages") +
                      " re-indexed with the new image text.",
                  LogLevel::success);
}

// ---- Edited text ----

void KnowledgeBaseManager::updateDocumentText(const KBDocument& document, const std::string& text) {
    const auto model = availableEmbeddingModel();
    const auto stored = store_.storedFilename(document.id);
    if (!stored) return;
    index({{std::nullopt, text}}, document.projectId, *stored, document.byteSize, model, document.contentHash,
          std::nullopt, document.id);
    log().log("Document store: \"" + document.filename + "\" re-indexed with the edited text.", LogLevel::success);
    reindexPagesReferencing(document.id);
    refreshBody();
}

}  // namespace kelvane
