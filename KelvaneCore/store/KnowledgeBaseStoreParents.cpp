// Parent stores and the search scope. The links live in the main database, also for
// vault stores. They form a list, never a chain: a store that may be a parent names no
// parents of its own, so no cycle can arise and a scope never reaches beyond the direct
// parents. The rule is applied when links are written, not when they are read.
#include "KelvaneCore/store/KnowledgeBaseStore.h"

namespace kelvane {

bool KnowledgeBaseStore::canBeParentLocked(const std::string& projectId) {
    auto st = prepare("SELECT can_be_parent FROM projects WHERE id = ?");
    st.bind(1, projectId);
    return st.step() && st.int64(0) != 0;
}

std::vector<std::string> KnowledgeBaseStore::parentProjectIdsLocked(const std::string& projectId) {
    return onMain([&] {
        auto st = prepare("SELECT parent_id FROM kb_project_parents WHERE project_id = ? ORDER BY position, parent_id");
        st.bind(1, projectId);
        std::vector<std::string> ids;
        while (st.step()) ids.push_back(st.text(0));
        return ids;
    });
}

std::vector<std::string> KnowledgeBaseStore::parentProjectIds(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return parentProjectIdsLocked(projectId);
}

void KnowledgeBaseStore::setParentProjectIds(const std::vector<std::string>& parentIds, const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    onMain([&] {
        // One unit: a failure half-way must not leave the store with a shortened list.
        inSavepoint([&] {
            const bool selfIsParent = canBeParentLocked(projectId);
            {
                auto drop = prepare("DELETE FROM kb_project_parents WHERE project_id = ?");
                drop.bind(1, projectId);
                stepDone(drop);
            }
            if (selfIsParent) return;
            std::int64_t position = 0;
            for (const auto& parentId : parentIds) {
                if (parentId == projectId || !canBeParentLocked(parentId)) continue;
                // A repeated entry replaces its earlier link and keeps the later position.
                auto link = prepare(
                    "INSERT OR REPLACE INTO kb_project_parents (project_id, parent_id, position) VALUES (?, ?, ?)");
                link.bindAll(projectId, parentId, position);
                stepDone(link);
                ++position;
            }
        });
    });
}

std::map<std::string, std::vector<std::string>> KnowledgeBaseStore::allParentProjectIds() {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    return onMain([&] {
        auto st =
            prepare("SELECT project_id, parent_id FROM kb_project_parents ORDER BY project_id, position, parent_id");
        std::map<std::string, std::vector<std::string>> links;
        while (st.step()) links[st.text(0)].push_back(st.text(1));
        return links;
    });
}

std::vector<KBProject> KnowledgeBaseStore::parentCandidates() {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    std::vector<KBProject> candidates;
    for (auto& p : listProjectsLocked())
        if (p.canBeParent) candidates.push_back(std::move(p));
    return candidates;
}

std::vector<std::string> KnowledgeBaseStore::searchScope(const std::string& projectId) {
    std::lock_guard lock(mutex_);
    openIfNeededLocked();
    std::vector<std::string> scope{projectId};
    for (auto& id : parentProjectIdsLocked(projectId)) scope.push_back(std::move(id));
    return scope;
}

}  // namespace kelvane
