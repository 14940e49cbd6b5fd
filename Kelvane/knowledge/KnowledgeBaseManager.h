// The application's one manager of all knowledge stores: the store list, the collections
// of the current store, one observable scope per store a view shows, and the catalogue
// edits that views and the local API make through it.
//
// Main-executor object: every published field is written only on MainExecutor::shared(),
// each assignment emitting its signal. An operation without a result returns at once; its
// work runs as a task on ThreadPool::shared() that makes the blocking store and embedding
// calls itself and hands each state step to the main executor, waiting for it, so steps
// apply in order. Operations with a result block their caller and are called off the
// main executor (called on it, their state steps run inline). Tests drain the main
// executor until runningTasks() is 0.
//
// The stored-file operations are the static members below; they forward to
// StoredFiles::shared() and run on any thread.
#pragma once

#include "Kelvane/knowledge/OriginalNotKept.h"
#include "Kelvane/knowledge/StoredFiles.h"
#include "Kelvane/processing/FileProcessor.h"
#include "content/defaults/TagRule.h"
#include "KelvaneCore/answers/TextChunker.h"
#include "KelvaneCore/records/SmartFolderQuery.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/SharedList.h"
#include "KelvaneCore/services/Signal.h"
#include "KelvaneCore/services/CoreChatResult.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/services/InOrder.h"
#include "KelvaneCore/services/RunningTasks.h"
#include "KelvaneCore/store/KBRecords.h"
#include "KelvaneCore/store/KBRetrievalRecords.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "platform/paths/MemoryFile.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

class ChatStore;
class CloudSyncService;
class DeadlineService;
class DebugLog;
class EmbeddingDownloadManager;
class FileProviderBridge;
class JudgedValue;
class KnowledgeBaseStore;
class LogManager;
class ProjectFolderWatcher;
class ReplySchema;
class SettingsStore;
class SpotlightIndexer;
class VaultSession;

//! A published property: read anywhere on the main executor, assigned there, every
//! assignment emitting `changed` at once (also when the value is the same).
template <typename T>
class Published {
public:
    const T& get() const { return value_; }
    const T& operator()() const { return value_; }
    void set(T value) {
        value_ = std::move(value);
        changed.emitNow();
    }
    Signal<> changed;

private:
    T value_{};
};

//! The ten collections of one store, observed by the views that show it.
class ProjectScope {
public:
    explicit ProjectScope(std::string projectId) : projectId(std::move(projectId)) {}
    ProjectScope(const ProjectScope&) = delete;
    ProjectScope& operator=(const ProjectScope&) = delete;

    const std::string projectId;  // may be "all-projects"
    //! Shared: the current store's list is the manager's, and the window's rows and sorted
    //! list point into it instead of copying it. Unlike the manager's, it keeps the documents
    //! whose file went missing, so that their rows show it.
    Published<SharedList<KBDocument>> documents;
    Published<std::vector<KBDocument>> qaPairs;
    Published<std::vector<KBFolder>> folders;
    Published<std::map<std::string, std::vector<KBTag>>> tagsByDoc;
    Published<std::vector<KBFieldDef>> fieldDefs;
    Published<std::map<std::string, std::map<std::string, std::string>>> fieldValuesByDoc;
    Published<std::vector<KBSmartSearch>> smartSearches;
    Published<std::map<std::string, std::string>> notesByDoc;
    Published<std::map<std::string, KBDeadline>> deadlinesByDoc;
    Published<std::map<std::string, int>> versionCountsByDoc;
    //! False until the first read of the store has been applied (or failed): until then the
    //! empty lists say nothing about the store.
    Published<bool> loaded;
};

class KnowledgeBaseManager {
public:
    using StoredFileIndex = kelvane::StoredFileIndex;
    //! Passage vectors of the texts with the current embedding model. Blocks; worker.
    using Embedder = std::function<std::vector<std::vector<float>>(const std::vector<std::string>& texts)>;

    //! What the end of an import batch says in the store's window (its summary and error
    //! lines) and as a notification.
    enum class IngestBanner {
        //! Its own: the lines of the batch before are cleared at its start and replaced.
        own,
        //! The files a folder pass found: the lines stay as they are unless the batch takes a
        //! file in or fails one of its own; the import that placed a file there said it already.
        foundInFolder,
        //! Nothing: only the files a crawl wrote into the folder, whose lines count them already.
        none,
    };
    class FolderTurn;
    //! An import batch waiting for the running one.
    struct PendingIngest {
        std::vector<std::filesystem::path> urls;
        std::string projectId;
        std::optional<std::string> folderId;
        std::vector<std::string> extraTagIds;
        std::map<std::string, VersionConflictChoice> choices;
        std::vector<std::filesystem::path> scopedRoots;
        std::function<void(int, int, int)> onFinished;
        //! What its end says in the store's window and notifies.
        IngestBanner banner = IngestBanner::own;
        //! The store folder of each file that came inside a dropped folder, by its path.
        std::map<std::string, std::string> fileFolders = {};
        //! The copies this drop placed into the store's bound folder: one that becomes no
        //! document (refused, unchanged, skipped or never reached) goes again, or the folder's
        //! pass would take it in as a file of the user's.
        std::set<std::string> placedCopies = {};
        //! Called on main before `onFinished` with the reason of each file that failed.
        std::function<void(const std::vector<std::string>& reasons)> onFailures = {};
        //! Where a placed copy lies within the directory of its folder (none: the store
        //! folder's top), and that directory, as at the drop.
        struct CopyPlace {
            std::optional<std::string> folderId;
            std::filesystem::path within;
            std::filesystem::path directory;
            //! The copy's file (device and inode): the copy, wherever a change of its folder put it.
            std::pair<std::uint64_t, std::uint64_t> file = {};
            //! Its size as placed: a copy the user wrote into since is the user's file.
            std::uintmax_t size = 0;
        };
        //! By the copy's path. A batch holds no folder's turn while it waits in the queue, so a
        //! deletion, rename or move of its folder goes on at once: the batch takes its folders'
        //! turns when it starts, and finds the copies a rename or move took along where the
        //! folder's directory lies then.
        std::map<std::string, CopyPlace> copyPlaces = {};
    };
    struct ProjectTab {
        std::string projectId;
        std::string tab;
        bool operator==(const ProjectTab&) const = default;
    };
    struct Progress {
        int fertig = 0;
        int gesamt = 0;
        bool operator==(const Progress&) const = default;
    };

    //! What the manager works with besides the database. Null means the process-wide
    //! instance (the system-search indexer: none, there is no shared one yet). Nothing is
    //! owned; all must outlive the manager.
    struct Collaborators {
        SettingsStore* settings = nullptr;
        SettingsStore* group = nullptr;  // the application group's suite
        CloudSyncService* sync = nullptr;
        LogManager* log = nullptr;
        DebugLog* debugLog = nullptr;
        ChatStore* chat = nullptr;
        StoredFiles* files = nullptr;
        FileProviderBridge* bridge = nullptr;
        VaultSession* vault = nullptr;
        SpotlightIndexer* spotlight = nullptr;
        //! Deletes a store's mail settings (default: the shared registry).
        std::function<void(const std::string& projectId)> removeMailSettings;
        Embedder embed;
        //! The current embedding model's raw value.
        std::function<std::string()> embeddingModel;
        //! Test seam of the vault conversions: called with "seal" or "unseal" and a document
        //! id before each document's files, with "rows" and the store id before the row
        //! move back; a throw stands for a failure of that step.
        std::function<void(std::string_view step, const std::string& id)> vaultFault;
    };

    //! What turning a store into a vault gives back. Once the rows have moved the store
    //! is a vault, so a failure to seal its files no longer hides the code: it comes here.
    struct VaultCreation {
        std::string recoveryCode;
        std::optional<std::string> sealingFailure;
    };

    static KnowledgeBaseManager& shared();
    //! A manager on `store`; starts its start task at once (migration, name index,
    //! refresh, search-cache prewarm).
    KnowledgeBaseManager(KnowledgeBaseStore& store, Collaborators collaborators);
    //! Waits (draining the main executor) until every task of this manager has ended.
    ~KnowledgeBaseManager();
    KnowledgeBaseManager(const KnowledgeBaseManager&) = delete;
    KnowledgeBaseManager& operator=(const KnowledgeBaseManager&) = delete;

    int runningTasks() const { return running_.count(); }

    // ---- Published state, in declaration order ----

    Published<std::vector<KBProject>> projects;
    //! The current store's documents whose files are there, shared with its open scope when
    //! they are the same.
    Published<SharedList<KBDocument>> documents;
    Published<std::vector<KBFolder>> folders;
    Published<std::vector<KBDocument>> qaPairs;
    Published<bool> isIndexing;
    Published<bool> indexIsStale;
    Published<bool> isDownloadingModel;
    Published<std::optional<std::string>> lastIngestSummary;
    Published<std::optional<std::string>> lastError;
    //! The stores the two lines above belong to (main thread; none: not known).
    std::optional<std::string> lastIngestProjectId;
    //! How many files of the batch the summary above speaks of failed (main thread).
    int lastIngestFailures = 0;
    std::optional<std::string> lastErrorProjectId;
    //! A store's free text of its settings (its instructions, its search hint) the store
    //! refused, with the reason.
    struct UnsavedStoreText {
        std::string text;
        std::string failure;
    };
    //! By store and setting (the settings page's own numbering), until one is stored or typed
    //! over: every window of the store, also one opened later, shows it as its draft and tries
    //! it again (main thread).
    std::map<std::pair<std::string, int>, UnsavedStoreText> unsavedStoreTexts;
    //! The writes whose failures take their line back once one of them succeeds.
    enum class WriteKind { tag, note, rename, folderNote, deadline };
    //! A failed write's sentence into lastError, kept under its kind (with its store, when
    //! given). Main thread.
    void tellWriteFailed(WriteKind kind, const std::string& sentence,
                         const std::optional<std::string>& projectId = std::nullopt);
    //! A write of the kind succeeded: the line of its kind's last failure, while still shown,
    //! leaves lastError; a line of any other kind stays. Main thread.
    void tellWriteDone(WriteKind kind);
    Published<std::optional<std::string>> mailFetchStatus;
    Published<std::optional<std::string>> archiveStatus;
    Published<std::optional<std::string>> pendingImageReviewDocId;
    Published<bool> isAnalyzingBatch;
    Published<bool> isPaused;
    Published<int> analyzeTotal;

private:
    //! The line each kind's last failure put in lastError (main thread).
    std::map<WriteKind, std::string> failedWrites_;
    std::optional<std::stop_source> analyzeTask_;
    //! The store the running analysis and the running import batch are for (main executor).
    std::optional<std::string> analyzeProjectId_;
    std::optional<std::string> indexingProjectId_;
    //! Drops the store's queued import batches (their callers hear (0, 0, 0)) and stops its
    //! running batch and analysis. Any thread but main.
    void stopWorkOf(const std::string& projectId);
    //! Removes the copies a batch that never ran placed into its store's folder, where they
    //! lie now, each only while it is the file placed (same file, same size).
    void removeCopiesOf(const PendingIngest& batch);

public:
    Published<std::vector<KBTag>> tags;
    Published<std::set<std::string>> indexingDocIds;
    //! Documents whose last reading failed, with the reason (main executor; this session).
    Published<std::map<std::string, std::string>> readingFailures;
    Published<std::vector<KBSmartSearch>> smartSearches;
    Published<std::vector<KBSmartSearch>> allSmartSearches;
    Published<std::vector<KBFieldDef>> fieldDefs;
    Published<std::map<std::string, std::map<std::string, std::string>>> fieldValuesByDoc;
    Published<std::set<std::string>> analyzingDocIds;
    Published<std::set<std::string>> autoNamingDocIds;
    Published<std::map<std::string, std::vector<KBTag>>> tagsByDoc;
    Published<std::map<std::string, std::string>> notesByDoc;
    Published<std::map<std::string, KBDeadline>> deadlinesByDoc;
    Published<std::map<std::string, int>> versionCountsByDoc;
    Published<std::optional<std::string>> pendingTagFilter;
    Published<std::optional<std::string>> pendingCloudTabProjectId;
    Published<std::optional<ProjectTab>> pendingProjectTab;

