/*
 * Builds and runs the windowed side of the program. runGui() creates the application object, then
 * a GuiShell within the main executor's lifetime, starts it and enters the Qt loop. The shell's
 * constructor installs the window hooks of the main-window state, registers factories for the
 * "main" and "about" scenes and creates the tray item; the first window opens in start(), after
 * the views are registered. Commands, tray and factories work on the objects that services_ refers
 * to, so the tray and the main windows are torn down before the shell's members go.
 */
#include "Kelvane/window/ui/GuiShell.h"
#include "KelvaneCore/services/DisplayLocale.h"

#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/drafts/DraftStore.h"
#include "Kelvane/localmodels/MLXClient.h"
#include "Kelvane/settingsstate/SettingsWindowState.h"
#include "Kelvane/ui/CloseKeys.h"
#include "Kelvane/ui/GuardedApplication.h"
#include "Kelvane/ui/WheelGuard.h"
#include "Kelvane/ui/QtMainExecutor.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/ui/ScreenFit.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "Kelvane/window/OnboardingPresenter.h"
#include "Kelvane/targets/StoreCatalog.h"
#include "Kelvane/window/WindowSession.h"
#include "Kelvane/window/ui/AboutWindow.h"
#include "Kelvane/window/ui/MainWindow.h"
#include "Kelvane/window/ui/MenuBarExtra.h"
#include "Kelvane/window/ui/VaultAutoLock.h"
#include "Kelvane/processing/LooseFileActivity.h"
#include "Kelvane/ui/PlainTexts.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "platform/system/SystemInfo.h"

#include <QApplication>
#include <QPointer>

#include <cstdlib>

