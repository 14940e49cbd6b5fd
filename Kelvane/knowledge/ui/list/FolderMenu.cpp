/*
 * Builds a folder's context menu from the share role, the folder's website host and the existing
 * tags. Entries that need a dialog only fill a slot in the window's dialog state, while moving to
 * the root and setting tags call the manager directly. The role, address and ticks are read once
 * during building, so the menu shows the state at that moment.
 */
#include "Kelvane/knowledge/ui/list/FolderMenu.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/DocumentListRules.h"
#include "Kelvane/knowledge/inspector/SelectionPanels.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "Kelvane/ui/ShownName.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QKeySequence>
#include <QMenu>
#include <QUrl>

#include <algorithm>

namespace kelvane {

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("FolderMenu", text);
}

}  // namespace

// The tick stands for the folder's own list of tag ids, compared by id and not by name, so a
// renamed tag stays ticked.
FolderTagEntry folderTagEntry(const KBFolder& folder, const KBTag& tag) {
    const bool own = std::find(folder.tagIds.begin(), folder.tagIds.end(), tag.id) != folder.tagIds.end();
    return {shownName(tag.name, givenname::NameKind::tag), own};
}

// The returned menu deletes itself on close. Its handlers hold the window and the manager by
// reference, so both must outlive it, while the folder is copied into them.
QMenu* folderContextMenu(DocumentListModel& list, const KBFolder& folder, QWidget* parent,
                         const FolderMenuHooks& hooks) {
    auto& window = list.window();
    auto& manager = window.manager();
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("kb-folder-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto role = list.myShareRole();
    const bool changes = role != DocumentListModel::ShareRole::read;

    // Every entry made through this gets an object name, so it can be found whatever its
    // translated title is.
    auto named = [menu](const QString& title, const char* name) {
        auto* action = menu->addAction(title);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    if (changes) {
        QObject::connect(named(tr("New Subfolder …"), "kb-folder-new-subfolder"), &QAction::triggered, menu,
                         [&window, id = folder.id] {
                             window.state().updateDialogs([&](auto& d) {
                                 // The target is a parent id and the folder to edit. For folder X
                                 // inside A, this entry sets X and no folder, which asks for a new
                                 // one below X; the rename entry sets A and X.
                                 d.folderSheetTarget = KnowledgeBaseRecords::FolderSheetTarget{id, std::nullopt};
                             });
                         });
        QObject::connect(named(tr("Rename / Appearance …"), "kb-folder-rename"), &QAction::triggered, menu,
                         [&window, folder] {
                             window.state().updateDialogs([&](auto& d) {
                                 d.folderSheetTarget = KnowledgeBaseRecords::FolderSheetTarget{folder.parentId, folder};
                             });
                         });
        // No parent means the top level. This acts at once, without a dialog.
        QObject::connect(named(tr("Move to Knowledge Store Root"), "kb-folder-to-root"), &QAction::triggered, menu,
                         [&manager, id = folder.id] { manager.moveFolder(id, std::nullopt); });
    }
    auto* reveal = named(tr("Show in File Manager …"), "kb-folder-reveal");
    reveal->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    // The hook, if set, replaces the file manager and runs on the GUI thread. Otherwise the call
    // goes to the thread pool so that the interface does not wait for it; the folder is copied
    // because the menu is gone by then, and the manager must outlive the task.
    QObject::connect(reveal, &QAction::triggered, menu, [&manager, folder, show = hooks.reveal] {
        if (show) {
            show(folder);
            return;
        }
        // Its outcome is the manager's to report.
        ThreadPool::shared().post([&manager, folder] { manager.revealInFinder(folder); });
    });

    // The website entries appear only for a folder with a host. Both use the one address worked
    // out here, so later changes to the documents do not alter it.
    if (const auto host = KBBrowser::folderHost(folder.id, window.scope().documents())) {
        menu->addSeparator();
        const QString address = QString::fromStdString(inspector::websiteAddress(*host, window.scope().documents()));
        QObject::connect(named(tr("Open Website in Browser"), "kb-folder-open-website"), &QAction::triggered, menu,
                         [address, open = hooks.openURL] {
                             const QUrl url(address, QUrl::StrictMode);
                             // A valid URL can still lack a host: "example.org" without a scheme
                             // parses as a mere path. Nothing is opened then.
                             if (!url.isValid() || url.host().isEmpty()) return;
                             if (open)
                                 open(url);
                             else
                                 QDesktopServices::openUrl(url);
                         });
        QObject::connect(
            named(tr("Fetch Again …"), "kb-folder-fetch-again"), &QAction::triggered, menu, [&window, address] {
                window.state().updateDialogs([&](auto& d) {
                    // The fresh id makes each choice a new target, even when the address is the
                    // same as last time.
                    d.crawlTarget =
                        KnowledgeBaseRecords::CrawlTarget{KnowledgeBaseStore::makeUUID(), address.toStdString()};
                });
            });
    }
    // With the role `read` the menu ends here, with the file manager entry and, where there is a
    // host, the two website entries.
    if (!changes) return menu;

    auto* tags = menu->addMenu(tr("Tags"));
    tags->setObjectName(QStringLiteral("kb-folder-tags"));
    const auto all = manager.tags();
    if (all.empty()) {
        // A disabled line explains the empty submenu and cannot be chosen.
        tags->addAction(tr("No tags yet – create one on a document first."))->setEnabled(false);
    }
    for (const auto& tag : all) {
        const auto entry = folderTagEntry(folder, tag);
        auto* action = tags->addAction(onControl(entry.title));
        action->setCheckable(true);
        action->setChecked(entry.checked);
        // The tick the user set is the folder's choice.
        QObject::connect(action, &QAction::triggered, menu,
                         [&manager, tag, folder](bool checked) { manager.setFolderTag(tag, folder, checked); });
    }
    menu->addSeparator();
    auto* remove = named(tr("Delete folder and all contents …"), "kb-folder-delete");
    remove->setProperty("destructive", true);
    // Choosing this deletes nothing yet; it only names the folder in the dialog state.
    QObject::connect(remove, &QAction::triggered, menu,
                     [&window, folder] { window.state().updateDialogs([&](auto& d) { d.folderToDelete = folder; }); });
    return menu;
}

}  // namespace kelvane
