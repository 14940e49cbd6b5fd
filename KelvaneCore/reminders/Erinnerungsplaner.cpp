/*
 * Replaces the pending reminders of a notification scheduler with a fresh choice, and implements
 * the in-memory scheduler that stands in for a real one. `plane` first removes the old reminders,
 * then lets `Erinnerungen::zuPlanen` choose, asks for permission and adds the chosen ones one by
 * one.
 */
#include "KelvaneCore/reminders/Erinnerungsplaner.h"

#include <algorithm>

namespace kelvane {

std::vector<std::string> FakeNotificationScheduler::pendingIdentifiers() {
    std::vector<std::string> ids;
    for (const auto& r : pending) ids.push_back(r.identifier);
    return ids;
}

void FakeNotificationScheduler::removePending(const std::vector<std::string>& identifiers) {
    std::erase_if(pending, [&](const Request& r) {
        return std::find(identifiers.begin(), identifiers.end(), r.identifier) != identifiers.end();
    });
}

bool FakeNotificationScheduler::requestAuthorization() {
    // Counts every request, including those that are refused.
    ++authorizationRequests;
    return grantsAuthorization;
}

bool FakeNotificationScheduler::add(const std::string& identifier, const NotificationContent& content, Date fireAt) {
    // Fails before touching `pending`, so an earlier request of the same identifier stays.
    if (failingIdentifiers.contains(identifier)) return false;
    // Erasing before appending keeps identifiers unique and moves a replaced request to the end.
    std::erase_if(pending, [&](const Request& r) { return r.identifier == identifier; });
    pending.push_back({identifier, content, fireAt});
    return true;
}

int Erinnerungsplaner::plane(const std::vector<Erinnerung>& erinnerungen, int minuten, Date jetzt,
                             const TodoRules::Calendar& kalender, NotificationScheduler& scheduler) {
    // Every call replaces the whole set, of every store, so the old ones go first, even
    // when permission is then refused.
    std::vector<std::string> old;
    // Only identifiers with the reminder prefix are collected; other notifications in the same
    // scheduler stay.
    for (auto& id : scheduler.pendingIdentifiers())
        if (id.starts_with(Erinnerungen::vorsatz)) old.push_back(std::move(id));
    if (!old.empty()) scheduler.removePending(old);

    const auto chosen = Erinnerungen::zuPlanen(erinnerungen, minuten, jetzt, hoechstens, kalender);
    // Permission is asked for only when there is something to show.
    if (chosen.empty()) return 0;
    if (!scheduler.requestAuthorization()) return 0;

    int added = 0;
    for (const auto& e : chosen) {
        NotificationContent content;
        content.title = e.titel;
        content.subtitle = e.untertitel;
        content.body = e.text;
        content.threadIdentifier = std::string(e.art.rawValue());
        content.userInfo = {{"art", std::string(e.art.rawValue())}, {"projectId", e.projectId}, {"bezug", e.bezug}};
        // The same `minuten` and `kalender` as in `zuPlanen` give the moment that was found to lie
        // after `jetzt`. A failed addition is left out of the count and the rest go on.
        if (scheduler.add(e.kennung, content, Erinnerungen::ausloesung(e, minuten, kalender))) ++added;
    }
    return added;
}

}  // namespace kelvane
