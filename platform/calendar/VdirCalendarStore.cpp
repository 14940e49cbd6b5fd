/*
 * Keeps calendars as folders and entries as iCalendar files, without a cache: queries read the
 * disk again, so changes made by other programs show up at the next call. An identifier leads to a
 * file through fileOf, which searches the collections of both kinds. item parses that file into a
 * CalendarItem; save parses it too, replaces the properties it manages and writes the whole text
 * back. Days are local calendar days on both paths, while absolute alarm times are in UTC.
 */
#include "platform/calendar/CalendarStore.h"
#include "platform/paths/AtomicFile.h"
#include "platform/paths/NewUUID.h"
#include "platform/paths/Paths.h"
#include "platform/time/TimePoint.h"

#include <libical/ical.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unistd.h>

namespace kelvane::platform {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

namespace {

// fileOf spells out the same two folder names, so a change here must be made there as well.
const char* folderOf(CalendarEntityType type) {
    return type == CalendarEntityType::event ? "events" : "reminders";
}

// Only a plain file name may come from a stored identifier, so that no value reaches a
// file outside the collection.
bool isPlainName(const std::string& name) {
    // Refusing a leading dot rules out "." and ".." as well as hidden files, and the set below has
    // no slash: "a.b-1" passes, "../a" and "a/b" do not.
    if (name.empty() || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_';
    });
}

// Calendar programs reject control characters other than line breaks.
std::string cleanText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    // The unsigned type matters: as signed chars, the bytes of UTF-8 letters would be negative and
    // dropped as control characters. Tabs and carriage returns go too, so "a\r\nb" becomes "a\nb".
    for (unsigned char c : text) {
        if ((c < 0x20 && c != '\n') || c == 0x7F) continue;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

std::string firstLine(const fs::path& file) {
    // A file that cannot be read counts as empty, so a calendar without this metadata is still
    // listed, with an empty title or color.
    auto text = AtomicFile::read(file).value_or("");
    auto end = text.find_first_of("\r\n");
    return end == std::string::npos ? text : text.substr(0, end);
}

// The day depends on the time zone of the process: 23:30 UTC already belongs to the next day one
// hour further east.
std::tm localDay(Clock::time_point date) {
    std::time_t t = Clock::to_time_t(date);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// Gives a date without a time, `addDays` after the day in `tm`. mktime normalizes the fields, so
// 31 January plus one day, first written as 32 January, comes out as 1 February.
icaltimetype dateValue(const std::tm& tm, int addDays) {
    std::tm day = tm;
    day.tm_mday += addDays;
    // Noon keeps the day clear of clock changes around midnight, and -1 lets mktime find out
    // whether summer time applies.
    day.tm_hour = 12;
    day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    std::mktime(&day);
    icaltimetype value = icaltime_null_date();
    value.year = day.tm_year + 1900;
    value.month = day.tm_mon + 1;
    value.day = day.tm_mday;
    value.is_date = 1;
    return value;
}

// The moment of a date or date-time value, or nothing for fields no calendar has (a month
// of 50, a 31st of April) or a moment the clock cannot hold (past 2262).
std::optional<Clock::time_point> fromDateValue(icaltimetype value) {
    // The ranges are checked before the casts below, which would turn a negative month or day into
    // a large unsigned number. Day 31 passes here for every month; day.ok() then checks the length
    // of the month and leap years.
    if (value.year < 1 || value.year > 9999 || value.month < 1 || value.month > 12 || value.day < 1 || value.day > 31)
        return std::nullopt;
    const std::chrono::year_month_day day{std::chrono::year(value.year),
                                          std::chrono::month(static_cast<unsigned>(value.month)),
                                          std::chrono::day(static_cast<unsigned>(value.day))};
    if (!day.ok()) return std::nullopt;
    std::time_t seconds;
    if (value.is_date) {
        // A plain date means midnight at its start in local time, the counterpart of dateValue, so
        // a saved day reads back as the same local day.
        std::tm tm{};
        tm.tm_year = value.year - 1900;
        tm.tm_mon = value.month - 1;
        tm.tm_mday = value.day;
        tm.tm_isdst = -1;
        seconds = std::mktime(&tm);
        if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    } else {
        // Second 60 is let through because iCalendar allows it for leap seconds.
        if (value.hour < 0 || value.hour > 23 || value.minute < 0 || value.minute > 59 || value.second < 0 ||
            value.second > 60)
            return std::nullopt;
        seconds = icaltime_as_timet_with_zone(value, icaltimezone_get_utc_timezone());
    }
    // A year up to 9999 passes the checks above but may lie beyond the range of the clock, so the
    // conversion can still yield nothing.
    return representableTime(static_cast<double>(seconds));
}

// iCalendar times hold whole seconds, so a fraction of a second in `date` is lost.
icaltimetype utcValue(Clock::time_point date) {
    return icaltime_from_timet_with_zone(Clock::to_time_t(date), 0, icaltimezone_get_utc_timezone());
}

// Asks for the first property again after each removal, since an iterator would point at the
// property just taken out. Removing hands the property back to the caller, who has to free it.
void removeAll(icalcomponent* component, icalproperty_kind kind) {
    while (icalproperty* p = icalcomponent_get_first_property(component, kind)) {
        icalcomponent_remove_property(component, p);
        icalproperty_free(p);
    }
}

// Owns a parsed or newly built tree and frees it on every way out, exceptions included. Entries
// found inside the tree are borrowed from it and must not be freed or used after it. Do not copy a
// Component: both copies would free the same tree.
struct Component {
    icalcomponent* root = nullptr;
    ~Component() {
        if (root) icalcomponent_free(root);
    }
};

icalcomponent_kind kindOf(CalendarEntityType type) {
    return type == CalendarEntityType::event ? ICAL_VEVENT_COMPONENT : ICAL_VTODO_COMPONENT;
}

// Replaces what the store manages and leaves the other properties of the entry, such as a
// recurrence rule or categories set by another program, untouched. The old values are removed
// first, or an update would add a second title or date. DURATION goes as well because an event may
// not have both it and DTEND. Alarms are rebuilt from the item, so those it does not carry are
// lost. What is added belongs to the tree from then on.
void fill(icalcomponent* entry, const CalendarItem& item, const std::string& uid) {
    for (auto kind :
         {ICAL_UID_PROPERTY, ICAL_DTSTAMP_PROPERTY, ICAL_SUMMARY_PROPERTY, ICAL_DTSTART_PROPERTY, ICAL_DTEND_PROPERTY,
          ICAL_DUE_PROPERTY, ICAL_URL_PROPERTY, ICAL_DESCRIPTION_PROPERTY, ICAL_DURATION_PROPERTY}) {
        removeAll(entry, kind);
    }
    while (icalcomponent* alarm = icalcomponent_get_first_component(entry, ICAL_VALARM_COMPONENT)) {
        icalcomponent_remove_component(entry, alarm);
        icalcomponent_free(alarm);
    }
    auto title = cleanText(item.title);
    icalcomponent_add_property(entry, icalproperty_new_uid(uid.c_str()));
    icalcomponent_add_property(entry, icalproperty_new_dtstamp(utcValue(Clock::now())));
    icalcomponent_add_property(entry, icalproperty_new_summary(title.c_str()));
    auto day = localDay(item.date);
    if (item.type == CalendarEntityType::event) {
        icalcomponent_add_property(entry, icalproperty_new_dtstart(dateValue(day, 0)));
        // RFC 5545: the end of an all-day event is exclusive.
        icalcomponent_add_property(entry, icalproperty_new_dtend(dateValue(day, 1)));
    } else {
        icalcomponent_add_property(entry, icalproperty_new_due(dateValue(day, 0)));
    }
    if (item.url) icalcomponent_add_property(entry, icalproperty_new_url(cleanText(*item.url).c_str()));
    if (item.notes) icalcomponent_add_property(entry, icalproperty_new_description(cleanText(*item.notes).c_str()));
    for (const auto& alarm : item.alarms) {
        icaltriggertype trigger{};
        // With a null time the trigger counts as relative, which is also how item() tells the two
        // kinds apart.
        trigger.time = icaltime_null_time();
        trigger.duration = icaldurationtype_null_duration();
        // An absolute time wins when both fields are set; with neither, the alarm gets offset 0,
        // the start of the day.
        if (alarm.absoluteDate) {
            trigger.time = utcValue(*alarm.absoluteDate);
        } else {
            std::int64_t seconds = alarm.relativeOffsetSeconds.value_or(0);
            std::int64_t magnitude = seconds < 0 ? -seconds : seconds;
            trigger.duration.is_neg = seconds < 0 ? 1 : 0;
            // Whole days are written as days, the rest as seconds: -172800 gives a negative
            // duration of 2 days, -54000 one of 54000 seconds.
            if (magnitude % 86400 == 0) {
                trigger.duration.days = static_cast<unsigned int>(magnitude / 86400);
            } else {
                trigger.duration.seconds = static_cast<unsigned int>(magnitude);
            }
        }
        icalcomponent* valarm = icalcomponent_new_valarm();
        icalcomponent_add_property(valarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
        icalcomponent_add_property(valarm, icalproperty_new_trigger(trigger));
        icalcomponent_add_property(valarm, icalproperty_new_description(title.c_str()));
        icalcomponent_add_component(entry, valarm);
    }
}

// Returns a copy, since the library keeps the memory behind `value`. For title, notes and URL the
// typed getter replaces the serialized form, in which "a, b" would appear with a backslash before
// the comma.
std::optional<std::string> text(icalcomponent* entry, icalproperty_kind kind) {
    icalproperty* p = icalcomponent_get_first_property(entry, kind);
    if (!p) return std::nullopt;
    const char* value = icalvalue_as_ical_string(icalproperty_get_value(p));
    if (kind == ICAL_SUMMARY_PROPERTY) value = icalproperty_get_summary(p);
    if (kind == ICAL_DESCRIPTION_PROPERTY) value = icalproperty_get_description(p);
    if (kind == ICAL_URL_PROPERTY) value = icalproperty_get_url(p);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

}  // namespace

VdirCalendarStore::VdirCalendarStore(fs::path root) : root_(std::move(root)) {}

CalendarSource VdirCalendarStore::localSource() {
    return {"local", "Local", calendarSourceLocal};
}

std::vector<CalendarSource> VdirCalendarStore::sources() {
    return {localSource()};
}

std::vector<Calendar> VdirCalendarStore::calendars(CalendarEntityType type) {
    std::vector<Calendar> result;
    std::error_code ec;
    fs::path folder = root_ / folderOf(type);
    std::vector<fs::path> collections;
    // With the error code, a folder that does not exist yet gives an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (entry.is_directory(ec) && isPlainName(entry.path().filename().string()))
            collections.push_back(entry.path());
    }
    // The file system lists folders in no particular order; sorting by path keeps the result the
    // same from call to call.
    std::sort(collections.begin(), collections.end());
    for (const auto& path : collections) {
        Calendar calendar;
        calendar.identifier = path.filename().string();
        calendar.title = firstLine(path / "displayname");
        calendar.color = firstLine(path / "color");
        calendar.source = localSource();
        // Write permission on the folder itself is what counts, because entries are created in it.
        calendar.allowsContentModifications = ::access(path.c_str(), W_OK) == 0;
        result.push_back(std::move(calendar));
    }
    return result;
}

Calendar VdirCalendarStore::createCalendar(CalendarEntityType type, const std::string& title, const std::string& color,
                                           const CalendarSource& source) {
    // Checked before anything is created, so a foreign source leaves no folder behind.
    if (source.identifier != localSource().identifier) throw CalendarStoreError("Unknown calendar source.");
    Calendar calendar{newUUID(), cleanText(title), localSource(), true, color};
    fs::path folder = root_ / folderOf(type) / calendar.identifier;
    try {
        Paths::createPrivateDirectories(folder);
    } catch (const fs::filesystem_error& error) {
        throw CalendarStoreError("The calendar folder could not be created: " + error.code().message() + ".",
                                 error.code());
    }
    if (!AtomicFile::write(folder / "displayname", calendar.title + "\n", 0600) ||
        !AtomicFile::write(folder / "color", color + "\n", 0600)) {
        // errno is copied first because building the message may change it.
        const int cause = errno;
        throw CalendarStoreError(std::string("The calendar folder could not be written: ") + std::strerror(cause) + ".",
                                 std::error_code(cause, std::generic_category()));
    }
    return calendar;
}

// Looks through event calendars before reminder lists and reads their metadata again, so a call
// costs as much as listing them.
std::optional<Calendar> VdirCalendarStore::calendar(const std::string& identifier) {
    for (auto type : {CalendarEntityType::event, CalendarEntityType::reminder}) {
        for (auto& calendar : calendars(type)) {
            if (calendar.identifier == identifier) return calendar;
        }
    }
    return std::nullopt;
}

// The caller need not know the calendar or the kind: the first collection holding
// "<identifier>.ics" wins, events before reminders. The file is found by its name; the UID inside
// is not compared.
std::optional<fs::path> VdirCalendarStore::fileOf(const std::string& identifier) const {
    if (!isPlainName(identifier)) return std::nullopt;
    std::error_code ec;
    for (const char* kind : {"events", "reminders"}) {
        // A missing kind folder sets `ec` and ends this loop at once, so the other kind is still
        // searched.
        for (const auto& collection : fs::directory_iterator(root_ / kind, ec)) {
            fs::path file = collection.path() / (identifier + ".ics");
            if (fs::is_regular_file(file, ec)) return file;
        }
    }
    return std::nullopt;
}

std::optional<CalendarItem> VdirCalendarStore::item(const std::string& identifier) {
    auto file = fileOf(identifier);
    if (!file) return std::nullopt;
    auto contents = AtomicFile::read(*file);
    if (!contents) return std::nullopt;
    Component parsed{icalparser_parse_string(contents->c_str())};
    if (!parsed.root) return std::nullopt;
    CalendarItem item;
    icalcomponent* entry = nullptr;
    for (auto type : {CalendarEntityType::event, CalendarEntityType::reminder}) {
        // The entry may be the root itself or sit inside a VCALENDAR. If a file holds both kinds,
        // the event is taken.
        entry = icalcomponent_isa(parsed.root) == kindOf(type)
                    ? parsed.root
                    : icalcomponent_get_first_component(parsed.root, kindOf(type));
        if (entry) {
            item.type = type;
            break;
        }
    }
    if (!entry) return std::nullopt;
    item.identifier = identifier;
    // The calendar is the folder the file lies in, not something stored in the entry.
    item.calendarIdentifier = file->parent_path().filename().string();
    item.title = text(entry, ICAL_SUMMARY_PROPERTY).value_or("");
    item.url = text(entry, ICAL_URL_PROPERTY);
    item.notes = text(entry, ICAL_DESCRIPTION_PROPERTY);
    icaltimetype when =
        item.type == CalendarEntityType::event ? icalcomponent_get_dtstart(entry) : icalcomponent_get_due(entry);
    // An entry without any date is kept, with `date` at the clock's epoch; one with an impossible
    // date is dropped as a whole.
    if (!icaltime_is_null_time(when)) {
        std::optional<Clock::time_point> date = fromDateValue(when);
        if (!date) return std::nullopt;  // an item without a real date is no item we show
        item.date = *date;
    }
    for (icalcomponent* alarm = icalcomponent_get_first_component(entry, ICAL_VALARM_COMPONENT); alarm;
         alarm = icalcomponent_get_next_component(entry, ICAL_VALARM_COMPONENT)) {
        icalproperty* p = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
        if (!p) continue;
        icaltriggertype trigger = icalproperty_get_trigger(p);
        CalendarAlarm read;
        if (!icaltime_is_null_time(trigger.time)) {
            read.absoluteDate = fromDateValue(trigger.time);
            if (!read.absoluteDate) continue;  // an alarm at no real moment never rings
        } else {
            // The duration comes back as signed seconds whichever unit it was written in: minus 2
            // days reads as -172800, the value fill was given.
            read.relativeOffsetSeconds = icaldurationtype_as_int(trigger.duration);
        }
        item.alarms.push_back(read);
    }
    return item;
}

// Updates in place when the identifier has a file with an entry of the item's kind, and creates a
// new file otherwise. An update stays in the folder where the file was found, whatever
// calendarIdentifier says.
std::string VdirCalendarStore::save(const CalendarItem& item) {
    std::optional<fs::path> file;
    Component parsed;
    icalcomponent* entry = nullptr;
    std::string uid = item.identifier;
    if (!uid.empty()) file = fileOf(uid);
    if (file) {
        auto contents = AtomicFile::read(*file);
        if (contents) parsed.root = icalparser_parse_string(contents->c_str());
        // A bare entry as root, which item() accepts, is not updated in place; it leads to a new
        // file below.
        if (parsed.root && icalcomponent_isa(parsed.root) == ICAL_VCALENDAR_COMPONENT) {
            entry = icalcomponent_get_first_component(parsed.root, kindOf(item.type));
        }
    }
    if (!entry) {
        // Nothing to update under that name: a new entry in the item's calendar.
        auto folder = root_ / folderOf(item.type) / item.calendarIdentifier;
        // The folder must exist already: calendars come from createCalendar, and saving does not
        // make one.
        std::error_code ec;
        if (!isPlainName(item.calendarIdentifier) || !fs::is_directory(folder, ec)) {
            throw CalendarStoreError("The calendar of the entry does not exist.");
        }
        // The old tree is freed here because its pointer is about to be replaced. If a file
        // already exists under the identifier but had no fitting entry, a new UUID is taken so
        // that this file is not overwritten.
        if (parsed.root) icalcomponent_free(parsed.root);
        // An identifier the caller keeps (an entry moved between calendar and list) stays.
        if (uid.empty() || !isPlainName(uid) || file) uid = newUUID();
        file = folder / (uid + ".ics");
        parsed.root = icalcomponent_new_vcalendar();
        icalcomponent_add_property(parsed.root, icalproperty_new_version("2.0"));
        icalcomponent_add_property(parsed.root, icalproperty_new_prodid("-//Kelvane//Deadlines//EN"));
        entry = item.type == CalendarEntityType::event ? icalcomponent_new_vevent() : icalcomponent_new_vtodo();
        icalcomponent_add_component(parsed.root, entry);
    }
    fill(entry, item, uid);
    // The _r variant returns a buffer that the caller owns, so it is copied and then released with
    // the library's own function.
    char* serialized = icalcomponent_as_ical_string_r(parsed.root);
    std::string contents = serialized ? serialized : "";
    icalmemory_free_buffer(serialized);
    if (!AtomicFile::write(*file, contents, 0600)) {
        const int cause = errno;
        throw CalendarStoreError(std::string("The calendar entry could not be written: ") + std::strerror(cause) + ".",
                                 std::error_code(cause, std::generic_category()));
    }
    return uid;
}

// Removing an unknown identifier is no error. Neither is a file that vanishes after the lookup:
// fs::remove then returns false without setting `ec`.
void VdirCalendarStore::remove(const std::string& identifier) {
    auto file = fileOf(identifier);
    if (!file) return;
    std::error_code ec;
    if (!fs::remove(*file, ec) && ec) throw CalendarStoreError("The calendar entry could not be removed.");
}

}  // namespace kelvane::platform
