/*
 * Turns reports of local edits into a queue of pending cloud changes saved as JSON, and downloads
 * stored files from the cloud. A hook first drops calls made while remote changes are applied,
 * then posts a task that tests whether the store syncs, and that task replaces any older entry for
 * the same record and writes the state file. Queue, zone names and owners live in one state
 * object, read in the constructor and rewritten as a whole by each save. The zone owners decide
 * both the zone id and the database, so downloads, share lookups and zone deletion depend on them.
 * Downloads take the sealing key before they touch the disk.
 */
#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "Kelvane/shelllib/DebugLog.h"
#include "Kelvane/sync/DeliveryStore.h"
#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/cloud/CloudCoding.h"
#include "KelvaneCore/cloud/CloudSchema.h"
#include "KelvaneCore/services/CoreIdentity.h"
#include "KelvaneCore/services/RequestContext.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "platform/paths/AtomicFile.h"
#include "platform/paths/Paths.h"

#include <algorithm>
#include <fstream>
#include <system_error>

namespace kelvane {

namespace fs = std::filesystem;
using CloudJSON::Object;
using CloudJSON::Reader;

namespace {

constexpr std::string_view tagsZone = "tags";
// One fixed name is enough because the zone name already holds the project id; repeated edits of a
// project therefore fall on the same queue entry.
constexpr std::string_view projectRecordName = "project";
// Used both to request the field and to look it up in the fetched record, so the two cannot drift
// apart.
constexpr const char* fileField = "file";

// One error for several causes: no usable asset in the record, no local document, a store that is
// not synced, or file callbacks that were not handed in.
KBStoreError notStored() {
    return KBStoreError::sqlError("The original file is not stored in the cloud.");
}

// ---- State coding ----

Object bytesMap(const std::map<std::string, Data>& map) {
    // Starts as an explicit object so that an empty map is written as {}. A default JSON value
    // would be null, which readBytesMap rejects as a type mismatch.
    Object o = Object::object();
    for (const auto& [k, v] : map) o[k] = CloudJSON::bytes(v);
    return o;
}

Object listsMap(const std::map<std::string, std::vector<std::string>>& map) {
    Object o = Object::object();
    for (const auto& [k, v] : map) o[k] = CloudJSON::strings(v);
    return o;
}

Object stringSet(const std::set<std::string>& set) {
    // An explicit array for the same reason: an empty set must be written as [], or readStringSet
    // would refuse it.
    Object array = Object::array();
    for (const auto& v : set) array.push_back(v);
    return array;
}

// Throws at the first bad entry instead of skipping it, with a path such as "zoneTokens.p1" in the
// error. fromJSON catches that and gives up the whole state.
std::map<std::string, Data> readBytesMap(const nlohmann::json& value, const std::string& key) {
    if (!value.is_object()) throw CloudCodingError(CloudCodingError::Case::typeMismatch, key);
    std::map<std::string, Data> map;
    for (const auto& [k, v] : value.items()) {
        const std::string text = CloudJSON::stringElement(v, key + "." + k);
        auto bytes = base64Decode(text);
        if (!bytes) throw CloudCodingError(CloudCodingError::Case::dataCorrupted, key + "." + k);
        map[k] = std::move(*bytes);
    }
    return map;
}

// An entry that is no array, or a list holding one element that is no string, fails the whole map.
std::map<std::string, std::vector<std::string>> readListsMap(const nlohmann::json& value, const std::string& key) {
    if (!value.is_object()) throw CloudCodingError(CloudCodingError::Case::typeMismatch, key);
    std::map<std::string, std::vector<std::string>> map;
    for (const auto& [k, v] : value.items()) {
        if (!v.is_array()) throw CloudCodingError(CloudCodingError::Case::typeMismatch, key + "." + k);
        std::vector<std::string> list;
        for (const auto& e : v) list.push_back(CloudJSON::stringElement(e, key + "." + k));
        map[k] = std::move(list);
    }
    return map;
}

// Duplicates in the array collapse without an error.
std::set<std::string> readStringSet(const nlohmann::json& value, const std::string& key) {
    if (!value.is_array()) throw CloudCodingError(CloudCodingError::Case::typeMismatch, key);
    std::set<std::string> set;
    for (const auto& e : value) set.insert(CloudJSON::stringElement(e, key));
    return set;
}

// The name of a file beside `target` that no one else uses, for a download in progress.
fs::path downloadName(const fs::path& target) {
    // Six random bytes give twelve hex digits, the high half of each byte first: 0x3F becomes
    // "3f".
    const Data random = VaultCrypto::randomBytes(6);
    static constexpr char digits[] = "0123456789abcdef";
    std::string suffix;
    for (auto b : random) {
        suffix += digits[b >> 4];
        suffix += digits[b & 0xF];
    }
    // Staying in the target's folder keeps the later rename within one file system. For "a.pdf"
    // the name is ".a.pdf.download-" plus the twelve digits.
    return target.parent_path() / ("." + target.filename().string() + ".download-" + suffix);
}

void removeQuietly(const fs::path& file) {
    // The error code overload does not throw for file system errors, so the clean-up in download
    // cannot replace the error being rethrown there.
    std::error_code ignored;
    fs::remove(file, ignored);
}

Data readWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw fs::filesystem_error("cannot read the downloaded file", file, std::make_error_code(std::errc::io_error));
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw fs::filesystem_error("cannot read the downloaded file", file, std::make_error_code(std::errc::io_error));
    return bytes;
}

// Puts the asset's file at `target` (sealed under `key` when one is given) through a
// temporary file in the same folder, so a failed copy leaves the previous file in place.
// Returns the file written. The plain bytes of a vault file are never written here.
fs::path download(const fs::path& asset, const fs::path& target, const std::optional<SymmetricKey>& key) {
    // The suffix is added to the full name, not swapped for the extension: "a.pdf" becomes
    // "a.pdf.enc". Callers that need the real extension must take it from the target.
    const fs::path destination = key ? fs::path(target.string() + ".enc") : target;
    const fs::path partial = downloadName(destination);
    try {
        if (key) {
            // Sealed in memory before the output file is opened, so the partial file holds sealed
            // bytes from its first write.
            const Data sealed = VaultCrypto::seal(readWhole(asset), *key);
            std::ofstream out(partial, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(sealed.data()), static_cast<std::streamsize>(sealed.size()));
            // Closed before the test because buffered bytes may be written only now; a full disk
            // can show up first in this step and sets the stream's fail state.
            out.close();
            if (!out)
                throw fs::filesystem_error("cannot write the downloaded file", partial,
                                           std::make_error_code(std::errc::io_error));
        } else {
            fs::copy_file(asset, partial, fs::copy_options::overwrite_existing);
        }
        // Comes last: until this step the destination is untouched, and afterwards it is the
        // complete new file.
        fs::rename(partial, destination);
    } catch (...) {
        // Removes the partial file on any failure, a failed rename included, then passes the same
        // error on.
        removeQuietly(partial);
        throw;
    }
    return destination;
}

// The reference points into the record, so the record must outlive it; both callers copy the path.
// A missing field, a value that is no asset and an asset without a local file all end in the same
// error.
const fs::path& assetFile(const CloudRecord& record) {
    auto it = record.fields.find(fileField);
    if (it == record.fields.end()) throw notStored();
    const auto* asset = std::get_if<CloudAsset>(&it->second);
    if (!asset || !asset->fileURL) throw notStored();
    return *asset->fileURL;
}

}  // namespace

