// The drive as a mounted folder: a path API over FileProviderExtension. A path is resolved
// through each parent's listing; a container's listing is read once and kept, by name and by
// identifier, while the files the application changes with a store (the database, its log,
// the revision, the inbox) stay as they were when it was read, so a folder and a stat of each
// of its entries cost one listing, not one per entry. Nothing is kept while one of those files
// changed within the last second: their times are too coarse to tell two changes apart then.
// The program applies nothing of the exchange folder in this version, so the drive refuses
// every change as a read-only file system does; the hand-over path is kept for the day the
// program applies it, and tested.
#pragma once

#define FUSE_USE_VERSION 314
#include <fuse.h>

#include "drive/FileProviderExtension.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace kelvane::drive {

class DriveFilesystem {
public:
    struct Entry {
        //! Unique within its directory.
        std::string name;
        FileProviderItem item;
    };

    //! What becomes of a change made through the drive.
    enum class Changes {
        //! Refused with EROFS: nothing would ever apply it.
        refused,
        //! Handed over as requests and inbox entries in the exchange folder.
        handedOver,
    };

    //! Over `dataDirectory` (none: the shared data folder).
    explicit DriveFilesystem(std::optional<std::filesystem::path> dataDirectory = std::nullopt,
                             Changes changes = Changes::refused);
    ~DriveFilesystem();
    DriveFilesystem(const DriveFilesystem&) = delete;
    DriveFilesystem& operator=(const DriveFilesystem&) = delete;

    const FileProviderExtension& extension() const { return ext_; }
    Changes changes() const { return changes_; }

    //! The container's items under names no two of them share.
    std::vector<Entry> listing(const std::string& container) const;
    //! The item a path names; "/" is the root container.
    std::optional<FileProviderItem> resolve(const std::string& path) const;

    // The handlers answer 0 (or a count) on success and a negated errno otherwise.
    //! With `handle`, or for a path no longer there but still open, the file as it was opened:
    //! a reader keeps its file after its document goes.
    int getattr(const std::string& path, struct stat& out, std::optional<std::uint64_t> handle = std::nullopt) const;
    int readdir(const std::string& path, std::vector<std::string>& names) const;
    int open(const std::string& path, int flags, std::uint64_t& handle);
    int create(const std::string& path, int flags, std::uint64_t& handle);
    int read(std::uint64_t handle, char* buffer, size_t size, off_t offset) const;
    int write(std::uint64_t handle, const char* buffer, size_t size, off_t offset);
    int flush(std::uint64_t handle);
    int release(std::uint64_t handle);
    int truncate(const std::string& path, off_t size, std::optional<std::uint64_t> handle);
    int rename(const std::string& from, const std::string& to, unsigned flags);
    int unlink(const std::string& path);
    int mkdir(const std::string& path) const;
    int rmdir(const std::string& path) const;
    //! A change the drive never makes (modes, owners, times, links, attributes): `handedOver`
    //! is the answer when changes are handed over.
    int unmade(int handedOver) const;
    int statfs(struct statvfs& out) const;
    int getxattr(const std::string& path, const std::string& name, char* value, size_t size) const;
    int listxattr(const std::string& path, char* list, size_t size) const;

    //! Reports the working set's changes, invalidating each updated item's path.
    void signalChanges(struct fuse* fuse) const;
    //! Signals changes whenever a new "revision" lands in the exchange folder. Dormant while
    //! that folder does not exist: only the application's bridge makes it.
    void watchRevision(struct fuse* fuse);
    void stopWatching();

    //! The table of handlers for fuse_main; the private data must be a DriveFilesystem.
    static const fuse_operations& operations();

private:
    struct OpenFile {
        int fd = -1;
        FileProviderItem item;
        //! The 0600 buffer a writer works on; empty for a reader.
        std::filesystem::path buffer;
        bool dirty = false;
        //! Where it was opened: the kernel asks by that path when it asks without the handle.
        std::string path;
    };

    //! A container's entries, found by name and by identifier.
    struct Listing {
        std::vector<Entry> entries;
        std::unordered_map<std::string, size_t> byName;
        std::unordered_map<std::string, size_t> byIdentifier;
        //! Where each listed document's bytes lay when it was read.
        std::unordered_map<std::string, std::filesystem::path> files;
    };
    struct Resolved {
        std::optional<FileProviderItem> item;
        //! The listing it was found in; none for the root.
        std::shared_ptr<const Listing> in;
    };
    Resolved resolved(const std::string& path) const;
    //! What a kept listing was read against; equal while none of those files changed.
    struct Stamp {
        struct File {
            bool present = false;
            ino_t inode = 0;
            off_t size = 0;
            std::int64_t modified = 0;
            bool operator==(const File&) const = default;
        };
        std::vector<File> files;
        bool operator==(const Stamp&) const = default;
    };
    //! None while a change may be too recent to show in the files' times.
    std::optional<Stamp> stamp() const;
    std::shared_ptr<const Listing> listed(const std::string& container) const;
    //! Keeps `items` as the container's listing, read against `before` in `generation`.
    std::shared_ptr<const Listing> remember(const std::string& container, std::vector<FileProviderItem> items,
                                            const std::optional<Stamp>& before, std::uint64_t generation) const;
    //! After a change the drive made itself: no listing read before it is kept.
    void forgetListings() const;

    int openBuffer(const std::string& path, const FileProviderItem& item, bool truncate, std::uint64_t& handle);
    int errorOf(DriveError error) const;
    //! The kind, rights, size as recorded and dates of an item.
    void describe(const FileProviderItem& item, struct stat& out) const;
    //! The answer when a listed item's contents cannot be fetched.
    int unreadable(const FileProviderItem& item, DriveError error) const;
    std::optional<std::string> pathOf(const std::string& identifier) const;

    FileProviderExtension ext_;
    Changes changes_;
    mutable std::mutex lock_;
    std::map<std::uint64_t, OpenFile> open_;
    std::uint64_t nextHandle_ = 1;
    std::thread watcher_;
    int stopWatcher_ = -1;
    mutable std::mutex listingsLock_;
    mutable std::optional<Stamp> listedAgainst_;
    mutable std::uint64_t generation_ = 0;
    mutable std::map<std::string, std::shared_ptr<const Listing>> listings_;
};

}  // namespace kelvane::drive
