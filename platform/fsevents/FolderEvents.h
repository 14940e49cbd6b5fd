// Change notifications for whole folder trees on Linux: one inotify instance and one reader
// thread for every watched tree. Each tree is watched on its root and on every directory
// below it that is not hidden (symbolic links are not followed); directories created or
// moved in later get their watch when their event arrives. Any event in a tree, the root's
// own removal or move and a queue overflow (which counts for every tree) are one change of
// that tree. Changes are coalesced over `latency`: the first after a quiet spell is delivered
// at once, later ones once when the spell ends. Deliveries run on the reader thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace kelvane::platform {

struct FolderEventsOptions {
    //! The coalescing spell.
    std::chrono::milliseconds latency{1000};
    //! Adds one watch (inotify_add_watch unless set); -1 with errno set on failure.
    std::function<int(int fd, const std::filesystem::path& directory, std::uint32_t mask)> addWatch;
    //! A folder watched alone lost the entry `name` (removed, or moved out of the folder; a
    //! rename within it is no loss); on the reader thread under the watcher's lock (never
    //! call back into it), before the change it belongs to is delivered.
    std::function<void(const std::string& key, const std::string& name)> entryRemoved;
};

class FolderEvents {
public:
    using Options = FolderEventsOptions;

    //! What watching a tree came to.
    enum class Watch {
        //! The root and every directory below it are watched.
        whole,
        //! The root is watched, some directories below it are not: the system's limit of
        //! watches is reached.
        partial,
        //! Not watched at all: no inotify instance, or the root could not be watched.
        failed,
    };

    //! `changed` gets the key of a tree that changed.
    explicit FolderEvents(std::function<void(const std::string& key)> changed, Options options = {});
    //! Stops the reader and closes the instance; no delivery runs after it.
    ~FolderEvents();
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;

    //! Watches the tree at `root` under `key`, replacing an earlier tree of that key.
    Watch watch(const std::string& key, const std::filesystem::path& root);
    //! Watches the folder alone (no directory below it) under `key`: entries created,
    //! removed, moved and closed after writing, and the folder's own removal or move.
    //! Plain writes are no change. Replaces an earlier watch of that key.
    Watch watchFolder(const std::string& key, const std::filesystem::path& folder);
    //! Ends the watches of the tree; nothing is delivered for it afterwards.
    void unwatch(const std::string& key);
    //! Reads every event queued so far and delivers what is pending without waiting for the
    //! end of the spell (tests; returns once the deliveries have run). Never call it from a delivery.
    void sync();

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace kelvane::platform
