// The document list's view-model (QtCore): what a window may do in its store, which documents
// it lists, what a context action or drag of one document covers, the delete and duplicate
// requests, and the drops onto the store. The list, icon and column views, the info panel and
// the keyboard commands all ask here, so each rule exists once. GUI thread; blocking store
// work runs on the worker.
#pragma once

#include "Kelvane/knowledge/browser/DocumentListRules.h"
#include "Kelvane/knowledge/browser/DocumentOrder.h"
#include "Kelvane/sync/CloudDatabase.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "Kelvane/ui/ScopedConnection.h"
#include "KelvaneCore/receipts/BelegBlatt.h"
#include "KelvaneCore/store/KBRecords.h"

#include <QObject>
#include <QString>

#include <any>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

class DocumentListColumns;
class FieldCellEditing;
class Executor;
class KnowledgeBaseManager;
class KnowledgeBaseViewModel;
class ProjectScope;

class DocumentListModel final : public QObject {
    Q_OBJECT
public:
    using ShareRole = CloudSyncService::ShareRole;

    //! A store's share record as loaded, with the user's own entry among its participants.
    struct LoadedShare {
        CloudShare share;
        std::optional<CloudShareParticipant> currentUserParticipant;
    };

    //! The pieces later work fills.
    struct Hooks {
        //! Answers in place of the share record where another area decides the role.
        std::function<std::optional<ShareRole>()> shareRole;
        //! The shown store's share record once loaded; none: not loaded (this version's cloud
        //! never loads one).
        std::function<std::optional<LoadedShare>()> projectShare;
        //! A document's value in a field column (the field table's); none: no value.
        std::function<std::optional<nlohmann::json>(const BelegBlatt::Spalte&, const KBDocument&)> belegWert;
    };

    //! One entry of a document's tag menu: a tag (checked when the document carries it), or,
    //! without a tag, "New Tag …". A divider stands before "New Tag …" when tags precede it.
    struct TagMenuItem {
        QString title;
        bool checked = false;
        std::optional<KBTag> tag;
    };

    //! `worker` null: the shared thread pool.
    explicit DocumentListModel(KnowledgeBaseViewModel& window, Executor* worker = nullptr, QObject* parent = nullptr);
    ~DocumentListModel() override;

    Hooks& hooks() { return hooks_; }
    KnowledgeBaseViewModel& window() const { return window_; }
    int runningTasks() const { return running_; }

    // ---- Permissions and the listed documents ----
    //! None for an own store; a store shared by another user counts as `read` until its loaded
    //! share names the user's role.
    std::optional<ShareRole> myShareRole() const;
    //! Not the window over all stores, and not the role `read`.
    bool canAddHere() const;
    //! No role, `full` or `owner`: a reader or a participant who may only add removes nothing.
    bool canDeleteAny() const;
    //! The hosting main window's view mode; the list outside one.
    KBBrowser::ViewMode viewMode() const;
    const std::vector<KBDocument>& filteredDocuments() const;
    //! The store is still being read: the view says so instead of showing it empty.
    bool isLoading() const;
    //! The filtered documents the smart folder's search found, in the order of its hits.
    std::vector<KBDocument> smartScopeDocuments() const;
    //! A search is typed: the list shows its results.
    bool searchTyped() const;
    //! The ids of the documents the list shows now when that is not every filtered document:
    //! the search's results while a search is typed, the smart folder's while one is open.
    //! None: the list shows the filtered documents. What the panels count and the selection's
    //! commands take.
    std::optional<std::unordered_set<std::string>> listedOnly() const;
    //! The documents the list shows now, in the window's document order.
    std::vector<KBDocument> listedDocuments() const;
    //! The tag ids the shown smart folder's query requires; empty without one.
    std::vector<std::string> smartOrdnerSchlagwoerter() const;
    bool storeIsEmpty() const;
    //! Where new and pasted items go: the icon view's folder, the deepest open column, or
    //! the top level in the list.
    std::optional<std::string> currentTargetFolderId() const;

    // ---- Order ----
    //! The documents in the window's order, remembered while the memo key and the list stay.
    //! Kept until the next call with other documents or another order.
    const std::vector<KBDocument>& sorted(const std::vector<KBDocument>& documents) const;
    //! The same list shared, for rows that keep its documents without copying them.
    std::shared_ptr<const std::vector<KBDocument>> sharedSorted(const std::vector<KBDocument>& documents) const;
    //! The same order read in place, for rows that take the documents where they are: the
    //! list and their places in it, no document copied.
    KBBrowser::OrderedDocuments ordered(const std::vector<KBDocument>& documents) const;
    //! The places of the documents in the window's order, without the memo.
    std::vector<std::size_t> sortedPlaces(const std::vector<KBDocument>& documents) const;
    std::vector<KBFolder> sortedFolders(const std::vector<KBFolder>& folders) const;
    std::string merkerSchluessel() const;

