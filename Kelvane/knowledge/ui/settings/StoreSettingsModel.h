// What the settings and expert tabs of one store window read and do (QtCore): the folder
// binding through the folder watcher, the folder clean-up and its run, the delayed saves of
// the answer instructions and the search hint, the four pickers, the parent stores, the
// request-log switch and the re-indexing. It keeps no copy of a stored value: everything is
// read from the manager's published lists and the watcher's status each time. One per window,
// a child of the window's view-model, made on first use
// (with the environment setStandardEnvironment gave, in tests and screens).
#pragma once

#include "Kelvane/folders/StoreFolderWatcher.h"
#include "Kelvane/knowledge/browser/StoreSettingsRules.h"
#include "Kelvane/ui/SavesAtQuit.h"
#include "Kelvane/ui/ScopedConnection.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/InOrder.h"
#include "content/defaults/AppLanguage.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class KnowledgeBaseViewModel;
class ProjectScope;

class StoreSettingsModel final : public QObject {
    Q_OBJECT
public:
    struct Environment {
        //! The folder watcher; null: no folder service (every store unbound, choosing does nothing).
        StoreFolderWatcher* folders = nullptr;
        //! The store's folder status; none: the watcher's (screens show states a test sets).
        std::function<std::optional<StoreFolderWatcher::Status>(const std::string& projectId)> status;
        //! Where the delayed saves wait and the results arrive; null: the shared main executor.
        MainExecutor* main = nullptr;
        //! Where the store writes, the look-ups and the clean-up run; null: the shared pool.
        Executor* worker = nullptr;
        //! The content language of the instruction templates; none: AppLanguage::current.
        std::function<AppLanguage()> language;
        //! Shows a folder in the file manager; none: Desktop::reveal.
        std::function<void(const std::filesystem::path&)> reveal;
    };
    //! A save waiting with its snapshot.
    struct Pending {
        std::string projectId;
        PausedSave task;
    };
    //! The wait of a free text before it is saved.
    static constexpr std::chrono::milliseconds saveDelay{800};
    //! How long a free text the store refused waits before it is written again.
    static constexpr std::chrono::milliseconds unsavedRetryDelay{5000};

    //! The window's model, made with the application's environment on first use.
    static StoreSettingsModel& of(KnowledgeBaseViewModel& window);
    //! The environment of() uses: the one set, else the installed folder watcher.
    static Environment standardEnvironment();
    //! Replaces the environment of() uses (tests and screens); none: the installed watcher again.
    static void setStandardEnvironment(std::optional<Environment> environment);

    StoreSettingsModel(KnowledgeBaseViewModel& window, Environment environment);
    ~StoreSettingsModel() override;

    KnowledgeBaseViewModel& window() const { return window_; }
    const std::string& projectId() const;
    //! The store's record in the manager's list; null when there is none.
    const KBProject* record() const;

    // ---- Folder ----
    std::optional<StoreFolderWatcher::Status> folderStatus() const;
    bool folderBound() const { return KBBrowser::folderBound(folderStatus()); }
    //! The documents the store's list holds whose files are there, counted from that list, so
    //! a store holding documents never says none before its first folder pass.
    long long indexedDocuments() const;
    //! The documents whose files are there, by what became of them: searchable (they have
    //! sections), waiting for their text (or without any), and whose file could not be read.
    struct IndexFigures {
        long long indexed = 0;
        long long notIndexed = 0;
        long long failed = 0;
        bool operator==(const IndexFigures&) const = default;
    };
    IndexFigures indexFigures() const;
    //! Every document the store holds whose file is there, read or not.
    long long storedDocuments() const;
    //! Hands the choice to the watcher in a task on the main executor; its result is dropped.
    void chooseProjectFolder();
    //! Detaches the folder in a task, without a question.
    void detachFolder();
    //! Shows the bound folder in the file manager; nothing without one.
    void revealFolder();
    //! Builds the entries of a clean-up and sets the window's target: duplicates at once,
    //! missing entries once the manager has looked them up.
    void oeffneAufraeumen(KBBrowser::CleanupKind art);
    //! The clean-up run of `ids` (the window's, not the sheet's): `erledigt` after each, then
    //! `done` with the sentence of what was kept and why, empty when nothing was (the window's
    //! reload when none is given), all on the main executor. `erledigt` is dropped once its
    //! receiver is gone.
    void cleanUp(KBBrowser::CleanupKind art, std::vector<std::string> ids, QPointer<QObject> receiver,
                 std::function<void(int)> erledigt, std::function<void(const std::string&)> done);