// ---- Kinds and roles ----

std::string_view CloudSyncService::rawValue(PendingChange::Kind kind) {
    using K = PendingChange::Kind;
    // These texts are written to the state file. Changing one makes a saved queue that uses it
    // unreadable, since fromJSON refuses an unknown kind. The alias "version" has the value of
    // documentVersion and shares its case.
    switch (kind) {
        case K::project: return "project";
        case K::document: return "document";
        case K::tag: return "tag";
        case K::chatSession: return "chatSession";
        case K::chatMessage: return "chatMessage";
        case K::delivery: return "delivery";
        case K::folder: return "folder";
        case K::fieldDef: return "fieldDef";
        case K::smartSearch: return "smartSearch";
        case K::docTemplate: return "docTemplate";
        case K::documentVersion: return "documentVersion";
    }
    return "project";
}

std::optional<CloudSyncService::PendingChange::Kind> CloudSyncService::kindFromRaw(std::string_view text) {
    using K = PendingChange::Kind;
    // Compares through rawValue, so both directions share one table of texts. A new kind must also
    // be added to this list, or a queue saved with it will not load again.
    for (K k : {K::project, K::document, K::tag, K::chatSession, K::chatMessage, K::delivery, K::folder, K::fieldDef,
                K::smartSearch, K::docTemplate, K::documentVersion})
        if (rawValue(k) == text) return k;
    return std::nullopt;
}

