// The recurrence of a deadline: the rhythm of a recurring payment or contract term, its
// amount, the end of the current term with automatic renewal, and the notice period.
// Stored as JSON in the deadline row and carried inside cloud payloads; the JSON is the
// platform encoder's default form (field names as keys in field order, dates as seconds
// since 2001-01-01 00:00:00 UTC, absent optionals left out).
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelvane {

//! The period unit of the charges.
class KBRhythm {
public:
    enum Fall : std::uint8_t { daily, weekly, monthly, quarterly, yearly };
    constexpr KBRhythm(Fall fall) : fall_(fall) {}
    constexpr operator Fall() const { return fall_; }

    static const std::array<KBRhythm, 5>& allCases();
    //! Exact, case-sensitive match of a raw value only.
    static std::optional<KBRhythm> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;
    //! Periods per year; the mean Gregorian year for days and weeks (365.2425, 52.1775).
    double perYear() const;

private:
    Fall fall_;
};

//! To which date a notice of termination takes effect.
class KBNoticeTarget {
public:
    enum Fall : std::uint8_t { anytime, monthEnd, termEnd };
    constexpr KBNoticeTarget(Fall fall) : fall_(fall) {}
    constexpr operator Fall() const { return fall_; }

    static const std::array<KBNoticeTarget, 3>& allCases();
    static std::optional<KBNoticeTarget> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;

private:
    Fall fall_;
};

struct KBRecurrence {
    KBRhythm rhythm = KBRhythm::monthly;
    //! Units between two charges; kept as decoded, and every computation treats < 1 as 1.
    std::int64_t every = 1;
    Date startDate;
    std::optional<Date> endDate;
    std::optional<std::int64_t> autoRenewMonths;
    std::optional<double> amount;
    std::optional<std::string> currency;
    std::optional<Date> amountSince;
    std::optional<std::int64_t> noticeDays;
    KBNoticeTarget noticeTarget = KBNoticeTarget::anytime;

    //! Stores `every` as at least 1 (decoding keeps the stored value).
    KBRecurrence(KBRhythm rhythm, std::int64_t every, Date startDate, std::optional<Date> endDate,
                 std::optional<std::int64_t> autoRenewMonths, std::optional<double> amount,
                 std::optional<std::string> currency, std::optional<Date> amountSince,
                 std::optional<std::int64_t> noticeDays, KBNoticeTarget noticeTarget);

    bool operator==(const KBRecurrence& other) const;
    std::size_t hashValue() const;

    double paymentsPerYear() const;
    std::optional<double> yearlyCost() const;
    std::optional<double> monthlyCost() const;

    nlohmann::ordered_json json() const;
    //! Compact JSON text; nothing when the value cannot be written (an amount that is
    //! not a finite number), where the caller stores no recurrence.
    std::optional<std::string> jsonString() const;
    //! Nothing when a required key is missing, a value has the wrong type or an
    //! enumeration text is not an exact raw value. Unknown keys are ignored.
    static std::optional<KBRecurrence> fromJSONValue(const nlohmann::json& json);
    static std::optional<KBRecurrence> fromJSON(std::string_view text);

private:
    KBRecurrence() = default;
};

}  // namespace kelvane

template <>
struct std::hash<kelvane::KBRecurrence> {
    std::size_t operator()(const kelvane::KBRecurrence& r) const { return r.hashValue(); }
};
