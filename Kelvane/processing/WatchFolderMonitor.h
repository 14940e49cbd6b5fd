// The watched inbox folder: files that arrive in one chosen folder are queued for the
// processor once they are complete: their size and modification time stayed the same for
// the settle time and no process holds them open for writing. Handled files are known by
// their identity (inode, and birth time where the file system reports one) across
// restarts, so the renamed result of a processed file is not taken again. A queued file
// counts as handled once its work has ended (processed or failed): one still waiting when
// the program ends is taken again at the next start. Files already in the folder when it
// is chosen count as handled. The folder alone is watched, not the
// folders below it; a scan runs on every change, every 30 s and, while files are still being
// written, when the next of them may have settled. A processed file may then move to a
// target folder.
//
// All state lives on the main executor; the event reader only posts a scan there.
#pragma once

#include "Kelvane/processing/LooseFileActivity.h"
#include "KelvaneCore/services/Executors.h"
#include "platform/fs/OpenForWriting.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelvane {

namespace platform {
class FolderEvents;
}
class LogManager;
class LooseFileProcessor;
class SettingsStore;
struct DocumentProcessed;

//! Who a directory entry is: its inode, and its birth time where the file system has one.
struct FileIdentity {
    std::uint64_t inode = 0;
    //! Seconds and nanoseconds.
    std::optional<std::pair<std::int64_t, std::uint32_t>> birth;
    bool operator==(const FileIdentity&) const = default;

    //! "<inode>" or "<inode>:<seconds>.<nanoseconds>"; none for any other text.
    static std::optional<FileIdentity> parse(const std::string& text);
    std::string text() const;
    //! The same file: equal inodes, and equal birth times where both have one.
    bool matches(const FileIdentity& other) const;
    //! Of the entry itself (links not followed); none when it cannot be read.
    static std::optional<FileIdentity> of(const std::filesystem::path& entry);
};

class WatchFolderMonitor final : public LooseFileActivity {
public:
    using Clock = MainExecutor::Clock;
    static constexpr std::chrono::seconds echoGuardInterval{600};
    //! The settle time: how long a file stays unchanged before it counts as written.
    static constexpr std::chrono::milliseconds stabilityInterval{2500};
    static constexpr std::chrono::seconds rescanInterval{30};

    struct Services {
        SettingsStore& settings;
        LogManager& log;
        MainExecutor& main;
        //! Queues files for the processor.
        std::function<void(const std::vector<std::filesystem::path>&)> enqueue;
        //! One "WATCH" line of the debug log.
        std::function<void(const std::string&)> debug;
        //! Tests: the identity of an entry (FileIdentity::of unless set).
        std::function<std::optional<FileIdentity>(const std::filesystem::path&)> identity = {};
        //! Tests: the time of the echo guard (the steady clock unless set).
        std::function<Clock::time_point()> now = {};
        //! Tests: whether the folder's changes are watched and the 30 s rescan runs.
        bool watchEvents = true;
        bool rescan = true;
        //! Files in work, for the tray.
        std::function<int()> activeCount = {};
    };

    //! One entry of a listing that is not taken, with the reason.
    struct Ignored {
        std::filesystem::path entry;
        std::string reason;
    };
    struct Listing {
        std::vector<std::filesystem::path> supported;
        std::vector<Ignored> ignored;
    };

    explicit WatchFolderMonitor(Services services);
    ~WatchFolderMonitor() override;
    WatchFolderMonitor(const WatchFolderMonitor&) = delete;
    WatchFolderMonitor& operator=(const WatchFolderMonitor&) = delete;

    //! The application's monitor, on the shared processor, settings and logs.
    static WatchFolderMonitor& shared();
    //! Hears the processor's processed, replaced and ended files and its count changes.
    void follow(LooseFileProcessor& processor);

    //! Starts or restarts the watch from the stored folders.
    void start();
    void stop();
    //! Makes `folder` the watched one: what it holds now counts as handled; then starts.
    void selectFolder(const std::filesystem::path& folder);
    //! Chooses and forgets the target folder of processed files.
    void selectOutputFolder(const std::filesystem::path& folder);
    void clearOutputFolder();
    //! One scan of the watched folder; nothing while no watch runs.
    void scan();

