/*
 * Pins the demo calendar to exact local times: a fixed now goes into Dates, and Fristen builds
 * deadlines and payment plans from those dates and the same now. Each test first sets a time zone
 * through a scoped object, then compares results with hand-written dates from local(). The first
 * two tests cover one sample day broadly. The later ones go after edges such as leap years, year
 * ends, clock changes and the hour a rent step takes effect.
 */
#include <gtest/gtest.h>

#include <set>

#include "content/demo/DemoDates.h"
#include "tests/content/demo/DemoTestSupport.h"

namespace kelvane::DemoContent {
namespace {

using demotest::local;
using demotest::ScopedZone;

TEST(DemoDates, ExampleColumnInVienna) {
    // Named, so it lives until the test body ends and covers both now and the expected values
    // built by local(). An unnamed temporary would already be gone at the semicolon.
    const ScopedZone zone("Europe/Vienna");
    const Date now = local(2025, 1, 31, 10);
    const Dates d(now);
    EXPECT_EQ(d.year, 2025);
    // Entries at 10:00 carry the hour of now, while those at 12:00 or 0:00 have a fixed hour.
    // schoolTest is 31 January plus 18 days, so 18 February. washerBought lies sixteen months
    // back, where 31 September doesn't exist, so 30 September is expected.
    const std::vector<std::pair<Date, Date>> rows = {
        {d.schoolTest, local(2025, 2, 18, 10)},
        {d.schoolReply, local(2025, 2, 6, 10)},
        {d.tournament, local(2025, 3, 5, 10)},
        {d.tournamentDeadline, local(2025, 2, 12, 10)},
        {d.camp, local(2025, 3, 24, 10)},
        {d.campDeadline, local(2025, 2, 9, 10)},
        {d.accidentStart, local(2023, 5, 1, 12)},
        {d.accidentDue, local(2025, 2, 26, 10)},
        {d.reportCard, local(2025, 7, 4, 12)},
        {d.contentsStart, local(2023, 7, 1, 0)},
        {d.contentsEnd, local(2025, 7, 1, 0)},
        {d.fridgeBought, local(2023, 5, 31, 10)},
        {d.fridgeWarranty, local(2028, 5, 31, 10)},
        {d.washerBought, local(2023, 9, 30, 10)},
        {d.washerWarranty, local(2025, 9, 30, 10)},
        {d.utilityDue, local(2025, 2, 17, 10)},
        {d.powerEnd, local(2026, 12, 31, 12)},
        {d.leaseStart, local(2022, 4, 1, 12)},
        {d.depositPaid, local(2022, 3, 20, 12)},
        {d.rentIndex, local(2025, 4, 1, 12)},
        {d.floorPlan, local(2022, 2, 14, 12)},
        {d.quoteValid, local(2025, 2, 24, 10)},
        {d.orderConfirmed, local(2025, 1, 22, 10)},
        {d.delivered, local(2025, 1, 27, 10)},
        {d.invoiceDue, local(2025, 2, 21, 10)},
        {d.supplierDue, local(2025, 2, 11, 10)},
        {d.supplierDiscount, local(2025, 2, 4, 10)},
        {d.maintenanceEnd, local(2025, 6, 30, 0)},
        {d.maintenanceCancelBy, local(2025, 3, 31, 0)},
        {d.taxAssessment, local(2025, 1, 19, 10)},
        {d.taxDue, local(2025, 3, 2, 10)},
        {d.quoteRevised, local(2025, 1, 29, 10)},
    };
    // A failed EXPECT_EQ doesn't end the loop, so one run reports each wrong date. The index is
    // the zero-based position in the table: row 13 is washerBought. Inserting a row shifts the
    // numbers after it.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].first, rows[i].second) << "row " << i;
}

TEST(DemoDates, DeadlinesAndPlansInVienna) {
    const ScopedZone zone("Europe/Vienna");
    const Date now = local(2025, 1, 31, 10);
    // Both arguments must come from the same now. The temporary Dates is destroyed at the end of
    // this statement, so the checks below rely on what f holds itself.
    const Fristen f(Dates(now), now);
    struct Row {
        // A reference into f, so f has to outlive the table.
        const DemoDeadline& deadline;
        Date date;
        bool reminder;
        int lead;
        bool hasPlan;
    };
    // A deadline need not equal the matching date in Dates. power is expected on 30 November 2026,
    // a month before powerEnd on 31 December, and maintenance on the cancel-by day, 31 March,
    // rather than the term end, 30 June. Entries sit two to a line, so row 7 is power.
    const std::vector<Row> rows = {
        {f.tournament, local(2025, 2, 12, 10), false, 2, false}, {f.camp, local(2025, 2, 9, 10), false, 2, false},
        {f.accident, local(2025, 2, 26, 10), false, 7, true},    {f.fridge, local(2028, 5, 31, 10), true, 30, false},
        {f.washer, local(2025, 9, 30, 10), true, 30, false},     {f.contents, local(2025, 7, 1, 0), false, 100, true},
        {f.utility, local(2025, 2, 17, 10), false, 3, false},    {f.power, local(2026, 11, 30, 12), true, 14, false},
        {f.lease, local(2025, 2, 1, 0), false, 0, true},         {f.quote, local(2025, 2, 24, 10), false, 3, false},
        {f.invoice, local(2025, 2, 21, 10), false, 0, false},    {f.supplier, local(2025, 2, 11, 10), false, 2, false},
        {f.maintenance, local(2025, 3, 31, 0), true, 14, true},  {f.tax, local(2025, 3, 2, 10), false, 5, false},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].deadline.date, rows[i].date) << "row " << i;
        EXPECT_EQ(rows[i].deadline.isReminder, rows[i].reminder) << "row " << i;
        EXPECT_EQ(rows[i].deadline.leadDays, rows[i].lead) << "row " << i;
        EXPECT_EQ(rows[i].deadline.payment.has_value(), rows[i].hasPlan) << "row " << i;
    }

