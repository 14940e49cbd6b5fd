// Downloads embedding models into the shared model folder, one at a time, and deletes them
// again. A download is a preload into the embedding service, so a finished download is the
// loaded model. Progress comes from the hub client's reports and from a poll of the
// largest unfinished blob; both only ever raise the bar, and the poll stops short of 1.
//
// State lives on the main executor: read it and call the operations there. The preload and
// the poll run on their own threads and hand every change back to the main executor.
#pragma once

#include "Kelvane/localmodels/EmbeddingModels.h"
#include "Kelvane/localmodels/LocalModelManager.h"
#include "KelvaneCore/services/Signal.h"
#include "platform/llm/LocalRuntime.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

namespace kelvane {

class EmbeddingDownloadManager {
public:
    struct Services {
        //! Downloads and loads the model; throws on failure or when stopped.
        std::function<void(const KBEmbeddingModel&, const platform::llm::ProgressHandler&, std::stop_token)> preload;
        std::function<void()> invalidateCache;
        //! Removes a repository from the model folder.
        std::function<void(const std::string& repoId)> deleteRepository;
        //! The model-hub cache the poll looks into.
        std::function<std::filesystem::path()> cacheRoot;
        std::chrono::milliseconds pollInterval{500};
    };

    explicit EmbeddingDownloadManager(Services services);
    ~EmbeddingDownloadManager();
    EmbeddingDownloadManager(const EmbeddingDownloadManager&) = delete;
    EmbeddingDownloadManager& operator=(const EmbeddingDownloadManager&) = delete;
    static EmbeddingDownloadManager& shared();

    //! Reports and unfinished files of this many bytes or fewer say nothing about the weights.
    static constexpr std::int64_t smallestCountedBytes = 5'000'000;
    static constexpr double pollCeiling = 0.99;
    //! What the poll takes from a blobs folder: the largest unfinished file, when it can be
    //! listed and that file is above smallestCountedBytes.
    static std::optional<std::int64_t> measureBlobs(const std::filesystem::path& blobs);

    // Published state (main executor). `changed` fires after every change of any of it.
    const std::optional<std::string>& downloadingKey() const { return downloadingKey_; }
    std::optional<double> progress() const { return progress_; }
    std::optional<ByteCounts> bytes() const { return bytes_; }
    const std::optional<std::string>& error() const { return error_; }
    //! Grows by one after every download and every delete: re-read what is on disk.
    int diskGeneration() const { return diskGeneration_; }
    //! The custom-model entry clears the text when its repository changes.
    void clearError();
    Signal<> changed;

    //! Starts downloading unless a download runs or the model has no repository.
    void download(const KBEmbeddingModel& model);
    //! Whether a download task runs (the picker's cancel button).
    bool hasTask() const { return hasTask_; }
    //! Cancels the running download; it ends without an error text.
    void cancelTask();
    void deleteModel(const KBEmbeddingModel& model);

private:
    void startPoll(const KBEmbeddingModel& model);
    void stopPoll();
    void polled(std::uint64_t run, std::int64_t largest, std::int64_t expected);
    void reported(std::uint64_t run, double fraction, std::int64_t completed, std::int64_t total);
    void ended(std::uint64_t run, std::exception_ptr failure, bool stopped);
    void finish();

    Services d_;
    std::optional<std::string> downloadingKey_;
    std::optional<double> progress_;
    std::optional<ByteCounts> bytes_;
    std::optional<std::string> error_;
    int diskGeneration_ = 0;

    std::jthread task_;
    bool hasTask_ = false;
    std::jthread poll_;
    //! The download that queued work belongs to; work of an ended one is dropped.
    std::uint64_t run_ = 0;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace kelvane
