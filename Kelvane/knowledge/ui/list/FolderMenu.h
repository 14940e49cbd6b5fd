// The context menu of a folder row of the list: "New Subfolder …", "Rename / Appearance …", "Move to
// Knowledge Store Root", "Show in File Manager …", the website entries of a folder of crawled
// pages, "Tags" and the destructive "Delete folder and all contents …". With the role `read`
// only the entries that change nothing remain. Entries that wait for the manager start their
// work and return; the menu keeps nothing. GUI thread.
#pragma once

#include "KelvaneCore/store/KBRecords.h"

#include <QString>

#include <functional>

class QMenu;
class QUrl;
class QWidget;

namespace kelvane {

class DocumentListModel;

struct FolderMenuHooks {
    //! Shows the folder's directory; unset: the manager's, on the shared pool.
    std::function<void(const KBFolder&)> reveal;
    //! Opens a web address; unset: the desktop's browser.
    std::function<void(const QUrl&)> openURL;
};

//! A tag entry's title and whether it carries the check mark: only for an exact id among the
//! folder's own tags.
struct FolderTagEntry {
    QString title;
    bool checked = false;
};
FolderTagEntry folderTagEntry(const KBFolder& folder, const KBTag& tag);

//! The menu of a folder row (deleted on close).
QMenu* folderContextMenu(DocumentListModel& list, const KBFolder& folder, QWidget* parent,
                         const FolderMenuHooks& hooks = {});

}  // namespace kelvane
