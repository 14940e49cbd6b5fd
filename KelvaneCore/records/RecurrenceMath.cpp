/*
 * Charge dates are walked as start date plus k steps and cut off at the end of the term in force,
 * which itself moves on by renewals. Listing charges and finding the next one share that walk, and
 * the totals count the listed charges. The notice window is chosen by notice target and, for the
 * term end, starts from the same renewed end. The helpers borrow the ICU calendar their caller
 * made; a date that cannot be computed comes back as an empty optional and ends the walk or keeps
 * the last good value.
 */
#include "KelvaneCore/records/RecurrenceMath.h"

#include "KelvaneCore/records/CalendarArithmetic.h"

#include <algorithm>

namespace kelvane {

namespace {

// These limits bound the loops. 10,000 candidates of a daily rhythm reach about 27 years past the
// start date; after that the walk ends as if the series were over.
constexpr int maxCandidates = 10'000;
constexpr int maxRenewals = 400;
constexpr int maxMonths = 400;

using Arithmetic = CalendarArithmetic;

struct Step {
    UCalendarDateFields field;
    std::int64_t amount;
};

// Nothing when the step itself leaves the 64-bit range.
std::optional<Step> stepOf(const KBRecurrence& r) {
    // Decoding keeps a stored 0 or negative count. Without the floor, a step of 0 would repeat the
    // start date and the candidates would no longer ascend.
    const std::int64_t n = std::max<std::int64_t>(r.every, 1);
    std::int64_t scaled = 0;
    switch (r.rhythm) {
        case KBRhythm::daily: return Step{UCAL_DATE, n};
        case KBRhythm::weekly:
            if (__builtin_mul_overflow(n, std::int64_t(7), &scaled)) return std::nullopt;
            return Step{UCAL_DATE, scaled};
        case KBRhythm::monthly: return Step{UCAL_MONTH, n};
        // Quarters become months: every 2 quarters is a step of 6 months.
        case KBRhythm::quarterly:
            if (__builtin_mul_overflow(n, std::int64_t(3), &scaled)) return std::nullopt;
            return Step{UCAL_MONTH, scaled};
        case KBRhythm::yearly: return Step{UCAL_YEAR, n};
    }
    return std::nullopt;
}

// The charges before the term cut-off, walked in order; each candidate is one addition
// to the start date, so a series from the 31st never drifts to the 28th.
class Candidates {
public:
    // Keeps references to the recurrence and the calendar, so both must outlive this object.
    Candidates(const KBRecurrence& r, icu::Calendar& calendar, std::optional<Date> termEnd)
        : r_(r), calendar_(calendar), step_(stepOf(r)), termEnd_(termEnd) {}

