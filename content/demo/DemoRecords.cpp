/*
 * Converts the enum-like record classes to their texts and back. Writing uses the case's number as
 * an index into a name table; reading searches the same table and turns the index found back into
 * a case. Both directions therefore depend on each table being in the order of its enum.
 */
#include "content/demo/DemoRecords.h"

namespace kelvane {
namespace {

// Compares exactly, so "business" is found at index 2 and becomes that case, while "Business"
// gives none. Enum is named by the caller; N comes from the table.
template <typename Enum, std::size_t N>
std::optional<Enum> parseCase(std::string_view text, const std::array<std::string_view, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == text) return Enum(static_cast<typename Enum::Case>(i));
    }
    return std::nullopt;
}

// Moving a case in the enum without moving its name here would swap texts without a compile error.
constexpr std::array<std::string_view, 4> kAudienceNames{"family", "home", "business", "law"};
constexpr std::array<std::string_view, 2> kFieldTypeNames{"string", "currency"};
constexpr std::array<std::string_view, 3> kRhythmNames{"monthly", "quarterly", "yearly"};
constexpr std::array<std::string_view, 3> kNoticeTargetNames{"anytime", "monthEnd", "termEnd"};

}  // namespace

std::string_view DemoAudience::rawValue() const {
    return kAudienceNames[value_];
}
std::optional<DemoAudience> DemoAudience::fromRaw(std::string_view text) {
    return parseCase<DemoAudience>(text, kAudienceNames);
}

std::string_view DemoFieldType::rawValue() const {
    return kFieldTypeNames[value_];
}
std::optional<DemoFieldType> DemoFieldType::fromRaw(std::string_view text) {
    return parseCase<DemoFieldType>(text, kFieldTypeNames);
}

std::string_view DemoPayment::Rhythm::rawValue() const {
    return kRhythmNames[value_];
}
std::optional<DemoPayment::Rhythm> DemoPayment::Rhythm::fromRaw(std::string_view text) {
    return parseCase<Rhythm>(text, kRhythmNames);
}

std::string_view DemoPayment::NoticeTarget::rawValue() const {
    return kNoticeTargetNames[value_];
}
std::optional<DemoPayment::NoticeTarget> DemoPayment::NoticeTarget::fromRaw(std::string_view text) {
    return parseCase<NoticeTarget>(text, kNoticeTargetNames);
}

}  // namespace kelvane
