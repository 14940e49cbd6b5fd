/*
 * Decides which panel the selection calls for and keeps the drafts of the note, the summary and
 * the folder's note between the editors and the store. Edits go into PanelDrafts, which saves
 * through the callbacks built in the constructor: the save runs on the shared pool and its outcome
 * returns through the main executor. Changes of selection or store come in through
 * followSelection() and followStore(), which move the drafts along before panelChanged is emitted.
 * After a draft changes, mirror() copies all three into the window's state and emits
 * draftsChanged. Drafts follow the selection only while the panel is shown; shown() catches up.
 */
#include "Kelvane/knowledge/ui/panel/InfoPanelViewModel.h"

#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/ui/DocumentListModel.h"
#include "Kelvane/knowledge/ui/KnowledgeBaseViewModel.h"
#include "Kelvane/knowledge/inspector/SelectionPanels.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/storeerrors/DiskFullSentence.h"

#include <QTimer>

namespace kelvane {

namespace {

// The draft delay on a Qt timer, used when the caller gives no timer factory. Starting it again
// replaces both the delay and the action, so a run of quick edits fires once, after the last one.
class QtDraftTimer final : public inspector::DraftTimer {
public:
    QtDraftTimer() { timer_.setSingleShot(true); }
    void start(std::chrono::milliseconds delay, std::function<void()> fire) override {
        timer_.stop();
        // Without this each start would add one more handler, and a single timeout would also run
        // the actions of all earlier starts.
        timer_.disconnect();
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(fire));
        timer_.start(delay);
    }
    void stop() override { timer_.stop(); }

private:
    QTimer timer_;
};

}  // namespace

InfoPanelViewModel::InfoPanelViewModel(KnowledgeBaseViewModel& window, inspector::PanelDrafts::TimerFactory timers,
                                       Executor* worker, QObject* parent)
    : QObject(parent), window_(window), worker_(worker), list_(std::make_unique<DocumentListModel>(window, worker)) {
    if (!timers) timers = [] { return std::make_unique<QtDraftTimer>(); };
    // The drafts know nothing of the window: they ask through these callbacks, which read the
    // selection and the scope at the moment of the call. They capture this object, which owns the
    // drafts.
    inspector::PanelDrafts::Source source;
    source.shownDocument = [this] { return panelDocument(); };
    source.shownFolder = [this] { return selectedFolder(); };
    source.selectedFolderId = [this] { return window_.state().selection().selectedFolderId; };
    source.document = [this](const std::string& id) -> std::optional<KBDocument> {
        for (const auto& d : window_.scope().documents())
            if (d.id == id) return d;
        return std::nullopt;
    };
    source.folder = [this](const std::string& id) { return inspector::selectedFolder(id, window_.scope().folders()); };
    source.note = [this](const std::string& id) {
        const auto& notes = window_.scope().notesByDoc();
        const auto found = notes.find(id);
        // A document without a note and one with an empty note look the same to the drafts.
        return found == notes.end() ? std::string() : found->second;
    };
    // Each save blocks on the manager's pool (it calls back into the GUI thread, so never on a
    // worker the GUI thread may wait for); the draft's queue starts the next one only once the
    // store has this one, so an older text never lands after a newer one.
    using Done = inspector::Draft<KBDocument>::Done;
    // Shared by the three saves below, each of which holds its own copy. It captures the manager,
    // the pool and the counter but not this object, so a save under way does not need the
    // view-model itself.
    auto run = [&manager = window.manager(), &worker = ThreadPool::shared(), running = running_](
                   std::function<std::optional<std::string>(KnowledgeBaseManager&)> save, Done done) {
        // Counted up before the task is posted and down again on the main executor, before done()
        // runs, so done() already sees its own save as finished.
        ++*running;
        worker.post([&manager, save = std::move(save), done = std::move(done), running] {
            // No value means that the store has taken the text; otherwise it is the reason, which
            // done() carries back to the draft.
            const auto failure = save(manager);
            MainExecutor::shared().post([done, running, failure] {
                --*running;
                done(failure);
            });
        });
    };
    inspector::PanelDrafts::Saves saves;
    saves.note = [run](const KBDocument& d, const std::string& text, Done done) {
        run([d, text](KnowledgeBaseManager& m) { return m.setNoteNow(d, text); }, std::move(done));
    };
    saves.summary = [run](const KBDocument& d, const std::string& text, Done done) {
        run([d, text](KnowledgeBaseManager& m) { return m.setSummaryNow(text, d); }, std::move(done));
    };
    saves.folderNote = [run](const KBFolder& f, const std::string& text, Done done) {
        run([f, text](KnowledgeBaseManager& m) { return m.setFolderNotesNow(f, text); }, std::move(done));
    };
    drafts_ = std::make_unique<inspector::PanelDrafts>(std::move(source), std::move(saves), timers, [this] {
        // A refused save keeps its text as the owner's draft: the editors show it with the reason.
        mirror();
    });

    connect(&window_.state(), &KnowledgeBaseState::selectionChanged, this, &InfoPanelViewModel::followSelection);
    connect(&window_, &KnowledgeBaseViewModel::argumentsChanged, this, [this] {
        // The scope is asked for anew before the drafts are compared with it, so that later store
        // changes are heard from the scope the window has now.
        observeScope();
        followStore();
    });
    observeScope();
    const auto document = panelDocument();
    // Remembers the starting selection, so the first signal counts as a change only if the
    // document or folder really differs.
    seenDocId_ = document ? std::optional(document->id) : std::nullopt;
    seenFolderId_ = window_.state().selection().selectedFolderId;
}

