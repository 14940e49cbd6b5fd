/*
 * Turns keys, clicks and focus changes in the files area into selection changes and file commands.
 * The constructor places its moves and shortcut test in the key handler's operations and the
 * destructor empties them, so the handler has to outlive this object. No position is stored here:
 * a move reads the anchor or selected ids from the window state, finds that place among the
 * documents or rows, and writes the result through updateSelection. Row moves end in select, which
 * also refreshes a visible preview. An event filter on the attached area keeps its keyboard focus
 * and filesAreaFocused in step.
 */
#include "Kelvane/knowledge/ui/list/DocumentKeyCommands.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/FieldTableModel.h"
#include "Kelvane/knowledge/browser/FolderTree.h"
#include "Kelvane/knowledge/ui/list/DocumentCommands.h"
#include "Kelvane/knowledge/ui/list/DocumentKeys.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseRecords.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseState.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/knowledge/ui/list/PreviewController.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QGuiApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>

namespace kelvane {

namespace {

using Kind = KBBrowser::FlatListRow::Kind;
using ViewMode = KBBrowser::ViewMode;

// A combo box counts only when it is editable, since otherwise there is no text for the keys to
// edit. Null gives false, so callers can pass the focus widget unchecked.
bool isTextInput(QWidget* widget) {
    if (!widget) return false;
    if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QTextEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget) ||
        qobject_cast<QAbstractSpinBox*>(widget))
        return true;
    auto* combo = qobject_cast<QComboBox*>(widget);
    return combo && combo->isEditable();
}

//! The key's letter ignoring the modifiers, lower case: Shift+Ctrl+N gives "n".
QString letterOf(const QKeyEvent& event) {
    // With Ctrl held, text() tends to give a control character instead of the letter, so the key
    // code is used first. Key_N lies 13 after Key_A, and u'a' + 13 is u'n'. Keys outside A to Z
    // fall back to the text.
    const int key = event.key();
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return QString(QChar(u'a' + (key - Qt::Key_A)));
    return event.text().toLower();
}

}  // namespace

DocumentKeyCommands::DocumentKeyCommands(DocumentListModel& list, DocumentCommands& commands, DocumentKeyHandler& keys,
                                         PreviewController* preview, QObject* parent)
    : QObject(parent),
      list_(list),
      window_(list.window()),
      commands_(commands),
      keys_(keys),
      preview_(preview ? *preview : PreviewController::shared()) {
    // Asks the keyboard at the moment of the call, because moveSelection gets a step and no key
    // event to read Shift from.
    heldModifiers = [] { return QGuiApplication::queryKeyboardModifiers(); };
    auto& ops = keys_.operations;
    // These functions capture `this` and are called from DocumentKeyHandler::handleKeyEvent, for
    // as long as they are set.
    ops.moveRowSelection = [this](int step) { moveRowSelection(step); };
    ops.expandSelectedRow = [this] { expandSelectedRow(); };
    ops.collapseSelectedRow = [this] { collapseSelectedRow(); };
    ops.handleFileShortcut = [this](const QKeyEvent& event) { return handleFileShortcut(event); };
}

DocumentKeyCommands::~DocumentKeyCommands() {
    // The stored functions point at this object, so they must go with it. The handler checks for
    // empty operations and then leaves the key unhandled.
    keys_.operations = {};
}

// The anchor wins because the moves set it to the document they reach, while the set of selected
// ids does not record which one came last. Without an anchor the first id of the set stands in.
std::optional<std::string> DocumentKeyCommands::currentDocumentId() const {
    const auto& sel = window_.state().selection();
    if (sel.selectionAnchorId) return sel.selectionAnchorId;
    if (!sel.selectedDocIds.empty()) return *sel.selectedDocIds.begin();
    return std::nullopt;
}

// ---- Moves ----

