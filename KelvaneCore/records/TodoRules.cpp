/*
 * Orders to-dos for display, tests one for being overdue, merges two versions of one and counts
 * the open ones. The sort compares titles through an ICU collator and done items through
 * `doneTime`; the overdue test turns both instants into day numbers of one time zone. No state is
 * kept between calls, but ICU's default locale and time zone influence the results.
 */
#include "KelvaneCore/records/TodoRules.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>
#include <stdexcept>

namespace kelvane {
namespace {

//! The user's collation; the POSIX locale (ICU's "en_US_POSIX") orders by code point,
//! which no person reads as alphabetical, so it falls back to the root order.
icu::Locale userCollationLocale() {
    const icu::Locale& locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()).rfind("en_US_POSIX", 0) == 0) return icu::Locale::getRoot();
    return locale;
}

//! Case-insensitive comparison in the user's locale; equal titles give 0.
int compareTitles(const std::string& a, const std::string& b) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(userCollationLocale(), status));
    // Without a collator the titles are compared byte by byte, and letter case counts again.
    if (U_FAILURE(status) || !collator) return a.compare(b);
    // Accents still count at this strength: "Resume" and "resume" tie, "résumé" differs from both.
    collator->setStrength(icu::Collator::SECONDARY);  // letter case does not count
    return collator->compareUTF8(a, b, status);
}

Date doneTime(const KBTodo& todo) {
    return todo.doneAt.value_or(todo.modifiedAt);
}

// Days since 1970-01-01 in the zone's local time. 23:30 UTC on day 0 at an offset of +1 hour is
// 88,200,000 ms, so day 1. `floor` matters before 1970: one hour before the epoch in UTC gives -1,
// where a plain cast would give 0.
std::int64_t dayNumber(Date instant, const icu::TimeZone& zone) {
    const double millis = secondsSince1970(instant) * 1000.0;
    std::int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // `false` says that `millis` is UTC, not local wall time.
    zone.getOffset(millis, false, raw, dst, status);
    if (U_FAILURE(status)) raw = dst = 0;
    return static_cast<std::int64_t>(std::floor((millis + raw + dst) / 86400000.0));
}

}  // namespace

std::vector<KBTodo> TodoRules::sorted(std::vector<KBTodo> todos) {
    std::stable_sort(todos.begin(), todos.end(), [](const KBTodo& a, const KBTodo& b) {
        if (a.done != b.done) return !a.done;
        // Both flags are equal from here on, so testing `a` alone is enough.
        if (a.done) return doneTime(a) > doneTime(b);
        if (a.position != b.position) return a.position < b.position;
        if (a.dueAt.has_value() != b.dueAt.has_value()) return a.dueAt.has_value();
        if (a.dueAt && *a.dueAt != *b.dueAt) return *a.dueAt < *b.dueAt;
        return compareTitles(a.title, b.title) < 0;
    });
    return todos;
}

bool TodoRules::isOverdue(const KBTodo& todo, Date now, const Calendar& calendar) {
    if (todo.done || !todo.dueAt) return false;
    // ICU answers an unknown zone id with a GMT zone, not with null.
    std::unique_ptr<icu::TimeZone> zone(
        calendar.timeZoneId.empty() ? icu::TimeZone::createDefault()
                                    : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZoneId)));
    // Whole days are compared: a to-do due at 08:00 is not overdue at 20:00 of the same day.
    return dayNumber(*todo.dueAt, *zone) < dayNumber(now, *zone);
}

KBTodo TodoRules::merge(const KBTodo& local, const KBTodo& remote) {
    if (local.id != remote.id) throw std::logic_error("TodoRules::merge needs two versions of one to-do");
    const bool remoteNewer = remote.modifiedAt > local.modifiedAt;
    const KBTodo& newer = remoteNewer ? remote : local;
    const KBTodo& older = remoteNewer ? local : remote;
    // A version with a recorded change of its done state beats one without, and the later change
    // beats the earlier. When both are absent or equal, done beats open.
    bool olderWins;
    if (older.doneChangedAt && !newer.doneChangedAt)
        olderWins = true;
    else if (older.doneChangedAt && newer.doneChangedAt && *older.doneChangedAt != *newer.doneChangedAt)
        olderWins = *older.doneChangedAt > *newer.doneChangedAt;
    else if (!older.doneChangedAt && newer.doneChangedAt)
        olderWins = false;
    else
        olderWins = older.done && !newer.done;
    KBTodo result = newer;
    if (olderWins) {
        // The four fields describe one change and move together. If local was ticked at 8 and
        // edited last at 10, and remote was reopened at 5 and renamed at 12, the result has
        // remote's title and local's done state.
        result.done = older.done;
        result.doneAt = older.doneAt;
        result.doneBy = older.doneBy;
        result.doneChangedAt = older.doneChangedAt;
    }
    return result;
}

std::size_t TodoRules::openCount(const std::vector<KBTodo>& todos) {
    return static_cast<std::size_t>(std::count_if(todos.begin(), todos.end(), [](const KBTodo& t) { return !t.done; }));
}

}  // namespace kelvane
