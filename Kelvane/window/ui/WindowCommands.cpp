/*
 * Carries out the menu commands of the main windows. installMenus() gives a window its menu bar
 * and connects the items to the methods here, which open scenes, start chats or call the functions
 * in actions_. Two address settings decide whether the help and contact items are enabled, and a
 * running update check disables its own item. The signals addressesChanged and updateCheckChanged
 * keep the menus of all windows in step.
 */
#include "Kelvane/window/ui/WindowCommands.h"

#include "Kelvane/chat/ChatStore.h"
#include "Kelvane/ui/KeyMap.h"
#include "Kelvane/ui/SceneRegistry.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "Kelvane/window/OnboardingPresenter.h"
#include "Kelvane/window/ui/UpdateResultDialog.h"
#include "KelvaneCore/services/CoreIdentity.h"
#include "KelvaneCore/services/MailComposer.h"
#include "KelvaneCore/services/SettingsKeys.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QMainWindow>
#include <QMenuBar>
#include <QPointer>

namespace kelvane {

// Leaves activate and checkForUpdates empty for the caller to fill in. The commands test each
// function before use, so an unset one makes its command do nothing.
AppActions AppActions::desktop() {
    AppActions actions;  // activate: the shell's own; the update check: the program's updater
    actions.quit = [] { QApplication::quit(); };
    actions.openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    actions.composeMail = [](const std::string& to, const std::string& subject) {
        MailComposer::openDraft(to, subject, "");
    };
    return actions;
}

WindowCommands::WindowCommands(Services services, AppActions actions, QObject* parent)
    : QObject(parent),
      services_(services),
      actions_(std::move(actions)),
      productSite_(services.settings, std::string(SettingsKeys::productWebsiteURL), "", this),
      supportAddress_(services.settings, std::string(SettingsKeys::supportEmailAddress), "", this) {
    // Both settings raise the same signal, and its listeners evaluate both addresses again.
    connect(&productSite_, &SettingBinding::changed, this, &WindowCommands::addressesChanged);
    connect(&supportAddress_, &SettingBinding::changed, this, &WindowCommands::addressesChanged);
}

void WindowCommands::activate() {
    // Calling an empty std::function throws, hence the test.
    if (actions_.activate) actions_.activate();
}

// The new window starts with a copy of the current target. Only the id is replaced, so that the
// two windows do not share one.
void WindowCommands::newWindow() {
    WindowTarget target = MainViewState::shared().currentTarget();
    target.id = makeWindowId();
    services_.scenes.open("main", target);
    activate();
}

// Shows the chat tab first. With an active project the session starts at once; otherwise the
// default store must be looked up, and the session follows when the answer arrives.
void WindowCommands::newChat() {
    MainViewState& state = MainViewState::shared();
    state.setSelectedTab(MainViewState::Tab::chat);
    if (auto projectId = state.activeProjectId()) {
        services_.chat.newSession(*projectId, std::nullopt, true);
    } else {
        // The database is asked off the GUI thread; when it cannot name a store nothing happens.
        KnowledgeBaseStore& store = services_.store;
        // The callbacks hold references to the store and the chat service rather than to this
        // object, so both services must outlive the lookup.
        ChatStore& chat = services_.chat;
        defaultStore_.run(
            "default-store", [&store] { return store.defaultProjectId(); },
            [&chat](std::string projectId) { chat.newSession(projectId, std::nullopt, true); });
    }
    // Does not wait for the lookup: without an active project the program comes forward before the
    // session exists.
    activate();
}

void WindowCommands::showSettings() {
    services_.scenes.open("settings");
}

void WindowCommands::quit() {
    if (actions_.quit) actions_.quit();
}

// Accepts only a strictly valid http or https address with a host. QUrl lowercases the scheme, so
// "HTTPS" passes too, while "ftp", a bare word without a scheme or a blank setting gives nullopt.
std::optional<QUrl> WindowCommands::helpURL() const {
    QString text = productSite_.text().trimmed();
    if (text.isEmpty()) return std::nullopt;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != "https" && url.scheme() != "http") || url.host().isEmpty())
        return std::nullopt;
    return url;
}

std::optional<std::string> WindowCommands::supportAddress() const {
    return MailComposer::emailAddress(supportAddress_.text().trimmed().toStdString());
}

void WindowCommands::help() {
    // The address is read again at the click, and openURL is tested here because the menu item's
    // state depends on the address alone.
    if (auto url = helpURL(); url && actions_.openURL) actions_.openURL(*url);
}

void WindowCommands::showAPIDocumentation() {
    services_.scenes.open("api-docs");
}

void WindowCommands::contactDeveloper() {
    if (auto address = supportAddress(); address && actions_.composeMail)
        actions_.composeMail(*address, CoreIdentity::displayName());
}

