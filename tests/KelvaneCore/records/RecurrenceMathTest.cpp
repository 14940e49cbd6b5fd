/*
 * Checks the calendar arithmetic behind recurring contracts: which charges fall into a period,
 * when a term ends after renewals, by when notice must be given, and what a set of contracts costs
 * per currency. Every test runs in the Berlin time zone with a settable clock, because charges are
 * cut at the term end as of that clock and not as of the period asked for. Term ends and
 * cancellation windows take their reference date as an argument instead. Several tests pin the
 * limits that stop a search, so that old start dates or huge intervals end with a defined result.
 */
#include "KelvaneCore/records/RecurrenceMath.h"

#include "tests/KelvaneCore/records/RecordZone.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kelvane;
using kelvane::testing::localDate;
using kelvane::testing::RecordZone;

namespace {

// Open-ended and without a price; tests add an end, a renewal or an amount afterwards.
KBRecurrence series(KBRhythm rhythm, std::int64_t every, Date start) {
    return KBRecurrence(rhythm, every, start, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt, KBNoticeTarget::anytime);
}

// Rhythm and start stay fixed because the term and notice tests vary only these four values. It
// calls localDate, so the test's time zone must already be set.
KBRecurrence contract(KBNoticeTarget target, std::optional<std::int64_t> noticeDays, std::optional<Date> endDate,
                      std::optional<std::int64_t> renewMonths) {
    return KBRecurrence(KBRhythm::monthly, 1, localDate(2024, 1, 1), endDate, renewMonths, std::nullopt, std::nullopt,
                        std::nullopt, noticeDays, target);
}

class RecurrenceMathTest : public ::testing::Test {
protected:
    // Must stay declared before the clock. Members are initialised in this order, and the clock's
    // start time is a local time that needs the Berlin zone in place.
    RecordZone zone{"Europe/Berlin"};
    ManualRecordClock clock{localDate(2025, 6, 1, 12)};
};

}  // namespace

TEST_F(RecurrenceMathTest, MonthlyFromThe31stClampsWithoutDrift) {
    // Each charge has to be counted from the start date, not from the charge before. Stepping from
    // 28 February would give 28 March and lose the 31st for good.
    auto r = series(KBRhythm::monthly, 1, localDate(2025, 1, 31, 8, 30));
    std::vector<Date> expected;
    for (auto [month, day] : std::vector<std::pair<int, int>>{{1, 31},
                                                              {2, 28},
                                                              {3, 31},
                                                              {4, 30},
                                                              {5, 31},
                                                              {6, 30},
                                                              {7, 31},
                                                              {8, 31},
                                                              {9, 30},
                                                              {10, 31},
                                                              {11, 30},
                                                              {12, 31}})
        expected.push_back(localDate(2025, month, day, 8, 30));
    EXPECT_EQ(RecurrenceMath::charges(r, localDate(2025, 1, 1), localDate(2026, 1, 1), clock), expected);
    // The given moment is itself a charge and is not returned, so the search is strictly after it.
    EXPECT_EQ(RecurrenceMath::nextCharge(r, localDate(2025, 2, 28, 8, 30), clock), localDate(2025, 3, 31, 8, 30));
}

TEST_F(RecurrenceMathTest, ChargesIncludeFromAndExcludeTo) {
    auto r = series(KBRhythm::weekly, 2, localDate(2025, 3, 3));
    // An empty period and a reversed one both give an empty list, not an error.
    EXPECT_TRUE(RecurrenceMath::charges(r, localDate(2025, 3, 3), localDate(2025, 3, 3), clock).empty());
    EXPECT_TRUE(RecurrenceMath::charges(r, localDate(2025, 4, 1), localDate(2025, 3, 1), clock).empty());
    EXPECT_EQ(RecurrenceMath::charges(r, localDate(2025, 3, 3), localDate(2025, 3, 31), clock),
              (std::vector<Date>{localDate(2025, 3, 3), localDate(2025, 3, 17)}));
    // 31 March is a charge, and the end of the period is excluded.
    EXPECT_EQ(RecurrenceMath::charges(r, localDate(2025, 3, 18), localDate(2025, 3, 31), clock), std::vector<Date>{});
    EXPECT_EQ(RecurrenceMath::nextCharge(r, localDate(2025, 3, 17), clock), localDate(2025, 3, 31));
    // Before the series begins, the next charge is the start date itself.
    EXPECT_EQ(RecurrenceMath::nextCharge(r, localDate(2025, 1, 1), clock), localDate(2025, 3, 3));
}

