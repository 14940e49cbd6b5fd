// The Document Processing tab: the header row (watched folder, log toggle), the drop zone,
// the progress section with Stop or Resume, and the log drawer. Built in code on a
// ProcessingViewModel; registered as the main window's "processing" content.
#pragma once

#include "Kelvane/processing/ui/ProcessingViewModel.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace kelvane {

class LogTextView;

class ProcessingView final : public QWidget {
    Q_OBJECT

public:
    //! Takes ownership of `model`.
    explicit ProcessingView(ProcessingViewModel* model, QWidget* parent = nullptr);
    ProcessingViewModel& model() { return *model_; }
    //! With the shared processor, monitor, settings and log.
    static ProcessingView* makeShared(QWidget* parent);
    //! Adds "processing" to the view registry.
    static void registerView();
    //! Where the watched folder and the log file go (tests replace them).
    std::function<void(const std::filesystem::path&)> openFolder;
    std::function<void(const std::filesystem::path&)> revealFile;

    bool isDropHighlighted() const { return dropHighlighted_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void refresh();
    void setDropHighlighted(bool on);

    ProcessingViewModel* model_;
    bool dropHighlighted_ = false;
    QToolButton* watchButton_ = nullptr;
    QToolButton* logToggle_ = nullptr;
    QWidget* dropZone_ = nullptr;
    QLabel* dropSymbol_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* progress_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* counter_ = nullptr;
    QPushButton* stop_ = nullptr;
    QPushButton* resume_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QWidget* drawer_ = nullptr;
    LogTextView* log_ = nullptr;
};

}  // namespace kelvane