std::size_t CloudSyncService::PendingChange::hashValue() const {
    // Covers the same four fields as operator==, so equal changes have equal hashes.
    return CloudHasher().add(static_cast<int>(kind)).add(zoneName).add(recordName).add(deleted).value();
}

std::string_view CloudSyncService::rawValue(ShareRole role) {
    switch (role) {
        case ShareRole::read: return "read";
        case ShareRole::add: return "add";
        case ShareRole::full: return "full";
        case ShareRole::owner: return "owner";
    }
    return "read";
}

std::optional<CloudSyncService::ShareRole> CloudSyncService::shareRoleFromRaw(std::string_view text) {
    // These texts arrive from the share's role map. A text that matches none gives no role, and
    // role() then falls back to the participant's permission.
    for (ShareRole r : {ShareRole::read, ShareRole::add, ShareRole::full, ShareRole::owner})
        if (rawValue(r) == text) return r;
    return std::nullopt;
}

// ---- State ----

std::string CloudSyncService::State::jsonString() const {
    Object o = Object::object();
    CloudJSON::putOptional(o, "databaseToken", databaseToken, CloudJSON::bytes);
    o["zoneTokens"] = bytesMap(zoneTokens);
    o["systemFields"] = bytesMap(systemFields);
    // An array keeps the queue's order, which carries meaning: the most recently queued record is
    // last.
    Object queue = Object::array();
    for (const auto& change : pending) {
        Object c = Object::object();
        c["kind"] = std::string(rawValue(change.kind));
        c["zoneName"] = change.zoneName;
        c["recordName"] = change.recordName;
        c["deleted"] = change.deleted;
        queue.push_back(std::move(c));
    }
    o["pending"] = std::move(queue);
    o["subscribed"] = subscribed;
    o["knownZones"] = stringSet(knownZones);
    CloudJSON::putOptional(o, "unresolvedTagAssignments", unresolvedTagAssignments, listsMap);
    CloudJSON::putOptional(o, "pendingChatImages", pendingChatImages, listsMap);
    CloudJSON::putOptional(o, "sharedDatabaseToken", sharedDatabaseToken, CloudJSON::bytes);
    // Absent and empty stay distinct: no value leaves the key out, an empty map is written as {}.
    if (zoneOwners) {
        Object owners = Object::object();
        for (const auto& [k, v] : *zoneOwners) owners[k] = v;
        o["zoneOwners"] = std::move(owners);
    }
    CloudJSON::putOptional(o, "subscribedShared", subscribedShared, [](bool v) { return Object(v); });
    CloudJSON::putOptional(o, "keepOnRevoke", keepOnRevoke, listsMap);
    CloudJSON::putOptional(o, "myUserRecordName", myUserRecordName);
    CloudJSON::putOptional(o, "deliverySubscribed", deliverySubscribed, [](bool v) { return Object(v); });
    CloudJSON::putOptional(o, "uploadedVersionFiles", uploadedVersionFiles, stringSet);
    // Invalid UTF-8 in a name is written as the replacement character. With the default handler
    // dump would throw, and the save would fail because of one bad string.
    return o.dump(-1, ' ', false, Object::error_handler_t::replace);
}

