// What the Requests tab shows of the recorded API requests, without Qt: the period filter
// on a given clock and calendar, the endpoint, error and text filters, the rows with the
// requests of one session grouped into a thread, and the texts of their cells.
#pragma once

#include "KelvaneCore/services/Foundation.h"
#include "KelvaneCore/store/KBRecords.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct APIRequestsRules {
    //! The period filter, in the order of the toolbar's picker.
    enum class Period { today, week, month, all };
    static const std::vector<Period>& periods();
    static std::string_view rawValue(Period period);
    static std::optional<Period> period(std::string_view rawValue);
    static std::string title(Period period);
    //! The earliest creation time kept: the start of today, now minus 7 or 30 calendar days,
    //! none for `all`. `timeZoneId` empty: the user's zone; `locale` empty: the user's calendar.
    static std::optional<Date> start(Period period, Date now, const std::string& timeZoneId = {},
                                     const std::string& locale = {});

    //! One line of the table: a request, or a thread of one session's requests.
    struct Row {
        std::string id;
        Date time;
        std::string thread;
        std::string endpoint;
        std::string model;
        std::string question;
        std::string answer;
        std::string duration;
        std::string tokens;
        std::string cost;
        std::string hits;
        std::optional<std::int64_t> status;
        std::optional<APIRequestRecord> record;
        std::optional<std::vector<Row>> children;
        bool operator==(const Row&) const = default;
    };

    struct Filter {
        std::string search;
        std::string endpoint = "all";
        Period period = Period::all;
        bool errorsOnly = false;
    };

    static constexpr std::string_view threadPrefix = "thread:";
    static constexpr std::int64_t listLimit = 5000;
    static constexpr std::string_view abortedText =
        "Aborted \u2013 the app was quit while the answer was being written.";

    //! The endpoints with a name of their own; "document" stands for every other one.
    static const std::set<std::string, std::less<>>& benanntePfade();
    //! Status 1, or at least 400 and not 499.
    static bool isError(std::int64_t status);
    //! A stopped request (499) that its client stopped by closing the connection, not the user.
    static bool leftByClient(const APIRequestRecord& record);
    //! Whether recording is on for the tab: the all-stores switch for "all-projects", else the
    //! store's own switch, on for a store not in the list.
    static bool aufzeichnung(const std::string& projectId, bool allStoresEnabled,
                             const std::vector<KBProject>& projects);
    //! The sentence under a recording switch whose change was not stored (the Requests tab's
    //! and the store editor's), `error` the reason.
    static std::string recordingNotSwitched(const std::string& error);
    //! The records passing every filter, in their order. `now` anchors the period.
    static std::vector<APIRequestRecord> filtered(const std::vector<APIRequestRecord>& records, const Filter& filter,
                                                  Date now, const std::string& timeZoneId = {},
                                                  const std::string& locale = {});
    //! The table's rows, threads of two or more requests per session when grouping, newest first.
    static std::vector<Row> rows(const std::vector<APIRequestRecord>& filtered, bool groupBySession,
                                 const std::string& locale = {});
    static Row row(const APIRequestRecord& record, const std::string& locale = {});
    //! The first 640 characters on one line, cut to 160 plus "…".
    static std::string singleLine(std::string_view text);
    //! "$1.23" in the user's locale (2 to 5 fraction digits); empty when ICU gives nothing.
    static std::string betrag(double usd, const std::string& locale = {});
    //! "2.3 s", with " (waited 1.2 s)" from 100 ms of queue time on.
    static std::string duration(std::int64_t durationMs, std::optional<std::int64_t> queueMs);
    static std::string tokens(std::optional<std::int64_t> sent, std::optional<std::int64_t> received);
};

}  // namespace kelvane
