// What the kelvane program joins up, in one place for the program, its tests and the
// screens: the start-up steps every run needs, the tables of what the launch sequence, the
// openers and the quit path reach (`serve` and the window), and the views, sheets, scenes
// and settings pages the windows ask for by name.
#pragma once

#include "Kelvane/shelllib/AppDelegate.h"

#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class GuiShell;
class UpdaterService;

namespace program {

//! The hooks every run fills before anything else: the core library's services, the model
//! clients, the loose-file processor, the field readings, the analysis, the deadlines and
//! the cloud's stored files.
void installHooks();

//! The launch defaults, the open database (false, after reporting it, when it cannot be
//! opened) and the chat's and drafts' hooks into the manager.
bool prepare();

//! What the launch sequence, the openers and the quit path reach without a window (`serve`).
//! `launchArguments` must outlive the delegate.
AppDelegate::Services services(const std::vector<std::string>& launchArguments);
//! `services` with the window's parts, which reach the windows through `windows` while it
//! is set; both arguments must outlive the delegate.
AppDelegate::Services windowServices(const std::vector<std::string>& launchArguments, GuiShell*& windows);

//! The store of a smart search, for the windows' state.
std::optional<std::string> smartSearchProject(const std::string& id);

//! Every view, sheet, scene and settings page the windows ask for; once per process, before
//! the first window opens. Main thread.
void registerViews(AppDelegate& delegate, UpdaterService* updater);

}  // namespace program
}  // namespace kelvane
