// Work after launch (documents an earlier run left unread or unanalysed, the one-time
// re-read of documents in non-Latin scripts) and the two store-wide runs: every document
// read again, every section embedded again.
#include "Kelvane/knowledge/AnalysedText.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/SkippedItems.h"
#include "Kelvane/knowledge/ImportFiles.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/services/LanguageModelReadiness.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/paths/Paths.h"
#include "KelvaneCore/services/Plural.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

namespace kelvane {

namespace fs = std::filesystem;

namespace {

bool candidate(const KBDocument& document) {
    return !document.missingSince && !document.duplicateOf;
}

bool isFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// What follows the last "." of the name's last component, lower-cased; "pdf" for none.
std::string extensionOrPdf(const std::string& filename) {
    std::string ext = importfiles::lowerExtension(fs::path(filename).filename());
    return ext.empty() ? "pdf" : ext;
}

// The rows a resumption is reading now: a vault unlocked while the pass after launch runs
// starts a second pass, which leaves these to the first.
std::mutex resumingLock;
std::set<std::string> resuming;

bool claimForResumption(const std::string& docId) {
    std::lock_guard guard(resumingLock);
    return resuming.insert(docId).second;
}

void releaseFromResumption(const std::string& docId) {
    std::lock_guard guard(resumingLock);
    resuming.erase(docId);
}

}  // namespace

void KnowledgeBaseManager::readIntoRow(const KBDocument& document, const fs::path& file) {
    // A file of the document's name, or its own file on disk, is read as it is.
    if (file.filename() == fs::path(document.filename).filename() ||
        (document.sourcePath && fs::path(*document.sourcePath) == file)) {
        indexIntoExistingRow(document, file, false, false);
        return;
    }
    // The reader names the row after the file it reads.
    fs::path folder;
    const auto copy = namedCopy(document, file, importfiles::lowerExtension(file), folder);
    indexIntoExistingRow(document, copy ? *copy : file, false, false);
    if (!folder.empty()) {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
}

// ---- After launch ----

bool KnowledgeBaseManager::hasNothingToRead(const KBDocument& document) {
    std::optional<fs::path> file;
    if (document.sourcePath && isFile(*document.sourcePath)) file = fs::path(*document.sourcePath);
    // A sealed copy shows its type only once opened: it is read.
    if (!file) file = files().storedFile(document.id, false);
    if (!file) return false;
    // A file of no bytes, read as such, gives no text however often it is read again.
    std::error_code error;
    if (document.byteSize == 0 && fs::file_size(*file, error) == 0 && !error) return true;
    return !readsText(importfiles::readerExtension(*file));
}

void KnowledgeBaseManager::fortsetzenNachStart(std::stop_token stop) {
    std::vector<KBProject> projectList;
    try {
        projectList = store_.listProjects();
    } catch (const std::exception&) {
        return;
    }
    if (projectList.empty()) return;
    // Sections left without vectors, or with another model's, in a vault that was locked until
    // now are embedded once what is to be read has been read.
    struct ThenEmbed {
        KnowledgeBaseManager& manager;
        const std::stop_token& stop;
        ~ThenEmbed() {
            if (stop.stop_requested()) return;
            try {
                manager.embedMissingSections();
            } catch (...) {
                // The pass reports its own failures.
            }
        }
    } thenEmbed{*this, stop};

    std::vector<KBDocument> toIndex;
    int toAnalyse = 0;
    for (const auto& project : projectList) {
        std::vector<KBDocument> listed;
        try {
            listed = store_.listDocuments(project.id, KBSourceType::document);
        } catch (const std::exception&) {
            listed.clear();
        }
        const std::set<std::string> settled = settledFailures(project.id);
        std::map<std::string, std::string> failedReadings;
        try {
            failedReadings = store_.readFailures(project.id);
        } catch (const std::exception&) {
            failedReadings.clear();
        }
        for (auto& document : listed) {
            if (!candidate(document)) continue;
            // Every row without sections is read, whether an earlier run left it marked or
            // not; one whose reading failed waits for its file to change, and one an import
            // of this run took up is that import's.
            if (document.chunkCount == 0 || document.indexPending) {
                if (takenUpThisRun(document.id) || failedReadings.contains(document.id)) continue;
                // A file kept without text indexing (a type no reader reads, an empty one) has
                // nothing to read.
                if (!document.indexPending && hasNothingToRead(document)) continue;
                toIndex.push_back(std::move(document));
            } else if (!document.summary && !settled.contains(document.id) &&
                       analysedtext::longEnough(documentText(document.id))) {
                // One whose analysis failed with this model and prompt waits for a change; one
                // too short to analyse stays without a summary for good.
                ++toAnalyse;
            }
        }
    }
    if (toIndex.empty() && toAnalyse == 0) return;
    log().log("Resuming after restart: " + counted(static_cast<long long>(toIndex.size()), "document", "documents") +
                  " to index, " + std::to_string(toAnalyse) + " to analyse.",
              LogLevel::info);
    // An analysis that no model can run now is not tried at every launch: it would read
    // every document's text only to fail at its model call.
    const bool modelReady = LanguageModelReadiness::ready();
    if (!modelReady) log().log("No language model is ready: the analysis waits until one is.", LogLevel::info);

    for (const auto& document : toIndex) {
        if (stop.stop_requested()) return;
        if (takenUpThisRun(document.id)) continue;  // imported again meanwhile
        if (!claimForResumption(document.id)) continue;
        struct Release {
            const std::string& id;
            ~Release() { releaseFromResumption(id); }
        } release{document.id};
        std::optional<fs::path> file;
        if (document.sourcePath && isFile(*document.sourcePath)) file = fs::path(*document.sourcePath);
        if (!file) file = openableStoredFile(document.id, document.projectId);
        if (!file) {
            // Kept as it is, with its notes and fields: its file may come back (a drive not
            // mounted yet), and the next start looks again.
            debug("RESUME", document.filename + ": keine Datei zum Einlesen");
            continue;
        }
        readIntoRow(document, *file);
        files().removeVaultPreview(document.id);
    }
    for (const auto& project : projectList) {
        if (stop.stop_requested()) return;
        if (modelReady) analyzeUnanalyzedNow(project.id);
    }
    refreshBody();
}

void KnowledgeBaseManager::nichtLateinischeNeuEinlesen() {
    bool busy = false;
    onMain([&] { busy = isIndexing(); });
    if (busy) return;
    std::vector<std::pair<std::string, std::string>> candidates;
    try {
        if (store_.istNeuEinlesenErledigt()) return;
        candidates = store_.dokumenteInAndererSchrift();
    } catch (const std::exception&) {
        return;
    }
    if (candidates.empty()) {
        try {
            store_.setzeNeuEinlesenErledigt();
        } catch (const std::exception&) {
            // Tried again at the next launch.
        }
        return;
    }

    std::map<std::string, KBDocument> byId;
    std::set<std::string> questionIds;
    try {
        for (auto& document : store_.listDocuments(std::nullopt, KBSourceType::document))
            byId.emplace(document.id, std::move(document));
        // The candidates include question-and-answer pairs, which are never read from a
        // file; counted as handled, they do not hold the marker back at every launch.
        for (const auto& pair : store_.listDocuments(std::nullopt, KBSourceType::qa)) questionIds.insert(pair.id);
    } catch (const std::exception&) {
        byId.clear();
        questionIds.clear();
    }

    std::size_t handled = 0;
    for (const auto& [docId, projectId] : candidates) {
        (void)projectId;
        const auto found = byId.find(docId);
        if (found == byId.end()) {
            if (questionIds.count(docId)) ++handled;
            continue;
        }
        const KBDocument& document = found->second;
        // The stored file's type, which new content of another type may have given it.
        const std::string ext = document.storedExt && !document.storedExt->empty() ? *document.storedExt
                                                                                   : extensionOrPdf(document.filename);
        if (!imageExtensions().count(ext))
            reindexActiveFile(document, ext, document.byteSize, document.contentHash, false);
        ++handled;
        // Main-executor work waiting meanwhile goes first.
        onMain([] {});
    }
    debug("KB REINDEX", "re-read " + std::to_string(handled) + " of " + std::to_string(candidates.size()) +
                            " documents in another script with the new chunking");
    if (handled == candidates.size()) {
        try {
            store_.setzeNeuEinlesenErledigt();
        } catch (const std::exception&) {
            // Tried again at the next launch.
        }
    }
    refreshBody();
}

// ---- Every document read again ----

void KnowledgeBaseManager::rebuildChunks() {
    startIndexingRun([this](std::stop_token stop) { rebuildChunksBody(stop); });
}

void KnowledgeBaseManager::rebuildChunksBody(std::stop_token stop) {
    // Every file read belongs to a document of the store: none is skipped as a copy.
    onMain([&] { suppressDuplicateSkip_ = true; });
    struct Lift {
        KnowledgeBaseManager& manager;
        ~Lift() {
            try {
                manager.onMain([&] { manager.suppressDuplicateSkip_ = false; });
            } catch (const ExecutorError&) {
                // The main loop has ended (the program quits): no later pass reads the flag.
            }
        }
    } lift{*this};

    std::vector<KBDocument> candidates;
    try {
        for (auto& document : store_.listDocuments(std::nullopt, KBSourceType::document))
            if (candidate(document)) candidates.push_back(std::move(document));
    } catch (const std::exception&) {
        candidates.clear();
    }
    const std::size_t n = candidates.size();
    int readAgain = 0;
    // Each document not read again, with why: the line names them.
    std::vector<SkippedItem> skipped;
    for (std::size_t i = 0; i < n; ++i) {
        if (stop.stop_requested()) break;
        setIndexingProgress(static_cast<double>(i) / static_cast<double>(std::max<std::size_t>(n, 1)));
        const KBDocument& document = candidates[i];
        std::optional<fs::path> file;
        std::string why = "its stored file is gone";
        if (document.sourcePath) {
            file = fs::path(*document.sourcePath);
            why = "its file is not in the folder";
        } else {
            // A sealed copy of a vault is not read here.
            const std::string name = files().knownStoredName(document.id);
            if (!name.empty() && !name.ends_with(".enc")) file = files().shardDirectory(document.id) / name;
            if (name.ends_with(".enc")) why = "sealed in its vault";
        }
        if (!file || !isFile(*file)) {
            skipped.push_back({givenname::shownForm(document.filename), why});
            continue;
        }
        readIntoRow(document, *file);
        ++readAgain;
    }
    std::string line = "Sections rebuilt: " + counted(static_cast<long long>(readAgain), "document", "documents") +
                       " read again, " + std::to_string(skipped.size()) + " without a file skipped";
    if (!skipped.empty()) line += ": " + skippedItemsText(skipped);
    log().log(line + ".", LogLevel::success);
    refreshBody();
}

// ---- Every section embedded again ----

void KnowledgeBaseManager::reindexAll() {
    startIndexingRun([this](std::stop_token stop) { reindexAllBody(stop); });
}

void KnowledgeBaseManager::reindexAllBody(std::stop_token stop) {
    setIndexingProgress(0);
    const std::string model = currentEmbeddingModel();
    std::vector<KBChunkForReindex> sections;
    try {
        sections = store_.allChunksForReindex();
        if (sections.empty()) {
            store_.setIndexedEmbeddingModel(model);
            refreshBody();
            return;
        }
    } catch (const std::exception& e) {
        reembeddingFailed(e.what());
        return;
    }
    reembedSections(sections, model, stop, [this](double value) { setIndexingProgress(value); });
}

}  // namespace kelvane
