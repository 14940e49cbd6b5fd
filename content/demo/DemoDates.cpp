/*
 * Derives the dates of the demo documents from one moment, then builds the deadlines and payments
 * that go with them. Dates comes first and Fristen reads it, so both must be given the same moment
 * or the rent and the payment starts no longer fit the documents. Dates counted in days or months
 * keep the clock time of that moment, fixed ones lie at noon, and month starts and ends at
 * midnight. A relative step that fails falls back to the date it started from.
 */
#include "content/demo/DemoDates.h"

#include "content/demo/DemoCalendar.h"

namespace kelvane::DemoContent {
namespace {

Date clockTime() {
    return std::chrono::system_clock::now();
}

// A fixed date that cannot be formed takes the clock, not `now`.
Date fixedOrClock(const DemoCalendar& calendar, int year, int month, int day) {
    return calendar.fixed(year, month, day).value_or(clockTime());
}

}  // namespace

Date endOfMonth(Date date) {
    const DemoCalendar calendar;
    // Goes through the first of the next month, so month lengths and leap years need no table: 17
    // March gives 1 March, then 1 April, then 31 March at 00:00.
    const Date start = calendar.startOfMonth(date).value_or(date);
    const Date next = calendar.addingMonths(start, 1).value_or(start);
    return calendar.addingDays(next, -1).value_or(next);
}

Dates::Dates(Date now) {
    const DemoCalendar calendar;
    const auto days = [&](int n) { return calendar.addingDays(now, n).value_or(now); };
    const auto months = [&](int n) { return calendar.addingMonths(now, n).value_or(now); };

    // Must be set before the fixed dates below, which count from it.
    year = calendar.year(now).value_or(1970);
    schoolTest = days(18);
    schoolReply = days(6);
    tournament = days(33);
    tournamentDeadline = days(12);
    camp = days(52);
    campDeadline = days(9);
    accidentStart = fixedOrClock(calendar, year - 2, 5, 1);
    accidentDue = days(26);
    // Tied to the calendar year, so it can lie before or after the given moment.
    reportCard = fixedOrClock(calendar, year, 7, 4);
    // The start lies 18 months back on the first of its month and the end 24 months after that, so
    // the term is still running. From 15 June 2025 it goes from 1 December 2023 to 1 December
    // 2025.
    if (const auto back = calendar.addingMonths(now, -18)) {
        contentsStart = calendar.startOfMonth(*back).value_or(now);
    } else {
        contentsStart = calendar.startOfMonth(now).value_or(now);
    }
    contentsEnd = calendar.addingMonths(contentsStart, 24).value_or(contentsStart);
    // Purchase and warranty end are both counted from the same moment and so lie 60 months apart,
    // 20 back and 40 ahead; for the washer it is 16 and 8, which makes 24.
    fridgeBought = months(-20);
    fridgeWarranty = months(40);
    washerBought = months(-16);
    washerWarranty = months(8);
    utilityDue = days(17);
    powerEnd = fixedOrClock(calendar, year + 1, 12, 31);
    leaseStart = fixedOrClock(calendar, year - 3, 4, 1);
    // Floor plan, deposit and lease start share one year and follow each other: 14 February, 20
    // March, 1 April.
    depositPaid = fixedOrClock(calendar, year - 3, 3, 20);
    rentIndex = fixedOrClock(calendar, year, 4, 1);
    floorPlan = fixedOrClock(calendar, year - 3, 2, 14);
    quoteValid = days(24);
    // Negative steps lie in the past; the order is confirmed five days before the delivery.
    orderConfirmed = days(-9);
    delivered = days(-4);
    invoiceDue = days(21);
    supplierDue = days(11);
    supplierDiscount = days(4);
    maintenanceEnd = endOfMonth(months(5));
    // Both ends are taken from whole months, so the days between them vary. From 15 January the
    // contract ends on 30 June and the last day to cancel is 31 March, 91 days earlier.
    maintenanceCancelBy = endOfMonth(months(2));
    taxAssessment = days(-12);
    taxDue = days(30);
    quoteRevised = days(-2);
}

Fristen::Fristen(Dates d, Date now) {
    const DemoCalendar calendar;

    tournament = {.date = d.tournamentDeadline, .isReminder = false, .leadDays = 2};
    camp = {.date = d.campDeadline, .isReminder = false, .leadDays = 2};
    // The due date is also the end of the term, and the first yearly payment lies one year before
    // it.
    accident = {.date = d.accidentDue,
                .isReminder = false,
                .leadDays = 7,
                .payment = DemoPayment{.rhythm = DemoPayment::Rhythm::yearly,
                                       .firstPayment = calendar.addingYears(d.accidentDue, -1).value_or(d.accidentDue),
                                       .amount = 214.8,
                                       .termEnd = d.accidentDue,
                                       .autoRenewMonths = 12,
                                       .noticeDays = 30,
                                       .noticeTarget = DemoPayment::NoticeTarget::termEnd}};
    fridge = {.date = d.fridgeWarranty, .isReminder = true, .leadDays = 30};
    washer = {.date = d.washerWarranty, .isReminder = true, .leadDays = 30};
    // The lead of 100 days exceeds the 90 days of notice, so it starts ten days before notice has
    // to be given.
    contents = {.date = d.contentsEnd,
                .isReminder = false,
                .leadDays = 100,
                .payment = DemoPayment{.rhythm = DemoPayment::Rhythm::yearly,
                                       .firstPayment = d.contentsStart,
                                       .amount = 148.2,
                                       .termEnd = d.contentsEnd,
                                       .autoRenewMonths = 12,
                                       .noticeDays = 90,
                                       .noticeTarget = DemoPayment::NoticeTarget::termEnd}};
    utility = {.date = d.utilityDue, .isReminder = false, .leadDays = 3};
    // One month before 31 December is 30 November, because the calendar pins the day to the
    // shorter month.
    power = {.date = calendar.addingMonths(d.powerEnd, -1).value_or(d.powerEnd), .isReminder = true, .leadDays = 14};

    // The rent switches to the indexed amount at the adjustment moment itself.
    const bool indexed = d.rentIndex <= now;
    const Date monthStart = calendar.startOfMonth(now).value_or(now);
    // The next rent falls on the first of the following month, even when the given moment is
    // itself a first.
    lease = {.date = calendar.addingMonths(monthStart, 1).value_or(monthStart),
             .isReminder = false,
             .leadDays = 0,
             .payment = DemoPayment{.rhythm = DemoPayment::Rhythm::monthly,
                                    .firstPayment = d.leaseStart,
                                    .amount = indexed ? 977.0 : 945.0,
                                    .amountSince = indexed ? d.rentIndex : d.leaseStart,
                                    .noticeDays = 90,
                                    .noticeTarget = DemoPayment::NoticeTarget::monthEnd}};
    quote = {.date = d.quoteValid, .isReminder = false, .leadDays = 3};
    invoice = {.date = d.invoiceDue, .isReminder = false, .leadDays = 0};
    supplier = {.date = d.supplierDue, .isReminder = false, .leadDays = 2};
    // The deadline is the last day to cancel, not the end of the contract. The notice period is
    // measured between the two dates so that it leads back to exactly that day; 90 stands in if
    // the calendar fails.
    maintenance = {
        .date = d.maintenanceCancelBy,
        .isReminder = true,
        .leadDays = 14,
        .payment = DemoPayment{.rhythm = DemoPayment::Rhythm::monthly,
                               .firstPayment = calendar.addingMonths(now, -19).value_or(now),
                               .amount = 340.0,
                               .termEnd = d.maintenanceEnd,
                               .autoRenewMonths = 12,
                               .noticeDays = calendar.daysBetween(d.maintenanceCancelBy, d.maintenanceEnd).value_or(90),
                               .noticeTarget = DemoPayment::NoticeTarget::termEnd}};
    tax = {.date = d.taxDue, .isReminder = false, .leadDays = 5};
}

}  // namespace kelvane::DemoContent
