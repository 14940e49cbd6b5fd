// The analysis of a store's documents that have sections but no summary yet, one after
// another through the analysis of one document. The analysis batch replaces it.
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

namespace kelvane {

void KnowledgeBaseManager::analyzeUnanalyzedNow(const std::string& projectId) {
    if (!batch_.analyzeDocument) return;
    std::vector<KBDocument> listed;
    try {
        listed = store_.listDocuments(projectId, KBSourceType::document);
    } catch (const std::exception&) {
        return;
    }
    for (const auto& document : listed)
        if (document.chunkCount > 0 && !document.summary && !document.missingSince && !document.duplicateOf)
            batch_.analyzeDocument(document.id, projectId);
}

}  // namespace kelvane
