// The keyboard of a store window's documents area: the decision for every key press the
// application filter hands over while the documents area is shown (arrows, file shortcuts,
// and the space bar for the preview or, with Shift, the chunk inspector), the selection in
// display order and the files the preview shows for it.
#pragma once

#include "KelvaneCore/store/KBRecords.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QKeyEvent;
class QWidget;

namespace kelvane {

class KnowledgeBaseViewModel;
class PreviewController;

class DocumentKeyHandler {
public:
    //! The selection moves and file commands; each unset one passes its keys on.
    struct Operations {
        std::function<void()> expandSelectedRow;
        std::function<void(int)> moveRowSelection;
        std::function<void()> collapseSelectedRow;
        //! True: consumed; false: passed; none: not a file shortcut.
        std::function<std::optional<bool>(const QKeyEvent&)> handleFileShortcut;
    };

    //! `preview` unset: the shared one.
    explicit DocumentKeyHandler(KnowledgeBaseViewModel& window, PreviewController* preview = nullptr);
    Operations operations;

    //! A key press that `receiver` is about to get; true: consumed (it reaches no widget).
    //! Reads the window's state as it is now.
    bool handleKeyEvent(QObject* receiver, const QKeyEvent& event);

    //! The scope's documents whose ids are selected, newest first, whatever the search or
    //! the open folder.
    std::vector<KBDocument> selectedDocumentsInDisplayOrder() const;
    //! Per selected document its existing source file, else its openable stored copy; with
    //! documents selected that give none, nothing. Without a selected document the selected
    //! folder's directory when it exists.
    std::vector<std::filesystem::path> previewURLs() const;
    //! The same files with the names the window shows for them (a stored copy's own file
    //! name is an internal one).
    struct PreviewItems {
        std::vector<std::filesystem::path> urls;
        std::vector<QString> names;
    };
    PreviewItems previewItems() const;

private:
    bool handlesWindowOf(QObject* receiver) const;
    bool textHasFocus(QObject* receiver) const;

    KnowledgeBaseViewModel& window_;
    PreviewController& preview_;
};

//! The application filter of one documents area: installed while `area` is shown, it hands
//! every key press to the window's key link and swallows those it consumes.
class DocumentKeyMonitor final : public QObject {
    Q_OBJECT
public:
    DocumentKeyMonitor(KnowledgeBaseViewModel& window, QWidget& area, PreviewController* preview = nullptr);
    ~DocumentKeyMonitor() override;
    DocumentKeyHandler& handler() { return handler_; }
    bool isInstalled() const { return installed_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void install();
    void remove();

    KnowledgeBaseViewModel& window_;
    // The window's view-model may go first when a view holding it is taken down.
    QPointer<KnowledgeBaseViewModel> windowAlive_;
    QWidget& area_;
    DocumentKeyHandler handler_;
    bool installed_ = false;
    QPointer<QObject> receiver_;
};

}  // namespace kelvane
