// The windows of a GUI run: it installs the main-window state's window functions, gives the
// "main" scene its window, opens the first main window and handles later starts that another
// invocation forwards. runGui() wraps it in the QApplication of the program.
#pragma once

#include "Kelvane/window/ui/WindowCommands.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class LooseFileActivity;
class MainWindow;
class MenuBarExtra;
class ModelLoadIndicator;
class SettingsWindowState;
class DraftStore;
class StoreCatalog;
class WindowSession;

class GuiShell {
public:
    struct Services {
        SettingsStore& settings;
        ChatStore& chat;
        KnowledgeBaseStore& store;
        OnboardingPresenter& onboarding;
        SceneRegistry& scenes;
        //! The store of a smart search (the knowledge-base manager's), none when unknown.
        std::function<std::optional<std::string>(const std::string&)> smartSearchProject;
        //! What the main views name and watch; none: no stores, the shared session, settings
        //! window state and model-loading flag.
        StoreCatalog* stores = nullptr;
        WindowSession* session = nullptr;
        SettingsWindowState* settingsWindow = nullptr;
        ModelLoadIndicator* modelLoading = nullptr;
        //! The watched folder and the files being processed; none: nothing of either.
        LooseFileActivity* looseFiles = nullptr;
        //! Whether the desktop has a tray; none: Qt's answer.
        std::function<bool()> trayAvailable{};
        //! The drafts a selected draft's title comes from; none: every draft is "Document in progress".
        DraftStore* drafts = nullptr;
    };
    GuiShell(Services services, AppActions actions);
    ~GuiShell();
    GuiShell(const GuiShell&) = delete;
    GuiShell& operator=(const GuiShell&) = delete;

    //! Whether there is a display to open windows on ($WAYLAND_DISPLAY, $DISPLAY or a chosen
    //! Qt platform).
    static bool hasDisplay();

    //! The application's shared services, as the program's run gives them.
    static Services sharedServices(std::function<std::optional<std::string>(const std::string&)> smartSearchProject,
                                   StoreCatalog* stores, LooseFileActivity* looseFiles);

    //! The start of the windows: `registerViews` first, so that no window is built before
    //! the views it asks for are there, then the first main window (which restores the
    //! saved window session).
    MainWindow* start(const std::function<void(GuiShell&)>& registerViews);
    //! The first main window, opened without a target.
    MainWindow* openFirstWindow();
    //! Another start of the program, forwarded here: without arguments it raises the current
    //! main window (or opens one); with a link or file it opens a main window only when none
    //! is open. The link or file itself is for whoever handles it.
    void handleForwardedStart(const std::vector<std::string>& arguments);

    WindowCommands& commands() { return *commands_; }
    //! Brings the program to the front: while none of its windows has the focus, raises the
    //! current main window (else the last main window, else another open window).
    void activate();
    std::vector<MainWindow*> mainWindows() const;
    //! The tray icon and its menu.
    MenuBarExtra& menuBarExtra() { return *tray_; }

private:
    Services services_;
    std::unique_ptr<WindowCommands> commands_;
    std::unique_ptr<MenuBarExtra> tray_;
};

//! The GUI run of the program: a QApplication on this thread, the main executor forwarded
//! into its loop, the application's shared services, the windows started with
//! `registerViews` (GuiShell::start); `started` runs once the first window is open, before
//! the loop (the launch sequence); `stores` is what the main windows name. Returns the exit
//! code.
int runGui(int& argc, char** argv, AppActions actions,
           std::function<std::optional<std::string>(const std::string&)> smartSearchProject,
           std::function<void(GuiShell&)> registerViews, std::function<void(GuiShell&)> started = {},
           StoreCatalog* stores = nullptr, LooseFileActivity* looseFiles = nullptr);

}  // namespace kelvane