    //! The current store (not published).
    const std::optional<std::string>& currentProjectId() const { return currentProjectId_; }
    KnowledgeBaseStore& store() const { return store_; }
    LogManager& log() const { return *with_.log; }

    Published<std::map<std::string, std::int64_t>> requestCounts;
    Published<std::map<std::string, std::vector<std::string>>> parentIdsByProject;
    Published<std::optional<Progress>> belegNachlese;

    // ---- The current store and scopes ----

    //! Makes the store current and reloads.
    void selectProject(const std::string& id);
    //! The live scope of a store; a new one is returned empty and filled by its own task.
    //! Main executor.
    std::shared_ptr<ProjectScope> scope(const std::string& projectId);
    //! Recomputes indexIsStale.
    void refreshStaleness();

    // ---- Refresh ----

    //! Reloads the published state and every live scope; never fails to its caller.
    void refresh();
    //! The same, blocking. Off main.
    void refreshNow() { refreshBody(); }
    //! Where changes are reported (main executor).
    CloudSyncService& cloudSync() const { return sync(); }
    //! The folder mirror the document operations use.
    ProjectFolderWatcher& projectFolders() const { return folderWatcher(); }
    void ladeParentProjectIds();
    //! The same, blocking. Off main.
    void ladeParentProjectIdsNow() { ladeParentProjectIdsBody(); }
    //! The names of the store's parents (main executor).
    std::vector<std::string> parentProjectNames(const std::string& projectId) const;

    // ---- Store settings and smart folders ----

    //! Told on the main executor once a setting's write is over and the store list is
    //! published again: none when stored, else the failure's text.
    using Written = std::function<void(const std::optional<std::string>& failure)>;
    void setProjectAPILogEnabled(const std::string& id, bool enabled, Written written = {});
    void setProjectArchived(const std::string& id, bool archived);
    void setProjectCustomPrompt(const std::string& id, const std::string& prompt, Written written = {});
    void setProjectSearchHint(const std::string& id, const std::string& hint, Written written = {});
    //! The documents a smart-folder query matches in a store ("all-projects": every
    //! store). Blocks; any thread.
    std::vector<SmartScopeHit> smartScopeHits(const std::string& query, const std::string& projectId);

    // ---- Catalogue edits ----

    //! The new store's id; none for a blank name or a refused row. Blocks; off main.
    std::optional<std::string> createProject(const std::string& name);
    //! The same under the id given, which a note may name before the store is there.
    std::optional<std::string> createProject(const std::string& name, const std::string& id);
    //! Where a package import notes the store it makes and what it puts into the store's folder.
    std::filesystem::path importNotesFolder() const;
    //! The note of the import making the store `projectId`, begun before the store is made; then
    //! each entry of the store's folder before it is made and once made (with who it is), and
    //! each quick command before it is saved. A note that cannot be written holds nothing up.
    void beginImportNote(const std::string& projectId);
    void noteImportMaking(const std::string& projectId, const std::filesystem::path& entry, bool directory);
    void noteImportMade(const std::string& projectId, const std::filesystem::path& entry, std::uint64_t inode,
                        std::int64_t size, bool directory);
    void noteImportCommand(const std::string& projectId, const std::string& commandId);
    //! The import of `projectId` is whole: its note goes.
    void endImportNote(const std::string& projectId);
    //! Takes back the import into the new store `projectId` as its note names it: the store goes,
    //! its quick commands, and of what the import put into the folder what is still as it made
    //! it, deepest first; nothing the user put there or changed. The note goes with it. A failed
    //! import calls it at once, a start for the note of a run that ended. The failure, if the
    //! store could not be removed (the note stays for the next start).
    std::optional<std::string> takeBackImport(const std::string& projectId);
    //! Takes back the imports a run that ended in the middle of left: the store goes, and of what
    //! the import put into the folder what is still as it made it, so nothing half-imported stays.
    void settleInterruptedImports();
    //! Whether a note of the data folder (an import's, a deletion's, a conversion's) is of work
    //! under way: `process`, the one it names, is another program on the same data folder that
    //! still runs (the window beside `serve`), or the note was written in this run. Only the
    //! rest are a start's to settle.
    static bool noteOfWorkUnderWay(const std::filesystem::path& note, long process);
    void deleteProject(const std::string& id);
    //! The same, blocking: none when the store is gone, else the failure's sentence (also
    //! in lastError). Off main.
    std::optional<std::string> deleteProjectNow(const std::string& id);
    void setNote(const KBDocument& document, const std::string& text);
    //! The same, blocking: none when stored (or removed), else the failure's sentence (also
    //! in lastError). Off main.
    std::optional<std::string> setNoteNow(const KBDocument& document, const std::string& text);
    //! The new entry's id; none when empty or not stored. Blocks; off main.
    std::optional<std::string> addQA(const std::string& question, const std::string& answer,
                                     const std::string& projectId);
    //! Gives the entry a new question, in its name and in its indexed text, the answer kept.
    //! None when done (or nothing to do), else the failure's sentence. Blocks; off main.
    std::optional<std::string> renameQANow(const KBDocument& entry, const std::string& question);
    void updateSmartSearch(const KBSmartSearch& search);
    void deleteSmartSearch(const KBSmartSearch& search);
    //! The same, blocking: none when the row is gone, else the failure's sentence. Off main.
    std::optional<std::string> deleteSmartSearchNow(const KBSmartSearch& search);
    void renameProject(const std::string& id, const std::string& name);
    //! `written` hears, on the main executor, none once the tag is the document's, else why not.
    void addTag(const std::string& name, const std::optional<std::string>& colorHex, const std::string& docId,
                Written written = {});
    //! Assigns the tag of exactly this name (found ignoring case, else made with the colour),
    //! then refreshes and reports tag and document: none, else the failure's sentence (also in
    //! lastError), and then no tag was made. Blocks; off main.
    std::optional<std::string> assignTagNow(const givenname::Name& name, const std::optional<std::string>& colorHex,
                                            const std::string& docId);
    //! Gives the document the tag or takes it off, as the user chose it: what was chosen is
    //! what was shown, which the manager's own state may not hold yet.
    void setDocumentTag(const KBTag& tag, const std::string& docId, bool assigned);
    void deleteTag(const KBTag& tag);
    //! The same, blocking: none when the tag is gone, else the failure's sentence (also in
    //! lastError). Off main.
    std::optional<std::string> deleteTagNow(const KBTag& tag);
    //! Gives the folder (and what it holds) the tag or takes it off, as the user chose it.
    void setFolderTag(const KBTag& tag, const KBFolder& folder, bool assigned, Written written = {});
    void addSmartSearch(const std::string& name, const std::string& query, const std::string& projectId,
                        const std::optional<std::string>& colorHex);
    void setProjectCanBeParent(const std::string& id, bool enabled, Written written = {});
    //! The same, blocking: the flag, then the store list and the parent links reloaded. None
    //! when stored, else the failure's text. Off main.
    std::optional<std::string> setProjectCanBeParentNow(const std::string& id, bool enabled);
    //! Stores that may be chosen as parents of `projectId` (main executor).
    std::vector<KBProject> parentCandidates(const std::string& excluding) const;

    // ---- Vaults (KnowledgeBaseManagerVaults.cpp) ----

    //! Turns a plain store into a vault: key bundle, backup, rows into the vault database,
    //! every stored file sealed, unlocked in the session. Throws only while the store is
    //! still plain. Blocks; off main.
    VaultCreation encryptProject(const std::string& id, const std::string& password, bool enableBiometrics);
    //! Turns an unlocked vault back into a plain store. Throws "This vault is locked." for
    //! a store whose key the session does not hold; any failure before the rows moved
    //! leaves a whole vault. Blocks; off main.
    void decryptProject(const std::string& id);

    // ---- Document text and openable files ----

    //! The document's text as its sections hold it ("" when unreadable). Blocks.
    std::string documentText(const std::string& docId);
    //! A readable file of the document: its own file on disk, else the stored original
    //! or a decrypted copy. Blocks; off main.
    std::optional<std::filesystem::path> fileURL(const std::string& docId);
    //! The same for a document at hand: its file on disk (a bound store's file in its
    //! folder), else the stored original or a decrypted copy. Blocks; off main.
    std::optional<std::filesystem::path> readableFile(const KBDocument& document);
    //! The plain stored original, or a fresh decrypted copy of the sealed one.
    //! The plain bytes of a kept version's file, opened in memory when it is sealed; none
    //! without the file or, for a sealed one, the store's key.
    std::optional<std::string> versionContent(const KBDocumentVersion& version, const KBDocument& document);
    std::optional<std::filesystem::path> openableStoredFile(const std::string& docId,
                                                            const std::optional<std::string>& projectId);
    //! The lower-cased extension of the file openableStoredFile would give, read from the
    //! stored name alone: nothing is decrypted, so a view may ask while it draws. None
    //! without a stored file or for a sealed one whose vault is locked. Main executor.
    std::optional<std::string> openableStoredExtension(const std::string& docId,
                                                       const std::optional<std::string>& projectId);
    //! A copy of a version's file under the document's name. Blocks; off main.
    std::optional<std::filesystem::path> previewFile(const KBDocumentVersion& version, const KBDocument& document);
    //! Deletes every decrypted and version copy (quit, and at launch what a crash left).
    void removePreviewFolders();
    //! Deletes the decrypted copies of one store's files (its vault locks).
    void removeDecryptedCopies(const std::string& projectId);
    //! Marks a store whose content is a vault's before it is one (an encrypted package
    //! being imported): its model requests keep their texts out of the logs. Any thread.
    void treatAsVault(const std::string& projectId, bool on);

    // ---- The stored-file area (any thread) ----

    static std::string embeddingText(const std::string& filename, KBSourceType sourceType, const std::string& text);
    static StoredFileIndex& storedIndex() { return StoredFiles::shared().index(); }
    static std::filesystem::path storedFilesDirectory() { return StoredFiles::shared().storedFilesDirectory(); }
    static std::filesystem::path shardDirectory(const std::string& docId) {
        return StoredFiles::shared().shardDirectory(docId);
    }
    static std::string storedExtension(const std::string& filename) { return StoredFiles::storedExtension(filename); }
    static std::filesystem::path storedFileURL(const std::string& docId, const std::string& filename) {
        return StoredFiles::shared().storedFileURL(docId, filename);
    }
    static std::string knownStoredName(const std::string& docId) {
        return StoredFiles::shared().knownStoredName(docId);
    }
    static std::optional<std::filesystem::path> storedFile(const std::string& docId, bool sealed) {
        return StoredFiles::shared().storedFile(docId, sealed);
    }
    static std::string versionFileName(const std::string& docId, const std::string& versionId, const std::string& ext) {
        return StoredFiles::versionFileName(docId, versionId, ext);
    }
    static std::vector<std::filesystem::path> versionFiles(const std::string& docId) {
        return StoredFiles::shared().versionFiles(docId);
    }
    static void registerStoredFile(const std::optional<std::string>& name, const std::optional<std::string>& ext,
                                   const std::string& docId) {
        StoredFiles::shared().registerStoredFile(name, ext, docId);
    }
    static std::string demoteActiveFile(const std::string& docId, const std::string& versionId) {
        return StoredFiles::shared().demoteActiveFile(docId, versionId);
    }
    static void renameStoredFile(const std::string& docId, const std::string& newFilename) {
        StoredFiles::shared().renameStoredFile(docId, newFilename);
    }
    static void removeStoredFile(const std::string& docId) { StoredFiles::shared().removeStoredFile(docId); }
    static void promoteVersionFile(const std::string& docId, const std::string& versionId, const std::string& ext) {
        StoredFiles::shared().promoteVersionFile(docId, versionId, ext);
    }
    static void removeActiveFile(const std::string& docId) { StoredFiles::shared().removeActiveFile(docId); }
    static void sealStoredFile(const std::string& docId, const SymmetricKey& key) {
        StoredFiles::shared().sealStoredFile(docId, key);
    }
    static void unsealStoredFile(const std::string& docId, const SymmetricKey& key) {
        StoredFiles::shared().unsealStoredFile(docId, key);
    }
    static void removeVaultPreview(const std::string& docId) { StoredFiles::shared().removeVaultPreview(docId); }
    static void removeVersionPreviews() { StoredFiles::shared().removeVersionPreviews(); }
    static std::optional<std::uint64_t> inode(const std::filesystem::path& file) { return StoredFiles::inode(file); }
    //! The manager's own stored-file area (the shared one in the application).
    StoredFiles& files() const;
    //! Where a switch of a document's content notes the files it moves.
    std::filesystem::path switchNotesFolder() const;
    //! Settles what a run that ended in the middle of a switch left: files back where the rows
    //! did not follow, the copies kept aside removed where they did.
    void settleInterruptedSwitches();
    //! Where turning a vault back into a plain store notes the files it writes twice.
    std::filesystem::path conversionNotesFolder() const;
    //! Settles what a run that ended while turning a vault back into a plain store left: in a
    //! store still a vault the plain twins go, in one whose rows moved the sealed files do.
    void settleInterruptedConversions();
    //! One line (a JSON object) at the end of the import's note, with one write.
    void appendImportNote(const std::string& projectId, const std::string& line);
    //! Where a deletion notes what it removes (the store folder's file it moves to the Trash)
    //! before anything goes.
    std::filesystem::path removalNotesFolder() const;
    //! Finishes the deletions a run that ended in the middle of left: the stored files of rows
    //! that went are removed, and a row whose noted folder file went to the Trash; one whose
    //! file is still in its place stays. Only notes of earlier runs, of every store whose rows
    //! can be read (a locked vault's wait for its unlock), or of `projectId` alone.
    void settleInterruptedRemovals(const std::optional<std::string>& projectId = std::nullopt);
    //! The id of the embedding model chosen now.
    std::string currentEmbeddingModel() const;
    static void migrateStoredFilesToShardsIfNeeded() { StoredFiles::shared().migrateStoredFilesToShardsIfNeeded(); }

