// Deliveries: a document handed to another participant of a shared store, or to the
// sender's own other devices. A delivery carries no file; the document travels with the
// store's sync. Every delivery this installation knows is kept in "deliveries.json" beside
// the sync state, read once at start and rewritten whole after each change; each new or
// changed delivery is reported to the sync front end.
//
// Main executor only.
#pragma once

#include "Kelvane/sync/CloudSyncService.h"
#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/services/Signal.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

class SettingsStore;

struct Delivery {
    std::string id;
    std::string projectId;
    std::string docId;
    std::string documentName;
    std::string fromUser;
    std::string fromName;
    std::string fromDevice;
    std::string toUser;
    //! Absent when the sender wrote none.
    std::optional<std::string> message;
    Date createdAt;
    //! Absent while unread.
    std::optional<Date> readAt;

    bool operator==(const Delivery&) const = default;
    std::size_t hashValue() const;
    //! Dates as ISO 8601 text; `message` and `readAt` left out when absent.
    nlohmann::ordered_json json() const;
    //! Nothing when a key is missing, null where required or of the wrong type.
    static std::optional<Delivery> fromJSON(const nlohmann::json& json);
};

class DeliveryStore {
public:
    static constexpr std::string_view deviceIdKey = "delivery.deviceId";

    struct Environment {
        CloudSyncService* sync = nullptr;   // none: the shared one
        SettingsStore* settings = nullptr;  // holds the device id; none: the standard settings
        //! None: "deliveries.json" in the folder of the sync state.
        std::optional<std::filesystem::path> file;
        //! The sender's display name; none: the account's full name, else the host name, else "Linux".
        std::function<std::string()> senderName;
    };

    static DeliveryStore& shared();
    DeliveryStore();
    explicit DeliveryStore(Environment environment);
    DeliveryStore(const DeliveryStore&) = delete;
    DeliveryStore& operator=(const DeliveryStore&) = delete;

    //! Every delivery, in the order added.
    const std::vector<Delivery>& deliveries() const { return deliveries_; }
    //! Emitted (on the calling thread) after every change of `deliveries`.
    Signal<> changed;
    const std::filesystem::path& fileURL() const { return fileURL_; }
    //! How often the file was written (diagnostics).
    std::size_t writes() const { return writes_; }

    //! Deliveries to the current user from other installations, newest first (stable).
    std::vector<Delivery> received();
    //! The newest unread received delivery of the document.
    std::optional<Delivery> unreadDelivery(const std::string& docId);
    //! One delivery per recipient, each reported; the file is written once, also for no
    //! recipient. Throws KBStoreError "The cloud is not ready yet – try again in a moment."
    //! while the current user is unknown; nothing changes then.
    void send(const std::string& docId, const std::string& documentName, const std::string& projectId,
              const std::vector<std::string>& to, const std::string& message);
    //! Marks the current user's unread deliveries of the document read (from any device).
    void markRead(const std::string& documentId);

    //! This installation's device id, made and stored on first need.
    std::string deviceId();
    static std::string defaultSenderName();

private:
    CloudSyncService& sync() const;
    SettingsStore& settings() const;
    std::optional<std::string> currentUser() const;
    void save();

    Environment env_;
    std::filesystem::path fileURL_;
    std::vector<Delivery> deliveries_;
    //! The file was there but could not be read: it is set aside before the first save.
    bool setAsideUnreadable_ = false;
    std::size_t writes_ = 0;
};

}  // namespace kelvane

template <>
struct std::hash<kelvane::Delivery> {
    std::size_t operator()(const kelvane::Delivery& d) const { return d.hashValue(); }
};
