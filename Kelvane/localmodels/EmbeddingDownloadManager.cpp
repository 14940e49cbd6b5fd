/*
 * Runs one embedding model download at a time and publishes its progress, byte counts and error.
 * download() starts two threads: one performs the preload and reports progress, the other measures
 * the partial files on disk at intervals. Neither changes the published state itself; both post to
 * the main executor, where polled(), reported() and ended() apply the news. Each download has a
 * run number, and news from an earlier run is dropped. ended() stops the poll and clears the state
 * through finish().
 */
#include "Kelvane/localmodels/EmbeddingDownloadManager.h"

#include "Kelvane/localmodels/DownloadSupport.h"
#include "Kelvane/localmodels/HubReachability.h"
#include "Kelvane/localmodels/EmbeddingService.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/SharedModelCache.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace kelvane {

namespace fs = std::filesystem;
using platform::llm::Progress;

namespace {

// The raw pointer is used only after life proves that the manager still exists, and that is tested
// when the work runs, not when it is posted. This relies on the manager being destroyed on the
// main executor as well.
void post(const std::weak_ptr<int>& life, EmbeddingDownloadManager* manager,
          std::function<void(EmbeddingDownloadManager&)> work) {
    MainExecutor::shared().post([life, manager, work = std::move(work)] {
        if (life.lock()) work(*manager);
    });
}

}  // namespace

std::optional<std::int64_t> EmbeddingDownloadManager::measureBlobs(const fs::path& blobs) {
    std::error_code error;
    fs::directory_iterator it(blobs, error);
    if (error) return std::nullopt;
    std::optional<std::int64_t> largest;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return std::nullopt;
        const std::string name = it->path().filename().string();
        // The suffix has 11 characters: "abc.incomplete" counts, a finished "abc" does not.
        if (name.size() < 11 || name.compare(name.size() - 11, 11, ".incomplete") != 0) continue;
        std::error_code sizeError;
        const auto size = it->file_size(sizeError);
        // A file whose size cannot be read, perhaps because it was just renamed, is passed over
        // without giving up the scan.
        if (sizeError) continue;
        largest = std::max(largest.value_or(0), std::int64_t(size));
    }
    // Nothing found and too little found look the same to the caller, which then skips this round.
    if (!largest || *largest <= smallestCountedBytes) return std::nullopt;
    return largest;
}

EmbeddingDownloadManager::EmbeddingDownloadManager(Services services) : d_(std::move(services)) {}

EmbeddingDownloadManager::~EmbeddingDownloadManager() {
    // Both are asked to stop before either is joined, so they wind down side by side. The joins
    // must finish before the members go, since the task thread uses d_.
    poll_.request_stop();
    task_.request_stop();
    if (poll_.joinable()) poll_.join();
    if (task_.joinable()) task_.join();
}

EmbeddingDownloadManager& EmbeddingDownloadManager::shared() {
    // What the manager's threads reach must outlive it at exit: made first, gone last.
    MainExecutor::shared();
    ThreadPool::shared();
    EmbeddingService::shared();
    LocalModelManager::shared();
    static EmbeddingDownloadManager manager(Services{
        [](const KBEmbeddingModel& model, const platform::llm::ProgressHandler& progress, std::stop_token stop) {
            HubReachability::UserDownload asked;
            EmbeddingService::shared().preload(model, progress, stop);
        },
        [] { EmbeddingService::shared().invalidateCache(); },
        [](const std::string& repoId) { LocalModelManager::shared().deleteModel(repoId); },
        [] { return SharedModelCache::directory(); },
    });
    return manager;
}

void EmbeddingDownloadManager::clearError() {
    if (!error_) return;
    error_.reset();
    changed.emitNow();
}

void EmbeddingDownloadManager::download(const KBEmbeddingModel& model) {
    // A folder on this computer is the user's: nothing to fetch.
    if (downloadingKey_ || model.repoId.empty() || model.localFolder()) return;
    downloadingKey_ = model.modelKey();
    progress_.reset();
    error_.reset();
    // Raised before startPoll(), which copies run_ into its thread; with the old number its
    // measurements would be ignored.
    const std::uint64_t run = ++run_;
    changed.emitNow();
    startPoll(model);

    std::weak_ptr<int> life = life_;
    hasTask_ = true;
    task_ = std::jthread([this, life, run, model](std::stop_token stop) {
        auto handler = [this, life, run](const Progress& p) {
            const double fraction = p.fractionCompleted();
            const auto completed = p.completedUnitCount, total = p.totalUnitCount;
            // The values are copied out first, because the Progress reference need not outlive the
            // handler call.
            post(life, this, [=](EmbeddingDownloadManager& m) { m.reported(run, fraction, completed, total); });
        };
        std::exception_ptr failure;
        try {
            d_.preload(model, handler, stop);
        } catch (...) {
            failure = std::current_exception();
        }
        // Read on this thread right after the preload, so an error that merely follows from the
        // stop can be told from a real one.
        const bool stopped = stop.stop_requested();
        post(life, this, [=](EmbeddingDownloadManager& m) { m.ended(run, failure, stopped); });
    });
}

