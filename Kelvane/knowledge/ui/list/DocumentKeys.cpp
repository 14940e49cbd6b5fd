/*
 * Decides what a key press in a store window does and catches those presses while the window's
 * area is visible. DocumentKeyMonitor filters the application's events and passes a press through
 * the window's key link to DocumentKeyHandler, remembering the receiving widget for the length of
 * the call. The handler first checks that the key belongs to its window, then tries Escape, the
 * arrows, the file shortcuts and Space in that order. Arrows and file shortcuts go to the
 * functions in `operations`, which may be empty. Space works from the selected documents or folder
 * and opens or closes the preview.
 */
#include "Kelvane/knowledge/ui/list/DocumentKeys.h"

#include <algorithm>

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "Kelvane/knowledge/browser/FolderTree.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/knowledge/ui/list/PreviewController.h"
#include "Kelvane/windowstate/MainViewState.h"
#include "Kelvane/ui/ShownName.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

#include <system_error>

namespace kelvane {

namespace {

// Null for a null receiver and for objects that are not widgets, such as a window object; callers
// treat that as "no window known".
QWidget* topLevelOf(QObject* receiver) {
    auto* widget = qobject_cast<QWidget*>(receiver);
    return widget ? widget->window() : nullptr;
}

bool isTextInput(QWidget* widget) {
    if (!widget) return false;
    if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
        qobject_cast<QAbstractSpinBox*>(widget))
        return true;
    auto* combo = qobject_cast<QComboBox*>(widget);
    return combo && combo->isEditable();
}

}  // namespace

DocumentKeyHandler::DocumentKeyHandler(KnowledgeBaseViewModel& window, PreviewController* preview)
    : window_(window), preview_(preview ? *preview : PreviewController::shared()) {}

// A main window answers for itself: the key is taken only if that window is the one linked to this
// state. Keys from the preview, or from no known window, go to the window of the shared main
// state, so that at most that one window acts on them.
bool DocumentKeyHandler::handlesWindowOf(QObject* receiver) const {
    const QObject* w = window_.state().keyLink().window.data();
    if (!w) return false;
    const QWidget* e = topLevelOf(receiver);
    if (e) {
        for (auto* state : MainViewState::all())
            if (state->window() == static_cast<WindowHandle>(e)) return e == qobject_cast<const QWidget*>(w);
        // Another window of the program (a Sections window with its player) has keys of its own.
        if (e != preview_.window()) return false;
    }
    // The preview or no window: the keys belong to the window of the shared state.
    return MainViewState::shared().window() ==
           static_cast<WindowHandle>(static_cast<const QWidget*>(qobject_cast<const QWidget*>(w)));
}

bool DocumentKeyHandler::textHasFocus(QObject* receiver) const {
    QWidget* window = topLevelOf(receiver);
    // Without a window from the receiver the active one is asked. The preview never counts as
    // text, so the arrows keep moving the selection while it is in front.
    if (!window) window = QApplication::activeWindow();
    if (!window || window == preview_.window()) return false;
    // The window's own focus widget is used, which Qt remembers even while the window is not
    // active. The receiver is the fallback if there is none.
    QWidget* focus = window->focusWidget();
    if (!focus) focus = qobject_cast<QWidget*>(receiver);
    return isTextInput(focus);
}

// True means the key is used up; false lets it travel on to the widgets. The order of the tests
// matters, as an earlier one takes the key from those below.
bool DocumentKeyHandler::handleKeyEvent(QObject* receiver, const QKeyEvent& event) {
    if (!handlesWindowOf(receiver)) return false;
    const bool textFocus = textHasFocus(receiver);
    const int key = event.key();
    // The preview takes no focus of its own, so its Escape arrives here: it closes the preview
    // and leaves the selection.
    if (key == Qt::Key_Escape && preview_.isVisible()) {
        preview_.close();
        return true;
    }
    const bool arrow = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    // Shift is left out on purpose of this mask: Shift with an arrow still moves, and
    // moveSelection reads the held Shift to extend the selection.
    const auto blocking = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (arrow && !(event.modifiers() & blocking) && !textFocus) {
        const auto& ops = operations;
        switch (key) {
            case Qt::Key_Right:
                // An operation that is not set gives the arrow back to the widgets.
                if (!ops.expandSelectedRow) return false;
                ops.expandSelectedRow();
                return true;
            case Qt::Key_Up:
            case Qt::Key_Down:
                if (!ops.moveRowSelection) return false;
                ops.moveRowSelection(key == Qt::Key_Up ? -1 : 1);
                return true;
            default:
                if (!ops.collapseSelectedRow) return false;
                ops.collapseSelectedRow();
                return true;
        }
    }
    // An answer of either value ends the handling here; no answer lets Space be tried below.
    if (operations.handleFileShortcut)
        if (const auto answer = operations.handleFileShortcut(event)) return *answer;
    if (key != Qt::Key_Space) return false;
    if (preview_.isVisible()) {
        // A held Space is swallowed without closing, otherwise the repeats of the press that
        // opened the preview would shut it again.
        if (!event.isAutoRepeat()) preview_.close();
        return true;
    }
    if (textFocus) return false;
    // The counterpart for a closed preview: repeats of the press that closed it are swallowed and
    // do not reopen it.
    if (event.isAutoRepeat()) return true;
    auto& state = window_.state();
    // Shift+Space toggles the inspected document: one already set is cleared, otherwise the first
    // selected document is taken. With none selected the key is passed on.
    if (event.modifiers() & Qt::ShiftModifier) {
        if (state.selection().inspectingDocument) {
            state.updateSelection([](auto& s) { s.inspectingDocument.reset(); });
            return true;
        }
        const auto selected = selectedDocumentsInDisplayOrder();
        if (selected.empty()) return false;
        state.updateSelection([&](auto& s) { s.inspectingDocument = selected.front(); });
        return true;
    }
    auto items = previewItems();
    if (items.urls.empty()) return false;
    preview_.show(std::move(items.urls), std::move(items.names));
    return true;
}

