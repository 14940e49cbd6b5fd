#include "Kelvane/window/ui/GuiShell.h"

#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/ui/QtMainExecutor.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/window/MainViewState.h"
#include "Kelvane/window/OnboardingPresenter.h"
#include "Kelvane/window/ui/MainWindow.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QApplication>

#include <cstdlib>

namespace kelvane {

namespace {

// Commands that bring the application to the front use the shell's way unless given one.
AppActions activatingThrough(GuiShell& shell, AppActions actions) {
    if (!actions.activate) actions.activate = [&shell] { shell.activate(); };
    return actions;
}

}  // namespace

GuiShell::GuiShell(Services services, AppActions actions)
    : services_(std::move(services)),
      commands_(
          std::make_unique<WindowCommands>(WindowCommands::Services{services_.settings, services_.chat, services_.store,
                                                                    services_.onboarding, services_.scenes},
                                           activatingThrough(*this, std::move(actions)))) {
    MainViewState::Hooks hooks;
    hooks.keyWindow = [] { return static_cast<WindowHandle>(QApplication::activeWindow()); };
    hooks.setFrame = [](WindowHandle handle, const WindowFrame& frame) {
        if (auto* window = MainWindow::fromHandle(handle))
            window->setGeometry(static_cast<int>(frame.x), static_cast<int>(frame.y), static_cast<int>(frame.width),
                                static_cast<int>(frame.height));
    };
    hooks.after = [](std::chrono::milliseconds delay, Task task) {
        MainExecutor::shared().postAfter(delay, std::move(task));
    };
    ChatStore& chat = services_.chat;
    hooks.sessionProject = [&chat](const std::string& id) -> std::optional<std::string> {
        for (const auto& session : chat.sessions())
            if (session.id == id) return session.projectId;
        return std::nullopt;
    };
    hooks.smartSearchProject = services_.smartSearchProject;
    MainViewState::install(std::move(hooks));

    SettingsStore& settings = services_.settings;
    WindowCommands& commands = *commands_;
    SceneRegistry& scenes = services_.scenes;
    scenes.setContent("main", [&settings, &commands, &scenes](const SceneValue& value) -> QWidget* {
        std::optional<WindowTarget> target;
        if (auto* given = std::get_if<WindowTarget>(&value)) target = *given;
        return new MainWindow(settings, target, commands, scenes);
    });
}

GuiShell::~GuiShell() {
    for (auto* window : mainWindows()) delete window;
    MainViewState::install({});
}

bool GuiShell::hasDisplay() {
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(name);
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
        if (&window->state() == &current) {
            SceneRegistry::raise(window);
            return;
        }
    }
    if (!windows.empty()) {
        SceneRegistry::raise(windows.back());
        return;
    }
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
    SceneRegistry::raise(windows.back());
}

int runGui(int& argc, char** argv, AppActions actions,
           std::function<std::optional<std::string>(const std::string&)> smartSearchProject,
           std::function<void(GuiShell&)> started) {
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kelvane");
    QApplication::setApplicationDisplayName("Kelvane");
    QApplication::setQuitOnLastWindowClosed(false);
    int code = 0;
    {
        // The Qt loop's thread is the main executor's: its work is posted into the loop.
        QtMainExecutor mainExecutor;
        GuiShell shell({SettingsStore::standard(), ChatStore::shared(), KnowledgeBaseStore::shared(),
                        OnboardingPresenter::shared(), SceneRegistry::shared(), std::move(smartSearchProject)},
                       std::move(actions));
        shell.openFirstWindow();
        if (started) started(shell);
        code = QApplication::exec();
        for (auto* window : QApplication::topLevelWidgets()) window->close();
    }
    return code;
}

}  // namespace kelvane