void EmbeddingDownloadManager::startPoll(const KBEmbeddingModel& model) {
    stopPoll();
    auto blobs = model.blobsDirectory(d_.cacheRoot());
    if (!blobs) return;
    std::weak_ptr<int> life = life_;
    // Everything the loop needs is copied in, and this is only passed along to post(), so the
    // thread can outlast its retirement without reading the manager.
    poll_ = std::jthread([this, life, run = run_, blobs = *blobs, expected = model.expectedWeightBytes,
                          interval = d_.pollInterval](std::stop_token stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        for (;;) {
            {
                std::unique_lock lock(mutex);
                // Nobody notifies and the predicate is always false: the wait ends by the interval
                // or at once by a stop. It returns false in both cases, so the stop is checked
                // separately.
                if (wake.wait_for(lock, stop, interval, [] { return false; }) || stop.stop_requested()) return;
            }
            auto largest = measureBlobs(blobs);
            if (!largest) continue;
            post(life, this,
                 [run, size = *largest, expected](EmbeddingDownloadManager& m) { m.polled(run, size, expected); });
        }
    });
}

void EmbeddingDownloadManager::stopPoll() {
    retire(poll_);
}

void EmbeddingDownloadManager::polled(std::uint64_t run, std::int64_t largest, std::int64_t expected) {
    // A measurement posted before the stop can still arrive after the download has ended or a new
    // one has begun.
    if (run != run_ || !downloadingKey_) return;
    std::int64_t total = bytes_ ? bytes_->total : 0;
    // A known total is kept while it exceeds the measured size; otherwise the model's expected
    // size steps in. With no total yet, 40 measured and 100 expected give 40 of 100.
    if (largest >= total) total = expected;
    bytes_ = ByteCounts{largest, total};
    // An expected size of 0 would divide by zero, so only the bytes are updated then. The ceiling
    // caps the estimate, and max keeps the bar from moving back: after 0.5, a measured 0.4 leaves
    // 0.5.
    if (total >= 1)
        progress_ = std::max(progress_.value_or(0.0), std::min(double(largest) / double(total), pollCeiling));
    changed.emitNow();
}

void EmbeddingDownloadManager::reported(std::uint64_t run, double fraction, std::int64_t completed,
                                        std::int64_t total) {
    if (run != run_ || !downloadingKey_) return;
    progress_ = std::max(progress_.value_or(0.0), fraction);
    // A small total moves the fraction but leaves the byte counts alone. The larger completed
    // count wins, so a report behind the disk measurement does not lower it.
    if (total > smallestCountedBytes) bytes_ = ByteCounts{std::max(bytes_ ? bytes_->completed : 0, completed), total};
    changed.emitNow();
}

void EmbeddingDownloadManager::ended(std::uint64_t run, std::exception_ptr failure, bool stopped) {
    if (run != run_) return;
    stopPoll();
    // A stop by the user, or a cancellation from any layer, ends without an error text.
    if (failure && !stopped && !isCancellationFailure(failure))
        error_ = PositionalFormat::format("Download failed: %@", {failureDescription(failure)});
    finish();
}

void EmbeddingDownloadManager::finish() {
    downloadingKey_.reset();
    progress_.reset();
    bytes_.reset();
    hasTask_ = false;
    // Goes up after failed and stopped runs too, since they may also have left files behind.
    ++diskGeneration_;
    changed.emitNow();
}

void EmbeddingDownloadManager::cancelTask() {
    // Only asks: the download still counts as running until the preload returns and ended()
    // arrives.
    if (hasTask_) task_.request_stop();
}

void EmbeddingDownloadManager::deleteModel(const KBEmbeddingModel& model) {
    if (model.localFolder()) return;  // the user's own files are never removed
    if (d_.deleteRepository) d_.deleteRepository(model.repoId);
    post(life_, this, [](EmbeddingDownloadManager& m) {
        if (m.d_.invalidateCache) m.d_.invalidateCache();
    });
    ++diskGeneration_;
    changed.emitNow();
}

}  // namespace kelvane