std::optional<CloudSyncService::State> CloudSyncService::State::fromJSON(std::string_view text) {
    try {
        // Builds a separate State and returns it only when every part has been read, so a caller
        // gets the full state or nothing, not a half-filled one.
        const auto json = CloudJSON::parse(text);
        Reader r(json);
        State s;
        s.databaseToken = r.optionalBytes("databaseToken");
        s.zoneTokens = readBytesMap(r.required("zoneTokens"), "zoneTokens");
        s.systemFields = readBytesMap(r.required("systemFields"), "systemFields");
        s.pending = r.array<PendingChange>("pending", [](const nlohmann::json& element, const std::string& path) {
            Reader c(element, path);
            const auto kind = kindFromRaw(c.string("kind"));
            // One unknown kind refuses the whole file instead of dropping that entry. The
            // dereference in the return below relies on fail not coming back.
            if (!kind) c.fail(CloudCodingError::Case::dataCorrupted, "kind");
            return PendingChange{*kind, c.string("zoneName"), c.string("recordName"), c.boolean("deleted")};
        });
        s.subscribed = r.boolean("subscribed");
        s.knownZones = readStringSet(r.required("knownZones"), "knownZones");
        // The keys read as optional may be missing, as jsonString leaves them out when unset; the
        // field then stays without a value.
        if (const auto* v = r.optional("unresolvedTagAssignments"))
            s.unresolvedTagAssignments = readListsMap(*v, "unresolvedTagAssignments");
        if (const auto* v = r.optional("pendingChatImages"))
            s.pendingChatImages = readListsMap(*v, "pendingChatImages");
        s.sharedDatabaseToken = r.optionalBytes("sharedDatabaseToken");
        if (const auto* v = r.optional("zoneOwners")) {
            if (!v->is_object()) return std::nullopt;
            std::map<std::string, std::string> owners;
            for (const auto& [k, owner] : v->items()) owners[k] = CloudJSON::stringElement(owner, "zoneOwners." + k);
            s.zoneOwners = std::move(owners);
        }
        s.subscribedShared = r.optionalBoolean("subscribedShared");
        if (const auto* v = r.optional("keepOnRevoke")) s.keepOnRevoke = readListsMap(*v, "keepOnRevoke");
        s.myUserRecordName = r.optionalString("myUserRecordName");
        s.deliverySubscribed = r.optionalBoolean("deliverySubscribed");
        if (const auto* v = r.optional("uploadedVersionFiles"))
            s.uploadedVersionFiles = readStringSet(*v, "uploadedVersionFiles");
        return s;
    } catch (const CloudCodingError&) {
        return std::nullopt;
    }
}

// ---- Life ----

CloudSyncService& CloudSyncService::shared() {
    static CloudSyncService service;
    return service;
}

CloudSyncService::CloudSyncService() : CloudSyncService(Environment{}) {}

// The lambda is called on the spot because a delegating constructor needs a finished Environment
// as its argument. Just the address of the store is kept, so the store must outlive the service.
CloudSyncService::CloudSyncService(KnowledgeBaseStore& store)
    : CloudSyncService([&store] {
          Environment environment;
          environment.store = &store;
          return environment;
      }()) {}

CloudSyncService::CloudSyncService(Environment environment) : env_(std::move(environment)) {
    stateURL_ = env_.stateFile
                    ? *env_.stateFile
                    : platform::Paths::applicationSupport(CoreIdentity::displayName()) / "Kelvane" / "cloudsync.json";
    // Read once; whatever cannot be read leaves the empty state, without a message.
    std::error_code error;
    // A missing file is a normal first start: the state stays empty and nothing is marked for
    // setting aside.
    if (!fs::exists(stateURL_, error)) return;
    const auto text = platform::AtomicFile::read(stateURL_);
    auto state = text ? State::fromJSON(*text) : std::nullopt;
    if (state) {
        state_ = std::move(*state);
    } else {
        // Records the problem without touching the file; the rename waits until save() has
        // something to write.
        setAsideUnreadable_ = true;
    }
}

CloudSyncService::~CloudSyncService() {
    *self_ = nullptr;
}