    // ---- Instructions and search hint ----
    void setInstructionsDraft(const std::string& text);
    void setSearchHintDraft(const std::string& text);
    void insertTemplate(KBBrowser::InstructionTemplate vorlage);
    //! Cancels the pending save of this store and saves the text as it is now after the wait.
    void scheduleInstructionsSave();
    void scheduleSearchHintSave();

    // ---- Failed writes ----

    //! What this window writes into its store, each with a sentence of its own when it fails.
    enum class Setting {
        instructions,
        searchHint,
        analysisBudget,
        neighborContext,
        topK,
        minSimilarity,
        canBeParent,
        parents,
        apiLog,
    };
    //! A write that failed: the sentence to show, and which failure it is, so that each one
    //! is shown anew (and the control built again from what is stored).
    struct WriteFailure {
        QString sentence;
        std::uint64_t number = 0;
    };
    //! The last failed write of the setting in the window's store, until one succeeds; null
    //! when there is none.
    const WriteFailure* failure(Setting setting) const;

    // ---- Pickers (selections; KBBrowser::appDefaultAuswahl for the app default) ----
    std::int64_t analysisBudgetAuswahl() const;
    std::int64_t neighborContextChoice() const;
    std::int64_t topKAuswahl() const;
    std::int64_t minSimilarityAuswahl() const;
    void setAnalysisBudget(std::int64_t auswahl);
    void setNeighborContext(std::int64_t auswahl);
    void setTopK(std::int64_t auswahl);
    void setMinSimilarity(std::int64_t auswahl);

    // ---- Parent stores ----
    bool offersItself() const;
    //! Whether a candidate is a vault this store would not read: outside a vault its chats
    //! are kept unencrypted, so they quote none.
    bool vaultsNotRead() const;
    std::vector<KBProject> parentCandidates() const;
    //! The parent ids as published for this store (in position order).
    std::vector<std::string> parentIds() const;
    void setCanBeParent(bool on);
    void tickParent(const std::string& candidateId, bool on);

    // ---- Request log and index ----
    bool apiLogEnabled() const;
    void setAPILogEnabled(bool on);
    bool indexIsStale() const;
    bool isIndexing() const;
    void reindex();

Q_SIGNALS:
    //! The watcher published a status, or the count of the store's documents changed.
    void folderChanged();
    //! The store list, the parent links or the indexing flags were published.
    void recordsChanged();

private:
    void followDrafts();
    //! The one way this window writes a setting: `write` runs the write on the store's queue and
    //! tells `written` (main executor) after the reload, none when stored, else the failure.
    using Written = std::function<void(const std::optional<std::string>& failure)>;
    void save(Setting setting, std::function<void(Written written)> write);
    //! What a write of the setting in the window's store tells when it is over; it does
    //! nothing once this model is gone (a save of a closed window).
    Written whenWritten(Setting setting);
    //! Notes the end of a write of the store's setting and has every control shown again.
    void written(const std::string& projectId, Setting setting, const std::optional<std::string>& failure);
    //! The same for a free text: a refused one stays the draft of its store in the manager's
    //! `unsavedStoreTexts` (shown again when a window loads the store's texts) and is written
    //! again after a pause, until the store takes it or a newer text is typed.
    Written whenDraftWritten(Setting setting, std::string text);
    void retryUnsavedLater(const std::string& projectId, Setting setting);
    void onStoreWorker(Setting setting, std::function<void()> work);
    void writeParents(std::vector<std::string> list, std::string projectId, Written done);
    void watchScope();

    KnowledgeBaseViewModel& window_;
    Environment env_;
    MainExecutor& main_;
    Executor& worker_;
    //! The pickers' writes, in the order they were chosen: the last choice is what stays.
    InOrder writes_{worker_};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<ScopedConnection> watches_;
    std::shared_ptr<ProjectScope> scope_;
    ScopedConnection scopeWatch_;
    IndexFigures seenIndexed_;
    std::string seenStore_;
    std::string seenInstructions_;
    std::string seenSearchHint_;
    std::optional<Pending> instructionsSave_;
    std::optional<Pending> searchHintSave_;
    KBBrowser::ParentClicks parentClicks_;
    std::string parentClicksStore_;
    std::map<std::pair<std::string, Setting>, WriteFailure> failures_;
    std::set<std::pair<std::string, Setting>> retryWaiting_;
    std::uint64_t failuresSeen_ = 0;
};

}  // namespace kelvane
