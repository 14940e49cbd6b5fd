/*
 * Selects the recorded API requests that match a filter and turns them into table rows with
 * finished cell texts. filtered applies the endpoint, error, period and search conditions, taking
 * the period's lower bound from start. Its result goes to rows, which calls row for each record
 * and, when grouping, folds sessions of two or more requests into a thread with summed cost and an
 * error summary. The clock, time zone and locale come in as arguments, and apart from constants
 * only betrag keeps something between calls, its formatters.
 */
#include "Kelvane/api/APIRequestsRules.h"
#include "KelvaneCore/services/DisplayLocale.h"
#include "Kelvane/api/APIRequestLog.h"

#include "KelvaneCore/answers/RAGEngine.h"
#include "KelvaneCore/services/Plural.h"
#include "KelvaneCore/services/TextPrefix.h"
#include "KelvaneCore/services/TextFolding.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace kelvane {

namespace {

icu::Locale localeFor(const std::string& locale) {
    return displayLocale::of(locale);
}

std::string trimmedLowercased(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    unicode.trim();
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// Uses the C locale's decimal point, not the display locale. The callers pass 64-bit milliseconds
// divided by 1000, at most 16 digits before the point, so the buffer is large enough.
std::string oneDecimal(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    return buffer;
}

}  // namespace

const std::vector<APIRequestsRules::Period>& APIRequestsRules::periods() {
    static const std::vector<Period> all{Period::today, Period::week, Period::month, Period::all};
    return all;
}

std::string_view APIRequestsRules::rawValue(Period period) {
    switch (period) {
        case Period::today: return "today";
        case Period::week: return "week";
        case Period::month: return "month";
        case Period::all: return "all";
    }
    return "all";
}

// Searches periods() by rawValue, so a new period must be added to both or its stored text cannot
// be read back. The match is case-sensitive, and an unknown text gives nullopt.
std::optional<APIRequestsRules::Period> APIRequestsRules::period(std::string_view raw) {
    for (auto p : periods())
        if (rawValue(p) == raw) return p;
    return std::nullopt;
}

std::string APIRequestsRules::title(Period period) {
    switch (period) {
        case Period::today: return "Today";
        case Period::week: return "Last 7 days";
        case Period::month: return "Last 30 days";
        case Period::all: return "All";
    }
    return "All";
}

std::optional<Date> APIRequestsRules::start(Period period, Date now, const std::string& timeZoneId,
                                            const std::string& locale) {
    if (period == Period::all) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // An unknown zone id does not give null: ICU answers with a zone that behaves like GMT.
    std::unique_ptr<icu::TimeZone> zone(timeZoneId.empty()
                                            ? icu::TimeZone::createDefault()
                                            : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneId)));
    // The calendar takes ownership of the zone, hence release; keeping it in the unique_ptr would
    // delete it twice.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone.release(), localeFor(locale), status));
    // The caller sees the same nullopt as for Period::all, so after an ICU failure filtered
    // applies no time limit.
    if (U_FAILURE(status) || !calendar) return std::nullopt;
    // ICU counts in milliseconds, so anything finer is cut off here and added back at the end:
    // 5.00025 s goes in as 5000 ms and leaves 0.25 ms over.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    calendar->setTime(static_cast<UDate>(millis), status);
    // Clearing the local clock fields gives midnight in the chosen zone, not in UTC.
    if (period == Period::today) {
        calendar->set(UCAL_HOUR_OF_DAY, 0);
        calendar->set(UCAL_MINUTE, 0);
        calendar->set(UCAL_SECOND, 0);
        calendar->set(UCAL_MILLISECOND, 0);
    } else {
        // Going back by calendar days keeps the local time of day. Across the start of summer
        // time, 7 days are therefore 167 hours and not 168.
        calendar->add(UCAL_DATE, period == Period::week ? -7 : -30, status);
    }
    const UDate at = calendar->getTime(status);
    // ICU calls do nothing once status holds a failure, so this one check also covers setTime and
    // add.
    if (U_FAILURE(status)) return std::nullopt;
    const auto whole =
        Date(std::chrono::duration_cast<Date::duration>(std::chrono::milliseconds(static_cast<std::int64_t>(at))));
    // Keep what lies below the millisecond, so that "now minus 7 days" is exact.
    if (period != Period::today)
        return whole + (now - Date(std::chrono::duration_cast<Date::duration>(std::chrono::milliseconds(millis))));
    return whole;
}

