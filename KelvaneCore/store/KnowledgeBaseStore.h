// The one database object of all knowledge stores: "KnowledgeBase.sqlite" in the shared
// data folder, plus one encrypted database per unlocked vault store ("vaults/<id>.sqlite").
//
// It is an actor: one mutex is held for the whole of every public operation, so the
// connections are never used from two threads and the active connection can be swapped
// around a body safely. The one exception is a search's keyword ranking, the costly part of
// a search: it runs before the mutex is taken, on a reader connection of its own (of the
// main database, or of an open vault keyed with the key it was opened with, kept in memory
// only while it is open), so searches run side by side and no other operation waits for them. Public operations never
// call each other; they share unlocked private helpers instead. The one thread of its own, the background rewrite of
// the keyword index after an upgrade, takes the same mutex for each of its short batches.
//
// Invariants:
//  1. activeVaultId_ is empty between operations; every body that changes it restores it
//     on every exit (ActiveVaultGuard).
//  2. The main connection, once open, has gone through the pragmas, the base script and
//     every migration step; a failure on the way closes it again, and the next operation
//     retries from scratch.
//  3. Every kb_chunks row has exactly one kb_fts row (same rowid) in the same database.
//  4. Values are bound, never spliced; the only names built into statement text are the
//     fixed table and column names of this schema.
//  5. Store ids are UUID text; no file path is ever built from any other id.
#pragma once

#include "KelvaneCore/records/SmartFolderQuery.h"
#include "KelvaneCore/records/TodoRules.h"
#include "KelvaneCore/store/DeferredLogMutex.h"
#include "KelvaneCore/store/KBDocumentRow.h"
#include "KelvaneCore/store/KBDraftRecords.h"
#include "KelvaneCore/store/EmbeddingCache.h"
#include "KelvaneCore/store/KBRecords.h"
#include "KelvaneCore/store/KBRetrievalRecords.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "KelvaneCore/store/Sql.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/RequestContext.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace kelvane {

class SettingsStore;

//! Opens the database file of one vault store in a way of the caller's choosing (tests);
//! the vault session unlocks with setVaultKey / openVaultDatabase instead.
class VaultOpener {
public:
    virtual ~VaultOpener() = default;
    //! An open (keyed) connection to `file`; throws when the file cannot be opened or keyed.
    virtual sql::Db open(const std::filesystem::path& file) const = 0;
};

class KnowledgeBaseStore {
public:
    //! One database: the main one, or the vault database of one store.
    struct Connection {
        std::optional<std::string> vaultId;  // none: main
        static Connection main() { return {}; }
        static Connection vault(std::string id) { return {std::move(id)}; }
        bool isMain() const { return !vaultId.has_value(); }
        bool operator==(const Connection&) const = default;
        auto operator<=>(const Connection&) const = default;
    };

    //! A list of chunk values for insertChunks.
    struct ChunkInput {
        std::int64_t seq = 0;
        std::optional<std::int64_t> page;
        std::string text;
        std::vector<float> embedding;
    };

    //! The process-wide instance on the shared data folder; opens nothing until first used.
    static KnowledgeBaseStore& shared();
    //! An instance whose data folder is `directory` (tests, tools); none = shared folder.
    explicit KnowledgeBaseStore(std::optional<std::filesystem::path> directory = std::nullopt);
    ~KnowledgeBaseStore();
    KnowledgeBaseStore(const KnowledgeBaseStore&) = delete;
    KnowledgeBaseStore& operator=(const KnowledgeBaseStore&) = delete;

    // ---- Data folder ----

    //! The running host's application group.
    static std::string appGroupId();
    //! The group of earlier versions, without a team prefix.
    static constexpr std::string_view legacyAppGroupId = "group.com.oskadel.kelvane";
    //! The shared data folder; the first call in a process moves older data in (once).
    static std::filesystem::path dataDirectory();
    //! The folder alone, without the move.
    static std::filesystem::path resolvedDataDirectory();
    //! Moves the database (with -wal, -shm) and "KnowledgeBaseFiles" from `sources` into
    //! `target`, keeping what the target has. A target database of at most 199,999 bytes
    //! gives way to a larger source and is renamed aside, never deleted. Never throws;
    //! returns the number of items moved.
    static int migrateDataFolders(const std::filesystem::path& target,
                                  const std::vector<std::filesystem::path>& sources);
    //! The folder this instance works in.
    std::filesystem::path dataFolder() const;

    //! Whether `id` has the UUID form (8-4-4-4-12 hexadecimal digits) required of store ids.
    static bool isValidStoreId(std::string_view id);
    //! A new upper-case UUID string.
    static std::string makeUUID();

    // ---- Connection ----

    //! Opens and prepares the main database unless it is open. Throws KBStoreError.
    void openIfNeeded();
    //! Checkpoints the main database at quit; never fails.
    void beimBeenden() noexcept;
    //! Room the store keeps beside its database and gives up when a removal or the opening
    //! finds the disk full: both need a little room before they can free or read any.
    static constexpr const char* spaceReserveName = "KnowledgeBase.reserve";
    static constexpr std::int64_t spaceReserveBytes = 8 * 1024 * 1024;
    //! Main first, then every open vault database by ascending store id.
    std::vector<Connection> openConnections();
    //! What the open databases have been through: two equal marks mean that nothing was
    //! written between them, by this store or by any other connection to its files.
    struct WriteMark {
        std::int64_t openings = 0;
        std::vector<std::tuple<std::string, std::int64_t, std::int64_t>> connections;
        bool operator==(const WriteMark&) const = default;
    };
    WriteMark writeMark();
    //! Opens a store's vault database through `opener`, prepares and migrates it. Throws.
    void openVault(const std::string& projectId, const VaultOpener& opener);
    //! Closes a store's vault database (locks it). Nothing happens when it is not open.
    void closeVault(const std::string& projectId);
    //! "vaults/<id>.sqlite" in the data folder; throws sqlError for an id not in UUID form.
    std::filesystem::path vaultFilePath(const std::string& projectId) const;
    std::set<std::string> vaultProjectIds();

    // ---- Vault databases, moving a store into and out of its vault, parent stores ----
    // (KnowledgeBaseStoreVaults.cpp, KnowledgeBaseStoreParents.cpp)

    //! A store's vault file in the shared data folder, ignoring any instance folder.
    //! Throws sqlError for an id not in UUID form.
    static std::filesystem::path vaultDatabaseURL(const std::string& projectId);
    //! Opens, keys, verifies, migrates and registers an existing vault file; nothing
    //! happens when it is open already. A missing file is not created (openFailed), a key
    //! that does not fit gives sqlError. `key` is the 32-byte data key; it never reaches
    //! a log line or an error text. Throws KBStoreError.
    void openVaultDatabase(const std::string& projectId, const SymmetricKey& key);
    //! Locks the store; nothing happens when its vault database is not open.
    void closeVaultDatabase(const std::string& projectId);
    bool isVaultDatabaseOpen(const std::string& projectId);
    //! A vault store whose database is not open.
    bool isVaultLocked(const std::string& projectId);
    //! Unlocks with a key, locks without one. Never throws: a failed open is logged and
    //! the vault stays locked; its error's text is returned.
    std::optional<std::string> setVaultKey(const std::optional<SymmetricKey>& key, const std::string& projectId);
    //! Closes the connection and deletes the vault file with its -wal and -shm; never fails.
    void removeVaultDatabaseFile(const std::string& projectId);
    //! Moves every row of a plain store into a new vault file and marks it as a vault; the
    //! vault stays open. Afterwards the main file keeps no plaintext of the moved rows.
    //! Nothing happens for a vault store. On failure the main database is unchanged and
    //! the new vault file is gone. Throws KBStoreError.
    void encryptProjectData(const std::string& projectId, const VaultKeyBundle& bundle, const SymmetricKey& dek);
    //! Moves a vault store's rows back into the main database, unmarks it and deletes the
    //! vault file. Nothing happens for a plain store. On failure the main database is
    //! unchanged and the vault file stays (open). Throws KBStoreError.
    void decryptProjectData(const std::string& projectId, const SymmetricKey& dek);

