/*
 * Loads an embedding model on demand and turns batches of texts into vectors. Both embed and
 * preload go through loadedContainer, which returns the held container when its key fits and
 * otherwise loads one to replace it. The mutex guards the held container, its key and the last
 * load failure, but is released while loading, computing and signalling. Callers hold a shared
 * pointer, so a container in use outlives its replacement or a call of invalidateCache.
 */
#include "Kelvane/localmodels/EmbeddingService.h"

#include "Kelvane/localmodels/HubClient.h"
#include "Kelvane/localmodels/MLXClient.h"
#include "Kelvane/localmodels/MLXClientError.h"
#include "KelvaneCore/services/Drosselschutz.h"
#include "platform/llm/LlamaRuntime.h"

namespace kelvane {

using namespace platform::llm;

EmbeddingService& EmbeddingService::shared() {
    static EmbeddingService service(Services{SettingsStore::standard(), LlamaRuntime::shared(), HubClient::shared()});
    return service;
}

std::shared_ptr<EmbeddingContainer> EmbeddingService::loadedContainer(const KBEmbeddingModel& model,
                                                                      const ProgressHandler& progress,
                                                                      std::stop_token stop) {
    const std::string key = model.modelKey();
    {
        std::lock_guard lock(mutex_);
        if (cachedContainer_ && cachedKey_ == key) return cachedContainer_;
    }
    MLXClient::hatJeGeladen = true;
    auto configuration = ModelConfiguration::hub(model.repoId, "main");
    if (auto folder = model.localFolder()) configuration = ModelConfiguration::folder(*folder);
    // Set after the choice between hub and folder, since assigning the folder configuration would
    // overwrite patterns set earlier.
    configuration.filePatterns = model.filePatterns;
    std::shared_ptr<EmbeddingContainer> container;
    try {
        container = d_.runtime.loadEmbedding(configuration, d_.downloader, progress, stop);
    } catch (const CancellationError&) {
        // Caught ahead of the general handler: a stopped load says nothing about the model and
        // must not be recorded as its failure.
        throw;
    } catch (const std::exception& error) {
        // Kept so the picker can say why the model in use does not work instead of
        // showing it as active. The picker's sentence says it could not be loaded: a file the
        // runtime refused is the reason, not the runtime's sentence saying the same again.
        const auto* refused = dynamic_cast<const ModelFileError*>(&error);
        std::string reason = refused ? "its file " + refused->file().string() + " is not a model file that can be read."
                                     : std::string(error.what());
        {
            std::lock_guard lock(mutex_);
            // Only one failure is kept; emplace replaces one recorded for another model.
            failure_.emplace(key, std::move(reason));
        }
        // Emitted after the lock is released: a handler that calls loadFailure() during the emit
        // would otherwise lock mutex_ a second time on the same thread.
        loadFailuresChanged.emit();
        throw;
    }
    bool forgotten = false;
    {
        std::lock_guard lock(mutex_);
        cachedContainer_ = container;
        cachedKey_ = key;
        // Success clears only this model's own failure; one recorded for another key still holds.
        if (failure_ && failure_->first == key) {
            failure_.reset();
            forgotten = true;
        }
    }
    if (forgotten) loadFailuresChanged.emit();
    return container;
}

std::vector<std::vector<float>> EmbeddingService::embed(const std::vector<std::string>& texts, KBEmbeddingKind kind,
                                                        const std::optional<KBEmbeddingModel>& given,
                                                        const std::optional<std::string>& instruction,
                                                        const RequestContext& context) {
    // Returns before a model is looked up, so an empty list never triggers a load.
    if (texts.empty()) return {};
    auto activity = Drosselschutz::beginne("embedding");
    const KBEmbeddingModel model = given ? *given : KBEmbeddingModel::current(d_.settings);
    auto container = loadedContainer(model, {}, context.stop);
    const std::string prefix = model.prefix(kind, instruction, d_.settings);
    std::vector<std::vector<float>> vectors;
    vectors.reserve(texts.size());
    // With 40 texts the batches cover 0 to 15, 16 to 31 and 32 to 39; the minimum in the inner
    // loop keeps the last one inside the list.
    for (std::size_t at = 0; at < texts.size(); at += batchSize) {
        if (context.stop.stop_requested()) throw CancellationError();
        std::vector<std::string> batch;
        for (std::size_t i = at; i < std::min(texts.size(), at + batchSize); ++i) batch.push_back(prefix + texts[i]);
        auto rows = container->perform([&](EmbeddingContext& c) { return embedBatch(batch, c); });
        for (auto& row : rows) vectors.push_back(std::move(row));
    }
    return vectors;
}

std::vector<std::vector<float>> EmbeddingService::embedBatch(const std::vector<std::string>& texts,
                                                             EmbeddingContext& context) {
    const Tokenizer& tokenizer = context.tokenizer();
    const auto limit = context.maxPositions();
    std::vector<std::vector<int>> ids;
    std::size_t longest = 0;
    for (const auto& text : texts) {
        auto tokens = tokenizer.encode(text, true);
        // The prefix is already part of the text and uses up positions too. What is cut is the end
        // of a long text. A missing limit, or one of 0 or less, cuts nothing.
        if (limit && *limit > 0 && tokens.size() > std::size_t(*limit)) tokens.resize(std::size_t(*limit));
        longest = std::max(longest, tokens.size());
        ids.push_back(std::move(tokens));
    }
    // Falls back from the padding token to the end token and then to 0. The mask is 0 at the
    // padded places.
    const int pad = tokenizer.tokenToId("<pad>").value_or(tokenizer.eosTokenId().value_or(0));
    std::vector<std::vector<float>> mask;
    for (auto& row : ids) {
        // The mask has to be filled before the row is padded, while row.size() is still the true
        // length. With rows of 3 and 5 tokens the first mask is 1 1 1 0 0.
        std::vector<float> m(longest, 0.0f);
        std::fill(m.begin(), m.begin() + long(row.size()), 1.0f);
        mask.push_back(std::move(m));
        row.resize(longest, pad);
    }
    return context.forwardPooled(ids, mask, true);
}

void EmbeddingService::preload(const KBEmbeddingModel& model, const ProgressHandler& progress, std::stop_token stop) {
    loadedContainer(model, progress, stop);
}

void EmbeddingService::invalidateCache() {
    bool forgotten = false;
    {
        std::lock_guard lock(mutex_);
        cachedContainer_.reset();
        cachedKey_.reset();
        // Remembered under the lock so that the signal fires only if there was a failure to
        // forget, and only after the lock is released.
        forgotten = failure_.has_value();
        failure_.reset();
    }
    if (forgotten) loadFailuresChanged.emit();
}

std::optional<std::string> EmbeddingService::loadFailure(const std::string& modelKey) const {
    std::lock_guard lock(mutex_);
    if (!failure_ || failure_->first != modelKey) return std::nullopt;
    return failure_->second;
}

std::optional<std::string> EmbeddingService::cachedKey() const {
    std::lock_guard lock(mutex_);
    return cachedKey_;
}

}  // namespace kelvane
