/*
 * Holds the behaviour of a recurrence value: how often it pays, what that costs per year and
 * month, equality with a matching hash, and JSON in both directions. Rhythm and notice target are
 * written by their raw names and read back by searching the same names. Writing goes through json,
 * reading from fromJSON to fromJSONValue, which gives either a complete value or nothing. A new
 * field has to be added to equality, hash, writing and reading alike.
 */
#include "KelvaneCore/records/KBRecurrence.h"
#include "KelvaneCore/services/Since2001.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace kelvane {

namespace {

// Integral values are written without a fraction part, as the platform's encoder does.
nlohmann::ordered_json number(double value) {
    // Below this bound, 2 to the power 53, a double holds whole numbers exactly, so the cast loses
    // nothing: 12.0 is written as 12, while 9.99 stays a fraction.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 9007199254740992.0)
        return static_cast<std::int64_t>(value);
    return value;
}

// Dates are written as seconds since 2001; a whole second gets no fraction part, because the count
// goes through number.
nlohmann::ordered_json dateNumber(Date date) {
    return number(secondsSince2001(date));
}

// Absent key and null both mean absent; `ok` turns false on a value of the wrong type.
const nlohmann::json* optionalMember(const nlohmann::json& object, const char* key) {
    // The pointer refers into `object` and is valid only as long as that is unchanged. Checking
    // the type is left to the caller.
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Accepts 3 and 3.0 as 3 and refuses 3.5, texts and Booleans. The unsigned test comes first
// because nlohmann's is_number_integer is also true for unsigned values, and one above the signed
// maximum would turn negative in the conversion.
std::optional<std::int64_t> asInteger(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        if (value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(value.get<std::uint64_t>());
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // A number written with a fraction part is still an integer when it has none.
        double d = value.get<double>();
        // The bound lies just below 2 to the power 63, so the cast cannot overflow; NaN and
        // infinity are refused before it.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// Takes whole and fractional numbers alike, but no number written as text.
std::optional<double> asDouble(const nlohmann::json& value) {
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

// Mixing in the shifted seed makes the result depend on the order of the calls, so equal values in
// two fields do not cancel out as with a plain XOR.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

// The list that fromRawValue searches. A rhythm missing here could be written by rawValue but not
// read back.
const std::array<KBRhythm, 5>& KBRhythm::allCases() {
    static const std::array<KBRhythm, 5> cases = {daily, weekly, monthly, quarterly, yearly};
    return cases;
}

std::optional<KBRhythm> KBRhythm::fromRawValue(std::string_view raw) {
    // The comparison is exact, so "weekly" is found and "Weekly" gives nothing.
    for (auto r : allCases())
        if (r.rawValue() == raw) return r;
    return std::nullopt;
}

// These names are the stored form in JSON; changing one makes values already written unreadable.
std::string_view KBRhythm::rawValue() const {
    switch (fall_) {
        case daily: return "daily";
        case weekly: return "weekly";
        case monthly: return "monthly";
        case quarterly: return "quarterly";
        case yearly: return "yearly";
    }
    return "monthly";
}

// Payments in an average year. The daily figure is the mean length of a Gregorian year in days,
// and the weekly one is that divided by 7: 365.2425 / 7 = 52.1775.
double KBRhythm::perYear() const {
    switch (fall_) {
        case daily: return 365.2425;
        case weekly: return 52.1775;
        case monthly: return 12;
        case quarterly: return 4;
        case yearly: return 1;
    }
    // Matches the fallback of rawValue, so a value outside the cases counts as monthly in both.
    return 12;
}

// As with the rhythms, a target has to be listed here to be readable from JSON.
const std::array<KBNoticeTarget, 3>& KBNoticeTarget::allCases() {
    static const std::array<KBNoticeTarget, 3> cases = {anytime, monthEnd, termEnd};
    return cases;
}

std::optional<KBNoticeTarget> KBNoticeTarget::fromRawValue(std::string_view raw) {
    for (auto t : allCases())
        if (t.rawValue() == raw) return t;
    return std::nullopt;
}

std::string_view KBNoticeTarget::rawValue() const {
    switch (fall_) {
        case anytime: return "anytime";
        case monthEnd: return "monthEnd";
        case termEnd: return "termEnd";
    }
    // A value outside the cases is written as "anytime".
    return "anytime";
}

// Raises `every` to at least 1, so 0 or -2 becomes 1; the other values are taken as given.
KBRecurrence::KBRecurrence(KBRhythm rhythm_, std::int64_t every_, Date startDate_, std::optional<Date> endDate_,
                           std::optional<std::int64_t> autoRenewMonths_, std::optional<double> amount_,
                           std::optional<std::string> currency_, std::optional<Date> amountSince_,
                           std::optional<std::int64_t> noticeDays_, KBNoticeTarget noticeTarget_)
    : rhythm(rhythm_),
      every(every_ < 1 ? 1 : every_),
      startDate(startDate_),
      endDate(endDate_),
      autoRenewMonths(autoRenewMonths_),
      amount(amount_),
      currency(std::move(currency_)),
      amountSince(amountSince_),
      noticeDays(noticeDays_),
      noticeTarget(noticeTarget_) {}

// Compares the stored values exactly, without tolerance for amounts or dates. hashValue covers the
// same fields, which keeps equal values on equal hashes.
bool KBRecurrence::operator==(const KBRecurrence& o) const {
    return rhythm == o.rhythm && every == o.every && startDate == o.startDate && endDate == o.endDate &&
           autoRenewMonths == o.autoRenewMonths && amount == o.amount && currency == o.currency &&
           amountSince == o.amountSince && noticeDays == o.noticeDays && noticeTarget == o.noticeTarget;
}

std::size_t KBRecurrence::hashValue() const {
    std::size_t seed = 0;
    auto optionalHash = [](const auto& value, auto hasher) -> std::size_t {
        // An absent value gives 0, while a present one whose hash is 0 gives 1, so the two stay
        // apart.
        return value ? hasher(*value) * 31 + 1 : 0;
    };
    auto dateHash = [](Date d) { return std::hash<long long>()(d.time_since_epoch().count()); };
    combine(seed, std::hash<int>()(rhythm));
    combine(seed, std::hash<std::int64_t>()(every));
    combine(seed, dateHash(startDate));
    combine(seed, optionalHash(endDate, dateHash));
    combine(seed, optionalHash(autoRenewMonths, std::hash<std::int64_t>()));
    // +0.0 and -0.0 are equal, so they must hash alike.
    combine(seed, optionalHash(amount, [](double d) { return std::hash<double>()(d == 0.0 ? 0.0 : d); }));
    combine(seed, optionalHash(currency, std::hash<std::string>()));
    combine(seed, optionalHash(amountSince, dateHash));
    combine(seed, optionalHash(noticeDays, std::hash<std::int64_t>()));
    combine(seed, std::hash<int>()(noticeTarget));
    return seed;
}

// Monthly with `every` 3 gives 12 / 3 = 4 payments a year.
double KBRecurrence::paymentsPerYear() const {
    // Checked again because `every` can be set without the constructor, as fromJSONValue does; a 0
    // would otherwise divide by zero.
    double n = static_cast<double>(every < 1 ? 1 : every);
    return rhythm.perYear() / n;
}

// Nothing without an amount, which differs from a cost of 0. An amount of 30 paid quarterly costs
// 4 * 30 = 120.
std::optional<double> KBRecurrence::yearlyCost() const {
    if (!amount) return std::nullopt;
    return paymentsPerYear() * *amount;
}

std::optional<double> KBRecurrence::monthlyCost() const {
    if (!amount) return std::nullopt;
    // A twelfth of the yearly cost, not the payment of one month: 30 paid quarterly gives 10.
    return paymentsPerYear() * *amount / 12;
}

// The ordered JSON type keeps the keys in the order set here. Absent optionals get no key at all,
// which fromJSONValue reads back as absent.
nlohmann::ordered_json KBRecurrence::json() const {
    nlohmann::ordered_json j;
    j["rhythm"] = std::string(rhythm.rawValue());
    j["every"] = every;
    j["startDate"] = dateNumber(startDate);
    if (endDate) j["endDate"] = dateNumber(*endDate);
    if (autoRenewMonths) j["autoRenewMonths"] = *autoRenewMonths;
    if (amount) j["amount"] = number(*amount);
    if (currency) j["currency"] = *currency;
    if (amountSince) j["amountSince"] = dateNumber(*amountSince);
    if (noticeDays) j["noticeDays"] = *noticeDays;
    j["noticeTarget"] = std::string(noticeTarget.rawValue());
    return j;
}

// The check sits here and not in json, whose result would dump an amount that is not finite as
// null and so read back as absent.
std::optional<std::string> KBRecurrence::jsonString() const {
    // JSON has no NaN or infinity; the platform's encoder fails on them too.
    if (amount && !std::isfinite(*amount)) return std::nullopt;
    return json().dump();
}

// Needs four keys: rhythm, every, startDate and noticeTarget. The others may be missing or null.
// One present with the wrong type makes the whole value fail instead of being dropped, and unknown
// keys are ignored.
std::optional<KBRecurrence> KBRecurrence::fromJSONValue(const nlohmann::json& j) {
    if (!j.is_object()) return std::nullopt;
    auto rhythmIt = j.find("rhythm");
    auto everyIt = j.find("every");
    auto startIt = j.find("startDate");
    auto targetIt = j.find("noticeTarget");
    if (rhythmIt == j.end() || everyIt == j.end() || startIt == j.end() || targetIt == j.end()) return std::nullopt;
    if (!rhythmIt->is_string() || !targetIt->is_string()) return std::nullopt;
    auto rhythm = KBRhythm::fromRawValue(rhythmIt->get_ref<const std::string&>());
    auto target = KBNoticeTarget::fromRawValue(targetIt->get_ref<const std::string&>());
    auto every = asInteger(*everyIt);
    auto startSeconds = asDouble(*startIt);
    // Both a start that is not a number and one that dateFrom2001 refuses end up as nothing, and
    // the check below covers them together.
    auto start = startSeconds ? dateFrom2001(*startSeconds) : std::nullopt;
    if (!rhythm || !target || !every || !start) return std::nullopt;

    KBRecurrence r;
    r.rhythm = *rhythm;
    // Stored as read, without the constructor's minimum of 1, so json writes the same number back.
    r.every = *every;
    r.startDate = *start;
    r.noticeTarget = *target;
    if (auto v = optionalMember(j, "endDate")) {
        auto d = asDouble(*v);
        r.endDate = d ? dateFrom2001(*d) : std::nullopt;
        // An end date that cannot be read must not pass for none, since that would turn a limited
        // term into an open one.
        if (!r.endDate) return std::nullopt;
    }
    if (auto v = optionalMember(j, "autoRenewMonths")) {
        auto n = asInteger(*v);
        if (!n) return std::nullopt;
        r.autoRenewMonths = *n;
    }
    if (auto v = optionalMember(j, "amount")) {
        auto d = asDouble(*v);
        if (!d) return std::nullopt;
        r.amount = *d;
    }
    if (auto v = optionalMember(j, "currency")) {
        if (!v->is_string()) return std::nullopt;
        r.currency = v->get<std::string>();
    }
    if (auto v = optionalMember(j, "amountSince")) {
        auto d = asDouble(*v);
        r.amountSince = d ? dateFrom2001(*d) : std::nullopt;
        if (!r.amountSince) return std::nullopt;
    }
    if (auto v = optionalMember(j, "noticeDays")) {
        auto n = asInteger(*v);
        if (!n) return std::nullopt;
        r.noticeDays = *n;
    }
    return r;
}

std::optional<KBRecurrence> KBRecurrence::fromJSON(std::string_view text) {
    // The false turns exceptions off, so malformed or empty text gives a discarded value instead
    // of throwing.
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) return std::nullopt;
    return fromJSONValue(j);
}

}  // namespace kelvane