bool CloudSyncService::applyingRemote() const {
    // Looks at the caller's context, so hooks ask this themselves before they post a task. With no
    // context bound the change counts as local.
    const RequestContext* context = RequestContext::bound();
    return context && context->applyingRemoteTask;
}

KnowledgeBaseStore& CloudSyncService::store() const {
    return env_.store ? *env_.store : KnowledgeBaseStore::shared();
}

DebugLog& CloudSyncService::debugLog() const {
    return env_.debugLog ? *env_.debugLog : DebugLog::shared();
}

CloudContainer& CloudSyncService::container() {
    // Made on the first call and then kept. Queueing alone does not come here; zone deletion,
    // share lookups and downloads do, through database().
    if (!container_) container_ = env_.makeContainer ? env_.makeContainer() : std::make_unique<NullCloudContainer>();
    return *container_;
}

// Posts work to the main executor without keeping the service alive. The task holds a weak pointer
// to the slot with the service's address and skips the work when the service is gone.
template <typename Work>
void CloudSyncService::startTask(Work work) {
    // The count follows the task: a task the executor drops on shutdown counts down as well.
    auto running = running_;
    // Counted before posting, so runningTasks() already includes the task when the hook returns.
    running->fetch_add(1);
    // A shared pointer runs its deleter even for a null pointer, once the last copy goes. It
    // captures the counter rather than the service, so counting down still works after the service
    // is destroyed.
    auto done = std::shared_ptr<void>(nullptr, [running](void*) { running->fetch_sub(1); });
    std::weak_ptr<CloudSyncService*> self = self_;
    MainExecutor::shared().post([self, done, work = std::move(work)]() mutable {
        auto alive = self.lock();
        // Two tests: the lock fails once the slot is freed, and the slot itself is null once the
        // destructor has run.
        if (alive && *alive) work(**alive);
    });
}

// ---- Hooks ----

void CloudSyncService::queueIfSynced(std::optional<std::string> projectId, PendingChange change) {
    // Both values move into the task because the hook's caller may be gone when it runs. The sync
    // setting at that later moment decides, not the one at the time of the report.
    startTask([projectId = std::move(projectId), change = std::move(change)](CloudSyncService& service) {
        const bool synced = projectId ? service.isSynced(*projectId) : service.anySyncEnabled();
        if (synced) service.enqueue(change);
    });
}

void CloudSyncService::projectChanged(const std::string& projectId) {
    if (applyingRemote()) return;
    queueIfSynced(projectId, {PendingChange::Kind::project, projectId, std::string(projectRecordName), false});
}

void CloudSyncService::documentChanged(const std::string& docId, const std::string& projectId) {
    if (applyingRemote()) return;
    queueIfSynced(projectId, {PendingChange::Kind::document, projectId, docId, false});
}

void CloudSyncService::documentDeleted(const std::string& docId, const std::string& projectId) {
    if (applyingRemote()) return;
    // Uses the key form that enqueue builds, for example "p1|d7", so a later change of the same
    // record can erase this mark.
    mark(projectId + "|" + docId);
    queueIfSynced(projectId, {PendingChange::Kind::document, projectId, docId, true});
}

void CloudSyncService::versionChanged(const std::string& versionId, const std::string& projectId) {
    if (applyingRemote()) return;
    queueIfSynced(projectId,
                  {PendingChange::Kind::documentVersion, projectId, CloudSchema::versionRecordName(versionId), false});
}

void CloudSyncService::versionDeleted(const std::string& versionId, const std::string& projectId) {
    if (applyingRemote()) return;
    // The mark needs the record name, not the bare version id: for version "9" the key is
    // "p1|v_9", which matches the one in enqueue.
    const std::string recordName = CloudSchema::versionRecordName(versionId);
    mark(projectId + "|" + recordName);
    queueIfSynced(projectId, {PendingChange::Kind::documentVersion, projectId, recordName, true});
}

void CloudSyncService::tagChanged(const std::string& tagId) {
    if (applyingRemote()) return;
    queueIfSynced(std::nullopt, {PendingChange::Kind::tag, std::string(tagsZone), tagId, false});
}

