// The one preview window of the process: the files it shows and the item at an index, its
// showing without taking the keyboard, and the guard that swallows the release of the space
// key that opened it. Closing it first gives the main window back its activation when the
// preview was the active window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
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
    void setUrls(std::vector<std::filesystem::path> urls) {
        urls_ = std::move(urls);
        names_.clear();
    }
    int count() const { return static_cast<int>(urls_.size()); }
    //! The entry at `index`; none below 0 or from the count on.
    std::optional<std::filesystem::path> item(int index) const;
    //! The name the entry at `index` shows under: the one given with it, else its file's name.
    QString name(int index) const;

    //! Empty: nothing. Replaces the files; a visible window shows them in place, else the
    //! space-release guard is armed and the window (made at first need) shows without
    //! taking the focus.
    //! `names` are the documents' names, one per file (none: the files' own names).
    void show(std::vector<std::filesystem::path> urls, std::vector<QString> names = {});
    //! True from an opening to the next release of the space key, which is swallowed.
    bool swallowsSpaceRelease() const { return swallowSpaceKeyUp_; }
    //! The application's key-up filter, installed on the first opening and kept.
    bool hasKeyUpFilter() const { return keyUpFilterInstalled_; }

    //! The preview's window, once one exists.
    void setWindow(QWidget* window) { window_ = window; }
    QWidget* window() const { return window_; }
    bool isVisible() const { return window_ && window_->isVisible(); }
    //! Makes the main window active when the preview is; unset: MainViewState::shared()'s.
    std::function<void()> activateMainWindow;
    //! When the preview's window is the active one, the main window becomes active first;
    //! then the preview closes. Without a window nothing happens.
    void close();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<std::filesystem::path> urls_;
    std::vector<QString> names_;
    bool swallowSpaceKeyUp_ = false;
    bool keyUpFilterInstalled_ = false;
    QPointer<QWidget> window_;
};

}  // namespace kelvane