void DocumentKeyCommands::moveSelection(int step) {
    auto& state = window_.state();
    const auto& sel = state.selection();
    const auto current = currentDocumentId();
    // A found document at the top level also has no folderId, so an empty `folder` cannot tell
    // "top level" from "not found". `found` keeps the two apart, and the view's own folder is used
    // only in the second case.
    std::optional<std::string> folder;
    bool found = false;
    if (current)
        for (const auto& d : window_.scope().documents())
            if (d.id == *current) {
                folder = d.folderId;
                found = true;
                break;
            }
    if (!found) {
        // Without a current document the icon view starts in its open folder and the column view
        // in the last folder of its path. Other views, and an empty path, leave the folder unset.
        switch (list_.viewMode()) {
            case ViewMode::icons: folder = sel.iconViewFolderId; break;
            case ViewMode::columns:
                if (!sel.columnPath.empty()) folder = sel.columnPath.back();
                break;
            default: break;
        }
    }
    // Filtered and sorted as the list is, so a step follows the shown order and cannot land on a
    // document that the filter hides.
    const auto documents =
        KBBrowser::documentsIn(list_.sorted(list_.filteredDocuments()), folder, window_.projectHasFolder());
    if (documents.empty()) return;
    const int last = static_cast<int>(documents.size()) - 1;
    // Start for a move with no current document in this folder: forward begins at the first,
    // backward at the last. With 5 documents, step -1 gives index 4.
    int target = step > 0 ? 0 : last;
    if (current) {
        const auto at =
            std::find_if(documents.begin(), documents.end(), [&](const KBDocument& d) { return d.id == *current; });
        // Clamping stops at the ends instead of wrapping: of 5 documents, index 4 with step 1
        // gives clamp(5, 0, 4) = 4, the same document again.
        if (at != documents.end()) target = std::clamp(static_cast<int>(at - documents.begin()) + step, 0, last);
    }
    const std::string id = documents[static_cast<std::size_t>(target)].id;
    // An emptied heldModifiers counts as no Shift; calling an empty std::function would throw.
    const bool extend = heldModifiers && (heldModifiers() & Qt::ShiftModifier);
    // With Shift the set only grows: stepping back over documents already in it changes no
    // membership. The anchor moves to the target either way, so the next step goes on from there.
    state.updateSelection([&](auto& s) {
        if (extend)
            s.selectedDocIds.insert(id);
        else
            s.selectedDocIds = {id};
        s.selectionAnchorId = id;
        s.scrollToDocId = id;
    });
}

void DocumentKeyCommands::moveRowSelection(int step) {
    // These views have no flat rows to step through, so the move stays within one folder's
    // documents. moveSelection does not touch the preview itself, hence the sync after it.
    if (list_.viewMode() == ViewMode::icons || list_.viewMode() == ViewMode::columns) {
        moveSelection(step);
        syncPreviewWithSelection();
        return;
    }
    // Read through the order, not copied: a key press on a large list would copy every document.
    const auto ordered = list_.ordered(list_.filteredDocuments());
    const auto& documents = *ordered.documents;
    const auto& folders = window_.scope().folders();
    const auto& sel = window_.state().selection();
    const KBBrowser::SortSetting sort{window_.sortKeyRaw(), window_.sortAscending()};
    // The rows carry a kind and an index into `folders` or `documents`, not the records. The same
    // two vectors must therefore be used wherever a row is looked up below. The order pointer
    // belongs to `ordered`, which has to stay in scope for this call.
    const auto rows = KBBrowser::flatListRows(
        {folders, documents, sel.expandedFolders, sort, window_.projectHasFolder(), {}, ordered.order.get()});
    if (rows.empty()) return;
    const auto current = currentDocumentId();
    const auto isCurrent = [&](const KBBrowser::FlatListRow& row) {
        switch (row.kind) {
            // A folder row is current only while no document is selected, so selected documents
            // take precedence over a folder id that is still set.
            case Kind::folder: return sel.selectedDocIds.empty() && sel.selectedFolderId == folders[row.index].id;
            case Kind::doc: return current && documents[row.index].id == *current;
            default: return false;
        }
    };
    const int last = static_cast<int>(rows.size()) - 1;
    const auto at = std::find_if(rows.begin(), rows.end(), isCurrent);
    // The current row plus the step, held within the list: row 9 of 10 with step 1 stays at 9. If
    // the current one has no row, for instance inside a collapsed folder, a forward step starts at
    // the first row and a backward one at the last.
    int target =
        at != rows.end() ? std::clamp(static_cast<int>(at - rows.begin()) + step, 0, last) : (step < 1 ? last : 0);
    // The placeholder under an empty folder cannot be selected, so the move goes on in the same
    // direction: from row 0 with a placeholder at row 1, step 1 ends at row 2. When only
    // placeholders remain up to the end, the selection stays as it was. The test for step 0 keeps
    // the loop from running forever.
    while (rows[static_cast<std::size_t>(target)].kind == Kind::emptyFolder) {
        target += step;
        if (step == 0 || target < 0 || target > last) return;
    }
    select(rows[static_cast<std::size_t>(target)], folders, documents);
}

