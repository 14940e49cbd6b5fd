/*
 * Serves calendars and items from public members that a test fills and inspects directly. Creating
 * a calendar goes through addCalendar, which appends to the same list that the lookups scan, while
 * saved items live in a map under their identifier. Both draw numbers from one counter, so a
 * calendar and then an item, added without identifiers to a new store, become calendar-1 and
 * item-2.
 */
#include "platform/calendar/CalendarStore.h"

#include <algorithm>

namespace kelvane::platform {

std::string FakeCalendarStore::addCalendar(CalendarEntityType type, Calendar calendar) {
    if (calendar.identifier.empty()) calendar.identifier = "calendar-" + std::to_string(++next_);
    calendarList.emplace_back(type, calendar);
    return calendar.identifier;
}

// The request is counted before it can fail, so refused and failing requests show up in
// accessRequests too. A refusal leaves status as it was.
bool FakeCalendarStore::requestFullAccess(CalendarEntityType) {
    ++accessRequests;
    if (requestFails) throw CalendarStoreError("The access request failed.");
    if (grants) status = CalendarAuthorization::fullAccess;
    return grants;
}

std::vector<Calendar> FakeCalendarStore::calendars(CalendarEntityType type) {
    std::vector<Calendar> result;
    for (const auto& [kind, calendar] : calendarList) {
        if (kind == type) result.push_back(calendar);
    }
    return result;
}

std::optional<Calendar> FakeCalendarStore::defaultCalendar(CalendarEntityType type) {
    auto found = defaultCalendars.find(type);
    if (found == defaultCalendars.end()) return std::nullopt;
    // A default that names no listed calendar yields none.
    return calendar(found->second);
}

Calendar FakeCalendarStore::createCalendar(CalendarEntityType type, const std::string& title, const std::string& color,
                                           const CalendarSource& source) {
    if (std::find(refusingSources.begin(), refusingSources.end(), source.identifier) != refusingSources.end()) {
        throw CalendarStoreError("The source refused the calendar.");
    }
    Calendar calendar{"", title, source, true, color};
    calendar.identifier = addCalendar(type, calendar);
    return calendar;
}

std::optional<Calendar> FakeCalendarStore::calendar(const std::string& identifier) {
    for (const auto& entry : calendarList) {
        if (entry.second.identifier == identifier) return entry.second;
    }
    return std::nullopt;
}

std::optional<CalendarItem> FakeCalendarStore::item(const std::string& identifier) {
    auto found = items.find(identifier);
    if (found == items.end()) return std::nullopt;
    return found->second;
}

std::string FakeCalendarStore::save(const CalendarItem& item) {
    CalendarItem stored = item;
    // An identifier that is not in the map is replaced by a new one, so callers must go on with
    // the returned value.
    if (stored.identifier.empty() || !items.count(stored.identifier)) {
        stored.identifier = "item-" + std::to_string(++next_);
    }
    items[stored.identifier] = stored;
    return stored.identifier;
}

void FakeCalendarStore::remove(const std::string& identifier) {
    items.erase(identifier);
}

}  // namespace kelvane::platform