// Runs one check at a time; a call during a running check is ignored. A result and an exception
// both end in a dialog, the exception as a failed outcome with a general text.
void WindowCommands::checkForUpdates() {
    if (!actions_.checkForUpdates || isCheckingForUpdates()) return;
    // The work takes its own copy of the function, so it does not reach into this object while it
    // runs.
    updateCheck_.run(
        "update-check", [check = actions_.checkForUpdates] { return check(); },
        [this](UpdaterService::Result result) {
            // Comes before the signal, because the listeners ask isCheckingForUpdates() as soon as
            // it fires.
            updateCheck_.cancel();
            Q_EMIT updateCheckChanged();
            showUpdateResult(result);
        },
        [this](std::exception_ptr) {
            updateCheck_.cancel();
            Q_EMIT updateCheckChanged();
            showUpdateResult({UpdaterService::Outcome::failed, tr("The update check failed.").toStdString()});
        });
    // Sent after the start, so the menu items see the running check and turn themselves off.
    Q_EMIT updateCheckChanged();
}

// The box is shown without blocking and deletes itself on closing. With no active window the
// parent is null and it stands alone.
void WindowCommands::showUpdateResult(const UpdaterService::Result& result) {
    QMessageBox* dialog = makeUpdateResultDialog(result, QApplication::activeWindow());
    dialog->show();
    SceneRegistry::raise(dialog);
}

void WindowCommands::setupAssistant() {
    services_.onboarding.setPresented(true);
    activate();
}

void WindowCommands::showAbout() {
    services_.scenes.open("about");
    activate();
}

// Called per window: each gets its own actions, but all of them trigger this one object. Closing
// is the exception and acts on the window passed in.
void WindowCommands::installMenus(QMainWindow& window) {
    QMenuBar* bar = window.menuBar();
    bar->setObjectName("menu-bar");
    auto item = [this](QMenu* menu, const QString& name, const QString& title, const QKeySequence& keys,
                       void (WindowCommands::*command)()) {
        auto* action = menu->addAction(title);
        action->setObjectName(name);
        // The help menu's items pass an empty sequence and get no shortcut.
        if (!keys.isEmpty()) action->setShortcut(keys);
        connect(action, &QAction::triggered, this, command);
        return action;
    };
    using M = KeyMap::Modifier;

    QMenu* file = bar->addMenu(tr("File"));
    file->setObjectName("menu-file");
    item(file, "new-window", tr("New Window"), KeyMap::shortcut({M::command}, Qt::Key_N), &WindowCommands::newWindow);
    item(file, "new-chat", tr("New Chat"), KeyMap::shortcut({M::control, M::command}, Qt::Key_C),
         &WindowCommands::newChat);
    // Closes this window as its title bar's button does: the last one quits unless the tray
    // keeps the program.
    auto* closeAction = file->addAction(tr("Close Window"));
    closeAction->setObjectName("close-window");
    closeAction->setShortcut(KeyMap::shortcut({M::command}, Qt::Key_W));
    // The QPointer turns null when the window is destroyed, so the action cannot close a dead one.
    QPointer<QMainWindow> owner(&window);
    connect(closeAction, &QAction::triggered, &window, [owner] {
        if (owner) owner->close();
    });
    file->addSeparator();
    item(file, "settings", tr("Settings…"), KeyMap::shortcut({M::command}, Qt::Key_Comma),
         &WindowCommands::showSettings);
    file->addSeparator();
    auto* quitAction =
        item(file, "quit", tr("Quit Kelvane"), KeyMap::shortcut({M::command}, Qt::Key_Q), &WindowCommands::quit);
    // On macOS this role moves the item into the application menu.
    quitAction->setMenuRole(QAction::QuitRole);

    QMenu* helpMenu = bar->addMenu(tr("Help"));
    helpMenu->setObjectName("menu-help");
    auto* helpAction = item(helpMenu, "kelvane-help", tr("Kelvane Help"), {}, &WindowCommands::help);
    item(helpMenu, "api-documentation", tr("API Documentation"), {}, &WindowCommands::showAPIDocumentation);
    helpMenu->addSeparator();
    auto* contactAction =
        item(helpMenu, "contact-developer", tr("Contact Developer…"), {}, &WindowCommands::contactDeveloper);
    helpMenu->addSeparator();
    auto* updateAction =
        item(helpMenu, "check-for-updates", tr("Check for Updates…"), {}, &WindowCommands::checkForUpdates);
    item(helpMenu, "setup-assistant", tr("Setup Assistant…"), {}, &WindowCommands::setupAssistant);
    helpMenu->addSeparator();
    item(helpMenu, "about", tr("About Kelvane"), {}, &WindowCommands::showAbout);

    // Called once for the starting state and then at each address change.
    auto follow = [this, helpAction, contactAction] {
        helpAction->setEnabled(helpURL().has_value());
        contactAction->setEnabled(supportAddress().has_value());
    };
    follow();
    // With helpAction as context the connection ends when this window's menu is destroyed, so the
    // captured action pointers are not used afterwards.
    connect(this, &WindowCommands::addressesChanged, helpAction, follow);
    // A window opened during a check starts with the item disabled, since the signal for its start
    // has already passed.
    updateAction->setEnabled(!isCheckingForUpdates());
    connect(this, &WindowCommands::updateCheckChanged, updateAction,
            [this, updateAction] { updateAction->setEnabled(!isCheckingForUpdates()); });
}

}  // namespace kelvane