    // ---- Field table ----
    //! Recomputes the window's field and attribute columns, expected keys and frequencies
    //! from the scope's documents, the field index and the store's field set.
    void attributSpaltenNeu();
    //! The same for a window without its list.
    static void attributSpaltenNeu(KnowledgeBaseViewModel& window);
    //! Raised whenever the scope publishes documents, tags, deadlines, notes or version counts,
    //! or the manager its store list.
    std::uint64_t dataRevision() const { return dataRevision_; }
    //! The list's columns and cells.
    DocumentListColumns& columns() const { return *columns_; }
    //! Sorting by, hiding, editing and renaming field columns.
    FieldCellEditing& fieldEditing() const { return *fieldEditing_; }

Q_SIGNALS:
    //! The scope published documents, folders, tags, deadlines or version counts, or the
    //! manager its store list.
    void dataChanged();

public:
    // ---- What an action on one document covers ----
    std::vector<std::string> dragDocIds(const KBDocument& document) const;
    std::vector<KBDocument> selectedDocs(const KBDocument& document) const;
    //! The file name of the document with this id, else "another document".
    QString originalName(const std::string& docId) const;
    std::vector<KBDocument> duplicateCopies(const KBDocument& document) const;
    std::vector<TagMenuItem> tagMenuItems(const KBDocument& document) const;
    //! A tag toggles on the document; "New Tag …" asks for a new tag for it.
    void chooseTagMenuItem(const KBDocument& document, const TagMenuItem& item);

    // ---- Requests ----
    //! Missing documents are removed at once, in order; then one or several documents, or a
    //! folder given without documents, await the window's confirmation. Nothing without
    //! `canDeleteAny`.
    void requestDelete(const std::vector<KBDocument>& docs, const std::optional<KBFolder>& folder);
    //! Each document copied beside itself, one after the other; a folder only without documents.
    void duplicateSelection(const std::vector<KBDocument>& docs, const std::optional<KBFolder>& folder);

    // ---- Drops onto the store ----
    //! Drops change nothing in the window over all stores or with the role `read`.
    bool dropsRefused() const;
    //! Where a drop onto the content area goes: by view mode.
    std::optional<std::string> dropTargetFolder() const;
    //! Files to the import, with the smart folder's tags (or, without any, its hint). With a
    //! conflict check installed, files whose name a stored document of other content uses are
    //! asked about first: the drop waits in the window for the version-conflict sheet.
    void ingestDropped(const std::vector<std::filesystem::path>& urls, const std::optional<std::string>& folderId);
    //! Finds a drop's name conflicts; the pending drop (as the window keeps it), none without
    //! one. Blocking: it reads the files, so it runs off the GUI thread.
    using ConflictCheck = std::function<std::optional<std::any>(
        KnowledgeBaseManager& manager, const std::vector<std::filesystem::path>& urls, const std::string& projectId,
        const std::optional<std::string>& folderId, const std::vector<std::string>& extraTagIds)>;
    static void setConflictCheck(ConflictCheck check);
    void dropFiles(const std::vector<std::filesystem::path>& urls);
    //! The crawl sheet for the address, on the next turn of the event loop.
    void dropWebURL(const std::string& url);
    //! Moves (copies with `copy`) the referenced documents or folder into the target; a
    //! reference to anything outside this window's store is skipped.
    void dropDocRef(const std::string& text, bool copy);
    //! The same into `target` (none: the top level); a folder never into itself or below itself.
    void dropDocRefInto(const std::string& text, bool copy, const std::optional<std::string>& target);

    //! Removes every page of the host ("?": the pages without one) from the store, on the worker.
    void removeCrawledHost(const std::string& host);

    //! "This smart folder filters by text …".
    static QString smartDropHint();

private:
    void runOnWorker(std::function<void()> work);
    void watchData();

    KnowledgeBaseViewModel& window_;
    Executor& worker_;
    Hooks hooks_;
    std::unique_ptr<DocumentListColumns> columns_;
    std::unique_ptr<FieldCellEditing> fieldEditing_;
    std::uint64_t dataRevision_ = 0;
    // Held until the watches below have left its signals.
    std::shared_ptr<ProjectScope> watchedScope_;
    std::vector<ScopedConnection> dataWatches_;
    int running_ = 0;
    //! The scope's documents by id and by the key that makes copies in several stores one row,
    //! made once per change of the scope rather than for every row.
    struct DocumentIndex {
        std::optional<std::uint64_t> generation;
        std::unordered_map<std::string, std::size_t> byId;
        std::unordered_map<std::string, std::vector<std::size_t>> byDuplicateKey;
    };
    const DocumentIndex& documentIndex() const;
    mutable DocumentIndex index_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kelvane
