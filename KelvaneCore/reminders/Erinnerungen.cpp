/*
 * Turns open to-dos and cancellation deadlines into reminder records, computes when each one fires
 * and picks those worth scheduling. Both `aus` overloads reduce dates to the start of their day in
 * the given calendar and drop days before today. `ausloesung` adds the chosen minutes to that day,
 * and `zuPlanen` uses it to drop moments already past before it sorts, removes duplicates and cuts
 * to the limit. Nothing is stored between calls.
 */
#include "KelvaneCore/reminders/Erinnerungen.h"

#include "KelvaneCore/records/CalendarArithmetic.h"
#include "KelvaneCore/records/RecurrenceMath.h"
#include "KelvaneCore/services/PositionalFormat.h"
#include "KelvaneCore/services/SettingsReaders.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>

namespace kelvane {

namespace {

// The English texts are their own translation keys; there is no table for other languages yet.
constexpr std::string_view dueToday = "Due today";
constexpr std::string_view lastDayToCancel = "Last day to cancel";
// `%@` takes the formatted date on which the cancellation would take effect.
constexpr std::string_view continuesUntil = "Otherwise it continues until %@";
constexpr std::string_view openVaultTodo = "Open to-do in a vault";

// Absent and empty parts leave no stray separator: "Groceries" and no project give just
// "Groceries". With nothing left the result is absent, not an empty string, so the reminder has no
// subtitle.
std::optional<std::string> joined(const std::vector<std::optional<std::string>>& parts) {
    std::string text;
    for (const auto& part : parts) {
        if (!part || part->empty()) continue;
        if (!text.empty()) text += " \u00b7 ";
        text += *part;
    }
    if (text.empty()) return std::nullopt;
    return text;
}

// Only the last extension goes and folders stay: "docs/lease.tar.gz" becomes "docs/lease.tar". The
// comparison with `start` leaves a leading dot (".profile") and a dot in a folder name
// ("v1.2/readme") alone.
std::string withoutExtension(const std::string& name) {
    const auto slash = name.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot <= start) return name;
    return name.substr(0, dot);
}

// A medium date without time, in the user's locale and zone ("Dec 31, 2026").
std::string mediumDate(Date date) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()));
    if (!format) return {};
    icu::UnicodeString text;
    // ICU dates are milliseconds since 1970 held in a double.
    format->format(std::chrono::duration<double, std::milli>(date.time_since_epoch()).count(), text);
    std::string result;
    text.toUTF8String(result);
    return result;
}

}  // namespace

// The match is exact and case-sensitive; these are the strings `rawValue` returns, so the two must
// change together.
std::optional<Erinnerung::Art> Erinnerung::Art::fromRawValue(std::string_view raw) {
    if (raw == "aufgabe") return Art(aufgabe);
    if (raw == "kuendigung") return Art(kuendigung);
    return std::nullopt;
}

std::string_view Erinnerung::Art::rawValue() const {
    return fall_ == kuendigung ? "kuendigung" : "aufgabe";
}

int Erinnerungen::minuten(const SettingsStore& settings) {
    return SettingsReaders::erinnerungsMinuten(settings);
}

std::vector<Erinnerung> Erinnerungen::aus(const std::vector<KBTodo>& aufgaben, const std::vector<KBTodoList>& listen,
                                          const std::string& projektName, bool istTresor, Date jetzt,
                                          const TodoRules::Calendar& kalender) {
    std::vector<Erinnerung> result;
    auto calendar = CalendarArithmetic::gregorian(kalender.timeZoneId);
    // Without a usable calendar no day can be determined, so there are no reminders at all.
    if (!calendar) return result;
    auto today = CalendarArithmetic::startOfDay(*calendar, jetzt);
    if (!today) return result;
    for (const auto& todo : aufgaben) {
        if (todo.done || !todo.dueAt) continue;
        auto day = CalendarArithmetic::startOfDay(*calendar, *todo.dueAt);
        // Days are compared, not times: a to-do due at 08:00 today is still kept at 15:00. Whether
        // its reminder can still fire is left to `zuPlanen`.
        if (!day || *day < *today) continue;
        // A notification shows while the vault may be locked: a vault's list and store names
        // are its content as much as the title is.
        std::optional<std::string> listName;
        // If no list matches, `listName` stays absent and the subtitle holds the project name
        // alone.
        if (!istTresor)
            for (const auto& list : listen)
                if (list.id == todo.listId) {
                    listName = list.name;
                    break;
                }
        std::optional<std::string> project = istTresor ? std::nullopt : std::optional<std::string>(projektName);
        // The prefix is how `Erinnerungsplaner::plane` recognises its own pending requests. The
        // kind after it keeps a to-do and a document with the same id apart.
        result.push_back({std::string(vorsatz) + "aufgabe-" + todo.id, Erinnerung::Art::aufgabe, std::string(dueToday),
                          joined({listName, project}), istTresor ? std::string(openVaultTodo) : todo.title, *day,
                          todo.projectId, todo.id});
    }
    return result;
}

