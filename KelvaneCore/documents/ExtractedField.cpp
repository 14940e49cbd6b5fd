/*
 * Turns a list of extracted fields into one JSON text and back, and gives fields their equality
 * and hash. One table holds the raw name, label and symbol of the kinds; encode writes the raw
 * name and decode looks it up again. Dates are stored relative to 2001, so both directions shift
 * by referenceOffset. The JSON is written by hand, which fixes its escaping and member order, but
 * read with nlohmann, so other spacing or member order is accepted too. Equality and hash must
 * treat values alike and have to change together.
 */
#include "KelvaneCore/documents/ExtractedField.h"

#include "KelvaneCore/services/TextFolding.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kelvane {

namespace {

struct KindRow {
    std::string_view raw;
    std::string_view label;
    std::string_view symbol;
};

// The row order must follow the Fall enumeration, because the enumerator itself is the index: iban
// is 6 and reads the seventh row. The raw strings are what stored texts contain, so after renaming
// one, decode gives an empty list for a text holding the old name.
constexpr std::array<KindRow, 11> kKinds{{
    {"sender", "Sender", "building.2"},
    {"date", "Date", "calendar"},
    {"amount", "Amount", "eurosign.circle"},
    {"dueDate", "Due", "clock.badge.exclamationmark"},
    {"invoiceNumber", "Invoice no.", "number"},
    {"customerNumber", "Customer no.", "number"},
    {"iban", "IBAN", "creditcard"},
    {"contractEnd", "Contract end", "calendar.badge.minus"},
    {"noticePeriod", "Notice period", "hourglass"},
    {"cancelBy", "Cancel by", "bell.badge"},
    {"warrantyUntil", "Warranty until", "checkmark.shield"},
}};

// The writer escapes the forward slash and the control characters, and keeps every other
// character as UTF-8, as the stored texts have always been written.
void appendString(std::string& out, std::string_view text) {
    out.push_back('"');
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(c));
                    out += buffer;
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

// JSON has no form for infinity or NaN, so those are refused before anything is appended. Without
// a precision, to_chars writes the shortest text that reads back as the same double, with a point
// in any locale.
bool appendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) return false;
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return false;
    out.append(buffer, end);
    return true;
}

}  // namespace

std::optional<ExtractedField::Kind> ExtractedField::Kind::fromRawValue(std::string_view raw) {
    for (std::size_t i = 0; i < kKinds.size(); ++i)
        if (kKinds[i].raw == raw) return Kind(static_cast<Fall>(i));
    return std::nullopt;
}

const std::array<ExtractedField::Kind, 11>& ExtractedField::Kind::allCases() {
    static const std::array<Kind, 11> cases{sender, date,        amount,       dueDate,  invoiceNumber, customerNumber,
                                            iban,   contractEnd, noticePeriod, cancelBy, warrantyUntil};
    return cases;
}

std::string_view ExtractedField::Kind::rawValue() const {
    return kKinds[fall_].raw;
}
std::string_view ExtractedField::Kind::label() const {
    return kKinds[fall_].label;
}
std::string_view ExtractedField::Kind::symbol() const {
    return kKinds[fall_].symbol;
}

bool ExtractedField::operator==(const ExtractedField& other) const {
    return kind == other.kind && date == other.date && textFolding::canonicallyEqual(value, other.value);
}

std::optional<std::string> ExtractedField::encode(const std::vector<ExtractedField>& fields) {
    if (fields.empty()) return std::nullopt;
    std::string out = "[";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& field = fields[i];
        if (i > 0) out.push_back(',');
        out += "{\"kind\":";
        appendString(out, field.kind.rawValue());
        out += ",\"value\":";
        appendString(out, field.value);
        if (field.date) {
            out += ",\"date\":";
            // A date of 2001-01-02 00:00 UTC is 978393600 seconds after 1970 and is written as
            // 86400. A date that can't be written gives up the whole list, so the caller gets
            // nothing here as it does for an empty list.
            if (!appendNumber(out, secondsSince1970(*field.date) - referenceOffset)) return std::nullopt;
        }
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

std::vector<ExtractedField> ExtractedField::decode(const std::optional<std::string>& json) {
    if (!json) return {};
    // With exceptions turned off, malformed text yields a discarded value instead of throwing.
    const auto parsed = nlohmann::json::parse(*json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array()) return {};
    std::vector<ExtractedField> fields;
    for (const auto& element : parsed) {
        if (!element.is_object()) return {};
        const auto kind = element.find("kind");
        const auto value = element.find("value");
        if (kind == element.end() || !kind->is_string() || value == element.end() || !value->is_string()) return {};
        const auto parsedKind = Kind::fromRawValue(kind->get_ref<const std::string&>());
        if (!parsedKind) return {};
        std::optional<Date> date;
        // An explicit null counts as no date, while a date of another non-number type, such as a
        // string, rejects the list.
        if (const auto d = element.find("date"); d != element.end() && !d->is_null()) {
            if (!d->is_number()) return {};
            const double seconds = d->get<double>() + referenceOffset;
            // Rounded to the microsecond below, which may move it by that much.
            if (!representableDate(seconds - 1) || !representableDate(seconds + 1)) return {};
            // A double holds a present-day date to a fraction of a microsecond, so the
            // stored seconds are read back to the microsecond they were written from.
            date = Date(
                std::chrono::duration_cast<Date::duration>(std::chrono::microseconds(std::llround(seconds * 1.0e6))));
        }
        fields.emplace_back(*parsedKind, value->get<std::string>(), date);
    }
    return fields;
}

}  // namespace kelvane

std::size_t std::hash<kelvane::ExtractedField>::operator()(const kelvane::ExtractedField& field) const noexcept {
    std::size_t h = std::hash<std::string_view>()(field.kind.rawValue());
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    // Canonically equivalent values compare equal, so the hash is taken from the normalized form;
    // hashing the raw bytes would give equal fields different hashes.
    mix(std::hash<std::string>()(kelvane::textFolding::nfc(field.value)));
    mix(std::hash<bool>()(field.date.has_value()));
    if (field.date) mix(std::hash<long long>()(field.date->time_since_epoch().count()));
    return h;
}
