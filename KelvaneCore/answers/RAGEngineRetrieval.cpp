// Retrieval settings of the answer engine and the stand-alone retrieval step that the
// draft engine's fact filling uses.
#include "KelvaneCore/answers/RAGEngine.h"

#include "KelvaneCore/services/SettingsReaders.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <algorithm>

namespace kelvane {

// Applies the on-device cap with a minimum, so a setting of 8 becomes 3 while a setting of 2 stays
// 2. Other providers get the setting unchanged, and no lower bound is enforced here.
int RAGEngine::topK(CoreLLMProvider provider, const SettingsStore& settings) {
    const int k = SettingsReaders::kbTopK(settings);
    return provider == CoreLLMProvider::appleIntelligence ? std::min(k, 3) : k;
}

float RAGEngine::minSimilarity(const SettingsStore& settings) {
    return SettingsReaders::kbMinSimilarity(settings);
}

// Doubles as a guard: callers such as retrieve drop the returned id and rely on the indexStale
// throw. The store is opened before it is asked which model it was indexed with.
std::string RAGEngine::currentModelOfIndex(KnowledgeBaseStore& store) {
    std::string model = CoreServices::currentEmbeddingModelId();
    store.openIfNeeded();
    if (store.indexedWithAnotherModel(model)) throw RAGError(RAGError::Case::indexStale);
    return model;
}

// Turns the guard's exceptions into an answer. A CoreServiceError says nothing about the index, so
// it counts as current; exceptions of other types pass through.
bool RAGEngine::indexIsOfCurrentModel(KnowledgeBaseStore& store) {
    try {
        currentModelOfIndex(store);
        return true;
    } catch (const RAGError&) {
        return false;
    } catch (const CoreServiceError&) {
        return true;
    }
}

bool RAGEngine::vectorsUsable() {
    // Whatever the rows name: a store indexed before the model went is found by its words,
    // and no search waits on a download.
    return static_cast<bool>(CoreServices::embedHandler) && CoreServices::isEmbeddingModelAvailable();
}

// An empty vector means there is no usable model, and the search then has only the question's
// words. A usable model that returns no vector is an error instead, which also keeps front() off
// an empty list.
std::vector<float> RAGEngine::queryVector(const std::string& text, const std::optional<std::string>& instruction) {
    if (!vectorsUsable()) return {};
    auto vectors = CoreServices::embed({text}, KBEmbeddingKind::query, instruction);
    if (vectors.empty()) throw CoreServiceError::notConfigured("Embeddings");
    return std::move(vectors.front());
}

// Returns the vaults a search from this project must leave out. With vaults A and B, the
// all-projects id yields both, A itself yields none, and an ordinary project with parent A yields
// only A.
std::set<std::string> RAGEngine::vaultsOutsideHome(KnowledgeBaseStore& store, const std::string& projectId) {
    std::set<std::string> vaults = store.vaultProjectIds();
    if (vaults.empty() || projectId == allProjectsID) return vaults;
    if (vaults.count(projectId)) return {};
    std::set<std::string> parents;
    for (const auto& parent : store.parentProjectIds(projectId))
        if (vaults.count(parent)) parents.insert(parent);
    return parents;
}

RAGEngine::SearchScope RAGEngine::searchScope(KnowledgeBaseStore& store, const std::string& projectId,
                                              bool everyUnlockedVault) {
    SearchScope scope;
    const std::set<std::string> vaults = store.vaultProjectIds();
    if (!everyUnlockedVault) scope.leftOut = vaultsOutsideHome(store, projectId);
    const std::set<std::string>& leftOut = scope.leftOut;
    if (projectId == allProjectsID) {
        // The unrestricted search is chosen only when nothing is left out; otherwise the permitted
        // stores have to be listed one by one.
        if (leftOut.empty()) {
            scope.every = true;
            scope.readsVault = store.openConnections().size() > 1;
        } else {
            for (const auto& project : store.listProjects())
                if (!leftOut.count(project.id)) scope.stores.push_back(project.id);
        }
        return scope;
    }
    for (auto& id : store.searchScope(projectId))
        if (!leftOut.count(id)) scope.stores.push_back(std::move(id));
    // Has to follow the filtering, so that a vault left out does not count. draftReplies uses the
    // flag to mark its model calls confidential.
    scope.readsVault =
        std::any_of(scope.stores.begin(), scope.stores.end(), [&](const auto& id) { return vaults.count(id) > 0; });
    return scope;
}

bool RAGEngine::scopeHasContent(KnowledgeBaseStore& store, bool allStores, const std::vector<std::string>& scope) {
    if (allStores) return store.anyProjectHasContent();
    return std::any_of(scope.begin(), scope.end(), [&](const std::string& id) { return store.projectHasContent(id); });
}

// Picks the error for a search that found nothing; it does not check for content itself. One
// locked vault within the scope is enough for vaultLocked.
RAGError::Case RAGEngine::emptyScope(KnowledgeBaseStore& store, bool allStores, const std::vector<std::string>& scope) {
    const auto vaults = store.vaultProjectIds();
    const bool locked = std::any_of(vaults.begin(), vaults.end(), [&](const std::string& id) {
        return (allStores || std::find(scope.begin(), scope.end(), id) != scope.end()) && store.isVaultLocked(id);
    });
    return locked ? RAGError::Case::vaultLocked : RAGError::Case::emptyKnowledgeBase;
}

RAGEngine::Retrieval RAGEngine::retrieve(const std::string& question, const std::string& projectId, int k,
                                         const std::optional<RetrievalOverrides>& overrides,
                                         const Environment& environment) {
    KnowledgeBaseStore& store = environment.store;
    // Runs first so that a stale index throws before the question is embedded.
    currentModelOfIndex(store);
    const bool allStores = projectId == allProjectsID;
    std::optional<KBProject> record;
    if (!allStores) {
        try {
            record = store.project(projectId);
        } catch (...) {
            record.reset();  // a failed lookup counts as a store that does not exist
        }
    }
    // The class qualifier is needed because the local variable of the same name hides the method.
    const std::vector<float> queryVector = RAGEngine::queryVector(question, record ? record->searchHint : std::nullopt);

    Retrieval result;
    // The override wins over the store's record, and that over the settings. Presence is tested,
    // not the value, so an override of 0 holds. The threshold is only handed back with the hits;
    // it is not passed to the search.
    if (overrides && overrides->minSimilarity)
        result.minSimilarity = *overrides->minSimilarity;
    else if (record && record->minSimilarity)
        result.minSimilarity = static_cast<float>(*record->minSimilarity);
    else
        result.minSimilarity = minSimilarity(environment.settings);

    // Out-of-range requests are pulled in, not refused: 0 becomes 1 and 50 becomes 20.
    const int kk = std::clamp(k, 1, 20);
    // The store record's neighbour width is not consulted here: no widening unless asked.
    const int neighborChars = overrides && overrides->neighborChars ? *overrides->neighborChars : 0;
    const std::optional<bool> companions = overrides ? overrides->companions : std::nullopt;
    RequestContext context = environment.context;
    // Set on a copy, so the caller's environment keeps its own value. Without overrides, this
    // clears any ranking override the copy brought along.
    context.rankingOverride = overrides ? overrides->rankingEnabled : std::nullopt;

    // What this finds goes into a draft's fields, which live in the store's own file.
    const SearchScope scope = searchScope(store, projectId, false);
    // The all-projects id names no single store, so no asking store is passed for it, even when
    // the scope is an explicit list.
    result.hits = store.retrieve(scope.projectIds(),
                                 scope.every || allStores ? std::nullopt : std::optional<std::string>(projectId),
                                 queryVector, question, kk, false, neighborChars, companions, context);
    return result;
}

}  // namespace kelvane
