/*
 * Keeps the state behind the versions sheet and moves its blocking work off the main executor.
 * Loading, activating, deleting and previewing share one path: copy what the task needs, run it on
 * the worker, post the result back, and touch the model there only if its alive flag is still set.
 * Activation and deletion mark a version as busy and reload the list afterwards. Comment edits
 * take a separate path, delayed and then written in order, which does not depend on the model
 * still existing.
 */
#include "Kelvane/chunkinspector/ui/DocumentVersionsViewModel.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/list/PreviewController.h"
#include "Kelvane/sync/CloudSyncService.h"

namespace kelvane {

namespace {

// Turns a caught exception into a line for the sheet. It rethrows to find the type, so the pointer
// must not be null; anything not derived from std::exception gets the fixed text.
std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Document store error";
    }
}

}  // namespace

DocumentVersionsViewModel::Services DocumentVersionsViewModel::Services::shared(KnowledgeBaseManager& manager) {
    // The nine initialisers cover the store and the eight callbacks; worker and main follow and
    // keep their defaults. The callbacks hold the manager by reference, so it must outlive the
    // tasks that carry copies of them.
    Services s{manager.store(), {}, {}, {}, {}, {}, {}, {}, {}};
    s.documents = [&manager] { return manager.documents.get(); };
    s.activateVersion = [&manager](const KBDocumentVersion& v, const KBDocument& d) { manager.activateVersion(v, d); };
    s.deleteVersion = [&manager](const KBDocumentVersion& v, const KBDocument& d) { manager.deleteVersion(v, d); };
    s.previewFile = [&manager](const KBDocumentVersion& v, const KBDocument& d) { return manager.previewFile(v, d); };
    s.removeVersionPreviews = [] { KnowledgeBaseManager::removeVersionPreviews(); };
    s.versionChanged = [](const std::string& versionId, const std::string& projectId) {
        CloudSyncService::shared().versionChanged(versionId, projectId);
    };
    // Our own preview window, made at its first need: the copy is a private one the sheet
    // removes when it closes, never handed to another program.
    s.showPreview = [](const std::filesystem::path& file) { PreviewController::shared().show({file}); };
    s.closePreview = [] { PreviewController::shared().close(); };
    return s;
}

DocumentVersionsViewModel::DocumentVersionsViewModel(Services services, KBDocument document, QObject* parent)
    : QObject(parent), services_(std::move(services)), document_(std::move(document)) {}

DocumentVersionsViewModel::~DocumentVersionsViewModel() {
    *alive_ = false;
}

void DocumentVersionsViewModel::load() {
    // The worker task uses these copies and not the model, which may be destroyed while the read
    // runs. The captured this is used only after the alive check on the main executor.
    auto alive = alive_;
    Services services = services_;
    const std::string docId = document_.id;
    services_.worker.post([services, docId, alive, this] {
        std::vector<KBDocumentVersion> versions;
        try {
            versions = services.store.versions(docId);
        } catch (...) {
            versions.clear();
        }
        // The lambda is mutable so that the list can be moved out of its capture instead of
        // copied.
        services.main.post([alive, this, versions = std::move(versions)]() mutable {
            if (!*alive) return;
            versions_ = std::move(versions);
            Q_EMIT versionsChanged();
        });
    });
}

// Looks the document up by id, since its record may have changed after the sheet opened. It calls
// the documents callback, which belongs to the main executor, so callers take the result before
// they post to the worker.
KBDocument DocumentVersionsViewModel::currentDocument() const {
    if (services_.documents)
        for (const auto& document : services_.documents())
            if (document.id == document_.id) return document;
    return document_;
}

std::string DocumentVersionsViewModel::comment(const KBDocumentVersion& version) const {
    if (auto it = drafts_.find(version.id); it != drafts_.end()) return it->second;
    return version.comment.value_or("");
}

