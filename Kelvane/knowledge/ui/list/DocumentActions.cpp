/*
 * Decides what a document offers and carries out what was chosen. docActionButtons() and
 * docContextMenuItems() read the window's state, the share role and the hooks, and change nothing.
 * press() and choose() then act on the kind they are given: many kinds store the document in the
 * window's dialog or selection state, others call the manager, the list model or a hook.
 * handleSelectClick() keeps the selected ids and an anchor, from which a later Shift click
 * measures its range.
 */
#include "Kelvane/knowledge/ui/list/DocumentActions.h"
#include "KelvaneCore/services/TextFolding.h"

#include "Kelvane/knowledge/CrawledHost.h"
#include "Kelvane/knowledge/DropDecision.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/browser/FolderTree.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/ui/Plural.h"

#include <algorithm>

namespace kelvane {

DocumentActions::DocumentActions(DocumentListModel& list, QObject* parent) : QObject(parent), list_(list) {}

// With no share role deleting is allowed; with one, the sync service's rule for that role decides.
// The remove button and the menu's remove entry both depend on this.
bool DocumentActions::mayDelete() const {
    const auto role = list_.myShareRole();
    return !role || CloudSyncService::canDeleteAny(*role);
}

// The scheme is compared in lower case, so "HTTPS" passes like "https", while "file" fails. Asked
// when the menu is built and again in choose() before the address is handed on.
bool DocumentActions::isWebAddress(const std::string& address) {
    std::string scheme = drop::scheme(address);
    scheme = textFolding::asciiLowercased(scheme);
    // A package or the API may bring any address; only the web opens on a click.
    return (scheme == "http" || scheme == "https") && crawledHost(address).has_value();
}

// The first button depends on where the original is. A stored copy wins; failing that, a source of
// type document in a synced store gets the fetch button or, while loading, the indicator.
// Otherwise the row starts with the tags button.
std::vector<DocumentActions::Button> DocumentActions::docActionButtons(const KBDocument& d) const {
    auto& window = list_.window();
    const auto& stored = window.state().storedOriginals();
    const QString id = QString::fromStdString(d.id);
    std::vector<Button> out;
    if (stored.storedDocIds.contains(d.id)) {
        out.push_back({Button::Kind::open, "arrow.up.forward.app", tr("Open the stored copy"), "kb-open-" + id});
    } else if (d.sourceType == KBSourceType::document) {
        const auto& projects = window.manager().projects();
        const bool synced = std::any_of(projects.begin(), projects.end(),
                                        [&](const KBProject& p) { return p.id == d.projectId && p.syncEnabled; });
        if (synced) {
            if (stored.fetchingDocIds.contains(d.id))
                out.push_back({Button::Kind::fetching, nullptr, {}, {}});
            else
                out.push_back({Button::Kind::fetch, "icloud.and.arrow.down", tr("Load the original from the cloud"),
                               "kb-fetch-" + id});
        }
    }
    out.push_back({Button::Kind::tags, "tag", tr("Tags"), "kb-tags-" + id});
    if (KBBrowser::isImageExtension(KBBrowser::lowerExtension(d.filename)))
        out.push_back({Button::Kind::editImage, "pencil", tr("Edit the image's text …"), "kb-edit-image-" + id});
    out.push_back({Button::Kind::inspect, "text.magnifyingglass", tr("Show chunks"), "kb-inspect-" + id});
    if (mayDelete())
        out.push_back({Button::Kind::remove, "trash", tr("Remove from document store"), "kb-delete-" + id});
    return out;
}

void DocumentActions::press(const KBDocument& d, Button::Kind kind) {
    auto& window = list_.window();
    auto& state = window.state();
    switch (kind) {
        case Button::Kind::open: window.manager().openDocument(d); break;
        case Button::Kind::fetch:
            if (hooks_.fetchOriginal) hooks_.fetchOriginal(d);
            break;
        case Button::Kind::editImage: state.updateDialogs([&](auto& s) { s.imageDocToEdit = d; }); break;
        case Button::Kind::inspect: state.updateSelection([&](auto& s) { s.inspectingDocument = d; }); break;
        // The button concerns this one document, whatever else is selected.
        case Button::Kind::remove: state.updateDialogs([&](auto& s) { s.pendingDelete = d; }); break;
        // Both kinds do nothing here. They are listed in place of a default, so that compilers can
        // warn when a new kind is not handled.
        case Button::Kind::fetching:
        case Button::Kind::tags: break;
    }
}

namespace {

// Fills the common fields; the entry stays enabled and not destructive unless the caller changes
// that afterwards.
DocumentActions::Entry item(DocumentActions::Entry::Kind kind, QString title, QKeySequence shortcut) {
    DocumentActions::Entry entry;
    entry.kind = kind;
    entry.title = std::move(title);
    entry.shortcut = std::move(shortcut);
    return entry;
}

}  // namespace

// Entries are appended in the order they are shown. Most conditions look at the given document,
// the store or the role; the count in the rename-from-fields entry covers the selection.
std::vector<DocumentActions::Entry> DocumentActions::docContextMenuItems(const KBDocument& d) const {
    using K = Entry::Kind;
    auto& window = list_.window();
    const bool canAdd = list_.canAddHere();
    std::vector<Entry> out;
    if (window.state().storedOriginals().storedDocIds.contains(d.id))
        out.push_back(item(K::open, tr("Open"), QKeySequence(Qt::CTRL | Qt::Key_O)));
    if (hooks_.hasFieldRecord && hooks_.hasFieldRecord(d.id)) {
        int count = 0;
        // The bool adds 0 or 1, so three documents of which two have a record read "Rename 2
        // files". choose() passes the hook the whole list, including those without a record.
        for (const auto& doc : list_.selectedDocs(d)) count += hooks_.hasFieldRecord(doc.id);
        out.push_back(item(
            K::renameFromFields,
            pluralForm(count, tr("Rename %1 file from document fields"), tr("Rename %1 files from document fields"))
                .arg(count),
            {}));
    }
    if (canAdd) out.push_back(item(K::duplicate, tr("Duplicate"), QKeySequence(Qt::CTRL | Qt::Key_D)));
    out.push_back(item(K::reveal, tr("Show in File Manager …"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R)));
    if (canAdd && KBBrowser::isImageExtension(KBBrowser::lowerExtension(d.filename)))
        out.push_back(item(K::editImage, tr("Edit the image's text …"), {}));
    out.push_back(item(K::divider, {}, {}));
    out.push_back(item(K::ask, tr("Ask This Document …"), {}));
    if (canAdd) {
        Entry entry = item(K::useAsTemplate, tr("Use as Document Template …"), {});
        entry.symbol = "doc.on.doc";
        entry.enabled = static_cast<bool>(hooks_.useAsTemplate);
        out.push_back(entry);
    }
    if (d.sourceURL && isWebAddress(*d.sourceURL)) {
        Entry entry = item(K::openURL, tr("Open URL in Browser"), {});
        entry.url = *d.sourceURL;
        out.push_back(entry);
    }
    out.push_back(item(K::rename, tr("Rename…"), {}));
    const auto& folders = window.scope().folders();
    // An empty role differs from read, so a store without a share role keeps this entry. Documents
    // with a source URL and stores without folders don't get it.
    if (!d.sourceURL && !folders.empty() && list_.myShareRole() != DocumentListModel::ShareRole::read) {
        Entry entry = item(K::moveToFolder, tr("Move to Folder"), {});
        // No folder id stands for the top level, which therefore comes first, ahead of the folders
        // by name.
        entry.moveTargets.push_back({tr("Knowledge Store Root"), std::nullopt});
        for (const auto& f : KBBrowser::foldersByName(folders))
            entry.moveTargets.push_back({QString::fromStdString(KBBrowser::folderPath(f, folders)), f.id});
        out.push_back(entry);
    }
    out.push_back(item(K::divider, {}, {}));
    out.push_back(item(K::tags, tr("Tags"), {}));
    out.push_back(item(K::editNote, tr("Edit Note …"), {}));
    // The deadline sheet adds a deadline as well as it edits one; the row's indicator shows only
    // for a document that has one.
    if (list_.myShareRole() != DocumentListModel::ShareRole::read)
        out.push_back(item(K::deadline, tr("Deadline…"), {}));
    // A document missing from the map counts like one with zero versions: no entry.
    const auto& versions = window.scope().versionCountsByDoc();
    if (const auto found = versions.find(d.id); found != versions.end() && found->second > 0)
        out.push_back(item(K::versions, tr("Versions…"), {}));
    out.push_back(item(K::divider, {}, {}));
    if (mayDelete()) {
        Entry entry = item(K::remove, tr("Remove …"), QKeySequence(Qt::CTRL | Qt::Key_Delete));
        entry.destructive = true;
        out.push_back(entry);
    }
    return out;
}

// Renaming from fields, duplicating, moving and removing take their documents from the list
// model's selection helpers; the other kinds concern the given document alone. This differs from
// press(), whose remove is for one document. Kinds whose hook is unset do nothing.
void DocumentActions::choose(const KBDocument& d, const Entry& entry, const std::optional<MoveTarget>& target) {
    using K = Entry::Kind;
    auto& window = list_.window();
    auto& state = window.state();
    switch (entry.kind) {
        case K::open: window.manager().openDocument(d); break;
        case K::renameFromFields:
            if (hooks_.renameFromFields) hooks_.renameFromFields(list_.selectedDocs(d));
            break;
        case K::duplicate: list_.duplicateSelection(list_.selectedDocs(d), std::nullopt); break;
        case K::reveal:
            if (hooks_.reveal) hooks_.reveal(d);
            break;
        case K::editImage: state.updateDialogs([&](auto& s) { s.imageDocToEdit = d; }); break;
        case K::ask:
            if (hooks_.askDocument) hooks_.askDocument(d);
            break;
        case K::useAsTemplate:
            if (hooks_.useAsTemplate) hooks_.useAsTemplate(d);
            break;
        case K::openURL:
            if (hooks_.openURL && isWebAddress(entry.url)) hooks_.openURL(entry.url);
            break;
        case K::rename: state.updateDialogs([&](auto& s) { s.renameDocTarget = d; }); break;
        case K::moveToFolder:
            // No target means no submenu entry was chosen, so nothing moves. That is different
            // from a target without a folder id, which moves the documents to the top level.
            if (!target) break;
            // One after the other, in the order of the ids.
            for (const auto& id : list_.dragDocIds(d)) window.manager().moveDocument(id, target->folderId);
            break;
        case K::editNote: state.updateDialogs([&](auto& s) { s.noteDocToEdit = d; }); break;
        case K::deadline: state.updateDialogs([&](auto& s) { s.deadlineDocToEdit = d; }); break;
        case K::versions: state.updateDialogs([&](auto& s) { s.versionsDocTarget = d; }); break;
        case K::remove: list_.requestDelete(list_.selectedDocs(d), std::nullopt); break;
        case K::tags:
        case K::divider: break;
    }
}

// Ctrl toggles the document, Shift extends from the anchor, and a plain click replaces the
// selection. Ctrl is tested first, so Ctrl and Shift together toggle.
void DocumentActions::handleSelectClick(const KBDocument& d, Qt::KeyboardModifiers modifiers) {
    auto& window = list_.window();
    // The folder's documents in their order only for a range: a plain click on a large list
    // copies nothing.
    std::vector<KBDocument> inFolder;
    // Must agree with the Shift branch below: if that branch ran without this list, neither
    // position would be found and the range would shrink to the clicked document.
    if ((modifiers & Qt::ShiftModifier) && !(modifiers & Qt::ControlModifier) &&
        window.state().selection().selectionAnchorId)
        inFolder =
            KBBrowser::documentsIn(list_.sorted(list_.filteredDocuments()), d.folderId, window.projectHasFolder());
    window.state().updateSelection([&](auto& s) {
        // Set ahead of the branches, so that each kind of click focuses the files area and drops a
        // selected folder.
        s.filesAreaFocused = true;
        s.selectedFolderId.reset();
        if (modifiers & Qt::ControlModifier) {
            // erase() returns 0 when the document was not selected; it is then added and becomes
            // the anchor. Deselecting leaves the anchor where it was.
            if (s.selectedDocIds.erase(d.id) == 0) {
                s.selectedDocIds.insert(d.id);
                s.selectionAnchorId = d.id;
            }
            return;
        }
        if ((modifiers & Qt::ShiftModifier) && s.selectionAnchorId) {
            const auto position = [&](const std::string& id) -> std::optional<std::size_t> {
                for (std::size_t i = 0; i < inFolder.size(); ++i)
                    if (inFolder[i].id == id) return i;
                return std::nullopt;
            };
            const auto anchor = position(*s.selectionAnchorId);
            const auto clicked = position(d.id);
            if (anchor && clicked) {
                // Works in both directions and includes both ends: anchor 5 and click 2 add 2 to
                // 5. The anchor stays and earlier ids are kept, so a further Shift click on 7
                // leaves 2 to 7 selected.
                for (auto i = std::min(*anchor, *clicked); i <= std::max(*anchor, *clicked); ++i)
                    s.selectedDocIds.insert(inFolder[i].id);
            } else {
                // The anchor or the clicked document is not in this folder's filtered list, for
                // example after a filter hid the anchor. The click then adds one document and
                // starts a new range from it.
                s.selectedDocIds.insert(d.id);
                s.selectionAnchorId = d.id;
            }
            return;
        }
        s.selectedDocIds = {d.id};
        s.selectionAnchorId = d.id;
    });
}

}  // namespace kelvane