    // ---- Document operations: names, deletion, lookups ----

    //! What importing or reading one file did, by raw value.
    enum class IngestOutcome { added = 0, replaced = 1, newVersion = 2, unchanged = 3, skipped = 4 };

    //! The outside services of the document operations. Null means the shared one; the
    //! trash defaults to the desktop's. Set before the operations are used.
    struct DocumentServices {
        DeadlineService* deadlines = nullptr;
        ProjectFolderWatcher* folders = nullptr;
        //! Moves a file to the trash; nothing on success, else why not.
        std::function<std::optional<std::string>(const std::filesystem::path&)> trash;
        //! Re-reads and indexes the document's active file (by the import's indexing).
        std::function<void(const KBDocument& document, const std::string& ext, std::int64_t byteSize,
                           const std::optional<std::string>& contentHash, bool analysieren)>
            reindexActiveFile;
        //! Rewrites the document's meta section from its current record.
        std::function<void(const std::string& docId, const std::string& projectId)> rebuildMetaChunk;
        //! Reads a file into the index under an existing document id. Throws (KBStoreError
        //! noReadableText for a file without text).
        std::function<IngestOutcome(const std::filesystem::path& url, const std::string& projectId,
                                    const std::string& model, const std::string& reuseDocId)>
            ingestOne;
        //! The model analysis of a document's text; reports its own problems (unset: the manager's own).
        std::function<void(const std::string& docId, const std::string& projectId)> analyzeDocument;
        //! Selects a file in the file manager / opens it with its application (default: the
        //! desktop's).
        std::function<void(const std::filesystem::path&)> reveal;
        std::function<void(const std::filesystem::path&)> open;
    };
    void useDocumentServices(DocumentServices services);

    //! `name` as one path component: "/" and NUL become "-"; no name (the rule kept none) gives
    //! `fallback`. A raw string goes through the rule first (`givenname::found`, `judge`).
    static std::string safeNameComponent(const std::optional<givenname::Name>& name, const std::string& fallback);
    //! The name a copy of the document's content of type `ext` (lower-case) is read under:
    //! the document's name, with ".ext" added when its own extension is another; the reader
    //! takes the type from the name and stores the name it reads.
    static std::string readingName(const std::string& filename, const std::string& ext);
    //! The most attachments of one mail that become documents; with the mail itself, the
    //! most documents one file makes.
    static constexpr std::size_t maxAttachmentsPerMail = 1000;
    //! Whether `name` is usable as it stands as one file name: not empty, no "/" or NUL,
    //! not "." or "..".
    static bool isSingleNameComponent(const std::string& name);
    //! Whether the folder's walk passes over a file or folder of this name (a leading ".").
    static bool hiddenOnDisk(std::string_view name);
    //! `name` without its leading dots, so that a file written into a store's folder is one
    //! the folder's walk lists; `fallback` when nothing else is left.
    static std::string listedOnDisk(const std::string& name, const std::string& fallback);
    //! The name a rename of `current` to `requested` gives: kept by the name rule, with the
    //! current extension kept unless the new name carries it. Empty when there is nothing to do.
    static std::string renamedFileName(const std::string& current, const std::string& requested);
    //! The refusal of a rename to `requested`: the name rule's for a `kind` (a leading dot
    //! refused `inBoundStore`), or when the name it gives cannot be a file's.
    static std::optional<std::string> renameRefusal(const std::string& current, const std::string& requested,
                                                    givenname::NameKind kind = givenname::NameKind::document,
                                                    bool inBoundStore = false);
    //! The first of `filename`, "base 2.ext" … "base 999.ext" (or "base (1).ext" …) that
    //! `folder` holds in no spelling, each shortened to the file system's limit; none when every one does, which
    //! its caller reports as a failure (`everyNameTaken`). Changes nothing.
    static std::optional<std::filesystem::path> freeName(const std::filesystem::path& folder,
                                                         const givenname::Name& filename,
                                                         givenname::Numbering form = givenname::Numbering::spaced);
    //! The one sentence for a file that cannot be placed because every form of its name is taken.
    static std::string everyNameTaken(const std::string& filename, const std::filesystem::path& folder);
    //! `name`, or "base 2.ext", "base 3.ext" … : the first no document of the store has; none
    //! when every one is taken.
    std::optional<std::string> freeDocumentName(const std::string& projectId, const std::string& name);
    //! Renames the document: its linked file on disk first, then the record and the stored
    //! original. Failures show in lastError.
    void renameDocument(const KBDocument& document, const std::string& newName);
    //! The same, blocking: none when renamed (or nothing to do), else the refusal's
    //! sentence (also in lastError). Off main.
    std::optional<std::string> renameDocumentNow(const KBDocument& document, const std::string& newName);
    //! Runs a window's own edit (made of the blocking calls) where a user's edit lands: after
    //! the renames, moves and deletions asked before it, before those asked after.
    void inEditOrder(std::function<void()> edit);
    //! Deletes a document everywhere: its original in a bound folder, its calendar entry,
    //! its rows, then its stored files. A failed row deletion sets lastError. With
    //! `keepSourceFile` the original stays where it is (an entry whose file is missing).
    void loescheDokument(const std::string& id, bool aktualisieren, bool keepSourceFile = false);
    //! The same, blocking: none when the document is gone, else the failure's sentence
    //! (also in lastError). Off main.
    std::optional<std::string> loescheDokumentNow(const std::string& id, bool aktualisieren,
                                                  bool keepSourceFile = false);
    //! Whether a document is kept after all, asked in its turn as it is then.
    using KeepCheck = std::function<bool(const KBDocument&)>;
    //! loescheDokumentNow unless `keep` says so in the document's turn; `kept` tells which.
    std::optional<std::string> loescheDokumentNowUnless(const std::string& id, bool aktualisieren, bool keepSourceFile,
                                                        const KeepCheck& keep, bool& kept);
    //! The store's documents whose original is missing, in file-name order. Blocks.
    std::vector<KBDocument> missingDocuments(const std::string& projectId);
    struct SimilarDocument {
        KBDocument document;
        double score = 0;
    };
    //! The published documents most similar to `document`. Blocks; off main.
    std::vector<SimilarDocument> similarDocuments(const KBDocument& document, int limit, bool acrossAllProjects);
    //! Moves the original of a document of a bound store to the trash. None when it is
    //! there or there is none to move, else the sentence naming the file and why it stays.
    std::optional<std::string> trashSourceFile(const KBDocument& document);

    // Showing and opening. The file-provider place gives nothing while
    // "fileProviderEnabled" is off, and no domain exists on this platform.

    //! Selects the document's file: its own file, else the stored (or decrypted) copy. Blocks.
    bool revealInFinder(const KBDocument& document);
    //! Selects the folder's directory in the bound store folder. Blocks.
    bool revealInFinder(const KBFolder& folder);
    //! The sentence the window shows when no file manager could show the file the user knows
    //! as `shownName` (a document's name, not its stored copy's).
    static std::string revealFailure(const std::string& shownName);
    //! Opens the document's own file, else its stored copy, from a task: the caller never waits
    //! for the desktop's opener.
    void openDocument(const KBDocument& document);
    std::optional<std::filesystem::path> fileProviderURL(const KBDocument& document);
    std::optional<std::filesystem::path> fileProviderURL(const KBFolder& folder);

    // Duplicating. A copy in its own folder is named "<name> copy[.ext]".

    //! The new document's id. Blocks; off main.
    std::optional<std::string> duplicateDocument(const std::string& id, const std::optional<std::string>& toFolder);
    struct DocumentCopy {
        std::string id;
        std::optional<std::string> toFolder;
    };
    //! Copies each in turn, in its place among the edits: a copy made before a rename of its
    //! original takes the name the original had then.
    void duplicateDocuments(std::vector<DocumentCopy> copies);
    void duplicateFolder(const std::string& id, const std::optional<std::string>& toParent);
    //! Deletes a document that was moved out by dragging.
    void removeAfterDragOut(const std::string& docId);

    // Originals in a bound store folder.

    //! Whether an import copies into the stored-file area: not for a bound store. Blocks.
    bool shouldCopyDocuments(const std::string& projectId);
    //! `file` when it lies (links resolved) inside the store's bound folder.
    std::optional<std::filesystem::path> fileInsideProjectFolder(const std::optional<std::filesystem::path>& file,
                                                                 const std::string& projectId);
    //! Why the store takes no document of `file` now, decided before any of it is read or
    //! copied into a bound folder: the file's own refusal (`importfiles::refusal`: missing,
    //! unreadable, a folder, too large) or a locked vault. Null when it may come in. Blocks.
    std::exception_ptr refusalOf(const std::filesystem::path& file, const std::string& projectId);
    //! A copy of `source` under a free name in the bound folder (or its cleaned subfolder
    //! path); the source itself when it lies there already; none without a bound folder, for
    //! a file the store refuses (`refusalOf`: nothing of it is copied) or when the copy fails.
    std::optional<std::filesystem::path> placeInProjectFolder(const std::filesystem::path& source,
                                                              const std::string& projectId,
                                                              const std::optional<std::string>& subfolder);
    //! The data as a new file under a free name in the bound folder (or its subfolder);
    //! none without a bound folder, or with the reason in `failure` when the write failed.
    std::optional<std::filesystem::path> placeInProjectFolder(const std::string& data, const std::string& filename,
                                                              const std::string& projectId,
                                                              const std::optional<std::string>& subfolder,
                                                              WriteRefusal* failure = nullptr);

    // Versions. Changes of one document's versions take turns (versionTurn), also those of
    // the import and of outside edits. Blocking; off main.