// filtered uses this set to decide what counts as "document", so adding a path here also takes its
// requests out of that group.
const std::set<std::string, std::less<>>& APIRequestsRules::benanntePfade() {
    static const std::set<std::string, std::less<>> paths{
        "/ask",  "/v1/chat/completions", "/draft-reply", "/prompt",    "/extract", "/ocr", "/metadata",
        "/clip", "/summarize",           "/translate",   "/mail-draft"};
    return paths;
}

// For example 1, 404 and 500 are errors, while 0, 200 and 499 are not. row shows status 1 as an
// aborted answer.
bool APIRequestsRules::isError(std::int64_t status) {
    return status == 1 || (status >= 400 && status != 499);
}

// The status alone does not tell who stopped the request; the stored answer text does. Records
// saved with a different wording than readerLeftText are not recognised.
bool APIRequestsRules::leftByClient(const APIRequestRecord& record) {
    return record.status == APIRequestLog::stoppedStatus && record.answer == APIRequestLog::readerLeftText;
}

bool APIRequestsRules::aufzeichnung(const std::string& projectId, bool allStoresEnabled,
                                    const std::vector<KBProject>& projects) {
    // Tested before the list, because an id not found there counts as switched on, whatever
    // allStoresEnabled says.
    if (projectId == RAGEngine::allProjectsID) return allStoresEnabled;
    for (const auto& project : projects)
        if (project.id == projectId) return project.apiLogEnabled;
    return true;
}

std::string APIRequestsRules::recordingNotSwitched(const std::string& error) {
    return "The recording of API requests could not be switched: " + error;
}

std::vector<APIRequestRecord> APIRequestsRules::filtered(const std::vector<APIRequestRecord>& records,
                                                         const Filter& filter, Date now, const std::string& timeZoneId,
                                                         const std::string& locale) {
    const std::string needle = trimmedLowercased(filter.search);
    // Worked out once, so every record is measured against the same bound.
    const auto from = start(filter.period, now, timeZoneId, locale);
    const auto& named = benanntePfade();
    std::vector<APIRequestRecord> out;
    for (const auto& record : records) {
        // "document" and "all" are special values; any other filter text must equal the record's
        // endpoint exactly.
        if (filter.endpoint == "document") {
            if (named.contains(record.endpoint)) continue;
        } else if (filter.endpoint != "all" && filter.endpoint != record.endpoint) {
            continue;
        }
        if (filter.errorsOnly && !isError(record.status)) continue;
        // The bound itself is included: a record created exactly at the start of the period stays.
        if (from && record.createdAt < *from) continue;
        if (!needle.empty()) {
            // This comes last so that whole answers are lowercased only for records that passed
            // the cheaper tests. The line breaks between fields keep a one-line search from
            // matching across the end of one field and the start of the next.
            const std::string haystack = textFolding::lowercased(
                record.question + "\n" + record.system.value_or("") + "\n" + record.answer.value_or("") + "\n" +
                record.session.value_or("") + "\n" + record.client.value_or(""));
            if (haystack.find(needle) == std::string::npos) continue;
        }
        out.push_back(record);
    }
    return out;
}

std::string APIRequestsRules::singleLine(std::string_view text) {
    // The first cut limits the work on very long texts; only the second decides what is shown.
    std::string line = prefixCharacters(text, 640);
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::string cut = prefixCharacters(line, 160);
    // cut is a prefix of line, so fewer bytes mean that something was dropped. A text of 160
    // characters stays as it is, one of 161 loses its last and gains the ellipsis.
    if (cut.size() < line.size()) return cut + "\u2026";
    return line;
}

std::string APIRequestsRules::betrag(double usd, const std::string& locale) {
    UErrorCode status = U_ZERO_ERROR;
    static const icu::CurrencyUnit dollar(u"USD", status);
    if (U_FAILURE(status)) return {};
    // Made once per locale and thread: building a formatter costs far more than using it.
    thread_local std::map<std::string, icu::number::LocalizedNumberFormatter> formatters;
    auto it = formatters.find(locale);
    if (it == formatters.end())
        it = formatters
                 .emplace(locale, icu::number::NumberFormatter::withLocale(localeFor(locale))
                                      .unit(dollar)
                                      .precision(icu::number::Precision::minMaxFraction(2, 5)))
                 .first;
    // With 2 to 5 fraction digits, 1.2 shows as 1.20 and 0.0012345 as 0.00123, so small costs do
    // not all round to zero.
    auto formatted = it->second.formatDouble(usd, status);
    if (U_FAILURE(status)) return {};
    const icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status)) return {};
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string APIRequestsRules::duration(std::int64_t durationMs, std::optional<std::int64_t> queueMs) {
    std::string out = oneDecimal(static_cast<double>(durationMs) / 1000.0) + " s";
    // A wait of 99 ms is left out, one of 100 ms adds " (waited 0.1 s)".
    if (queueMs && *queueMs >= 100) out += " (waited " + oneDecimal(static_cast<double>(*queueMs) / 1000.0) + " s)";
    return out;
}