// Walks the scope's documents and keeps the selected ones, so an id that is no longer in the scope
// drops out. The result runs from the newest addedAt to the oldest, and equal times keep the
// scope's order: 3, 7, 7 becomes 7, 7, 3.
std::vector<KBDocument> DocumentKeyHandler::selectedDocumentsInDisplayOrder() const {
    const auto& state = window_.state();
    std::vector<KBDocument> out;
    if (state.selection().selectedDocIds.empty()) return out;
    for (const auto& document : window_.scope().documents())
        if (state.isSelectedDocument(document.id)) out.push_back(document);
    std::stable_sort(out.begin(), out.end(),
                     [](const KBDocument& a, const KBDocument& b) { return a.addedAt > b.addedAt; });
    return out;
}

std::vector<std::filesystem::path> DocumentKeyHandler::previewURLs() const {
    return previewItems().urls;
}

// Selected documents decide the result alone; the selected folder is looked at only when there are
// none. Documents without a usable file are left out, so the result can be empty although
// something is selected.
DocumentKeyHandler::PreviewItems DocumentKeyHandler::previewItems() const {
    PreviewItems items;
    auto& urls = items.urls;
    const auto selected = selectedDocumentsInDisplayOrder();
    if (!selected.empty()) {
        for (const auto& document : selected) {
            // With an error_code a failing file check returns false instead of throwing, and the
            // stored file is tried next.
            std::error_code ec;
            if (document.sourcePath && std::filesystem::is_regular_file(*document.sourcePath, ec)) {
                urls.emplace_back(*document.sourcePath);
            } else if (auto stored = window_.manager().openableStoredFile(document.id, document.projectId)) {
                urls.push_back(std::move(*stored));
            } else {
                continue;
            }
            // Reached only after a path was added, which keeps names and urls at the same index
            // for documents. A folder adds a path without a name.
            items.names.push_back(shownName(document.filename));
        }
        return items;
    }
    const auto& folderId = window_.state().selection().selectedFolderId;
    if (!folderId) return items;
    const auto folders = window_.scope().folders();
    for (const auto& folder : folders) {
        if (folder.id != *folderId) continue;
        std::error_code ec;
        if (auto dir = window_.manager().projectFolders().diskURL(folder, folders);
            dir && std::filesystem::is_directory(*dir, ec))
            urls.push_back(std::move(*dir));
        break;
    }
    return items;
}

// ---- Monitor ----

DocumentKeyMonitor::DocumentKeyMonitor(KnowledgeBaseViewModel& window, QWidget& area, PreviewController* preview)
    : QObject(&area), window_(window), windowAlive_(&window), area_(area), handler_(window, preview) {
    // The link always reaches this handler, which reads the state at the time of the key.
    window_.state().keyLink().handle = [this](QEvent* event) {
        // The type is tested before the cast, since the link accepts any event. A call that does
        // not come through eventFilter has no receiver_, and the focus widget takes its place.
        return event->type() == QEvent::KeyPress &&
               handler_.handleKeyEvent(receiver_ ? receiver_.data() : QApplication::focusWidget(),
                                       *static_cast<QKeyEvent*>(event));
    };
    area_.installEventFilter(this);
    // An area that is already visible sends no Show event, so the application filter is installed
    // right away.
    if (area_.isVisible()) install();
}

DocumentKeyMonitor::~DocumentKeyMonitor() {
    remove();
    // The stored function captures this monitor and must not outlast it. The window may have been
    // destroyed earlier, in which case there is no link left to clear.
    if (windowAlive_) window_.state().keyLink().handle = nullptr;
}

void DocumentKeyMonitor::install() {
    // `installed_` makes repeated calls harmless, and qApp is null once the application object is
    // gone.
    if (installed_ || !qApp) return;
    qApp->installEventFilter(this);
    installed_ = true;
}

void DocumentKeyMonitor::remove() {
    if (!installed_ || !qApp) return;
    qApp->removeEventFilter(this);
    installed_ = false;
}

bool DocumentKeyMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &area_) {
        // The application filter follows the area's visibility, so a hidden area takes no keys.
        // The answer is false in both cases, as the area still needs its own Show and Hide.
        if (event->type() == QEvent::Show) install();
        if (event->type() == QEvent::Hide) remove();
        return false;
    }
    if (event->type() != QEvent::KeyPress || !installed_) return false;
    // A key press reaches the window object first and then its widgets up from the focus
    // one; it is decided once, at the focus widget (or the receiving widget without one).
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    if (QWidget* focus = QApplication::focusWidget(); focus && focus != widget) return false;
    // A copy, so the function stays alive while it runs even if the key's action clears the link.
    const auto handle = window_.state().keyLink().handle;
    if (!handle) return false;
    // Set just for this call, so the function stored in the link sees the widget that received the
    // key; resetting it afterwards keeps a later direct call from using an old one.
    receiver_ = widget;
    const bool consumed = handle(event);
    receiver_ = nullptr;
    return consumed;
}

}  // namespace kelvane
