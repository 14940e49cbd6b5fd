// The settings pages that other areas plug into the window, by page. A page without a
// factory shows the neutral "not available yet" view.
#pragma once

#include "Kelvane/settingsstate/SettingsTab.h"

#include <QWidget>

#include <functional>
#include <map>

namespace kelvane {

class SettingsViewState;
class SettingsWindowState;

//! What a page is built with.
struct SettingsPageContext {
    SettingsViewState& view;
    SettingsWindowState& state;
    QWidget* parent;
    //! Adds work that runs when the window closes.
    std::function<void(std::function<void()>)> onClose;
};

class SettingsPageRegistry {
public:
    using Factory = std::function<QWidget*(SettingsPageContext&)>;

    static SettingsPageRegistry& shared();

    void add(SettingsTab tab, Factory factory);
    bool contains(SettingsTab tab) const;
    //! The page's content, or nullptr when nothing is registered for it.
    QWidget* make(SettingsTab tab, SettingsPageContext& context) const;

private:
    std::map<SettingsTab, Factory> factories_;
};

}  // namespace kelvane
