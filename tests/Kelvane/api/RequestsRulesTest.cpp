// The Requests tab's rules: filters on a fixed clock and zone, threads, row texts and the
// cost format.
#include "Kelvane/api/APIRequestsRules.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using Rules = APIRequestsRules;
using namespace std::chrono_literals;

// 2026-03-10 12:00:00 UTC, 13:00 in Berlin.
const Date noon = Date(std::chrono::seconds(1'773'144'000));
// Periods are counted in this zone's calendar, so the filter and start tests pass it with the
// fixed clock and never depend on the machine's own settings.
const std::string zone = "Europe/Berlin";

// The defaults describe a successful /ask at noon. Session, client, system, answer and costs stay
// as the record type initialises them, so a test sets just the fields its rule looks at.
APIRequestRecord record(std::string id, std::string endpoint = "/ask", std::int64_t status = 200, Date at = noon) {
    APIRequestRecord r;
    r.id = std::move(id);
    r.projectId = "p";
    r.endpoint = std::move(endpoint);
    r.question = "question";
    r.status = status;
    r.createdAt = at;
    return r;
}

// Comparing id lists checks membership and order in one expectation, and a failure prints readable
// names.
std::vector<std::string> ids(const std::vector<APIRequestRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.id);
    return out;
}

std::vector<std::string> ids(const std::vector<Rules::Row>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
}

Rules::Filter searching(std::string text) {
    Rules::Filter f;
    f.search = std::move(text);
    return f;
}
// The value is either a path that must match exactly or the group name "document", which the cases
// below expect to keep both /web/ask and /process.
Rules::Filter at(std::string endpoint) {
    Rules::Filter f;
    f.endpoint = std::move(endpoint);
    return f;
}
Rules::Filter errorsOnly() {
    Rules::Filter f;
    f.errorsOnly = true;
    return f;
}
Rules::Filter during(Rules::Period period) {
    Rules::Filter f;
    f.period = period;
    return f;
}

TEST(RequestsRulesTest, FiltersKeepWhatTheyShould) {
    // The first three records carry the search word in a different field each and in different
    // case: "TAX", "tax-run" and "Taxi". The plain record has it nowhere, so a search for it must
    // drop that one.
    auto system = record("system");
    system.system = "You answer TAX questions";
    auto session = record("session");
    session.session = "tax-run";
    auto client = record("client");
    client.client = "Taxi";
    auto plain = record("plain");
    const std::vector<APIRequestRecord> texts{system, session, client, plain};

    const std::vector<APIRequestRecord> endpoints{record("web", "/web/ask"), record("process", "/process"),
                                                  record("ask", "/ask"), record("summarize", "/summarize"),
                                                  record("chat", "/v1/chat/completions")};
    std::vector<APIRequestRecord> statuses;
    // The statuses sit on the edges of what counts as an error: 1, 400, 404 and 500 do, while 0,
    // 200 and 499 do not. A bare check for 400 and above would wrongly keep 499 and lose 1.
    for (std::int64_t s : {0, 1, 200, 400, 404, 499, 500}) statuses.push_back(record(std::to_string(s), "/ask", s));

    // Midnight in Berlin of 2026-03-10 is 23:00 UTC of the day before.
    const Date midnight = Date(std::chrono::seconds(1'773'097'200));
    // Each pair straddles a limit by one second. The limits themselves are inside: "midnight"
    // still belongs to today, and a record exactly seven days old still belongs to the week.
    const std::vector<APIRequestRecord> times{record("midnight", "/ask", 200, midnight),
                                              record("late", "/ask", 200, midnight - 1s),
                                              record("week", "/ask", 200, noon - std::chrono::days(7)),
                                              record("older", "/ask", 200, noon - std::chrono::days(7) - 1s)};

    struct Case {
        const char* name;
        std::vector<APIRequestRecord> records;
        Rules::Filter filter;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases{
        {"search trimmed, any case", texts, searching(" TAX \n"), {"system", "session", "client"}},
        {"search of spaces keeps all", texts, searching("   "), {"system", "session", "client", "plain"}},
        {"search finds nothing", texts, searching("nowhere"), {}},
        {"document endpoints", endpoints, at("document"), {"web", "process"}},
        {"exact endpoint", endpoints, at("/ask"), {"ask"}},
        {"all endpoints", endpoints, Rules::Filter(), {"web", "process", "ask", "summarize", "chat"}},
        {"errors only", statuses, errorsOnly(), {"1", "400", "404", "500"}},
        {"today", times, during(Rules::Period::today), {"midnight"}},
        {"last 7 days", times, during(Rules::Period::week), {"midnight", "late", "week"}},
        {"all times", times, during(Rules::Period::all), {"midnight", "late", "week", "older"}},
    };
    // The expected ids are compared in sequence, so filtering must also keep the order of the
    // input. The case name is printed on failure because all cases share this one line.
    for (const auto& c : cases) EXPECT_EQ(ids(Rules::filtered(c.records, c.filter, noon, zone)), c.kept) << c.name;
}

TEST(RequestsRulesTest, PeriodsByRawValueAndStart) {
    // An unknown raw value gives no period rather than a default one, and the period "all" has no
    // start at all.
    EXPECT_EQ(Rules::period("week"), Rules::Period::week);
    EXPECT_EQ(Rules::period("year"), std::nullopt);
    EXPECT_EQ(Rules::start(Rules::Period::all, noon, zone), std::nullopt);
    // From 10 March back to 8 February Berlin stays on winter time, so 30 calendar days are
    // exactly 30 times 24 hours here.
    EXPECT_EQ(Rules::start(Rules::Period::month, noon, zone), noon - std::chrono::days(30));
    // Across the change to summer time a calendar day is 23 hours.
    const Date afterSwitch = Date(std::chrono::seconds(1'774'872'000));  // 2026-03-30 12:00 UTC
    // 30 March 12:00 UTC is 14:00 in Berlin. Seven calendar days earlier, 14:00 there is 13:00
    // UTC, so the start lies 167 hours back and not 168.
    EXPECT_EQ(Rules::start(Rules::Period::week, afterSwitch, zone), afterSwitch - std::chrono::days(7) + 1h);
}

TEST(RequestsRulesTest, RowTexts) {
    // Status 0 blanks the texts even though a duration and a cost are set, so the row must look at
    // the status before it formats any value.
    auto running = record("running", "/ask", 0);
    running.durationMs = 5;
    running.costUSD = 1;
    auto aborted = record("aborted", "/ask", 1);
    // With status 1 the partial answer gives way to the fixed aborted text.
    aborted.answer = "partial";
    auto waited = record("waited");
    waited.durationMs = 2300;
    // 100 ms is the shortest wait that is shown, as "waited 0.1 s"; the 99 ms of the next record
    // leaves the duration text without it.
    waited.queueMs = 100;
    waited.tokensIn = 12;
    waited.hits = 3;
    waited.costUSD = 0.01234;
    waited.answer = "two\nlines";
    auto short_wait = record("short");
    short_wait.durationMs = 2300;
    short_wait.queueMs = 99;
    // A cost of zero is a known cost and reads "$0.00", while the aborted record, which has none,
    // shows an empty text.
    short_wait.costUSD = 0;
    short_wait.client = "curl";

    struct Case {
        APIRequestRecord record;
        std::string duration, tokens, cost, hits, answer, thread;
    };
    const std::vector<Case> cases{
        {running, "", "", "", "", "", ""},
        {aborted, "0.0 s", "\u2013/\u2013", "", "", std::string(Rules::abortedText), ""},
        {waited, "2.3 s (waited 0.1 s)", "12/\u2013", "$0.01234", "3", "two lines", ""},
        {short_wait, "2.3 s", "\u2013/\u2013", "$0.00", "", "", "curl"},
    };
    for (const auto& c : cases) {
        const auto row = Rules::row(c.record, "en_US");
        SCOPED_TRACE(c.record.id);
        EXPECT_EQ(row.duration, c.duration);
        EXPECT_EQ(row.tokens, c.tokens);
        EXPECT_EQ(row.cost, c.cost);
        EXPECT_EQ(row.hits, c.hits);
        EXPECT_EQ(row.answer, c.answer);
        EXPECT_EQ(row.thread, c.thread);
        EXPECT_EQ(row.status, c.record.status);
        // Children exist on thread rows only; a row made from a single record has none, not an
        // empty list.
        EXPECT_FALSE(row.children);
    }
}

TEST(RequestsRulesTest, ShorteningToOneLine) {
    std::string longLines;
    for (int i = 0; i < 20; ++i) longLines += "0123456789\n";  // 220 characters
    // The cut after 160 characters falls inside the fifteenth line: 14 lines of 11 characters make
    // 154, and 6 digits follow. The ellipsis comes on top of the 160.
    std::string expected = longLines.substr(0, 160);
    std::replace(expected.begin(), expected.end(), '\n', ' ');
    EXPECT_EQ(Rules::singleLine(longLines), expected + "\u2026");
    // A text of exactly 160 characters is not shortened and gets no ellipsis.
    EXPECT_EQ(Rules::singleLine(std::string(160, 'a')), std::string(160, 'a'));
    // Characters, not bytes: 161 umlauts are cut to 160 of them.
    std::string umlauts;
    for (int i = 0; i < 161; ++i) umlauts += "\u00E4";
    // Each umlaut takes two bytes in UTF-8, so 160 of them are the first 320 bytes. Cutting at 160
    // bytes would keep only 80.
    EXPECT_EQ(Rules::singleLine(umlauts), umlauts.substr(0, 320) + "\u2026");
}

TEST(RequestsRulesTest, ThreadsGroupASessionNewestFirst) {
    // This local name hides the endpoint filter helper of the same name within this test.
    auto at = [](int minutes) { return noon + std::chrono::minutes(minutes); };
    std::vector<APIRequestRecord> records;
    auto add = [&](std::string id, std::optional<std::string> session, int minute, std::int64_t status,
                   std::optional<std::string> answer = std::nullopt, std::optional<double> cost = std::nullopt) {
        auto r = record(std::move(id), "/ask", status, at(minute));
        r.session = std::move(session);
        r.answer = std::move(answer);
        r.costUSD = cost;
        records.push_back(r);
    };
    // Newest first, as the store lists them.
    add("a3", "a", 9, 500, "bad\ngateway", 0.5);
    add("n1", std::nullopt, 8, 200);
    add("a2", "a", 7, 404, "missing");
    add("e1", "", 6, 200);
    add("b1", "b", 5, 200);
    add("a1", "a", 4, 200, "fine", 0.25);
    add("e2", "", 3, 200);

    const auto grouped = Rules::rows(records, true, "en_US");
    // A thread stands where its newest request stood: "a" at minute 9, the empty session at 6.
    // Session "b" has a single request and stays a plain row under its own id, without the
    // "thread:" prefix.
    EXPECT_EQ(ids(grouped), (std::vector<std::string>{"thread:a", "n1", "thread:", "b1"}));
    const auto& thread = grouped[0];
    EXPECT_EQ(thread.time, at(9));
    EXPECT_EQ(thread.question, "3 requests");
    // The count covers the 500 and the 404, and the text is that of the newer one, put on one
    // line.
    EXPECT_EQ(thread.answer, "2 errors: bad gateway");
    EXPECT_EQ(thread.status, 500);
    // The sum is 0.5 plus 0.25; the request without a cost is skipped and does not blank the
    // total.
    EXPECT_EQ(thread.cost, "$0.75");
    EXPECT_FALSE(thread.record);
    ASSERT_TRUE(thread.children);
    EXPECT_EQ(ids(*thread.children), (std::vector<std::string>{"a3", "a2", "a1"}));
    // An empty session is a session of its own; a thread without errors or costs says nothing.
    EXPECT_EQ(grouped[2].answer, "");
    // Both requests of this thread ended with 200, yet the thread row carries no status, since it
    // reports errors only.
    EXPECT_EQ(grouped[2].status, std::nullopt);
    EXPECT_EQ(grouped[2].cost, "");
    // A thread with one error says one error.
    std::vector<APIRequestRecord> once{record("o1", "/ask", 500, noon), record("o2", "/ask", 200, noon)};
    for (auto& r : once) r.session = "o";
    once[0].answer = "timeout";
    EXPECT_EQ(Rules::rows(once, true).front().answer, "1 error: timeout");

    // Without grouping, sessions are ignored and every record becomes one row in the given order.
    EXPECT_EQ(ids(Rules::rows(records, false)), ids(records));

    // Equal times keep the order of threads before plain rows.
    std::vector<APIRequestRecord> ties{record("x1", "/ask", 200, noon), record("s1", "/ask", 200, noon),
                                       record("s2", "/ask", 200, noon)};
    ties[1].session = "s";
    ties[2].session = "s";
    // The plain record comes first in the input and all three times are equal, so sorting by time
    // alone could leave "x1" in front.
    EXPECT_EQ(ids(Rules::rows(ties, true)), (std::vector<std::string>{"thread:s", "x1"}));
}

TEST(RequestsRulesTest, RecordingFollowsTheRightSwitch) {
    KBProject off;
    off.id = "off";
    off.apiLogEnabled = false;
    const std::vector<KBProject> projects{off};
    // A project's own switch wins over the flag passed in. An id not in the list counts as
    // recorded even when the flag is off, and "all-projects" follows the flag alone.
    EXPECT_FALSE(Rules::aufzeichnung("off", true, projects));
    EXPECT_TRUE(Rules::aufzeichnung("missing", false, projects));
    EXPECT_FALSE(Rules::aufzeichnung("all-projects", false, projects));
    EXPECT_TRUE(Rules::aufzeichnung("all-projects", true, projects));
}

TEST(RequestsRulesTest, CostFollowsTheLocale) {
    EXPECT_EQ(Rules::betrag(1234.5, "en_US"), "$1,234.50");
    // Tiny amounts round down to "$0.00", although the row test shows that 0.01234 keeps its five
    // decimals.
    EXPECT_EQ(Rules::betrag(0.000001, "en_US"), "$0.00");
    // German puts the sign last, after a no-break space, and uses a decimal comma.
    EXPECT_EQ(Rules::betrag(1.5, "de_DE"), "1,50\u00A0$");
}

}  // namespace
}  // namespace kelvane
