/*
 * Maps each settings tab to one factory and runs that factory anew whenever its page is requested.
 */
#include "Kelvane/settings/ui/SettingsPageRegistry.h"

namespace kelvane {

SettingsPageRegistry& SettingsPageRegistry::shared() {
    static SettingsPageRegistry registry;
    return registry;
}

// A second call for the same tab replaces the earlier factory.
void SettingsPageRegistry::add(SettingsTab tab, Factory factory) {
    factories_[tab] = std::move(factory);
}

bool SettingsPageRegistry::contains(SettingsTab tab) const {
    return factories_.count(tab) != 0;
}

QWidget* SettingsPageRegistry::make(SettingsTab tab, SettingsPageContext& context) const {
    auto found = factories_.find(tab);
    return found == factories_.end() ? nullptr : found->second(context);
}

}  // namespace kelvane
