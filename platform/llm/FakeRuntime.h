// A runtime that plays scripted answers: a small vocabulary, a list of tokens to sample,
// delays on an injectable clock and hooks per step. It lets the watchdog, cancellation
// and streaming rules run in milliseconds without a model.
#pragma once

#include "platform/llm/LocalRuntime.h"
#include "platform/llm/RuntimeClock.h"

#include <atomic>
#include <map>

namespace kelvane::platform::llm {

struct FakeModel {
    //! Id → token text. Encoding takes the longest known text at each place.
    std::vector<std::string> vocabulary;
    std::set<int> eosTokenIds;
    std::optional<int> eosTokenId;
    std::optional<int> unknownTokenId;
    std::optional<int> contextLength;
    //! Whether the vision loader takes it (else it refuses, and images are dropped).
    bool vision = false;

    //! The tokens an answer samples, in order; the iterator gives none once they run out.
    std::vector<int> answer;
    RuntimeClock::Duration prefillDelay{};
    RuntimeClock::Duration tokenDelay{};
    //! Called before the token of step i (from 0) is handed out.
    std::function<void(int step)> onStep;

    //! A vocabulary of the characters of `text` (each its own token) plus the given specials.
    static std::vector<std::string> characters(const std::string& text, const std::vector<std::string>& specials = {});
};

class FakeRuntime final : public LocalRuntime {
public:
    explicit FakeRuntime(RuntimeClock& clock = RuntimeClock::system()) : clock_(clock) {}

    //! The model served for a configuration of that name.
    void add(const std::string& name, FakeModel model);
    //! Loads of that name fail (with RuntimeError) until cleared.
    void failLoads(const std::string& name, bool fail = true);

    std::shared_ptr<ModelContainer> loadVisionLanguage(const ModelConfiguration& configuration, Downloader& downloader,
                                                       const ProgressHandler& progress,
                                                       std::stop_token stop = {}) override;
    std::shared_ptr<ModelContainer> loadLanguage(const ModelConfiguration& configuration, Downloader& downloader,
                                                 const ProgressHandler& progress, std::stop_token stop = {}) override;
    std::shared_ptr<EmbeddingContainer> loadEmbedding(const ModelConfiguration& configuration, Downloader& downloader,
                                                      const ProgressHandler& progress,
                                                      std::stop_token stop = {}) override;
    std::optional<InputImage> decodeImage(const std::vector<std::uint8_t>& data) const override;
    MemoryFigures memory() const override { return {64ull << 30, 512ull << 20, 768ull << 20, 64ull << 30}; }

    int loads() const { return loads_; }

private:
    std::shared_ptr<ModelContainer> load(const ModelConfiguration& configuration, bool vision);

    RuntimeClock& clock_;
    std::mutex mutex_;
    std::map<std::string, FakeModel> models_;
    std::set<std::string> failing_;
    std::atomic<int> loads_{0};
};

}  // namespace kelvane::platform::llm