// In the list view the first call opens a collapsed folder and the next one moves on to the row
// below it. A selected document, or no selected folder, makes it do nothing there.
void DocumentKeyCommands::expandSelectedRow() {
    if (list_.viewMode() == ViewMode::icons || list_.viewMode() == ViewMode::columns) {
        moveSelection(1);
        syncPreviewWithSelection();
        return;
    }
    const auto& sel = window_.state().selection();
    if (!sel.selectedDocIds.empty() || !sel.selectedFolderId) return;
    if (sel.expandedFolders.contains(*sel.selectedFolderId)) {
        moveRowSelection(1);
        return;
    }
    // Copied first, because `sel` refers to the state that updateSelection is about to change.
    const auto id = *sel.selectedFolderId;
    window_.state().updateSelection([&](auto& s) { s.expandedFolders.insert(id); });
}

// In the list view it works outwards: an expanded folder is closed, a collapsed one hands the
// selection to its parent, and a document hands it to its folder. At the top level there is
// nowhere further to go and the selection stays.
void DocumentKeyCommands::collapseSelectedRow() {
    if (list_.viewMode() == ViewMode::icons || list_.viewMode() == ViewMode::columns) {
        moveSelection(-1);
        syncPreviewWithSelection();
        return;
    }
    auto& state = window_.state();
    const auto& sel = state.selection();
    if (sel.selectedDocIds.empty() && sel.selectedFolderId) {
        // A copy, since the id is used inside updateSelection, which changes the selection that
        // `sel` refers to.
        const auto id = *sel.selectedFolderId;
        if (sel.expandedFolders.contains(id)) {
            state.updateSelection([&](auto& s) { s.expandedFolders.erase(id); });
            return;
        }
        for (const auto& f : window_.scope().folders())
            if (f.id == id) {
                if (!f.parentId) return;
                const auto parent = *f.parentId;
                state.updateSelection([&](auto& s) { s.selectedFolderId = parent; });
                syncPreviewWithSelection();
                return;
            }
        return;
    }
    const auto current = currentDocumentId();
    if (!current) return;
    for (const auto& d : window_.scope().documents())
        if (d.id == *current) {
            if (!d.folderId) return;
            const auto folder = *d.folderId;
            state.updateSelection([&](auto& s) {
                s.selectedDocIds.clear();
                // The anchor has to go along with the ids: currentDocumentId prefers it, so the
                // next move would otherwise still count from the document.
                s.selectionAnchorId.reset();
                s.selectedFolderId = folder;
            });
            syncPreviewWithSelection();
            return;
        }
}

