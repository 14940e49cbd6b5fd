#include "platform/bus/MessageBus.h"

#include <gio/gio.h>

#include <pthread.h>
#include <sys/stat.h>

#include <csignal>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace kelvane::platform::bus {

namespace {

// What a connection under way and its waiter share: the waiter may give up and leave while
// the attempt still runs, which then drops what it made.
struct Attempt {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool abandoned = false;
    GDBusConnection* connection = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    ~Attempt() { g_object_unref(cancellable); }
};

// An address no client of the bus connects to: they fail at once instead of waiting.
constexpr const char* noBus = "disabled:";

}  // namespace

std::optional<std::string> sessionAddress() {
    if (const char* announced = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        if (*announced) return std::string(announced);
        return std::nullopt;
    }
    // What libdbus and GDBus take without the variable; never their start of a bus of their own.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat st {};
        if (::stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
            gchar* escaped = g_dbus_address_escape_value(socket.c_str());
            std::string address = std::string("unix:path=") + escaped;
            g_free(escaped);
            return address;
        }
    }
    return std::nullopt;
}

namespace {

struct Reached {
    GDBusConnection* connection = nullptr;
    bool timedOut = false;
};

Reached reach(const std::string& address, std::chrono::milliseconds timeout) {
    if (!g_dbus_is_supported_address(address.c_str(), nullptr)) return {};
    auto attempt = std::make_shared<Attempt>();
    // The greeting waits on the socket; this thread waits only as long as asked. An attempt
    // given up is cancelled and ends by itself (the bus's hello has GDBus's own time limit).
    // The attempt's thread, and GDBus's worker it starts, never take a stop signal: the program
    // takes those on one thread of its own, and this may run before it blocks them.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (int stop : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, stop);
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    std::thread([attempt, address] {
        GError* error = nullptr;
        GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, attempt->cancellable, &error);
        g_clear_error(&error);
        // A bus that goes away must not end our process.
        if (connection) g_dbus_connection_set_exit_on_close(connection, FALSE);
        std::lock_guard lock(attempt->mutex);
        attempt->done = true;
        if (attempt->abandoned) {
            if (connection) g_object_unref(connection);
        } else {
            attempt->connection = connection;
        }
        attempt->finished.notify_all();
    }).detach();
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    std::unique_lock lock(attempt->mutex);
    if (!attempt->finished.wait_for(lock, timeout, [&] { return attempt->done; })) {
        attempt->abandoned = true;
        g_cancellable_cancel(attempt->cancellable);
        return {.connection = nullptr, .timedOut = true};
    }
    return {.connection = attempt->connection, .timedOut = false};
}

}  // namespace

GDBusConnection* connect(const std::string& address, std::chrono::milliseconds timeout) {
    return reach(address, timeout).connection;
}

std::optional<std::string> settleSessionBus(std::chrono::milliseconds timeout) {
    const auto address = sessionAddress();
    if (!address) return std::nullopt;
    const Reached reached = reach(*address, timeout);
    if (reached.connection) g_object_unref(reached.connection);
    // A bus that refuses is found missing at once by every client; only silence is waited for.
    if (!reached.timedOut) return std::nullopt;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", noBus, 1);
    const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(timeout).count();
    char within[32];
    std::snprintf(within, sizeof within, "%g", seconds);
    return "The session bus at \u201C" + *address + "\u201D did not answer within " + within +
           " seconds; the program goes on without it: no desktop notifications, no secret service and no "
           "menu in the desktop's bar.";
}

}  // namespace kelvane::platform::bus
