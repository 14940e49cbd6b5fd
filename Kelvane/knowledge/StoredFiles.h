// The stored-file area "KnowledgeBaseFiles": every document's stored original and its
// kept versions, one shard folder per document id, plain or (in vault stores) sealed.
//
//   <root>/<shard>/<id>.<ext>[.enc]             the active file
//   <root>/<shard>/<id>_v<version>.<ext>[.enc]  a kept version
//
// The shard is the first two letters or numbers (Unicode properties, ICU) of the
// lower-cased id, "00" when fewer remain. The file-provider side finds files by the same
// rule, so it must not change.
//
// Any thread: the file work runs on the caller's thread, the name index carries its own
// mutex (held for one lookup or one assignment, never across file or database work), and
// the database writes of registering, renaming and removing run on one serial queue in
// call order, so a row never ends on an older name than the index.
//
// Decrypted copies (previews of sealed files, readable copies of sealed request
// attachments) go only below the private 0700 temporary folder, files 0600. A store's
// copies go when its vault locks (removeDecryptedCopies), all of them at quit and, for
// what a crash left, at launch (removePreviewFolders).
#pragma once

#include "KelvaneCore/services/Executors.h"
#include "KelvaneCore/store/KBRecords.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/VaultCrypto.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class DebugLog;
class SettingsStore;

//! The stored file name of every document looked up so far: id → name of its active
//! file; the empty text means the document is known to have none.
class StoredFileIndex {
public:
    //! Fills the index from database rows that name a file (a row without one is looked
    //! up in its shard folder when asked for); entries of other ids stay.
    void load(const std::vector<KnowledgeBaseStore::StoredFileRow>& rows);
    std::optional<std::string> entry(const std::string& docId) const;
    void set(const std::string& docId, std::string name);
    //! A mark to take before looking in a shard folder, for `remember`.
    std::uint64_t mark() const;
    //! Sets what a look begun at `since` found, unless the entry was set meanwhile (a file
    //! stored or renamed while the folder was listed); returns the entry as it is now.
    std::string remember(const std::string& docId, std::string name, std::uint64_t since);

private:
    struct Entry {
        std::string name;
        std::uint64_t set = 0;  // the mark of the change that set it
    };
    mutable std::mutex lock_;
    std::map<std::string, Entry> names_;
    std::uint64_t changes_ = 0;
};

class StoredFiles {
public:
    static constexpr std::string_view folderName = "KnowledgeBaseFiles";
    static constexpr std::string_view migrationFlag = "kb.storedFiles.shardMigration.v1";
    static constexpr std::string_view vaultPreviewName = "Kelvane-VaultPreview";
    static constexpr std::string_view versionPreviewName = "Kelvane-VersionPreview";
    static constexpr std::string_view attachmentPreviewName = "Kelvane-AttachmentPreview";

    //! Where the area lives and whom it tells. Nothing is owned; all must outlive it.
    struct Environment {
        std::filesystem::path root;  // the "KnowledgeBaseFiles" folder
        KnowledgeBaseStore* store = nullptr;
        SettingsStore* settings = nullptr;  // holds the migration flag
        DebugLog* debugLog = nullptr;
        //! The private temporary folder for decrypted copies; none: the platform's.
        std::optional<std::filesystem::path> previewRoot;
    };

    explicit StoredFiles(Environment environment);
    //! The application's area in the shared data folder (made on first use).
    static StoredFiles& shared();
    StoredFiles(const StoredFiles&) = delete;
    StoredFiles& operator=(const StoredFiles&) = delete;

    // ---- Names (pure) ----

