// The drive never writes the application's database. A change made in the file manager
// becomes a request file in "FileProvider/requests", and a file put into a store becomes an
// inbox entry (a JSON record and a copy of the bytes) in "FileProvider/inbox".
#pragma once

#include "drive/FileProviderStore.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane::drive {

struct BridgeRequest {
    //! "rename", "contentUpdate" or "delete".
    std::string action;
    std::string docId;
    std::optional<std::string> name;
    //! The payload's file name (not a path) in the requests folder.
    std::optional<std::string> contentFile;
    bool operator==(const BridgeRequest&) const = default;

    //! Compact, in field order, unset fields left out, every "/" written "\/"; none when a
    //! text is not valid UTF-8.
    std::optional<std::string> json() const;
    //! Unknown keys are ignored and null reads as unset; none without a required key.
    static std::optional<BridgeRequest> fromJSON(std::string_view text);
};

struct BridgeInboxEntry {
    std::string projectId;
    //! Absent at the top level of the store.
    std::optional<std::string> folderId;
    std::string filename;
    bool operator==(const BridgeInboxEntry&) const = default;

    std::optional<std::string> json() const;
    static std::optional<BridgeInboxEntry> fromJSON(std::string_view text);
};

struct InboxListing {
    std::string id;
    BridgeInboxEntry entry;
    //! Bytes of the entry's ".bin" file, 0 without one.
    std::int64_t size = 0;
    bool operator==(const InboxListing&) const = default;
};

//! Each operation turns a failure into its result and logs nothing. Without a data folder
//! nothing is read or written.
class BridgeWriter {
public:
    explicit BridgeWriter(FileProviderStore paths = FileProviderStore());

    //! Writes the payload (when given) as "payload-<stem>.bin", then "request-<stem>.json"
    //! naming it; true when the request file was written.
    bool writeRequest(const BridgeRequest& request, const std::optional<std::filesystem::path>& payload) const;

    //! The entries listed directly in the store (no folder) or in the folder, by id.
    std::vector<InboxListing> inboxEntries(const std::string& projectId,
                                           const std::optional<std::string>& folderId) const;
    //! "pending-<size>-<rounded mtime>" of the entry's ".bin" file, else "pending".
    std::string inboxRevision(const std::string& id) const;
    //! The new entry's id; the ".json" file is written last, so it marks a whole entry.
    std::optional<std::string> writeInboxEntry(const BridgeInboxEntry& entry,
                                               const std::filesystem::path& contents) const;
    //! Replaces the contents and renames the entry; true when nothing was asked or all went.
    bool updateInboxEntry(const std::string& id, const std::optional<std::filesystem::path>& contents,
                          const std::optional<std::string>& filename) const;
    void removeInboxEntry(const std::string& id) const;

    //! Whether `id` has the form writeInboxEntry gives: an upper-case UUID.
    static bool isInboxId(std::string_view id);
    //! A new random upper-case UUID.
    static std::string newUUID();
    //! The entry read from "<id>.json" of `inboxDirectory`, or none.
    static std::optional<BridgeInboxEntry> readInboxEntry(const std::filesystem::path& inboxDirectory,
                                                          const std::string& id);

private:
    FileProviderStore paths_;
};

}  // namespace kelvane::drive
