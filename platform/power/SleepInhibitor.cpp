/*
 * Requests an inhibitor lock from logind over D-Bus and wraps the descriptor it returns in an
 * object that closes it. Each call opens a connection and releases it before returning, since the
 * lock hangs on the descriptor alone. Failures are returned as text in the variant's second
 * alternative.
 */
#include "platform/power/SleepInhibitor.h"

#include "platform/bus/MessageBus.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <unistd.h>

namespace kelvane::platform::power {

Inhibition::~Inhibition() {
    if (fd_ >= 0) ::close(fd_);
}

std::variant<std::unique_ptr<Inhibition>, std::string> SleepInhibitor::inhibit(const std::string& what,
                                                                               const std::string& who,
                                                                               const std::string& why,
                                                                               const std::string& mode) {
    GError* error = nullptr;
    std::string address = address_;
    if (address.empty()) {
        // An error here is not collected: the address stays empty and the fallback sentence below
        // is returned.
        gchar* system = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
        if (system) address = system;
        g_free(system);
    }
    // Bounded: a bus that takes the connection and never answers must not hold the caller.
    GDBusConnection* connection = address.empty() ? nullptr : bus::connect(address, std::chrono::seconds(5));
    // Captures `error` by reference, so it reports whichever call failed last, without the D-Bus
    // error name in front, and frees it.
    auto failure = [&error](const char* fallback) {
        if (error) g_dbus_error_strip_remote_error(error);
        std::string text = error && error->message ? error->message : fallback;
        g_clear_error(&error);
        return text;
    };
    if (!connection) return failure("The system bus cannot be reached.");
    GUnixFDList* descriptors = nullptr;
    // Blocks for at most 5000 ms. The "h" in the reply is an index into the descriptor list, not a
    // descriptor.
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        connection, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", what.c_str(), who.c_str(), why.c_str(), mode.c_str()), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &descriptors, nullptr, &error);
    std::variant<std::unique_ptr<Inhibition>, std::string> result;
    if (!reply) {
        result = failure("logind did not answer.");
    } else {
        gint32 handle = -1;
        g_variant_get(reply, "(h)", &handle);
        // The list hands out a duplicate, which the Inhibition owns; releasing the list below does
        // not end the lock.
        int fd = descriptors ? g_unix_fd_list_get(descriptors, handle, &error) : -1;
        if (fd >= 0)
            result = std::make_unique<Inhibition>(fd);
        else
            result = failure("logind sent no descriptor.");
        g_variant_unref(reply);
    }
    if (descriptors) g_object_unref(descriptors);
    g_object_unref(connection);
    return result;
}

}  // namespace kelvane::platform::power
