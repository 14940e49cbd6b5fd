// The info panel's view-model (QtCore): which of the five panels the selection shows, the two
// lookups, and the drafts of the shown document's note and summary and the selected folder's
// note, kept in step with the selection and the store while the panel is on screen. Every
// draft is mirrored into the window state's panel group. GUI thread; the saves run on the
// shared pool, one after the other per draft.
#pragma once

#include "Kelvane/knowledge/inspector/PanelDrafts.h"
#include "Kelvane/knowledge/ui/panel/DocumentPanelViewModel.h"
#include "Kelvane/knowledge/inspector/PanelRules.h"
#include "Kelvane/ui/SavesAtQuit.h"
#include "Kelvane/ui/ScopedConnection.h"

#include <QObject>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class DocumentListModel;
class Executor;
class KnowledgeBaseViewModel;

class InfoPanelViewModel final : public QObject {
    Q_OBJECT
public:
    using PanelKind = inspector::PanelKind;

    //! `timers` unset: Qt single-shot timers; `worker` (the list's reads) null: the shared thread pool.
    explicit InfoPanelViewModel(KnowledgeBaseViewModel& window, inspector::PanelDrafts::TimerFactory timers = {},
                                Executor* worker = nullptr, QObject* parent = nullptr);
    ~InfoPanelViewModel() override;

    KnowledgeBaseViewModel& window() const { return window_; }
    //! Where the panels' blocking reads and writes run.
    Executor& worker() const;
    //! The permissions and the filtered documents the panels show.
    DocumentListModel& list() const { return *list_; }
    inspector::PanelDrafts& drafts() { return *drafts_; }
    //! Handed to every document panel this panel shows.
    DocumentPanelViewModel::Hooks documentHooks;

    PanelKind kind() const;
    std::optional<KBDocument> panelDocument() const;
    std::optional<KBFolder> selectedFolder() const;

    //! The panel came on screen: both drafts load.
    void shown();
    //! The panel left the screen (hidden, window closed): the notes are saved now; a pending
    //! summary still runs out its delay.
    void hidden();
    //! The panel goes for good (its window closed, the program quits): no timer outlives it,
    //! so the summary is saved now as well. Again later, it saves only what changed since.
    void closing();
    bool isShown() const { return shown_; }

    // The editors.
    void editNote(const std::string& text);
    void editSummary(const KBDocument& document, const std::string& text);
    void editFolderNote(const std::string& text);

    //! Saves handed to the store and not yet finished.
    int runningSaves() const { return *running_; }
    //! The same count, readable also after the panel has gone (its last saves run on).
    std::shared_ptr<const int> savesUnderWay() const { return running_; }

    //! The line under an editor whose text the store refused: what is not saved and why, in
    //! one sentence; empty while it is saved.
    QString noteUnsavedLine() const;
    QString summaryUnsavedLine() const;
    QString folderNoteUnsavedLine() const;

Q_SIGNALS:
    //! The selection or the store changed: the panel may show something else.
    void panelChanged();
    //! A draft was loaded or took a stored value.
    void draftsChanged();

private:
    void observeScope();
    void followSelection();
    void followStore();
    void syncNote();
    void syncFolder();
    void mirror(bool clearTagInput = false);

    KnowledgeBaseViewModel& window_;
    Executor* worker_;
    std::unique_ptr<DocumentListModel> list_;
    std::unique_ptr<inspector::PanelDrafts> drafts_;
    std::shared_ptr<int> running_ = std::make_shared<int>(0);
    bool shown_ = false;
    std::optional<std::string> seenDocId_;
    std::optional<std::string> seenFolderId_;
    std::vector<ScopedConnection> scopeWatches_;
    // The held quit closes no window: what the editors hold is saved as closing would.
    SavesAtQuit atQuit_{[this] { closing(); }, [running = running_] { return *running > 0; }};
};

}  // namespace kelvane