std::vector<Erinnerung> Erinnerungen::aus(const std::map<std::string, KBDeadline>& fristen,
                                          const std::map<std::string, std::string>& dateinamen,
                                          const std::string& projectId, const std::optional<std::string>& projektName,
                                          bool istTresor, Date jetzt, const TodoRules::Calendar& kalender) {
    std::vector<Erinnerung> result;
    auto calendar = CalendarArithmetic::gregorian(kalender.timeZoneId);
    if (!calendar) return result;
    auto today = CalendarArithmetic::startOfDay(*calendar, jetzt);
    if (!today) return result;
    for (const auto& [docId, frist] : fristen) {
        // A deadline without a recurrence has no cancellation window, hence no reminder here.
        if (!frist.recurrence) continue;
        auto window = RecurrenceMath::cancellationWindow(*frist.recurrence, jetzt);
        if (!window) continue;
        auto day = CalendarArithmetic::startOfDay(*calendar, window->sendBy);
        // The last day itself still counts; only a `sendBy` on an earlier day is dropped.
        if (!day || *day < *today) continue;
        std::string name;
        if (istTresor) {
            // File names are vault content; only a title chosen for the calendar may show.
            if (!frist.calendarTitle || frist.calendarTitle->empty()) continue;
            name = *frist.calendarTitle;
        } else {
            auto file = dateinamen.find(docId);
            // A document without a known file name appears under its id.
            name = withoutExtension(file == dateinamen.end() ? docId : file->second);
        }
        result.push_back({std::string(vorsatz) + "kuendigung-" + docId, Erinnerung::Art::kuendigung,
                          std::string(lastDayToCancel), joined({name, istTresor ? std::nullopt : projektName}),
                          PositionalFormat::format(continuesUntil, {mediumDate(window->effectiveOn)}), *day, projectId,
                          docId});
    }
    // `fristen` is walked in order of document id, so the stable sort leaves reminders of the same
    // day in that order.
    std::stable_sort(result.begin(), result.end(),
                     [](const Erinnerung& a, const Erinnerung& b) { return a.tag < b.tag; });
    return result;
}

// With `minuten` at 540, a day that starts at 00:00 gives 09:00 if no clock change falls between.
// Both fallbacks return the start of the day, so a caller gets a moment in every case.
Date Erinnerungen::ausloesung(const Erinnerung& erinnerung, int minuten, const TodoRules::Calendar& kalender) {
    auto calendar = CalendarArithmetic::gregorian(kalender.timeZoneId);
    if (!calendar) return erinnerung.tag;
    return CalendarArithmetic::add(*calendar, erinnerung.tag, UCAL_MINUTE, minuten).value_or(erinnerung.tag);
}

std::vector<Erinnerung> Erinnerungen::zuPlanen(const std::vector<Erinnerung>& erinnerungen, int minuten, Date jetzt,
                                               int hoechstens, const TodoRules::Calendar& kalender) {
    std::vector<Erinnerung> coming;
    // Past moments go first, so they take no place under the limit. At 10:00 with 540 minutes,
    // today's reminder (09:00) is dropped and tomorrow's stays; one due exactly at `jetzt` is
    // dropped too.
    for (const auto& e : erinnerungen)
        if (ausloesung(e, minuten, kalender) > jetzt) coming.push_back(e);
    // All reminders get the same `minuten`, so sorting by day is enough to put the earliest first.
    std::stable_sort(coming.begin(), coming.end(),
                     [](const Erinnerung& a, const Erinnerung& b) { return a.tag < b.tag; });
    std::vector<Erinnerung> chosen;
    std::set<std::string> seen;
    for (auto& e : coming) {
        // A limit of zero or less gives an empty result.
        if (static_cast<int>(chosen.size()) >= hoechstens) break;
        // After the sort the first of equal identifiers is the one with the earliest day. A
        // skipped duplicate does not count towards the limit.
        if (!seen.insert(e.kennung).second) continue;
        // `coming` holds copies, so the move leaves the caller's reminders intact; `seen` has its
        // own copy of the identifier.
        chosen.push_back(std::move(e));
    }
    return chosen;
}

}  // namespace kelvane