    //! The store's parents in position order.
    std::vector<std::string> parentProjectIds(const std::string& projectId);
    //! Replaces the store's parents, as one unit: a store that may be a parent keeps none,
    //! and only stores that may be parents (never the store itself) are kept.
    void setParentProjectIds(const std::vector<std::string>& parentIds, const std::string& projectId);
    //! Every link, by child; stores without parents have no entry.
    std::map<std::string, std::vector<std::string>> allParentProjectIds();
    //! Stores that may be parents, oldest first (archived ones included).
    std::vector<KBProject> parentCandidates();
    //! The store itself, then its parents by position.
    std::vector<std::string> searchScope(const std::string& projectId);

private:
    void openVaultDatabaseLocked(const std::string& projectId, const SymmetricKey& key, bool create);
    //! Registers `db` under the store, then keys it (`keying`, may be empty), verifies,
    //! migrates, seeds and mirrors `mainTags`; on failure the connection is closed again.
    //! With `readerKey` its searches rank on readers keyed with it; without, under the lock.
    void registerVaultConnection(const std::string& projectId, sql::Db db, const std::vector<KBTag>& mainTags,
                                 const std::function<void()>& keying, const SymmetricKey* readerKey);
    void closeVaultDatabaseLocked(const std::string& projectId);
    void removeVaultDatabaseFileLocked(const std::string& projectId);
    void seedVaultChunkIds();
    void upsertMirroredTag(const KBTag& tag);
    void setVaultBundleLocked(const std::optional<VaultKeyBundle>& bundle, const std::string& projectId);
    void attachVaultFile(const std::string& projectId, const SymmetricKey& key, const std::string& schema);
    std::int64_t copyProjectRows(const std::string& projectId, const std::string& from, const std::string& to);
    std::int64_t copyKeywordIndex(const std::string& projectId, const std::string& from, const std::string& to);
    //! Removes a moved store's rows from main and stores its bundle, in one transaction.
    void removeMovedRowsFromMain(const std::string& projectId, const VaultKeyBundle& bundle);
    //! Overwrites what the removed rows left in the main file (free pages, log, index).
    void scrubMainFile();
    //! Moves request-log rows of an open vault that an older version left in main into its
    //! file, then scrubs main; a failure is logged and leaves both files as they were.
    void takeOverRequestLogLocked(const std::string& projectId, const SymmetricKey& key);
    bool canBeParentLocked(const std::string& projectId);
    std::vector<std::string> parentProjectIdsLocked(const std::string& projectId);

public:
    // ---- end of vault databases and parent stores ----

    // ---- Format markers ----

    static constexpr int currentIndexFormat = 2;
    int indexFormat();
    std::optional<std::string> indexedEmbeddingModel();
    void setIndexedEmbeddingModel(const std::string& model);
    //! Whether the index records another embedding model than `model`: its vectors and that
    //! model's questions are not comparable. An index with no model recorded is no other's.
    bool indexedWithAnotherModel(const std::string& model);
    //! Whether any open database holds a section with a vector.
    bool hasEmbeddedSections();

    // ---- Backup and store listing ----

    //! VACUUM INTO "Backups/KnowledgeBase-<time>.sqlite" plus copies of the vault files.
    std::filesystem::path backupDatabase();
    //! Deletes a backup and the vault copies written with it; failures are ignored. The
    //! backup holds a store's rows in plaintext, so it goes once the store is encrypted.
    static void removeBackup(const std::filesystem::path& backup);
    //! Every store, oldest first.
    std::vector<KBProject> listProjects();

    // ---- Stores and their settings ----

    std::optional<KBProject> project(const std::string& id);
    std::optional<std::string> projectVersionDefault(const std::string& id);
    //! The oldest store; creates "My First Project" when there is none.
    std::string defaultProjectId();
    void createProject(const std::string& id, const givenname::Name& name);
    void upsertProject(const std::string& id, const givenname::Name& name, Date createdAt,
                       const std::optional<std::string>& owner);
    void renameProject(const std::string& id, const givenname::Name& name);
    void setProjectSyncEnabled(const std::string& id, bool enabled);
    void markProjectLocal(const std::string& id);
    void setProjectAppearance(const std::string& id, const std::optional<std::string>& icon,
                              const std::optional<std::string>& colorHex, const std::optional<Data>& customIcon);
    void setProjectCopyDocuments(const std::string& id, bool enabled);
    //! Switching it on also removes the store's own parent links.
    void setProjectCanBeParent(const std::string& id, bool enabled);
    void setProjectArchived(const std::string& id, bool archived);
    void setProjectAPILogEnabled(const std::string& id, bool enabled);
    //! Clamped to 0 … 2000.
    void setProjectNeighborContextChars(const std::string& id, std::optional<std::int64_t> value);
    //! Clamped to 1 … 20.
    void setProjectTopK(const std::string& id, std::optional<std::int64_t> value);
    //! Clamped to 0.0 … 1.0; NaN is stored as 0.0.
    void setProjectMinSimilarity(const std::string& id, std::optional<double> value);
    //! Throws rowNotFound when the store does not exist.
    void setProjectFolderBookmark(const std::string& id, const std::optional<Data>& bookmark);
    void setProjectVersionDefault(const std::string& id, const std::optional<std::string>& value);
    void setProjectAnalysisBudget(const std::string& id, std::optional<std::int64_t> budget);
    //! Trimmed; empty is stored as NULL.
    void setProjectSearchHint(const std::string& id, const std::optional<std::string>& hint);
    //! Trimmed; empty is stored as NULL.
    void setProjectCustomPrompt(const std::string& id, const std::optional<std::string>& prompt);
    //! Settings of one store changed together; an absent member stays as it is. Each member
    //! is treated as its setter above treats it.
    struct ProjectSettingsChange {
        struct Appearance {
            std::optional<std::string> icon, colorHex;
            std::optional<Data> customIcon;
        };
        std::optional<std::string> name;
        std::optional<std::optional<std::string>> customPrompt;
        std::optional<Appearance> appearance;
        std::optional<bool> syncEnabled, copyDocuments, apiLogEnabled;
        std::optional<std::optional<std::int64_t>> analysisBudget;
        std::optional<std::optional<std::string>> searchHint;
        std::optional<std::optional<std::int64_t>> neighborContextChars, topK;
        std::optional<std::optional<double>> minSimilarity;
        std::optional<std::optional<std::string>> versionDefault;
    };
    //! Writes them in one transaction: a failure of any leaves the store as it was and is rethrown.
    void changeProjectSettings(const std::string& id, const ProjectSettingsChange& change);
    void setProjectVaultDeviceSettings(const std::string& id, bool biometrics,
                                       std::optional<std::int64_t> autoLockMinutes);
    void setProjectShareInfo(const std::string& id, const std::optional<std::string>& json);
    //! Marks the store as vault (bundle given) or plain (none) and stores the bundle.
    void setVaultBundle(const std::optional<VaultKeyBundle>& bundle, const std::string& projectId);
    std::optional<VaultKeyBundle> vaultBundle(const std::string& projectId);
    //! Removes the store, its content, its parent links, request log and quick commands.
    void deleteProject(const std::string& id);
    //! The tag's name as it is stored, for a write that keeps it; none when there is no such tag.
    std::optional<givenname::Name> storedTagName(const std::string& id);
    //! Writes a tag; a tag of the same name in other letter case is merged into it.
    void upsertTag(const std::string& id, const givenname::Name& name, const std::optional<std::string>& colorHex);
    //! The (table, row condition) pairs that hold one store's rows; "?1" is the store id.
    static std::vector<std::pair<std::string, std::string>> projectTables(const std::string& from,
                                                                          const std::string& to);

    // ---- Chats ----

    void createSession(const std::string& id, const std::string& projectId, const std::string& title,
                       const std::optional<std::string>& smartSearchId);

    // ---- Documents ----