    const DemoPayment accident{.rhythm = DemoPayment::Rhythm::yearly,
                               .firstPayment = local(2024, 2, 26, 10),
                               .amount = 214.8,
                               .termEnd = local(2025, 2, 26, 10),
                               .autoRenewMonths = 12,
                               .noticeDays = 30,
                               .noticeTarget = DemoPayment::NoticeTarget::termEnd};
    // An empty payment compares unequal to a value, so a missing plan shows up as a failed check
    // here.
    EXPECT_EQ(f.accident.payment, accident);
    const DemoPayment contents{.rhythm = DemoPayment::Rhythm::yearly,
                               .firstPayment = local(2023, 7, 1),
                               .amount = 148.2,
                               .termEnd = local(2025, 7, 1),
                               .autoRenewMonths = 12,
                               .noticeDays = 90,
                               .noticeTarget = DemoPayment::NoticeTarget::termEnd};
    EXPECT_EQ(f.contents.payment, contents);
    const DemoPayment lease{.rhythm = DemoPayment::Rhythm::monthly,
                            .firstPayment = local(2022, 4, 1, 12),
                            .amount = 945.0,
                            .amountSince = local(2022, 4, 1, 12),
                            .noticeDays = 90,
                            .noticeTarget = DemoPayment::NoticeTarget::monthEnd};
    EXPECT_EQ(f.lease.payment, lease);
    // The 91 notice days are the calendar days from 31 March to 30 June: 30 in April, 31 in May
    // and 30 in June.
    const DemoPayment maintenance{.rhythm = DemoPayment::Rhythm::monthly,
                                  .firstPayment = local(2023, 6, 30, 10),
                                  .amount = 340.0,
                                  .termEnd = local(2025, 6, 30),
                                  .autoRenewMonths = 12,
                                  .noticeDays = 91,
                                  .noticeTarget = DemoPayment::NoticeTarget::termEnd};
    EXPECT_EQ(f.maintenance.payment, maintenance);
}

