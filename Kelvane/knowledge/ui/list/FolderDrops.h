// Drops onto folders: the folder rows of the list, the icon view's folder tiles and the column
// view's folder rows. A reference from this program moves the documents or the folder into the
// folder (copies with Alt held at the drop); file URLs from elsewhere are imported into it.
// While a drag rests on a list row its collapsed folder springs open after 650 ms. Qt hands a
// drop's URLs at once, so one drop makes one import call with its files in order. GUI thread.
#pragma once

#include <QObject>
#include <Qt>

#include <functional>
#include <optional>
#include <string>

class QMimeData;
class QWidget;

namespace kelvane {

class DocumentListModel;

class FolderDrops final : public QObject {
    Q_OBJECT
public:
    static constexpr int springOpenMs = 650;

    //! The one object of the list's window (made on first use).
    static FolderDrops& of(DocumentListModel& list);
    explicit FolderDrops(DocumentListModel& list);

    //! Whether the drag's data is a reference made by this program.
    static bool isOwnReference(const QMimeData* data, bool fromOwnProcess);
    //! Whether a folder takes the drag at all: a reference of ours, or file URLs.
    bool accepts(const QMimeData* data, bool fromOwnProcess) const;

    //! A drag enters (`inside`) or leaves the folder: the drop highlight, and with
    //! `springOpen` the folder's opening after resting. A leave clears only its own folder.
    void hover(const std::string& folderId, bool inside, bool springOpen);
    //! The drop: refused with the role `read`; the hover ends; the reference moved (copied
    //! with `copy`) into the folder, or the local files imported into it; whether anything
    //! was taken. The target folder then shows its content.
    bool handleFolderDrop(const QMimeData* data, bool fromOwnProcess, const std::optional<std::string>& folderId,
                          bool copy);

    //! Schedules the spring-open; unset: a single-shot timer of springOpenMs.
    std::function<void(std::function<void()>)> springOpenTimer;
    //! The keyboard's modifiers now; unset: the desktop's current state, not the drag's.
    std::function<Qt::KeyboardModifiers()> keyboardModifiers;

    //! Makes `target` a drop target of the folder.
    void attach(QWidget* target, const std::string& folderId, bool springOpen);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void endHover();
    DocumentListModel& list_;
};

}  // namespace kelvane
