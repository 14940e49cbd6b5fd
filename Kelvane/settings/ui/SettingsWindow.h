// The settings window: the page list, the selected page (each built the first time it is
// shown, in a scroll area), the chat explanation drawer behind a divider and the toolbar
// button that opens and closes it. One window while the scene is open; closing it deletes
// it, so its transient state starts afresh, while the shared window state keeps the page
// and the drawer. A new highlight scrolls its control to the centre 0.08 s later.
#pragma once

#include "Kelvane/chat/ui/ChatFlowDrawer.h"
#include "Kelvane/settingsstate/SettingsTab.h"
#include "Kelvane/settings/ui/LanguageModelPageModel.h"
#include "Kelvane/ui/ScopedConnection.h"
#include "content/defaults/AppLanguage.h"

#include <QMainWindow>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QLabel;
class QListView;
class QScrollArea;
class QStackedWidget;

namespace kelvane {

class SceneRegistry;
class SettingsPageRegistry;
class SettingsSidebarModel;
class SettingsStore;
class SettingsViewState;
class SettingsWindowState;
class UpdaterService;

class SettingsWindow final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsWindow)

public:
    static constexpr int smallestWidthWithDrawer = 1121;
    static constexpr int smallestWidth = 760;
    static constexpr int smallestHeight = 520;
    static constexpr int largestWidth = 1500;
    static constexpr int largestHeight = 1200;
    static constexpr int firstWidthWithDrawer = 1220;
    //! Wide enough for the widest page, Document Types with its five columns, to show whole.
    static constexpr int firstWidth = 1080;
    static constexpr int firstHeight = 620;
    static constexpr int sidebarMinimum = 200;
    static constexpr int sidebarFirst = 220;
    static constexpr int sidebarMaximum = 260;
    static constexpr std::chrono::milliseconds scrollDelay{80};

    struct Services {
        SettingsStore& settings;
        SettingsWindowState& state;
        UpdaterService* updater = nullptr;
        ChatFlowDrawer::Hooks drawerHooks{};
        std::function<LanguageModelPageModel::Services()> languageModel = &LanguageModelPageModel::standardServices;
        //! The pages other areas add (the shared registry when none).
        SettingsPageRegistry* pages = nullptr;
        std::function<AppLanguage()> language = &AppLanguage::current;
    };

    explicit SettingsWindow(Services services, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    //! Makes this window the "settings" scene's content.
    static void registerScene(SceneRegistry& scenes, Services services);

    SettingsViewState& view() { return *view_; }
    QListView* sidebar() const { return sidebar_; }
    QStackedWidget* pages() const { return stack_; }
    ChatFlowDrawer* drawer() const { return drawer_; }
    //! The line above the page that tells a change the settings did not keep.
    QLabel* notSaved() const { return notSaved_; }
    QAction* flowToggle() const { return flowToggle_; }
    //! The page's scroll area once it was shown.
    QScrollArea* page(SettingsTab tab) const;
    //! Runs when the window closes.
    void onClose(std::function<void()> hook);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showTab(SettingsTab tab);
    QWidget* makePage(SettingsTab tab);
    void applySizeLimits();
    void drawerChanged();
    void highlightChanged();
    void scrollTo(SettingsHighlight target);
    void sidebarSelectionChanged();

    Services services_;
    std::unique_ptr<SettingsViewState> view_;
    SettingsSidebarModel* sidebarModel_;
    QListView* sidebar_;
    QStackedWidget* stack_;
    QLabel* notSaved_;
    QWidget* drawerDivider_;
    ChatFlowDrawer* drawer_;
    QAction* flowToggle_;
    std::map<SettingsTab, QScrollArea*> built_;
    std::vector<std::function<void()>> closeHooks_;
    std::optional<SettingsHighlight> observedHighlight_;
    bool shownOnce_ = false;
    ScopedConnection tabConnection_;
    ScopedConnection drawerConnection_;
    ScopedConnection highlightConnection_;
};

}  // namespace kelvane
