// The front end of cloud sync: every component that changes a knowledge store reports the
// change here. A report of a store that takes part in sync becomes a pending change (kind,
// record zone, record name, deletion flag) in the queue of the saved state "cloudsync.json";
// the newest report of a record wins and moves to the end. The front end also deletes the
// record zone of a deleted synced store, reads share roles and fetches original and
// version files from the cloud database.
//
// This version sends nothing: no account, subscription, poll or timer; the cloud database
// is the null backend unless the program hands in another (tests script one).
//
// Main executor: the hooks, the state and the fetches belong to it. A hook returns at
// once; its sync test and the queueing run in a task of their own on the main executor.
// Destroy an instance on the main executor, after its tasks (runningTasks()) have ended.
#pragma once

#include "Kelvane/sync/CloudDatabase.h"
#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/store/VaultCrypto.h"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class DebugLog;
class KnowledgeBaseStore;
struct Delivery;

class CloudSyncService {
public:
    //! One queued change of a record.
    struct PendingChange {
        enum class Kind {
            project,
            document,
            tag,
            chatSession,
            chatMessage,
            delivery,
            folder,
            fieldDef,
            smartSearch,
            docTemplate,
            documentVersion,
            version = documentVersion
        };
        Kind kind = Kind::project;
        std::string zoneName;  // the store id, or "tags"
        std::string recordName;
        bool deleted = false;
        bool operator==(const PendingChange&) const = default;
        std::size_t hashValue() const;
    };
    static std::string_view rawValue(PendingChange::Kind kind);
    //! Exact raw values only.
    static std::optional<PendingChange::Kind> kindFromRaw(std::string_view text);

    //! The saved state. Fields this version neither makes nor changes are carried as read.
    struct State {
        std::optional<Data> databaseToken;
        std::map<std::string, Data> zoneTokens;
        std::map<std::string, Data> systemFields;
        std::vector<PendingChange> pending;
        bool subscribed = false;
        std::set<std::string> knownZones;
        std::optional<std::map<std::string, std::vector<std::string>>> unresolvedTagAssignments;
        std::optional<std::map<std::string, std::vector<std::string>>> pendingChatImages;
        std::optional<Data> sharedDatabaseToken;
        //! Zones of other users this user takes part in: zone name → owner name.
        std::optional<std::map<std::string, std::string>> zoneOwners;
        std::optional<bool> subscribedShared;
        std::optional<std::map<std::string, std::vector<std::string>>> keepOnRevoke;
        std::optional<std::string> myUserRecordName;
        std::optional<bool> deliverySubscribed;
        std::optional<std::set<std::string>> uploadedVersionFiles;

        bool operator==(const State&) const = default;
        //! Compact JSON; bytes as Base64, sets as arrays, absent optionals left out.
        std::string jsonString() const;
        //! Nothing when a required key is missing, a value has the wrong type or a kind is unknown.
        static std::optional<State> fromJSON(std::string_view text);
    };

    //! What a participant may do in a shared store.
    enum class ShareRole { read, add, full, owner };
    static std::string_view rawValue(ShareRole role);
    //! Exactly "read", "add", "full" or "owner".
    static std::optional<ShareRole> shareRoleFromRaw(std::string_view text);
    static bool canDeleteAny(ShareRole role) { return role == ShareRole::full || role == ShareRole::owner; }

    //! The stored-file area and vault session, handed in by the program (they live above this library).
    struct StoredFiles {
        //! The document's shard folder (not created).
        std::function<std::filesystem::path(const std::string& docId)> shardDirectory;
        //! Where the document's plain stored original goes; creates the shard folder.
        std::function<std::filesystem::path(const std::string& docId, const std::string& filename)> storedFileURL;
        //! The file name of a kept version ("pdf" for an empty extension).
        std::function<std::string(const std::string& docId, const std::string& versionId, const std::string& ext)>
            versionFileName;
        std::function<void(const std::optional<std::string>& name, const std::optional<std::string>& ext,
                           const std::string& docId)>
            registerStoredFile;
        //! The unlocked data key of a vault store, or none while it is locked.
        std::function<std::optional<SymmetricKey>(const std::string& projectId)> vaultKey;
    };

    struct Environment {
        //! Answers the sync tests; none: the shared database.
        KnowledgeBaseStore* store = nullptr;
        //! None: "cloudsync.json" in the folder "Kelvane" of the application's own Application Support.
        std::optional<std::filesystem::path> stateFile;
        //! Makes the cloud container on first use; none: the null backend.
        std::function<std::unique_ptr<CloudContainer>()> makeContainer;
        DebugLog* debugLog = nullptr;  // none: the shared one
        StoredFiles files;
    };

    static CloudSyncService& shared();
    CloudSyncService();
    explicit CloudSyncService(Environment environment);
    //! Sync tests answered by `store`, everything else as the defaults.
    explicit CloudSyncService(KnowledgeBaseStore& store);
    ~CloudSyncService();
    CloudSyncService(const CloudSyncService&) = delete;
    CloudSyncService& operator=(const CloudSyncService&) = delete;

    //! The program hands in the stored-file area at start.
    void useStoredFiles(StoredFiles files) { env_.files = std::move(files); }

    // ---- Change hooks ----
    // Each returns at once and does nothing while the caller's request context applies
    // remote changes. Deletion marks are written first, whatever the sync test says.