// Each keystroke replaces the draft and restarts the 800 ms wait. Keys at 0, 500 and 900 ms
// therefore give one save, at 1700 ms, with the last text.
void DocumentVersionsViewModel::setComment(const KBDocumentVersion& version, const std::string& text) {
    drafts_[version.id] = text;
    if (auto it = saveTasks_.find(version.id); it != saveTasks_.end()) it->second.cancel();
    // The save holds no reference to the sheet: closing it within the delay still saves.
    Services services = services_;
    const std::string versionId = version.id;
    const std::string projectId = document_.projectId;
    // The quit runs it too, and waits for the write.
    saveTasks_[version.id] =
        PausedSave::after(services_.main, commentDelay, [services, saves = saves_, versionId, projectId, text] {
            // Marks the write as running before it is queued; writeEnded() below is its
            // counterpart. The catch swallows a store error, so the counterpart is posted after a
            // failed write too.
            PausedSave::writeStarted();
            saves->post([services, versionId, projectId, text] {
                try {
                    services.store.setVersionComment(versionId, text);
                } catch (...) {
                }
                services.main.post([services, versionId, projectId] {
                    PausedSave::writeEnded();
                    if (services.versionChanged) services.versionChanged(versionId, projectId);
                });
            });
        });
}

// Runs one activation or deletion. The busy mark goes up and the old error goes away before the
// task is posted, so the buttons are disabled at once. Afterwards the list is loaded again whether
// the call worked or threw, and an error stays visible because load() does not clear it.
void DocumentVersionsViewModel::work(const KBDocumentVersion& version,
                                     std::function<void(const KBDocumentVersion&, const KBDocument&)> call) {
    busyVersionId_ = version.id;
    errorText_.reset();
    Q_EMIT stateChanged();
    auto alive = alive_;
    Services services = services_;
    const KBDocument document = currentDocument();
    services_.worker.post([services, call = std::move(call), version, document, alive, this] {
        std::optional<std::string> error;
        try {
            if (call) call(version, document);
        } catch (...) {
            error = describe(std::current_exception());
        }
        services.main.post([alive, this, error] {
            if (!*alive) return;
            if (error) errorText_ = error;
            busyVersionId_.reset();
            Q_EMIT stateChanged();
            load();
        });
    });
}

void DocumentVersionsViewModel::activate(const KBDocumentVersion& version) {
    // One change at a time: a second request while a version is busy is dropped, not queued.
    if (isBusy()) return;
    work(version, services_.activateVersion);
}

void DocumentVersionsViewModel::requestDelete(const KBDocumentVersion& version) {
    // Needs at least two versions and no running work, so a request for the last remaining version
    // ends here.
    if (!canDelete()) return;
    pendingDelete_ = version;
    Q_EMIT stateChanged();
}

void DocumentVersionsViewModel::cancelDelete() {
    if (!pendingDelete_) return;
    pendingDelete_.reset();
    Q_EMIT stateChanged();
}

void DocumentVersionsViewModel::confirmDelete() {
    if (!pendingDelete_) return;
    // Copied first, as the reset destroys the original. The reset comes before work() so that the
    // state it announces no longer has a pending deletion, and the closing message box finds
    // nothing left to cancel.
    const KBDocumentVersion version = *pendingDelete_;
    pendingDelete_.reset();
    work(version, services_.deleteVersion);
}

// Does not mark the version as busy, so the other buttons stay usable meanwhile. A throw and an
// empty result end in the same message.
void DocumentVersionsViewModel::preview(const KBDocumentVersion& version) {
    errorText_.reset();
    Q_EMIT stateChanged();
    auto alive = alive_;
    Services services = services_;
    const KBDocument document = currentDocument();
    services_.worker.post([services, version, document, alive, this] {
        std::optional<std::filesystem::path> file;
        try {
            if (services.previewFile) file = services.previewFile(version, document);
        } catch (...) {
            file.reset();
        }
        services.main.post([alive, this, services, file] {
            if (!*alive) return;
            if (file) {
                if (services.showPreview) services.showPreview(*file);
                return;
            }
            errorText_ = unavailableText().toStdString();
            Q_EMIT stateChanged();
        });
    });
}

void DocumentVersionsViewModel::closed() {
    // The window showing a copy is closed before the copies are removed.
    if (services_.closePreview) services_.closePreview();
    if (services_.removeVersionPreviews) services_.removeVersionPreviews();
}

QString DocumentVersionsViewModel::deleteTooltip() const {
    return versions_.size() > 1 ? tr("Delete Version") : singleVersionNote();
}

QString DocumentVersionsViewModel::singleVersionNote() {
    return tr("The last remaining version can only be deleted together with the document.");
}

QString DocumentVersionsViewModel::deleteMessage(const KBDocumentVersion& version) {
    return version.isActive
               ? tr("This is the active version. The previous version becomes active and the document is re-indexed.")
               : tr("The file of this version is removed permanently.");
}

QString DocumentVersionsViewModel::unavailableText() {
    return tr("The file of this version is not available on this computer.");
}

}  // namespace kelvane