    //! Makes a kept version the active original, read and indexed; the previous one is kept.
    //! Whole or not at all: when it throws, the previous version is still the active one.
    void activateVersion(const KBDocumentVersion& version, const KBDocument& document);
    //! What deleting the version that is active in the document's turn does.
    enum class WhenActive { activateSuccessor, refuse };
    //! Thrown by deleteVersion with `WhenActive::refuse` when the version is active.
    struct ActiveVersionRefused : std::runtime_error {
        ActiveVersionRefused()
            : std::runtime_error("The active version cannot be deleted \xE2\x80\x93 activate another one first.") {}
    };
    //! Deletes a kept version; the active one (as it is in the document's turn) after
    //! activating its successor, or not at all with `refuse`. Throws.
    void deleteVersion(const KBDocumentVersion& version, const KBDocument& document,
                       WhenActive whenActive = WhenActive::activateSuccessor);
    //! The document's active version row, recorded first for a stored file without one.
    std::optional<KBDocumentVersion> ensureActiveRow(const KBDocument& document);
    //! The same without recording it: `planned` when the row is still to be written.
    std::optional<KBDocumentVersion> activeRowFor(const KBDocument& document, bool& planned);
    //! Keeps the active file as `keeping` and records a new, active row for content the
    //! caller then writes into the emptied active place; undone on failure. `newDate`: the
    //! incoming file's modification time, none for now.
    bool pushNewActiveVersion(const KBDocument& document, const KBDocumentVersion& keeping, std::int64_t newSize,
                              const std::string& newHash, const std::string& newExt,
                              std::optional<Date> newDate = std::nullopt);
    //! Held while one document's versions change.
    std::unique_lock<std::mutex> versionTurn(const std::string& docId);
    //! Held by every write into a store (its rows, files and search entries): the store's
    //! deletion waits for the turns held and refuses those asked for after it began, so
    //! nothing of a write outlives the store. Many writers hold it at once; asking never
    //! waits.
    class StoreTurn {
    public:
        StoreTurn() = default;
        StoreTurn(StoreTurn&& other) noexcept;
        StoreTurn& operator=(StoreTurn&& other) noexcept;
        StoreTurn(const StoreTurn&) = delete;
        StoreTurn& operator=(const StoreTurn&) = delete;
        ~StoreTurn();
        void unlock();

    private:
        friend class KnowledgeBaseManager;
        KnowledgeBaseManager* manager_ = nullptr;
        std::string projectId_;
    };
    //! The store's turn; throws `storeGone()` when the store is deleted or being deleted, and
    //! `KBStoreError::converting()` while it is turned into a vault or back.
    StoreTurn storeTurn(const std::string& projectId);
    //! Held while a store is turned into a vault or back: the writes under way end first, and
    //! those asked for meanwhile are refused, so none is left in the form the store leaves.
    class StoreConversion {
    public:
        StoreConversion(StoreConversion&& other) noexcept;
        StoreConversion& operator=(StoreConversion&&) = delete;
        StoreConversion(const StoreConversion&) = delete;
        StoreConversion& operator=(const StoreConversion&) = delete;
        ~StoreConversion();

    private:
        friend class KnowledgeBaseManager;
        StoreConversion() = default;
        KnowledgeBaseManager* manager_ = nullptr;
        std::string projectId_;
    };
    //! Blocking; off main, never while holding the store's turn.
    StoreConversion convertStore(const std::string& projectId);
    //! What a write refused by a deleted store throws: nothing of it was saved.
    static KBStoreError storeGone();
    //! Held by every write into or out of a folder (moves, subfolders): a folder's deletion
    //! refuses the turns asked for after it began and waits for those held, so nothing lands
    //! in a folder that is going. Many writers hold it at once; asking never waits.
    class FolderTurn {
    public:
        FolderTurn() = default;
        FolderTurn(FolderTurn&& other) noexcept;
        FolderTurn& operator=(FolderTurn&& other) noexcept;
        FolderTurn(const FolderTurn&) = delete;
        FolderTurn& operator=(const FolderTurn&) = delete;
        ~FolderTurn();
        void unlock();

    private:
        friend class KnowledgeBaseManager;
        KnowledgeBaseManager* manager_ = nullptr;
        std::vector<std::string> folderIds_;
        //! The store whose whole folder tree a folder pass holds.
        std::optional<std::string> treeOf_;
    };
    //! Held while a folder's row and directory are made: a folder pass under way ends first,
    //! and one that read the disk before makes nothing of it, so the pass never takes the new
    //! row, made before its directory, for a folder whose directory went.
    class FolderMaking {
    public:
        FolderMaking() = default;
        FolderMaking(FolderMaking&& other) noexcept;
        FolderMaking& operator=(FolderMaking&&) = delete;
        FolderMaking(const FolderMaking&) = delete;
        FolderMaking& operator=(const FolderMaking&) = delete;
        ~FolderMaking();

    private:
        friend class KnowledgeBaseManager;
        KnowledgeBaseManager* manager_ = nullptr;
        std::string projectId_;
    };
    //! Blocking while a folder pass of the store holds its tree; off main.
    FolderMaking folderMaking(const std::string& projectId);
    //! The turn of the given folders of the store (none stands for its top level, which needs
    //! none); throws `KnowledgeBaseStore::folderGone()` when one is deleted or being deleted,
    //! and `KBStoreError::folderChanging()` while one is renamed or moved.
    FolderTurn folderTurn(const std::string& projectId, const std::vector<std::optional<std::string>>& folderIds);
    //! The turns of the given folders, each one that is not gone, waiting while one of them is
    //! renamed or moved; each one gone is left out, with why, in `gone`. Blocking; off main,
    //! holding no folder's turn.
    //! The folders whose deletion is under way now.
    std::set<std::string> foldersBeingDeleted();
    FolderTurn folderTurnsWhenFree(const std::string& projectId, const std::vector<std::string>& folderIds,
                                   std::map<std::string, std::string>& gone);
    //! How many times a folder of the store was closed to its writers (deleted, renamed or
    //! moved) in this run: a pass notes it before it reads the disk.
    std::uint64_t folderClosings(const std::string& projectId);
    //! The turn of the store's whole folder tree, for a folder pass making, placing and
    //! removing folder rows and moving documents into them: every closing of one of its folders
    //! waits for it. None while a closing is under way, or when one began after the pass noted
    //! `seen` (what it read of the disk may name a folder that is gone or elsewhere now).
    std::optional<FolderTurn> folderTreeTurn(const std::string& projectId, std::uint64_t seen);
    //! Why a folder is closed to its writers.
    enum class FolderClosing {
        //! It is deleted: writers asked meanwhile are told it is gone.
        deletion,
        //! It is renamed or moved, its directory with it in a bound store: writers asked
        //! meanwhile are refused for the time, and a deletion waits for the change.
        change,
    };
    //! Held while a folder is deleted, renamed or moved: no writer holds its turn, nor, with
    //! `withSubtree`, the turn of any folder below it (also one made while the closing waited).
    class FolderDeletion {
    public:
        FolderDeletion(FolderDeletion&& other) noexcept;
        FolderDeletion& operator=(FolderDeletion&&) = delete;
        FolderDeletion(const FolderDeletion&) = delete;
        FolderDeletion& operator=(const FolderDeletion&) = delete;
        ~FolderDeletion();
        //! Whether the folder is one this closing holds.
        bool covers(const std::string& folderId) const {
            return std::find(folderIds_.begin(), folderIds_.end(), folderId) != folderIds_.end();
        }

    private:
        friend class KnowledgeBaseManager;
        FolderDeletion() = default;
        KnowledgeBaseManager* manager_ = nullptr;
        std::string projectId_;
        std::vector<std::string> folderIds_;
        FolderClosing why_ = FolderClosing::deletion;
    };
    //! Closes the folder to writers and waits for those under way. Blocking; off main. A
    //! change throws `KnowledgeBaseStore::folderGone()` when the folder is being deleted.
    FolderDeletion closeFolder(const std::string& projectId, const std::string& folderId, bool withSubtree,
                               FolderClosing why = FolderClosing::deletion);
    //! A name's turn, held with its store's.
    class NameTurn {
    public:
        NameTurn() = default;
        void unlock() {
            name_ = {};
            store_.unlock();
        }
        bool owns_lock() const { return name_.owns_lock(); }

    private:
        friend class KnowledgeBaseManager;
        StoreTurn store_;
        std::unique_lock<std::mutex> name_;
    };
    using NameTurns = std::pair<NameTurn, NameTurn>;
    //! Held while a name in one folder of a store is looked up and taken, changed or given up
    //! (uploads, imports, renames, moves, deletes): two writers never both find it free. Taken
    //! before any document's turn, never while calling out to a model.
    NameTurn nameTurn(const std::string& projectId, const std::optional<std::string>& folderId,
                      const std::string& filename);
    //! The turns of two names in a fixed order (one when both are the same).
    NameTurns nameTurns(const std::string& projectId, const std::optional<std::string>& folderA,
                        const std::string& nameA, const std::optional<std::string>& folderB, const std::string& nameB);
    //! Puts new content from outside in place of the stored original (kept as a version
    //! with `version`) and reads the document again. Blocks; off main. None when the content
    //! is in place and read (or was the same already), else the sentence of what went wrong:
    //! nothing changed when the previous content could not be kept or the new content cannot
    //! be read (`unreadable`), or the new content is in place but its reading failed (the
    //! sentence says which).
    struct EditFailure {
        std::string sentence;
        //! The content's own fault: it is not what its name says, or of a type its place
        //! cannot hold, and nothing changed.
        bool unreadable = false;
    };
    //! New content of another type than the document's name says, refused where the file
    //! must keep that name (the store's folder): nothing changed.
    struct ContentTypeRefused : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    //! Takes the content at `contentURL` for the document. `contentExt`, the content's
    //! extension in any case, says the type it is read as and stored under (none: the
    //! document's own); the document keeps its name.
    std::optional<EditFailure> applyExternalEdit(const std::string& docId, const std::filesystem::path& contentURL,
                                                 const std::optional<VersionConflictChoice>& choice,
                                                 const std::optional<std::string>& contentExt = std::nullopt);
    //! Why the file cannot be read as what its name says; none when it can, or has no text.
    std::optional<std::string> unreadableContent(const std::filesystem::path& file) const;

    // Deadlines: the calendar entry first, then the row.
    void setDeadline(const KBDocument& document, KBDeadline::Kind kind, Date date, std::int64_t leadDays);
    void removeDeadline(const KBDocument& document);
    //! Why a deadline was not stored: the sentence, and whether the calendar refused the
    //! entry (a service of the computer's) rather than the store the row.
    struct DeadlineFailure {
        std::string sentence;
        bool byCalendar = false;
    };
    //! The same, blocking: none when the deadline is stored, else the failure (its sentence
    //! also in lastError; an earlier deadline stays). Off main.
    std::optional<DeadlineFailure> setDeadlineNow(const KBDocument& document, KBDeadline::Kind kind, Date date,
                                                  std::int64_t leadDays);
    void removeDeadlineNow(const KBDocument& document);
    //! After a rename: the document's calendar entry takes the new name; a failure keeps the
    //! old title there and is only logged. Off main.
    void retitleDeadline(const KBDocument& document, const std::string& newName);

    // Folder edits. In a bound store renaming a folder and moving a document act on the
    // disk first and change the database only when that worked.
    void updateFolder(const KBFolder& folder, const std::string& name, const std::optional<std::string>& icon,
                      const std::optional<std::string>& colorHex);
    void setFolderNotes(const KBFolder& folder, const std::string& text);
    //! The same, blocking: none when stored, else the failure's sentence (also in lastError). Off main.
    std::optional<std::string> setFolderNotesNow(const KBFolder& folder, const std::string& text);
    //! `written` as for a document's tag.
    void addTag(const std::string& name, const KBFolder& folder, Written written = {});
    void moveDocument(const std::string& id, const std::optional<std::string>& toFolder);
    //! Thrown when the name a document is to have is taken in its folder, on disk as in the
    //! store; what() is the sentence.
    struct NameTaken : std::runtime_error {
        explicit NameTaken(const std::string& name);
    };
    //! Moves a document's file into `directory` under its own name, never over another file,
    //! and returns where it lies now. Throws NameTaken when the name is taken there, else
    //! std::filesystem::filesystem_error.
    static std::filesystem::path moveFileInto(const std::filesystem::path& file,
                                              const std::filesystem::path& directory);
    void moveFolder(const std::string& id, const std::optional<std::string>& toParent);
    void deleteFolderRecursive(const KBFolder& folder);