    void addDocument(const std::string& id, const std::string& projectId, const givenname::Name& filename,
                     KBSourceType sourceType, std::int64_t byteSize, const std::string& embeddingModel,
                     const std::optional<std::string>& contentHash, const std::optional<std::string>& sourceURL,
                     Date addedAt, bool indexPending = false);
    //! (`indexPending`: the row is registered before its reading, which `insertChunks` or
    //! `setIndexFinished` ends.)
    //! Chunk rows, their full-text rows and the count, in one transaction that also ends the
    //! row's wait for its reading; the embedding cache sees the new entries only after the commit.
    void insertChunks(const std::string& docId, const std::string& projectId, const std::vector<ChunkInput>& chunks,
                      const std::vector<std::optional<std::string>>& headingPaths);
    //! A document's new content, written whole by `replaceContent`.
    struct ContentChange {
        std::string filename;
        std::int64_t byteSize = 0;
        std::string embeddingModel;
        std::optional<std::string> contentHash;
        std::vector<ChunkInput> chunks;
        std::vector<std::optional<std::string>> headingPaths;
        //! The content the row must still describe (its hash) for the change to be written:
        //! a reading that a later change overtook writes nothing.
        std::optional<std::optional<std::string>> onlyOverHash;
        //! A new active version: its row, and the outgoing active row's id and the name its
        //! file now has. The outgoing sections are kept with that row.
        struct NewVersion {
            KBDocumentVersion row;
            std::string outgoingId;
            std::optional<std::string> outgoingFileName;
            //! The outgoing active row when it is not recorded yet: written first.
            std::optional<KBDocumentVersion> outgoingRow;
        };
        std::optional<NewVersion> newVersion;
        //! Without a new version: the active version row takes the new size and hash, dated so.
        std::optional<Date> activeVersionDate;
        bool bumpFileRevision = false;
        //! A document that is new: its row goes in with its content, so a refused change
        //! leaves no row behind (a full disk cannot take one back).
        struct NewRow {
            KBSourceType sourceType = KBSourceType::document;
            Date addedAt;
            std::optional<std::string> folderId;
            std::optional<std::string> sourcePath;
            std::optional<std::int64_t> inode;
            std::optional<std::string> storedName;
            std::optional<std::string> storedExt;
            //! Registered before it is read: the row keeps `indexPending` until its reading ends.
            bool awaitsReading = false;
        };
        std::optional<NewRow> newRow;
    };
    //! The file facts, the sections (seq >= 0) with their keyword rows, the version rows and
    //! the file revision in one transaction: a failure leaves everything as it was and is
    //! rethrown. False when `onlyOverHash` did not match, or the row is gone: nothing written.
    bool replaceContent(const std::string& id, const std::string& projectId, const ContentChange& change);
    //! A kept version made the active one, with what search finds of it.
    struct VersionSwitch {
        std::string docId;
        std::string versionId;
        //! The outgoing active version, which keeps the current sections, and the name its
        //! file now has; its row is written first when `outgoingRow` is set.
        std::optional<std::string> outgoingId;
        std::optional<std::string> outgoingFileName;
        std::optional<KBDocumentVersion> outgoingRow;
        //! Sections the version kept, when made with this model, come back as they were.
        std::string embeddingModel;
        //! Otherwise these, read from its file (none: the kept sections must do).
        std::optional<ContentChange> read;
    };
    //! The version rows, the outgoing sections kept, the new sections with their keyword rows,
    //! the file facts and the file revision in one transaction: a failure leaves everything as
    //! it was and is rethrown. Whether the kept sections were restored.
    bool switchActiveVersion(const VersionSwitch& change);
    //! The model a version's kept sections were made with; none when it keeps none.
    std::optional<std::string> versionSnapshotModel(const std::string& versionId);
    void renameDocument(const std::string& id, const givenname::Name& filename);
    //! The document's name as it is stored; none when there is no such document.
    std::optional<givenname::Name> storedFilename(const std::string& id);
    void deleteDocument(const std::string& id);
    //! Removes the sections and sets the row's new file facts; the row waits for its
    //! reading (`indexPending`) until sections are written or `setIndexFinished`.
    void prepareDocumentForReindex(const std::string& id, const std::string& projectId, const std::string& filename,
                                   std::int64_t byteSize, const std::string& embeddingModel,
                                   const std::optional<std::string>& contentHash);
    //! Clears the mark of a row registered before it was read: its reading has ended, with
    //! sections or with no readable text. A row that keeps it was never read to its end.
    void setIndexFinished(const std::string& id);
    //! Newest first; a locked vault store gives an empty list.
    std::vector<KBDocument> listDocuments(const std::optional<std::string>& projectId,
                                          const std::optional<KBSourceType>& sourceType);
    //! The same for one store, but a locked vault throws "This vault is locked." instead of
    //! giving no documents, decided with the read: for whoever judges files by the list, where
    //! an empty one would make every file new.
    std::vector<KBDocument> listReadableDocuments(const std::string& projectId,
                                                  const std::optional<KBSourceType>& sourceType);
    //! At most `limit` documents of `listDocuments` from the `offset`-th on, in its order: a
    //! page is read without the rest of the store.
    std::vector<KBDocument> listDocumentsPage(const std::optional<std::string>& projectId,
                                              const std::optional<KBSourceType>& sourceType, std::int64_t limit,
                                              std::int64_t offset);
    //! How many documents `listDocuments` gives, counted in the index instead of read.
    std::int64_t countDocuments(const std::optional<std::string>& projectId,
                                const std::optional<KBSourceType>& sourceType);
    //! Where a list read in pieces stands: after the document of this time and id.
    struct ListPosition {
        double addedAt = 0;
        std::string id;
    };
    //! The next `limit` documents of `listDocuments` after `position` (from the first when
    //! none), newest first and ties by id, and the position after them: a long list read in
    //! pieces keeps little of it in memory at once and misses or repeats none of it when
    //! documents come or go meanwhile.
    std::vector<KBDocument> listDocumentsAfter(const std::optional<std::string>& projectId,
                                               const std::optional<KBSourceType>& sourceType,
                                               std::optional<ListPosition>& position, std::int64_t limit);
    //! The live documents (neither missing nor duplicates) of the store that came from one of
    //! these web addresses, or whose file has one of these names (last path component), newest
    //! first: what a reference to them can name, without reading every row.
    std::vector<KBDocument> liveDocumentsFrom(const std::string& projectId, const std::vector<std::string>& urls,
                                              const std::vector<std::string>& fileNames);
    //! Every document of the store (live or not, other than `excluding`) from this web address.
    std::vector<KBDocument> documentsWithSourceURL(const std::string& projectId, const std::string& url,
                                                   const std::optional<std::string>& excluding);
    //! The newest document of the store (live or not) read from the file at `path`: what a scan
    //! of `listDocuments` would find first.
    std::optional<KBDocument> documentWithSourcePath(const std::string& projectId, const std::string& path);
    //! The newest live document (neither missing nor a duplicate) of the store with these bytes,
    //! other than `excluding`: what a scan of `listDocuments` would find first, without reading
    //! every row. None for a locked vault store.
    std::optional<KBDocument> newestLiveDocumentWithHash(const std::string& projectId, KBSourceType sourceType,
                                                         const std::string& contentHash,
                                                         const std::optional<std::string>& excluding);

    static std::optional<std::string> encodeAttributes(const std::vector<KBAttribute>& attributes);
    static std::vector<KBAttribute> decodeAttributes(const std::optional<std::string>& text);
    static std::string joinIds(const std::vector<std::string>& ids);
    static std::vector<std::string> splitIds(std::string_view text);

    // ---- Document file and source bookkeeping ----

    static constexpr double missingGrace = 604800;
    std::int64_t bumpFileRevision(const std::string& docId);
    void setFileRevision(const std::string& docId, std::int64_t value);
    void setStoredFile(const std::string& docId, const std::optional<std::string>& name,
                       const std::optional<std::string>& ext);
    struct StoredFileRow {
        std::string id;
        std::optional<std::string> name;
        std::optional<std::string> ext;
        bool operator==(const StoredFileRow&) const = default;
    };
    std::vector<StoredFileRow> storedFileRows();
    void setDocumentFileInfo(const std::string& id, std::int64_t byteSize,
                             const std::optional<std::string>& contentHash);
    void setDocumentSource(const std::string& docId, const std::optional<std::string>& path,
                           std::optional<std::int64_t> inode);
    //! Why the document's file could not be read, kept until a reading succeeds; none clears it.
    void setReadFailure(const std::string& docId, const std::optional<std::string>& reason);
    //! The documents whose reading failed, with the reason; of one store or of all open ones.
    std::map<std::string, std::string> readFailures(const std::optional<std::string>& projectId);
    //! A document already marked keeps its first time.
    void setDocumentMissing(const std::string& docId, std::optional<Date> since);
    static bool missingIsExpired(std::optional<Date> since, Date now);
    std::vector<std::string> expiredMissingDocumentIds(Date now);
    void setImageReferences(const std::string& pageDocId, const std::vector<std::string>& imageDocIds);
    std::vector<std::string> pagesReferencing(const std::string& imageDocId);
    void setDocumentSourceURL(const std::string& docId, const std::optional<std::string>& url);
    void setDocumentDuplicate(const std::string& docId, const std::optional<std::string>& of);
    //! Throws `folderGone()` when the folder is no folder of the document's store (also one
    //! deleted meanwhile); nothing changes then. An unknown document changes nothing.
    void setDocumentFolder(const std::string& docId, const std::optional<std::string>& folderId);
    //! What a write into a folder that is not there throws: nothing of it was saved.
    static KBStoreError folderGone();
    static bool isFolderGone(const std::exception& error);

    // ---- Document details ----