InfoPanelViewModel::~InfoPanelViewModel() = default;

Executor& InfoPanelViewModel::worker() const {
    return worker_ ? *worker_ : ThreadPool::shared();
}

void InfoPanelViewModel::observeScope() {
    // The old connections go first: without this, one store change would call followStore() once
    // for every time the arguments had changed.
    scopeWatches_.clear();
    auto& scope = window_.scope();
    for (Signal<>* changed :
         {&scope.documents.changed, &scope.folders.changed, &scope.notesByDoc.changed, &scope.tagsByDoc.changed})
        scopeWatches_.emplace_back(*changed, [this] { followStore(); });
}

// The panel follows what still exists, not just what is selected: host, folder and document are
// each checked against the scope, so an id left over in the selection does not count as something
// to show.
InfoPanelViewModel::PanelKind InfoPanelViewModel::kind() const {
    const auto& selection = window_.state().selection();
    // A website whose pages are all gone (removed, moved away) leaves the panel, as a folder does.
    const bool hostExists =
        selection.selectedHost && !inspector::hostPages(*selection.selectedHost, window_.scope().documents()).empty();
    return inspector::panelKind(hostExists, selection.selectedDocIds, window_.scope().documents(),
                                selectedFolder().has_value(), panelDocument().has_value());
}

std::optional<KBDocument> InfoPanelViewModel::panelDocument() const {
    return inspector::panelDocument(window_.state().selection().selectedDocIds, window_.scope().documents());
}

std::optional<KBFolder> InfoPanelViewModel::selectedFolder() const {
    return inspector::selectedFolder(window_.state().selection().selectedFolderId, window_.scope().folders());
}

// Syncs note and folder without comparing ids, because followSelection() goes on recording the
// seen ids while the panel is hidden but leaves the drafts where they were.
void InfoPanelViewModel::shown() {
    shown_ = true;
    const auto document = panelDocument();
    seenDocId_ = document ? std::optional(document->id) : std::nullopt;
    seenFolderId_ = window_.state().selection().selectedFolderId;
    syncNote();
    syncFolder();
    // What the store published while the panel was away reaches the unedited drafts now.
    const auto before = drafts_->note().text() + '\0' + drafts_->summary().text() + '\0' + drafts_->folderNote().text();
    drafts_->storeChanged();
    if (before != drafts_->note().text() + '\0' + drafts_->summary().text() + '\0' + drafts_->folderNote().text())
        mirror();
}

// Both the hide event and closing() come here, so a second call must do nothing. The summary is
// not flushed when the panel is merely hidden.
void InfoPanelViewModel::hidden() {
    if (!shown_) return;
    shown_ = false;
    drafts_->flushPendingNoteSave();
    drafts_->flushPendingFolderNoteSave();
}

// For the end of the window. The summary is flushed even if the panel was hidden before, when
// hidden() returns at once.
void InfoPanelViewModel::closing() {
    hidden();
    drafts_->flushPendingSummarySave();
}

