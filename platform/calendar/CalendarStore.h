// The calendar store behind document deadlines: calendars grouped in sources, and events
// and reminders with alarms. The system's store keeps them as .ics files in vdir
// folders; tests use the in-memory store.
#pragma once

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace kelvane::platform {

enum class CalendarEntityType { event = 0, reminder = 1 };

//! Authorization as the platform numbers it; only `fullAccess` lets the caller write.
enum class CalendarAuthorization { notDetermined = 0, restricted = 1, denied = 2, fullAccess = 3, writeOnly = 4 };

//! Source types by their platform numbers.
inline constexpr int calendarSourceLocal = 0;
inline constexpr int calendarSourceCalDAV = 2;

struct CalendarSource {
    std::string identifier;
    std::string title;
    int type = calendarSourceLocal;
    bool operator==(const CalendarSource&) const = default;
};

struct Calendar {
    std::string identifier;
    std::string title;
    std::optional<CalendarSource> source;
    bool allowsContentModifications = true;
    std::string color;  // "#RRGGBB"
};

//! Either a relative offset from the start of the entry's day, or an absolute time.
struct CalendarAlarm {
    std::optional<std::int64_t> relativeOffsetSeconds;
    std::optional<std::chrono::system_clock::time_point> absoluteDate;
    bool operator==(const CalendarAlarm&) const = default;
};

//! An all-day event on the day of `date`, or a reminder due on that day.
struct CalendarItem {
    std::string identifier;  // empty for an item not saved yet
    CalendarEntityType type = CalendarEntityType::event;
    std::string calendarIdentifier;
    std::string title;
    std::optional<std::string> url;
    std::optional<std::string> notes;
    std::chrono::system_clock::time_point date;
    std::vector<CalendarAlarm> alarms;
};

class CalendarStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    //! A failure of the file system, with its cause: a full disk is told apart from a refusal.
    CalendarStoreError(const std::string& message, std::error_code cause)
        : std::runtime_error(message), cause_(cause) {}
    std::error_code cause() const noexcept { return cause_; }
    //! The cause is a full disk or a used-up quota.
    bool isDiskFull() const noexcept {
        return cause_ == std::errc::no_space_on_device ||
               cause_.default_error_condition() == std::error_condition(EDQUOT, std::generic_category());
    }

private:
    std::error_code cause_;
};

class CalendarStore {
public:
    virtual ~CalendarStore() = default;
    virtual CalendarAuthorization authorizationStatus(CalendarEntityType type) = 0;
    //! True when full access was granted; throws CalendarStoreError when the request fails.
    virtual bool requestFullAccess(CalendarEntityType type) = 0;
    virtual std::vector<Calendar> calendars(CalendarEntityType type) = 0;
    virtual std::vector<CalendarSource> sources() = 0;
    virtual std::optional<Calendar> defaultCalendar(CalendarEntityType type) = 0;
    //! Creates and commits a calendar; throws CalendarStoreError when the source refuses.
    virtual Calendar createCalendar(CalendarEntityType type, const std::string& title, const std::string& color,
                                    const CalendarSource& source) = 0;
    virtual std::optional<Calendar> calendar(const std::string& identifier) = 0;
    //! The event or reminder with the identifier, if there is one.
    virtual std::optional<CalendarItem> item(const std::string& identifier) = 0;
    //! Writes the item (new when its identifier is empty) and returns its identifier.
    virtual std::string save(const CalendarItem& item) = 0;
    virtual void remove(const std::string& identifier) = 0;
};

//! Calendars as vdir folders below `root`: events/<calendar>/ and reminders/<calendar>/, with
//! the metadata files "displayname" and "color" and one "<UID>.ics" per entry.
class VdirCalendarStore final : public CalendarStore {
public:
    explicit VdirCalendarStore(std::filesystem::path root);
    CalendarAuthorization authorizationStatus(CalendarEntityType) override { return CalendarAuthorization::fullAccess; }
    bool requestFullAccess(CalendarEntityType) override { return true; }
    std::vector<Calendar> calendars(CalendarEntityType type) override;
    std::vector<CalendarSource> sources() override;
    std::optional<Calendar> defaultCalendar(CalendarEntityType) override { return std::nullopt; }
    Calendar createCalendar(CalendarEntityType type, const std::string& title, const std::string& color,
                            const CalendarSource& source) override;
    std::optional<Calendar> calendar(const std::string& identifier) override;
    std::optional<CalendarItem> item(const std::string& identifier) override;
    std::string save(const CalendarItem& item) override;
    void remove(const std::string& identifier) override;
    //! The file of an entry, if it exists.
    std::optional<std::filesystem::path> fileOf(const std::string& identifier) const;
    static CalendarSource localSource();

private:
    std::filesystem::path root_;
};

//! Keeps everything in memory; sources can be made to refuse new calendars.
class FakeCalendarStore final : public CalendarStore {
public:
    CalendarAuthorization status = CalendarAuthorization::fullAccess;
    bool grants = true;
    bool requestFails = false;
    int accessRequests = 0;
    std::vector<CalendarSource> sourceList;
    std::vector<std::string> refusingSources;  // source identifiers
    std::map<CalendarEntityType, std::string> defaultCalendars;
    std::vector<std::pair<CalendarEntityType, Calendar>> calendarList;
    std::map<std::string, CalendarItem> items;

    //! Adds a calendar and returns its identifier.
    std::string addCalendar(CalendarEntityType type, Calendar calendar);

    CalendarAuthorization authorizationStatus(CalendarEntityType) override { return status; }
    bool requestFullAccess(CalendarEntityType type) override;
    std::vector<Calendar> calendars(CalendarEntityType type) override;
    std::vector<CalendarSource> sources() override { return sourceList; }
    std::optional<Calendar> defaultCalendar(CalendarEntityType type) override;
    Calendar createCalendar(CalendarEntityType type, const std::string& title, const std::string& color,
                            const CalendarSource& source) override;
    std::optional<Calendar> calendar(const std::string& identifier) override;
    std::optional<CalendarItem> item(const std::string& identifier) override;
    std::string save(const CalendarItem& item) override;
    void remove(const std::string& identifier) override;

private:
    int next_ = 0;
};

}  // namespace kelvane::platform