    void setDocumentDetails(const std::string& docId, const KBDocumentDetails& details);
    std::optional<KBDocumentText> documentText(const std::string& docId);
    void setDocumentStatus(const std::string& docId, const std::optional<std::string>& status);
    void setSuggestionDismissed(const std::string& docId, bool dismissed);
    void setExtractedFields(const std::string& docId, const std::optional<std::string>& json, std::int64_t version);
    void setBelegdaten(const std::string& docId, const std::optional<std::string>& json);
    //! Writes the record only where the document has none yet; whether a row changed.
    bool setBelegdatenIfEmpty(const std::string& docId, const std::string& json);
    void setModellauskunft(const std::string& docId, const std::optional<std::string>& art,
                           const std::optional<std::string>& felderJSON, std::int64_t version);

    // ---- Keyword index ----

    //! The query words of a text: lower-cased, split at non-alphanumerics, one-letter
    //! words dropped; a piece in a script written without spaces gives its index words
    //! (Stichwortform::woerter), whatever their length, and with `runPairs` the character
    //! pairs of its Han and Kana runs too (Stichwortform::searchWords), as ranking asks.
    static std::vector<std::string> keywordTokens(std::string_view text, bool runPairs = false);
    //! The words a keyword query is built of: keywordTokens without repeats, in the order they
    //! first occur, at most `queryWordLimit`. A query of every word of a long text costs the
    //! index's parser the square of its words and ranks no better.
    static std::vector<std::string> keywordQueryWords(std::string_view text, bool runPairs = false);
    static constexpr std::size_t queryWordLimit = 256;
    //! Where the piece of a long question that begins at `from` ends: queries read one piece
    //! at a time until their words are found, so a question of any length costs one piece.
    static std::size_t queryPieceEnd(std::string_view text, std::size_t from);
    //! Chunk ids of the store matching any query word, best bm25 first, at most 300.
    std::vector<std::int64_t> keywordRanking(const std::string& projectId, const std::string& query,
                                             bool prefixMatching);
    //! Whether the keyword index of an open database is still being brought into the
    //! current keyword form in the background (once, after an upgrade).
    bool keywordFormPending();

    // ---- Embedding cache ----

    std::optional<std::vector<CachedEmbedding>> embeddingCache();
    void setEmbeddingCache(std::optional<std::vector<CachedEmbedding>> cache);

    // ---- Query side: tags, deadlines and table rows, smart searches, to-dos, drafts and
    //      templates, chats, quick commands, the request log, statistics ----
    // (KnowledgeBaseStoreTags.cpp, …Deadlines.cpp, …SmartSearch.cpp, …Todos.cpp,
    //  …Drafts.cpp, …Chats.cpp, …RequestLog.cpp, …Statistics.cpp)

    // Tags: one list in main; a document's links live beside the document, and each
    // vault keeps a mirror of the tags its links use.
    std::vector<KBTag> listTags();
    //! The tag of that name as the store compares tags (case and accents' spelling aside), found
    //! by a seek, not by reading every tag.
    std::optional<KBTag> tagNamed(const std::string& name);
    //! The existing tag whose name matches ignoring case, else a new one.
    KBTag createTag(const givenname::Name& name, const std::optional<std::string>& colorHex);
    //! The same for each name, in their order (a name met twice gives the same tag), with one
    //! reading of the tag list: the time grows with the names, not with their square.
    std::vector<KBTag> createTags(const std::vector<givenname::Name>& names);
    //! Deletes in every open database; links go with the tag.
    void deleteTag(const std::string& id);
    void setTag(const std::string& docId, const std::string& tagId, bool assigned);
    //! Assigns every tag of the list to the document, in one transaction.
    void assignTags(const std::string& docId, const std::vector<std::string>& tagIds);
    //! Creates the tags not there yet (with the colour) and gives all of them to the document,
    //! whole or not at all: one transaction where the document lies in the main database; a
    //! vault's links lie in its own, so there the tags made are deleted again when the links
    //! are refused. The tags in the order of the names.
    std::vector<KBTag> createAndAssignTags(const std::string& docId, const std::vector<givenname::Name>& names,
                                           const std::optional<std::string>& colorHex = std::nullopt);
    //! Each document's tags sorted by name ignoring case; untagged documents are absent.
    std::map<std::string, std::vector<KBTag>> tagsByDocument(const std::optional<std::string>& projectId);
    //! One document's tags, sorted as there; read by its id, whatever the store holds besides.
    std::vector<KBTag> tagsOfDocument(const std::string& docId);
    std::set<std::string> documentIds(const std::set<std::string>& withAnyTagIn,
                                      const std::optional<std::string>& projectId);
    //! Each tag carried by a document of an open database with the number of such documents,
    //! by tag id, unsorted; tags no document carries are absent.
    std::vector<std::pair<KBTag, std::int64_t>> tagDocumentCounts();

    // Document details, deadlines and table rows.
    struct DocumentInfo {
        std::string projectId;
        std::string filename;
        bool operator==(const DocumentInfo&) const = default;
    };
    std::optional<DocumentInfo> documentInfo(const std::string& id);
    //! Renames within a known store; every keyword row takes the new title.
    void renameDocument(const std::string& id, const std::string& projectId, const givenname::Name& filename);
    //! Nothing for absent, empty or undecodable text.
    static std::optional<KBRecurrence> recurrence(const std::optional<std::string>& json);
    std::optional<KBDeadline> deadline(const std::string& docId);
    void setDeadline(const KBDeadline& deadline);
    void deleteDeadline(const std::string& docId);
    std::map<std::string, KBDeadline> deadlinesByDocument(const std::optional<std::string>& projectId);
    //! Replaces the document's rows as one unit.
    void setRows(const std::string& docId, const std::string& projectId, const std::vector<KBDocumentRow>& rows);
    std::vector<KBDocumentRow> rows(const std::string& docId);
    std::map<std::string, std::vector<KBDocumentRow>> rowsByDocument(const std::optional<std::string>& projectId);
    //! An absent or empty kind changes nothing.
    void setDocumentKind(const std::string& docId, const std::optional<JudgedValue>& kind);

    // Smart searches and the smart-folder scope.
    std::vector<KBSmartSearch> listSmartSearches(const std::string& projectId);
    std::vector<KBSmartSearch> listAllSmartSearches();
    //! Writes the smart search under `name` (its own `name` is not read).
    void upsertSmartSearch(const KBSmartSearch& search, const givenname::Name& name);
    //! The smart search's name as it is stored, for a write that keeps it.
    std::optional<givenname::Name> storedSmartSearchName(const std::string& id, const std::string& projectId);
    //! Chat sessions of the search lose their link first.
    void deleteSmartSearch(const std::string& id);
    //! Every candidate document the query matches, best first, then by file name.
    std::vector<SmartScopeHit> smartScope(const SmartQueryNode& query, const std::optional<std::string>& projectId);

    // To-do lists and to-dos.
    std::vector<KBTodoList> listTodoLists(const std::string& projectId);
    void upsertTodoList(const KBTodoList& list);
    //! Returns the ids of the to-dos that were in the list.
    std::vector<std::string> deleteTodoList(const std::string& id);
    //! In TodoRules::sorted order.
    std::vector<KBTodo> listTodos(const std::string& listId, const std::string& projectId);
    std::map<std::string, std::int64_t> openTodoCounts(const std::string& projectId);
    void upsertTodo(const KBTodo& todo);
    void deleteTodo(const std::string& id);

    // Drafts with their sections, turns, fields and checklist results. Parts of a draft
    // follow the draft's database; a draft that may sit in a locked vault is never
    // written into main.
    std::vector<KBDraft> listDrafts(const std::string& projectId);
    void upsertDraft(const KBDraft& draft);
    void deleteDraft(const std::string& id);
    std::vector<KBDraftSection> listDraftSections(const std::string& draftId);
    void upsertDraftSection(const KBDraftSection& section);
    void deleteDraftSection(const std::string& id);
    //! Writes `kept` and removes the draft's sections `dropped` in one unit: a failure leaves
    //! every section as it was.
    void replaceDraftSections(const KBDraftSection& kept, const std::vector<std::string>& dropped);
    std::vector<KBDraftTurn> listDraftTurns(const std::string& draftId);
    void upsertDraftTurn(const KBDraftTurn& turn);
    void clearDraftTurns(const std::string& draftId);
    std::vector<KBDraftField> listDraftFields(const std::string& draftId);
    void upsertDraftField(const KBDraftField& field);
    void deleteDraftField(const std::string& id);
    //! The value of the newest draft of the store with a confirmed, non-blank field of
    //! that name, searched in the store's own database.
    std::optional<std::string> lastDraftFieldValue(const std::string& name, const std::string& projectId);
    std::vector<KBChecklistResult> checklistResults(const std::string& draftId, const std::string& projectId);
    void setChecklistResults(const std::vector<KBChecklistResult>& results, const std::string& draftId,
                             const std::string& projectId);