void CloudSyncService::tagDeleted(const std::string& tagId) {
    if (applyingRemote()) return;
    mark(std::string(tagsZone) + "|" + tagId);
    queueIfSynced(std::nullopt, {PendingChange::Kind::tag, std::string(tagsZone), tagId, true});
}

void CloudSyncService::sessionChanged(const std::string& sessionId, const std::string& projectId, bool deleted) {
    // Tested before the mark, so a deletion under the all-projects id leaves no trace in
    // recentLocalDeletions either.
    if (applyingRemote() || projectId == RAGEngine::allProjectsID) return;
    if (deleted) mark(projectId + "|" + sessionId);
    queueIfSynced(projectId, {PendingChange::Kind::chatSession, projectId, sessionId, deleted});
}

void CloudSyncService::messageChanged(const std::string& messageId, const std::string& projectId) {
    if (applyingRemote() || projectId == RAGEngine::allProjectsID) return;
    queueIfSynced(projectId, {PendingChange::Kind::chatMessage, projectId, messageId, false});
}

void CloudSyncService::folderChanged(const std::string& folderId, const std::string& projectId, bool deleted) {
    if (applyingRemote()) return;
    if (deleted) mark(projectId + "|" + folderId);
    queueIfSynced(projectId, {PendingChange::Kind::folder, projectId, folderId, deleted});
}

void CloudSyncService::fieldDefChanged(const std::string& fieldId, const std::string& projectId, bool deleted) {
    if (applyingRemote()) return;
    if (deleted) mark(projectId + "|" + fieldId);
    queueIfSynced(projectId, {PendingChange::Kind::fieldDef, projectId, fieldId, deleted});
}

void CloudSyncService::smartSearchChanged(const std::string& searchId, const std::string& projectId, bool deleted) {
    if (applyingRemote()) return;
    if (deleted) mark(projectId + "|" + searchId);
    queueIfSynced(projectId, {PendingChange::Kind::smartSearch, projectId, searchId, deleted});
}

void CloudSyncService::docTemplateChanged(const std::string& templateId, const std::string& projectId, bool deleted) {
    if (applyingRemote()) return;
    if (deleted) mark(projectId + "|" + templateId);
    queueIfSynced(projectId, {PendingChange::Kind::docTemplate, projectId, templateId, deleted});
}

void CloudSyncService::deliveryChanged(const Delivery& delivery, bool deleted) {
    if (applyingRemote()) return;
    // Copies the two ids it needs, so the delivery need not outlive this call.
    queueIfSynced(delivery.projectId, {PendingChange::Kind::delivery, delivery.projectId, delivery.id, deleted});
}

void CloudSyncService::projectDeleted(const std::string& projectId, bool wasSynced) {
    // The caller passes the former sync setting because isSynced looks the project up and answers
    // false once it has been removed.
    if (applyingRemote() || !wasSynced) return;
    startTask([projectId](CloudSyncService& service) {
        try {
            // Must run before the owner entry is erased below: zoneID() and database() both read
            // zoneOwners, and without the entry a shared zone would be looked for in the private
            // database.
            service.database(projectId).modifyRecordZones({}, {service.zoneID(projectId)});
        } catch (...) {
            // The local clean-up runs whatever the cloud answered.
        }
        auto& state = service.state_;
        state.knownZones.erase(projectId);
        state.zoneTokens.erase(projectId);
        if (state.zoneOwners) state.zoneOwners->erase(projectId);
        // Drops the queued changes in this project's zone; tag changes stay, as they sit in the
        // zone "tags".
        std::erase_if(state.pending, [&](const PendingChange& change) { return change.zoneName == projectId; });
        service.save();
    });
}

