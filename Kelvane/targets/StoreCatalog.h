// The stores and smart searches a main window names in its title, as the knowledge-base
// manager publishes them. This library sits below the manager, so the program hands the
// manager's list in through this interface.
#pragma once

#include "KelvaneCore/services/Signal.h"

#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class StoreCatalog {
public:
    struct Store {
        std::string id;
        std::string name;
        bool operator==(const Store&) const = default;
    };

    virtual ~StoreCatalog() = default;
    //! The store list, in the manager's order.
    virtual std::vector<Store> projects() const = 0;
    //! The name of a smart search of any store; none when there is no such search.
    virtual std::optional<std::string> smartSearchName(const std::string& id) const = 0;

    //! After every assignment of the store list, on the main executor.
    Signal<> projectsChanged;
    //! After every assignment of the smart searches (a vault locked takes its own away), on
    //! the main executor.
    Signal<> smartSearchesChanged;
};

}  // namespace kelvane