namespace kelvane {

namespace {

// What a run without a store list names: nothing.
class NoStores final : public StoreCatalog {
public:
    std::vector<Store> projects() const override { return {}; }
    std::optional<std::string> smartSearchName(const std::string&) const override { return std::nullopt; }
};

// Commands that bring the application to the front use the shell's way unless given one.
AppActions activatingThrough(GuiShell& shell, AppActions actions) {
    // The lambda just stores the reference, so it can be made while the shell is still under
    // construction; it must not be called before the constructor ends.
    if (!actions.activate) actions.activate = [&shell] { shell.activate(); };
    return actions;
}

}  // namespace

// services_ is declared before commands_ and so is initialised first; commands_ takes its
// references from services_, not from the parameter that was moved from.
GuiShell::GuiShell(Services services, AppActions actions)
    : services_(std::move(services)),
      commands_(
          std::make_unique<WindowCommands>(WindowCommands::Services{services_.settings, services_.chat, services_.store,
                                                                    services_.onboarding, services_.scenes},
                                           activatingThrough(*this, std::move(actions)))) {
    MainViewState::Hooks hooks;
    hooks.keyWindow = [] { return static_cast<WindowHandle>(QApplication::activeWindow()); };
    // A frame is the window's frame geometry in logical pixels; where the desktop places
    // windows itself (Wayland) only the size takes effect.
    hooks.setFrame = [](WindowHandle handle, const WindowFrame& frame) {
        if (auto* window = MainWindow::fromHandle(handle)) {
            // resize() takes the size without the window's decoration while the given frame
            // includes it, so the difference is subtracted: a frame of 800 by 630 with a 30 pixel
            // title bar resizes to 800 by 600. move() does count the decoration and takes the
            // frame's corner as it is.
            const QSize decoration = window->frameGeometry().size() - window->geometry().size();
            const QRect placed = ScreenFit::restored(QRectF(frame.x, frame.y, frame.width, frame.height));
            window->resize(placed.width() - decoration.width(), placed.height() - decoration.height());
            window->move(placed.topLeft());
        }
    };
    hooks.frame = [](WindowHandle handle) -> std::optional<WindowFrame> {
        auto* window = MainWindow::fromHandle(handle);
        if (!window) return std::nullopt;
        // Includes the decoration, as setFrame expects, so a frame read here and set again does
        // not grow by a title bar.
        const QRect frame = window->frameGeometry();
        return WindowFrame{double(frame.x()), double(frame.y()), double(frame.width()), double(frame.height())};
    };
    hooks.after = [](std::chrono::milliseconds delay, Task task) {
        MainExecutor::shared().postAfter(delay, std::move(task));
    };
    ChatStore& chat = services_.chat;
    // An unknown id gives nullopt. The store is captured by reference and must stay alive until
    // the destructor replaces the hooks.
    hooks.sessionProject = [&chat](const std::string& id) -> std::optional<std::string> {
        for (const auto& session : chat.sessions())
            if (session.id == id) return session.projectId;
        return std::nullopt;
    };
    hooks.smartSearchProject = services_.smartSearchProject;
    MainViewState::install(std::move(hooks));

    static NoStores noStores;
    // These locals are references, so the lambdas below that capture them by reference reach the
    // objects themselves and stay valid after the constructor returns, for as long as those
    // objects live.
    WindowCommands& commands = *commands_;
    SceneRegistry& scenes = services_.scenes;
    WindowSession& session = services_.session ? *services_.session : WindowSession::shared();
    MainViewModel::Services view{
        services_.settings,   services_.stores ? *services_.stores : noStores,
        services_.chat,       services_.modelLoading ? *services_.modelLoading : ModelLoadIndicator::shared(),
        services_.onboarding, services_.settingsWindow ? *services_.settingsWindow : SettingsWindowState::shared()};
    view.openSettings = [&commands] { commands.showSettings(); };
    if (DraftStore* drafts = services_.drafts) {
        view.draftTitle = [drafts](const std::string& projectId, const std::string& draftId) {
            return drafts->draftTitle(projectId, draftId);
        };
        view.draftsChanged = &drafts->byProjectChanged;
    }
    // The factory holds its own copy of view, since the local one is gone by the time a window
    // opens. A scene value that holds no WindowTarget leaves target empty.
    scenes.setContent("main", [view, &commands, &scenes, &session](const SceneValue& value) -> QWidget* {
        std::optional<WindowTarget> target;
        if (auto* given = std::get_if<WindowTarget>(&value)) target = *given;
        return new MainWindow(view, target, commands, scenes, session);
    });
    SettingsStore& settings = services_.settings;
    scenes.setContent("about", [&settings](const SceneValue&) -> QWidget* { return new AboutWindow(settings); });

    static LooseFileActivity nothingWatched;
    MenuBarModel::Actions trayActions;
    trayActions.openMainWindow = [this] {
        // The current main window when it is still open, else a new one.
        if (auto* window = MainWindow::fromHandle(MainViewState::shared().window()))
            SceneRegistry::raise(window);
        else
            openFirstWindow();
    };
    trayActions.openSettings = [&commands] { commands.showSettings(); };
    trayActions.quit = [&commands] { commands.quit(); };
    tray_ = std::make_unique<MenuBarExtra>(settings, services_.looseFiles ? *services_.looseFiles : nothingWatched,
                                           std::move(trayActions), services_.trayAvailable);
}

GuiShell::~GuiShell() {
    // The tray goes first because its actions call into the shell. The main windows follow while
    // commands_, which they were given by reference, still exists; mainWindows() returns a
    // separate vector, so deleting does not disturb the loop. The empty hooks come last and
    // replace those that captured the chat store.
    tray_.reset();
    for (auto* window : mainWindows()) delete window;
    MainViewState::install({});
}

bool GuiShell::hasDisplay() {
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as missing: an empty DISPLAY with
        // QT_QPA_PLATFORM=offscreen still gives true, through the third name.
        if (value && *value) return true;
    }
    return false;
}

std::vector<MainWindow*> GuiShell::mainWindows() const {
    std::vector<MainWindow*> windows;
    for (auto* window : services_.scenes.windows("main"))
        if (auto* main = qobject_cast<MainWindow*>(window)) windows.push_back(main);
    return windows;
}

GuiShell::Services GuiShell::sharedServices(
    std::function<std::optional<std::string>(const std::string&)> smartSearchProject, StoreCatalog* stores,
    LooseFileActivity* looseFiles) {
    // Initialised by position, so the order must follow the fields of Services. session,
    // settingsWindow and modelLoading stay null, which makes the constructor pick the shared
    // instances.
    Services services{SettingsStore::standard(),
                      ChatStore::shared(),
                      KnowledgeBaseStore::shared(),
                      OnboardingPresenter::shared(),
                      SceneRegistry::shared(),
                      std::move(smartSearchProject),
                      stores};
    services.looseFiles = looseFiles;
    services.drafts = &DraftStore::shared();
    return services;
}