    //! Candidate k; nothing when it cannot be computed or lies after the term end.
    std::optional<Date> at(int k) {
        std::optional<Date> candidate;
        // Needs no step, so the start date is a candidate even when the step overflowed.
        if (k == 0) {
            candidate = r_.startDate;
        } else {
            std::int64_t amount = 0;
            // Multiplying first and adding once keeps the day: monthly from 31 January gives the
            // last day of February for k = 1 and 31 March again for k = 2.
            if (!step_ || __builtin_mul_overflow(step_->amount, std::int64_t(k), &amount)) return std::nullopt;
            candidate = Arithmetic::add(calendar_, r_.startDate, step_->field, amount);
        }
        // The term end is inclusive: a charge at exactly that moment still counts.
        if (!candidate || (termEnd_ && *candidate > *termEnd_)) return std::nullopt;
        return candidate;
    }

private:
    const KBRecurrence& r_;
    icu::Calendar& calendar_;
    std::optional<Step> step_;
    std::optional<Date> termEnd_;
};

// The notice goes out today and takes effect `days` later, so no days are left to wait. If the
// addition fails, it takes effect today.
RecurrenceMath::CancellationWindow noticeSentToday(icu::Calendar& calendar, Date today, std::int64_t days) {
    auto effective = Arithmetic::add(calendar, today, UCAL_DATE, days);
    return {today, effective.value_or(today), 0};
}

// Tries month ends from the current month on and takes the first whose send-by day has not passed.
// With 30 days' notice on 10 March, 31 March would need sending by 1 March, so 30 April is taken:
// send by 31 March, 21 days left.
std::optional<RecurrenceMath::CancellationWindow> monthEndWindow(icu::Calendar& calendar, Date today,
                                                                 std::int64_t days) {
    auto firstOfMonth = Arithmetic::startOfMonth(calendar, today);
    if (!firstOfMonth) return std::nullopt;
    for (int i = 0; i < maxMonths; ++i) {
        // Counting from the first of the month avoids clamping, as each month has a first; the
        // last day is then the next first minus one day.
        auto first = Arithmetic::add(calendar, *firstOfMonth, UCAL_MONTH, i);
        auto next = first ? Arithmetic::add(calendar, *first, UCAL_MONTH, 1) : std::nullopt;
        auto last = next ? Arithmetic::add(calendar, *next, UCAL_DATE, -1) : std::nullopt;
        auto monthEnd = last ? Arithmetic::startOfDay(calendar, *last) : std::nullopt;
        auto sendBy = monthEnd ? Arithmetic::add(calendar, *monthEnd, UCAL_DATE, -days) : std::nullopt;
        if (!sendBy) return std::nullopt;
        if (*sendBy >= today) {
            auto left = Arithmetic::daysBetween(calendar, today, *sendBy);
            if (!left) return std::nullopt;
            return RecurrenceMath::CancellationWindow{*sendBy, *monthEnd, *left};
        }
    }
    return std::nullopt;
}

// With a term end of 31 December, 30 days' notice and a 12-month renewal, 10 December is past the
// send-by day of 1 December, so the window moves to the same dates a year later. Without renewal
// it stays put and the days left are negative, here -9. Without any term end the notice counts
// from today.
std::optional<RecurrenceMath::CancellationWindow> termEndWindow(const KBRecurrence& r, icu::Calendar& calendar,
                                                                Date today, Date asOf, std::int64_t days) {
    auto termEnd = RecurrenceMath::laufzeitEnde(r, asOf);
    if (!termEnd) return noticeSentToday(calendar, today, days);
    Date effectiveOn = *termEnd;
    auto sendBy = Arithmetic::add(calendar, effectiveOn, UCAL_DATE, -days);
    if (!sendBy) return std::nullopt;
    const std::int64_t renewal = r.autoRenewMonths.value_or(0);
    // The term end in force may lie ahead while its send-by day is already past, hence further
    // renewals here. A send-by moment later today is not before the start of today, so that day
    // still counts.
    for (int i = 0; i < maxRenewals && *sendBy < today && renewal >= 1; ++i) {
        auto nextEffective = Arithmetic::add(calendar, effectiveOn, UCAL_MONTH, renewal);
        auto nextSendBy = nextEffective ? Arithmetic::add(calendar, *nextEffective, UCAL_DATE, -days) : std::nullopt;
        // Both dates are replaced together or not at all, so the window keeps a matching pair.
        if (!nextSendBy) break;
        effectiveOn = *nextEffective;
        sendBy = nextSendBy;
    }
    auto left = Arithmetic::daysBetween(calendar, today, *sendBy);
    if (!left) return std::nullopt;
    return RecurrenceMath::CancellationWindow{*sendBy, effectiveOn, *left};
}

}  // namespace

std::unique_ptr<icu::GregorianCalendar> RecurrenceMath::calendar() {
    return CalendarArithmetic::gregorian();
}

std::vector<Date> RecurrenceMath::charges(const KBRecurrence& recurrence, Date from, Date to, RecordClock& clock) {
    std::vector<Date> result;
    if (from >= to) return result;
    auto cal = calendar();
    if (!cal) return result;
    // The cut-off follows the clock, not the requested period: charges after the term in force are
    // left out even where a renewal would follow.
    Candidates candidates(recurrence, *cal, laufzeitEnde(recurrence, clock.now()));
    for (int k = 0; k < maxCandidates; ++k) {
        auto candidate = candidates.at(k);
        // Candidates ascend, so the first one at or past `to` ends the walk; earlier ones before
        // `from` are merely skipped.
        if (!candidate || *candidate >= to) break;
        if (*candidate >= from) result.push_back(*candidate);
    }
    return result;
}

std::optional<Date> RecurrenceMath::nextCharge(const KBRecurrence& recurrence, Date after, RecordClock& clock) {
    auto cal = calendar();
    if (!cal) return std::nullopt;
    Candidates candidates(recurrence, *cal, laufzeitEnde(recurrence, clock.now()));
    for (int k = 0; k < maxCandidates; ++k) {
        auto candidate = candidates.at(k);
        // The term is over or the date cannot be computed; later candidates would fare no better.
        if (!candidate) return std::nullopt;
        if (*candidate > after) return candidate;
    }
    return std::nullopt;
}

// An end of 15 January 2024 renewing by 12 months, seen on 1 March 2025, passes 15 January 2025
// and stops at 15 January 2026. An end equal to `asOf` is still in force.
std::optional<Date> RecurrenceMath::laufzeitEnde(const KBRecurrence& recurrence, Date asOf) {
    if (!recurrence.endDate) return std::nullopt;
    // A renewal of less than one month would not move the end forward, so the term counts as
    // fixed.
    if (!recurrence.autoRenewMonths || *recurrence.autoRenewMonths < 1) return recurrence.endDate;
    Date end = *recurrence.endDate;
    auto cal = calendar();
    if (!cal) return end;
    // Each renewal adds to the previous end, so a clamp carries over (31 Jan → 28 Feb → 28 Mar).
    for (int i = 0; i < maxRenewals && end < asOf; ++i) {
        auto next = Arithmetic::add(*cal, end, UCAL_MONTH, *recurrence.autoRenewMonths);
        if (!next) break;
        end = *next;
    }
    return end;
}

std::optional<RecurrenceMath::CancellationWindow> RecurrenceMath::cancellationWindow(const KBRecurrence& recurrence,
                                                                                     Date asOf) {
    auto cal = calendar();
    if (!cal) return std::nullopt;
    auto today = Arithmetic::startOfDay(*cal, asOf);
    if (!today) return std::nullopt;
    // A missing or negative notice period counts as 0 days for the month end and the term end.
    const std::int64_t days = recurrence.noticeDays.value_or(0) >= 1 ? *recurrence.noticeDays : 0;
    switch (recurrence.noticeTarget) {
        case KBNoticeTarget::anytime:
            if (!recurrence.noticeDays || *recurrence.noticeDays == 0) return std::nullopt;
            return noticeSentToday(*cal, *today, days);
        case KBNoticeTarget::monthEnd: return monthEndWindow(*cal, *today, days);
        case KBNoticeTarget::termEnd: return termEndWindow(recurrence, *cal, *today, asOf, days);
    }
    return std::nullopt;
}

RecurrenceMath::Totals RecurrenceMath::totals(const std::vector<KBRecurrence>& recurrences, std::int64_t upcomingDays,
                                              Date asOf, RecordClock& clock) {
    Totals totals;
    std::optional<Date> horizon;
    if (auto cal = calendar()) horizon = Arithmetic::add(*cal, asOf, UCAL_DATE, upcomingDays);
    // Without a horizon the period is empty: nothing is upcoming, but the nominal sums are still
    // made.
    const Date end = horizon.value_or(asOf);
    for (const auto& r : recurrences) {
        if (!r.amount) {
            ++totals.withoutAmount;
            continue;
        }
        const std::string key = r.currency.value_or("EUR");
        // The same order of operations as the yearly cost of one recurrence.
        const double yearly = r.rhythm.perYear() / static_cast<double>(std::max<std::int64_t>(r.every, 1)) * *r.amount;
        // Nominal means that start and end dates play no part. An amount of 30 every 2 months
        // gives 12 / 2 * 30 = 180 a year and 15 a month.
        totals.yearly[key] += yearly;
        totals.monthly[key] += yearly / 12;
        const auto due = charges(r, asOf, end, clock);
        // A currency gets an upcoming entry only when a charge is due, while its yearly and
        // monthly entries exist regardless.
        if (!due.empty()) totals.upcoming[key] += *r.amount * static_cast<double>(due.size());
    }
    return totals;
}

}  // namespace kelvane