    void projectChanged(const std::string& projectId);
    void documentChanged(const std::string& docId, const std::string& projectId);
    void documentDeleted(const std::string& docId, const std::string& projectId);
    //! Record name "v_" + version id.
    void versionChanged(const std::string& versionId, const std::string& projectId);
    void versionDeleted(const std::string& versionId, const std::string& projectId);
    //! Queued while any store syncs, in the zone "tags".
    void tagChanged(const std::string& tagId);
    void tagDeleted(const std::string& tagId);
    //! Nothing for the all-stores id.
    void sessionChanged(const std::string& sessionId, const std::string& projectId, bool deleted);
    //! Nothing for the all-stores id.
    void messageChanged(const std::string& messageId, const std::string& projectId);
    void folderChanged(const std::string& folderId, const std::string& projectId, bool deleted);
    void fieldDefChanged(const std::string& fieldId, const std::string& projectId, bool deleted);
    void smartSearchChanged(const std::string& searchId, const std::string& projectId, bool deleted);
    void docTemplateChanged(const std::string& templateId, const std::string& projectId, bool deleted);
    void deliveryChanged(const Delivery& delivery, bool deleted);
    //! Deletes the store's record zone when it was synced, then drops its queued changes,
    //! known zone, zone token and owner, whatever the cloud answered.
    void projectDeleted(const std::string& projectId, bool wasSynced);

    // ---- Zones ----

    //! The zone of a store (or "tags"), owned by its entry in `zoneOwners`, else by the current user.
    CloudZoneID zoneID(const std::string& zoneName) const;
    //! The shared database for a zone in `zoneOwners`, else the private one.
    CloudDatabase& database(const std::string& zoneName);

    // ---- Shares and files ----

    //! The participants' roles by user record name from the share's "kelvRoles"; empty
    //! when the field is missing, is no text or does not decode.
    static std::map<std::string, std::string> rolesMap(const CloudShare& share);
    static ShareRole role(const CloudShareParticipant& participant, const CloudShare& share);
    //! The store's zone-wide share; none when there is none or the fetch fails.
    std::optional<CloudShare> existingShare(const std::string& projectId);
    //! Downloads the document's original into its stored place (sealed in a vault store)
    //! and registers it; returns the stored file. Throws KBStoreError ("The original file
    //! is not stored in the cloud.", "The cloud record is incomplete.", "This vault is
    //! locked."), the cloud database's error or the file system's. A failed download keeps
    //! the previous stored file.
    std::filesystem::path fetchOriginal(const std::string& docId, const std::string& projectId);
    //! Downloads a kept version's file into the document's shard folder (sealed in a vault
    //! store); registers nothing. Fails without asking the cloud when the store is not synced.
    void fetchVersionFile(const std::string& versionId, const std::string& docId, const std::string& projectId,
                          const std::string& ext);

    // ---- State ----

    bool accountAvailable() const { return false; }
    bool isSyncing() const { return false; }
    std::optional<Date> lastSync() const { return std::nullopt; }
    std::optional<std::string> lastError() const { return std::nullopt; }

    const std::vector<PendingChange>& pending() const { return state_.pending; }
    //! The current user's record name; none (or empty) while unknown.
    const std::optional<std::string>& myUserRecordName() const { return state_.myUserRecordName; }
    const std::filesystem::path& stateURL() const { return stateURL_; }
    //! Zone name + "|" + record name → when it was deleted here. Memory only; never read in this version.
    std::map<std::string, Date> recentLocalDeletions;
    //! When set, the ids of the stores with sync on, in place of asking the store (benchmarks).
    std::function<std::vector<std::string>()> syncedProjectIds;
    //! Called with every change as it is queued (diagnostics).
    std::function<void(const PendingChange&)> onQueued;
    //! Hook and deletion tasks not yet finished (tests drain the main executor meanwhile).
    std::size_t runningTasks() const { return running_->load(); }

private:
    bool applyingRemote() const;
    void mark(const std::string& key) { recentLocalDeletions[key] = std::chrono::system_clock::now(); }
    //! Starts the task that queues `change` when its store (none: any store) syncs.
    void queueIfSynced(std::optional<std::string> projectId, PendingChange change);
    void enqueue(PendingChange change);
    void save();
    bool isSynced(const std::string& projectId);
    bool anySyncEnabled();
    KnowledgeBaseStore& store() const;
    CloudContainer& container();
    DebugLog& debugLog() const;
    CloudRecord fetchFileRecord(const std::string& recordName, const std::string& projectId);
    //! The key a download into a vault store is sealed with; none for other stores.
    std::optional<SymmetricKey> sealingKey(const std::string& projectId);
    template <typename Work>
    void startTask(Work work);

    Environment env_;
    std::filesystem::path stateURL_;
    State state_;
    //! The file was there but could not be read: it is set aside before the first save.
    bool setAsideUnreadable_ = false;
    std::unique_ptr<CloudContainer> container_;
    std::shared_ptr<std::atomic<std::size_t>> running_ = std::make_shared<std::atomic<std::size_t>>(0);
    //! Tasks still queued when the instance goes find it gone.
    std::shared_ptr<CloudSyncService*> self_ = std::make_shared<CloudSyncService*>(this);
};

}  // namespace kelvane