    //! One entry of an exported folder tree.
    struct ExportEntry {
        std::string relativePath;
        std::optional<std::filesystem::path> sourceURL;
        std::optional<std::string> fallbackText;
    };
    //! Builds the folder tree in a new "export-" folder (platform::TemporaryWork) of the
    //! private temporary folder and returns the exported folder; none when a folder could
    //! not be made. Entries whose path would leave the exported folder are skipped.
    //! `under` set: made there instead.
    static std::optional<std::filesystem::path> exportFolderTree(
        const std::string& name, const std::vector<ExportEntry>& entries,
        const std::optional<std::filesystem::path>& under = std::nullopt);
    //! Deletes a folder of the current store that was moved out by dragging.
    void removeFolderAfterDragOut(const std::string& folderId);

private:
    std::optional<std::string> renameDocumentBody(const KBDocument& document, const std::string& newName);
    std::optional<std::string> loescheDokumentBody(const std::string& id, bool aktualisieren,
                                                   bool keepSourceFile = false, const KeepCheck& keep = {},
                                                   bool* kept = nullptr);
    DeadlineService& deadlines() const;
    ProjectFolderWatcher& folderWatcher() const;
    void deleteFolderRecursiveBody(const KBFolder& folder);
    //! A file manager that cannot be started or fails leaves its sentence in lastError for
    //! the store's window, naming the file as the user knows it (`shownName`).
    void showInFileManager(const std::filesystem::path& file, const std::string& projectId,
                           const std::string& shownName);
    // `visited` keeps a stored cycle of parents from copying without end; `known` holds the
    // store's folders and the copies made so far, where a bound store's directories are found.
    void duplicateFolderRecursive(const KBFolder& folder, const std::optional<std::string>& toParent,
                                  const std::string& name, std::set<std::string>& visited,
                                  std::vector<KBFolder>& known);
    //! A file no program opens leaves its sentence in lastError for the store's window, naming
    //! it as the user knows it (`shownName`): a stored copy is named by its document.
    void openFile(const std::filesystem::path& file, const std::string& projectId, const std::string& shownName);
    //! The directory of a folder of a bound store among `folders` (none: the store folder).
    std::optional<std::filesystem::path> folderDirectory(const std::string& projectId,
                                                         const std::optional<std::string>& folderId,
                                                         const std::vector<KBFolder>& folders);
    std::optional<std::filesystem::path> placementFolder(const std::string& projectId,
                                                         const std::optional<std::string>& subfolder);
    void activateVersionInTurn(const KBDocumentVersion& version, const KBDocument& document);
    //! The sections of a kept version's file, read without writing anything. Throws the
    //! sentence naming the document when it cannot be read.
    KnowledgeBaseStore::ContentChange versionSections(const KBDocumentVersion& version, const KBDocument& document,
                                                      const std::string& ext);
    std::optional<std::filesystem::path> versionFile(const KBDocumentVersion& version, const KBDocument& document);

    DocumentServices documentServices_;
    std::mutex versionTurnsLock_;
    std::map<std::string, std::unique_ptr<std::mutex>> versionTurns_;
    std::map<std::string, std::unique_ptr<std::mutex>> nameTurns_;  // under versionTurnsLock_
    // The store turns held, and the deletions under way, by store; under versionTurnsLock_.
    std::map<std::string, int> storeWriters_;
    std::map<std::string, int> storeDeletions_;
    std::map<std::string, int> storeConversions_;
    std::condition_variable storeWritersLeft_;
    void leaveStore(const std::string& projectId);
    // The same for folders, by folder id; their writers leaving also notify storeWritersLeft_.
    std::map<std::string, int> folderWriters_;
    std::map<std::string, int> folderDeletions_;
    std::map<std::string, int> folderChanges_;
    // By store: the closings begun in this run, those under way, and the folder passes holding
    // the whole tree.
    std::map<std::string, std::uint64_t> folderClosingsBegun_;
    std::map<std::string, int> folderClosingsOpen_;
    std::map<std::string, int> folderTreeWriters_;
    void leaveFolders(const std::vector<std::string>& folderIds, const std::optional<std::string>& treeOf = {});
    void reopenFolders(const std::string& projectId, const std::vector<std::string>& folderIds, FolderClosing why);
    //! Closes a bound store's folder and those below it to writers while it is renamed or moved
    //! (a plain store's needs nothing); false, with the window told why, when it cannot be.
    bool changeBoundFolder(const KBFolder& folder, std::optional<FolderDeletion>& changing);

public:
    // ---- Indexing pages into sections, re-reads in place and the background pass ----
    // (KnowledgeBaseIndexing.cpp, KnowledgeBaseReindex.cpp, KnowledgeBaseImageText.cpp,
    // KnowledgeBaseBackgroundPass.cpp.) The blocking members run off the main executor.
    // A model is an embedding model's raw value; none means keyword-only: the sections
    // are stored with an empty vector and found by their full-text rows.

    //! A document's pages in reading order; a number only for pages of a paged file.
    using Pages = std::vector<TextChunker::Page>;
    //! What reading one file into a store gave.
    struct IngestResult {
        std::string id;
        IngestOutcome outcome{};
        //! The content was read, and its sections written, by the registration itself.
        bool read = false;
        //! A new row's registered content, which its reading must still find there.
        std::optional<std::string> contentHash = std::nullopt;
    };
    //! A file read into sections before anything of the store changes: what `index` would
    //! have written. Not `filled`: the file holds no text (a document without sections).
    struct ReadAhead {
        bool filled = false;
        std::string filename;
        std::int64_t byteSize = 0;
        std::string embeddingModel;
        std::vector<KnowledgeBaseStore::ChunkInput> chunks;
        std::vector<std::optional<std::string>> headingPaths;
        std::vector<std::string> imageDocIds;
    };
    //! Reads `file` into sections without writing anything. Throws the reader's error;
    //! a file without text gives an unfilled result. Blocks.
    ReadAhead readAhead(const std::filesystem::path& file, const std::string& projectId,
                        const std::optional<std::string>& model, std::stop_token stop = {});
    struct IndexResult {
        std::string id;
        //! The number of sections the pages were cut into.
        int chunkCount = 0;
        //! Whether earlier entries of the same web address were removed.
        bool replaced = false;
    };
    //! The outside services of the indexing. Unset members mean the application's own.
    struct IndexingServices {
        //! Passage vectors of `texts` with `model`, one per text; a stop ends it with
        //! CancellationError. Default: the manager's embedder for the current model, else
        //! the embedding service.
        std::function<std::vector<std::vector<float>>(const std::vector<std::string>& texts, const std::string& model,
                                                      std::stop_token stop)>
            embed;
        //! Whether the current embedding model can be used (loading it downloads a
        //! missing one). Default: the embedding service's preload.
        std::function<bool()> modelAvailable;
        //! The text recognised in an image ("" for none). Default: the OCR service.
        std::function<std::string(const Data& image)> recognizeText;
        //! Whether the configured language model takes images, and its reply to an
        //! image question (with its stop reason). Default: the settings and the language-model client.
        std::function<bool()> modelSupportsImages;
        std::function<CoreChatResult(const std::string& system, const std::string& user, const Data& jpeg)>
            describeImage;
    };
    void useIndexingServices(IndexingServices services);

    //! Keeps a new row's original under its id: none when kept, else the refusal naming the file.
    using OriginalKeeper = std::function<std::optional<OriginalNotKept>(const std::string& docId)>;
    //! Cuts the pages into sections, embeds them (unless keyword-only) and stores them in
    //! a new document row or, with `reuseDocId`, in that row in place; then removes the
    //! earlier entries of the same `sourceURL`. A new row's original is kept by `keep`
    //! before anything else changes; a refused one takes the row away again and is thrown.
    //! Throws KBStoreError noReadableText for pages without text, else the embedding's or
    //! the database's error. Blocks.
    IndexResult index(const Pages& pages, const std::string& projectId, const givenname::Name& filename,
                      std::int64_t byteSize, const std::optional<std::string>& model,
                      const std::optional<std::string>& contentHash, const std::optional<std::string>& sourceURL,
                      const std::optional<std::string>& reuseDocId, std::stop_token stop = {},
                      const OriginalKeeper& keep = {});
    //! Reads one file into a store through the reader of its type and notes where it
    //! lies when that is inside the store's bound folder. Throws the reader's error. Blocks.
    IngestResult ingestOne(const std::filesystem::path& url, const std::string& projectId,
                           const std::optional<std::string>& model, const std::optional<std::string>& reuseDocId,
                           std::stop_token stop = {});
    //! Reads the file again into the existing document (only when its content changed,
    //! with `onlyIfChanged`). A file changed on disk, or one read with `ownBytes`, is read as
    //! the document's own text even when another document holds the same bytes, and one that
    //! holds no text now leaves the row without sections. Reports no error. Blocks.
    void indexIntoExistingRow(const KBDocument& document, const std::filesystem::path& url, bool onlyIfChanged,
                              bool analyze, bool ownBytes = false);
    //! Whether this run registered the row for its reading, or read it without getting
    //! sections (no text, or the reading failed): no row an earlier run left unread.
    bool takenUpThisRun(const std::string& docId);
    //! Reads the document's stored (active) file again into its row. Blocks. None when it was
    //! read (or holds no text), else the sentence why not; the old sections then stay.
    std::optional<std::string> reindexActiveFile(const KBDocument& document, const std::string& ext,
                                                 std::int64_t byteSize, const std::optional<std::string>& contentHash,
                                                 bool analysieren);
    //! Reads again the page documents that show the image document's text. Blocks.
    void reindexPagesReferencing(const std::string& imageDocId);
    //! The text an image is indexed under: the model's description and the recognised
    //! text; none when neither gives any. Blocks.
    std::optional<std::string> imageText(const Data& data, const std::string& filename);
    //! Replaces the document's sections by those of `text`. Throws the indexing's error. Blocks.
    void updateDocumentText(const KBDocument& document, const std::string& text);
    //! Rewrites the document's meta section (summary, attributes, field values). Never
    //! throws. Blocks.
    void rebuildMetaChunk(const std::string& docId, const std::string& projectId);
    //! The annotation section's text: highlights and underlines with their notes.
    static std::string annotationChunkText(const std::vector<KBDocumentAnnotation>& annotations);
    //! Embeds the document's annotation section again. Never throws. Blocks.
    void rebuildAnnotationChunk(const std::string& docId, const std::string& projectId, const std::string& filename);
    //! Whether the current embedding model can be used now (asked once per operation).
    bool embeddingModelAvailable();
    //! Starts the background pass that gives keyword-only sections their vectors, when
    //! none or the current model is recorded; asked during a run, it starts when that
    //! run has finished. Returns at once.
    void embedMissingSections();
    //! Starts the background pass when a model becomes available: a download that ends
    //! well, a change of the model setting, and now when the current model is on disk.
    void watchEmbeddingModel(EmbeddingDownloadManager* downloads);

private:
    //! Starts a store-wide run unless one is under way: isIndexing on, lastError none (for a
    //! `background` run only its own earlier failure: the lines of an import stay), the task
    //! in indexingTask; the finish turns them off, resets the indexing progress and starts the
    //! first queued import batch, else a remembered pass.
    bool startIndexingRun(std::function<void(std::stop_token)> body, const std::function<void()>& whenBusy = {},
                          bool background = false);
    void finishIndexingRun();
    //! Embeds the sections in batches of 32 (a stop check before each) and writes their
    //! vectors and the model; throws CancellationError or the failure.
    void embedSections(const std::vector<KBChunkForReindex>& sections, const std::string& model, std::stop_token stop,
                       const std::function<void(double)>& progress);
    void embedMissingSectionsBody(std::stop_token stop);
    std::vector<std::vector<float>> embedPassages(const std::vector<std::string>& texts, const std::string& model,
                                                  std::stop_token stop);

    //! The model to index with when it can be used now, else none (keyword-only).
    std::optional<std::string> availableEmbeddingModel();
    //! The one rule for text that carries a vector: one vector per text from `model`, or,
    //! without a model, an empty one per text. Rows stored with an empty vector are found by
    //! keyword at once and embedded by the background pass once a model is there. Throws
    //! when the model fails or gives fewer vectors than texts.
    std::vector<std::vector<float>> vectorsForStoring(const std::vector<std::string>& texts,
                                                      const std::optional<std::string>& model,
                                                      std::stop_token stop = {});
    //! Records `model` as the store's index model once the store holds a section with a
    //! vector and none is recorded yet; never for rows stored without vectors.
    void recordIndexedModel(const std::optional<std::string>& model);
    void rebuildAnnotationChunkWith(const std::string& docId, const std::string& projectId, const std::string& filename,
                                    const std::optional<std::string>& model);

