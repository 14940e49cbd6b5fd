// The knowledge-base manager's store list and smart searches for the main windows.
#pragma once

#include "Kelvane/targets/StoreCatalog.h"

namespace kelvane {

class KnowledgeBaseManager;

class ManagerStoreCatalog final : public StoreCatalog {
public:
    explicit ManagerStoreCatalog(KnowledgeBaseManager& manager);
    ~ManagerStoreCatalog() override;
    ManagerStoreCatalog(const ManagerStoreCatalog&) = delete;
    ManagerStoreCatalog& operator=(const ManagerStoreCatalog&) = delete;

    std::vector<Store> projects() const override;
    std::optional<std::string> smartSearchName(const std::string& id) const override;

private:
    KnowledgeBaseManager& manager_;
    Signal<>::Connection connection_;
    Signal<>::Connection searchesConnection_;
};

}  // namespace kelvane
