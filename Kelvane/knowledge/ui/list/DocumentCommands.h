// The document commands of a store window (QtCore): renaming inline, by the model and from
// the read field values, and the document behind a search hit. The window decides what to
// rename and to which text; the manager trims, keeps the extension and refuses unsafe or
// taken names. Batches run on the worker one document at a time and report through the log.
#pragma once

#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class DocumentListModel;
class Executor;
class KnowledgeBaseViewModel;
class LogManager;

class DocumentCommands final : public QObject {
    Q_OBJECT
public:
    //! What the commands reach outside the window; each has a default for the application.
    struct Environment {
        //! Names one document by the model; blocking, throws on failure.
        std::function<void(const KBDocument&)> autoName;
        //! Renames one document; blocking: none when renamed, else the refusal's sentence
        //! (which lands in the manager's last error too).
        std::function<std::optional<std::string>(const KBDocument&, const std::string&)> rename;
        //! Null: the application's log.
        LogManager* log = nullptr;
    };

    //! Fills the window's rename hook while it lives. `worker` null: the shared thread pool.
    explicit DocumentCommands(DocumentListModel& list, Executor* worker = nullptr, QObject* parent = nullptr);
    ~DocumentCommands() override;

    Environment& environment() { return env_; }
    KnowledgeBaseViewModel& window() const { return window_; }
    int runningTasks() const { return running_; }

    // ---- Inline renaming ----
    //! The list and icon views open the name field; the column view the rename sheet.
    void startInlineRename(const KBDocument& document);
    //! Hands the text as typed to the manager; nothing when no field is open.
    void commitInlineRename();
    //! Escape: the field closes, nothing is renamed, the files area takes the focus.
    void cancelInlineRename();

    // ---- Batches ----
    //! Names the documents by the model in list order, with the progress the panel shows;
    //! the panel's stop is noticed before the next document.
    void kiUmbenennenStarten(const std::vector<KBDocument>& documents);
    //! Names the documents from their read field values; reports the count.
    void belegUmbenennenLautFeldern(const std::vector<KBDocument>& documents);

    // ---- Clipboard ----
    //! The documents (else the folder) as the shared record, with their file-manager places
    //! on the clipboard; the record is replaced once the places are known.
    void copySelection(const std::vector<KBDocument>& docs, const std::optional<KBFolder>& folder, bool cut);
    //! Moves or copies the record's items into the folder shown while the clipboard still holds
    //! this store's copy, else imports the clipboard's files there. Whether it took the paste on.
    bool pasteIntoCurrentFolder();

    //! The listed document behind a search hit; none for a question-and-answer excerpt.
    std::optional<KBDocument> documentFor(const KBRetrievedChunk& chunk) const;
    static std::optional<KBDocument> documentFor(const KBRetrievedChunk& chunk,
                                                 const std::vector<KBDocument>& documents);

private:
    LogManager& log() const;
    void runOnWorker(std::function<void()> work);
    //! An edit (a rename): it lands after the edits made before it (the manager's moves and
    //! deletions too), the one made last last.
    void editInOrder(std::function<void()> work);
    //! `work`, then one fewer running task on the main thread.
    std::function<void()> countedTask(std::function<void()> work);

    DocumentListModel& list_;
    KnowledgeBaseViewModel& window_;
    // A screen may drop the window's view-model before the area holding these commands.
    QPointer<KnowledgeBaseViewModel> windowAlive_;
    Executor& worker_;
    Environment env_;
    int running_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvane
