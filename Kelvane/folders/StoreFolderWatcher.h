// The watcher of the stores bound to a folder on disk. A store's folder is the master of
// its contents: the watcher binds at most one folder to each store (refusing one that
// overlaps the folder of another), keeps the folder's path in the store's row, watches the
// folder tree and starts passes over it: right after binding, once per bound store at
// launch, 2 s after the last change in the folder and every 120 s for all watched folders.
//
// Every operation is blocking and is called off the main executor (called on it, the
// steps it has there run inline); state lives under one lock that is never held while the
// store, the manager, the logs or a hook are called. Changes arrive on the event reader,
// are handed to the main executor and restart the store's debounce there; passes run on
// the pool. One pass per store runs at a time; a request meanwhile gives exactly one more.
#pragma once

#include "Kelvane/folders/FolderChooser.h"
#include "Kelvane/folders/FolderScan.h"
#include "Kelvane/folders/StoreFolderRule.h"
#include "Kelvane/knowledge/FolderBindingStatus.h"
#include "Kelvane/knowledge/ProjectFolderWatcher.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/Signal.h"
#include "platform/fsevents/FolderEvents.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvane {

class DebugLog;
class KnowledgeBaseManager;
class KnowledgeBaseStore;
class LogManager;
class VaultSession;

class StoreFolderWatcher final : public ProjectFolderWatcher {
public:
    static constexpr std::chrono::seconds debounceDelay{2};
    static constexpr std::chrono::seconds rescanInterval{120};

    static constexpr const char* unreachableText = "The folder is no longer reachable. Choose it again.";
    static constexpr const char* notWatchedText = "The folder could not be watched.";

    //! The state of one store's binding that the store window shows.
    using Status = FolderBindingStatus;

    //! The inode and size under which a file that gave no index entries is left alone.
    struct FileMark {
        std::int64_t inode = 0;
        std::int64_t size = 0;
        bool operator==(const FileMark&) const = default;
    };

    //! What moving a store's stored copies into a folder did.
    struct MigrationResult {
        int moved = 0;
        //! Documents without a stored copy that could move: only index entries (newest first).
        std::vector<KBDocument> indexOnly;
        //! The file names whose move or whose recording failed.
        std::vector<std::string> failed;
        //! The store's folders that lie as folders below the chosen one (a migration's).
        int folders = 0;
    };

    //! Where each folder of a store lies below a root: its name and its parents' as they
    //! stand, so the passes find each folder again under its own row.
    struct FolderPlaces {
        //! Folder id → its directory, for every folder that can lie on disk as it is named.
        std::map<std::string, std::filesystem::path> directories;
        //! Why not every folder can: a name no folder on disk is walked under, or two
        //! sibling folders of one name; none when every one can.
        std::optional<std::string> refusal;
    };
    static FolderPlaces folderPlaces(const std::vector<KBFolder>& folders, const std::filesystem::path& root);

    //! What a pass does between the scan and its end (matching documents to files, intake):
    //! called only when the root was found. Pool thread.
    using PassBody =
        std::function<void(const std::string& projectId, const std::filesystem::path& root, const FolderScan& scan)>;

    struct Environment {
        KnowledgeBaseStore& store;
        LogManager& log;
        DebugLog& debugLog;
        MainExecutor& main;
        Executor& pool;
        //! Refreshed after binding, detaching and every pass; its import holds passes off.
        KnowledgeBaseManager* manager = nullptr;
        //! Whether the web crawler runs (main executor); passes wait while it does.
        std::function<bool()> crawlRunning{};
        //! The dialogs of chooseFolder(); none: it chooses nothing.
        FolderChooser* chooser = nullptr;
        //! The device a folder lies on; none when it cannot be read (stat unless set).
        std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> deviceOf{};
        //! The user's home (unless set: Paths::userHome()).
        std::function<std::optional<std::filesystem::path>()> home{};
        //! The program's own folders no store may use (unless set: programFolders()).
        std::function<std::vector<ReservedFolder>()> reservedFolders{};
        std::function<Date()> now{};
        PassBody passBody{};
        platform::FolderEvents::Options events{};
        //! A vault opening asks for a pass over its store: its folder was not read while it
        //! was locked. None: no vault is followed.
        VaultSession* vault = nullptr;
    };

    explicit StoreFolderWatcher(Environment environment);
    //! Ends the event reader and every pending debounce and timer.
    ~StoreFolderWatcher() override;
    StoreFolderWatcher(const StoreFolderWatcher&) = delete;
    StoreFolderWatcher& operator=(const StoreFolderWatcher&) = delete;

    //! The application's watcher on the shared store, manager and logs.
    static StoreFolderWatcher& shared();

    // ---- Binding ----

    //! The dialogs chooseFolder() asks through (the window's, once it runs).
    void useChooser(FolderChooser* chooser);

    //! Asks for a folder (warning before a whole standard folder) and binds it; the chosen
    //! folder also when the binding was refused or failed, none when the user cancelled.
    //! Main executor; the binding itself runs on the pool.
    std::optional<std::filesystem::path> chooseFolder(const std::string& projectId,
                                                      const std::string& projectName) override;
    bool choosesFolders() const override { return true; }
    //! Binds `folder` to the store unless it overlaps the held folder of another store or a
    //! folder of the program's own (StoreFolderRule.h); the
    //! outcome is in status() and the logs. Runs the first pass.
    void setFolder(const std::filesystem::path& folder, const std::string& projectId);
    //! Why `setFolder` would refuse the folder for the store (another store holds an
    //! overlapping one, or it overlaps a folder of the program's own), as the sentence it
    //! logs; none when it would take it. Writes nothing.
    std::optional<std::string> refusal(const std::filesystem::path& folder, const std::string& projectId);
    //! Detaches the store's folder and clears its row's binding.
    void removeFolder(const std::string& projectId);
    //! The store is being deleted: its watch and debounce stop and a pass of it under way
    //! (with its follow-up) is waited for, so nothing of it runs or writes once this returns;
    //! its folder is free for another store at once. Blocks; never from a pass of that store.
    void storeDeleted(const std::string& projectId) override;
    //! Resumes every store with a saved folder, oldest first, each with its first pass,
    //! then starts the 120 s rescans.
    void startAll();
    //! One pass for every store whose folder is watched, one after the other.
    void reconcileAll();

    // ---- Passes ----

    //! One pass over the store's folder (see the class comment for when it waits).
    void reconcile(const std::string& projectId);
    //! A change of the store's folder: restarts its 2 s debounce. Any thread.
    void folderChanged(const std::string& projectId);
    //! Brings the store's folder rows in line with the sub-folders holding `files` and moves
    //! documents whose source lies under `root` into the row of their directory, in the turn
    //! of the store's folder tree. Makes no row for a directory that is not there now, and none
    //! at all when a folder was closed (deleted, renamed, moved) after `closingsSeen` or is
    //! being closed: then another pass is asked for. `closingsSeen` none: as of now.
    void syncFolders(const std::string& projectId, const std::filesystem::path& root,
                     const std::vector<FoundFile>& files, std::optional<std::uint64_t> closingsSeen = std::nullopt);
    //! The pass's work between the scan and its end: matches the found files to the store's
    //! documents (path, inode, content), renames, re-reads, counts and removes what is gone,
    //! lists duplicates and takes new files in. Never throws. Off main.
    void reconcileFiles(const std::string& projectId, const std::filesystem::path& root, const FolderScan& scan);

    // ---- The steps of a pass ----

    //! The lower-case hex SHA-256 of the file, read in 1 MiB blocks; none when it cannot be opened.
    static std::optional<std::string> sha256(const std::filesystem::path& file);
    //! Gives each document of `documents` without a source the file it came from: by content
    //! (only files of a size such a document has are read), else by equal name and size.
    void assignSources(const std::string& projectId, const std::vector<KBDocument>& documents,
                       const std::vector<FoundFile>& files);
    //! Reads the file again into the document's row unless it cannot be read or its bytes are
    //! those indexed; whether it did. Off main.
    bool reindex(const KBDocument& document, const std::filesystem::path& file, const std::string& projectId);
    //! Imports the files as one batch at the store's top level; returns when it has ended, with
    //! whether the batch met a full disk. Off main.
    bool ingest(const std::vector<std::filesystem::path>& files, const std::string& projectId);
    //! Lists `file` as having the content of `original` without indexing it again. Off main.
    void addDuplicateRow(const FoundFile& file, const std::string& hash, const KBDocument& original,
                         const std::string& projectId);
    //! Clears the mark of duplicates whose original is gone or missing and indexes their files. Off main.
    void promoteOrphanedDuplicates(const std::string& projectId);
    //! Reads a row whose file is a second name of another document's file as a document of its own.
    void readAsItsOwn(const std::string& id, const std::filesystem::path& file, const std::string& originalName);
    //! Moves the stored copies of the store's documents without a source into `folder`, each
    //! into the directory of its store folder (made when missing; the top for a document
    //! outside any folder), and records them there; with `scoped` false it also logs the
    //! summary and refreshes the manager. Sealed copies never move. Off main.
    MigrationResult moveStoredCopies(const std::string& projectId, const std::filesystem::path& folder, bool scoped);
    //! Makes the store's folders below `folder` (empty ones too), moves its stored copies
    //! into them, then binds it, unless it overlaps the folder of another store or a store
    //! folder cannot lie there as it is named: then nothing moves, the refusal is in the
    //! manager's lastError (and the store's status for an overlap), and the answer is none.
    //! Off main.
    std::optional<MigrationResult> migrate(const std::string& projectId, const std::filesystem::path& folder);
    //! The marks of files left alone in the store's folder (memory only).
    std::map<std::string, FileMark> unindexed(const std::string& projectId) const;

