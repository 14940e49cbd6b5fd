// Pages into stored sections: cutting, embedding (or none, keyword-only), the document
// row, the section rows, the replacement of earlier entries of the same web address; the
// annotation and meta sections; the embedder the indexing uses.
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/localmodels/EmbeddingService.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/SpotlightIndexer.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <chrono>
#include <stdexcept>

namespace kelvane {

namespace {

// The file name without its last extension, as the full-text title and the embedding
// text take it.
std::string baseName(const std::string& filename) {
    const std::size_t slash = filename.find_last_of('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = filename.find_last_of('.');
    if (dot == std::string::npos || dot <= start || dot + 1 >= filename.size()) return filename;
    return filename.substr(0, dot);
}

}  // namespace

KnowledgeBaseManager::ReadAhead* KnowledgeBaseManager::readAheadFor(const std::string& key) {
    std::lock_guard lock(readAheadLock_);
    const auto it = readAheads_.find(key);
    return it == readAheads_.end() ? nullptr : it->second;
}

void KnowledgeBaseManager::expectContent(const std::string& docId,
                                         const std::optional<std::optional<std::string>>& hash) {
    std::lock_guard lock(readAheadLock_);
    if (hash)
        expectedContent_[docId] = *hash;
    else
        expectedContent_.erase(docId);
}

std::optional<std::optional<std::string>> KnowledgeBaseManager::expectedContent(const std::string& docId) {
    std::lock_guard lock(readAheadLock_);
    const auto it = expectedContent_.find(docId);
    if (it == expectedContent_.end()) return std::nullopt;
    return it->second;
}

KnowledgeBaseManager::ReadAhead KnowledgeBaseManager::readAhead(const std::filesystem::path& file,
                                                                const std::string& projectId,
                                                                const std::optional<std::string>& model,
                                                                std::stop_token stop) {
    ReadAhead ahead;
    // The readers run as for a read in place, under a key no row has: `index` fills the
    // result instead of writing.
    const std::string key = "read-ahead-" + KnowledgeBaseStore::makeUUID();
    {
        std::lock_guard lock(readAheadLock_);
        readAheads_[key] = &ahead;
    }
    struct Forget {
        KnowledgeBaseManager& manager;
        const std::string& key;
        ~Forget() {
            std::lock_guard lock(manager.readAheadLock_);
            manager.readAheads_.erase(key);
        }
    } forget{*this, key};
    try {
        ingestFile(file, projectId, model, key, stop);
    } catch (const KBStoreError& e) {
        if (e.kind() != KBStoreError::Case::noReadableText) throw;
        ahead.filled = false;
    }
    return ahead;
}

void KnowledgeBaseManager::useIndexingServices(IndexingServices services) {
    indexing_ = std::move(services);
}

std::vector<std::vector<float>> KnowledgeBaseManager::embedPassages(const std::vector<std::string>& texts,
                                                                    const std::string& model, std::stop_token stop) {
    // A caller without a stop of its own may run inside a request that has one.
    if (!stop.stop_possible())
        if (RequestContext* outer = RequestContext::bound()) stop = outer->stop;
    if (stop.stop_requested()) throw CancellationError();
    if (indexing_.embed) return indexing_.embed(texts, model, stop);
    RequestContext context;
    context.stop = stop;
    if (model == currentEmbeddingModel()) {
        RequestContext::Binding binding(context);
        return with_.embed(texts);
    }
    // A custom model changed meanwhile makes other vectors: none are made under the old key.
    const auto named = KBEmbeddingModel::forIndexKey(model, *with_.settings);
    if (!named) throw KBStoreError::sqlError("the embedding model \"" + model + "\" is not known");
    return EmbeddingService::shared().embed(texts, KBEmbeddingKind::passage, *named, std::nullopt, context);
}

bool KnowledgeBaseManager::embeddingModelAvailable() {
    if (indexing_.modelAvailable) return indexing_.modelAvailable();
    // An embedder handed in by the host is the model.
    if (customEmbedder_) return true;
    // As for an import: a model that is not on disk is downloaded when the user asks for it,
    // so an edit neither asks the hub nor waits for a download.
    const KBEmbeddingModel current = KBEmbeddingModel::current(*with_.settings);
    if (!current.isDownloaded()) return false;
    try {
        EmbeddingService::shared().preload(current, {});
        return true;
    } catch (const std::exception& e) {
        debug("KB EMBEDDING", "model not available: " + std::string(e.what()));
        return false;
    }
}

std::optional<std::string> KnowledgeBaseManager::availableEmbeddingModel() {
    if (!embeddingModelAvailable()) return std::nullopt;
    return currentEmbeddingModel();
}

std::vector<std::vector<float>> KnowledgeBaseManager::vectorsForStoring(const std::vector<std::string>& texts,
                                                                        const std::optional<std::string>& model,
                                                                        std::stop_token stop) {
    if (!model) return std::vector<std::vector<float>>(texts.size());
    auto vectors = embedPassages(texts, *model, stop);
    // A text without its vector would never be embedded again: the write fails instead.
    if (vectors.size() < texts.size()) throw KBStoreError::sqlError("the embedding service returned no vector");
    vectors.resize(texts.size());
    return vectors;
}

void KnowledgeBaseManager::recordIndexedModel(const std::optional<std::string>& model) {
    if (!model) return;
    try {
        if (store_.indexedEmbeddingModel() || !store_.hasEmbeddedSections()) return;
        store_.setIndexedEmbeddingModel(*model);
    } catch (const std::exception&) {
        // Recorded by the next write with a vector.
    }
}

// ---- Indexing ----

KnowledgeBaseManager::IndexResult KnowledgeBaseManager::index(const Pages& pages, const std::string& projectId,
                                                              const givenname::Name& name, std::int64_t byteSize,
                                                              const std::optional<std::string>& model,
                                                              const std::optional<std::string>& contentHash,
                                                              const std::optional<std::string>& sourceURL,
                                                              const std::optional<std::string>& reuseDocId,
                                                              std::stop_token stop, const OriginalKeeper& keep) {
    const std::string& filename = name.text();
    const auto chunks = TextChunker::chunk(pages, *with_.settings);
    if (chunks.empty()) throw KBStoreError::noReadableText();

    // Earlier entries of the same address; they go only once the new one is stored, so a
    // failed embedding or write keeps the page findable.
    std::vector<KBDocument> earlier;
    if (sourceURL) {
        try {
            earlier = store_.documentsWithSourceURL(projectId, *sourceURL, reuseDocId);
        } catch (const std::exception&) {
            earlier.clear();
        }
    }

    std::vector<std::string> texts;
    texts.reserve(chunks.size());
    for (const auto& chunk : chunks) texts.push_back(embeddingText(filename, KBSourceType::document, chunk.text));
    std::vector<std::vector<float>> vectors = vectorsForStoring(texts, model, stop);
    const std::string modelName = model.value_or("");

    std::vector<KnowledgeBaseStore::ChunkInput> rows;
    std::vector<std::optional<std::string>> headingPaths;
    const std::size_t paired = std::min(chunks.size(), vectors.size());
    rows.reserve(paired);
    for (std::size_t i = 0; i < paired; ++i) {
        const auto& chunk = chunks[i];
        rows.push_back({chunk.seq, chunk.page ? std::optional<std::int64_t>(*chunk.page) : std::nullopt, chunk.text,
                        std::move(vectors[i])});
    }
    for (const auto& chunk : chunks) headingPaths.push_back(chunk.headingPath);

    // Read ahead: the registration writes these sections together with the rest of the change.
    if (reuseDocId)
        if (ReadAhead* ahead = readAheadFor(*reuseDocId)) {
            ahead->filled = true;
            ahead->filename = filename;
            ahead->byteSize = byteSize;
            ahead->embeddingModel = modelName;
            ahead->chunks = std::move(rows);
            ahead->headingPaths = std::move(headingPaths);
            return {*reuseDocId, static_cast<int>(chunks.size()), false};
        }

    auto held = storeTurn(projectId);
    std::string docId;
    if (reuseDocId) {
        docId = *reuseDocId;
        // The file facts and the sections in one go: a refused write leaves the old ones.
        KnowledgeBaseStore::ContentChange change;
        change.filename = filename;
        change.byteSize = byteSize;
        change.embeddingModel = modelName;
        change.contentHash = contentHash;
        change.chunks = std::move(rows);
        change.headingPaths = std::move(headingPaths);
        change.onlyOverHash = expectedContent(docId);
        if (!store_.replaceContent(docId, projectId, change)) {
            // A later change of the document came first and brought its own sections.
            debug("KB INDEX",
                  filename + ": overtaken by a later change " + std::string("\xE2\x80\x93") + " its sections stay");
            return {docId, 0, false};
        }
    } else {
        docId = KnowledgeBaseStore::makeUUID();
        // Waits for its reading until its sections are in, as a registered row does.
        store_.addDocument(docId, projectId, name, KBSourceType::document, byteSize, modelName, contentHash, sourceURL,
                           std::chrono::system_clock::now(), true);
        try {
            store_.insertChunks(docId, projectId, rows, headingPaths);
        } catch (const std::exception&) {
            // A new row without sections could not be found and would only stand in the way
            // of the next attempt.
            try {
                deleteDocumentRow(docId);
            } catch (const std::exception&) {
                // The empty row stays; the error below is what the caller reports.
            }
            throw;
        }
    }
    // Kept before the row is announced or replaces an earlier one: a refused original
    // leaves the store as it was.
    if (!reuseDocId && keep) {
        if (auto refused = keep(docId)) {
            try {
                deleteDocumentRow(docId);
            } catch (const std::exception&) {
                // The row stays marked unread; the next start reads or drops it.
            }
            files().removeStoredFile(docId);
            throw *refused;
        }
    }

    if (!earlier.empty()) {
        for (const auto& document : earlier) {
            const std::string key = document.projectId + "|" + document.id;
            onMain([&] { sync().recentLocalDeletions[key] = std::chrono::system_clock::now(); });
            try {
                deleteDocumentRow(document.id);
            } catch (const std::exception&) {
                // Its stored file goes all the same.
            }
            files().removeStoredFile(document.id);
        }
        log().log("Document store: \"" + filename + "\" replaced the existing entry.", LogLevel::info);
    }

    if (reuseDocId) rebuildAnnotationChunkWith(docId, projectId, filename, model);

    for (const auto& document : earlier) {
        onMain([&] { sync().documentDeleted(document.id, document.projectId); });
        if (with_.spotlight) with_.spotlight->remove(document.id);
    }
    onMain([&] { sync().documentChanged(docId, projectId); });
    indexForSearch(docId);
    return {docId, static_cast<int>(chunks.size()), !earlier.empty()};
}

// ---- Annotation section ----

std::string KnowledgeBaseManager::annotationChunkText(const std::vector<KBDocumentAnnotation>& annotations) {
    std::string joined;
    for (const auto& mark : annotations) {
        if (mark.kind == KBAnnotationKind::strikeout) continue;
        std::string entry;
        if (mark.note && !mark.note->empty())
            entry = mark.text.empty() ? *mark.note : mark.text + "\n" + *mark.note;
        else
            entry = mark.text;
        if (entry.empty()) continue;
        if (!joined.empty()) joined += "\n\n";
        joined += entry;
    }
    return joined;
}

void KnowledgeBaseManager::rebuildAnnotationChunk(const std::string& docId, const std::string& projectId,
                                                  const std::string& filename) {
    rebuildAnnotationChunkWith(docId, projectId, filename, availableEmbeddingModel());
}

void KnowledgeBaseManager::rebuildAnnotationChunkWith(const std::string& docId, const std::string& projectId,
                                                      const std::string& filename,
                                                      const std::optional<std::string>& model) {
    std::vector<KBDocumentAnnotation> marks;
    try {
        marks = store_.annotations(docId, projectId);
    } catch (const std::exception&) {
        return;
    }
    if (marks.empty()) return;
    const std::string text = annotationChunkText(marks);
    std::optional<std::vector<float>> embedding;
    if (!text.empty()) {
        try {
            embedding = std::move(vectorsForStoring({embeddingText(filename, KBSourceType::document, text)}, model)[0]);
        } catch (const std::exception&) {
            return;
        }
    }
    try {
        store_.setAnnotationsChunk(docId, projectId, baseName(filename), text, embedding);
    } catch (const std::exception&) {
        return;
    }
    refreshBody();
}

// ---- Meta section ----

void KnowledgeBaseManager::rebuildMetaChunk(const std::string& docId, const std::string& projectId) {
    std::optional<KnowledgeBaseStore::MetaChunk> meta;
    try {
        meta = store_.metaChunkText(docId, projectId);
    } catch (const std::exception&) {
        return;
    }
    if (!meta) return;
    std::optional<std::vector<float>> vector;
    if (!meta->text.empty()) {
        try {
            vector = std::move(vectorsForStoring({embeddingText(meta->filename, KBSourceType::document, meta->text)},
                                                 availableEmbeddingModel())[0]);
        } catch (const std::exception& e) {
            debug("KB FIELDS", "meta chunk rebuild failed: " + std::string(e.what()));
            return;
        }
    }
    try {
        store_.setFieldsChunk(docId, projectId, baseName(meta->filename), meta->text, vector);
    } catch (const std::exception& e) {
        debug("KB FIELDS", "meta chunk rebuild failed: " + std::string(e.what()));
    }
}

}  // namespace kelvane
