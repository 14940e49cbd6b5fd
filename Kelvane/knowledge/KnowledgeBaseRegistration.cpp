// Registration of arriving files, dropped folders and file tags.
#include "Kelvane/knowledge/KnowledgeBaseManager.h"

#include <stdexcept>

namespace kelvane {

namespace fs = std::filesystem;

namespace {
[[noreturn]] void notYet(const char* what) {
    throw std::logic_error(std::string(what) + " is not available yet");
}
}  // namespace

KnowledgeBaseManager::IngestResult KnowledgeBaseManager::registerIncoming(const std::string&, const std::string&,
                                                                          const std::string&, const std::string&,
                                                                          VersionConflictChoice, bool,
                                                                          const std::optional<fs::path>&) {
    notYet("registerIncoming");
}

KnowledgeBaseManager::IngestResult KnowledgeBaseManager::ingestFile(const fs::path&, const std::string&,
                                                                    const std::optional<KBEmbeddingModel>&,
                                                                    const std::optional<std::string>&) {
    notYet("ingestFile");
}

KnowledgeBaseManager::IngestResult KnowledgeBaseManager::ingestStored(const fs::path&, const std::string&) {
    notYet("ingestStored");
}

KnowledgeBaseManager::ResolvedImages KnowledgeBaseManager::resolveImageReferences(const std::vector<Page>& pages,
                                                                                  const std::string&, const fs::path&) {
    return {pages, {}};
}

}  // namespace kelvane