TEST_F(RecurrenceMathTest, DaysAreCalendarDaysAcrossDaylightSaving) {
    // The clocks go forward on 30 March 2025 in Berlin: the day is 23 hours long.
    auto r = series(KBRhythm::daily, 1, localDate(2025, 3, 29, 9));
    // Adding 24 hours to 9:00 on the 29th would land at 10:00 on the 30th. The charge must stay at
    // 9:00 local time.
    EXPECT_EQ(RecurrenceMath::charges(r, localDate(2025, 3, 29), localDate(2025, 3, 31), clock),
              (std::vector<Date>{localDate(2025, 3, 29, 9), localDate(2025, 3, 30, 9)}));
}

TEST_F(RecurrenceMathTest, ScanEndsAfterTenThousandCandidates) {
    const Date from = localDate(2025, 1, 1);
    // The start date is candidate 0, so 1 January 2025 would be candidate 10,000, one past the
    // last that is looked at. Starting a day later makes it candidate 9,999, which is still found,
    // and the scan ends right there; that is why only one charge comes back for a whole year.
    auto tooFar = series(KBRhythm::daily, 1, localDate(1997, 8, 16));  // 10,000 days before
    auto justReached = series(KBRhythm::daily, 1, localDate(1997, 8, 17));
    EXPECT_TRUE(RecurrenceMath::charges(tooFar, from, localDate(2026, 1, 1), clock).empty());
    EXPECT_EQ(RecurrenceMath::nextCharge(tooFar, from, clock), std::nullopt);
    EXPECT_EQ(RecurrenceMath::charges(justReached, from, localDate(2026, 1, 1), clock), std::vector<Date>{from});
}

TEST_F(RecurrenceMathTest, TermEndAsOfTheClockCutsCharges) {
    auto r = series(KBRhythm::monthly, 1, localDate(2025, 1, 31));
    const Date from = localDate(2025, 1, 1), to = localDate(2026, 1, 1);

    r.endDate = localDate(2025, 4, 30);  // a charge falls exactly on it
    EXPECT_EQ(RecurrenceMath::charges(r, from, to, clock).back(), localDate(2025, 4, 30));
    // The term end is inclusive: 31 January, 28 February, 31 March and 30 April make four charges.
    EXPECT_EQ(RecurrenceMath::charges(r, from, to, clock).size(), 4u);
    EXPECT_EQ(RecurrenceMath::nextCharge(r, localDate(2025, 4, 30), clock), std::nullopt);

    r.endDate = localDate(2025, 4, 29);  // one day before a charge
    EXPECT_EQ(RecurrenceMath::charges(r, from, to, clock).back(), localDate(2025, 3, 31));

    // Renewing monthly from 30 April: as of 1 June the term runs until 30 June, as of
    // 15 August until 30 August, whatever period is asked for.
    r.endDate = localDate(2025, 4, 30);
    r.autoRenewMonths = 1;
    // The clock stands at 1 June, so the end moves from 30 April to 30 May and then to 30 June,
    // and the charge on that day still counts.
    EXPECT_EQ(RecurrenceMath::charges(r, from, to, clock).back(), localDate(2025, 6, 30));
    clock.set(localDate(2025, 8, 15));
    // The term now ends on 30 August, one day before the charge of 31 August, so July's is the
    // last and nothing follows it.
    EXPECT_EQ(RecurrenceMath::charges(r, from, to, clock).back(), localDate(2025, 7, 31));
    EXPECT_EQ(RecurrenceMath::nextCharge(r, localDate(2025, 7, 31), clock), std::nullopt);
}

