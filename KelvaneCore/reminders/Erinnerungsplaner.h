// Scheduling reminders as local notifications: every pending reminder is replaced by the
// earliest ones to come. The notifications go through a NotificationScheduler, the
// desktop's (DesktopNotificationScheduler) or the fake one tests use.
#pragma once

#include "KelvaneCore/records/TodoRules.h"
#include "KelvaneCore/reminders/Erinnerungen.h"
#include "KelvaneCore/services/Foundation.h"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvane {

struct NotificationContent {
    std::string title;
    std::optional<std::string> subtitle;
    std::string body;
    bool defaultSound = true;
    //! Groups notifications of one kind.
    std::string threadIdentifier;
    std::map<std::string, std::string> userInfo;
    bool operator==(const NotificationContent&) const = default;
};

//! Pending local notifications that fire once at a given moment. Calls block until done.
class NotificationScheduler {
public:
    virtual ~NotificationScheduler() = default;
    virtual std::vector<std::string> pendingIdentifiers() = 0;
    virtual void removePending(const std::vector<std::string>& identifiers) = 0;
    //! True when alerts, sounds and badges may be shown.
    virtual bool requestAuthorization() = 0;
    //! Adds (or replaces) the request of this identifier; false when it could not be added.
    virtual bool add(const std::string& identifier, const NotificationContent& content, Date fireAt) = 0;
};

//! Keeps requests in memory; refusal and failing additions can be arranged.
class FakeNotificationScheduler final : public NotificationScheduler {
public:
    struct Request {
        std::string identifier;
        NotificationContent content;
        Date fireAt;
    };

    bool grantsAuthorization = true;
    std::set<std::string> failingIdentifiers;
    int authorizationRequests = 0;
    //! In the order of their addition.
    std::vector<Request> pending;

    std::vector<std::string> pendingIdentifiers() override;
    void removePending(const std::vector<std::string>& identifiers) override;
    bool requestAuthorization() override;
    bool add(const std::string& identifier, const NotificationContent& content, Date fireAt) override;
};

struct Erinnerungsplaner {
    static constexpr int hoechstens = 60;

    //! Removes every pending reminder, then schedules the earliest (at most 60) of
    //! `erinnerungen` at `minuten` after the start of their day. The number scheduled:
    //! 0 when none is to come or permission is refused.
    static int plane(const std::vector<Erinnerung>& erinnerungen, int minuten, Date jetzt,
                     const TodoRules::Calendar& kalender, NotificationScheduler& scheduler);
};

}  // namespace kelvane