// The row's index is used unchecked, so `folders` and `documents` must be the vectors the row was
// built from, unchanged since.
void DocumentKeyCommands::select(const KBBrowser::FlatListRow& row, const std::vector<KBFolder>& folders,
                                 const std::vector<KBDocument>& documents) {
    // Has to come first, as the else branch below takes whatever is not a document for a folder.
    if (row.kind == Kind::emptyFolder) return;
    auto& state = window_.state();
    if (row.kind == Kind::doc) {
        const auto id = documents[row.index].id;
        state.updateSelection([&](auto& s) {
            // Document and folder selection exclude each other here: either branch clears the
            // other kind, so commands that follow see one or the other.
            s.selectedFolderId.reset();
            s.selectedDocIds = {id};
            s.selectionAnchorId = id;
            s.scrollToDocId = id;
        });
    } else {
        const auto id = folders[row.index].id;
        state.updateSelection([&](auto& s) {
            s.selectedDocIds.clear();
            s.selectionAnchorId.reset();
            s.selectedFolderId = id;
        });
    }
    syncPreviewWithSelection();
}

void DocumentKeyCommands::syncPreviewWithSelection() {
    if (!preview_.isVisible()) return;
    auto items = keys_.previewItems();
    // A selection with nothing to preview, such as a document whose file cannot be found, leaves
    // the preview showing its previous content.
    if (!items.urls.empty()) preview_.show(std::move(items.urls), std::move(items.names));
}

// ---- File commands ----

bool DocumentKeyCommands::gateOpen() const {
    // Decides whether a file command may act on this window at all; handleFileShortcut asks it
    // before it reads the selection. The files area must be marked as focused, the key must belong
    // to this window, no dialog may be in the way, and no text field may have the focus.
    auto& state = window_.state();
    if (!state.selection().filesAreaFocused) return false;
    auto* window = qobject_cast<QWidget*>(state.keyLink().window.data());
    if (!window) return false;
    // The key belongs to the focused widget's window: that must be this very window.
    QWidget* focus = QApplication::focusWidget();
    // With no focused widget the active window stands in. If there is neither, this test does not
    // close the gate.
    QWidget* eventWindow = focus ? focus->window() : QApplication::activeWindow();
    if (eventWindow && eventWindow != window) return false;
    // A window that is itself a dialog or a sheet keeps its keys, so Return can still press its
    // default button.
    if (qobject_cast<QDialog*>(window) || window->windowType() == Qt::Dialog || window->windowType() == Qt::Sheet)
        return false;
    // A modal widget elsewhere in the program blocks the commands, even if this window still
    // counts as focused.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window) return false;
    // Last, because Ctrl+C, Ctrl+V or Return in a field belong to the text being edited, not to
    // the documents.
    return !isTextInput(focus);
}