MainWindow* GuiShell::start(const std::function<void(GuiShell&)>& registerViews) {
    // A main window builds its content when it is made, and restoring the session makes the
    // other windows as the first one shows.
    if (registerViews) registerViews(*this);
    // Every sheet and window closes by Esc and Ctrl+W, whoever makes it.
    if (auto* application = QCoreApplication::instance()) {
        installCloseRule(*application);
        // Ctrl+Q quits from every window as from the main window's File menu.
        installQuitRule(*application, [commands = QPointer<WindowCommands>(commands_.get())] {
            // The rule is installed on the application, which outlives the shell in runGui(); once
            // commands_ is gone the QPointer is null and the key does nothing here.
            if (commands) commands->quit();
        });
        // No combo box, spin box or slider changes under a wheel turn meant for the page.
        installWheelRule(*application);
    }
    return openFirstWindow();
}

MainWindow* GuiShell::openFirstWindow() {
    return qobject_cast<MainWindow*>(services_.scenes.open("main"));
}

void GuiShell::activate() {
    // One of the program's windows has the focus: the program is in front already, and the
    // window it just opened or raised keeps it.
    if (QApplication::activeWindow()) return;
    auto windows = mainWindows();
    MainViewState& current = MainViewState::shared();
    for (auto* window : windows) {
        // Compared by address, not by content: when the current state belongs to none of the open
        // main windows, the last one is raised instead.
        if (&window->state() == &current) {
            SceneRegistry::raise(window);
            return;
        }
    }
    if (!windows.empty()) {
        SceneRegistry::raise(windows.back());
        return;
    }
    // Reached without a main window, for example with just the About window open. The type test
    // passes over popups and tool tips, which are top-level widgets too.
    for (auto* window : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = window->windowType();
        if (window->isVisible() && (type == Qt::Window || type == Qt::Dialog)) {
            SceneRegistry::raise(window);
            return;
        }
    }
}

void GuiShell::handleForwardedStart(const std::vector<std::string>& arguments) {
    auto windows = mainWindows();
    if (!arguments.empty()) {
        if (windows.empty()) openFirstWindow();
        return;
    }
    if (windows.empty()) {
        openFirstWindow();
        return;
    }
    // The current main window is the key one, else the one active last.
    MainViewState& current = MainViewState::shared();
    for (auto* window : windows) {
        if (&window->state() == &current) {
            SceneRegistry::raise(window);
            return;
        }
    }
    // The list cannot be empty here, so back() is valid.
    SceneRegistry::raise(windows.back());
}

int runGui(int& argc, char** argv, AppActions actions,
           std::function<std::optional<std::string>(const std::string&)> smartSearchProject,
           std::function<void(GuiShell&)> registerViews, std::function<void(GuiShell&)> started, StoreCatalog* stores,
           LooseFileActivity* looseFiles) {
    GuardedApplication app(argc, argv);
    // Comes after the application object because constructing it on Unix adopts the environment's
    // C locale, which would undo a choice made earlier.
    platform::SystemInfo::keepCNumbersAndTimes();
    displayLocale::install();
    QApplication::setApplicationName("Kelvane");
    QApplication::setApplicationDisplayName("Kelvane");
    // The loop would otherwise end with the last window, leaving no run that lives in the tray;
    // quitting has to be asked for explicitly.
    QApplication::setQuitOnLastWindowClosed(false);
    installPlainTexts(app);
    watchApplicationActivation(app);
    int code = 0;
    {
        // The Qt loop's thread is the main executor's: its work is posted into the loop.
        QtMainExecutor mainExecutor;
        // Declared after the executor and so destroyed before it, and both before app: the shell
        // deletes its windows while the executor and the QApplication still exist.
        GuiShell shell(GuiShell::sharedServices(std::move(smartSearchProject), stores, looseFiles), std::move(actions));
        shell.start(registerViews);
        if (started) started(shell);
        code = QApplication::exec();
        // Windows still open when the loop ends are closed here, while the shell and its commands
        // exist for their close handling.
        for (auto* window : QApplication::topLevelWidgets()) window->close();
    }
    return code;
}

}  // namespace kelvane