void CloudSyncService::enqueue(PendingChange change) {
    // The deleted flag is left out of the comparison on purpose of matching: with "d7 changed"
    // queued, "d7 deleted" replaces it, so a record has one entry holding its latest state.
    std::erase_if(state_.pending, [&](const PendingChange& queued) {
        return queued.kind == change.kind && queued.zoneName == change.zoneName &&
               queued.recordName == change.recordName;
    });
    state_.pending.push_back(change);
    const std::string key = change.zoneName + "|" + change.recordName;
    if (change.deleted) {
        // Marks again because an earlier change task may have erased the hook's mark. If d7 is
        // changed and then deleted at once, the hook marks it, the change task erases the mark,
        // and the deletion task restores it here.
        mark(key);
    } else {
        recentLocalDeletions.erase(key);
    }
    // Saved before the callback, so a listener sees a queue that has already been through save().
    save();
    if (onQueued) onQueued(state_.pending.back());
}

void CloudSyncService::save() {
    if (setAsideUnreadable_) {
        // Keep what could not be read for a later look instead of overwriting it.
        std::error_code error;
        fs::rename(stateURL_, fs::path(stateURL_.string() + ".unreadable"), error);
        // If the old file is still in place after a failed rename, nothing is written. The new
        // state then lives in memory, and the next save tries again because the flag stays set.
        if (error && fs::exists(stateURL_)) return;
        setAsideUnreadable_ = false;
    }
    // Mode 0600 limits the file to its owner; it holds tokens and record names.
    platform::AtomicFile::write(stateURL_, state_.jsonString(), 0600);
}

bool CloudSyncService::isSynced(const std::string& projectId) {
    // The override replaces the database lookup completely; an id missing from its list counts as
    // not synced.
    if (syncedProjectIds) {
        const auto ids = syncedProjectIds();
        return std::find(ids.begin(), ids.end(), projectId) != ids.end();
    }
    try {
        const auto project = store().project(projectId);
        return project && project->syncEnabled;
    } catch (const std::exception&) {
        // A store that cannot be read counts as not synced, so the change is not queued and the
        // hook's caller sees no error.
        return false;
    }
}

bool CloudSyncService::anySyncEnabled() {
    if (syncedProjectIds) return !syncedProjectIds().empty();
    try {
        const auto projects = store().listProjects();
        return std::any_of(projects.begin(), projects.end(), [](const KBProject& p) { return p.syncEnabled; });
    } catch (const std::exception&) {
        return false;
    }
}

// ---- Zones ----

CloudZoneID CloudSyncService::zoneID(const std::string& zoneName) const {
    CloudZoneID zone{zoneName};
    if (state_.zoneOwners) {
        // Without an entry the owner keeps the default that CloudZoneID gives it.
        auto it = state_.zoneOwners->find(zoneName);
        if (it != state_.zoneOwners->end()) zone.ownerName = it->second;
    }
    return zone;
}

CloudDatabase& CloudSyncService::database(const std::string& zoneName) {
    // Tests the same map as zoneID(), so zone owner and database always match.
    const bool shared = state_.zoneOwners && state_.zoneOwners->count(zoneName);
    return shared ? container().sharedCloudDatabase() : container().privateCloudDatabase();
}

// ---- Shares ----

std::map<std::string, std::string> CloudSyncService::rolesMap(const CloudShare& share) {
    auto it = share.record.fields.find("kelvRoles");
    if (it == share.record.fields.end()) return {};
    const auto* text = std::get_if<std::string>(&it->second);
    if (!text) return {};
    try {
        const auto json = CoreJSON::readOutside(*text);
        if (!json.is_object()) return {};
        std::map<std::string, std::string> roles;
        for (const auto& [k, v] : json.items()) {
            // One value that is no string discards all roles, not just that entry.
            if (!v.is_string()) return {};
            roles[k] = v.get<std::string>();
        }
        return roles;
    } catch (const nlohmann::json::exception&) {
        return {};
    }
}

CloudSyncService::ShareRole CloudSyncService::role(const CloudShareParticipant& participant, const CloudShare& share) {
    // Tested first, so an entry in the role map cannot lower the owner.
    if (participant.role == CloudShareParticipant::Role::owner) return ShareRole::owner;
    if (participant.userRecordName) {
        const auto roles = rolesMap(share);
        auto it = roles.find(*participant.userRecordName);
        if (it != roles.end())
            if (const auto mapped = shareRoleFromRaw(it->second)) return *mapped;
    }
    return participant.permission == CloudShareParticipant::Permission::readOnly ? ShareRole::read : ShareRole::full;
}