    void markIndexing(const std::string& docId, bool on);
    //! A copy of `readable` named like the document (with `ext`) in a new
    //! "version-activate-" folder of the private temporary folder, set in `folder`.
    std::optional<std::filesystem::path> namedCopy(const KBDocument& document, const std::filesystem::path& readable,
                                                   const std::string& ext, std::filesystem::path& folder);
    //! Whether the document is being read again whatever other documents hold (the
    //! reader's unchanged check is off for it).
    bool readsAnyway(const std::string& docId);
    //! The row's content as a file without text: its size and hash, no sections.
    void emptyContent(const KBDocument& document, std::int64_t byteSize, const std::string& hash,
                      const std::optional<std::string>& model);
    //! Rows this run registered whose reading has not ended yet: they stand for their bytes
    //! (a second copy in the same drop is unchanged), where a row an earlier run left
    //! unread does not.
    void noteAwaitingReading(const std::string& docId, bool on);
    bool awaitsReadingThisRun(const std::string& docId);
    //! Rows this run read without getting sections (no text, or the reading failed).
    void noteReadWithoutSections(const std::string& docId, bool on);
    //! Ends the wait of a row for its reading (see `KBDocument::indexPending`).
    void finishReading(const std::string& docId);
    //! The read-ahead an `index` call for this key fills instead of writing; none.
    ReadAhead* readAheadFor(const std::string& key);
    //! A registered row's reading writes only over the content it was registered with: a
    //! later change of the same document wins.
    void expectContent(const std::string& docId, const std::optional<std::optional<std::string>>& hash);
    std::optional<std::optional<std::string>> expectedContent(const std::string& docId);
    std::mutex readAheadLock_;
    std::map<std::string, ReadAhead*> readAheads_;
    // Set once the start has settled what a killed run's switches left: a switch waits for it,
    // or it would move files the settling then puts back.
    std::promise<void> switchesSettledPromise_;
    std::shared_future<void> switchesSettled_ = switchesSettledPromise_.get_future().share();
    std::map<std::string, std::optional<std::string>> expectedContent_;  // under readAheadLock_
    //! Keeps why a reading failed with the document (none: it was read), for the list after
    //! a restart too. Blocks.
    void keepReadFailure(const std::string& docId, const std::optional<std::string>& reason);
    //! Whether a reading of the document failed and none has succeeded since. Blocks.
    bool readingFailed(const std::string& docId, const std::string& projectId);

    bool embeddingModelOnDisk();
    void stopWatchingEmbeddingModel();

    IndexingServices indexing_;
    std::optional<Signal<std::string>::Connection> settingsWatch_;
    EmbeddingDownloadManager* downloads_ = nullptr;
    std::optional<Signal<>::Connection> downloadsWatch_;
    int seenDiskGeneration_ = 0;
    std::mutex readAnywayLock_;
    std::set<std::string> readAnyway_;
    std::mutex awaitingReadingLock_;
    std::set<std::string> awaitingReading_;
    std::set<std::string> readWithoutSections_;  // under awaitingReadingLock_
    std::mutex treatedAsVaultLock_;
    std::set<std::string> treatedAsVault_;
    //! Whether the host handed in its own embedder (then that is the model).
    bool customEmbedder_ = false;
    bool embedMissingRequested_ = false;
    // ---- end of indexing, re-reads and the background pass ----

public:
    // ---- Import: file types, registration, dropped folders and the readers per file
    // type (KnowledgeBaseRegistration.cpp, KnowledgeBaseReaders.cpp,
    // KnowledgeBaseMailReader.cpp, KnowledgeBaseImageReferences.cpp). Blocking; off main.

    //! Lower-case extensions without the point.
    static const std::set<std::string>& imageExtensions();
    static const std::set<std::string>& supportedExtensions();
    //! Whether a reader takes text from a file of this reader extension (`readerExtension`);
    //! any other file is stored without text indexing.
    static bool readsText(const std::string& readerExtension);
    //! Whether the document's file (on disk, else its plain stored copy) has nothing to read:
    //! of a type no reader takes text from, or empty as it was when read. The start's pass
    //! and the folder pass leave it unread.
    bool hasNothingToRead(const KBDocument& document);

    //! Whether the original of a file with this extension goes into the stored-file area.
    bool willStoreOriginal(const std::string& ext, const std::string& projectId);
    //! Registers a file on disk: hash, unchanged check, name collision, row, original,
    //! folder and tags of a new document, the file's tags. Throws when unreadable.
    IngestResult preRegister(const std::filesystem::path& url, const std::string& projectId,
                             const std::optional<std::string>& folderId, const std::vector<std::string>& extraTagIds,
                             VersionConflictChoice choice, const std::optional<std::string>& model = std::nullopt,
                             std::stop_token stop = {});
    //! Registers content in memory: the name collision decided by `choice`, the row
    //! created or prepared, the original placed. Throws the row writes' errors.
    //! The content replaces or versions a document only once it is read (`ahead`, else read
    //! here from `sourceURL` with `model`): a reading or a write that fails leaves that
    //! document as it was. With `ahead` a new document gets its sections at once (`read`).
    //! A name clashes with a document of the same name in the same folder (`folderId`).
    IngestResult registerIncoming(const std::string& data, const std::string& filename, const std::string& contentHash,
                                  const std::string& projectId, VersionConflictChoice choice, bool storeOriginal,
                                  const std::optional<std::filesystem::path>& sourceURL,
                                  const std::optional<std::string>& folderId = std::nullopt,
                                  const ReadAhead* ahead = nullptr,
                                  const std::optional<std::string>& model = std::nullopt, std::stop_token stop = {});

    struct ExpandedDrop {
        std::vector<std::filesystem::path> files;
        std::vector<std::filesystem::path> scopedRoots;
        //! For each file, the folder it lay in within the drop: the dropped folder's own name,
        //! then its subfolders ("folderdrop/sub"); empty for a file dropped as it is.
        std::vector<std::filesystem::path> folders;
        //! Every folder within the drop as `folders` names them, the dropped folder first, also
        //! those that hold no file.
        std::vector<std::filesystem::path> directories;
    };
    //! Dropped files, packages and folders as the flat list of files to import.
    static ExpandedDrop expandFolders(const std::vector<std::filesystem::path>& urls);
    //! The store folder for a path of folder names below `parent`: each an existing folder of
    //! that name (its bytes) under its parent, or made. None for an empty path. Blocks.
    std::optional<std::string> folderForPath(const std::string& projectId, const std::optional<std::string>& parent,
                                             const std::filesystem::path& names);
    //! The file's tags as store tags of the document; quiet when there are none.
    void adoptFinderTags(const std::filesystem::path& url, const std::string& docId);

    //! Reads one file into the index by its type (`reuseDocId`: read again in place).
    //! No model: sections without vectors. Throws the readers' and the indexing's errors.
    IngestResult ingestFile(const std::filesystem::path& url, const std::string& projectId,
                            const std::optional<std::string>& model, const std::optional<std::string>& reuseDocId,
                            std::stop_token stop = {});
    //! Stores a file of a type without text as a document without sections.
    IngestResult ingestStored(const std::filesystem::path& url, const std::string& projectId);

    //! The pages of a readable file. Throws.
    static Pages extractPages(const std::filesystem::path& url);
    //! One page per PDF page, numbered from 1: its text layer, or the text recognised on a
    //! page with (almost) none (OCRService::pageTexts). Throws.
    static Pages pdfPages(const std::filesystem::path& url);
    //! extractPages under `stop`: a stop during the recognition of a PDF's scanned pages
    //! throws CancellationError.
    static Pages readPages(const std::filesystem::path& url, std::stop_token stop);

    struct ResolvedImages {
        Pages pages;
        std::vector<std::string> imageDocIds;
    };
    //! Image links of Markdown pages as image markers, with the text of the store's image
    //! documents they show. Never throws.
    ResolvedImages resolveImageReferences(const Pages& pages, const std::string& projectId,
                                          const std::filesystem::path& baseDirectory);

    //! Services of the import that are built elsewhere. Set before the import is used.
    struct ImportServices {
        //! Imports handed-in bytes (e-mail attachments): id, section count, outcome.
        //! Unset: the manager's own ingestData.
        std::function<std::tuple<std::string, int, IngestOutcome>(
            const std::string& filename, const std::string& mimeType, const std::string& data,
            const std::string& projectId, const std::optional<VersionConflictChoice>& onDuplicateName, bool analyze)>
            ingestData;
        //! The transcript of a recording; throws when it cannot be made (default: on device).
        std::function<std::string(const std::filesystem::path&)> transcribe;
    };
    void useImportServices(ImportServices services);
    const ImportServices& importServices() const { return importServices_; }

private:
    IngestResult ingestImage(const std::filesystem::path& url, const std::string& projectId,
                             const std::optional<std::string>& model, const std::optional<std::string>& reuseDocId);
    IngestResult ingestMedia(const std::filesystem::path& url, const std::string& projectId,
                             const std::optional<std::string>& model, const std::optional<std::string>& reuseDocId);
    IngestResult ingestEmail(const std::filesystem::path& url, const std::string& projectId,
                             const std::optional<std::string>& model, const std::optional<std::string>& reuseDocId);
    //! The first live document of the store with this content (not `reuseDocId`); logs
    //! the unchanged line for `name`. Nothing while duplicates are not skipped.
    std::optional<IngestResult> unchangedCopy(const std::string& contentHash, const std::string& projectId,
                                              const std::optional<std::string>& reuseDocId, const std::string& name);
    //! The file handed-in bytes are read from, named `file`'s way; removed with its folder
    //! when the object goes.
    struct UploadCopy {
        std::filesystem::path folder;
        std::filesystem::path file;
        std::optional<platform::MemoryFile> memory;
        UploadCopy() = default;
        UploadCopy(const UploadCopy&) = delete;
        UploadCopy& operator=(const UploadCopy&) = delete;
        ~UploadCopy();
    };
    //! Fills `copy` with `data` under `name`; throws the "could not be written" error.
    static void makeUploadCopy(UploadCopy& copy, const std::string& name, const std::string& data, bool vault);
    //! Writes the original into the stored-file area, sealed at once in a vault (never
    //! written while the vault is locked); whether it is stored, with the reason in `failure`
    //! when not.
    bool keepOriginal(const std::string& docId, const std::string& filename, std::string_view data,
                      const std::string& projectId, WriteRefusal* failure = nullptr);
    //! keepOriginal for `content`, read from a bound folder's file about to be replaced; the
    //! copy is dated as that file was last changed, as its version row is dated by the copy.
    bool keepFolderOriginal(const KBDocument& document, const std::filesystem::path& inFolder, std::string_view content,
                            const std::string& projectId, WriteRefusal* failure);
    //! keepOriginal for `index`, with the sentence naming the file and the cause. `data`
    //! must outlive the keeper.
    OriginalKeeper originalKeeper(const std::string& filename, std::string_view data, const std::string& projectId);
    //! Where registration puts an arriving file: its own place in the bound folder, a new
    //! file there, or the stored-file area when `storeOriginal`. None when it is placed (or
    //! needs no copy), else the refusal naming the file and why it could not be kept.
    //! `placedAt`: the row is still to be written, and takes the folder's file from there.
    std::optional<OriginalNotKept> placeOriginal(const std::string& docId, const std::string& filename,
                                                 const std::string& data, const std::string& projectId,
                                                 bool storeOriginal,
                                                 const std::optional<std::filesystem::path>& sourceURL,
                                                 std::optional<std::filesystem::path>* placedAt = nullptr);
    //! A new row for the name (in `folderId`), with `ahead` its sections, else waiting for
    //! its reading: the original is placed first, then the row goes in whole in one
    //! transaction, so no step that fails or a run that ends leaves a row without its
    //! original. In the name's turn.
    IngestResult registerNew(const std::string& data, const std::string& filename, const std::string& contentHash,
                             const std::string& projectId, bool storeOriginal,
                             const std::optional<std::filesystem::path>& sourceURL,
                             const std::optional<std::string>& folderId, const ReadAhead* ahead,
                             const std::string& model);
    //! Puts the read content in the place of `existing` (replaced, or as its new version):
    //! the files first with the old ones kept aside, then every row in one transaction; a
    //! refused step puts everything back. In the name's turn. None when the document is gone
    //! or has another name or folder by now: nothing changed. `asked`: new content asked for
    //! as a version of this document, which fails whole where the old content cannot be kept
    //! (a registration goes in as a replacement then), and logs nothing of its own.
    //! `contentExt`: the new content's type (lower-case extension) when it is not the one
    //! `filename` says; its stored file and version carry it, and a place that must keep
    //! the document's name refuses it (ContentTypeRefused).
    std::optional<IngestResult> switchContent(const KBDocument& existing, const std::string& data,
                                              const std::string& filename, const std::string& contentHash,
                                              const std::string& projectId, VersionConflictChoice choice,
                                              bool storeOriginal, const std::optional<std::filesystem::path>& sourceURL,
                                              const ReadAhead& ahead, std::int64_t byteSize, bool asked = false,
                                              const std::optional<std::string>& contentExt = std::nullopt);
    ImportServices importServices_;
    // ---- end of the import's registration and readers ----

public:
    // ---- The import batch, pause, cancel, model release and handed-in data
    // (KnowledgeBaseImport.cpp). ----

