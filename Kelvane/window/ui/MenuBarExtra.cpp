/*
 * Keeps a tray menu and its icon as two separate halves. A change in the model rebuilds the menu,
 * while a change of the setting creates or drops the icon, which only borrows the menu.
 */
#include "Kelvane/window/ui/MenuBarExtra.h"

#include "Kelvane/ui/ShownName.h"
#include "Kelvane/ui/Style.h"
#include "Kelvane/ui/Symbols.h"
#include "KelvaneCore/services/SettingsKeys.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>

namespace kelvane {

// An empty trayAvailable is replaced here, since follow() calls it unchecked and calling an empty
// std::function throws.
MenuBarExtra::MenuBarExtra(SettingsStore& settings, LooseFileActivity& activity, MenuBarModel::Actions actions,
                           std::function<bool()> trayAvailable, QObject* parent)
    : QObject(parent),
      model_(new MenuBarModel(settings, activity, std::move(actions), this)),
      enabled_(settings, std::string(SettingsKeys::menuBarIconEnabled), false, this),
      trayAvailable_(trayAvailable ? std::move(trayAvailable)
                                   : [] { return QSystemTrayIcon::isSystemTrayAvailable(); }),
      menu_(std::make_unique<QMenu>()) {
    menu_->setObjectName("menu-bar-extra");
    // Queued: a click on an entry changes what the menu shows while that entry is still running.
    connect(model_, &MenuBarModel::changed, this, &MenuBarExtra::rebuild, Qt::QueuedConnection);
    connect(&enabled_, &SettingBinding::changed, this, &MenuBarExtra::follow);
    rebuild();
    follow();
}

// The icon goes first because it points at the menu without owning it.
MenuBarExtra::~MenuBarExtra() {
    icon_.reset();
}

void MenuBarExtra::follow() {
    const nlohmann::json value = enabled_.value();
    // The setting is JSON: a value that is not a boolean counts as off, and the type check keeps
    // get<bool>() from throwing. The tray is asked last, only when the setting is on.
    const bool wanted = value.is_boolean() && value.get<bool>() && trayAvailable_();
    // When the icon already matches what is wanted, neither branch runs, so repeated changes are
    // harmless.
    if (wanted && !icon_) {
        icon_ =
            std::make_unique<QSystemTrayIcon>(Symbols::icon("doc.viewfinder", Style::color(SemanticColor::label), 22));
        icon_->setObjectName("menu-bar-extra-icon");
        icon_->setToolTip(tr("Kelvane"));
        icon_->setContextMenu(menu_.get());
        icon_->show();
    } else if (!wanted && icon_) {
        icon_.reset();
    }
}

void MenuBarExtra::rebuild() {
    // Deletes the actions the menu owns along with their connections, so no pointer to an entry
    // may be kept across a rebuild.
    menu_->clear();
    // The status line names the watched folder as it is called on disk.
    auto line = [this](const QString& text, const char* name) {
        auto* action = menu_->addAction(onControl(text));
        action->setObjectName(name);
        action->setEnabled(false);
    };
    auto item = [this](const QString& title, const char* name, void (MenuBarModel::*command)()) {
        auto* action = menu_->addAction(title);
        action->setObjectName(name);
        connect(action, &QAction::triggered, model_, command);
    };
    // With a chosen folder and two files in progress the menu has six entries; with neither it has
    // four: status, open, settings and quit.
    line(model_->statusLine(), "menu-bar-status");
    if (auto processing = model_->processingLine()) line(*processing, "menu-bar-processing");
    menu_->addSeparator();
    item(tr("Open Kelvane"), "menu-bar-open", &MenuBarModel::openMainWindow);
    if (model_->showsWatchToggle()) item(model_->watchToggleTitle(), "menu-bar-watch", &MenuBarModel::toggleWatching);
    menu_->addSeparator();
    item(tr("Settings…"), "menu-bar-settings", &MenuBarModel::openSettings);
    item(tr("Quit Kelvane"), "menu-bar-quit", &MenuBarModel::quit);
}

}  // namespace kelvane
