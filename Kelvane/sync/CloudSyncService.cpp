#include "Kelvane/sync/CloudSyncService.h"

#include "KelvaneCore/answers/RAGEngine.h"

#include <chrono>

namespace kelvane {

CloudSyncService& CloudSyncService::shared() {
    static CloudSyncService service;
    return service;
}

void CloudSyncService::messageChanged(const std::string& messageId, const std::string& projectId) {
    if (projectId == RAGEngine::allProjectsID) return;
    queue({PendingChange::Kind::chatMessage, projectId, messageId, false});
}

void CloudSyncService::sessionChanged(const std::string& sessionId, const std::string& projectId, bool deleted) {
    if (projectId == RAGEngine::allProjectsID) return;
    if (deleted) recentLocalDeletions[projectId + "|" + sessionId] = std::chrono::system_clock::now();
    queue({PendingChange::Kind::chatSession, projectId, sessionId, deleted});
}

void CloudSyncService::queue(PendingChange change) {
    pending_.push_back(change);
    if (onQueued) onQueued(pending_.back());
}

}  // namespace kelvane