    //! Which loaded model releaseModel frees; the raw value is the case's name.
    enum class ModelKind { language, embedding };
    static std::string_view rawValue(ModelKind kind);
    static std::optional<ModelKind> modelKind(std::string_view rawValue);

    //! The outside services of the import batch. Unset members mean the application's own.
    struct BatchServices {
        //! Makes the current embedding model usable, downloading a missing one; throws why
        //! it cannot. Default: the indexing's availability, else the embedding service's preload.
        std::function<void()> loadEmbeddingModel;
        //! The model analysis of a document and its tag proposals (unset: the manager's own).
        std::function<void(const std::string& docId, const std::string& projectId)> analyzeDocument;
        std::function<void(const KBDocument& document)> suggestTags;
        //! The user notification after registration, with the batch's summary line (none
        //! until the desktop one exists).
        std::function<void(const std::string& summary)> notifyImport;
        //! Sleeps the duration, or less when the stop comes first. Default: the steady clock.
        std::function<void(std::chrono::milliseconds duration, std::stop_token stop)> sleep;
    };
    void useBatchServices(BatchServices services);

    using IngestCallback = std::function<void(int added, int replaced, int unchangedOrSkipped)>;
    //! Expands folders, places the files into a bound folder and starts a batch, or queues
    //! it while one runs. An empty drop calls back (0, 0, 0) before returning. Main executor.
    void ingest(const std::vector<std::filesystem::path>& urls, const std::string& projectId,
                const std::optional<std::string>& folderId, const std::vector<std::string>& extraTagIds,
                const std::map<std::string, VersionConflictChoice>& conflictChoices, IngestCallback onFinished);
    using FoundCallback = std::function<void(const std::vector<std::string>& failureReasons)>;
    //! The files a folder pass found new in a store's bound folder, imported as a drop is; the
    //! window's summary and error lines change only for what this batch takes in or fails
    //! itself. `onFinished` gets the reason of each file that failed. Main executor.
    void ingestFound(const std::vector<std::filesystem::path>& files, const std::string& projectId,
                     FoundCallback onFinished);
    //! Imports handed-in bytes at once, beside any batch: id, section count, outcome.
    //! Throws the registration's, the temporary file's or the reading's error. Blocks; off main.
    std::tuple<std::string, int, IngestOutcome> ingestData(const std::string& filename, const std::string& mimeType,
                                                           const std::string& data, const std::string& projectId,
                                                           const std::optional<VersionConflictChoice>& onDuplicateName,
                                                           bool analyze);

    //! Returns once the pause is lifted or the stop is requested, polling every 300 ms. Blocks.
    void waitWhilePaused(std::stop_token stop);
    void togglePause();
    //! Lifts the pause and stops the running batch and analysis; queued batches stay.
    void cancelIndexing();
    //! At the quit: the queued batches end unrun with this run, and the copies they placed
    //! into bound folders go with them, or the next start would take them in as the user's.
    void dropQueuedBatches();
    //! Drops the model's cached container and writes the "MEMORY" line. Blocks.
    void releaseModel(ModelKind kind);
    //! The progress fractions, published to the shared progress model through its throttle.
    void setIndexingProgress(double value);
    void setAnalyzingProgress(double value);

private:
    //! The drop entry, for a batch whose end says `banner`.
    void ingestAs(const std::vector<std::filesystem::path>& urls, const std::string& projectId,
                  const std::optional<std::string>& folderId, const std::vector<std::string>& extraTagIds,
                  const std::map<std::string, VersionConflictChoice>& conflictChoices, IngestCallback onFinished,
                  IngestBanner banner, std::function<void(const std::vector<std::string>&)> onFailures);
    //! Starts the batch as the running one (main executor; isIndexing must be false).
    void startIngest(PendingIngest batch);
    void ingestBatch(const PendingIngest& batch, std::stop_token stop);
    //! Why the current embedding model cannot be used, or none when it can.
    std::optional<std::string> embeddingModelProblem();
    //! Why the model analysis cannot run now without waiting on the network (the local
    //! model is not on disk and the hub is known to be out of reach), else none.
    std::optional<std::string> analysisOffline(const std::string& projectId);
    //! Without the model analysis, what it reads without a model: the file's own metadata.
    void storeFileMetadata(const std::string& docId, const std::string& projectId);
    //! An imported document's analysis and then, once the model answered it, its tag proposals,
    //! both ended by `stop`. Blocks.
    void analyzeImported(const std::string& docId, const std::string& projectId, std::stop_token stop = {});
    //! Whether the note about a missing model has not yet been logged while the hub is
    //! remembered out of reach, or, with no hub asked, for the same `reason`; one import
    //! after another says it once.
    bool firstOfflineNote(std::atomic<std::uint64_t>& noted, std::string_view reason = {});

    BatchServices batch_;
    std::atomic<std::uint64_t> keywordOnlyNoted_{0};
    std::atomic<std::uint64_t> analysisSkipNoted_{0};
    // ---- end of the import batch ----

public:
    // ---- A form read in the chat, kept as a document (KnowledgeBaseFormularablage.cpp) ----

    //! What keeping a form did: the document that holds its photo, under its name in the store.
    struct FiledForm {
        std::string docId;
        std::string filename;
        //! The photo was a document of the store already: nothing of it was written again.
        bool alreadyFiled = false;
    };
    //! Imports the form's photo into the store as a new document (under a free name) and writes
    //! its rows, its kind (the type) and its header fields with a "Check" field as values of the
    //! store's custom fields. A photo the store holds already is not filed again: the document
    //! that has it is given back untouched, marked `alreadyFiled`. None when the import failed
    //! (its sentence in lastError). A later failure keeps what was written, sets lastError and
    //! still gives the document. Blocks; off main.
    std::optional<FiledForm> formularAblegen(const nlohmann::json& daten, const Data& bild,
                                             const std::optional<std::string>& dokumenttyp,
                                             const std::string& projectId);
    //! "<type or Form> <numeric date>, <short time>.jpg" in the current locale and time
    //! zone, as one line and one path component.
    static std::string formFileName(const std::optional<std::string>& dokumenttyp, Date when);

public:
    // ---- Document analysis, tag suggestions, naming and re-reading field values
    // (KnowledgeBaseManagerAnalysis.cpp). The blocking members run off the main executor;
    // the others start a task and return at once. ----

    //! The outside services of the analysis. Unset members mean the application's own.
    struct AnalysisServices {
        //! One model call; the reply's text. Default: the shared language-model client.
        std::function<std::string(RequestContext& context, const std::string& system, const std::string& user)> chat;
        //! Reads and stores a document's field values; throws why it could not. Default:
        //! Belegdaten::auslesen.
        std::function<void(const KBDocument& document)> readFields;
        //! The document types in their stored order. Default: the stored or built-in ones.
        std::function<std::vector<TagRule>()> documentTypes;
        //! Default: FileProcessor::shared().
        std::shared_ptr<FileProcessor> processor;
    };
    void useAnalysisServices(AnalysisServices services);

    //! The app-wide analysis scope: characters to send, none for the whole text.
    std::optional<int> analysisBudget();
    //! The store's scope, else the app-wide one.
    std::optional<int> analysisBudget(const std::string& projectId);
    //! " – prefer one of the configured types if it fits: " and the first 30 type names;
    //! empty without any.
    std::string dokumenttypHinweis();
    //! Attributes a file carries itself (PDF information, photo metadata). Never fails.
    static std::vector<KBAttribute> metadataAttributes(const std::filesystem::path& file);
    //! Attributes a file carries, as the store takes them: no model wrote them.
    static std::vector<JudgedAttribute> carriedByFile(const std::vector<KBAttribute>& attributes);

    //! The model analysis of one document: summary, attributes, kind and field values.
    void analyzeDocument(const std::string& docId, const std::string& projectId);
    //! The same, blocking. Reports nothing.
    //! `stop`: the stop of the run the analysis belongs to; it ends the model's request too.
    void analyzeDocumentNow(const std::string& docId, const std::string& projectId, std::stop_token stop = {});
    //! Why the document's last analysis failed; none after a success or before any.
    std::optional<std::string> analysisFailure(const std::string& docId);
    //! Whether the document's analysis failed with the model and prompt it would be asked
    //! with now: the batch and the start do not ask again. Blocks.
    bool analysisSettledAsFailed(const KBDocument& document);
    //! The store's documents whose analysis so failed. Blocks.
    std::set<std::string> settledFailures(const std::string& projectId);

    //! Hand edits of analysis results.
    void setFieldValue(const std::string& value, const std::string& fieldId, const KBDocument& document);
    //! Writes one custom field value of the document (an empty value removes it); throws as
    //! the store does.
    using FieldValueWriter = std::function<void(const std::string& fieldId, const JudgedValue& value)>;
    //! Runs `write` with the writer of the document's custom field values, then refreshes what
    //! search and the lists read of them: the document's fields section, the lists, sync. Also
    //! when `write` throws, which is passed on. Every writer of field values goes through here,
    //! so a value is found by search as soon as it is stored. Blocking, off main.
    void writeFieldValuesNow(const std::string& docId, const std::string& projectId,
                             const std::function<void(const FieldValueWriter&)>& write);
    void setSummary(const std::string& summary, const KBDocument& document);
    //! The same, blocking: none when stored, else the failure's sentence (also in lastError). Off main.
    std::optional<std::string> setSummaryNow(const std::string& summary, const KBDocument& document);
    //! Changes one stored attribute (empty value: removes it); nothing else of the document.
    void setAutoAttribute(const std::string& name, const std::string& value, const KBDocument& document);

    //! Analyses the store's documents that have none yet, newest first; a new batch stops
    //! the running one at its next document.
    void analyzeUnanalyzed(const std::string& projectId);
    //! The same, blocking until the batch has ended, stopped or been replaced.
    void analyzeUnanalyzedNow(const std::string& projectId);

    //! Up to three tags by the model for a document without tags.
    void suggestTags(const KBDocument& document);
    void suggestTagsNow(const KBDocument& document);
    //! The document's body text as its sections hold it, one line feed between them. Blocks.
    std::string documentTextForNaming(const KBDocument& document);
    //! Kind, summary and up to 20 attributes as lines; none without a summary.
    static std::optional<std::string> namensAuszug(const KBDocument& document);
    //! Renames the document by its fields, analysis or text; then analyses and tags it
    //! where that is missing. A failure goes to lastError.
    void autoNameDocument(const KBDocument& document);
    //! The same, blocking; throws KBStoreError noReadableText or the naming's error.
    void autoNameDocumentNow(const KBDocument& document);