TEST(DemoDates, LeapYearAndYearEnd) {
    const ScopedZone zone("Europe/Vienna");
    {
        // 3 February plus 26 days is 29 February in a leap year. The first payment a year earlier
        // has no such day and falls on 28 February 2023. The notice span is now 30 April to 31
        // July, 31 + 30 + 31 = 92 days.
        const Date now = local(2024, 2, 3, 8);
        const Dates d(now);
        EXPECT_EQ(d.accidentDue, local(2024, 2, 29, 8));
        const Fristen f(d, now);
        EXPECT_EQ(f.accident.payment->firstPayment, local(2023, 2, 28, 8));
        EXPECT_EQ(f.maintenance.payment->noticeDays, 92);
    }
    {
        // Day offsets roll into 2026, as does the lease date, the first of the next month. d.year
        // stays 2025, so reportCard remains on 4 July 2025 although that is already past.
        const Date now = local(2025, 12, 20, 9);
        const Dates d(now);
        EXPECT_EQ(d.year, 2025);
        EXPECT_EQ(d.schoolTest, local(2026, 1, 7, 9));
        EXPECT_EQ(d.reportCard, local(2025, 7, 4, 12));
        EXPECT_EQ(d.powerEnd, local(2026, 12, 31, 12));
        const Fristen f(d, now);
        EXPECT_EQ(f.power.date, local(2026, 11, 30, 12));
        EXPECT_EQ(f.lease.date, local(2026, 1, 1, 0));
        EXPECT_EQ(f.lease.payment->amount, 977.0);
        EXPECT_EQ(f.lease.payment->amountSince, local(2025, 4, 1, 12));
    }
}

TEST(DemoDates, RentSwitchesAtNoonOfTheIndexDay) {
    const ScopedZone zone("Europe/Vienna");
    // The new rent applies from 12:00 on 1 April inclusive: 11:59 still gives 945 with the 2022
    // start, and noon itself gives 977.
    const Date before = local(2025, 4, 1, 11, 59);
    const Fristen early(Dates(before), before);
    EXPECT_EQ(early.lease.payment->amount, 945.0);
    EXPECT_EQ(early.lease.payment->amountSince, local(2022, 4, 1, 12));
    const Date noon = local(2025, 4, 1, 12);
    const Fristen late(Dates(noon), noon);
    EXPECT_EQ(late.lease.payment->amount, 977.0);
    EXPECT_EQ(late.lease.payment->amountSince, noon);
}

TEST(DemoDates, DaysKeepTheClockAcrossDaylightSaving) {
    const ScopedZone zone("Europe/Vienna");
    const Dates d(local(2025, 3, 20, 10));
    EXPECT_EQ(d.schoolTest, local(2025, 4, 7, 10));
    // Clocks go forward on 30 March 2025, so these 18 calendar days last 431 hours, not 432.
    // Adding fixed 24-hour days would give 11:00 instead of 10:00.
    EXPECT_NE(d.schoolTest - local(2025, 3, 20, 10), std::chrono::hours(24 * 18));
}

TEST(DemoDates, YearIsTheLocalYear) {
    const ScopedZone zone("America/Los_Angeles");
    // In UTC this moment is already 07:30 on 1 January 2026, so a year taken from UTC would be
    // 2026 and push reportCard a year on.
    const Date now = local(2025, 12, 31, 23, 30);
    const Dates d(now);
    EXPECT_EQ(d.year, 2025);
    EXPECT_EQ(d.reportCard, local(2025, 7, 4, 12));
}

TEST(DemoDates, NoticeCountTakesEveryValueOverAYear) {
    const ScopedZone zone("Europe/Vienna");
    std::set<int> counts;
    for (int month = 1; month <= 12; ++month) {
        // The 15th exists in each month, so no input date overflows. The count adds up the third
        // to fifth months after now: November gives February to April, 28 + 31 + 30 = 89,
        // September gives 90, January 91 and February 92.
        const Date now = local(2025, month, 15, 10);
        const Fristen f(Dates(now), now);
        counts.insert(*f.maintenance.payment->noticeDays);
    }
    EXPECT_EQ(counts, (std::set<int>{89, 90, 91, 92}));
}

TEST(DemoDates, EndOfMonth) {
    const ScopedZone zone("Europe/Vienna");
    // The time of day is dropped, so neither 15:00 nor 23:59 shows in the result, and a date
    // already on the last day stays on it. The March case also crosses the clock change on the
    // 30th.
    EXPECT_EQ(endOfMonth(local(2024, 2, 10, 15)), local(2024, 2, 29));
    EXPECT_EQ(endOfMonth(local(2025, 12, 31, 23, 59)), local(2025, 12, 31));
    EXPECT_EQ(endOfMonth(local(2025, 3, 1)), local(2025, 3, 31));
}

}  // namespace
}  // namespace kelvane::DemoContent
