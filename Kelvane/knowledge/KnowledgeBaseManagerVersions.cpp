// Kept versions of stored originals: activating and deleting them, and the two steps
// that keep the version rows right when the active content is about to change.
#include "Kelvane/knowledge/ImportFiles.h"
#include "Kelvane/knowledge/KnowledgeBaseManager.h"
#include "Kelvane/knowledge/SwitchNote.h"
#include "Kelvane/knowledge/VaultSession.h"
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/services/LogManager.h"
#include "KelvaneCore/services/SpotlightIndexer.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/store/VaultCrypto.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "KelvaneCore/services/GivenName.h"
#include "platform/paths/AtomicFile.h"
#include "platform/paths/Paths.h"
#include "platform/paths/TemporaryWork.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <stdexcept>

namespace kelvane {

namespace fs = std::filesystem;

namespace {

std::string printed(const std::exception& e) {
    if (auto error = dynamic_cast<const Error*>(&e)) return error->description();
    return e.what();
}

std::string extensionOf(const KBDocumentVersion& version, const KBDocument& document) {
    return StoredFiles::versionExtension(version, document);
}

// A file written beside its place, removed unless it was put there.
struct FileBeside {
    std::optional<fs::path> path;
    FileBeside() = default;
    FileBeside(const FileBeside&) = delete;
    FileBeside& operator=(const FileBeside&) = delete;
    ~FileBeside() {
        std::error_code ignored;
        if (path) fs::remove(*path, ignored);
    }
};

// The copy of the folder's file kept for an activation, removed again unless it went through.
struct DroppedCopy {
    StoredFiles* files = nullptr;
    std::string docId;
    ~DroppedCopy() {
        if (files) files->removeActiveFile(docId);
    }
};

}  // namespace

std::unique_lock<std::mutex> KnowledgeBaseManager::versionTurn(const std::string& docId) {
    std::mutex* gate = nullptr;
    {
        std::lock_guard lock(versionTurnsLock_);
        auto& slot = versionTurns_[docId];
        if (!slot) slot = std::make_unique<std::mutex>();
        gate = slot.get();
    }
    return std::unique_lock<std::mutex>(*gate);
}

KBStoreError KnowledgeBaseManager::storeGone() {
    return KBStoreError::rowNotFound("the knowledge store");
}

KnowledgeBaseManager::StoreTurn KnowledgeBaseManager::storeTurn(const std::string& projectId) {
    {
        std::lock_guard lock(versionTurnsLock_);
        if (storeDeletions_.count(projectId)) throw storeGone();
        if (storeConversions_.count(projectId)) throw KBStoreError::converting();
        ++storeWriters_[projectId];
    }
    StoreTurn turn;
    turn.manager_ = this;
    turn.projectId_ = projectId;
    // Looked up once the turn is held: a deletion that ended before it leaves no row.
    std::optional<KBProject> project;
    try {
        project = store_.project(projectId);
    } catch (const std::exception&) {
        // A store that cannot be read is refused by the write itself.
        return turn;
    }
    if (!project) throw storeGone();
    return turn;
}

KnowledgeBaseManager::StoreConversion KnowledgeBaseManager::convertStore(const std::string& projectId) {
    StoreConversion conversion;
    std::unique_lock lock(versionTurnsLock_);
    ++storeConversions_[projectId];
    conversion.manager_ = this;
    conversion.projectId_ = projectId;
    storeWritersLeft_.wait(lock, [&] { return !storeWriters_.count(projectId); });
    return conversion;
}

KnowledgeBaseManager::StoreConversion::StoreConversion(StoreConversion&& other) noexcept
    : manager_(std::exchange(other.manager_, nullptr)), projectId_(std::move(other.projectId_)) {}

KnowledgeBaseManager::StoreConversion::~StoreConversion() {
    if (!manager_) return;
    std::lock_guard lock(manager_->versionTurnsLock_);
    if (--manager_->storeConversions_[projectId_] == 0) manager_->storeConversions_.erase(projectId_);
}

void KnowledgeBaseManager::leaveStore(const std::string& projectId) {
    {
        std::lock_guard lock(versionTurnsLock_);
        auto it = storeWriters_.find(projectId);
        if (it != storeWriters_.end() && --it->second == 0) storeWriters_.erase(it);
    }
    storeWritersLeft_.notify_all();
}

KnowledgeBaseManager::StoreTurn::StoreTurn(StoreTurn&& other) noexcept
    : manager_(std::exchange(other.manager_, nullptr)), projectId_(std::move(other.projectId_)) {}

KnowledgeBaseManager::StoreTurn& KnowledgeBaseManager::StoreTurn::operator=(StoreTurn&& other) noexcept {
    if (this != &other) {
        unlock();
        manager_ = std::exchange(other.manager_, nullptr);
        projectId_ = std::move(other.projectId_);
    }
    return *this;
}

KnowledgeBaseManager::StoreTurn::~StoreTurn() {
    unlock();
}

void KnowledgeBaseManager::StoreTurn::unlock() {
    if (auto* manager = std::exchange(manager_, nullptr)) manager->leaveStore(projectId_);
}

KnowledgeBaseManager::FolderTurn KnowledgeBaseManager::folderTurn(
    const std::string& projectId, const std::vector<std::optional<std::string>>& folderIds) {
    FolderTurn turn;
    turn.manager_ = this;
    {
        std::lock_guard lock(versionTurnsLock_);
        for (const auto& id : folderIds)
            if (id && folderDeletions_.count(*id)) throw KnowledgeBaseStore::folderGone();
        for (const auto& id : folderIds)
            if (id && folderChanges_.count(*id)) throw KBStoreError::folderChanging();
        for (const auto& id : folderIds)
            if (id && std::find(turn.folderIds_.begin(), turn.folderIds_.end(), *id) == turn.folderIds_.end()) {
                ++folderWriters_[*id];
                turn.folderIds_.push_back(*id);
            }
    }
    if (turn.folderIds_.empty()) return turn;
    // Looked up once the turn is held: a deletion that ended before it leaves no row.
    std::vector<KBFolder> folders;
    try {
        folders = store_.listFolders(projectId);
    } catch (const std::exception&) {
        // A store that cannot be read is refused by the write itself.
        return turn;
    }
    for (const auto& id : turn.folderIds_)
        if (std::none_of(folders.begin(), folders.end(), [&](const KBFolder& f) { return f.id == id; }))
            throw KnowledgeBaseStore::folderGone();
    return turn;
}

std::set<std::string> KnowledgeBaseManager::foldersBeingDeleted() {
    std::lock_guard lock(versionTurnsLock_);
    std::set<std::string> ids;
    for (const auto& [id, count] : folderDeletions_)
        if (count > 0) ids.insert(id);
    return ids;
}

KnowledgeBaseManager::FolderTurn KnowledgeBaseManager::folderTurnsWhenFree(const std::string& projectId,
                                                                           const std::vector<std::string>& folderIds,
                                                                           std::map<std::string, std::string>& gone) {
    for (;;) {
        {
            std::unique_lock lock(versionTurnsLock_);
            storeWritersLeft_.wait(lock, [&] {
                return std::none_of(folderIds.begin(), folderIds.end(), [&](const std::string& id) {
                    return !gone.contains(id) && folderChanges_.count(id) && !folderDeletions_.count(id);
                });
            });
        }
        // All at once as a rule; one at a time when one is refused, so a folder gone leaves the
        // others their turns.
        std::vector<std::optional<std::string>> open;
        for (const auto& id : folderIds)
            if (!gone.contains(id)) open.emplace_back(id);
        try {
            return folderTurn(projectId, open);
        } catch (const KBStoreError&) {
            // Sorted out below.
        }
        FolderTurn turns;
        turns.manager_ = this;
        bool changing = false;
        for (const auto& id : folderIds) {
            if (gone.contains(id)) continue;
            try {
                FolderTurn one = folderTurn(projectId, {id});
                for (auto& held : one.folderIds_) turns.folderIds_.push_back(std::move(held));
                one.folderIds_.clear();
                one.manager_ = nullptr;
            } catch (const KBStoreError& e) {
                if (!e.isFolderChanging()) {
                    gone.emplace(id, e.what());
                    continue;
                }
                // Renamed or moved since the wait: none is held while that change waits for its writers.
                changing = true;
                break;
            }
        }
        if (!changing) return turns;
    }
}

KnowledgeBaseManager::FolderMaking KnowledgeBaseManager::folderMaking(const std::string& projectId) {
    FolderMaking making;
    {
        std::unique_lock lock(versionTurnsLock_);
        // Counted first: no pass takes the tree while this waits for the one that holds it.
        ++folderClosingsBegun_[projectId];
        ++folderClosingsOpen_[projectId];
        storeWritersLeft_.wait(lock, [&] { return !folderTreeWriters_.count(projectId); });
    }
    making.manager_ = this;
    making.projectId_ = projectId;
    return making;
}

KnowledgeBaseManager::FolderMaking::FolderMaking(FolderMaking&& other) noexcept
    : manager_(std::exchange(other.manager_, nullptr)), projectId_(std::move(other.projectId_)) {}

KnowledgeBaseManager::FolderMaking::~FolderMaking() {
    if (!manager_) return;
    {
        std::lock_guard lock(manager_->versionTurnsLock_);
        if (--manager_->folderClosingsOpen_[projectId_] == 0) manager_->folderClosingsOpen_.erase(projectId_);
    }
    manager_->storeWritersLeft_.notify_all();
}

std::uint64_t KnowledgeBaseManager::folderClosings(const std::string& projectId) {
    std::lock_guard lock(versionTurnsLock_);
    auto it = folderClosingsBegun_.find(projectId);
    return it == folderClosingsBegun_.end() ? 0 : it->second;
}

std::optional<KnowledgeBaseManager::FolderTurn> KnowledgeBaseManager::folderTreeTurn(const std::string& projectId,
                                                                                     std::uint64_t seen) {
    FolderTurn turn;
    turn.manager_ = this;
    {
        std::lock_guard lock(versionTurnsLock_);
        if (folderClosingsOpen_.count(projectId)) return std::nullopt;
        auto begun = folderClosingsBegun_.find(projectId);
        if ((begun == folderClosingsBegun_.end() ? 0 : begun->second) != seen) return std::nullopt;
        ++folderTreeWriters_[projectId];
        turn.treeOf_ = projectId;
    }
    return turn;
}

void KnowledgeBaseManager::leaveFolders(const std::vector<std::string>& folderIds,
                                        const std::optional<std::string>& treeOf) {
    {
        std::lock_guard lock(versionTurnsLock_);
        for (const auto& id : folderIds) {
            auto it = folderWriters_.find(id);
            if (it != folderWriters_.end() && --it->second == 0) folderWriters_.erase(it);
        }
        if (treeOf)
            if (auto it = folderTreeWriters_.find(*treeOf); it != folderTreeWriters_.end() && --it->second == 0)
                folderTreeWriters_.erase(it);
    }
    storeWritersLeft_.notify_all();
}

KnowledgeBaseManager::FolderTurn::FolderTurn(FolderTurn&& other) noexcept
    : manager_(std::exchange(other.manager_, nullptr)),
      folderIds_(std::move(other.folderIds_)),
      treeOf_(std::exchange(other.treeOf_, std::nullopt)) {}

KnowledgeBaseManager::FolderTurn& KnowledgeBaseManager::FolderTurn::operator=(FolderTurn&& other) noexcept {
    if (this != &other) {
        unlock();
        manager_ = std::exchange(other.manager_, nullptr);
        folderIds_ = std::move(other.folderIds_);
        treeOf_ = std::exchange(other.treeOf_, std::nullopt);
    }
    return *this;
}

KnowledgeBaseManager::FolderTurn::~FolderTurn() {
    unlock();
}

void KnowledgeBaseManager::FolderTurn::unlock() {
    if (auto* manager = std::exchange(manager_, nullptr)) manager->leaveFolders(folderIds_, treeOf_);
    folderIds_.clear();
    treeOf_.reset();
}

KnowledgeBaseManager::FolderDeletion KnowledgeBaseManager::closeFolder(const std::string& projectId,
                                                                       const std::string& folderId, bool withSubtree,
                                                                       FolderClosing why) {
    FolderDeletion deletion;
    deletion.manager_ = this;
    deletion.projectId_ = projectId;
    deletion.why_ = why;
    const bool change = why == FolderClosing::change;
    auto& closing = change ? folderChanges_ : folderDeletions_;
    std::vector<std::string> wanted{folderId}, writing;
    for (;;) {
        std::vector<std::string> added;
        {
            std::unique_lock lock(versionTurnsLock_);
            // The folder itself being deleted; one below it being deleted goes on beside the change.
            const auto deleted = [&] { return change && folderDeletions_.count(folderId) != 0; };
            if (deleted() && deletion.folderIds_.empty()) {
                deletion.manager_ = nullptr;
                throw KnowledgeBaseStore::folderGone();
            }
            // A folder pass that read the disk before this makes no folder rows from what it read.
            if (deletion.folderIds_.empty()) {
                ++folderClosingsBegun_[projectId];
                ++folderClosingsOpen_[projectId];
            }
            for (const auto& id : wanted)
                if (std::find(deletion.folderIds_.begin(), deletion.folderIds_.end(), id) ==
                    deletion.folderIds_.end()) {
                    ++closing[id];
                    deletion.folderIds_.push_back(id);
                    added.push_back(id);
                }
            // A change also waits for the deletions under way below it: they take their files and
            // directories by the paths the change is about to move, and what they missed would
            // come back from the disk at the next folder pass.
            storeWritersLeft_.wait(lock, [&] {
                return deleted() || (std::none_of(added.begin(), added.end(),
                                                  [&](const auto& id) {
                                                      return folderWriters_.count(id) ||
                                                             (change && id != folderId && folderDeletions_.count(id));
                                                  }) &&
                                     !folderTreeWriters_.count(projectId));
            });
            // A deletion that began meanwhile goes first: the folder it takes is not changed.
            if (deleted()) {
                for (const auto& id : deletion.folderIds_)
                    if (--closing[id] == 0) closing.erase(id);
                if (--folderClosingsOpen_[projectId] == 0) folderClosingsOpen_.erase(projectId);
                for (const auto& id : writing) {
                    auto it = folderWriters_.find(id);
                    if (it != folderWriters_.end() && --it->second == 0) folderWriters_.erase(it);
                }
                deletion.manager_ = nullptr;
                lock.unlock();
                storeWritersLeft_.notify_all();
                throw KnowledgeBaseStore::folderGone();
            }
            // A change writes into the folder itself: a deletion waits for it as for a writer.
            if (change)
                for (const auto& id : added) {
                    ++folderWriters_[id];
                    writing.push_back(id);
                }
        }
        if (!withSubtree || added.empty()) break;
        // A subfolder made before its parent closed is closed too, and waited for.
        try {
            wanted = KBFolder::subtree(folderId, store_.listFolders(projectId));
        } catch (const std::exception&) {
            break;
        }
    }
    return deletion;
}

void KnowledgeBaseManager::reopenFolders(const std::string& projectId, const std::vector<std::string>& folderIds,
                                         FolderClosing why) {
    {
        std::lock_guard lock(versionTurnsLock_);
        auto& closing = why == FolderClosing::change ? folderChanges_ : folderDeletions_;
        for (const auto& id : folderIds)
            if (--closing[id] == 0) closing.erase(id);
        if (--folderClosingsOpen_[projectId] == 0) folderClosingsOpen_.erase(projectId);
    }
    if (why == FolderClosing::change)
        leaveFolders(folderIds);
    else
        storeWritersLeft_.notify_all();  // a change above the folders waits for their deletion
}

KnowledgeBaseManager::FolderDeletion::FolderDeletion(FolderDeletion&& other) noexcept
    : manager_(std::exchange(other.manager_, nullptr)),
      projectId_(std::move(other.projectId_)),
      folderIds_(std::move(other.folderIds_)),
      why_(other.why_) {}

KnowledgeBaseManager::FolderDeletion::~FolderDeletion() {
    if (manager_) manager_->reopenFolders(projectId_, folderIds_, why_);
}

KnowledgeBaseManager::NameTurn KnowledgeBaseManager::nameTurn(const std::string& projectId,
                                                              const std::optional<std::string>& folderId,
                                                              const std::string& filename) {
    NameTurn turn;
    turn.store_ = storeTurn(projectId);
    // The name's own bytes: two names that differ in one byte are two turns.
    const std::string key = projectId + '\0' + folderId.value_or(std::string()) + '\0' + filename;
    std::mutex* gate = nullptr;
    {
        std::lock_guard lock(versionTurnsLock_);
        auto& slot = nameTurns_[key];
        if (!slot) slot = std::make_unique<std::mutex>();
        gate = slot.get();
    }
    turn.name_ = std::unique_lock<std::mutex>(*gate);
    return turn;
}

KnowledgeBaseManager::NameTurns KnowledgeBaseManager::nameTurns(const std::string& projectId,
                                                                const std::optional<std::string>& folderA,
                                                                const std::string& nameA,
                                                                const std::optional<std::string>& folderB,
                                                                const std::string& nameB) {
    const auto keyA = std::make_pair(folderA.value_or(std::string()), nameA);
    const auto keyB = std::make_pair(folderB.value_or(std::string()), nameB);
    if (keyA == keyB) return {nameTurn(projectId, folderA, nameA), NameTurn()};
    // Always in the same order, so that two renames the other way round cannot wait on each other.
    if (keyB < keyA) {
        auto second = nameTurn(projectId, folderB, nameB);
        auto first = nameTurn(projectId, folderA, nameA);
        return {std::move(first), std::move(second)};
    }
    auto first = nameTurn(projectId, folderA, nameA);
    auto second = nameTurn(projectId, folderB, nameB);
    return {std::move(first), std::move(second)};
}

std::optional<fs::path> KnowledgeBaseManager::versionFile(const KBDocumentVersion& version,
                                                          const KBDocument& document) {
    return files().versionFileOnDisk(document.id, version.id, extensionOf(version, document));
}

std::optional<std::string> KnowledgeBaseManager::versionContent(const KBDocumentVersion& version,
                                                                const KBDocument& document) {
    const auto file = versionFile(version, document);
    if (!file) return std::nullopt;
    auto bytes = importfiles::readStoredFile(*file);
    if (!bytes || file->extension() != ".enc") return bytes;
    const auto key = vault().key(document.projectId);
    if (!key) return std::nullopt;
    try {
        const Data plain =
            VaultCrypto::open(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), *key);
        return std::string(plain.begin(), plain.end());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// ---- Version rows ----

std::optional<KBDocumentVersion> KnowledgeBaseManager::ensureActiveRow(const KBDocument& document) {
    bool planned = false;
    auto row = activeRowFor(document, planned);
    if (!row || !planned) return row;
    try {
        store_.addVersion(*row);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    onMain([&] { sync().versionChanged(row->id, document.projectId); });
    return row;
}

std::optional<KBDocumentVersion> KnowledgeBaseManager::activeRowFor(const KBDocument& document, bool& planned) {
    planned = false;
    std::vector<KBDocumentVersion> rows;
    try {
        rows = store_.versions(document.id);
    } catch (const std::exception&) {
        rows.clear();
    }
    for (const auto& row : rows)
        if (row.isActive) return row;

    auto file = files().storedFile(document.id, false);
    if (!file) file = files().storedFile(document.id, true);
    if (!file) return std::nullopt;

    KBDocumentVersion row;
    row.id = KnowledgeBaseStore::makeUUID();
    row.docId = document.id;
    row.createdAt = document.addedAt;
    std::error_code ec;
    const auto modified = fs::last_write_time(*file, ec);
    if (!ec)
        row.createdAt = std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(modified));
    row.byteSize = document.byteSize;
    row.contentHash = document.contentHash;
    row.storedName = "";
    row.storedExt = StoredFiles::writtenExtension(document);
    row.comment = "";
    row.isActive = true;
    planned = true;
    return row;
}

bool KnowledgeBaseManager::pushNewActiveVersion(const KBDocument& document, const KBDocumentVersion& keeping,
                                                std::int64_t newSize, const std::string& newHash,
                                                const std::string& newExt, std::optional<Date> newDate) {
    try {
        store_.snapshotContent(document.id, keeping.id);
    } catch (const std::exception&) {
        // Activating the kept version later re-indexes it instead.
    }
    std::string ext;
    try {
        ext = files().demoteActiveFile(document.id, keeping.id);
    } catch (const std::exception& e) {
        debug("KB VERSIONS", document.filename + ": could not move the active original aside: " + printed(e));
        return false;
    }

    KBDocumentVersion row;
    row.id = KnowledgeBaseStore::makeUUID();
    row.docId = document.id;
    row.createdAt = newDate.value_or(std::chrono::system_clock::now());
    row.byteSize = newSize;
    row.contentHash = newHash;
    row.storedName = "";
    row.storedExt = newExt;
    row.comment = "";
    row.isActive = false;
    try {
        store_.addVersion(row);
        store_.setActiveVersion(row.id, document.id, StoredFiles::versionFileName(document.id, keeping.id, ext));
    } catch (const std::exception& e) {
        debug("KB VERSIONS", document.filename + ": version rows failed, reverting: " + printed(e));
        try {
            store_.deleteVersion(row.id);
        } catch (const std::exception&) {
            // A row left behind stays inactive.
        }
        try {
            files().promoteVersionFile(document.id, keeping.id, ext);
        } catch (const std::exception&) {
            // The kept file stays under its version name.
        }
        return false;
    }
    onMain([&] {
        sync().versionChanged(keeping.id, document.projectId);
        sync().versionChanged(row.id, document.projectId);
    });
    debug("KB VERSIONS", document.filename + ": kept " + keeping.id + " as version, " + row.id + " active");
    return true;
}

// ---- Activating and deleting ----

KnowledgeBaseStore::ContentChange KnowledgeBaseManager::versionSections(const KBDocumentVersion& version,
                                                                        const KBDocument& document,
                                                                        const std::string& ext) {
    // Its reading copy goes to the work area: a full disk there is told as every write's is.
    const auto cannotRead = [&](const WriteRefusal& reason) {
        std::string text = reason.text;
        if (!text.empty() && text.back() != '.') text += '.';
        return OriginalNotKept("The version of \"" + document.filename + "\" could not be read: " + text, reason);
    };
    const auto content = versionContent(version, document);
    if (!content) throw cannotRead(WriteRefusal::saying("its file could not be opened."));
    // Read under the document's name, as the reader stores the name it reads; decrypted
    // content stays in the private folder.
    struct Folder {
        fs::path path;
        ~Folder() {
            std::error_code ignored;
            if (!path.empty()) fs::remove_all(path, ignored);
        }
    } folder;
    try {
        folder.path = platform::TemporaryWork::newFolder(platform::TemporaryWork::Kind::versionRead);
    } catch (const fs::filesystem_error& e) {
        throw cannotRead(WriteRefusal{"no folder to read it in (" + e.code().message() + ")", e.code()});
    }
    const fs::path copy = folder.path / readingName(document.filename, ext);
    if (!platform::AtomicFile::write(copy, *content, 0600)) throw cannotRead(WriteRefusal::ofErrno(errno));
    ReadAhead ahead;
    try {
        ahead = readAhead(copy, document.projectId, availableEmbeddingModel());
    } catch (const std::exception& e) {
        throw cannotRead(WriteRefusal::of(e));
    }
    KnowledgeBaseStore::ContentChange change;
    change.filename = document.filename;
    change.byteSize = ahead.filled ? ahead.byteSize : version.byteSize;
    change.embeddingModel = ahead.filled ? ahead.embeddingModel : currentEmbeddingModel();
    change.contentHash = version.contentHash;
    change.chunks = std::move(ahead.chunks);
    change.headingPaths = std::move(ahead.headingPaths);
    return change;
}

void KnowledgeBaseManager::activateVersion(const KBDocumentVersion& version, const KBDocument& document) {
    if (version.isActive) return;
    auto held = storeTurn(document.projectId);
    auto turn = versionTurn(document.id);
    // Read again in the document's turn: the writes before it (another activation, a
    // deletion, a new version, a rename) are what this one starts from.
    const auto current = store_.document(document.id);
    if (!current) throw KBStoreError::rowNotFound("the document");
    const auto row = store_.version(version.id);
    if (!row || row->docId != document.id) throw KBStoreError::rowNotFound("the version");
    if (row->isActive) return;
    activateVersionInTurn(*row, *current);
}

void KnowledgeBaseManager::activateVersionInTurn(const KBDocumentVersion& version, const KBDocument& document) {
    if (version.isActive) return;
    const std::string ext = extensionOf(version, document);
    if (!versionFile(version, document)) {
        std::exception_ptr ignored;
        onMain([&] {
            try {
                sync().fetchVersionFile(version.id, document.id, document.projectId, ext);
            } catch (...) {
                ignored = std::current_exception();
            }
        });
        if (!versionFile(version, document))
            throw KBStoreError::sqlError("The file of this version is not available on this computer.");
    }

    // What search is to find of the version, made before anything changes: the rows, the
    // files and the sections switch together or not at all. A stand-in reader reads after.
    const bool readHere = !documentServices_.reindexActiveFile;
    const std::string model = currentEmbeddingModel();
    std::optional<KnowledgeBaseStore::ContentChange> sections;
    if (readHere) {
        std::optional<std::string> keptWith;
        try {
            keptWith = store_.versionSnapshotModel(version.id);
        } catch (const std::exception&) {
            keptWith.reset();
        }
        if (keptWith != model) sections = versionSections(version, document, ext);
    }

    // In a store bound to a folder the active original may be only there: a copy of it
    // becomes the outgoing version's file, and the folder's file follows the activated one.
    std::optional<std::filesystem::path> inFolder;
    if (document.sourcePath)
        inFolder = fileInsideProjectFolder(std::filesystem::path(*document.sourcePath), document.projectId);
    // The activated content is written beside the folder's file before anything changes: a
    // folder that refuses it leaves the document, its versions and its file as they were.
    const auto folderRefused = [&](const WriteRefusal& reason) {
        return OriginalNotKept("The version of \"" + document.filename +
                                   "\" could not be put into the store's folder: the folder refused it (" +
                                   reason.text + ").",
                               reason);
    };
    FileBeside staged;
    if (const auto file = versionFile(version, document); inFolder && file && file->extension() != ".enc") {
        const auto content = importfiles::readStoredFile(*file);
        if (!content)
            throw std::runtime_error("The file of this version of \"" + document.filename + "\" could not be read.");
        std::error_code statError;
        const auto permissions = fs::status(*inFolder, statError).permissions();
        const mode_t mode = statError ? mode_t{0644} : static_cast<mode_t>(permissions & fs::perms::mask);
        const fs::path beside = StoredFiles::besideName(*inFolder, "incoming");
        if (!platform::AtomicFile::write(beside, *content, mode)) throw folderRefused(WriteRefusal::ofErrno(errno));
        staged.path = beside;
    }
    // Names the files before they move: a run that ends before the rows hold the version
    // active has them put back at the next start, and one that ends after has them kept.
    // Gone once the activation has ended.
    switchesSettled_.wait();
    SwitchNote note(switchNotesFolder());
    note.plan().docId = document.id;
    note.plan().activatedVersion = version.id;
    if (staged.path) note.plan().staged.push_back(*staged.path);
    note.plan().placing = true;
    const auto noteNow = [&] {
        if (auto reason = note.write(note.plan()))
            throw OriginalNotKept("The version of \"" + document.filename +
                                      "\" could not be activated: the stored files refused it (" + reason->text + ").",
                                  *reason);
    };
    // Without a copy of the folder's file its content would be lost: nothing changes then.
    const bool copyNeeded =
        inFolder && !files().storedFile(document.id, false) && !files().storedFile(document.id, true);
    note.plan().madeHere = copyNeeded;
    // The folder's file takes the activated content before the rows do, its old one aside.
    SwitchNote::FolderAside folderAside;
    if (staged.path) {
        folderAside.plan(*inFolder);
        note.plan().asides.emplace_back(*folderAside.file, *folderAside.planned);
    }
    noteNow();
    DroppedCopy copyAside;
    if (copyNeeded) {
        const auto content = importfiles::readStoredFile(*inFolder);
        if (!content) throw std::runtime_error("The file \"" + document.filename + "\" could not be read.");
        WriteRefusal reason;
        if (!keepFolderOriginal(document, *inFolder, *content, document.projectId, &reason))
            throw OriginalNotKept("The current content of \"" + document.filename +
                                      "\" could not be kept as a version: the stored files refused it (" + reason.text +
                                      ").",
                                  reason);
        copyAside.files = &files();
        copyAside.docId = document.id;
    }

    // A row still to be recorded for the outgoing file goes in with the switch.
    bool plannedRow = false;
    const auto outgoing = readHere ? activeRowFor(document, plannedRow) : ensureActiveRow(document);
    if (outgoing) {
        note.plan().demotedVersion = outgoing->id;
        noteNow();
    }
    std::optional<std::string> outgoingExt;
    if (outgoing) {
        if (!readHere) {
            try {
                store_.snapshotContent(document.id, outgoing->id);
            } catch (const std::exception&) {
                // Switching back then re-indexes.
            }
        }
        outgoingExt = files().demoteActiveFile(document.id, outgoing->id);
    }

    bool placedInFolder = false;
    bool restoredHere = false;
    try {
        files().promoteVersionFile(document.id, version.id, ext);
        if (staged.path) {
            WriteRefusal reason;
            std::error_code renamed;
            if (!folderAside.putAside(reason) || (fs::rename(*staged.path, *inFolder, renamed), renamed))
                throw folderRefused(reason.text.empty() ? WriteRefusal::of(renamed) : reason);
            staged.path.reset();
            placedInFolder = true;
        }
        std::optional<std::string> oldName;
        if (outgoing && outgoingExt) oldName = StoredFiles::versionFileName(document.id, outgoing->id, *outgoingExt);
        if (readHere) {
            KnowledgeBaseStore::VersionSwitch change;
            change.docId = document.id;
            change.versionId = version.id;
            if (outgoing) change.outgoingId = outgoing->id;
            change.outgoingFileName = oldName;
            if (plannedRow) change.outgoingRow = outgoing;
            change.embeddingModel = model;
            change.read = sections;
            restoredHere = store_.switchActiveVersion(change);
        } else {
            store_.setActiveVersion(version.id, document.id, oldName);
        }
    } catch (const std::exception&) {
        // Back as it was: the incoming file to its version name, the outgoing one home, and
        // the folder's old file over the new one.
        try {
            if (files().storedFile(document.id, false) || files().storedFile(document.id, true))
                files().demoteActiveFile(document.id, version.id);
        } catch (const std::exception&) {
            // Left where it is.
        }
        try {
            if (outgoing && outgoingExt) files().promoteVersionFile(document.id, outgoing->id, *outgoingExt);
        } catch (const std::exception&) {
            // Left under its version name.
        }
        throw;
    }
    folderAside.keep = true;
    copyAside.files = nullptr;
    // The folder's file is the active content of a bound store: no second copy of it stays in
    // the data folder (the next activation keeps the folder's file as a version first).
    if (placedInFolder) {
        try {
            files().removeActiveFile(document.id);
        } catch (const std::exception&) {
            // Left in the data folder; the folder's file is the one read.
        }
    }
    if (!readHere) {
        try {
            store_.bumpFileRevision(document.id);
        } catch (const std::exception&) {
            // The revision only tells the file provider to look again.
        }
    }
    debug("KB VERSIONS", document.filename + ": activated " + version.id);
    if (placedInFolder) {
        std::optional<std::int64_t> number;
        if (auto found = inode(*inFolder)) number = static_cast<std::int64_t>(*found);
        try {
            store_.setDocumentSource(document.id, fs::absolute(*inFolder).lexically_normal().string(), number);
        } catch (const std::exception&) {
            // The folder watch finds the file again by its name.
        }
    }

    bool restored = restoredHere;
    if (readHere) {
        // The sections are in; the summary and the fields are made again from them.
        if (!restored && sections && !sections->chunks.empty())
            documentServices_.analyzeDocument ? documentServices_.analyzeDocument(document.id, document.projectId)
                                              : analyzeDocumentNow(document.id, document.projectId);
        if (documentServices_.rebuildMetaChunk)
            documentServices_.rebuildMetaChunk(document.id, document.projectId);
        else
            rebuildMetaChunk(document.id, document.projectId);
    } else {
        try {
            restored = store_.restoreSnapshot(document.id, version.id, currentEmbeddingModel());
        } catch (const std::exception&) {
            restored = false;
        }
    }
    if (readHere) {
        debug("KB VERSIONS", document.filename + (restored ? ": index restored from snapshot" : ": read again"));
    } else if (restored) {
        if (documentServices_.rebuildMetaChunk)
            documentServices_.rebuildMetaChunk(document.id, document.projectId);
        else
            rebuildMetaChunk(document.id, document.projectId);
        debug("KB VERSIONS", document.filename + ": index restored from snapshot");
    } else {
        // Read after the switch: a reading that fails takes the switch back, so the version
        // that was active stays so with its own index, restored from the copy kept above.
        try {
            documentServices_.reindexActiveFile(document, ext, version.byteSize, version.contentHash, true);
        } catch (const std::exception&) {
            if (outgoing && outgoingExt && !placedInFolder) {
                try {
                    files().demoteActiveFile(document.id, version.id);
                    files().promoteVersionFile(document.id, outgoing->id, *outgoingExt);
                    store_.setActiveVersion(outgoing->id, document.id,
                                            StoredFiles::versionFileName(document.id, version.id, ext));
                    if (store_.restoreSnapshot(document.id, outgoing->id, currentEmbeddingModel()))
                        store_.setIndexFinished(document.id);
                    store_.bumpFileRevision(document.id);
                    debug("KB VERSIONS", document.filename + ": reading failed, " + outgoing->id + " active again");
                } catch (const std::exception& e) {
                    debug("KB VERSIONS",
                          document.filename + ": could not go back to " + outgoing->id + ": " + printed(e));
                }
                onMain([&] {
                    sync().versionChanged(outgoing->id, document.projectId);
                    sync().versionChanged(version.id, document.projectId);
                });
                refreshBody();
            }
            throw;
        }
    }

    onMain([&] {
        if (outgoing) sync().versionChanged(outgoing->id, document.projectId);
        sync().versionChanged(version.id, document.projectId);
    });
    refreshBody();
    onMain([&] { sync().documentChanged(document.id, document.projectId); });
    indexForSearch(document.id);
}

void KnowledgeBaseManager::deleteVersion(const KBDocumentVersion& given, const KBDocument& givenDocument,
                                         WhenActive whenActive) {
    auto held = storeTurn(givenDocument.projectId);
    auto turn = versionTurn(givenDocument.id);
    const auto current = store_.document(givenDocument.id);
    if (!current) throw KBStoreError::rowNotFound("the document");
    const KBDocument& document = *current;
    const std::vector<KBDocumentVersion> all = store_.versions(document.id);
    const auto listed = std::find_if(all.begin(), all.end(), [&](const auto& row) { return row.id == given.id; });
    if (listed == all.end()) throw KBStoreError::rowNotFound("the version");
    const KBDocumentVersion& version = *listed;
    // Decided here, in the turn: an activation that came first has made it the active one.
    if (version.isActive && whenActive == WhenActive::refuse) throw ActiveVersionRefused();
    if (all.size() < 2) throw KBStoreError::sqlError("The only version of a document cannot be deleted.");

    KBDocumentVersion target = version;
    if (version.isActive) {
        const auto successor = KBDocumentVersion::successorOnDelete(version, all);
        if (!successor) throw KBStoreError::sqlError("No other version can take the place of the active one.");
        activateVersionInTurn(*successor, document);
        const auto reread = store_.version(version.id);
        if (!reread) throw KBStoreError::sqlError("This version no longer exists.");
        target = *reread;
    }

    onMain([&] {
        sync().recentLocalDeletions[document.projectId + "|v_" + target.id] = std::chrono::system_clock::now();
    });
    // The row goes first: a refused deletion keeps the file its row still names.
    const auto file = versionFile(target, document);
    store_.deleteVersion(target.id);
    if (file) {
        std::error_code ignored;
        fs::remove(*file, ignored);  // a file left behind costs room, not the version
    }
    onMain([&] { sync().versionDeleted(target.id, document.projectId); });
    debug("KB VERSIONS", document.filename + ": deleted version " + target.id);
    refreshBody();
}

}  // namespace kelvane