    //! Present documents whose stored field values were read with the field set. Blocks.
    std::vector<KBDocument> belegDokumente(const std::string& feldsatzId);
    //! Present documents whose stored field values belong to the document type. Blocks.
    std::vector<KBDocument> belegDokumente(const TagRule& typ);
    //! Reads the documents' field values again, one after another; stops the running run.
    void belegNachlesen(std::vector<KBDocument> documents);

private:
    //! How an analysis ended, for what its caller asks of the model about the document next.
    enum class AnalysisEnd {
        //! Answered, or nothing to ask: the document's tags and fields may follow.
        done,
        //! The model failed it (an error, no answer, a reply cut off, refusing or holding only
        //! placeholders), which the log has said once: nothing more is asked about the document.
        failed,
        //! Stopped, or left to another analysis of the document, whose caller goes on.
        left,
    };
    //! `retry`: asked although the last analysis failed with the same model and prompt. Left
    //! when the document was left to an analysis of it already running (only without `retry`).
    //! `stop` is the stop of the run it belongs to (a batch): it ends the model's request too.
    AnalysisEnd analyzeDocumentBody(const std::string& docId, const std::string& projectId, bool retry,
                                    std::stop_token stop = {});
    std::string analysisPromptHead(const std::vector<std::string>& offeredFields);
    std::string analysisFingerprint(const std::string& promptHead);
    bool analysisFailedAsked(const std::string& docId, const std::string& asked);
    void recordAnalysisFailure(const std::string& docId, const std::string& projectId, const std::string& asked,
                               const std::string& reason);
    //! How the log names a document: its file name in quotes, a vault's by its id.
    std::string analysisLogName(const std::string& docId, const std::string& projectId, bool* gone = nullptr);
    void clearAnalysisFailure(const std::string& docId);
    void clearAnalysisFailures(const std::vector<std::string>& docIds);
    //! Deletes a document's row and what the manager keeps of it beside the store; throws as the store does.
    void deleteDocumentRow(const std::string& id);
    //! A gone deadline's entry out of the calendar; a calendar that refuses keeps it.
    void removeCalendarEntry(const KBDeadline& deadline);
    //! What marking a document for analysis found: whether another analysis held it marked
    //! already, and the token a later analysis of the document stops.
    struct AnalysisMark {
        bool already = false;
        std::stop_token superseded;
    };
    //! `text`: what the analysis asks about. `supersedes`: it asks about the document as it is
    //! now, so the ones running on it that asked about another text are stopped and store nothing.
    AnalysisMark markAnalyzing(const std::string& docId, bool on, const std::string& text = {},
                               bool supersedes = false);
    void suggestTagsBody(const KBDocument& document);
    //! `shape`: the reply schema asked for, if any.
    std::string chatCall(RequestContext& context, const std::string& system, const std::string& user,
                         std::shared_ptr<const ReplySchema> shape = {});
    std::shared_ptr<FileProcessor> processor();
    std::vector<TagRule> documentTypes();
    RequestContext contextFor(const std::string& projectId);
    void readFields(const KBDocument& document);
    //! After a change of analysis results: meta section, lists, sync.
    void analysisChanged(const std::string& docId, const std::string& projectId);

    AnalysisServices analysis_;
    //! Analyses running per document (main executor): an id stays while any runs. `latest`
    //! stops those asking about `text`, once a later analysis asks about another.
    struct RunningAnalyses {
        int count = 0;
        std::stop_source latest;
        std::size_t text = 0;
    };
    std::map<std::string, RunningAnalyses> analyzingCounts_;
    //! Counts batch runs; the end steps of a replaced run leave the newer one's state alone.
    std::uint64_t analyzeRun_ = 0;
    //! The batch runs going on now with their totals, oldest first (main executor): the newest
    //! is shown, and the one before it again once that ends. An import's analysis runs beside
    //! one a start took up, so neither may end the other's showing.
    std::vector<std::pair<std::uint64_t, int>> analysisRuns_;
    //! On the main executor: a new shown run of `total` documents.
    std::uint64_t beginAnalysisRun(int total);
    //! The log line of a run of analyses that was stopped, the import's and the batch's alike.
    static std::string analysisStoppedLine();
    //! On the main executor: whether `run` is the one shown.
    bool showsAnalysisRun(std::uint64_t run) const;
    //! On the main executor: `run` ended; true when no run is left.
    bool endAnalysisRun(std::uint64_t run);
    // ---- end of the analysis ----

public:
    // ---- Crawled pages and images, the launch-time passes and the store-wide runs
    // (KnowledgeBaseCrawled.cpp, KnowledgeBasePasses.cpp). Blocking unless said; off main.

    //! A name part as crawled pages, images and host folders get it: "/", ":", backslash, line
    //! breaks and tabs as "-", trimmed, no leading dot, at most 120 characters, "Seite" when
    //! empty.
    static std::string cleanedPageName(const std::string& name);
    //! The file for a crawled page in `folder`: the cleaned title, else the title with a
    //! short form of the address, else that numbered; none when every one is taken. Writes
    //! nothing.
    static std::optional<std::filesystem::path> pageFilename(const std::string& title, const std::string& url,
                                                             const std::filesystem::path& folder,
                                                             const std::string& ext);
    //! The page text as a Markdown file with its title, address and time of fetching.
    static std::string markdownPage(const std::string& text, const std::string& title, const std::string& url,
                                    Date fetched = std::chrono::system_clock::now());
    //! Makes a fetched page (text, or a downloaded file, which wins) a document of the
    //! store: a file in the host's subfolder of a bound store, else indexed directly.
    //! Whether the page was in the store before; false when nothing was stored. Throws
    //! the reading's and the indexing's errors.
    bool ingestCrawledPage(const std::optional<std::string>& text, const std::optional<std::filesystem::path>& fileURL,
                           const std::string& title, const std::string& sourceURL, const std::string& projectId);
    struct StoredImage {
        std::filesystem::path fileURL;
        std::optional<std::string> reuseDocId;
    };
    //! Writes a fetched image where indexCrawledImage reads it; none when it needs no
    //! indexing. Throws when the file cannot be written.
    std::optional<StoredImage> storeCrawledImage(const std::string& data, const std::string& filename,
                                                 const std::string& sourceURL,
                                                 const std::optional<std::string>& siteHost,
                                                 const std::string& projectId);
    //! Indexes the image's text as its document's one page; removes a temporary file's
    //! folder once read. Throws the reading's and the indexing's errors.
    void indexCrawledImage(const std::filesystem::path& fileURL, const std::string& text, const std::string& sourceURL,
                           const std::string& projectId, const std::optional<std::string>& reuseDocId);
    //! Deletes every page of the store whose address has this host as crawledHostGroup reads
    //! it ("?": the pages whose address names no host).
    void deleteCrawledHost(const std::string& host, const std::string& projectId);
    //! Indexes the documents an earlier run left without sections and analyses every store.
    void fortsetzenNachStart(std::stop_token stop = {});
    //! Once per database: reads documents mainly in a non-Latin script again.
    void nichtLateinischeNeuEinlesen();
    //! Store-wide runs in the run frame; return at once, nothing while a run is under way.
    void rebuildChunks();
    void reindexAll();

private:
    void rebuildChunksBody(std::stop_token stop);
    void reindexAllBody(std::stop_token stop);
    //! Embeds, writes and reports the sections as the re-embedding does, a stop and a
    //! failure included.
    void reembedSections(const std::vector<KBChunkForReindex>& sections, const std::string& model, std::stop_token stop,
                         const std::function<void(double)>& progress);
    void reembeddingFailed(const std::string& text);
    static constexpr const char* reindexingFailedSentence =
        "The search index could not be brought up to date; the log has the details.";
    //! Reads the file again into the document's row, under the document's own name when
    //! the file has another (a stored copy).
    void readIntoRow(const KBDocument& document, const std::filesystem::path& file);
    // ---- end of crawled pages, launch-time passes and store-wide runs ----

public:
private:
    struct ScopeData {
        SharedList<KBDocument> documents;
        std::vector<KBDocument> qaPairs;
        std::vector<KBFolder> folders;
        std::map<std::string, std::vector<KBTag>> tagsByDoc;
        std::vector<KBFieldDef> fieldDefs;
        std::vector<KBSmartSearch> smartSearches;
        std::map<std::string, std::map<std::string, std::string>> fieldValuesByDoc;
        std::map<std::string, std::string> notesByDoc;
        std::map<std::string, KBDeadline> deadlinesByDoc;
        std::map<std::string, int> versionCountsByDoc;
    };
    //! The store's write mark at a read that saw nothing written while it ran.
    struct ReadMark;
    struct ScopeRead {
        std::shared_ptr<const ScopeData> data;
        //! Null when something was written while the read ran.
        std::shared_ptr<const ReadMark> unchangedAt;
    };
    struct WeakScope {
        std::weak_ptr<ProjectScope> scope;
        //! What the scope's lists were last read at.
        std::shared_ptr<const ReadMark> readAt;
    };

    // Task plumbing.
    //! Work that changes nothing a user asked to change (reads, passes, analysis): it may run
    //! beside any other.
    void launch(std::function<void()> body);
    //! A user's edit (a setting, a name, a move, a deletion, a copy): it lands after the edits
    //! made before it, as the user made them, though the pool's workers may take two at once.
    void write(std::function<void()> body);
    //! Runs `step` on the main executor and waits (inline when already there).
    void onMain(const std::function<void()>& step);

    // Bodies run inside a task (or a blocking call) on a worker thread.
    void start();
    void refreshBody();
    //! Writes a changed folder's row under `name` (none: the name it has); a name a folder beside
    //! it holds is refused with its sentence.
    std::optional<KnowledgeBaseStore::FolderWrite> writeFolderRow(const KBFolder& changed,
                                                                  std::optional<givenname::Name> name = std::nullopt);
    //! Puts a folder's row back as it was, when its directory could not follow the change.
    void restoreFolderRow(const KBFolder& folder);
    void refreshSteps();
    void refreshStalenessBody();
    void ladeParentProjectIdsBody();
    //! Without `documents`, the documents list is left empty.
    ScopeData loadScopeData(const std::string& projectId, bool documents = true);
    //! loadScopeData, sharing what was read with nothing written since: the list a scope or
    //! the manager shows, or a read of the same store running or still held.
    ScopeRead readScopeData(const std::string& projectId);
    //! Main thread: the documents list of the store shown, read at `mark`.
    std::optional<SharedList<KBDocument>> listReadAt(const std::string& projectId, const ReadMark& mark);
    //! `mark` again when nothing has been written since it was taken.
    std::shared_ptr<const ReadMark> unchangedSince(const ReadMark& mark);
    //! Moves what differs out of `data` into the scope.
    void apply(ScopeData& data, ProjectScope& scope);
    //! Main thread: what the scope's lists, just applied, were read at.
    void noteRead(const std::string& projectId, const ProjectScope& scope, std::shared_ptr<const ReadMark> readAt);
    void reloadProjectList();
    void documentSyncHook(const std::string& docId);
    void indexForSearch(const std::string& docId);

    CloudSyncService& sync() const;
    ChatStore& chat() const;
    FileProviderBridge& bridge() const;
    VaultSession& vault() const;
    void debug(const std::string& tag, const std::string& text) const;

    KnowledgeBaseStore& store_;
    Collaborators with_;

    std::optional<std::string> currentProjectId_;
    std::optional<std::stop_source> indexingTask_;
    std::optional<std::stop_source> deadlineReconcileTask_;
    std::map<std::string, WeakScope> scopes_;
    struct ScopeFlight;
    //! Main thread: what the current collections were read at, when nothing was written while.
    struct CurrentRead {
        std::string projectId;
        std::shared_ptr<const ReadMark> at;
        //! No missing document was left out: the list stands for the store's as read.
        bool whole = true;
    };
    std::optional<CurrentRead> currentRead_;
    std::mutex flightsMutex_;
    std::map<std::string, std::shared_ptr<ScopeFlight>> flights_;
    std::vector<PendingIngest> pendingIngest_;
    bool suppressDuplicateSkip_ = false;
    //! Images a crawl wrote into a store's folder, until a batch takes them in: a folder pass
    //! over those the crawl could not index does not announce them as an import of its own.
    std::mutex crawlWrittenMutex_;
    std::set<std::string> crawlWritten_;
    //! The web address of each image the crawl wrote into a store's folder, by its path, until
    //! a row of that file carries it (the crawl's own reading or a later batch's).
    std::map<std::string, std::string> crawledAddresses_;
    //! Gives the row of `file` the address the crawl fetched it from, when it wrote the file.
    void carryCrawledAddress(const std::filesystem::path& file, const std::string& docId);
    //! Whether every one of `files` is such an image; forgets them when they are.
    bool takeCrawlWritten(const std::vector<std::filesystem::path>& files);
    std::optional<std::stop_source> belegNachleseAufgabe_;

    InOrder writes_{ThreadPool::shared()};
    //! Last member: destroyed first, it waits for the tasks while the rest still lives.
    RunningTasks running_;
};

}  // namespace kelvane
