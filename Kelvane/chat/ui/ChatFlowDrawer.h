// The chat explanation drawer: six numbered steps from adding a document to reading an
// answer, whose linked words ("kv-settings://" and a target) jump to the setting that shapes
// each step. It keeps no state of its own: everything goes through the settings window's
// shared state. 360 px wide, with its own close button.
#pragma once

#include "Kelvane/settingsstate/SettingsHighlight.h"
#include "Kelvane/ui/ScopedConnection.h"

#include <QPushButton>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QScrollArea;

namespace kelvane {

class SettingsHighlightFrame;
class SettingsWindowState;

class ChatFlowDrawer final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatFlowDrawer)

public:
    static constexpr int drawerWidth = 360;
    static constexpr std::chrono::milliseconds scrollDelay{80};

    struct Step {
        SettingsHighlight id;
        int number;
        std::string symbol;
        QString title;
        QString text;  //!< Markdown with "kv-settings://" links
    };
    static std::vector<Step> steps();

    //! What following a store's own setting needs of the program.
    struct Hooks {
        //! The ids of the knowledge stores.
        std::function<std::vector<std::string>()> projectIds;
        std::function<bool()> mainWindowOpen;
        //! Opens a main window on the store, its chat tab selected.
        std::function<void(const std::string& projectId)> openMainWindow;
        //! What the program does to show a store's tab ("settings") from anywhere.
        std::function<void(const std::string& projectId, const std::string& tab)> openProjectTab;
        std::function<void(const QUrl&)> openInBrowser;
    };

    ChatFlowDrawer(SettingsWindowState& state, Hooks hooks, QWidget* parent = nullptr);

    //! Every link of the drawer's texts comes here first. True when it was a target of ours.
    bool handleLink(const QUrl& url);
    SettingsHighlightFrame* frame(SettingsHighlight step) const;
    QScrollArea* scrollArea() const { return scroll_; }

private:
    void open(SettingsHighlight target);
    void highlightChanged();
    QWidget* stepView(const Step& step);

    SettingsWindowState& state_;
    Hooks hooks_;
    QScrollArea* scroll_;
    std::map<SettingsHighlight, SettingsHighlightFrame*> frames_;
    ScopedConnection highlightConnection_;
};

//! "Where in the chat flow?": leads back from a setting to its step in the drawer.
class ChatFlowBacklink final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ChatFlowBacklink)

public:
    ChatFlowBacklink(SettingsHighlight step, SettingsWindowState& state, QWidget* parent = nullptr);
};

}  // namespace kelvane
