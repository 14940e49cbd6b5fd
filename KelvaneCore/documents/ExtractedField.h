// One fact found in a document's text (sender, date, amount, numbers, IBAN, contract and
// warranty dates, notice period) and the compact JSON form in which a list of them is
// stored as one text. Plain values; any thread may use them.
#pragma once

#include "KelvaneCore/services/Foundation.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct ExtractedField {
    class Kind {
    public:
        //! In the order of `allCases`.
        enum Fall : std::uint8_t {
            sender,
            date,
            amount,
            dueDate,
            invoiceNumber,
            customerNumber,
            iban,
            contractEnd,
            noticePeriod,
            cancelBy,
            warrantyUntil
        };
        constexpr Kind(Fall fall) : fall_(fall) {}
        constexpr operator Fall() const { return fall_; }

        //! Only the exact raw value (case-sensitive) gives a kind.
        static std::optional<Kind> fromRawValue(std::string_view raw);
        static const std::array<Kind, 11>& allCases();
        std::string_view rawValue() const;
        //! The English display label (also the key of its translation).
        std::string_view label() const;
        //! The name of the symbol image shown beside the field.
        std::string_view symbol() const;

    private:
        Fall fall_;
    };

    Kind kind;
    std::string value;
    std::optional<Date> date;

    ExtractedField(Kind kind, std::string value, std::optional<Date> date)
        : kind(kind), value(std::move(value)), date(date) {}

    //! A field is identified by its kind.
    std::string id() const { return std::string(kind.rawValue()); }

    //! Kinds equal, values canonically equivalent, dates both absent or equal.
    bool operator==(const ExtractedField& other) const;

    //! The JSON array of the list; nothing for an empty list.
    static std::optional<std::string> encode(const std::vector<ExtractedField>& fields);
    //! The list of a JSON array; empty when the text is absent, not an array, or any element
    //! is not a valid field (one bad element discards the whole list).
    static std::vector<ExtractedField> decode(const std::optional<std::string>& json);

    //! Seconds between 1970-01-01 and 2001-01-01 UTC, the reference of the stored dates.
    static constexpr double referenceOffset = 978307200.0;
};

}  // namespace kelvane

template <>
struct std::hash<kelvane::ExtractedField> {
    std::size_t operator()(const kelvane::ExtractedField& field) const noexcept;
};