    // Document templates.
    std::vector<KBDocTemplate> listDocTemplates(const std::string& projectId);
    void upsertDocTemplate(const KBDocTemplate& docTemplate);
    //! Drafts made from it lose their link first.
    void deleteDocTemplate(const std::string& id);
    //! The decoded JSON list, or one string field per line of the fallback names.
    static std::vector<KBTemplateField> templateFields(const std::string& json, const std::string& namesFallback);

    // Chat sessions and messages.
    //! Newest `updated_at` first; all open databases without a store id.
    std::vector<ChatSession> listSessions(const std::optional<std::string>& projectId);
    void upsertSession(const std::string& id, const std::string& projectId, const std::string& title, Date createdAt,
                       Date updatedAt, const std::optional<std::string>& smartSearchId);
    void renameSession(const std::string& id, const std::string& title);
    void touchSession(const std::string& id);
    void deleteSession(const std::string& id);
    std::optional<ChatSession> session(const std::string& id);
    //! How much of each answer's trace a listing of messages reads.
    enum class MessageTraces {
        whole,
        //! Only its model's stop reason, kept as the smallest trace that holds it: for readers
        //! that show no trace, which holds the question several times over.
        stopReasonOnly,
        //! Its stop reason and the excerpts the model was given, kept as the smallest trace that
        //! holds them: for the chat's window, which marks a cut-off answer and shows a cited excerpt.
        stopReasonAndExcerpts,
    };
    std::vector<ChatMessage> listMessages(const std::string& sessionId, MessageTraces traces = MessageTraces::whole);
    //! Inserts the message and moves the session's `updated_at` to now.
    void addMessage(const ChatMessage& message, bool orIgnore);
    void setMessageContextFlags(const std::string& id, std::optional<bool> pinned, std::optional<bool> excluded);
    void setMessageImage(const std::string& id, const Data& imageData);

    // Quick commands.
    //! The global commands, then the store's, each in byte order of the name.
    std::vector<KBCustomCommand> listCustomCommands(const std::optional<std::string>& projectId);
    void saveCustomCommand(const KBCustomCommand& command);
    void deleteCustomCommand(const std::string& id);

    // The API request log.
    static constexpr std::int64_t apiRequestAborted = 1;
    //! Records per store the automatic trim keeps once a store holds more than 2100.
    static constexpr std::int64_t apiRequestKeep = 2000;
    //! Inserts or updates the row; returns the ids of the oldest rows of its store trimmed
    //! to keep it within its cap, so that their files can go too (off this store's lock).
    std::vector<std::string> addAPIRequest(const APIRequestRecord& record);
    //! The ids of every row in the open databases (a locked vault's are not seen).
    std::vector<std::string> apiRequestIds();
    std::int64_t markStaleAPIRequestsAborted(const std::string& projectId);
    //! The same, leaving the open rows whose id is in `heldOpen` (requests still being answered).
    std::int64_t markStaleAPIRequestsAborted(const std::string& projectId, const std::set<std::string>& heldOpen);
    //! Newest first, without trace.
    std::vector<APIRequestRecord> listAPIRequests(const std::string& projectId, std::int64_t limit);
    //! The newest `limit` records of a session, oldest first, without trace.
    std::vector<APIRequestRecord> listAPIRequests(const std::string& projectId, const std::string& session,
                                                  std::int64_t limit);
    std::optional<APIRequestRecord> apiRequest(const std::string& id);
    //! The status of the request's row, read alone; none without the row.
    std::optional<std::int64_t> apiRequestStatus(const std::string& id);
    std::int64_t countAPIRequests(const std::string& projectId);
    //! Deletes by age and beyond the `keep` newest (negative: no limit); returns the count.
    std::int64_t pruneAPIRequests(const std::string& projectId, std::optional<Date> olderThan,
                                  std::optional<std::int64_t> keep);
    void deleteAPIRequests(const std::string& projectId);

    // Statistics and the re-reading of documents in other scripts.
    struct Statistics {
        struct ProjectStats {
            std::string id;
            std::string name;
            std::int64_t documents = 0;
            std::int64_t qaPairs = 0;
            std::int64_t chunks = 0;
            std::int64_t chats = 0;
            bool operator==(const ProjectStats&) const = default;
        };
        std::int64_t totalDocuments = 0;
        std::int64_t totalQAPairs = 0;
        std::int64_t totalChunks = 0;
        std::int64_t totalTextCharacters = 0;
        std::int64_t totalSessions = 0;
        std::int64_t totalMessages = 0;
        std::int64_t databaseBytes = 0;
        std::int64_t embeddingDimensions = 0;
        std::vector<ProjectStats> perProject;
    };
    struct ProjectDetailStats {
        std::int64_t documents = 0;
        std::int64_t qaPairs = 0;
        std::int64_t chunks = 0;
        std::int64_t textCharacters = 0;
        std::int64_t chats = 0;
        std::int64_t messages = 0;
        bool operator==(const ProjectDetailStats&) const = default;
    };
    //! Totals over every open database; a failing count is 0.
    Statistics statistics();
    ProjectDetailStats projectStatistics(const std::string& projectId);
    //! (document id, store id) of documents whose first three sections are mainly CJK,
    //! Arabic, Indic or Thai.
    std::vector<std::pair<std::string, std::string>> dokumenteInAndererSchrift();
    bool istNeuEinlesenErledigt();
    void setzeNeuEinlesenErledigt();

private:
    std::map<std::string, std::vector<KBTag>> tagsByDocumentLocked(const std::optional<std::string>& projectId);
    //! The database of a draft; fails with "This vault is locked." when no open database
    //! holds it while a vault is locked (its parts must never land in main).
    Connection draftWriteConnection(const std::string& draftId);
    std::vector<std::string> trimAPIRequests(const std::string& projectId);
    std::int64_t countAPIRequestsUnlocked(const std::string& projectId);
    //! The first column of the first row of `sql` summed over every open database; a
    //! database on which it fails counts 0.
    std::int64_t sumOverConnections(const std::string& sql);

public:
    // ---- end of the query side ----
    // ---- Retrieval, neighbours, section reads, notes, fields and annotations ----
    // (hybrid retrieval over the embedding cache, neighbour widening, similar documents,
    // section reads and re-embedding, notes and analysis results, field definitions and
    // values with the fields section, annotations with their section)

    //! The neighbour width of the plain topK.
    static constexpr int defaultNeighborChars = 300;
    //! "kbCompanionChunks" as a Boolean when a number is stored there, else true.
    static bool companionsDefault(const SettingsStore& settings);
    static bool companionsDefault();
    //! The settings that priority factors and the companion default are read from
    //! (default: SettingsStore::standard()). Not owned; must outlive the store.
    void useSettings(SettingsStore* settings);

    //! Dense search of one store, neighbour width 300, companions by default.
    std::vector<KBRetrievedChunk> topK(const std::string& projectId, const std::vector<float>& queryEmbedding, int k,
                                       const RequestContext& context = {});
    //! Hybrid search of one store.
    std::vector<KBRetrievedChunk> topK(const std::string& projectId, const std::vector<float>& queryEmbedding,
                                       const std::optional<std::string>& queryText, int k, bool prefixMatching,
                                       int neighborChars, std::optional<bool> companions,
                                       const RequestContext& context = {});
    //! Hybrid search of a store and its parent stores; the store keeps priority.
    std::vector<KBRetrievedChunk> topKWithParents(const std::string& projectId,
                                                  const std::vector<float>& queryEmbedding,
                                                  const std::optional<std::string>& queryText, int k,
                                                  bool prefixMatching, int neighborChars,
                                                  std::optional<bool> companions, const RequestContext& context = {});
    //! Hybrid search of every store of every open database.
    std::vector<KBRetrievedChunk> topKAllProjects(const std::vector<float>& queryEmbedding,
                                                  const std::optional<std::string>& queryText, int k,
                                                  bool prefixMatching, int neighborChars,
                                                  std::optional<bool> companions, const RequestContext& context = {});
    //! The retrieval behind the topK calls (for the answer engine): dense ranking over the
    //! cache fused with each store's keyword ranking, parent quota, companions, widening.
    //! The request's rankingOverride switches priority weighting. Throws KBStoreError.
    std::vector<KBRetrievedChunk> retrieve(const std::optional<std::set<std::string>>& projectIds,
                                           const std::optional<std::string>& primaryProjectId,
                                           const std::vector<float>& queryEmbedding,
                                           const std::optional<std::string>& queryText, int k, bool prefixMatching,
                                           int neighborChars, std::optional<bool> companions,
                                           const RequestContext& context = {});
    //! Loads the embedding cache when it is not loaded; never throws, reports nothing.
    void prewarmSearchCaches() noexcept;
    //! Replaces the loaded cache by one built elsewhere (benchmarks, tools).
    void adoptEmbeddingCache(EmbeddingCache cache);

