/*
 * Runs one model download at a time on a background thread while a second thread measures the
 * repository folder, and merges both into state that lives on the main executor. The threads don't
 * write that state themselves: they post closures, which run there as progressReport, diskMeasured
 * and downloadEnded. A weak pointer to life_ drops closures of a destroyed manager, and
 * watchGeneration_ drops measurements of a stopped watch. A download sets its state first, then
 * starts the watch, then the preload; downloadEnded clears that state again on success, failure
 * and cancellation alike.
 */
#include "Kelvane/localmodels/LocalModelManager.h"

#include "Kelvane/localmodels/DownloadSupport.h"
#include "Kelvane/localmodels/HubReachability.h"
#include "Kelvane/localmodels/MLXClient.h"
#include "Kelvane/localmodels/ModelStorage.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SharedModelCache.h"
#include "KelvaneCore/services/FileSizeText.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

namespace kelvane {

namespace fs = std::filesystem;
using platform::llm::Progress;

namespace {

//! Queues `work` on the main executor; it runs only while the manager behind `life` exists.
void post(const std::weak_ptr<int>& life, LocalModelManager* manager, std::function<void(LocalModelManager&)> work) {
    // The check is made when the closure runs, because the manager can go away while it waits in
    // the queue. It holds as long as the manager is destroyed on the main executor too.
    MainExecutor::shared().post([life, manager, work = std::move(work)] {
        if (life.lock()) work(*manager);
    });
}

// A catalogue entry brings its own file patterns; any other id, such as a configured model, is
// judged by the standard ones.
std::vector<std::string> patternsFor(const std::string& id) {
    if (const auto* entry = CuratedMLXModel::find(id)) return entry->filePatterns;
    return ModelStorage::standardMuster();
}

}  // namespace

bool MLXLocalModelBookmark::save(const fs::path& folder, SettingsStore& settings) {
    std::error_code error;
    // Normalising works on the text alone and follows no links: "/models/a/../b/" becomes
    // "/models/b/".
    const fs::path absolute = fs::absolute(folder, error).lexically_normal();
    if (error || !fs::is_directory(absolute, error)) return false;
    // Trailing slashes go, so "/models/b/" is stored as "/models/b"; the length test keeps the
    // root "/" from becoming empty.
    std::string text = absolute.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    settings.set(SettingsKeys::mlxLocalModelBookmark, text);
    return true;
}

LocalModelManager::LocalModelManager(Services services) : d_(std::move(services)) {
    refreshDownloadedState();
}

LocalModelManager::~LocalModelManager() {
    // Both threads are asked to stop before either is joined, so they wind down side by side. The
    // joins block until the preload and the current measurement return.
    diskWatch_.request_stop();
    downloadTask_.request_stop();
    if (diskWatch_.joinable()) diskWatch_.join();
    if (downloadTask_.joinable()) downloadTask_.join();
}

LocalModelManager& LocalModelManager::shared() {
    // What the manager's threads reach must outlive it at exit: made first, gone last.
    MainExecutor::shared();
    ThreadPool::shared();
    MLXClient::shared();
    static LocalModelManager manager(Services{
        SettingsStore::standard(),
        LogManager::shared(),
        [](const std::string& id, const platform::llm::ProgressHandler& progress, std::stop_token stop) {
            // Held until preload returns or throws, so it covers the whole download.
            HubReachability::UserDownload asked;
            MLXClient::shared().preload(id, progress, stop);
        },
        [] { MLXClient::shared().invalidateCache(); },
        [] { return SharedModelCache::directory(); },
        {},
    });
    return manager;
}

std::string LocalModelManager::endpoint() const {
    return d_.hubEndpoint.empty() ? ModelStorage::hubEndpoint() : d_.hubEndpoint;
}

void LocalModelManager::setPendingCapabilityFilter(std::optional<std::set<ModellEigenschaft>> filter) {
    pendingCapabilityFilter_ = std::move(filter);
    emitChanged();
}

// Rebuilds the set from disk, for catalogue ids and the configured id; other folders in the cache
// don't show up. Signals only when the set differs.
void LocalModelManager::refreshDownloadedState() {
    const fs::path root = d_.cacheRoot();
    std::vector<std::string> candidates;
    for (const auto& entry : CuratedMLXModel::all()) candidates.push_back(entry.id);
    candidates.push_back(d_.settings.string(SettingsKeys::mlxModelID).value_or(""));
    std::set<std::string> found;
    for (const auto& id : candidates) {
        // The configured id may also be a catalogue id, and an id already found needs no second
        // look at the disk.
        if (id.empty() || found.count(id)) continue;
        auto folder = ModelStorage::repoFolder(id, root);
        if (folder && ModelStorage::isRepoComplete(*folder, patternsFor(id))) found.insert(id);
    }
    if (found == downloadedModelIDs_) return;
    downloadedModelIDs_ = std::move(found);
    emitChanged();
}

void LocalModelManager::download(const std::string& modelID) {
    // The flag stays set until downloadEnded has run, so even after cancelDownload a new download
    // is ignored until the old preload has returned.
    if (isDownloading_) return;
    isDownloading_ = true;
    downloadingModelID_ = modelID;
    downloadProgress_ = 0.0;
    downloadBytes_.reset();
    downloadError_.reset();
    libraryFraction_ = 0;
    emitChanged();
    d_.log.log("Downloading local model \"" + modelID + "\" …", LogLevel::info);
    startDiskWatch(modelID);

    std::weak_ptr<int> life = life_;
    hasDownloadTask_ = true;
    // Assigning over the previous jthread stops and joins it. That wait is short, because posting
    // downloadEnded, which cleared the flag, was that thread's last step.
    downloadTask_ = std::jthread([this, life, modelID](std::stop_token stop) {
        auto handler = [this, life](const Progress& progress) {
            const double fraction = progress.fractionCompleted();
            post(life, this, [fraction](LocalModelManager& m) { m.progressReport(fraction); });
        };
        // An exception leaving the thread function would end the process, so it is carried to the
        // main executor as a value.
        std::exception_ptr failure;
        try {
            d_.preload(modelID, handler, stop);
        } catch (...) {
            failure = std::current_exception();
        }
        const bool stopped = stop.stop_requested();
        post(life, this, [failure, stopped](LocalModelManager& m) { m.downloadEnded(failure, stopped); });
    });
}

// With 0.5 published, a report of 0.503 is under the step and gives none, 0.506 is published, and
// 0.3 gives none because the maximum stays at 0.5. A report of 1.0 skips the step test, so the end
// is shown even from 0.998.
std::optional<double> LocalModelManager::nextProgress(std::optional<double> current, double reported) {
    if (!std::isfinite(reported) || reported < 0) return std::nullopt;
    if (current && reported < 1.0 && std::abs(reported - *current) < progressStep) return std::nullopt;
    const double next = std::max(current.value_or(0.0), reported);
    if (current && next == *current) return std::nullopt;
    return next;
}

void LocalModelManager::progressReport(double fraction) {
    if (!std::isfinite(fraction) || fraction < 0) return;
    // Kept up to date even when the step is too small to publish, because diskMeasured bases its
    // estimate on it.
    libraryFraction_ = std::max(libraryFraction_, fraction);
    // Only a published step tells the views; small reports would flood them.
    if (auto next = nextProgress(downloadProgress_, fraction)) {
        downloadProgress_ = next;
        emitChanged();
    }
}

void LocalModelManager::startDiskWatch(const std::string& modelID) {
    stopDiskWatch();
    auto repo = ModelStorage::repoFolder(modelID, d_.cacheRoot());
    if (!repo) return;
    // Taken after stopDiskWatch has raised the number, so this watch gets one that no earlier
    // watch carries.
    const std::uint64_t watch = ++watchGeneration_;
    std::weak_ptr<int> life = life_;
    diskWatch_ = std::jthread([this, life, watch, modelID, repo = *repo, endpoint = endpoint(),
                               interval = d_.diskWatchInterval](std::stop_token stop) {
        // Downloads write ".incomplete" blobs inside the repository folder, so the folder
        // alone holds every byte fetched so far.
        const auto total = ModelStorage::totalBytes(modelID, endpoint, stop);
        std::mutex mutex;
        std::condition_variable_any wake;
        while (!stop.stop_requested()) {
            const std::int64_t onDisk = ModelStorage::bytesOnDisk(repo);
            post(life, this, [watch, modelID, onDisk, total](LocalModelManager& m) {
                m.diskMeasured(watch, modelID, onDisk, total);
            });
            std::unique_lock lock(mutex);
            // The predicate is constantly false, so the wait lasts the full interval unless a stop
            // request ends it early.
            wake.wait_for(lock, stop, interval, [] { return false; });
        }
    });
}

void LocalModelManager::stopDiskWatch() {
    // Raised before the thread is retired, so measurements already queued fail the check in
    // diskMeasured.
    ++watchGeneration_;
    retire(diskWatch_);
}

void LocalModelManager::diskMeasured(std::uint64_t watch, const std::string& modelID, std::int64_t onDisk,
                                     std::optional<std::int64_t> total) {
    if (watch != watchGeneration_ || !isDownloading_ || downloadingModelID_ != modelID) return;
    if (total && *total >= 1) {
        // The larger of the two sources wins. With a total of 4000 and a library fraction of 0.25
        // the estimate is 1000; 1500 bytes on disk then give 1500 of 4000 and a progress of 0.375.
        // More bytes on disk than the total are capped at the total and at 1.0.
        const auto estimate = std::int64_t(libraryFraction_ * double(*total));
        const std::int64_t completed = std::max(estimate, onDisk);
        downloadBytes_ = ByteCounts{std::min(completed, *total), *total};
        downloadProgress_ = std::min(double(completed) / double(*total), 1.0);
    } else if (onDisk >= 1) {
        // Without a total no fraction can be worked out, so downloadProgress_ is left to the
        // runtime's reports.
        downloadBytes_ = ByteCounts{onDisk, 0};
    } else {
        return;
    }
    emitChanged();
}

void LocalModelManager::downloadEnded(std::exception_ptr failure, bool stopped) {
    stopDiskWatch();
    // Copied before the reset below, since the log line still needs it.
    const std::string id = downloadingModelID_.value_or("");
    isDownloading_ = false;
    downloadBytes_.reset();
    downloadingModelID_.reset();
    hasDownloadTask_ = false;
    if (!failure) {
        downloadProgress_ = 1.0;
        refreshDownloadedState();
        // refreshDownloadedState signals only when the set changed; this covers the other fields.
        emitChanged();
        d_.log.log("Local model \"" + id + "\" ready.", LogLevel::success);
        return;
    }
    downloadProgress_.reset();
    refreshDownloadedState();
    // Reached only when the preload threw: one that finishes in spite of a late stop request
    // counts as a success. A cancellation leaves downloadError_ empty.
    if (stopped || isCancellationFailure(failure)) {
        emitChanged();
        d_.log.log("Model download cancelled. Already downloaded parts are reused on the next attempt.",
                   LogLevel::warning);
        return;
    }
    const std::string text = failureDescription(failure);
    downloadError_ = text;
    emitChanged();
    d_.log.log("Downloading local model failed: " + text, LogLevel::error);
}

void LocalModelManager::cancelDownload() {
    stopDiskWatch();
    if (hasDownloadTask_) downloadTask_.request_stop();
}

void LocalModelManager::deleteModel(const std::string& modelID) {
    const fs::path root = d_.cacheRoot();
    // With a relative root, the removal below would depend on the process's working directory.
    if (!root.is_absolute()) return;
    auto repo = ModelStorage::repoFolder(modelID, root);
    if (!repo) return;
    std::error_code error;
    // A repository folder that is a link loses the link only, never what it points to.
    fs::remove_all(*repo, error);
    // The set is read from disk again instead of erasing the id, so it follows what the removal
    // actually left.
    refreshDownloadedState();
    std::weak_ptr<int> life = life_;
    post(life, this, [](LocalModelManager& m) {
        if (m.d_.dropCachedModel) m.d_.dropCachedModel();
    });
    d_.log.log("Removed downloaded model \"" + modelID + "\".", LogLevel::info);
}

std::optional<fs::path> LocalModelManager::pickLocalFolder(const std::function<std::optional<fs::path>()>& choose) {
    auto folder = choose ? choose() : std::nullopt;
    if (!folder) return std::nullopt;
    std::error_code error;
    const fs::path absolute = fs::absolute(*folder, error).lexically_normal();
    if (error) return std::nullopt;
    // Opening the iterator is the test: it fails for a missing path, a plain file or a folder that
    // can't be listed.
    fs::directory_iterator readable(absolute, error);
    if (error) return std::nullopt;
    MLXLocalModelBookmark::save(absolute, d_.settings);
    return absolute;
}

std::string LocalModelManager::byteProgressText(std::int64_t completed, std::int64_t total) {
    // Negative counts become 0 first, since converting -1 to unsigned would give an enormous size.
    return PositionalFormat::format("%1$@ of %2$@", {fileSizeText(std::uint64_t(std::max<std::int64_t>(completed, 0))),
                                                     fileSizeText(std::uint64_t(std::max<std::int64_t>(total, 0)))});
}

}  // namespace kelvane
