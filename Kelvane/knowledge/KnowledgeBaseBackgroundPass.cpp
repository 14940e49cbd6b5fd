// The frame of a store-wide run (one at a time, with the import) and the background pass
// that gives sections stored without a vector (no model at the time) their vectors once
// a model is there.
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/localmodels/EmbeddingDownloadManager.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/services/Plural.h"

#include <algorithm>
#include <set>

namespace kelvane {

namespace {

constexpr std::size_t sectionsPerBatch = 32;

}  // namespace

// ---- The run frame ----

bool KnowledgeBaseManager::startIndexingRun(std::function<void(std::stop_token)> body,
                                            const std::function<void()>& whenBusy, bool background) {
    std::stop_source stop;
    bool started = false;
    onMain([&] {
        if (isIndexing()) {
            if (whenBusy) whenBusy();
            return;
        }
        isIndexing.set(true);
        // The pass that follows an import (put off while it ran) says nothing of that import.
        if (!background || lastError() == std::optional<std::string>(reindexingFailedSentence))
            lastError.set(std::nullopt);
        indexingTask_ = stop;
        started = true;
    });
    if (!started) return false;
    launch([this, body = std::move(body), token = stop.get_token()] {
        try {
            body(token);
        } catch (...) {
            // The body reports its own failures; the run ends all the same.
        }
        finishIndexingRun();
    });
    return true;
}

void KnowledgeBaseManager::finishIndexingRun() {
    bool passAsked = false;
    onMain([&] {
        isIndexing.set(false);
        setIndexingProgress(0);
        indexingTask_.reset();
        indexingProjectId_.reset();
        // A queued import batch goes first; a put-off pass waits for its end.
        if (!pendingIngest_.empty()) {
            PendingIngest next = std::move(pendingIngest_.front());
            pendingIngest_.erase(pendingIngest_.begin());
            startIngest(std::move(next));
            return;
        }
        passAsked = std::exchange(embedMissingRequested_, false);
    });
    if (passAsked) embedMissingSections();
}

// ---- Embedding sections ----

void KnowledgeBaseManager::embedSections(const std::vector<KBChunkForReindex>& sections, const std::string& model,
                                         std::stop_token stop, const std::function<void(double)>& progress) {
    const std::size_t n = sections.size();
    std::vector<std::pair<std::int64_t, std::vector<float>>> updates;
    updates.reserve(n);
    for (std::size_t start = 0; start < n; start += sectionsPerBatch) {
        if (stop.stop_requested()) throw CancellationError();
        const std::size_t end = std::min(start + sectionsPerBatch, n);
        std::vector<std::string> texts;
        texts.reserve(end - start);
        for (std::size_t i = start; i < end; ++i)
            texts.push_back(embeddingText(sections[i].filename, sections[i].sourceType, sections[i].text));
        auto vectors = embedPassages(texts, model, stop);
        const std::size_t paired = std::min(vectors.size(), end - start);
        for (std::size_t i = 0; i < paired; ++i)
            updates.emplace_back(sections[start + i].chunkId, std::move(vectors[i]));
        if (progress) progress(static_cast<double>(end) / static_cast<double>(n));
    }
    // Nothing is written before every batch is done: a stop leaves the index as it was.
    store_.updateChunkEmbeddings(updates);
    store_.setAllDocumentsEmbeddingModel(model);
}

// ---- The background pass ----

void KnowledgeBaseManager::embedMissingSections() {
    startIndexingRun([this](std::stop_token stop) { embedMissingSectionsBody(stop); },
                     [this] { embedMissingRequested_ = true; }, true);
}

void KnowledgeBaseManager::embedMissingSectionsBody(std::stop_token stop) {
    const std::string model = currentEmbeddingModel();
    // Another recorded model is a stale index: re-embedding all of it is the user's call.
    std::optional<std::string> recorded;
    try {
        recorded = store_.indexedEmbeddingModel();
    } catch (const std::exception&) {
        return;
    }
    if (recorded && *recorded != model) return;

    // A vault locked while every section was embedded anew still holds the vectors of the model
    // its documents name: those are made again as well.
    std::vector<KBChunkForReindex> missing;
    try {
        std::set<std::string> otherModel;
        for (const auto& document : store_.listDocuments(std::nullopt, std::nullopt))
            if (!document.embeddingModel.empty() && document.embeddingModel != model) otherModel.insert(document.id);
        for (auto& section : store_.allChunksForReindex())
            if (section.embeddingDim == 0 || otherModel.contains(section.docId)) missing.push_back(std::move(section));
    } catch (const std::exception&) {
        return;
    }
    if (missing.empty() || !embeddingModelAvailable()) return;

    reembedSections(missing, model, stop, {});
}

void KnowledgeBaseManager::reembedSections(const std::vector<KBChunkForReindex>& sections, const std::string& model,
                                           std::stop_token stop, const std::function<void(double)>& progress) {
    try {
        embedSections(sections, model, stop, progress);
        log().log("Document store re-indexed (" +
                      counted(static_cast<long long>(sections.size()), "section", "sections") + ").",
                  LogLevel::success);
        refreshBody();
    } catch (const CancellationError&) {
        log().log("Document store re-indexing cancelled \xE2\x80\x93 the previous index remains unchanged.",
                  LogLevel::warning);
    } catch (const std::exception& e) {
        reembeddingFailed(e.what());
    }
}

void KnowledgeBaseManager::reembeddingFailed(const std::string& text) {
    // The store's line says what it means in one sentence; the library's words go to the log.
    onMain([&] { lastError.set(reindexingFailedSentence); });
    log().log("Document store re-indexing failed: " + text, LogLevel::error);
}

// ---- When a model becomes available ----

bool KnowledgeBaseManager::embeddingModelOnDisk() {
    if (indexing_.modelAvailable) return indexing_.modelAvailable();
    if (customEmbedder_) return true;
    return KBEmbeddingModel::current(*with_.settings).isDownloaded();
}

void KnowledgeBaseManager::watchEmbeddingModel(EmbeddingDownloadManager* downloads) {
    stopWatchingEmbeddingModel();
    SettingsStore* settings = with_.settings;
    settingsWatch_ = settings->changed.connect([this](const std::string& key) {
        if (key != SettingsKeys::kbEmbeddingModel && key != SettingsKeys::kbEmbeddingCustomRepo) return;
        if (embeddingModelOnDisk()) embedMissingSections();
    });
    if (downloads) {
        downloads_ = downloads;
        seenDiskGeneration_ = downloads->diskGeneration();
        downloadsWatch_ = downloads->changed.connect([this] {
            // A download that ended without an error is the loaded model.
            const int generation = downloads_->diskGeneration();
            if (generation == seenDiskGeneration_) return;
            seenDiskGeneration_ = generation;
            if (!downloads_->downloadingKey() && !downloads_->error() && embeddingModelOnDisk()) embedMissingSections();
        });
    }
    if (embeddingModelOnDisk()) embedMissingSections();
}

void KnowledgeBaseManager::stopWatchingEmbeddingModel() {
    if (settingsWatch_) with_.settings->changed.disconnect(*settingsWatch_);
    settingsWatch_.reset();
    if (downloads_ && downloadsWatch_) downloads_->changed.disconnect(*downloadsWatch_);
    downloadsWatch_.reset();
    downloads_ = nullptr;
}

}  // namespace kelvane
