/*
 * Holds the kind, day and advance days being edited, and converts between moments and local
 * calendar days. The constructor sets a date one month ahead; shown() then replaces the defaults
 * if a stored deadline was passed in. The setters emit changed() only when a value really differs.
 * save() and remove() call their service first and emit close() afterwards.
 */
#include "Kelvane/knowledge/ui/sheets/DocumentDeadlineSheetModel.h"
#include "Kelvane/ui/Plural.h"
#include "Kelvane/ui/ShownName.h"

#include <algorithm>
#include <ctime>

namespace kelvane {

namespace {

std::tm localParts(Date date) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return parts;
}

// The parts back to a moment, with the fraction of a second `date` had.
std::optional<Date> fromLocal(std::tm parts, Date date) {
    // With -1, mktime works out itself whether daylight saving holds on the new day. The flag
    // copied from the old date would shift the time of day by an hour when the move crosses a
    // clock change.
    parts.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&parts);
    // mktime reports failure as -1, so the caller falls back to the unmoved date.
    if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
    const auto fraction = date - std::chrono::system_clock::from_time_t(std::chrono::system_clock::to_time_t(date));
    return std::chrono::system_clock::from_time_t(seconds) + fraction;
}

}  // namespace

DocumentDeadlineSheetModel::DocumentDeadlineSheetModel(KBDocument document, std::optional<KBDeadline> initial,
                                                       Services services, QObject* parent)
    : QObject(parent), document_(std::move(document)), initial_(std::move(initial)), services_(std::move(services)) {
    // Reads the member, since the parameter `services` has already been moved from.
    date_ = oneMonthLater(services_.now ? services_.now() : std::chrono::system_clock::now());
}

Date DocumentDeadlineSheetModel::oneMonthLater(Date date) {
    const std::tm parts = localParts(date);
    // Starting at day 1 keeps addMonths from adjusting the day: 31 January 2025 gives 1 February,
    // then min(31, 28) gives 28 February.
    const QDate day(parts.tm_year + 1900, parts.tm_mon + 1, 1);
    const QDate next = day.addMonths(1);
    const int clamped = std::min(parts.tm_mday, next.daysInMonth());
    return onDay(date, QDate(next.year(), next.month(), clamped));
}

Date DocumentDeadlineSheetModel::onDay(Date date, QDate day) {
    // An invalid day leaves the moment as it was, so setDay() sees no move and emits nothing.
    if (!day.isValid()) return date;
    std::tm parts = localParts(date);
    parts.tm_year = day.year() - 1900;
    parts.tm_mon = day.month() - 1;
    parts.tm_mday = day.day();
    return fromLocal(parts, date).value_or(date);
}

QDate DocumentDeadlineSheetModel::localDay(Date date) {
    const std::tm parts = localParts(date);
    return QDate(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
}

QString DocumentDeadlineSheetModel::title() const {
    return tr("Deadline for \"%1\"").arg(shownName(document_.filename));
}

QString DocumentDeadlineSheetModel::leadDaysLabel() const {
    return pluralForm(leadDays_, tr("Remind %1 day in advance"), tr("Remind %1 days in advance")).arg(leadDays_);
}

void DocumentDeadlineSheetModel::shown() {
    if (!initial_) return;
    kind_ = initial_->kind;
    date_ = initial_->date;
    leadDays_ = std::clamp<std::int64_t>(initial_->leadDays, 0, largestLeadDays);
    Q_EMIT changed();
}

void DocumentDeadlineSheetModel::setKind(KBDeadline::Kind kind) {
    if (kind == kind_) return;
    kind_ = kind;
    Q_EMIT changed();
}

void DocumentDeadlineSheetModel::setDay(QDate day) {
    const Date moved = onDay(date_, day);
    if (moved == date_) return;
    date_ = moved;
    Q_EMIT changed();
}

void DocumentDeadlineSheetModel::setLeadDays(std::int64_t days) {
    days = std::clamp<std::int64_t>(days, 0, largestLeadDays);
    if (days == leadDays_) return;
    leadDays_ = days;
    Q_EMIT changed();
}

void DocumentDeadlineSheetModel::save() {
    if (isSaving_) return;
    // Set before the signal, so listeners already see the saving state; it stays set, which limits
    // a model to one save.
    isSaving_ = true;
    Q_EMIT changed();
    // The manager's call returns once the work is handed over; its failures go to lastError.
    if (services_.save) services_.save(document_, kind_, date_, leadDays_);
    Q_EMIT close();
}

void DocumentDeadlineSheetModel::remove() {
    if (!initial_) return;
    if (services_.remove) services_.remove(document_);
    Q_EMIT close();
}

}  // namespace kelvane
