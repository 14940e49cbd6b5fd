/*
 * Answers a catalogue's questions from the manager's lists at the moment of the call and passes
 * two of the manager's change signals on as its own. It holds the manager by reference, so the
 * manager must outlive it.
 */
#include "Kelvane/knowledge/ManagerStoreCatalog.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"

namespace kelvane {

ManagerStoreCatalog::ManagerStoreCatalog(KnowledgeBaseManager& manager) : manager_(manager) {
    connection_ = manager_.projects.changed.connect([this] { projectsChanged.emitNow(); });
    searchesConnection_ = manager_.allSmartSearches.changed.connect([this] { smartSearchesChanged.emitNow(); });
}

// Both handlers capture this, so they are disconnected here: a later change would otherwise call
// into a destroyed catalogue.
ManagerStoreCatalog::~ManagerStoreCatalog() {
    manager_.projects.changed.disconnect(connection_);
    manager_.allSmartSearches.changed.disconnect(searchesConnection_);
}

std::vector<StoreCatalog::Store> ManagerStoreCatalog::projects() const {
    std::vector<Store> stores;
    for (const auto& project : manager_.projects.get()) stores.push_back({project.id, project.name});
    return stores;
}

std::optional<std::string> ManagerStoreCatalog::smartSearchName(const std::string& id) const {
    for (const auto& search : manager_.allSmartSearches.get())
        if (search.id == id) return search.name;
    return std::nullopt;
}

}  // namespace kelvane
