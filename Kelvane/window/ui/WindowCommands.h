// The commands of the menu bar every main window carries: File (New Window, New Chat,
// Settings…, Quit Kelvane) and Help (Kelvane Help, API Documentation, Contact Developer…,
// Check for Updates…, Setup Assistant…, About Kelvane). They act on the current main window
// (MainViewState::shared()). What belongs to the application's run (quitting, the update
// check, bringing the application to the front) comes in as actions.
#pragma once

#include "Kelvane/shelllib/UpdaterService.h"
#include "Kelvane/ui/KeyedTask.h"
#include "Kelvane/ui/SettingBinding.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>

class QMainWindow;

namespace kelvane {

class ChatStore;
class KnowledgeBaseStore;
class OnboardingPresenter;
class SceneRegistry;
class SettingsStore;

struct AppActions {
    std::function<void()> activate;
    std::function<void()> quit;
    //! The update check itself (UpdaterService::check); it blocks, so it runs off the GUI
    //! thread. Unset: "Check for Updates…" does nothing.
    std::function<UpdaterService::Result()> checkForUpdates;
    std::function<void(const QUrl&)> openURL;
    std::function<void(const std::string& to, const std::string& subject)> composeMail;

    //! The desktop's: the browser, the mail program, QApplication's quit. The shell brings
    //! the program to the front itself.
    static AppActions desktop();
};

class WindowCommands final : public QObject {
    Q_OBJECT
public:
    struct Services {
        SettingsStore& settings;
        ChatStore& chat;
        KnowledgeBaseStore& store;
        OnboardingPresenter& onboarding;
        SceneRegistry& scenes;
    };
    WindowCommands(Services services, AppActions actions, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(WindowCommands)

    void newWindow();
    void newChat();
    void showSettings();
    void quit();
    void help();
    void showAPIDocumentation();
    void contactDeveloper();
    //! Runs the check off the GUI thread and shows its result in an alert; the item is off
    //! while a check runs.
    void checkForUpdates();
    bool isCheckingForUpdates() const { return updateCheck_.currentKey().has_value(); }
    void setupAssistant();
    void showAbout();

    //! The product's web site; none when the setting is empty or no web address.
    std::optional<QUrl> helpURL() const;
    //! The support address; none when the setting is empty or no mail address.
    std::optional<std::string> supportAddress() const;

    //! Puts the File and Help menus into a window's menu bar.
    void installMenus(QMainWindow& window);

Q_SIGNALS:
    void addressesChanged();
    void updateCheckChanged();

private:
    void activate();
    Services services_;
    AppActions actions_;
    void showUpdateResult(const UpdaterService::Result& result);
    KeyedTask defaultStore_;
    KeyedTask updateCheck_;
    SettingBinding productSite_;
    SettingBinding supportAddress_;
};

}  // namespace kelvane
