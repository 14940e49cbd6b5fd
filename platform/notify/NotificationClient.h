// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus, spoken through GDBus), and a probe
// whether a notification server answers there. The client keeps one connection of its
// own, opened on first use and again after the bus went away; any thread may use it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kelvane::platform::notify {

struct Notification {
    std::string appName;
    std::string summary;
    std::string body;
    std::string appIcon;
    //! Text hints of the notification spec ("category", "sound-name", "desktop-entry" …).
    std::map<std::string, std::string> hints;
    //! Milliseconds; -1 leaves it to the server, 0 keeps it until dismissed.
    std::int32_t expireTimeout = -1;
};

class NotificationClient {
public:
    //! The session bus of the environment.
    NotificationClient();
    //! The bus at this D-Bus address.
    explicit NotificationClient(std::string busAddress);
    ~NotificationClient();
    NotificationClient(const NotificationClient&) = delete;
    NotificationClient& operator=(const NotificationClient&) = delete;

    //! True when a notification server answers on the bus.
    bool serverAnswers();
    //! The server's id of the shown notification; nothing when no bus or server took it.
    std::optional<std::uint32_t> notify(const Notification& notification);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace kelvane::platform::notify