std::optional<CloudShare> CloudSyncService::existingShare(const std::string& projectId) {
    try {
        const CloudRecordID id{std::string(CloudRecordID::zoneWideShareName), zoneID(projectId)};
        auto fetched = database(projectId).fetchRecord(id);
        // A plain record under this id does not count as a share and leads to none as well.
        if (auto* share = std::get_if<CloudShare>(&fetched)) return std::move(*share);
    } catch (...) {
        // No share, or no answer: both mean none.
    }
    return std::nullopt;
}

// ---- Files ----

CloudRecord CloudSyncService::fetchFileRecord(const std::string& recordName, const std::string& projectId) {
    const CloudRecordID id{recordName, zoneID(projectId)};
    // Asks for the file field alone. An error of the call itself passes through to the caller,
    // while a result without a record ends in the error below.
    auto results = database(projectId).fetchRecords({id}, {fileField});
    for (auto& result : results)
        if (result.record) return std::move(*result.record);
    throw KBStoreError::sqlError("The cloud record is incomplete.");
}

std::optional<SymmetricKey> CloudSyncService::sealingKey(const std::string& projectId) {
    const auto project = store().project(projectId);
    if (!project || !project->isVault) return std::nullopt;
    auto key = env_.files.vaultKey ? env_.files.vaultKey(projectId) : std::nullopt;
    // A locked vault must throw here. Returning no key would mean "not a vault" to download, which
    // would then write the plain bytes.
    if (!key) throw KBStoreError::vaultLocked();
    return key;
}

fs::path CloudSyncService::fetchOriginal(const std::string& docId, const std::string& projectId) {
    const CloudRecord record = fetchFileRecord(docId, projectId);
    const fs::path asset = assetFile(record);
    std::optional<KBDocument> document;
    try {
        for (auto& d : store().listDocuments(projectId, std::nullopt))
            if (d.id == docId) {
                document = std::move(d);
                break;
            }
    } catch (const std::exception&) {
        // A failing local lookup is reported like a document that does not exist.
        throw notStored();
    }
    if (!document || !env_.files.storedFileURL || !env_.files.registerStoredFile) throw notStored();
    // Taken before storedFileURL, which creates the shard folder, so a locked vault leaves the
    // disk unchanged.
    const auto key = sealingKey(projectId);
    // Named by its own type, which new content of another type may have given it.
    const fs::path target = env_.files.storedFileURL(
        docId, document->storedExt && !document->storedExt->empty() ? "v." + *document->storedExt : document->filename);
    const fs::path stored = download(asset, target, key);
    // Read from the target, not the stored file, whose name may end in ".enc" and would give "enc"
    // instead of "pdf".
    std::string ext = target.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    // Registered after the download has succeeded, so a failure leaves the earlier registration as
    // it was.
    env_.files.registerStoredFile(stored.filename().string(), ext, docId);
    return stored;
}

void CloudSyncService::fetchVersionFile(const std::string& versionId, const std::string& docId,
                                        const std::string& projectId, const std::string& ext) {
    if (!isSynced(projectId)) throw notStored();
    const CloudRecord record = fetchFileRecord(CloudSchema::versionRecordName(versionId), projectId);
    const fs::path asset = assetFile(record);
    if (!env_.files.shardDirectory || !env_.files.versionFileName) throw notStored();
    const auto key = sealingKey(projectId);
    const fs::path folder = env_.files.shardDirectory(docId);
    std::error_code ignored;
    // The error can be ignored: if the folder is still missing, writing the partial file in
    // download fails and throws.
    fs::create_directories(folder, ignored);
    download(asset, folder / env_.files.versionFileName(docId, versionId, ext), key);
    debugLog().append("CLOUD SYNC", "downloaded version " + versionId + " of " + docId);
}

}  // namespace kelvane
