// The frame of one main window: the loading banner, the mode bar (mode buttons, or a clear
// strip in a scoped window, and the sidebar toggle in the chat mode), the mint strip, the
// mode's content from the view registry, and the status bar with the model chip. It shows
// its view-model and forwards the clicks; the first-run assistant is a window-modal sheet
// with the registered "onboarding" view.
#pragma once

#include "Kelvane/window/ui/MainViewModel.h"

#include <QPointer>
#include <QWidget>

class QDialog;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kelvane {

class MainView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 860;
    static constexpr int minimumHeight = 540;
    static constexpr int idealWidth = 940;
    static constexpr int idealHeight = 620;

    MainView(MainViewModel::Services services, MainViewState& state, QWidget* parent = nullptr);
    Q_DISABLE_COPY_MOVE(MainView)

    MainViewModel& model() { return *model_; }
    QSize sizeHint() const override { return {idealWidth, idealHeight}; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow();
    void followChip();
    void followOnboarding();
    void rebuildContent();
    MainViewModel* model_;
    QWidget* banner_;
    QWidget* modeButtons_;
    QWidget* scopedStrip_;
    QWidget* toggleRow_;
    QWidget* toggleBalance_;
    QToolButton* sidebarToggle_;
    QPushButton* processingButton_;
    QPushButton* chatButton_;
    QWidget* mintStrip_;
    QWidget* contentArea_;
    QVBoxLayout* contentLayout_;
    QWidget* content_ = nullptr;
    QString contentName_;
    QToolButton* chip_;
    QPointer<QDialog> onboardingSheet_;
};

}  // namespace kelvane
