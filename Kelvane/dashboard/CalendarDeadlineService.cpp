/*
 * Turns a document's deadline into one calendar entry, an event or a reminder, and returns the
 * identifier it is stored under. save() obtains access, finds the entry by its earlier identifier
 * or builds a new one in the calendar that calendarFor() picks, then rewrites its fields and
 * stores it. The caller has to keep the returned identifier, because remove() and later saves find
 * the entry only through it. Saving reports failures as exceptions, removing swallows them.
 */
#include "Kelvane/dashboard/CalendarDeadlineService.h"
#include "KelvaneCore/services/TextFolding.h"
#include "Kelvane/shelllib/DebugLog.h"
#include "platform/paths/Paths.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace kelvane {

using platform::CalendarEntityType;
using platform::CalendarSource;

namespace {

// Also the key by which calendarFor() finds the calendar again: under a changed title, calendars
// made earlier are no longer matched and a new one is created.
constexpr const char* calendarTitle = "Kelvane";
constexpr const char* calendarColor = "#0D8C87";

CalendarEntityType entityType(KBDeadline::Kind kind) {
    return kind == KBDeadline::Kind::event ? CalendarEntityType::event : CalendarEntityType::reminder;
}

// Only a CalDAV source counts, whatever the case of its title: "iCloud" and "My ICLOUD" match, a
// local source of the same name does not.
bool isICloud(const CalendarSource& source) {
    if (source.type != platform::calendarSourceCalDAV) return false;
    std::string title = source.title;
    title = textFolding::asciiLowercased(title);
    return title.find("icloud") != std::string::npos;
}

// The sources calendarFor() neither reuses a titled calendar from nor creates one in.
bool isForeignCalDAV(const CalendarSource& source) {
    return source.type == platform::calendarSourceCalDAV && !isICloud(source);
}

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

std::optional<std::string> documentLink(const std::string& docId) {
    if (docId.empty()) return std::nullopt;
    // The id enters the link unescaped, so one with a space, a control or non-ASCII byte, a quote,
    // an angle bracket or a backslash gets no link. The deadline is then saved without it.
    for (unsigned char c : docId) {
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '\\') return std::nullopt;
    }
    return "kelvane://document/" + docId;
}

// `date` minus `days` calendar days in the current time zone.
Date minusDays(Date date, std::int64_t days) {
    std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return date;
    // mktime() normalises days outside the month: 2 March minus 3 gives day -1, which is 27
    // February in a common year. Subtracting multiples of 24 hours would shift the clock time
    // across a daylight saving change.
    tm.tm_mday -= static_cast<int>(days);
    // Lets mktime() work out daylight saving for the new day instead of keeping the flag of the
    // old one.
    tm.tm_isdst = -1;
    std::time_t moved = std::mktime(&tm);
    if (moved == static_cast<std::time_t>(-1)) return date;
    // time_t holds whole seconds here, so the remainder of `date` is added back.
    return std::chrono::system_clock::from_time_t(moved) + (date - std::chrono::system_clock::from_time_t(t));
}

// The start of the local day of `date`.
Date startOfDay(Date date) {
    std::time_t t = std::chrono::system_clock::to_time_t(date);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return date;
    tm.tm_hour = 0;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    tm.tm_isdst = -1;
    std::time_t start = std::mktime(&tm);
    if (start == static_cast<std::time_t>(-1)) return date;
    // Any fraction of a second is dropped, so the result is the first instant of the day.
    return std::chrono::system_clock::from_time_t(start);
}

}  // namespace

CalendarDeadlineService::CalendarDeadlineService(platform::CalendarStore& store, LogLine log)
    : store_(store), log_(std::move(log)) {}

void CalendarDeadlineService::log(const std::string& tag, const std::string& text) const {
    // Calling an empty std::function would throw, so the default argument leads to the debug log.
    if (log_) {
        log_(tag, text);
    } else {
        DebugLog::write(tag, text);
    }
}

void CalendarDeadlineService::ensureAccess(KBDeadline::Kind kind) {
    auto type = entityType(kind);
    if (store_.authorizationStatus(type) == platform::CalendarAuthorization::fullAccess) return;
    bool granted = false;
    // A request that throws counts as a refusal, so callers see accessDenied in both cases.
    try {
        granted = store_.requestFullAccess(type);
    } catch (const std::exception&) {
        granted = false;
    }
    if (!granted) throw DeadlineError(DeadlineError::Case::accessDenied);
}

