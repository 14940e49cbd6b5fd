/*
 * Holds notification requests in a map and shows each one from a timer thread when its time comes.
 * Callers change the map under `mutex_` and then end the thread's current sleep through `wake_`.
 * The thread takes out what is due under the same lock, shows it with the lock released, and
 * otherwise sleeps until the earliest remaining request.
 */
#include "KelvaneCore/reminders/DesktopNotificationScheduler.h"

#include "KelvaneCore/services/CoreIdentity.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace kelvane {

DesktopNotificationScheduler::DesktopNotificationScheduler(std::shared_ptr<platform::notify::NotificationClient> client,
                                                           RecordClock& clock)
    : client_(std::move(client)), clock_(clock) {}

DesktopNotificationScheduler::~DesktopNotificationScheduler() {
    if (!thread_.joinable()) return;
    // The stop comes before the wake, so a thread that wakes finds it already requested. The lock
    // is released before the join because `run` needs it to finish its pass.
    thread_.request_stop();
    {
        std::lock_guard lock(mutex_);
        wakeLocked();
    }
    thread_.join();
}

// Identifiers come in the map's sorted order; a request that `run` has already taken out is
// missing even if it is still being shown.
std::vector<std::string> DesktopNotificationScheduler::pendingIdentifiers() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> ids;
    for (const auto& entry : pending_) ids.push_back(entry.first);
    return ids;
}

void DesktopNotificationScheduler::removePending(const std::vector<std::string>& identifiers) {
    std::lock_guard lock(mutex_);
    for (const auto& id : identifiers) pending_.erase(id);
    // The thread may be sleeping towards a request that is now gone, so it has to work out its
    // next moment again.
    wakeLocked();
}

bool DesktopNotificationScheduler::requestAuthorization() {
    return client_ && client_->serverAnswers();
}

bool DesktopNotificationScheduler::add(const std::string& identifier, const NotificationContent& content, Date fireAt) {
    if (!client_) return false;
    std::lock_guard lock(mutex_);
    // One request per identifier: a second `add` replaces both content and time.
    pending_.insert_or_assign(identifier, Request{content, fireAt});
    // The thread starts with the first request, so a scheduler never used costs none.
    if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
    // The new request may be earlier than the moment the thread sleeps towards. One whose time has
    // passed is shown on the next pass.
    wakeLocked();
    return true;
}

// The caller must hold `mutex_`, because `run` replaces `wake_` under it. A stop source cannot be
// reset, hence the new one on each pass.
void DesktopNotificationScheduler::wakeLocked() {
    wake_.request_stop();
}

void DesktopNotificationScheduler::run(std::stop_token stop) {
    while (!stop.stop_requested()) {
        std::vector<std::pair<Date, NotificationContent>> due;
        std::optional<Date> next;
        std::stop_token wake;
        {
            std::lock_guard lock(mutex_);
            // A change after this point requests a stop on the new source, so none is missed.
            wake_ = std::stop_source();
            wake = wake_.get_token();
            const Date now = clock_.now();
            for (auto it = pending_.begin(); it != pending_.end();) {
                if (it->second.fireAt <= now) {
                    due.emplace_back(it->second.fireAt, std::move(it->second.content));
                    it = pending_.erase(it);
                } else {
                    if (!next || it->second.fireAt < *next) next = it->second.fireAt;
                    ++it;
                }
            }
        }
        if (!due.empty()) {
            // The map yields requests by identifier; this puts them in order of time, with ties
            // left in identifier order.
            std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& [when, content] : due) show(content);
            // Showing takes time, so `next` may be out of date; look at the map again before
            // sleeping.
            continue;
        }
        // Catches a stop whose wake went to the source replaced above. A later stop reaches the
        // current one.
        if (stop.stop_requested()) break;
        clock_.sleepUntil(next, wake);
    }
}

// Runs on the timer thread without the lock. `client_` is set here, since `add` queues nothing
// without it.
void DesktopNotificationScheduler::show(const NotificationContent& content) {
    platform::notify::Notification n;
    n.appName = CoreIdentity::displayName();
    n.summary = content.title;
    // The desktop's notifications have no subtitle line; it leads the body.
    n.body = content.subtitle && !content.subtitle->empty() ? *content.subtitle + "\n" + content.body : content.body;
    if (content.defaultSound) n.hints["sound-name"] = "message-new-instant";
    if (!content.threadIdentifier.empty()) n.hints["category"] = "x-kelvane." + content.threadIdentifier;
    // A server that is gone at that moment loses this one notification; nothing waits for it.
    client_->notify(n);
}

}  // namespace kelvane
