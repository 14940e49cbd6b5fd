// The settings window's shared state: the page it shows, the highlighted section and whether
// the chat explanation drawer is open. Views outside the window (the model chip, the
// drawer's links) set it before they open the window. Main-executor only.
#pragma once

#include "KelvaneCore/services/Signal.h"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace kelvane {

class SettingsStore;

//! The pages of the settings window.
enum class SettingsTab { languageModel, embeddingModel, search, commands, chat, stores };

std::string_view rawValue(SettingsTab tab);

class SettingsWindowState {
public:
    static constexpr std::string_view flowDrawerOpenKey = "settingsFlowDrawerOpen";

    //! Reads whether the drawer was open (a stored Boolean, else open).
    explicit SettingsWindowState(SettingsStore& settings);
    SettingsWindowState(const SettingsWindowState&) = delete;
    SettingsWindowState& operator=(const SettingsWindowState&) = delete;

    //! Created at first use, on the standard settings.
    static SettingsWindowState& shared();

    SettingsTab selectedTab() const { return selectedTab_; }
    void setSelectedTab(SettingsTab tab);
    //! The highlighted section's raw value; none while nothing is highlighted.
    const std::optional<std::string>& highlight() const { return highlight_; }
    void setHighlight(std::optional<std::string> highlight);
    //! Ends the highlight after a while; none while no highlight is timed.
    std::optional<std::stop_source>& highlightTask() { return highlightTask_; }
    bool flowDrawerOpen() const { return flowDrawerOpen_; }
    //! Stored under "settingsFlowDrawerOpen" on every assignment.
    void setFlowDrawerOpen(bool open);

    Signal<SettingsTab> selectedTabChanged;
    Signal<> highlightChanged;
    Signal<bool> flowDrawerOpenChanged;

private:
    SettingsStore& settings_;
    SettingsTab selectedTab_ = SettingsTab::languageModel;
    std::optional<std::string> highlight_;
    std::optional<std::stop_source> highlightTask_;
    bool flowDrawerOpen_;
};

}  // namespace kelvane
