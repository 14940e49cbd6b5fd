// What the kelvane program joins up, in one place for the program, its tests and the
// screens: the start-up steps every run needs, the tables of what the launch sequence, the
// openers and the quit path reach (`serve` and the window), and the views, sheets, scenes
// and settings pages the windows ask for by name.
#pragma once

#include "Kelvane/shelllib/AppDelegate.h"

#include <functional>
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
//! opened; then `failure`, when given, holds the sentence shown to the user), the chat's and
//! drafts' hooks into the manager, the form read-out, where new chats show and the store
//! windows' deliveries: what `serve` and the window both need.
bool prepare(std::string* failure = nullptr);

//! The end of every run: the API server stopped, the request log's last rows written, then the
//! database closed (its -wal emptied).
void closeDown();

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

//! What steers a windowed run from outside `runWindow`.
struct WindowRun {
    //! Once the windows start: stop signals end the run through `endLoop` (before the launch)
    //! or the delegate's held quit (after it).
    std::function<void(AppDelegate& delegate, Task endLoop)> watchStops;
    //! Once the first window is open, before the launch sequence (which may ask the user).
    std::function<void(GuiShell& shell)> opened;
    //! Once the launch ran: other starts of the program are answered from here on.
    std::function<void(AppDelegate& delegate)> listen;
    //! On the main thread once the launch ran, inside the loop: what drives the windows.
    std::function<void(GuiShell& shell, AppDelegate& delegate)> launched;
};

//! The windowed program: the services and hooks of `serve` with the window's parts, every
//! view registered, the first main window, the launch sequence, then the Qt loop until it
//! ends; then the database is closed. Once per process (`prepare` first). Returns the exit code.
int runWindow(int& argc, char** argv, const std::vector<std::string>& launchArguments, WindowRun run = {});

//! The windows of the run `runWindow` runs, while its loop runs (main thread only); else none.
GuiShell* windows();

}  // namespace program
}  // namespace kelvane
