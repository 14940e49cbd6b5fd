/*
 * Makes two blocking D-Bus calls, a probe and the notification itself, over a connection opened on
 * demand. Each call takes its own reference from State::open() and releases it through
 * ConnectionRef, so the connection object outlives the call even if another thread finds it closed
 * and replaces it meanwhile. Failures are reported only as false or an empty result; the GError
 * detail is dropped.
 */
#include "platform/notify/NotificationClient.h"

#include "platform/bus/MessageBus.h"

#include <gio/gio.h>

#include <mutex>

namespace kelvane::platform::notify {

namespace {

constexpr const char* serviceName = "org.freedesktop.Notifications";
constexpr const char* objectPath = "/org/freedesktop/Notifications";
constexpr const char* interfaceName = "org.freedesktop.Notifications";
constexpr int probeTimeoutMs = 3000;
constexpr int notifyTimeoutMs = 10000;

// D-Bus strings must be UTF-8; a broken byte would make GVariant refuse the whole call.
std::string validUtf8(const std::string& text) {
    // Valid text passes unchanged; otherwise offending bytes are replaced by U+FFFD, so a Latin-1
    // "café" arrives as "caf" and the replacement character.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string result(fixed);
    g_free(fixed);
    return result;
}

// Takes over the reference that State::open() returns and does not add one. Copying is deleted
// because two destructors would release the same reference.
struct ConnectionRef {
    GDBusConnection* connection = nullptr;
    explicit ConnectionRef(GDBusConnection* c) : connection(c) {}
    ~ConnectionRef() {
        if (connection) g_object_unref(connection);
    }
    ConnectionRef(const ConnectionRef&) = delete;
    ConnectionRef& operator=(const ConnectionRef&) = delete;
};

}  // namespace

struct NotificationClient::State {
    std::optional<std::string> address;  // none: the session bus
    std::mutex mutex;
    GDBusConnection* connection = nullptr;

    // Closing ends the connection for every holder of a reference, not just this one, so no call
    // may still be running when the client is destroyed.
    ~State() {
        if (connection) {
            g_dbus_connection_close_sync(connection, nullptr, nullptr);
            g_object_unref(connection);
        }
    }

    // A new reference to an open connection, or none; the lock covers only the lookup,
    // never a call on the bus.
    GDBusConnection* open() {
        std::lock_guard lock(mutex);
        if (connection && !g_dbus_connection_is_closed(connection)) return G_DBUS_CONNECTION(g_object_ref(connection));
        if (connection) {
            g_object_unref(connection);
            connection = nullptr;
        }
        std::string where;
        if (address) {
            where = *address;
        } else if (auto session = bus::sessionAddress()) {
            where = *session;
        } else {
            return nullptr;
        }
        // Bounded: a bus that takes the connection and never answers must not hold the caller.
        connection = bus::connect(where);
        // A failed attempt leaves the member null, so the next call tries again.
        if (!connection) return nullptr;
        return G_DBUS_CONNECTION(g_object_ref(connection));
    }
};

NotificationClient::NotificationClient() : state_(std::make_unique<State>()) {}

NotificationClient::NotificationClient(std::string busAddress) : state_(std::make_unique<State>()) {
    state_->address = std::move(busAddress);
}

// Defined here because unique_ptr needs the complete State to delete it, and the header only
// declares it.
NotificationClient::~NotificationClient() = default;

bool NotificationClient::serverAnswers() {
    ConnectionRef bus(state_->open());
    if (!bus.connection) return false;
    GError* error = nullptr;
    // The expected reply type is part of the check: an answer with another signature becomes an
    // error and counts as no server.
    GVariant* reply = g_dbus_connection_call_sync(bus.connection, serviceName, objectPath, interfaceName,
                                                  "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"),
                                                  G_DBUS_CALL_FLAGS_NONE, probeTimeoutMs, nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

std::optional<std::uint32_t> NotificationClient::notify(const Notification& n) {
    ConnectionRef bus(state_->open());
    if (!bus.connection) return std::nullopt;

    // The builders are set up only after the connection check, so the early return has nothing to
    // clear.
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [key, value] : n.hints)
        g_variant_builder_add(&hints, "{sv}", validUtf8(key).c_str(), g_variant_new_string(validUtf8(value).c_str()));
    // The 0u is the id to replace, meaning a new notification, and the empty actions array offers
    // no buttons. GVariant copies the strings, so the validUtf8 temporaries need only last for
    // this expression, and it consumes both builders. The result is a floating reference that the
    // call below takes over, hence no unref.
    GVariant* parameters =
        g_variant_new("(susssasa{sv}i)", validUtf8(n.appName).c_str(), 0u, validUtf8(n.appIcon).c_str(),
                      validUtf8(n.summary).c_str(), validUtf8(n.body).c_str(), &actions, &hints, n.expireTimeout);

    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(bus.connection, serviceName, objectPath, interfaceName, "Notify", parameters,
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, notifyTimeoutMs, nullptr, &error);
    if (!reply) {
        g_clear_error(&error);
        return std::nullopt;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    return id;
}

}  // namespace kelvane::platform::notify