TEST_F(RecurrenceMathTest, StepsOutsideTheRangeStopTheScanAfterTheFirstCharge) {
    constexpr std::int64_t maxCount = std::numeric_limits<std::int64_t>::max();
    struct Case {
        KBRhythm rhythm;
        std::int64_t every;
    };
    // Some of these counts overflow 64 bits once turned into months, such as the quarterly one
    // times three. Others, such as 7e18 days for the weekly one, still fit but lie far outside any
    // usable date. Both kinds must stop the scan without wrapping round to a false date.
    for (auto c :
         {Case{KBRhythm::weekly, 1'000'000'000'000'000'000}, Case{KBRhythm::quarterly, maxCount / 2},
          Case{KBRhythm::monthly, maxCount}, Case{KBRhythm::daily, maxCount / 3}, Case{KBRhythm::yearly, 1'000'000}}) {
        SCOPED_TRACE(std::string(c.rhythm.rawValue()) + " every " + std::to_string(c.every));
        auto r = series(c.rhythm, c.every, localDate(2025, 1, 10));
        // The first charge needs no step, so it is still reported.
        EXPECT_EQ(RecurrenceMath::charges(r, localDate(2000, 1, 1), localDate(2200, 1, 1), clock),
                  std::vector<Date>{localDate(2025, 1, 10)});
        EXPECT_EQ(RecurrenceMath::nextCharge(r, localDate(2025, 1, 10), clock), std::nullopt);
    }
}

TEST_F(RecurrenceMathTest, TermEndWithRenewals) {
    auto r = contract(KBNoticeTarget::termEnd, std::nullopt, localDate(2025, 1, 31), 1);
    // Renewals build on the previous end, unlike charges: 31 January becomes 28 February, then 28
    // March and 28 April, the first end not before 15 April.
    EXPECT_EQ(RecurrenceMath::laufzeitEnde(r, localDate(2025, 4, 15)), localDate(2025, 4, 28));
    // A term ending on the very date asked for has not renewed yet.
    EXPECT_EQ(RecurrenceMath::laufzeitEnde(r, localDate(2025, 1, 31)), localDate(2025, 1, 31));
    // A renewal of zero months would never move the end forward, so it counts as no renewal.
    r.autoRenewMonths = 0;
    EXPECT_EQ(RecurrenceMath::laufzeitEnde(r, localDate(2025, 4, 15)), localDate(2025, 1, 31));
    r.autoRenewMonths.reset();
    EXPECT_EQ(RecurrenceMath::laufzeitEnde(r, localDate(2025, 4, 15)), localDate(2025, 1, 31));
    r.endDate.reset();
    EXPECT_EQ(RecurrenceMath::laufzeitEnde(r, localDate(2025, 4, 15)), std::nullopt);

    // 400 renewals at most: 31 Jan 2000 clamps to 29 Feb, then to 28 Feb 2001, and stays
    // on the 28th until May 2033, long before the date asked for.
    r.endDate = localDate(2000, 1, 31);
    r.autoRenewMonths = 1;
    EXPECT_EQ(RecurrenceMath::laufzeitEnde(r, localDate(2100, 1, 1)), localDate(2033, 5, 28));
    // A renewal the calendar cannot add leaves the last end.
    r.autoRenewMonths = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(RecurrenceMath::laufzeitEnde(r, localDate(2100, 1, 1)), localDate(2000, 1, 31));
}

