// The cloud-sync front end as far as chats and the knowledge-base manager reach it. This
// version sends nothing to any cloud: reports are kept as pending changes for the sync
// engine that is still to come, and only for stores that have sync switched on.
// Main-executor only.
#pragma once

#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/Foundation.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kelvane {

class CloudSyncError : public Error {
public:
    enum class Case { notStoredInCloud };
    explicit CloudSyncError(Case c) : Error(description(c)), case_(c) {}
    Case kind() const { return case_; }
    static std::string description(Case c);

private:
    Case case_;
};

class CloudSyncService {
public:
    //! One queued change of a record.
    struct PendingChange {
        enum class Kind { chatMessage, chatSession, document, version, folder, smartSearch, tag, project };
        Kind kind = Kind::chatMessage;
        std::string zone;  // the store id
        std::string recordName;
        bool deleted = false;
        bool operator==(const PendingChange&) const = default;
    };

    static CloudSyncService& shared();
    CloudSyncService() = default;
    CloudSyncService(const CloudSyncService&) = delete;
    CloudSyncService& operator=(const CloudSyncService&) = delete;

    //! Queues a changed chat message; nothing for the all-stores id.
    void messageChanged(const std::string& messageId, const std::string& projectId);
    //! Queues a changed (or deleted) session; a deletion is noted in recentLocalDeletions
    //! first. Nothing for the all-stores id.
    void sessionChanged(const std::string& sessionId, const std::string& projectId, bool deleted);

    // The knowledge-base manager's reports. Each returns at once and does nothing while
    // remote changes are applied; a change of a store's records is queued only when the
    // store takes part in sync, a tag's when any store does.
    void documentChanged(const std::string& docId, const std::string& projectId);
    void documentDeleted(const std::string& docId, const std::string& projectId);
    //! Record name "v_" + version id.
    void versionChanged(const std::string& versionId, const std::string& projectId);
    void versionDeleted(const std::string& versionId, const std::string& projectId);
    void folderChanged(const std::string& folderId, const std::string& projectId, bool deleted);
    void smartSearchChanged(const std::string& searchId, const std::string& projectId, bool deleted);
    void tagChanged(const std::string& tagId);
    void tagDeleted(const std::string& tagId);
    void projectChanged(const std::string& projectId);
    //! Queues the removal of the store's zone when it was synced.
    void projectDeleted(const std::string& projectId, bool wasSynced);
    //! Copies a kept version's file from the cloud into its shard folder. No store keeps
    //! its originals in a cloud in this version: always throws CloudSyncError.
    void fetchVersionFile(const std::string& versionId, const std::string& docId, const std::string& projectId,
                          const std::string& ext);

    //! The ids of the stores with sync on (default: the shared database's).
    std::function<std::vector<std::string>()> syncedProjectIds;
    //! Set while changes from the cloud are applied: the reports above do nothing then.
    bool applyingRemoteChanges = false;

    //! Store id + "|" + record id → when it was deleted here.
    std::map<std::string, Date> recentLocalDeletions;

    const std::vector<PendingChange>& pending() const { return pending_; }
    //! Called with every change as it is queued (tests and diagnostics).
    std::function<void(const PendingChange&)> onQueued;

private:
    void queue(PendingChange change);
    bool syncs(const std::string& projectId) const;
    bool anySyncs() const;
    std::vector<PendingChange> pending_;
};

}  // namespace kelvane