std::string APIRequestsRules::tokens(std::optional<std::int64_t> sent, std::optional<std::int64_t> received) {
    // A dash marks an unknown count and keeps it apart from a real 0: 120 sent with none recorded
    // as received gives "120/–".
    auto text = [](std::optional<std::int64_t> count) { return count ? std::to_string(*count) : "\u2013"; };
    return text(sent) + "/" + text(received);
}

APIRequestsRules::Row APIRequestsRules::row(const APIRequestRecord& record, const std::string& locale) {
    Row row;
    row.id = record.id;
    row.time = record.createdAt;
    // The session wins over the client whenever it is set, even if it is empty.
    row.thread = record.session ? *record.session : record.client.value_or("");
    row.endpoint = record.endpoint;
    row.model = record.model.value_or("");
    row.question = singleLine(record.question);
    row.record = record;
    row.status = record.status;
    // With status 0 the cells below stay empty, while id, question, status and the record itself
    // are already filled in.
    if (record.status == 0) return row;
    row.duration = duration(record.durationMs, record.queueMs);
    row.tokens = tokens(record.tokensIn, record.tokensOut);
    // For status 1 the fixed text replaces whatever part of the answer was stored.
    row.answer = record.status == 1 ? std::string(abortedText) : singleLine(record.answer.value_or(""));
    if (record.costUSD) row.cost = betrag(*record.costUSD, locale);
    if (record.hits) row.hits = std::to_string(*record.hits);
    return row;
}

std::vector<APIRequestsRules::Row> APIRequestsRules::rows(const std::vector<APIRequestRecord>& filtered,
                                                          bool groupBySession, const std::string& locale) {
    std::vector<Row> plain;
    // Without grouping the rows keep the order of the input; only the grouped path sorts.
    if (!groupBySession) {
        for (const auto& record : filtered) plain.push_back(row(record, locale));
        return plain;
    }
    // The map orders sessions by name, so their first appearance is remembered separately.
    std::vector<std::string> order;
    // The pointers refer to elements of filtered, which must stay unchanged until the rows are
    // built.
    std::map<std::string, std::vector<const APIRequestRecord*>> groups;
    for (const auto& record : filtered) {
        if (!record.session) {
            plain.push_back(row(record, locale));
            continue;
        }
        auto [it, fresh] = groups.try_emplace(*record.session);
        if (fresh) order.push_back(*record.session);
        it->second.push_back(&record);
    }
    std::vector<Row> threads;
    for (const auto& session : order) {
        const auto& group = groups[session];
        // A session with a single request becomes an ordinary row, not a thread.
        if (group.size() == 1) {
            plain.push_back(row(*group.front(), locale));
            continue;
        }
        Row thread;
        // The prefix keeps a thread's id apart from a request id with the same text.
        thread.id = std::string(threadPrefix) + session;
        // The thread takes the time of its first record, which is its latest request only when the
        // input is ordered newest first.
        thread.time = group.front()->createdAt;
        thread.thread = session;
        thread.question = counted(static_cast<long long>(group.size()), "request", "requests");
        std::vector<const APIRequestRecord*> errors;
        std::optional<double> total;
        std::vector<Row> children;
        for (const auto* record : group) {
            if (isError(record->status)) errors.push_back(record);
            // total stays empty until a record has a cost, so an unknown cost leaves the cell
            // blank and does not show zero. Costs of 0.5, none and 0.25 add up to 0.75.
            if (record->costUSD) total = total.value_or(0) + *record->costUSD;
            children.push_back(row(*record, locale));
        }
        if (!errors.empty()) {
            // The first error in input order supplies both the text and the status; a thread
            // without errors has no status.
            thread.answer = counted(static_cast<long long>(errors.size()), "error", "errors") + ": " +
                            singleLine(errors.front()->answer.value_or(""));
            thread.status = errors.front()->status;
        }
        if (total) thread.cost = betrag(*total, locale);
        thread.children = std::move(children);
        threads.push_back(std::move(thread));
    }
    std::vector<Row> out = std::move(threads);
    out.insert(out.end(), std::make_move_iterator(plain.begin()), std::make_move_iterator(plain.end()));
    // Being stable, the sort leaves threads ahead of single rows with the same time, because they
    // were placed first. The children keep their input order.
    std::stable_sort(out.begin(), out.end(), [](const Row& a, const Row& b) { return a.time > b.time; });
    return out;
}

}  // namespace kelvane