// Prefers a writable calendar with the application's title. Otherwise it tries to create one in
// the iCloud sources, then the default calendar's source, then the local ones, and at last settles
// for the default calendar or the first writable one.
platform::Calendar CalendarDeadlineService::calendarFor(KBDeadline::Kind kind) {
    auto type = entityType(kind);
    auto calendars = store_.calendars(type);
    for (const auto& calendar : calendars) {
        // A calendar that names no source is accepted; one in a foreign CalDAV account is passed
        // over even if the title fits.
        if (calendar.title == calendarTitle && calendar.allowsContentModifications &&
            (!calendar.source || !isForeignCalDAV(*calendar.source))) {
            return calendar;
        }
    }

    std::vector<CalendarSource> candidates;
    auto add = [&](const CalendarSource& source) {
        // The default calendar's source may already be listed as iCloud or come again as local.
        // Without this check a source that refused would be asked twice.
        bool seen = std::any_of(candidates.begin(), candidates.end(),
                                [&](const CalendarSource& c) { return c.identifier == source.identifier; });
        if (!seen) candidates.push_back(source);
    };
    auto sources = store_.sources();
    for (const auto& source : sources) {
        if (isICloud(source)) add(source);
    }
    auto defaultCalendar = store_.defaultCalendar(type);
    if (defaultCalendar && defaultCalendar->source && !isForeignCalDAV(*defaultCalendar->source)) {
        add(*defaultCalendar->source);
    }
    for (const auto& source : sources) {
        if (source.type == platform::calendarSourceLocal) add(source);
    }

    for (const auto& source : candidates) {
        try {
            auto created = store_.createCalendar(type, calendarTitle, calendarColor, source);
            log("DEADLINE CAL",
                "created calendar in source " + inQuotes(source.title) + " (" + std::to_string(source.type) + ")");
            return created;
        } catch (const platform::CalendarStoreError& error) {
            // No other source finds room on a full disk: that is the reason, not a refusal.
            if (error.isDiskFull()) throw;
            log("DEADLINE CAL", "source " + inQuotes(source.title) + " refused the calendar");
        } catch (const std::exception&) {
            log("DEADLINE CAL", "source " + inQuotes(source.title) + " refused the calendar");
        }
    }
    // Reached when there was no candidate or each one refused.
    if (defaultCalendar) return *defaultCalendar;
    for (const auto& calendar : calendars) {
        if (calendar.allowsContentModifications) return calendar;
    }
    throw DeadlineError(DeadlineError::Case::notFound);
}

std::string CalendarDeadlineService::save(const KBDeadline& deadline, const std::string& title,
                                          const std::optional<std::string>& projectName) {
    ensureAccess(deadline.kind);
    auto link = documentLink(deadline.docId);
    std::optional<std::string> storeLine;
    if (projectName) storeLine = "Kelvane knowledge store \"" + *projectName + "\"";
    auto type = entityType(deadline.kind);

    std::optional<platform::CalendarItem> item;
    if (deadline.ekIdentifier) {
        item = store_.item(*deadline.ekIdentifier);
        if (item && item->type != type) {
            // Switched between event and reminder: the entry moves, under its identifier.
            store_.remove(item->identifier);
            item.reset();
        }
    }
    if (!item) {
        item = platform::CalendarItem{};
        // An entry missing from the store is made again under the identifier the deadline already
        // carries.
        if (deadline.ekIdentifier) item->identifier = *deadline.ekIdentifier;
        item->type = type;
        // Only a new entry gets a calendar chosen; one found in the store stays in the calendar it
        // is in.
        item->calendarIdentifier = calendarFor(deadline.kind).identifier;
    }
    item->title = title;
    item->date = deadline.date;
    item->url = link;
    // A found entry still has the alarms of its last save, and without this each save would add
    // another.
    item->alarms.clear();
    // An event's alarm is an offset in seconds from its start: 2 lead days give -172800, and 0
    // give no alarm. A reminder's alarm is a point in time and is set even for 0 lead days: 3 days
    // before 10 May, 14:30, is 7 May, 00:00.
    if (type == CalendarEntityType::event) {
        item->notes = storeLine;
        if (deadline.leadDays >= 1) item->alarms.push_back({-deadline.leadDays * 86'400, std::nullopt});
    } else {
        std::string notes;
        if (storeLine) notes = *storeLine;
        // The line break is added only when a store line stands before the link.
        if (link) notes += (notes.empty() ? "" : "\n") + *link;
        item->notes = notes.empty() ? std::nullopt : std::optional<std::string>(notes);
        // The deadline's day, not the clock time it was entered at, like the event's alarm.
        item->alarms.push_back({std::nullopt, minusDays(startOfDay(deadline.date), deadline.leadDays)});
    }
    std::string identifier = store_.save(*item);

    // Looked up for the log line only; a calendar or source that is not found shows as "?".
    auto calendar = store_.calendar(item->calendarIdentifier);
    std::string calendarName = calendar ? inQuotes(calendar->title) : "?";
    std::string sourceName = calendar && calendar->source ? inQuotes(calendar->source->title) : "?";
    bool event = type == CalendarEntityType::event;
    log("DEADLINE SAVE", std::string(event ? "event " : "reminder ") + inQuotes(title) +
                             (event ? " → calendar " : " → list ") + calendarName + " in " + sourceName);
    return identifier;
}

void CalendarDeadlineService::remove(const KBDeadline& deadline) {
    if (!deadline.ekIdentifier) return;
    try {
        // A refusal is ignored and the removal is tried all the same.
        ensureAccess(deadline.kind);
    } catch (...) {
    }
    try {
        auto item = store_.item(*deadline.ekIdentifier);
        // An entry of the other type under this identifier is left alone.
        if (item && item->type == entityType(deadline.kind)) store_.remove(item->identifier);
    } catch (...) {
    }
}

CalendarDeadlineService& CalendarDeadlineService::shared() {
    // Declared before the service, which keeps a reference to it: statics are destroyed in reverse
    // order, so the store outlives its user.
    static platform::VdirCalendarStore store(platform::Paths::applicationSupport("Kelvane") / "calendars");
    static CalendarDeadlineService service(store);
    return service;
}

}  // namespace kelvane
