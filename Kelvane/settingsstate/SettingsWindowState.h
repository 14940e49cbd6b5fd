// The settings window's shared state: the page it shows, the highlighted section and whether
// the chat explanation drawer is open. Views outside the window (the model chip, the
// drawer's links) set it before they open the window. Main-executor only.
#pragma once

#include "Kelvane/settingsstate/SettingsHighlight.h"
#include "Kelvane/settingsstate/SettingsTab.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/Signal.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kelvane {

class SettingsStore;

class SettingsWindowState {
public:
    static constexpr std::string_view flowDrawerOpenKey = "settingsFlowDrawerOpen";

    static constexpr std::chrono::seconds highlightDuration{3};

    //! Reads whether the drawer was open (a stored Boolean, else open). Highlights end on
    //! `executor`'s clock.
    explicit SettingsWindowState(SettingsStore& settings, MainExecutor& executor = MainExecutor::shared());
    ~SettingsWindowState();
    SettingsWindowState(const SettingsWindowState&) = delete;
    SettingsWindowState& operator=(const SettingsWindowState&) = delete;

    //! Created at first use, on the standard settings.
    static SettingsWindowState& shared();

    SettingsTab selectedTab() const { return selectedTab_; }
    void setSelectedTab(SettingsTab tab);
    //! The highlighted section; none while nothing is highlighted.
    const std::optional<SettingsHighlight>& highlight() const { return highlight_; }
    void setHighlight(std::optional<SettingsHighlight> highlight);
    //! Ends the highlight after a while; none while no highlight is timed.
    const std::optional<DelayedTask>& highlightTask() const { return highlightTask_; }
    bool flowDrawerOpen() const { return flowDrawerOpen_; }
    //! Stored under "settingsFlowDrawerOpen" on every assignment.
    void setFlowDrawerOpen(bool open);

    //! Shows the target's page (a drawer step opens the drawer) and highlights it for three
    //! seconds; a later jump cancels the earlier clearing, and a clearing ends only its own
    //! target.
    void jump(SettingsHighlight target);

    MainExecutor& executor() { return executor_; }

    Signal<SettingsTab> selectedTabChanged;
    Signal<> highlightChanged;
    Signal<bool> flowDrawerOpenChanged;

private:
    SettingsStore& settings_;
    MainExecutor& executor_;
    SettingsTab selectedTab_ = SettingsTab::languageModel;
    std::optional<SettingsHighlight> highlight_;
    std::optional<DelayedTask> highlightTask_;
    bool flowDrawerOpen_;
};

}  // namespace kelvane