    //! The lower-cased path extension, "pdf" when there is none.
    static std::string storedExtension(const std::string& filename);
    //! The path extension as written, case kept, "pdf" when there is none: the extension a
    //! version keeps, while its file is named by the lower-cased one.
    static std::string writtenExtension(const std::string& filename);
    //! The extension of a document's content as its name writes it: the name's own when it
    //! names the stored type (case aside), else the stored extension.
    static std::string writtenExtension(const KBDocument& document);
    //! A version's extension: its own as written, else `storedExtension` of the document's name.
    static std::string versionExtension(const KBDocumentVersion& version, const KBDocument& document);
    //! `docId` "_v" `versionId` "." `ext` lower-cased ("pdf" for an empty extension): the one
    //! name of a version's file, whatever case its row keeps the extension in.
    static std::string versionFileName(const std::string& docId, const std::string& versionId, const std::string& ext);
    //! A new hidden name beside `file` for its content on the way in or kept aside ("incoming",
    //! "previous"): "." plus the file's name (shortened) plus "." `purpose` "-" and a UUID,
    //! short enough for the file system with room for an atomic write's temporary sibling.
    static std::filesystem::path besideName(const std::filesystem::path& file, std::string_view purpose);
    //! Removes what writes that a killed run left part-way lie in `folder` and below it: the
    //! hidden copies on their way in (besideName's "incoming" names, also with an atomic
    //! write's temporary suffix) and the temporary files of switch notes ("….switch.tmp-"
    //! digits). Only files of those names, each looked at when it is removed, and only those
    //! last changed before this run began: a write of this run keeps its own. The count.
    static int sweepKilledWrites(const std::filesystem::path& folder);
    //! Whether the file named `name` is the stored original of `docId`: the name without a
    //! trailing ".enc" and one further extension equals the id.
    static bool belongsTo(const std::string& name, const std::string& docId);
    static std::optional<std::uint64_t> inode(const std::filesystem::path& file);

    // ---- Layout ----

    //! The root, created when missing (a failure is ignored).
    std::filesystem::path storedFilesDirectory() const;
    //! The shard folder of an id; creates the root but not the shard folder.
    std::filesystem::path shardDirectory(const std::string& docId) const;
    //! Where a new plain active file goes; creates the shard folder.
    std::filesystem::path storedFileURL(const std::string& docId, const std::string& filename) const;

    // ---- Lookups ----

    //! The index entry, else the first matching file of the shard folder (and of the root
    //! until the migration has run), remembered either way ("" = none).
    std::string knownStoredName(const std::string& docId);
    //! The first matching file of the shard folder (and of the root until the migration
    //! has run), remembered ("" = none).
    std::string findStoredName(const std::string& docId);
    //! The existing active file in the requested form, or none.
    std::optional<std::filesystem::path> storedFile(const std::string& docId, bool sealed);
    //! The file on disk outside this area that a document's content is in (a bound store's
    //! file in its folder, a file the store was told not to copy), when it is there.
    static std::optional<std::filesystem::path> fileOnDisk(const KBDocument& document);
    //! Where a document's active content lies: its file on disk when it is there, else its
    //! stored original, plain or sealed; none without either. Nothing is decrypted.
    std::optional<std::filesystem::path> activeFile(const KBDocument& document);
    //! The file of a version in the shard folder, plain before sealed: under `versionFileName`,
    //! else under `ext` as written, the name a file may have from before names were
    //! lower-cased. None when neither is there.
    std::optional<std::filesystem::path> versionFileOnDisk(const std::string& docId, const std::string& versionId,
                                                           const std::string& ext) const;
    //! The entries of the shard folder that begin with the id and "_v", in listing order.
    std::vector<std::filesystem::path> versionFiles(const std::string& docId) const;

    // ---- Changes ----

    //! Sets the index entry now; the database follows on the serial queue.
    void registerStoredFile(const std::optional<std::string>& name, const std::optional<std::string>& ext,
                            const std::string& docId);
    //! Moves the active file to the version file of `versionId` (replacing one already
    //! there in one rename) and returns its lower-cased extension (without ".enc"). Throws
    //! KBStoreError "no stored original to keep as a version", or the file system's error.
    std::string demoteActiveFile(const std::string& docId, const std::string& versionId);
    //! Gives the active file the extension of the new file name; failures are ignored.
    //! With `oldFilename`, only an active file of the type that name says: content of
    //! another type keeps the extension of its type.
    void renameStoredFile(const std::string& docId, const std::string& newFilename,
                          const std::optional<std::string>& oldFilename = std::nullopt);
    //! Deletes the active file and every version file, records that there is none.
    void removeStoredFile(const std::string& docId);
    //! Moves a version file into the active place. Throws KBStoreError "version file
    //! missing" / "the active place is still occupied", or the file system's error.
    void promoteVersionFile(const std::string& docId, const std::string& versionId, const std::string& ext);
    //! Deletes the active file (plain and sealed) before a replacement is stored; the
    //! database row is the caller's.
    void removeActiveFile(const std::string& docId);
    //! Seals one file: read, seal, open again and compare (else KBStoreError "vault file
    //! round-trip verification failed"), write "<file>.enc" atomically, delete the plain
    //! file; returns the sealed file. A failure before the deletion leaves no sealed file.
    static std::filesystem::path sealFile(const std::filesystem::path& file, const SymmetricKey& key);
    //! Stores a vault store's new original sealed straight from its bytes, so its plain
    //! form never reaches the disk: sealed, opened again and compared (else KBStoreError
    //! "vault file round-trip verification failed"), written to "<id>.<ext>.enc"
    //! atomically and recorded. Returns the sealed file; throws, leaving none, on failure.
    std::filesystem::path storeSealedFile(const std::string& docId, const std::string& filename, std::string_view data,
                                          const SymmetricKey& key);
    //! The bytes of a sealed file of `data`: sealed, opened again and compared (else
    //! KBStoreError "vault file round-trip verification failed").
    static Data sealedBytes(std::string_view data, const SymmetricKey& key);
    //! Where the document's sealed original named `filename` is stored: "<id>.<ext>.enc".
    std::filesystem::path sealedFileURL(const std::string& docId, const std::string& filename) const;
    //! Seals the plain active file and the plain version files (".enc" appended), each plain
    //! file deleted only once its sealed form opened again to the same bytes. Throws.
    void sealStoredFile(const std::string& docId, const SymmetricKey& key);
    //! The reverse: every sealed file of the document becomes plain. Throws on the first
    //! file that cannot be read, opened or written.
    void unsealStoredFile(const std::string& docId, const SymmetricKey& key);

