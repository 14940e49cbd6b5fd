// The one manager of the local language models in the shared model folder: downloads one
// model at a time (a preload through the local model client, so a finished download is the
// loaded model), watches the repository folder on disk while it runs, cancels, deletes,
// knows which catalogue and configured models are complete, and searches the hub.
//
// State lives on the main executor: read it and call the operations there. The preload and
// the disk watch run on their own threads and hand every change back to the main executor;
// both stop (and are joined) when cancelled or when the manager goes away.
#pragma once

#include "Kelvane/models/CuratedMLXModel.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/Signal.h"
#include "platform/llm/LocalRuntime.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace kelvane {

struct HFModelSearchResult {
    std::string id;
    std::int64_t downloads = 0;
    bool operator==(const HFModelSearchResult&) const = default;
    auto operator<=>(const HFModelSearchResult&) const = default;
};

struct ByteCounts {
    std::int64_t completed = 0;
    std::int64_t total = 0;
    bool operator==(const ByteCounts&) const = default;
};

//! The chosen local model folder, kept across restarts. Linux grants no scoped access, so
//! the folder's absolute path stands in for a bookmark.
struct MLXLocalModelBookmark {
    //! False (and nothing stored) for a path that is not an existing folder.
    static bool save(const std::filesystem::path& folder, SettingsStore& settings = SettingsStore::standard());
};

class LocalModelManager {
public:
    struct Services {
        SettingsStore& settings;
        LogManager& log;
        //! Downloads and loads a model; throws on failure or when stopped.
        std::function<void(const std::string& modelID, const platform::llm::ProgressHandler&, std::stop_token)> preload;
        //! Drops the local model client's cached model.
        std::function<void()> dropCachedModel;
        //! The model-hub cache; models are only ever written and removed below it.
        std::function<std::filesystem::path()> cacheRoot;
        //! The hub's API base address; empty: the public hub (or HF_ENDPOINT).
        std::string hubEndpoint;
        std::chrono::milliseconds diskWatchInterval{1000};
    };

    explicit LocalModelManager(Services services);
    ~LocalModelManager();
    LocalModelManager(const LocalModelManager&) = delete;
    LocalModelManager& operator=(const LocalModelManager&) = delete;
    static LocalModelManager& shared();

    // Published state (main executor). `changed` fires after every change of any of it.
    bool isDownloading() const { return isDownloading_; }
    std::optional<double> downloadProgress() const { return downloadProgress_; }
    double libraryFraction() const { return libraryFraction_; }
    //! Bytes found on disk and the expected total (0: unknown).
    std::optional<ByteCounts> downloadBytes() const { return downloadBytes_; }
    std::optional<std::string> downloadError() const { return downloadError_; }
    std::optional<std::string> downloadingModelID() const { return downloadingModelID_; }
    const std::set<std::string>& downloadedModelIDs() const { return downloadedModelIDs_; }
    const std::optional<std::set<ModellEigenschaft>>& pendingCapabilityFilter() const {
        return pendingCapabilityFilter_;
    }
    void setPendingCapabilityFilter(std::optional<std::set<ModellEigenschaft>> filter);
    Signal<> changed;

    void refreshDownloadedState();
    //! Starts a download unless one runs; returns at once.
    void download(const std::string& modelID);
    //! Stops the download and its disk watch; the state is reset when the preload ends.
    void cancelDownload();
    //! Removes the model's repository folder (nothing for an id outside the cache).
    void deleteModel(const std::string& modelID);
    //! `chooseFolder` asks the user (the window's folder dialog); the chosen folder is kept
    //! when it can be read. None when cancelled or unreadable.
    std::optional<std::filesystem::path> pickLocalFolder(
        const std::function<std::optional<std::filesystem::path>()>& chooseFolder);
    static constexpr std::string_view pickFolderMessage =
        "Choose the folder containing the GGUF model files (weights, projector).";
    static constexpr std::string_view pickFolderButton = "Choose";

    //! The runtime's progress is published in steps of at least this much (and at 1.0).
    static constexpr double progressStep = 0.005;
    //! The progress to publish after a runtime report of `reported`; none: leave it.
    //! Never lower, never from a non-finite or negative report.
    static std::optional<double> nextProgress(std::optional<double> current, double reported);

    //! "400 bytes of 1 KB".
    static std::string byteProgressText(std::int64_t completed, std::int64_t total);

    // Hub search.
    static constexpr std::size_t maximumSearchResults = 10;
    //! The most downloaded GGUF repositories for the query, one per family, at most ten.
    //! Never throws; every failure, and a one-character query, gives an empty list.
    static std::vector<HFModelSearchResult> searchModels(const std::string& query, std::stop_token stop = {},
                                                         const std::string& hubEndpoint = {});
    //! The address the search asks (none for a one-character query).
    static std::optional<std::string> searchURL(const std::string& query, const std::string& hubEndpoint = {});
    //! The hits of a search reply (empty for anything but a JSON array of objects).
    static std::vector<HFModelSearchResult> searchHits(const std::string& body);
    //! The repository's name without its trailing quantisation and packaging words.
    static std::string fassungsname(const std::string& id);
    static std::vector<HFModelSearchResult> ersteJeFassung(const std::vector<HFModelSearchResult>& hits,
                                                           std::size_t hoechstens);

private:
    void emitChanged() { changed.emitNow(); }
    void startDiskWatch(const std::string& modelID);
    void stopDiskWatch();
    void progressReport(double fraction);
    void diskMeasured(std::uint64_t watch, const std::string& modelID, std::int64_t onDisk,
                      std::optional<std::int64_t> total);
    void downloadEnded(std::exception_ptr failure, bool stopped);
    std::string endpoint() const;

    Services d_;
    bool isDownloading_ = false;
    std::optional<double> downloadProgress_;
    double libraryFraction_ = 0;
    std::optional<ByteCounts> downloadBytes_;
    std::optional<std::string> downloadError_;
    std::optional<std::string> downloadingModelID_;
    std::set<std::string> downloadedModelIDs_;
    std::optional<std::set<ModellEigenschaft>> pendingCapabilityFilter_;

    std::jthread diskWatch_;
    //! Which watch may still publish; a stopped watch's late measurement is dropped.
    std::uint64_t watchGeneration_ = 0;
    std::jthread downloadTask_;
    bool hasDownloadTask_ = false;
    //! Expires with the manager, so queued main-executor work of a gone manager does nothing.
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace kelvane