    //! The two texts joined; an overlap of more than 20 characters is kept once.
    static std::string joinDeduplicatingOverlap(const std::string& a, const std::string& b);
    //! Documents ranked by the cosine similarity of their summed section vectors.
    std::vector<KBSimilarDocument> similarDocuments(const std::string& docId,
                                                    const std::optional<std::string>& projectId, int limit);

    std::vector<KBChunkPreview> chunkPreviews(const std::string& docId);
    //! Every section, score 1.0, without store or ranking.
    std::vector<KBRetrievedChunk> allChunks(const std::string& docId);
    std::optional<std::string> qaChunkText(const std::string& docId);
    bool hasAnyChunks();
    bool anyProjectHasContent();
    //! False without a query for a locked vault store.
    bool projectHasContent(const std::string& projectId);
    std::vector<KBChunkForReindex> allChunksForReindex();
    //! Writes the vectors on every open database (one transaction each), then drops the cache.
    void updateChunkEmbeddings(const std::vector<std::pair<std::int64_t, std::vector<float>>>& embeddings);
    void setAllDocumentsEmbeddingModel(const std::string& model);

    //! Replaces the note and its section (-1); no vector or an empty text removes both.
    void setNote(const std::string& docId, const std::string& projectId, const std::string& title,
                 const std::string& text, const std::optional<std::vector<float>>& embedding);
    std::map<std::string, std::string> notesByDocument(const std::optional<std::string>& projectId);
    //! An empty summary or attribute list is stored as NULL; an absent one is left alone.
    void setDocumentAnalysis(const std::string& docId, const std::string& projectId,
                             const std::optional<JudgedValue>& summary,
                             const std::optional<std::vector<JudgedAttribute>>& attributes);
    //! Sets one attribute in the stored list in a single read and write: the first entry
    //! named exactly `name` gets `value` in place (an empty value removes it), else a
    //! non-empty value is appended. The summary and the other entries are left as stored.
    //! Throws "This vault is locked." and database errors.
    void setDocumentAttribute(const std::string& docId, const std::string& projectId, const std::string& name,
                              const JudgedValue& value);

    std::vector<KBFieldDef> listFieldDefs(const std::string& projectId);
    void upsertFieldDef(const KBFieldDef& def);
    //! Returns the ids of the documents that had a value.
    std::vector<std::string> deleteFieldDef(const std::string& id);
    std::map<std::string, std::map<std::string, std::string>> fieldValuesByDocument(
        const std::optional<std::string>& projectId);
    //! The empty text removes the value.
    void setFieldValue(const std::string& docId, const std::string& projectId, const std::string& fieldId,
                       const JudgedValue& value);
    //! Replaces the fields section (-2); no vector or an empty text only removes it.
    void setFieldsChunk(const std::string& docId, const std::string& projectId, const std::string& title,
                        const std::string& text, const std::optional<std::vector<float>>& embedding);

    //! The annotation section (-3) alone, from the marks as they are stored: the marks
    //! themselves, with their times and kinds this version does not read, stay untouched.
    void setAnnotationsChunk(const std::string& docId, const std::string& projectId, const std::string& title,
                             const std::string& chunkText, const std::optional<std::vector<float>>& embedding);
    //! Replaces the document's annotations and its annotation section (-3).
    void setAnnotations(const std::string& docId, const std::string& projectId, const std::string& title,
                        const std::vector<KBDocumentAnnotation>& annotations, const std::string& chunkText,
                        const std::optional<std::vector<float>>& embedding);
    std::vector<KBDocumentAnnotation> annotations(const std::string& docId, const std::string& projectId);
    std::map<std::string, std::string> annotationTextByDocument(const std::optional<std::string>& projectId);
    std::set<std::int64_t> annotationChunkIds(const std::optional<std::string>& projectId);

private:
    SettingsStore& settingsLocked() const;
    void loadCacheIfNeededLocked();
    void loadCacheHere(EmbeddingCache& into);
    std::optional<Connection> storeConnection(const std::string& projectId) const;
    KBRetrievedChunk expandWithNeighbors(const KBRetrievedChunk& chunk, std::int64_t seq, int chars);
    void replaceSideSection(const std::string& docId, const std::string& projectId, std::int64_t seq,
                            const std::string& title, const std::string& text,
                            const std::optional<std::vector<float>>& embedding);

    SettingsStore* settings_ = nullptr;
    // ---- end of the retrieval block ----

public:
    // ---- Folders, folder tags, document versions and duplicates, moves between stores,
    //      the metadata section ----
    // (KnowledgeBaseStoreFolders.cpp, …Versions.cpp, …Moves.cpp, …MetaChunk.cpp)

    //! Oldest first; a locked vault store gives an empty list.
    std::vector<KBFolder> listFolders(const std::string& projectId);
    //! Inserts, or updates name, parent, icon, colour, tags and notes of an existing id.
    KBFolder createFolder(const std::string& projectId, const std::optional<std::string>& parentId,
                          const givenname::Name& name, const std::string& id, Date createdAt,
                          const std::optional<std::string>& icon, const std::optional<std::string>& colorHex,
                          const std::vector<std::string>& tagIds, const std::optional<std::string>& notes);
    void renameFolder(const std::string& id, const std::string& projectId, const givenname::Name& name);
    //! The disk identity last seen for each folder of a bound store's tree, by folder id;
    //! folders made before identities were kept, or never seen on disk, are not listed.
    std::map<std::string, std::string> folderDiskIdentities(const std::string& projectId);
    //! The disk identity of the directory just made for the folder, under the name and parent
    //! it has: a rename cut off after its directory moved is followed by that identity.
    void noteFolderDiskIdentity(const std::string& id, const std::string& projectId, const std::string& diskIdentity);
    //! A folder followed to where its directory now is: its name, parent and disk identity.
    void placeFolder(const std::string& id, const std::string& projectId, const std::optional<std::string>& parentId,
                     const givenname::Name& name, const std::string& diskIdentity);
    //! How a checked folder write ended.
    enum class FolderWrite { written, unknownParent, intoItself, nameTaken };
    //! Writes the folder (as createFolder) unless its parent is no folder of its store or is
    //! the folder itself or lies below it, or another folder of that parent has its name (the
    //! name's exact bytes); the checks read the rows in the same step. Every folder a person
    //! names or moves is written through here, under `name` (the folder's own `name` is not read).
    FolderWrite writeFolderChecked(const KBFolder& folder, const givenname::Name& name);
    //! The folder's name as it is stored, for a write that keeps it; none when there is no such folder.
    std::optional<givenname::Name> storedFolderName(const std::string& id, const std::string& projectId);
    //! The sentence a folder write refused with `nameTaken` answers.
    static std::string folderNameTaken(const std::string& name);
    //! Removes the folder row; its documents and sub-folders move up one level.
    void deleteFolder(const std::string& id);
    std::set<std::string> inheritedTagIds(const std::optional<std::string>& folderId, const std::string& projectId);
    //! Sets or clears the tag on the folder, every folder below it and their documents.
    KBFolderChange setFolderTag(const std::string& tagId, const std::string& folderId, const std::string& projectId,
                                bool assigned);
    //! The same for several tags at once: the subtree and its documents are read once.
    KBFolderChange setFolderTags(const std::vector<std::string>& tagIds, const std::string& folderId,
                                 const std::string& projectId, bool assigned);
    //! Puts the document into the folder and adds the folder's inherited tags; removes none.
    //! Throws `folderGone()` as setDocumentFolder does.
    void moveDocumentToFolder(const std::string& docId, const std::optional<std::string>& toFolder,
                              const std::string& projectId);
    void setFolderNotes(const std::string& folderId, const std::string& projectId,
                        const std::optional<std::string>& notes);
    //! Folders children first, and the documents inside them; changes nothing.
    KBFolderChange folderDeletionPlan(const std::string& folderId, const std::string& projectId);
    void deleteFolders(const std::vector<std::string>& ids);
    //! A copy with every section (side sections included); none when the document is unknown.
    std::optional<std::string> duplicateDocument(const std::string& id, const std::optional<std::string>& toFolder,
                                                 const std::optional<std::string>& newName);

