#include "Kelvane/knowledge/KnowledgeBaseManager.h"

#include <stdexcept>

namespace kelvane {

namespace {
[[noreturn]] void notYet() {
    throw std::logic_error("not built yet");
}
}  // namespace

void KnowledgeBaseManager::useIndexingServices(IndexingServices services) {
    indexing_ = std::move(services);
}

KnowledgeBaseManager::IndexResult KnowledgeBaseManager::index(const Pages&, const std::string&, const std::string&,
                                                              std::int64_t, const std::optional<std::string>&,
                                                              const std::optional<std::string>&,
                                                              const std::optional<std::string>&,
                                                              const std::optional<std::string>&, std::stop_token) {
    notYet();
}

KnowledgeBaseManager::IngestResult KnowledgeBaseManager::ingestOne(const std::filesystem::path&, const std::string&,
                                                                   const std::optional<std::string>&,
                                                                   const std::optional<std::string>&, std::stop_token) {
    notYet();
}

void KnowledgeBaseManager::rebuildMetaChunk(const std::string&, const std::string&) {
    notYet();
}

}  // namespace kelvane
