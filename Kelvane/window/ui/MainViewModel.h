// The rules of one main window's frame: its title and subtitle, which bars show, the mode
// buttons, the sidebar toggle, the model chip (read anew whenever one of the model settings
// changes), the first-run assistant (only in the window whose state is the shared one) and
// the close rule of a window scoped to a store that is gone. QtCore only.
#pragma once

#include "Kelvane/ui/ScopedConnection.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "KelvaneCore/services/Signal.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace kelvane {

class ChatStore;
class ModelLoadIndicator;
class OnboardingPresenter;
class SettingsStore;
class SettingsWindowState;
class StoreCatalog;

class MainViewModel final : public QObject {
    Q_OBJECT
public:
    struct Services {
        SettingsStore& settings;
        StoreCatalog& stores;
        ChatStore& chat;
        ModelLoadIndicator& modelLoading;
        OnboardingPresenter& onboarding;
        SettingsWindowState& settingsWindow;
        //! The title of a store's draft; none until drafts are listed by store.
        std::function<std::optional<std::string>(const std::string& projectId, const std::string& draftId)>
            draftTitle{};
        //! Emitted with a store id whenever its drafts are listed anew; none: titles are read
        //! when the selection changes only.
        Signal<std::string>* draftsChanged = nullptr;
        //! Opens the settings window and brings the program to the front.
        std::function<void()> openSettings{};
    };
    MainViewModel(Services services, MainViewState& state, QObject* parent = nullptr);
    Q_DISABLE_COPY_MOVE(MainViewModel)

    MainViewState& state() { return state_; }

    //! The chat mode whenever the window is scoped to a store, else the chosen mode.
    MainTab effectiveTab() const;
    bool isScoped() const { return state_.scopeProjectId().has_value(); }
    QString windowTitle() const;
    QString windowSubtitle() const;
    //! The one title line of this desktop: the store's name and the subtitle, joined by " — ",
    //! without the program's name, which the window manager adds.
    QString titleLine() const;
    //! "chat-area" or "processing": the registered view the content area shows.
    QString contentName() const;

    bool showsLoadingBanner() const { return loading_; }
    bool showsModeButtons() const { return !isScoped(); }
    bool showsSidebarToggle() const { return effectiveTab() == MainTab::chat; }
    bool showsMintStrip() const { return effectiveTab() == MainTab::chat; }
    //! The mode button is the chosen mode (the stored one, not the effective one).
    bool isSelected(MainTab tab) const { return state_.selectedTab() == tab; }
    QString sidebarToggleHelp() const;

    //! The model chip, from a fresh snapshot of the settings.
    struct Chip {
        std::string symbol;  // "eye" or "eye.slash"
        QString text;
        bool operator==(const Chip&) const = default;
    };
    Chip modelChip() const;

    //! Whether this window shows the first-run assistant.
    bool showsOnboarding() const;
    void completeOnboarding();
    //! The sheet closed without completing: it is no longer presented.
    void dismissOnboarding();

    void selectTab(MainTab tab);
    void toggleSidebar();
    //! Opens the settings on the language-model page.
    void openModelSettings();

Q_SIGNALS:
    //! Title, subtitle, bars or content changed.
    void frameChanged();
    void loadingChanged(bool loading);
    void modelChipChanged();
    void onboardingChanged();
    //! The store of this scoped window is gone: the window closes.
    void closeRequested();

private:
    void projectsChanged();
    Services services_;
    MainViewState& state_;
    bool loading_;
    ScopedConnection tabConnection_;
    ScopedConnection selectionConnection_;
    ScopedConnection scopeConnection_;
    ScopedConnection sidebarConnection_;
    ScopedConnection activeConnection_;
    ScopedConnection projectsConnection_;
    ScopedConnection searchesConnection_;
    ScopedConnection sessionsConnection_;
    ScopedConnection loadingConnection_;
    ScopedConnection settingsConnection_;
    ScopedConnection onboardingConnection_;
    ScopedConnection draftsConnection_;
};

}  // namespace kelvane
