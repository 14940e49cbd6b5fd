// The cloud-sync front end as far as chats reach it. This version sends nothing to any
// cloud: reports are kept as pending changes for the sync engine that is still to come.
// Main-executor only.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kelvane {

class CloudSyncService {
public:
    //! One queued change of a record.
    struct PendingChange {
        enum class Kind { chatMessage, chatSession };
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

    //! Store id + "|" + record id → when it was deleted here.
    std::map<std::string, Date> recentLocalDeletions;

    const std::vector<PendingChange>& pending() const { return pending_; }
    //! Called with every change as it is queued (tests and diagnostics).
    std::function<void(const PendingChange&)> onQueued;

private:
    void queue(PendingChange change);
    std::vector<PendingChange> pending_;
};

}  // namespace kelvane