    // Document versions.
    std::vector<KBDocumentVersion> versions(const std::string& docId);
    std::optional<KBDocumentVersion> version(const std::string& id);
    std::map<std::string, int> versionCounts(const std::optional<std::string>& projectId);
    //! Stores nothing when the document does not exist.
    void addVersion(const KBDocumentVersion& version);
    void upsertSyncedVersion(const KBDocumentVersion& version);
    void setVersionComment(const std::string& id, const std::optional<std::string>& comment);
    void updateActiveVersion(const std::string& docId, std::int64_t byteSize,
                             const std::optional<std::string>& contentHash, Date createdAt);
    //! Replaces the version's snapshot by the document's content sections (seq >= 0).
    void snapshotContent(const std::string& docId, const std::string& versionId);
    //! Puts the snapshot back; false (nothing changed) without one or for another model.
    bool restoreSnapshot(const std::string& docId, const std::string& versionId, const std::string& embeddingModel);
    void deleteVersion(const std::string& id);
    void setActiveVersion(const std::string& id, const std::string& docId,
                          const std::optional<std::string>& storedNameOfOldActive);
    struct VersionAdoption {
        KBDocumentVersion target;
        std::optional<KBDocumentVersion> previous;
        bool operator==(const VersionAdoption&) const = default;
    };
    std::optional<VersionAdoption> activeVersionAdoption(const std::string& docId, const std::string& versionId);
    VersionConflictChoice defaultConflictChoice(const std::string& projectId);
    //! The newest document (no crawled page) of exactly that name in that folder of the store
    //! (none: its top level). The name is compared by its bytes.
    std::optional<KBDocument> nameCollision(const std::string& projectId, const std::string& filename,
                                            const std::optional<std::string>& folderId);
    //! One document by its id; none for another kind of id or a locked vault's document.
    std::optional<KBDocument> document(const std::string& id);

    // Moves between stores. Vault keys by store id.
    using VaultKeys = std::map<std::string, SymmetricKey>;
    void moveDocument(const std::string& id, const std::string& toProject, const std::optional<std::string>& folderId,
                      const VaultKeys& keys);
    void moveDocument(const std::string& id, const std::string& toProject, const std::optional<std::string>& folderId);
    //! Between stores that are not vaults only.
    void moveFolder(const std::string& id, const std::string& toProject, const std::optional<std::string>& parentId);

    // The metadata section.
    struct MetaChunk {
        std::string filename;
        std::string text;
        bool operator==(const MetaChunk&) const = default;
    };
    //! Summary, analysis attributes and field values (never password fields), one a line.
    std::optional<MetaChunk> metaChunkText(const std::string& docId, const std::string& projectId);
    //! Whether an analysis value says nothing ("n/a", "unknown", "nicht angegeben", …).
    static bool isEmptyAttributeValue(const std::string& value);

private:
    std::vector<KBFolder> listFoldersLocked(const std::string& projectId);
    //! Throws `folderGone()` when the parent is not there.
    void writeFolderRow(const KBFolder& folder, const std::string& projectId);
    void placeInFolderLocked(const std::string& docId, const std::optional<std::string>& folderId);
    void deleteFolderHere(const std::string& id);
    std::set<std::string> inheritedTagIdsLocked(const std::optional<std::string>& folderId,
                                                const std::string& projectId);
    std::vector<KBDocument> listDocumentsLocked(const std::string& projectId);
    //! A vault store whose database is not open (the lock held).
    bool vaultLockedLocked(const std::string& projectId) const;
    void setTagLocked(const std::string& docId, const std::string& tagId, bool assigned);
    void assignTagsLocked(const std::string& docId, const std::vector<std::string>& tagIds);
    //! `assignTo`: the document of the main database that gets them in the same transaction;
    //! `colorHex`: the colour of the tags made.
    std::vector<KBTag> createTagsLocked(const std::vector<std::string>& names,
                                        const std::optional<std::string>& assignTo,
                                        const std::optional<std::string>& colorHex = std::nullopt,
                                        std::set<std::string>* made = nullptr);
    //! On the main connection: the tag whose compared form is `key`. `fill` first gives the
    //! compared form to tags that have none yet; outside a transaction, as its failure is no
    //! failure of the lookup.
    std::optional<KBTag> tagByKeyHere(const std::string& key, bool fill = true);
    void deleteTagLocked(const std::string& id);
    std::optional<DocumentInfo> documentInfoLocked(const std::string& id);
    std::optional<DocumentInfo> documentInfoRawHere(const std::string& id);
    // Sections and version rows on the active connection, inside the caller's transaction.
    //! Inserts the sections with their keyword rows; `inserted` learns each new row's id.
    void insertSectionsHere(const std::string& docId, const std::string& title, const std::vector<ChunkInput>& chunks,
                            const std::vector<std::optional<std::string>>& headingPaths,
                            const std::vector<std::string>& keywordTexts,
                            const std::function<void(std::int64_t, const ChunkInput&)>& inserted = {});
    void dropSectionsHere(const std::string& docId);
    void insertVersionRowHere(const KBDocumentVersion& version, const std::string& docId, bool active);
    //! Keeps the document's sections and their reading with the version, to come back with it.
    void keepSectionsWithVersionHere(const std::string& docId, const std::string& versionId);
    //! Brings what `keepSectionsWithVersionHere` kept back as the document's sections.
    void restoreKeptSectionsHere(const std::string& docId, const std::string& versionId, const std::string& title);
    std::vector<KBFieldDef> listFieldDefsLocked(const std::string& projectId);
    void upsertFieldDefLocked(const KBFieldDef& def);
    std::map<std::string, std::map<std::string, std::string>> fieldValuesByDocumentLocked(
        const std::optional<std::string>& projectId);
    void setFieldValueLocked(const std::string& docId, const std::string& projectId, const std::string& fieldId,
                             const std::string& value);
    std::optional<KBProject> projectLocked(const std::string& id);
    std::vector<KBDocumentVersion> versionsLocked(const std::string& docId);
    std::optional<KBDocumentVersion> versionLocked(const std::string& id);
    void addVersionLocked(const KBDocumentVersion& version);
    void setVersionCommentLocked(const std::string& id, const std::optional<std::string>& comment);
    void moveDocumentLocked(const std::string& id, const std::string& toProject,
                            const std::optional<std::string>& folderId, const VaultKeys& keys);
    std::vector<std::pair<std::string, std::string>> carryFieldValues(const std::string& docId, const std::string& from,
                                                                      const std::string& to);
    void moveDocumentAcrossVaults(const std::string& id, const std::string& from, const std::string& to,
                                  const std::optional<std::string>& folderId, bool herkunftTresor, bool zielTresor,
                                  const VaultKeys& keys);
    static std::vector<std::pair<std::string, std::string>> documentTables(const std::string& from,
                                                                           const std::string& to);
    std::optional<std::string> folderProject(const std::string& folderId);
    // ---- end of folders, versions, moves and the metadata section ----

private:
    class ActiveVaultGuard {
    public:
        ActiveVaultGuard(KnowledgeBaseStore& store, std::optional<std::string> next)
            : store_(store), saved_(std::exchange(store.activeVaultId_, std::move(next))) {}
        ~ActiveVaultGuard() { store_.activeVaultId_ = std::move(saved_); }
        ActiveVaultGuard(const ActiveVaultGuard&) = delete;
        ActiveVaultGuard& operator=(const ActiveVaultGuard&) = delete;

    private:
        KnowledgeBaseStore& store_;
        std::optional<std::string> saved_;
    };

    // Statement helpers on the active connection.
    sqlite3* handle() const;
    //! Rows changed by the last statement of the active connection.
    int changesHere() const;
    std::int64_t lastInsertRowIdHere() const;
    void exec(std::string_view sql);
    sql::Statement prepare(std::string_view sql);
    static void stepDone(sql::Statement& statement) { statement.done(); }
    bool tableExists(const std::string& table);
    bool columnExists(const std::string& table, const std::string& column);
    std::vector<std::string> columnNames(const std::string& table, const std::string& schema);
    //! The quoted columns a row copy of `table` from one schema to another carries: those both
    //! have, without ids that each file gives on its own. Throws when the table is missing.
    std::string copiedColumns(const std::string& table, const std::string& from, const std::string& to);
    bool hasRowsWithoutProject();

