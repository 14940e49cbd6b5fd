// The data side of the one preview window of the process: the files it shows and the item at
// an index. The window itself is set by the view that shows previews; closing it first gives
// the main window back its activation when the preview was the active window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace kelvane {

class PreviewController final : public QObject {
    Q_OBJECT
public:
    static PreviewController& shared();

    const std::vector<std::filesystem::path>& urls() const { return urls_; }
    void setUrls(std::vector<std::filesystem::path> urls) { urls_ = std::move(urls); }
    int count() const { return static_cast<int>(urls_.size()); }
    //! The entry at `index`; none below 0 or from the count on.
    std::optional<std::filesystem::path> item(int index) const;

    //! The preview's window, once one exists.
    void setWindow(QWidget* window) { window_ = window; }
    QWidget* window() const { return window_; }
    bool isVisible() const { return window_ && window_->isVisible(); }
    //! Makes the main window active when the preview is; unset: MainViewState::shared()'s.
    std::function<void()> activateMainWindow;
    //! When the preview's window is the active one, the main window becomes active first;
    //! then the preview closes. Without a window nothing happens.
    void close();

private:
    std::vector<std::filesystem::path> urls_;
    QPointer<QWidget> window_;
};

}  // namespace kelvane
