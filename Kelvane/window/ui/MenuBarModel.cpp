/*
 * Words the tray menu's entries from the live watching activity and carries out its commands.
 * Nothing is cached: changed() tells the menu to ask for everything again.
 */
#include "Kelvane/window/ui/MenuBarModel.h"

#include "Kelvane/processing/LooseFileActivity.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "Kelvane/ui/Plural.h"
#include "Kelvane/ui/ShownName.h"

#include <filesystem>

namespace kelvane {

MenuBarModel::MenuBarModel(SettingsStore& settings, LooseFileActivity& activity, Actions actions, QObject* parent)
    : QObject(parent), settings_(settings), activity_(activity), actions_(std::move(actions)) {
    activityConnection_ = ScopedConnection(activity_.changed, [this] { Q_EMIT changed(); });
}

QString MenuBarModel::statusLine() const {
    auto path = activity_.folderDisplayPath();
    if (activity_.isWatching() && path) {
        std::filesystem::path folder(*path);
        std::string last = folder.filename().string();
        // A path ending in a slash has an empty filename: "/home/docs/Scans/" gives "", and its
        // parent path "/home/docs/Scans" then gives "Scans".
        if (last.empty()) last = folder.parent_path().filename().string();
        return tr("Watching \"%1\"").arg(shownName(last));
    }
    return tr("Folder watching is off");
}

std::optional<QString> MenuBarModel::processingLine() const {
    const int count = activity_.activeCount();
    // None rather than "0 files", so the menu can leave the line out.
    if (count < 1) return std::nullopt;
    return tr("%1 processing…").arg(counted(count, tr("file"), tr("files")));
}

bool MenuBarModel::showsWatchToggle() const {
    return activity_.hasChosenFolder();
}

QString MenuBarModel::watchToggleTitle() const {
    return activity_.isWatching() ? tr("Pause Folder Watching") : tr("Resume Folder Watching");
}

void MenuBarModel::openMainWindow() {
    // Each action may be empty, in which case the command does nothing.
    if (actions_.openMainWindow) actions_.openMainWindow();
}

void MenuBarModel::toggleWatching() {
    // Read once up front, so the stored value and the call below agree even if storing the setting
    // affects the activity.
    const bool watching = activity_.isWatching();
    settings_.set(SettingsKeys::watchFolderEnabled, !watching);
    if (watching)
        activity_.stopWatching();
    else
        activity_.startWatching();
    // Emitted here as well, so the menu is refreshed even if the activity reports nothing; a
    // second signal merely rebuilds it again.
    Q_EMIT changed();
}

void MenuBarModel::openSettings() {
    if (actions_.openSettings) actions_.openSettings();
}

void MenuBarModel::quit() {
    if (actions_.quit) actions_.quit();
}

}  // namespace kelvane
