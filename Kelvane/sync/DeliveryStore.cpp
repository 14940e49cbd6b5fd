/*
 * Keeps a list of document handovers in memory and mirrors it to one JSON file. The constructor
 * loads that file all or nothing, and received() and unreadDelivery() filter the list for the
 * current user and device. send() and markRead() change it in a fixed order: entries in memory
 * first, a report to the sync service for each, then one save() and one signal. The user name is
 * looked up afresh for each call, and while it is unknown the queries come back empty.
 */
#include "Kelvane/sync/DeliveryStore.h"

#include "KelvaneCore/answers/AntwortJSON.h"
#include "KelvaneCore/cloud/CloudCoding.h"
#include "KelvaneCore/services/SettingsStore.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/store/KnowledgeBaseStore.h"
#include "KelvaneCore/storeerrors/KBStoreError.h"
#include "platform/paths/AtomicFile.h"
#include "platform/system/UserIdentity.h"

#include <algorithm>
#include <system_error>

namespace kelvane {

namespace fs = std::filesystem;

namespace {}  // namespace

// ---- Delivery ----

std::size_t Delivery::hashValue() const {
    // Covers the same eleven fields as the defaulted ==, so equal deliveries hash alike. Setting
    // readAt changes the hash, so a delivery kept in a hashed container must not be modified in
    // place.
    return CloudHasher()
        .add(id)
        .add(projectId)
        .add(docId)
        .add(documentName)
        .add(fromUser)
        .add(fromName)
        .add(fromDevice)
        .add(toUser)
        .add(message)
        .add(createdAt)
        .add(readAt)
        .value();
}

nlohmann::ordered_json Delivery::json() const {
    // The keys here must match those read in fromJSON(), since the store's own file passes through
    // both. ordered_json writes them in the order they are added.
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["id"] = id;
    o["projectId"] = projectId;
    o["docId"] = docId;
    o["documentName"] = documentName;
    o["fromUser"] = fromUser;
    o["fromName"] = fromName;
    o["fromDevice"] = fromDevice;
    o["toUser"] = toUser;
    if (message) o["message"] = *message;
    o["createdAt"] = answerjson::isoDate(createdAt);
    if (readAt) o["readAt"] = answerjson::isoDate(*readAt);
    return o;
}

std::optional<Delivery> Delivery::fromJSON(const nlohmann::json& json) {
    // Only coding errors become an empty result; any other exception passes through to the caller.
    try {
        CloudJSON::Reader r(json);
        // Relies on r.fail() not returning: the lines after it use the value as a string and
        // dereference the parsed date unchecked.
        auto isoDate = [&](const nlohmann::json& value, const char* key) {
            if (!value.is_string()) r.fail(CloudCodingError::Case::typeMismatch, key);
            const auto date = answerjson::parseISODate(value.get<std::string>());
            if (!date) r.fail(CloudCodingError::Case::dataCorrupted, key);
            return *date;
        };
        Delivery d;
        d.id = r.string("id");
        d.projectId = r.string("projectId");
        d.docId = r.string("docId");
        d.documentName = r.string("documentName");
        d.fromUser = r.string("fromUser");
        d.fromName = r.string("fromName");
        d.fromDevice = r.string("fromDevice");
        d.toUser = r.string("toUser");
        d.message = r.optionalString("message");
        d.createdAt = isoDate(r.required("createdAt"), "createdAt");
        if (const auto* value = r.optional("readAt")) d.readAt = isoDate(*value, "readAt");
        return d;
    } catch (const CloudCodingError&) {
        return std::nullopt;
    }
}

// ---- Store ----

DeliveryStore& DeliveryStore::shared() {
    static DeliveryStore store;
    return store;
}

DeliveryStore::DeliveryStore() : DeliveryStore(Environment{}) {}

DeliveryStore::DeliveryStore(Environment environment) : env_(std::move(environment)) {
    // env_ has to be set by now, because sync() reads it. The sync service is asked for its path
    // only when no file was given.
    fileURL_ = env_.file ? *env_.file : sync().stateURL().parent_path() / "deliveries.json";
    std::error_code error;
    if (!fs::exists(fileURL_, error)) return;
    // One bad entry makes the whole file unreadable: it loads empty and is kept aside.
    setAsideUnreadable_ = true;
    const auto text = platform::AtomicFile::read(fileURL_);
    if (!text) return;
    try {
        const auto json = nlohmann::json::parse(*text);
        if (!json.is_array()) return;
        // Entries are gathered in a local list, so a bad third entry leaves deliveries_ empty
        // rather than holding the first two. Each early return also leaves setAsideUnreadable_ set
        // for save().
        std::vector<Delivery> loaded;
        for (const auto& element : json) {
            auto delivery = Delivery::fromJSON(element);
            if (!delivery) return;
            loaded.push_back(std::move(*delivery));
        }
        deliveries_ = std::move(loaded);
        setAsideUnreadable_ = false;
    } catch (const nlohmann::json::exception&) {
    }
}

CloudSyncService& DeliveryStore::sync() const {
    return env_.sync ? *env_.sync : CloudSyncService::shared();
}

SettingsStore& DeliveryStore::settings() const {
    return env_.settings ? *env_.settings : SettingsStore::standard();
}

std::optional<std::string> DeliveryStore::currentUser() const {
    const auto& name = sync().myUserRecordName();
    // An empty record name counts as unknown, so it can't match a delivery whose toUser is empty.
    if (!name || name->empty()) return std::nullopt;
    return name;
}

std::string DeliveryStore::deviceId() {
    // The id must stay the same between runs, as received() uses it to recognise this
    // installation's own deliveries.
    if (auto stored = settings().string(deviceIdKey); stored) return *stored;
    const std::string id = KnowledgeBaseStore::makeUUID();
    settings().set(deviceIdKey, id);
    return id;
}

std::string DeliveryStore::defaultSenderName() {
    if (auto name = platform::UserIdentity::fullUserName(); !name.empty()) return name;
    if (auto host = platform::UserIdentity::hostName(); !host.empty()) return host;
    return "Linux";
}

std::vector<Delivery> DeliveryStore::received() {
    const auto user = currentUser();
    if (!user) return {};
    const std::string device = deviceId();
    std::vector<Delivery> out;
    // Both tests are needed because users can send to themselves: a delivery from device A to the
    // same user is hidden on A but listed on device B.
    for (const auto& d : deliveries_)
        if (d.toUser == *user && d.fromDevice != device) out.push_back(d);
    std::stable_sort(out.begin(), out.end(),
                     [](const Delivery& a, const Delivery& b) { return a.createdAt > b.createdAt; });
    return out;
}

std::optional<Delivery> DeliveryStore::unreadDelivery(const std::string& docId) {
    // received() is sorted newest first, so the first match is the newest. The result is a copy;
    // changing it marks nothing as read.
    for (auto& d : received())
        if (d.docId == docId && !d.readAt) return d;
    return std::nullopt;
}

void DeliveryStore::send(const std::string& docId, const std::string& documentName, const std::string& projectId,
                         const std::vector<std::string>& to, const std::string& message) {
    const auto user = currentUser();
    if (!user) throw KBStoreError::sqlError("The cloud is not ready yet – try again in a moment.");
    // Trimmed once for all recipients; a message of nothing but white space ends up absent, not
    // empty.
    const std::string text = trimmedEnds(message, textends::asciiWhiteSpace);
    const std::string fromName = env_.senderName ? env_.senderName() : defaultSenderName();
    const std::string device = deviceId();
    for (const auto& recipient : to) {
        Delivery d;
        d.id = KnowledgeBaseStore::makeUUID();
        d.projectId = projectId;
        d.docId = docId;
        d.documentName = documentName;
        d.fromUser = *user;
        d.fromName = fromName;
        d.fromDevice = device;
        d.toUser = recipient;
        if (!text.empty()) d.message = text;
        // Taken per recipient, so the deliveries of one call may carry slightly different times.
        d.createdAt = std::chrono::system_clock::now();
        deliveries_.push_back(d);
        sync().deliveryChanged(d, false);
    }
    save();
    changed.emitNow();
}

void DeliveryStore::markRead(const std::string& documentId) {
    const auto user = currentUser();
    if (!user) return;
    bool changedAny = false;
    for (auto& d : deliveries_) {
        // Skipping entries that already have readAt keeps the first reading time, and a repeated
        // call for the same document neither writes nor signals.
        if (d.docId != documentId || d.toUser != *user || d.readAt) continue;
        d.readAt = std::chrono::system_clock::now();
        // Runs while deliveries_ is being iterated, so nothing called from here may add to or
        // remove from that list.
        sync().deliveryChanged(d, false);
        changedAny = true;
    }
    if (!changedAny) return;
    save();
    changed.emitNow();
}

void DeliveryStore::save() {
    if (setAsideUnreadable_) {
        // Keep what could not be read for a later look instead of overwriting it.
        std::error_code error;
        // If the move fails and the old file is still there, nothing is written: the changes stay
        // in memory and the next save tries again. If the file has vanished meanwhile, there is
        // nothing to keep and writing goes on.
        fs::rename(fileURL_, fs::path(fileURL_.string() + ".unreadable"), error);
        if (error && fs::exists(fileURL_)) return;
        setAsideUnreadable_ = false;
    }
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& d : deliveries_) array.push_back(d.json());
    // With the replace handler, invalid UTF-8 in a name or message becomes U+FFFD; the default
    // handler would throw and the save would be lost. Mode 0600 limits the file to its owner.
    platform::AtomicFile::write(fileURL_, array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace),
                                0600);
    ++writes_;
}

}  // namespace kelvane
