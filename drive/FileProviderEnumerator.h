// Lists one container and tells what changed in it since it was last listed. Keeps no
// journal: each container's last listing lies on disk as a snapshot of identifiers and
// version stamps, and a change set is the difference to a fresh listing.
#pragma once

#include "drive/FileProviderItem.h"
#include "drive/FileProviderStore.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::drive {

class FileProviderExtension;

class EnumerationObserver {
public:
    virtual ~EnumerationObserver() = default;
    virtual void didEnumerateItems(const std::vector<FileProviderItem>& items) = 0;
    virtual void finishEnumerating() = 0;
};

class ChangeObserver {
public:
    virtual ~ChangeObserver() = default;
    virtual void didUpdateItems(const std::vector<FileProviderItem>& items) = 0;
    virtual void didDeleteItems(const std::vector<std::string>& identifiers) = 0;
    virtual void finishEnumeratingChanges(const std::string& anchor, bool moreComing) = 0;
};

class FileProviderEnumerator {
public:
    FileProviderEnumerator(std::string container, const FileProviderExtension& extension);

    const std::string& container() const { return container_; }

    void invalidate() {}
    //! The whole listing in one batch; saves it as the snapshot.
    void enumerateItems(EnumerationObserver& observer) const;
    //! Updates, then deletions, against the snapshot; the anchor given is not read.
    void enumerateChanges(ChangeObserver& observer, const std::string& anchor = {}) const;
    //! The revision counter as decimal text.
    std::string currentSyncAnchor() const;

    //! The container's items, in order; empty for a container of no known kind.
    std::vector<FileProviderItem> items(const std::string& container) const;
    void saveSnapshot(const std::vector<FileProviderItem>& items) const;
    //! Creates the snapshots folder on the way; none without a data folder.
    std::optional<std::filesystem::path> snapshotURL() const;

    //! Base64 of the metadata version, "|", Base64 of the content version.
    static std::string snapshotStamp(const FileProviderItem& item);
    //! " (n)" before the extension, as listings number namesakes.
    static std::string numberedName(const std::string& name, int count);

private:
    std::string container_;
    const FileProviderExtension& ext_;
    FileProviderStore store_;
};

}  // namespace kelvane::drive