std::optional<bool> DocumentKeyCommands::handleFileShortcut(const QKeyEvent& event) {
    // Reduced to these four so the exact comparisons below hold: Enter on the number pad also
    // carries KeypadModifier and would otherwise not equal NoModifier.
    const auto mods =
        event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool isReturn = event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
    const bool command = mods & Qt::ControlModifier;
    // Cheap early exit: a key without Ctrl that is not a plain Return goes back as unhandled
    // before any window or selection is examined. DocumentKeyHandler then tries its own keys, such
    // as Space.
    if (!command && !(isReturn && mods == Qt::NoModifier)) return std::nullopt;
    if (!gateOpen()) return std::nullopt;

    auto& state = window_.state();
    const auto letter = letterOf(event);
    auto docs = keys_.selectedDocumentsInDisplayOrder();
    // Of a selection a search hides, the commands take the rows it lists.
    if (const auto only = list_.listedOnly())
        std::erase_if(docs, [&](const KBDocument& d) { return !only->count(d.id); });
    // Looked up among the scope's folders, so a selected id that is no longer there counts as no
    // folder.
    std::optional<KBFolder> folder;
    if (const auto& id = state.selection().selectedFolderId)
        for (const auto& f : window_.scope().folders())
            if (f.id == *id) folder = f;
    const bool selection = !docs.empty() || folder;

    if (isReturn) {
        // Renaming needs exactly one document, no inline rename in progress and more than a read
        // share. Otherwise Return is passed on as unhandled.
        if (docs.size() == 1 && !state.rename().inlineRenameDocId &&
            list_.myShareRole() != DocumentListModel::ShareRole::read) {
            commands_.startInlineRename(docs.front());
            return true;
        }
        return std::nullopt;
    }
    // Any combination with Meta is left alone, so it can serve other shortcuts.
    if (mods == (Qt::ControlModifier | Qt::MetaModifier) || (mods & Qt::MetaModifier)) return std::nullopt;
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && letter == u"n") {
        if (!list_.canAddHere()) return std::nullopt;
        const auto parent = list_.currentTargetFolderId();
        state.updateDialogs([&](auto& d) {
            d.folderSheetTarget = KnowledgeBaseRecords::FolderSheetTarget{parent, std::nullopt};
        });
        return true;
    }
    const bool deleteKey = event.key() == Qt::Key_Backspace || event.key() == Qt::Key_Delete;
    // Ctrl+Shift+N has been dealt with above; from here on the commands want Ctrl alone, so
    // Ctrl+Shift+C, for example, is not taken as a copy.
    if (mods != Qt::ControlModifier) return std::nullopt;
    if (deleteKey) {
        if (!selection) return std::nullopt;
        list_.requestDelete(docs, folder);
        return true;
    }
    if (letter == u"o") {
        // Selected documents come before a folder. For a folder the icon view steps into it; the
        // other views swallow the key and change nothing.
        if (!docs.empty()) {
            for (const auto& d : docs) window_.manager().openDocument(d);
            return true;
        }
        if (!folder) return std::nullopt;
        if (list_.viewMode() == ViewMode::icons)
            state.updateSelection([&](auto& s) { s.iconViewFolderId = folder->id; });
        return true;
    }
    if (letter == u"d") {
        if (!list_.canAddHere() || !selection) return std::nullopt;
        list_.duplicateSelection(docs, folder);
        return true;
    }
    if (letter == u"c" || letter == u"x") {
        if (!selection) return std::nullopt;
        // Copy and cut share one path; the last argument is true for "x".
        commands_.copySelection(docs, folder, letter == u"x");
        return true;
    }
    if (letter == u"v") {
        // A paste that reports false is returned as unhandled, so the key can still reach
        // something else.
        if (commands_.pasteIntoCurrentFolder()) return true;
        return std::nullopt;
    }
    return std::nullopt;
}

// ---- The files area's own hooks ----

void DocumentKeyCommands::clearSelection() {
    window_.state().updateSelection([](auto& s) {
        s.selectedDocIds.clear();
        s.selectionAnchorId.reset();
        s.selectedFolderId.reset();
    });
}

std::vector<KBDocument> DocumentKeyCommands::belegDokumente() const {
    return KBBrowser::belegDokumente(belegSource());
}

// Holds pointers into the window's state and functions that capture `this`, so it is meant to be
// used at once and not kept across a change of the state.
KBBrowser::BelegDocumentsSource DocumentKeyCommands::belegSource() const {
    const auto& search = window_.state().search();
    const auto& sel = window_.state().selection();
    KBBrowser::BelegDocumentsSource source;
    source.searchQuery = search.searchQuery;
    source.searchResults = &search.searchResults;
    source.scopeDocuments = &window_.scope().documents().list();
    source.folders = &window_.scope().folders();
    // Set only during a smart search; otherwise the function stays empty.
    if (window_.smartSearch()) source.smartScopeDocuments = [this] { return list_.smartScopeDocuments(); };
    source.viewMode = list_.viewMode();
    source.iconViewFolderId = sel.iconViewFolderId;
    source.columnPath = sel.columnPath;
    source.filteredDocuments = [this] { return list_.filteredDocuments(); };
    source.sorted = [this](const std::vector<KBDocument>& d) { return list_.sorted(d); };
    return source;
}

