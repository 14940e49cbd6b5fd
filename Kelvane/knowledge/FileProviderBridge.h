// The application's side of the exchange with the file-provider extension: when the
// store list changes, raise the revision counter in "FileProvider/revision" of the shared
// data folder and ask the system to re-enumerate the extension's root and working set.
//
// Dormant: nothing in this version starts the bridge, so noteChanged() returns at once
// and nothing is written or signalled. The path behind `started` is complete and tested
// through startForTesting(). Main-executor object; the debounce wait runs on the pool.
#pragma once

#include "KelvaneCore/services/RunningTasks.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kelvane {

class DebugLog;

//! The system's File Provider manager of one domain. There is none on Linux (the FUSE
//! drive is dormant); tests bring their own.
class FileProviderManager {
public:
    enum class Container { rootContainer, workingSet };
    virtual ~FileProviderManager() = default;
    //! Asks for a re-enumeration; `completion` gets the error text or none, on a thread
    //! of the implementation's choosing.
    virtual void signalEnumerator(Container container,
                                  std::function<void(const std::optional<std::string>& error)> completion) = 0;
};

class FileProviderBridge {
public:
    static constexpr std::string_view domainIdentifier = "kelvane";
    static constexpr std::string_view domainDisplayName = "Kelvane";
    static constexpr std::chrono::milliseconds debounce{800};

    //! Waits `duration` unless stopped first; true when the whole wait ran.
    using Sleep = std::function<bool(std::chrono::milliseconds duration, std::stop_token stop)>;
    //! The manager of a domain (identifier, display name), or null.
    using ManagerLookup = std::function<FileProviderManager*(std::string_view, std::string_view)>;

    struct Environment {
        std::filesystem::path revisionFile;
        DebugLog* debugLog = nullptr;
        ManagerLookup managerFor;  // none: there is no manager
        Sleep sleep;               // none: a real wait
    };

    static FileProviderBridge& shared();
    explicit FileProviderBridge(Environment environment);
    //! Waits for a pending signal task to end (draining the main executor).
    ~FileProviderBridge();
    FileProviderBridge(const FileProviderBridge&) = delete;
    FileProviderBridge& operator=(const FileProviderBridge&) = delete;

    //! The store list may have changed; returns at once. A burst gives one signal,
    //! `debounce` after its last notice.
    void noteChanged();
    bool started() const { return started_; }
    //! Test-only: what a start would do once the extension is live.
    void startForTesting() { started_ = true; }

    //! The revision file's number: UTF-8, trimmed, optional sign, base 10, 64 bits.
    static std::optional<std::int64_t> currentRevision(const std::filesystem::path& file);
    std::optional<std::int64_t> currentRevision() const { return currentRevision(env_.revisionFile); }
    int runningTasks() const { return running_.count(); }

private:
    void signalChange();

    Environment env_;
    //! Watch sources of the extension's folder; nothing adds to them in this version.
    std::vector<std::function<void()>> watchers_;
    std::optional<std::stop_source> processTask_;
    std::optional<std::stop_source> signalTask_;
    bool started_ = false;
    RunningTasks running_;
};

}  // namespace kelvane
