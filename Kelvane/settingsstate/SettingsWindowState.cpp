/*
 * Keeps the window's state in memory and announces each assignment after the member has changed,
 * so a listener that reads back sees the new value. Only the drawer's flag is also written to the
 * settings. A jump goes through the same setters and adds a timed clearing.
 */
#include "Kelvane/settingsstate/SettingsWindowState.h"

#include "KelvaneCore/services/SettingsStore.h"

namespace kelvane {

SettingsWindowState::SettingsWindowState(SettingsStore& settings, MainExecutor& executor)
    : settings_(settings), executor_(executor) {
    auto stored = settings_.object(flowDrawerOpenKey);
    flowDrawerOpen_ = stored && stored->is_boolean() ? stored->get<bool>() : true;
}

SettingsWindowState::~SettingsWindowState() {
    // The waiting callback holds this object's address, so it must not outlive it.
    if (highlightTask_) highlightTask_->cancel();
}

SettingsWindowState& SettingsWindowState::shared() {
    static SettingsWindowState state(SettingsStore::standard());
    return state;
}

void SettingsWindowState::setSelectedTab(SettingsTab tab) {
    selectedTab_ = tab;
    selectedTabChanged.emitNow(tab);
}

void SettingsWindowState::setHighlight(std::optional<SettingsHighlight> highlight) {
    highlight_ = std::move(highlight);
    highlightChanged.emitNow();
}

void SettingsWindowState::setFlowDrawerOpen(bool open) {
    flowDrawerOpen_ = open;
    settings_.set(flowDrawerOpenKey, open);
    flowDrawerOpenChanged.emitNow(open);
}

}  // namespace kelvane

namespace kelvane {

void SettingsWindowState::jump(SettingsHighlight target) {
    if (auto page = tab(target))
        setSelectedTab(*page);
    else if (!flowDrawerOpen_)
        setFlowDrawerOpen(true);
    if (highlightTask_) highlightTask_->cancel();
    setHighlight(target);
    highlightTask_ = executor_.postAfter(highlightDuration, [this, target] {
        // setHighlight does not cancel the timer: if index is set one second after a jump to topK,
        // the clearing finds index and leaves it.
        if (highlight_ == target) setHighlight(std::nullopt);
    });
}

}  // namespace kelvane