TEST_F(RecurrenceMathTest, CancellationWindows) {
    using W = RecurrenceMath::CancellationWindow;
    // The time of day shows what is dropped: windows for anytime and month end start from
    // midnight, while a term end keeps the time stored in it, here 12:00.
    const Date afternoon = localDate(2025, 3, 10, 15, 30);
    const Date today = localDate(2025, 3, 10);
    struct Case {
        const char* name;
        KBRecurrence r;
        Date asOf;
        // Holds the last day for notice, the date the contract then ends, and the calendar days
        // from asOf to that last day, negative once it has passed. It is empty when there is no
        // window to report.
        std::optional<W> window;
    };
    // For 30 days to month end, 31 March would have needed notice by 1 March, already past on the
    // 10th, so 30 April is taken with notice by 31 March, 21 days ahead. For the renewing term, 2
    // October 2025 has passed by the 15th, so the window moves on a year; without renewal the
    // missed day stays, at -13.
    const Case cases[] = {
        {"anytime without days", contract(KBNoticeTarget::anytime, std::nullopt, std::nullopt, std::nullopt), afternoon,
         std::nullopt},
        {"anytime with 0 days", contract(KBNoticeTarget::anytime, 0, std::nullopt, std::nullopt), afternoon,
         std::nullopt},
        {"anytime with 14 days", contract(KBNoticeTarget::anytime, 14, std::nullopt, std::nullopt), afternoon,
         W{today, localDate(2025, 3, 24), 0}},
        {"anytime with negative days", contract(KBNoticeTarget::anytime, -3, std::nullopt, std::nullopt), afternoon,
         W{today, today, 0}},
        {"month end, 30 days", contract(KBNoticeTarget::monthEnd, 30, std::nullopt, std::nullopt), afternoon,
         W{localDate(2025, 3, 31), localDate(2025, 4, 30), 21}},
        {"month end, no days", contract(KBNoticeTarget::monthEnd, std::nullopt, std::nullopt, std::nullopt), afternoon,
         W{localDate(2025, 3, 31), localDate(2025, 3, 31), 21}},
        {"month end beyond 400 months", contract(KBNoticeTarget::monthEnd, 20'000, std::nullopt, std::nullopt),
         afternoon, std::nullopt},
        {"term end, renewing", contract(KBNoticeTarget::termEnd, 90, localDate(2025, 12, 31, 12), 12),
         localDate(2025, 10, 15, 18), W{localDate(2026, 10, 2, 12), localDate(2026, 12, 31, 12), 352}},
        {"term end, not renewing", contract(KBNoticeTarget::termEnd, 90, localDate(2025, 12, 31, 12), std::nullopt),
         localDate(2025, 10, 15, 18), W{localDate(2025, 10, 2, 12), localDate(2025, 12, 31, 12), -13}},
        {"term end unknown, no days", contract(KBNoticeTarget::termEnd, std::nullopt, std::nullopt, std::nullopt),
         afternoon, W{today, today, 0}},
        {"term end unknown, 30 days", contract(KBNoticeTarget::termEnd, 30, std::nullopt, std::nullopt), afternoon,
         W{today, localDate(2025, 4, 9), 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The search for a month end gives up after 400 months, and 20,000 days are roughly 657,
        // hence the empty window in that case.
        EXPECT_EQ(RecurrenceMath::cancellationWindow(c.r, c.asOf), c.window);
    }
}

TEST_F(RecurrenceMathTest, TotalsPerCurrency) {
    auto monthly = series(KBRhythm::monthly, 1, localDate(2025, 1, 15));
    monthly.amount = 10.00;
    auto yearly = series(KBRhythm::yearly, 1, localDate(2025, 1, 1));
    yearly.amount = 120.00;
    yearly.currency = "USD";
    // Has no amount, so it adds to the count of unpriced contracts and to none of the sums.
    auto unpriced = series(KBRhythm::weekly, 1, localDate(2025, 1, 1));

    auto totals = RecurrenceMath::totals({monthly, yearly, unpriced}, 60, localDate(2025, 3, 1), clock);
    // The monthly contract names no currency and is counted as EUR. The yearly 120 USD is spread
    // to 10 a month.
    EXPECT_EQ(totals.monthly, (std::map<std::string, double>{{"EUR", 10}, {"USD", 10}}));
    EXPECT_EQ(totals.yearly, (std::map<std::string, double>{{"EUR", 120}, {"USD", 120}}));
    EXPECT_EQ(totals.withoutAmount, 1);
    // 15 March and 15 April fall into the 60 days; the next yearly charge does not.
    EXPECT_EQ(totals.upcoming, (std::map<std::string, double>{{"EUR", 20}}));

    auto blank = monthly;
    blank.currency = "";
    // 15 March is a charge day for both contracts, so including the end of the period would show
    // up as an upcoming sum.
    totals = RecurrenceMath::totals({monthly, blank}, 0, localDate(2025, 3, 15), clock);
    EXPECT_EQ(totals.monthly, (std::map<std::string, double>{{"", 10}, {"EUR", 10}}));
    EXPECT_TRUE(totals.upcoming.empty());  // the horizon is asOf itself: an empty period
}