    // Routing.
    template <typename F>
    auto on(const Connection& connection, F&& body) {
        ActiveVaultGuard guard(*this, connection.vaultId);
        return body();
    }
    template <typename F>
    auto onMain(F&& body) {
        return on(Connection::main(), std::forward<F>(body));
    }
    template <typename F>
    auto writeProject(const std::string& projectId, F&& body) {
        if (!vaultProjectIds_.count(projectId)) return on(Connection::main(), std::forward<F>(body));
        if (vaultHandles_.count(projectId)) return on(Connection::vault(projectId), std::forward<F>(body));
        throw KBStoreError::vaultLocked();
    }
    template <typename F>
    auto scoped(const std::optional<std::string>& projectId, F&& body) -> decltype(body()) {
        using Result = decltype(body());
        if (projectId) {
            if (!vaultProjectIds_.count(*projectId)) return on(Connection::main(), body);
            if (!vaultHandles_.count(*projectId)) return Result{};
            return on(Connection::vault(*projectId), body);
        }
        Result merged{};
        for (const auto& connection : openConnectionsLocked()) mergeInto(merged, on(connection, body));
        return merged;
    }
    std::optional<Connection> locate(const std::string& table, const std::string& column, const std::string& value);
    //! The database that holds the document, or main (where a write changes nothing).
    Connection documentConnection(const std::string& docId);
    template <typename F>
    auto byDocument(const std::string& docId, F&& body) {
        return on(documentConnection(docId), std::forward<F>(body));
    }

    static void mergeInto(std::int64_t& into, std::int64_t more) { into += more; }
    template <typename T>
    static void mergeInto(std::vector<T>& into, std::vector<T> more) {
        into.insert(into.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    template <typename T>
    static void mergeInto(std::set<T>& into, std::set<T> more) {
        into.merge(more);
    }
    template <typename K, typename V>
    static void mergeInto(std::map<K, V>& into, std::map<K, V> more) {
        into.merge(more);  // keeps the value met first
    }

    // Transactions on the active connection. A failure rolls back and rethrows the first error.
    // The write lock is taken at the start: a writer in another process is waited for then,
    // where a read turned write would be refused at once.
    template <typename F>
    void inTransaction(F&& body) {
        exec("BEGIN IMMEDIATE");
        try {
            body();
            exec("COMMIT");
        } catch (...) {
            rollbackQuietly("ROLLBACK");
            throw;
        }
    }
    //! A savepoint nests inside a running transaction as well as on its own.
    template <typename F>
    void inSavepoint(F&& body) {
        exec("SAVEPOINT kb_replace");
        try {
            body();
            exec("RELEASE kb_replace");
        } catch (...) {
            rollbackQuietly("ROLLBACK TO kb_replace; RELEASE kb_replace");
            throw;
        }
    }
    void rollbackQuietly(const char* sql) noexcept;

    //! A removal writes before it frees: its pages go into the write-ahead log, which a full
    //! disk cannot grow and which is reused only after a checkpoint that may itself need room.
    //! On a full disk the reserve is given up, the logs are emptied, and the removal runs once
    //! more. `body` must be whole by itself (one statement, a savepoint or a transaction).
    template <typename F>
    decltype(auto) removing(F&& body) {
        try {
            return body();
        } catch (const KBStoreError& error) {
            if (!error.isDiskFull() || !giveUpSpaceReserveLocked()) throw;
        }
        return body();
    }
    //! Takes the reserve where it is missing and the whole of it fits with room to spare;
    //! never fails.
    void keepSpaceReserveLocked() noexcept;
    bool spaceReserveKept_ = false;
    //! Removes the reserve and checkpoints every open database into its file, emptying the
    //! logs; whether any room was returned.
    bool giveUpSpaceReserveLocked() noexcept;

    // Unlocked helpers shared by the public operations.
    void openIfNeededLocked();
    void writeDraftSectionLocked(const KBDraftSection& section);
    void prepareConnection();
    void runBaseScript();
    void migrateIfNeeded();
    void backfillFTSIfNeeded();
    //! Starts the background rewrite of the active database's keyword rows when their form
    //! is older than the current one (KnowledgeBaseStoreKeywordForm.cpp).
    void stichwortformNachziehen();
    //! The "fts_form" marker of a schema of the active connection; 0 when missing or not a number.
    long long keywordFormIn(const std::string& schema);
    //! State of one database's rewrite.
    struct KeywordFormPass {
        bool started = false;
        std::int64_t cursor = 0, last = 0, total = 0, seen = 0, rewritten = 0;
        std::chrono::steady_clock::time_point start, logged;
    };
    void keywordFormWorker();
    //! One short transaction of the rewrite on the active connection; true when done.
    bool keywordFormBatch(KeywordFormPass& pass);
    void stopKeywordFormWorker() noexcept;
    //! Rows just copied from `source` into `target` (schemas), chosen by `chunkCondition`
    //! with one bound value, are formed again when `source` is still in an earlier form.
    void formCopiedKeywordRows(const std::string& source, const std::string& target, const std::string& chunkCondition,
                               const std::string& value);
    void assignRowsWithoutProject();
    std::vector<Connection> openConnectionsLocked() const;
    std::vector<KBProject> listProjectsLocked();
    void createProjectLocked(const std::string& id, const std::string& name);
    void createSessionLocked(const std::string& id, const std::string& projectId, const std::string& title,
                             const std::optional<std::string>& smartSearchId);
    //! Runs one UPDATE on projects (main database); `bind` binds the values and returns how
    //! many it bound, the id goes last. Returns the number of changed rows.
    int updateProject(const std::string& sql, const std::string& id, const std::function<int(sql::Statement&)>& bind);
    void setProjectOptionalInt(const std::string& id, const std::string& column, std::optional<std::int64_t> value);
    std::vector<KBTag> listTagsLocked();
    void syncTagMirror(const std::vector<KBTag>& mainTags);
    std::vector<KBDocument> listDocumentsHere(const std::optional<std::string>& projectId,
                                              const std::optional<KBSourceType>& sourceType);
    std::vector<std::int64_t> keywordRankingHere(const std::string& projectId, const std::string& query,
                                                 bool prefixMatching);
    //! keywordRankingHere on a given connection; touches no member, so retrieval can run
    //! it on another thread while it scans the embedding cache.
    static std::vector<std::int64_t> keywordRankingOn(sqlite3* db, const std::string& projectId,
                                                      const std::string& query, bool prefixMatching);
    //! One UPDATE on the document's database; `bind` works like updateProject's.
    void updateDocument(const std::string& docId, const std::string& sql,
                        const std::function<int(sql::Statement&)>& bind);

    //! Idle connections that only read one database (the main one, or an open vault's with
    //! its key), for one search at a time each. A vault's pool is closed when it locks: its
    //! readers and its copy of the key go, and readers still at work are closed when they end.
    struct ReaderPool {
        std::filesystem::path file;
        std::shared_ptr<const SymmetricKey> key;  // none: the main database
        std::mutex mutex;
        std::vector<sql::Db> idle;
        bool closed = false;
    };
    struct EarlyRanking {
        Connection connection;
        std::vector<std::int64_t> list;
    };
    //! The keyword rankings of the stores among `projectIds` (every store when none) that
    //! can be ranked on readers, each by its id with the connection it was ranked on, ranked
    //! without mutex_, so searches rank side by side and no other operation waits for the
    //! index meanwhile. A ranking that fails is there, empty.
    std::map<std::string, EarlyRanking> keywordRankingsOnReaders(const std::optional<std::set<std::string>>& projectIds,
                                                                 const std::string& queryText, bool prefixMatching,
                                                                 std::size_t limit);
    static sql::Db takeReader(ReaderPool& pool);
    static void giveBackReader(ReaderPool& pool, sql::Db reader);
    //! A reader of a vault's file keyed with `key`; never creates the file.
    static sql::Db openVaultReader(const std::filesystem::path& file, const SymmetricKey& key);
    static void closeReaderPool(const std::shared_ptr<ReaderPool>& pool);

    // Log lines written under it reach CoreLog only after its release.
    mutable DeferredLogMutex mutex_;
    sql::Db db_;
    std::optional<EmbeddingCache> embeddingCache_;
    std::set<std::string> vaultProjectIds_;
    std::optional<std::filesystem::path> directory_;
    std::map<std::string, sql::Db> vaultHandles_;
    //! Connections opened so far: a reopened one starts its counts over.
    std::int64_t openings_ = 0;
    std::optional<std::string> activeVaultId_;
    // The background rewrite into the current keyword form, guarded by mutex_.
    std::map<Connection, KeywordFormPass> keywordFormPasses_;
    bool keywordFormStop_ = false;
    std::condition_variable_any keywordFormWake_;
    std::thread keywordFormWorker_;
    // The readers' pools, the pointers guarded by mutex_, each pool's readers by its own mutex.
    std::shared_ptr<ReaderPool> mainReaders_;
    std::map<std::string, std::shared_ptr<ReaderPool>> vaultReaders_;
};

}  // namespace kelvane
