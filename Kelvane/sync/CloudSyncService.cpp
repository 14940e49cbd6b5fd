#include "Kelvane/sync/CloudSyncService.h"

#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <algorithm>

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

std::string CloudSyncError::description(Case c) {
    switch (c) {
        case Case::notStoredInCloud: return "The original file is not stored in the cloud.";
    }
    return {};
}

namespace {

Date now() {
    return std::chrono::system_clock::now();
}

std::vector<std::string> sharedSyncedProjects() {
    std::vector<std::string> ids;
    try {
        for (const auto& project : KnowledgeBaseStore::shared().listProjects())
            if (project.syncEnabled) ids.push_back(project.id);
    } catch (const std::exception&) {
        // A store list that cannot be read syncs nothing.
    }
    return ids;
}

}  // namespace

bool CloudSyncService::syncs(const std::string& projectId) const {
    if (projectId == RAGEngine::allProjectsID) return false;
    const auto ids = syncedProjectIds ? syncedProjectIds() : sharedSyncedProjects();
    return std::find(ids.begin(), ids.end(), projectId) != ids.end();
}

bool CloudSyncService::anySyncs() const {
    return !(syncedProjectIds ? syncedProjectIds() : sharedSyncedProjects()).empty();
}

void CloudSyncService::documentChanged(const std::string& docId, const std::string& projectId) {
    if (applyingRemoteChanges || !syncs(projectId)) return;
    queue({PendingChange::Kind::document, projectId, docId, false});
}

void CloudSyncService::documentDeleted(const std::string& docId, const std::string& projectId) {
    if (applyingRemoteChanges) return;
    recentLocalDeletions[projectId + "|" + docId] = now();
    if (syncs(projectId)) queue({PendingChange::Kind::document, projectId, docId, true});
}

void CloudSyncService::versionChanged(const std::string& versionId, const std::string& projectId) {
    if (applyingRemoteChanges || !syncs(projectId)) return;
    queue({PendingChange::Kind::version, projectId, "v_" + versionId, false});
}

void CloudSyncService::versionDeleted(const std::string& versionId, const std::string& projectId) {
    if (applyingRemoteChanges) return;
    recentLocalDeletions[projectId + "|v_" + versionId] = now();
    if (syncs(projectId)) queue({PendingChange::Kind::version, projectId, "v_" + versionId, true});
}

void CloudSyncService::folderChanged(const std::string& folderId, const std::string& projectId, bool deleted) {
    if (applyingRemoteChanges) return;
    if (deleted) recentLocalDeletions[projectId + "|" + folderId] = now();
    if (syncs(projectId)) queue({PendingChange::Kind::folder, projectId, folderId, deleted});
}

void CloudSyncService::smartSearchChanged(const std::string& searchId, const std::string& projectId, bool deleted) {
    if (applyingRemoteChanges) return;
    if (deleted) recentLocalDeletions[projectId + "|" + searchId] = now();
    if (syncs(projectId)) queue({PendingChange::Kind::smartSearch, projectId, searchId, deleted});
}

void CloudSyncService::tagChanged(const std::string& tagId) {
    if (applyingRemoteChanges || !anySyncs()) return;
    queue({PendingChange::Kind::tag, "tags", tagId, false});
}

void CloudSyncService::tagDeleted(const std::string& tagId) {
    if (applyingRemoteChanges) return;
    recentLocalDeletions["tags|" + tagId] = now();
    if (anySyncs()) queue({PendingChange::Kind::tag, "tags", tagId, true});
}

void CloudSyncService::projectChanged(const std::string& projectId) {
    if (applyingRemoteChanges || !syncs(projectId)) return;
    queue({PendingChange::Kind::project, projectId, projectId, false});
}

void CloudSyncService::projectDeleted(const std::string& projectId, bool wasSynced) {
    if (applyingRemoteChanges || !wasSynced) return;
    queue({PendingChange::Kind::project, projectId, projectId, true});
}

void CloudSyncService::fetchVersionFile(const std::string&, const std::string&, const std::string&,
                                        const std::string&) {
    throw CloudSyncError(CloudSyncError::Case::notStoredInCloud);
}

void CloudSyncService::queue(PendingChange change) {
    pending_.push_back(change);
    if (onQueued) onQueued(pending_.back());
}

}  // namespace kelvane
