// The local runtime on llama.cpp and ggml (CPU backend): GGUF models from a hub snapshot
// or a local folder, the vision projector through mtmd, embeddings with the model's own
// pooling. llama.cpp types stay inside LlamaRuntime.cpp.
#pragma once

#include "platform/llm/LocalRuntime.h"

#include <atomic>
#include <cstdint>

namespace kelvane::platform::llm {

class LlamaRuntime final : public LocalRuntime {
public:
    //! Threads for inference; 0 takes one per physical core of the processors the process
    //! may run on (half of them when the system does not say which share a core).
    explicit LlamaRuntime(int threads = 0);
    static int defaultThreads();
    static LlamaRuntime& shared();
    int threads() const { return threads_; }

    std::shared_ptr<ModelContainer> loadVisionLanguage(const ModelConfiguration& configuration, Downloader& downloader,
                                                       const ProgressHandler& progress,
                                                       std::stop_token stop = {}) override;
    std::shared_ptr<ModelContainer> loadLanguage(const ModelConfiguration& configuration, Downloader& downloader,
                                                 const ProgressHandler& progress, std::stop_token stop = {}) override;
    std::shared_ptr<EmbeddingContainer> loadEmbedding(const ModelConfiguration& configuration, Downloader& downloader,
                                                      const ProgressHandler& progress,
                                                      std::stop_token stop = {}) override;
    std::optional<InputImage> decodeImage(const std::vector<std::uint8_t>& data) const override;
    MemoryFigures memory() const override;
    //! The buffer-cache limit the program sets at launch. llama.cpp keeps no buffer cache,
    //! so it only stands in the memory figures; 0 (unset) reports physical memory.
    void setCacheLimitBytes(std::uint64_t bytes) { cacheLimitBytes_ = bytes; }

    //! The model file of a folder (the first part of a split model; never a projector).
    static std::optional<std::filesystem::path> modelFile(const std::filesystem::path& folder);
    //! Why `file` is no model the runtime can load, read from its GGUF header and the size the
    //! header gives its weights (a sentence without a full stop); none when it reads. The answer
    //! is kept while the file's size and time stay the same.
    static std::optional<std::string> unreadableModel(const std::filesystem::path& file);
    //! The vision projector ("mmproj…gguf") of a folder.
    static std::optional<std::filesystem::path> projectorFile(const std::filesystem::path& folder);

private:
    std::filesystem::path resolve(const ModelConfiguration& configuration, Downloader& downloader,
                                  const ProgressHandler& progress, std::stop_token stop) const;
    std::shared_ptr<ModelContainer> load(const ModelConfiguration& configuration, Downloader& downloader,
                                         const ProgressHandler& progress, std::stop_token stop, bool vision);
    int threads_;
    std::atomic<std::uint64_t> cacheLimitBytes_{0};
};

}  // namespace kelvane::platform::llm
