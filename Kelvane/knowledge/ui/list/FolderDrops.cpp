/*
 * Turns widgets into drop targets for folders through one event filter per list. attach() stores
 * the folder's id on the widget, and eventFilter() reads it back, checks the data with accepts(),
 * and passes the drag to hover() or handleFolderDrop(). The hovered folder and its pending opening
 * live in the window's selection state, so all targets share one highlight and at most one pending
 * opening.
 */
#include "Kelvane/knowledge/ui/list/FolderDrops.h"

#include "Kelvane/knowledge/DropDecision.h"
#include "Kelvane/knowledge/ui/list/DocumentDrag.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"

#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QWidget>

namespace kelvane {

namespace {

// Dynamic properties on the target widget; they let a single filter object serve any number of
// folders.
const char* const folderIdProperty = "kelvaneDropFolderId";
const char* const springOpenProperty = "kelvaneDropSpringOpen";

}  // namespace

// The object is a direct child of the list, which is both how it is found again and what deletes
// it.
FolderDrops& FolderDrops::of(DocumentListModel& list) {
    if (auto* found = list.findChild<FolderDrops*>(QString(), Qt::FindDirectChildrenOnly)) return *found;
    return *new FolderDrops(list);
}

FolderDrops::FolderDrops(DocumentListModel& list) : QObject(&list), list_(list) {}

bool FolderDrops::isOwnReference(const QMimeData* data, bool fromOwnProcess) {
    if (!data || !data->hasFormat(DragOutData::referenceType())) return false;
    // Our own data object is proof enough; another program may offer the same type name.
    return fromOwnProcess || qobject_cast<const DragOutData*>(data) != nullptr;
}

// URLs without a local path pass here too; they are sorted out only at the drop, which is then
// refused if no file remains.
bool FolderDrops::accepts(const QMimeData* data, bool fromOwnProcess) const {
    if (!data || list_.dropsRefused()) return false;
    return isOwnReference(data, fromOwnProcess) || data->hasUrls();
}

void FolderDrops::endHover() {
    list_.window().state().updateSelection([](auto& s) {
        s.hoveredDropFolderId.reset();
        // Dropping the handle would not be enough: the scheduled closure holds its own copy and
        // looks at isCancelled().
        if (s.springOpenTask) s.springOpenTask->cancel();
        s.springOpenTask.reset();
    });
}

void FolderDrops::hover(const std::string& folderId, bool inside, bool springOpen) {
    auto& state = list_.window().state();
    if (!inside) {
        // Entering folder B may be reported before leaving folder A. The hover is B's by then, and
        // the late leave of A must not clear it.
        if (state.selection().hoveredDropFolderId == folderId) endHover();
        return;
    }
    // A drag moving on within the same folder keeps its pending opening.
    if (state.selection().hoveredDropFolderId == folderId && (!springOpen || state.selection().springOpenTask)) return;
    // The state and the closure below both hold this handle, so cancelling it through the state
    // stops the opening.
    const TaskHandle task;
    state.updateSelection([&](auto& s) {
        s.hoveredDropFolderId = folderId;
        if (s.springOpenTask) s.springOpenTask->cancel();
        s.springOpenTask.reset();
        if (springOpen) s.springOpenTask = task;
    });
    if (!springOpen) return;
    auto open = [self = QPointer<FolderDrops>(this), task, folderId] {
        // springOpenTimer may run the closure after this object is gone, hence the QPointer. The
        // hovered folder is compared as well, so that only a folder still under the drag opens.
        if (!self || task.isCancelled()) return;
        auto& st = self->list_.window().state();
        if (st.selection().hoveredDropFolderId != folderId) return;
        st.updateSelection([&](auto& s) { s.expandedFolders.insert(folderId); });
    };
    if (springOpenTimer)
        springOpenTimer(std::move(open));
    else
        QTimer::singleShot(springOpenMs, this, std::move(open));
}

bool FolderDrops::handleFolderDrop(const QMimeData* data, bool fromOwnProcess,
                                   const std::optional<std::string>& folderId, bool copy) {
    if (!data || list_.dropsRefused()) return false;
    // Highlight and pending opening end before anything is moved or imported, even if the drop
    // then turns out to hold nothing usable.
    endHover();
    bool taken = false;
    if (isOwnReference(data, fromOwnProcess)) {
        // A reference is only a reference: its file for other programs is never imported again.
        taken = true;
        const QByteArray bytes = data->data(DragOutData::referenceType());
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(bytes);
        // Bytes that are not valid UTF-8 move nothing, yet the drop still counts as taken, so its
        // URLs are not tried.
        if (!utf8.hasError()) list_.dropDocRefInto(text.toStdString(), copy, folderId);
    } else {
        std::vector<std::filesystem::path> files;
        for (const QUrl& url : data->urls())
            if (auto path = drop::localFile(url.toEncoded().toStdString())) files.push_back(std::move(*path));
        if (!files.empty()) {
            list_.ingestDropped(files, folderId);
            taken = true;
        }
    }
    if (taken && folderId)
        list_.window().state().updateSelection([&](auto& s) { s.expandedFolders.insert(*folderId); });
    return taken;
}

void FolderDrops::attach(QWidget* target, const std::string& folderId, bool springOpen) {
    target->setAcceptDrops(true);
    target->setProperty(folderIdProperty, QString::fromStdString(folderId));
    target->setProperty(springOpenProperty, springOpen);
    // Attaching the same widget again just changes its folder: Qt keeps a filter object once per
    // widget.
    target->installEventFilter(this);
}

bool FolderDrops::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave && type != QEvent::Drop)
        return QObject::eventFilter(watched, event);
    const std::string folderId = watched->property(folderIdProperty).toString().toStdString();
    const bool springOpen = watched->property(springOpenProperty).toBool();
    // A leave event carries no data and is no QDropEvent, so it has to be dealt with before the
    // cast below.
    if (type == QEvent::DragLeave) {
        hover(folderId, false, springOpen);
        event->accept();
        return true;
    }
    // Qt derives the enter and move events from QDropEvent, so one cast serves all three.
    auto* dropEvent = static_cast<QDropEvent*>(event);
    const QMimeData* data = dropEvent->mimeData();
    // Qt gives a source object only for drags begun in this application.
    const bool own = dropEvent->source() != nullptr;
    if (!accepts(data, own)) {
        dropEvent->ignore();
        return true;
    }
    // Alt is read from the keyboard at every update and once at the drop, not from the drag.
    const bool alt =
        (keyboardModifiers ? keyboardModifiers() : QGuiApplication::queryKeyboardModifiers()) & Qt::AltModifier;
    const bool reference = isOwnReference(data, own);
    // Our own reference moves, or copies with Alt. Files are shown as a copy with or without Alt,
    // since they are imported.
    const Qt::DropAction action = reference && !alt ? Qt::MoveAction : Qt::CopyAction;
    // Moves need no call: the hover set on entering lasts until the leave or the drop.
    if (type == QEvent::DragEnter) hover(folderId, true, springOpen);
    if (type == QEvent::Drop) {
        if (!handleFolderDrop(data, own, folderId, alt)) {
            dropEvent->ignore();
            return true;
        }
    }
    dropEvent->setDropAction(action);
    dropEvent->accept();
    return true;
}

}  // namespace kelvane
