// The Linux notification scheduler: pending requests are kept in this process and each is
// shown through the desktop's notification server when its moment comes, on a timer
// thread of the scheduler's own. Permission is granted when a notification server answers.
#pragma once

#include "KelvaneCore/records/RecordClock.h"
#include "KelvaneCore/reminders/Erinnerungsplaner.h"
#include "platform/notify/NotificationClient.h"

#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace kelvane {

class DesktopNotificationScheduler final : public NotificationScheduler {
public:
    explicit DesktopNotificationScheduler(std::shared_ptr<platform::notify::NotificationClient> client,
                                          RecordClock& clock = RecordClock::system());
    //! Stops the timer thread; requests still pending are dropped.
    ~DesktopNotificationScheduler() override;
    DesktopNotificationScheduler(const DesktopNotificationScheduler&) = delete;
    DesktopNotificationScheduler& operator=(const DesktopNotificationScheduler&) = delete;

    std::vector<std::string> pendingIdentifiers() override;
    void removePending(const std::vector<std::string>& identifiers) override;
    bool requestAuthorization() override;
    bool add(const std::string& identifier, const NotificationContent& content, Date fireAt) override;

private:
    struct Request {
        NotificationContent content;
        Date fireAt;
    };

    void run(std::stop_token stop);
    void show(const NotificationContent& content);
    void wakeLocked();

    std::shared_ptr<platform::notify::NotificationClient> client_;
    RecordClock& clock_;
    std::mutex mutex_;
    std::map<std::string, Request> pending_;
    //! Ends the timer thread's current sleep, so that it looks at the requests again.
    std::stop_source wake_;
    std::jthread thread_;
};

}  // namespace kelvane