    //! Writes the plain form beside every sealed file of the document (the sealed files
    //! stay) and records the plain active name; each plain file written is appended to
    //! `written` at once, so the caller can take them back after a throw.
    void writePlainTwins(const std::string& docId, const SymmetricKey& key,
                         std::vector<std::filesystem::path>& written);
    //! Takes writePlainTwins back: deletes every plain file beside a sealed one and
    //! records the sealed active name again.
    void removePlainTwins(const std::string& docId);
    //! Deletes every sealed file of the document that has its plain form beside it.
    void removeSealedTwins(const std::string& docId);

    //! The one-time move of a flat root into shard folders, recording every stored name.
    void migrateStoredFilesToShardsIfNeeded();

    // ---- Preview copies ----

    std::optional<std::filesystem::path> vaultPreviewFolder() const;
    std::optional<std::filesystem::path> versionPreviewFolder() const;
    //! Where readable copies of a store's sealed request attachments go (not created).
    std::optional<std::filesystem::path> attachmentPreviewFolder(const std::string& projectId) const;
    //! Decrypts a sealed active file into the vault preview folder (name without ".enc"),
    //! remembered as a copy of `projectId`.
    std::optional<std::filesystem::path> vaultPreview(const std::filesystem::path& sealedFile, const SymmetricKey& key,
                                                      const std::string& projectId = {});
    //! A copy of a version's file under the document's file name. `keyFor` gives the
    //! store's key for a sealed file; `fetch` asks the cloud for a missing version file.
    std::optional<std::filesystem::path> versionPreview(const KBDocumentVersion& version, const KBDocument& document,
                                                        const std::function<std::optional<SymmetricKey>()>& keyFor,
                                                        const std::function<void()>& fetch);
    void removeVaultPreview(const std::string& docId);
    void removeVersionPreviews();
    //! The decrypted copies made of one store's files in this run, and its attachment
    //! copies; failures are ignored.
    void removeDecryptedCopies(const std::string& projectId);
    //! Every preview folder with everything in it.
    void removePreviewFolders();

    StoredFileIndex& index() { return index_; }
    //! Waits for the database writes queued so far (tests, quit).
    void sync() { writes_.sync(); }
    const Environment& environment() const { return env_; }

private:
    void queueStoredFileWrite(const std::string& docId, const std::optional<std::string>& name,
                              const std::optional<std::string>& ext);
    bool migrationDone() const;
    //! The sealed active and version files of the document in its shard folder.
    std::vector<std::filesystem::path> sealedFiles(const std::string& docId) const;
    std::optional<std::filesystem::path> previewRoot() const;

    void noteCopy(const std::string& projectId, const std::filesystem::path& copy);

    Environment env_;
    StoredFileIndex index_;
    std::mutex copiesLock_;
    //! Store id → the preview copies (files or version folders) written for it.
    std::map<std::string, std::set<std::filesystem::path>> copies_;
    SerialQueue writes_{"com.oskadel.kelvane.storedfiles"};
};

}  // namespace kelvane
