// The state of one main window that other components act on: the selected tab and the
// sidebar selection. Main-executor only. Until the window exists there is one detached
// state, which is what shared() returns.
#pragma once

#include "Kelvane/window/ChatAreaSelection.h"
#include "KelvaneCore/services/Signal.h"

#include <optional>

namespace kelvane {

class MainViewState {
public:
    enum class Tab { processing, chat };

    //! The state of the window to act on (for now the one detached state).
    static MainViewState& shared();
    MainViewState() = default;
    MainViewState(const MainViewState&) = delete;
    MainViewState& operator=(const MainViewState&) = delete;

    Tab selectedTab() const { return selectedTab_; }
    void setSelectedTab(Tab tab);
    const std::optional<ChatAreaSelection>& selection() const { return selection_; }
    void setSelection(std::optional<ChatAreaSelection> selection);

    //! Emitted on the calling (main) thread after each change.
    Signal<Tab> selectedTabChanged;
    Signal<std::optional<ChatAreaSelection>> selectionChanged;

private:
    Tab selectedTab_ = Tab::processing;
    std::optional<ChatAreaSelection> selection_;
};

}  // namespace kelvane
