// Turns texts into unit-length vectors with the local embedding model: keeps the last
// used model loaded (separately from the language model), puts the model's query or
// passage prefix in front of each text and runs them in batches of 16.
#pragma once

#include "Kelvane/localmodels/EmbeddingModels.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/Signal.h"
#include "platform/llm/LocalRuntime.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class EmbeddingService {
public:
    struct Services {
        SettingsStore& settings;
        platform::llm::LocalRuntime& runtime;
        platform::llm::Downloader& downloader;
    };
    explicit EmbeddingService(Services services) : d_(services) {}
    static EmbeddingService& shared();

    static constexpr std::size_t batchSize = 16;

    //! One vector per text, in order. A stop of the context is noticed before each batch
    //! (CancellationError). No model means the current one.
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts, KBEmbeddingKind kind,
                                          const std::optional<KBEmbeddingModel>& model = std::nullopt,
                                          const std::optional<std::string>& instruction = std::nullopt,
                                          const RequestContext& context = {});
    void preload(const KBEmbeddingModel& model, const platform::llm::ProgressHandler& progress,
                 std::stop_token stop = {});
    //! Also forgets a recorded load failure, so the next use tries again.
    void invalidateCache();
    std::optional<std::string> cachedKey() const;

    //! Why the last load of the model with this key failed, as the reason after "could not be
    //! loaded: "; none once it loaded, after invalidateCache, or when it was never tried.
    std::optional<std::string> loadFailure(const std::string& modelKey) const;
    //! Fires (main executor) when a load failure is recorded or forgotten.
    Signal<> loadFailuresChanged;

    //! One batch inside the container: encode, cut to the model's positions, pad, pool.
    static std::vector<std::vector<float>> embedBatch(const std::vector<std::string>& texts,
                                                      platform::llm::EmbeddingContext& context);

private:
    std::shared_ptr<platform::llm::EmbeddingContainer> loadedContainer(const KBEmbeddingModel& model,
                                                                       const platform::llm::ProgressHandler& progress,
                                                                       std::stop_token stop);
    Services d_;
    mutable std::mutex mutex_;
    std::shared_ptr<platform::llm::EmbeddingContainer> cachedContainer_;
    std::optional<std::string> cachedKey_;
    std::optional<std::pair<std::string, std::string>> failure_;  // model key, reason
};

}  // namespace kelvane