    //! A processed file: moved with its sidecar to the target folder when it came from the
    //! watched folder and a target is set.
    void documentProcessed(const DocumentProcessed& processed);
    //! A file replaced by its searchable copy: a handled file's new identity is handled too.
    void fileReplaced(const std::filesystem::path& file, ino_t inode);
    //! The work on these files, as they were queued, ended: those queued from the watched
    //! folder are handled from now on, across restarts.
    void processingEnded(const std::vector<std::filesystem::path>& files);
    //! The entry `name` left the watched folder (a removal or move seen by the watch). Any thread.
    void entryRemoved(const std::string& name);

    bool isWatching() const override { return isWatching_; }
    std::optional<std::string> folderDisplayPath() const override { return folderDisplayPath_; }
    bool hasChosenFolder() const override;
    void startWatching() override { start(); }
    void stopWatching() override { stop(); }
    int activeCount() const override { return services_.activeCount ? services_.activeCount() : 0; }
    const std::optional<std::string>& outputFolderDisplayPath() const { return outputFolderDisplayPath_; }
    const std::optional<std::string>& lastError() const { return lastError_; }

    //! The entries of `folder` a watch takes, and those it reports as ignored.
    static Listing supportedFiles(const std::filesystem::path& folder);
    //! Where `name` may be stored in `folder`: the name, else "<base> 2.<ext>", "<base> 3.<ext>" …
    static std::filesystem::path uniqueDestination(const std::string& name, const std::filesystem::path& folder);

private:
    //! What a scan reads of a file's bytes: a change of either means it is still written.
    struct Written {
        std::int64_t size = 0;
        std::int64_t modifiedNanoseconds = 0;
        bool operator==(const Written&) const = default;
    };
    struct Enqueued {
        Written written;
        //! With its birth time where there is one: a freed inode is soon another file's.
        FileIdentity identity;
        Clock::time_point at;
    };
    struct Pending {
        Written written;
        //! When the scans first saw it so: it is settled once the settle time has passed.
        Clock::time_point since;
        bool heldReported = false;
    };
    using HandledSet = std::map<std::uint64_t, FileIdentity>;
    //! A file handed to the processor whose work has not ended, with the path it was queued under.
    struct InWork {
        FileIdentity identity;
        std::filesystem::path file;
    };

    //! The size (0 when unreadable) and modification time of `file`; `key` gets its device and inode.
    static Written writtenOf(const std::filesystem::path& file, platform::FileKey* key = nullptr);
    std::optional<FileIdentity> identityOf(const std::filesystem::path& entry) const;
    Clock::time_point now() const;
    HandledSet handled() const;
    void saveHandled(const HandledSet& set);
    static bool isHandled(const HandledSet& set, const FileIdentity& identity);
    void resolveOutputFolder();
    void armRescan();
    void postScan();
    void debug(const std::string& line) const;
    void changedNow();

    Services services_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    bool isWatching_ = false;
    std::optional<std::string> folderDisplayPath_;
    std::optional<std::string> outputFolderDisplayPath_;
    std::optional<std::string> lastError_;
    std::optional<std::filesystem::path> folder_;
    std::optional<std::filesystem::path> output_;
    std::unique_ptr<platform::FolderEvents> events_;
    std::map<std::uint64_t, Pending> pending_;
    std::map<std::string, Enqueued> recentlyEnqueued_;
    // Queued and not ended, by inode: skipped like handled files, but not stored, and kept
    // while the watch stops and starts, as the processor keeps its queue.
    std::map<std::uint64_t, InWork> inWork_;
    std::set<std::string> reportedIgnored_;
    // The identities the last scan saw, by name: a removal forgets what has no birth time.
    std::map<std::string, FileIdentity> lastSeen_;
    DelayedTask stabilityTimer_;
    DelayedTask rescanTimer_;
    std::atomic<bool> scanPosted_{false};
    std::mutex removedMutex_;
    std::vector<std::string> removed_;
    std::vector<std::uint64_t> connections_;
    LooseFileProcessor* processor_ = nullptr;
};

}  // namespace kelvane