    // ---- State ----

    std::map<std::string, Status> status() const;
    std::optional<Status> status(const std::string& projectId) const;
    //! After every change of status() (main executor).
    Signal<> statusChanged;
    bool isWatched(const std::string& projectId) const;
    //! The stores a pass runs for now, and those that asked for one more meanwhile.
    std::set<std::string> running() const;
    std::set<std::string> again() const;
    //! Whether the rescan timer is scheduled.
    bool rescansScheduled() const;
    //! Hands the folder changes read so far to the main executor now (tests).
    void syncEvents() { events_->sync(); }

    // ---- What the rest of the program asks ----

    std::optional<std::filesystem::path> folderURL(const std::string& projectId) override;
    std::optional<Ordnerzeilen> ordnerzeilen(const std::string& projectId) override;
    //! By the identity each directory had at the last pass: a directory renamed or moved on
    //! disk since is its folder's under its new path until the next pass names the row after it.
    std::optional<std::filesystem::path> diskURL(const KBFolder& folder, const std::vector<KBFolder>& folders) override;
    //! The stores without a folder, in the store list's order; none when it cannot be read.
    std::vector<KBProject> projectsWithoutFolder() override;

    //! The display name of `folder` when it is one of the user's standard folders as a whole
    //! (home, Desktop, Documents, Downloads); symbolic links are resolved.
    static std::optional<std::string> standardOrdnerName(const std::filesystem::path& folder);
    static std::optional<std::string> standardOrdnerName(const std::filesystem::path& folder,
                                                         const std::optional<std::filesystem::path>& home);
    //! The text of the bound folder in a store's row.
    static Data bookmark(const std::filesystem::path& folder);

private:
    struct Life {
        std::mutex mutex;
        StoreFolderWatcher* watcher = nullptr;
    };

    void resume(const KBProject& project);
    //! Refuses `folder` for the store by the folder rule, saying why; whether it did.
    bool refuseOverlap(const std::filesystem::path& folder, const std::string& projectId);
    //! Takes back the store window's refusal line of `projectId`, if it still shows one.
    void withdrawRefusal(const std::string& projectId);
    //! The folders held by every store but `except`, with their stores' names.
    std::vector<HeldFolder> heldFolders(const std::string& except);
    std::vector<ReservedFolder> reservedFolders() const;
    void tearDown(const std::string& projectId);
    void startStream(const std::string& projectId, const std::filesystem::path& folder);
    void scheduleRescan();
    bool busy();
    void writeStatus(const std::string& projectId, const std::function<void(Status&)>& change);
    void afterPass(const std::string& projectId, const std::filesystem::path& root, const std::vector<FoundFile>& files,
                   bool reachable, std::optional<std::uint64_t> closingsSeen);
    std::string projectName(const std::string& projectId);
    std::optional<std::uint64_t> deviceOf(const std::filesystem::path& folder) const;
    //! Whether the store's folder is still bound here (not unbound or deleted meanwhile).
    bool isHeld(const std::string& projectId) const;
    void setMark(const std::string& projectId, const std::string& path, const FileMark& mark);
    std::optional<FileMark> markOf(const std::string& projectId, const std::string& path) const;
    Date now() const;
    //! Runs `work` on the watcher's own main executor and waits (inline when already on it).
    template <typename F>
    auto onMain(F work) -> decltype(work());

    Environment env_;
    std::shared_ptr<Life> life_;
    std::optional<Signal<std::string>::Connection> vaultOpened_;

    mutable std::mutex mutex_;
    std::map<std::string, Status> status_;
    //! A refusal put in the store window's status line, per store: withdrawn once a folder is bound.
    std::map<std::string, std::string> shownRefusals_;
    std::set<std::string> streams_;
    std::map<std::string, std::filesystem::path> scoped_;
    std::map<std::string, std::optional<std::uint64_t>> devices_;
    //! When the walk of each store's last matched pass began.
    std::map<std::string, Date> matchedScans_;
    std::map<std::string, DelayedTask> debounce_;
    std::set<std::string> running_;
    //! Follow-ups of ended passes not yet run, per store.
    std::map<std::string, int> afterPending_;
    //! Signalled when a pass or its follow-up ends.
    std::condition_variable passEnded_;
    std::map<std::string, std::map<std::string, FileMark>> unindexed_;
    std::set<std::string> again_;
    std::set<std::string> outages_;
    //! Blank-named files and folders already said to be left out, by path.
    std::set<std::string> blankSaid_;
    //! Per store, the blank-named files its documents still come from at its last pass, by
    //! path: not left out.
    std::map<std::string, std::set<std::string>> blankHeld_;
    std::optional<DelayedTask> rescanTimer_;

    std::unique_ptr<platform::FolderEvents> events_;
};

}  // namespace kelvane