// Empty while the note has no failed save. A full disk gets its own sentence without the technical
// reason; any other failure is quoted after the colon. The two lines below work the same way.
QString InfoPanelViewModel::noteUnsavedLine() const {
    const auto failure = drafts_->note().unsavedFailure();
    if (!failure) return {};
    return tellsDiskFull(*failure) ? tr("The note is not saved yet: the disk is full.")
                                   : tr("The note is not saved yet: %1").arg(QString::fromStdString(*failure));
}

QString InfoPanelViewModel::summaryUnsavedLine() const {
    const auto failure = drafts_->summary().unsavedFailure();
    if (!failure) return {};
    return tellsDiskFull(*failure) ? tr("The summary is not saved yet: the disk is full.")
                                   : tr("The summary is not saved yet: %1").arg(QString::fromStdString(*failure));
}

QString InfoPanelViewModel::folderNoteUnsavedLine() const {
    const auto failure = drafts_->folderNote().unsavedFailure();
    if (!failure) return {};
    return tellsDiskFull(*failure) ? tr("The folder's note is not saved yet: the disk is full.")
                                   : tr("The folder's note is not saved yet: %1").arg(QString::fromStdString(*failure));
}

// Mirrored at once, so the window's state has the typed text before the store does.
void InfoPanelViewModel::editNote(const std::string& text) {
    drafts_->editNote(text);
    mirror();
}

// The caller names the document here, whereas the note's text goes to the draft without an owner.
void InfoPanelViewModel::editSummary(const KBDocument& document, const std::string& text) {
    drafts_->editSummary(document, text);
    mirror();
}

void InfoPanelViewModel::editFolderNote(const std::string& text) {
    drafts_->editFolderNote(text);
    mirror();
}

// The new ids are recorded before the syncs, so a call that comes back in through the signals
// raised by mirror() finds no change and does not sync twice.
void InfoPanelViewModel::followSelection() {
    const auto document = panelDocument();
    const auto docId = document ? std::optional(document->id) : std::nullopt;
    const auto folderId = window_.state().selection().selectedFolderId;
    const bool docChanged = docId != seenDocId_;
    const bool folderChanged = folderId != seenFolderId_;
    seenDocId_ = docId;
    seenFolderId_ = folderId;
    if (shown_ && docChanged) syncNote();
    if (shown_ && folderChanged) syncFolder();
    // Emitted last and even when nothing changed: a panel built in answer finds the drafts already
    // moved to its owner, and the document panel relies on this signal to hear of store changes.
    Q_EMIT panelChanged();
}

void InfoPanelViewModel::followStore() {
    const auto before =
        std::make_tuple(drafts_->note().text(), drafts_->summary().text(), drafts_->folderNote().text());
    // A document that left the store leaves the panel: its drafts are flushed (and find nothing).
    followSelection();
    // Comes after followSelection(), so the drafts already belong to the current document and
    // folder when they take over the store's text.
    if (shown_) drafts_->storeChanged();
    if (before != std::make_tuple(drafts_->note().text(), drafts_->summary().text(), drafts_->folderNote().text()))
        mirror();
}

void InfoPanelViewModel::syncNote() {
    // Only a draft that really moved clears the tag input; a half-typed tag survives edits, saves
    // and store changes that leave the note's owner alone.
    if (drafts_->syncNoteDraft()) mirror(true);
}

void InfoPanelViewModel::syncFolder() {
    if (drafts_->syncFolderNoteDraft()) mirror();
}

// Copies from the drafts to the window's state, never back. Owner ids and texts go in within one
// update, so a reader does not meet a new text under the previous owner's id, and draftsChanged
// follows once the state is complete.
void InfoPanelViewModel::mirror(bool clearTagInput) {
    window_.state().updatePanel([&](KnowledgeBaseState::Panel& p) {
        p.panelNoteDocId = drafts_->note().ownerId();
        p.panelNoteDraft = drafts_->note().text();
        p.panelSummaryDocId = drafts_->summary().ownerId();
        p.panelSummaryDraft = drafts_->summary().text();
        p.panelFolderNoteId = drafts_->folderNote().ownerId();
        p.panelFolderNoteDraft = drafts_->folderNote().text();
        if (clearTagInput) p.panelTagInput.clear();
    });
    Q_EMIT draftsChanged();
}

}  // namespace kelvane
