// The API documentation window, the "api-docs" scene: one window per run on the view-model
// that lives as long. A splitter with the sidebar of sections and pages, the detail column
// (server status, header, introduction, the store picker on its sixteen pages, the cards,
// the response area) and, while shown, the assistant column. Closing hides the window;
// showing it again raises the same one with its state.
#pragma once

#include "Kelvane/apidocs/DocCards.h"

#include <QPointer>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QMessageBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QStandardItemModel;
class QToolButton;
class QTreeView;
class QVBoxLayout;

namespace kelvane {

class SceneRegistry;

namespace apidocs {

class APIDocumentationViewModel;
class AssistantPanel;
class DokuTextView;
class OperationCardView;

//! The window's one way in, as the application shell calls it.
struct APIDocumentationWindow {
    //! Makes the window the "api-docs" scene's content, on a view-model kept for the run.
    static void registerScene(SceneRegistry& scenes, APIDocumentationViewModel& model);
    //! Opens the window, or raises and activates the one that exists.
    static void show();
};

//! The window itself.
class APIDocumentationFrame final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(APIDocumentationFrame)

public:
    static constexpr int contentWidth = 900;
    static constexpr int contentHeight = 680;
    static constexpr int minimumWidth = 760;
    static constexpr int minimumHeight = 500;
    static constexpr int sidebarMinimum = 200;
    static constexpr int sidebarFirst = 255;
    static constexpr int sidebarMaximum = 330;
    static constexpr int assistantWidth = 380;

    explicit APIDocumentationFrame(APIDocumentationViewModel& model, QWidget* parent = nullptr);
    ~APIDocumentationFrame() override;

    APIDocumentationViewModel& model() { return model_; }
    QTreeView* sidebar() const { return sidebar_; }
    std::vector<OperationCardView*> cardViews() const { return cards_; }
    //! The confirmation of a pending deletion while it is shown.
    QMessageBox* deletionBox() const { return deletionBox_; }
    //! The assistant column's panel; hidden with the column.
    AssistantPanel* assistantPanel() const { return assistantPanel_; }
    //! The column the panel sits in, with its divider.
    QWidget* assistantColumn() const { return assistant_; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildSidebar();
    QWidget* buildStatusRow();
    QWidget* buildHeader();
    QWidget* buildPicker();
    QWidget* buildResponseArea();
    void pageChanged();
    void refresh();
    void syncSidebar();
    void assistantChanged(bool animated);
    //! The least width of the frame: 760, or what the three columns need while the assistant shows.
    int leastWidth() const;
    void askForDeletion();

    APIDocumentationViewModel& model_;
    QSplitter* split_ = nullptr;
    QTreeView* sidebar_ = nullptr;
    QStandardItemModel* pages_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* statusDot_ = nullptr;
    QLabel* statusText_ = nullptr;
    QPushButton* enableServer_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* pathSummary_ = nullptr;
    QPushButton* curlMode_ = nullptr;
    QPushButton* fileMakerMode_ = nullptr;
    QToolButton* assistantToggle_ = nullptr;
    QWidget* fileMakerNote_ = nullptr;
    DokuTextView* intro_ = nullptr;
    QWidget* picker_ = nullptr;
    QComboBox* stores_ = nullptr;
    QVBoxLayout* cardColumn_ = nullptr;
    std::vector<OperationCardView*> cards_;
    QWidget* serverNotice_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QWidget* response_ = nullptr;
    QPlainTextEdit* responseText_ = nullptr;
    QWidget* assistantDivider_ = nullptr;
    QWidget* assistant_ = nullptr;
    AssistantPanel* assistantPanel_ = nullptr;
    QMessageBox* deletionBox_ = nullptr;
    bool syncing_ = false;
    bool shownOnce_ = false;
};

}  // namespace apidocs
}  // namespace kelvane