void DocumentKeyCommands::attachFilesArea(QWidget* area) {
    area_ = area;
    area->setFocusPolicy(Qt::ClickFocus);
    area->setAttribute(Qt::WA_MacShowFocusRect, false);
    area->installEventFilter(this);
    // The other half is in eventFilter: here the state drives the focus, there the focus drives
    // the state. Both sides act only on a difference, so a change passes across once and does not
    // go round in a loop.
    connect(&window_.state(), &KnowledgeBaseState::selectionChanged, this, [this] {
        if (!area_) return;
        const bool wanted = window_.state().selection().filesAreaFocused;
        if (wanted && !area_->hasFocus())
            area_->setFocus(Qt::OtherFocusReason);
        else if (!wanted && area_->hasFocus())
            area_->clearFocus();
    });
}

bool DocumentKeyCommands::eventFilter(QObject* watched, QEvent* event) {
    if (watched != area_) return QObject::eventFilter(watched, event);
    auto& state = window_.state();
    switch (event->type()) {
        case QEvent::FocusIn:
            if (!state.selection().filesAreaFocused) state.updateSelection([](auto& s) { s.filesAreaFocused = true; });
            break;
        case QEvent::FocusOut:
            // A menu opening takes the focus only while it is open and gives it back: no loss. Counted
            // as one, the state change rebuilt the footer and the row buttons under the open menu.
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason) break;
            if (state.selection().filesAreaFocused) state.updateSelection([](auto& s) { s.filesAreaFocused = false; });
            break;
        case QEvent::MouseButtonPress:
            // Reaches the area only where nothing inside took the click.
            area_->setFocus(Qt::MouseFocusReason);
            clearSelection();
            return true;
        case QEvent::ShortcutOverride: {
            auto* key = static_cast<QKeyEvent*>(event);
            // Accepting the override makes Qt deliver the key as a normal KeyPress instead of
            // firing a shortcut bound to it. The KeyPress case below then selects all or clears.
            if (key->matches(QKeySequence::SelectAll) || key->key() == Qt::Key_Escape) {
                event->accept();
                return true;
            }
            break;
        }
        case QEvent::KeyPress: {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->matches(QKeySequence::SelectAll)) {
                selectAll();
                return true;
            }
            switch (key->key()) {
                // While a preview is visible, DocumentKeyHandler uses Escape to close it, so the
                // selection is cleared by a later press.
                case Qt::Key_Escape: clearSelection(); return true;
                case Qt::Key_Up:
                case Qt::Key_Left: moveSelection(-1); return true;
                case Qt::Key_Down:
                case Qt::Key_Right: moveSelection(1); return true;
                default: break;
            }
            break;
        }
        default: break;
    }
    return QObject::eventFilter(watched, event);
}

void DocumentKeyCommands::selectAll() {
    // The shown list read in place where it is the window's sorted list: a copy of a large
    // store's documents costs more than selecting them.
    std::vector<KBDocument> made;
    // `made` is declared outside the expression because `documents` may refer to it and must stay
    // valid to the end of the method.
    const auto source = belegSource();
    const std::vector<KBDocument>& documents = KBBrowser::belegDokumenteSindListe(source)
                                                   ? list_.sorted(list_.filteredDocuments())
                                                   : (made = KBBrowser::belegDokumente(source));
    // The views point into the ids of `documents`, which must not change until the last one has
    // been inserted.
    std::vector<std::string_view> ids;
    ids.reserve(documents.size());
    for (const auto& d : documents) ids.emplace_back(d.id);
    std::sort(ids.begin(), ids.end());
    window_.state().updateSelection([&](auto& s) {
        // In order, each id goes in at the end: no search per id.
        s.selectedDocIds.clear();
        for (const auto id : ids) s.selectedDocIds.emplace_hint(s.selectedDocIds.end(), id);
        // The anchor comes from the display order, not from the sorted ids: with c, a, b shown,
        // the ids go in as a, b, c and the anchor is c.
        if (documents.empty())
            s.selectionAnchorId.reset();
        else
            s.selectionAnchorId = documents.front().id;
    });
}

}  // namespace kelvane
