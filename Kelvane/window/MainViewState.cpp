/*
 * Each setter stores its value before emitting, so listeners reading the state see the new one;
 * setting an equal value emits too.
 */
#include "Kelvane/window/MainViewState.h"

namespace kelvane {

MainViewState& MainViewState::shared() {
    static MainViewState detached;
    return detached;
}

void MainViewState::setSelectedTab(Tab tab) {
    selectedTab_ = tab;
    selectedTabChanged.emitNow(tab);
}

void MainViewState::setSelection(std::optional<ChatAreaSelection> selection) {
    selection_ = std::move(selection);
    selectionChanged.emitNow(selection_);
}

}  // namespace kelvane
