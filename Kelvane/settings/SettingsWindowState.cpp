/*
 * Keeps the settings window's page, highlight and drawer flag, and tells listeners about
 * assignments through signals. Only the drawer flag goes to the settings store; the page and the
 * highlight last as long as the object.
 */
#include "Kelvane/settings/SettingsWindowState.h"

#include "KelvaneCore/services/SettingsStore.h"

namespace kelvane {

std::string_view rawValue(SettingsTab tab) {
    switch (tab) {
        case SettingsTab::languageModel: return "languageModel";
        case SettingsTab::embeddingModel: return "embeddingModel";
        case SettingsTab::search: return "search";
        case SettingsTab::commands: return "commands";
        case SettingsTab::chat: return "chat";
        case SettingsTab::stores: return "stores";
    }
    return "languageModel";
}

// The store is kept by reference and has to outlive this state.
SettingsWindowState::SettingsWindowState(SettingsStore& settings) : settings_(settings) {
    auto stored = settings_.object(flowDrawerOpenKey);
    flowDrawerOpen_ = stored && stored->is_boolean() ? stored->get<bool>() : true;
}

SettingsWindowState& SettingsWindowState::shared() {
    static SettingsWindowState state(SettingsStore::standard());
    return state;
}

// The page is assigned before the signal, so a listener asking selectedTab() gets the new one. The
// signal is also sent when the page stays the same.
void SettingsWindowState::setSelectedTab(SettingsTab tab) {
    selectedTab_ = tab;
    selectedTabChanged.emitNow(tab);
}

void SettingsWindowState::setHighlight(std::optional<std::string> highlight) {
    highlight_ = std::move(highlight);
    highlightChanged.emitNow();
}

void SettingsWindowState::setFlowDrawerOpen(bool open) {
    flowDrawerOpen_ = open;
    // Stored before the signal, so a listener that reads the setting finds the new value.
    settings_.set(flowDrawerOpenKey, open);
    flowDrawerOpenChanged.emitNow(open);
}

}  // namespace kelvane
