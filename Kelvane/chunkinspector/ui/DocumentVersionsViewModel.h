// The state of the document versions sheet: the stored versions of one document, the comment
// drafts with their delayed saves, the version being activated or deleted, the deletion
// waiting for its confirmation and the error line. Blocking calls run on the worker; the
// state changes on the main executor. Comment saves outlive the sheet.
#pragma once

#include "Kelvane/ui/SavesAtQuit.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/InOrder.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelvane {

class KnowledgeBaseManager;

class DocumentVersionsViewModel final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds commentDelay{800};

    struct Services {
        KnowledgeBaseStore& store;
        //! The manager's published documents, in list order. Main executor.
        std::function<std::vector<KBDocument>()> documents;
        //! The manager's version calls; block and throw.
        std::function<void(const KBDocumentVersion&, const KBDocument&)> activateVersion;
        std::function<void(const KBDocumentVersion&, const KBDocument&)> deleteVersion;
        //! A readable copy of the version's file, or none. Blocks.
        std::function<std::optional<std::filesystem::path>(const KBDocumentVersion&, const KBDocument&)> previewFile;
        std::function<void()> removeVersionPreviews;
        //! Tells cloud sync that a version's comment changed.
        std::function<void(const std::string& versionId, const std::string& projectId)> versionChanged;
        //! Our preview window with that one file, and closing it.
        std::function<void(const std::filesystem::path&)> showPreview;
        std::function<void()> closePreview;
        Executor& worker = ThreadPool::shared();
        MainExecutor& main = MainExecutor::shared();

        static Services shared(KnowledgeBaseManager& manager);
    };

    DocumentVersionsViewModel(Services services, KBDocument document, QObject* parent = nullptr);
    ~DocumentVersionsViewModel() override;
    Q_DISABLE_COPY_MOVE(DocumentVersionsViewModel)

    //! Reads the versions anew; a failure gives an empty list and no message.
    void load();
    const KBDocument& document() const { return document_; }
    //! The manager's present record of the document, else the one given.
    KBDocument currentDocument() const;
    const std::vector<KBDocumentVersion>& versions() const { return versions_; }

    //! The draft, else the stored comment, else "".
    std::string comment(const KBDocumentVersion& version) const;
    //! A keystroke in the version's field: keeps the draft and saves it after the delay.
    void setComment(const KBDocumentVersion& version, const std::string& text);

    void activate(const KBDocumentVersion& version);
    void requestDelete(const KBDocumentVersion& version);
    void cancelDelete();
    //! Deletes the version waiting for its confirmation.
    void confirmDelete();
    void preview(const KBDocumentVersion& version);
    //! The sheet went away: the preview closes and its copies go.
    void closed();

    const std::optional<std::string>& busyVersionId() const { return busyVersionId_; }
    bool isBusy() const { return busyVersionId_.has_value(); }
    const std::optional<KBDocumentVersion>& pendingDelete() const { return pendingDelete_; }
    const std::optional<std::string>& errorText() const { return errorText_; }

    bool showsSingleVersionNote() const { return versions_.size() == 1; }
    bool canActivate() const { return !isBusy(); }
    bool canDelete() const { return versions_.size() >= 2 && !isBusy(); }
    QString deleteTooltip() const;
    static QString singleVersionNote();
    static QString deleteMessage(const KBDocumentVersion& version);
    static QString unavailableText();

Q_SIGNALS:
    void versionsChanged();
    //! Busy row, pending deletion or error line changed.
    void stateChanged();

private:
    void work(const KBDocumentVersion& version, std::function<void(const KBDocumentVersion&, const KBDocument&)> call);

    Services services_;
    KBDocument document_;
    std::vector<KBDocumentVersion> versions_;
    std::map<std::string, std::string> drafts_;
    std::map<std::string, PausedSave> saveTasks_;
    //! The comments' saves, in the order they were typed; shared, as a save due after the
    //! sheet closed still runs.
    std::shared_ptr<InOrder> saves_ = std::make_shared<InOrder>(services_.worker);
    std::optional<std::string> busyVersionId_;
    std::optional<KBDocumentVersion> pendingDelete_;
    std::optional<std::string> errorText_;
    //! Cleared when the model goes, so late results change nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvane
