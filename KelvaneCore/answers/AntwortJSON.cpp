/*
 * Parses JSON text, reads typed values out of the tree and converts dates and floats for storage.
 * A reader calls `parse`, fetches a value by key with `member` or `optionalMember` and hands it to
 * the `as` function of the wanted type. Malformed text, a missing key and a wrong type each leave
 * as an `AnswerRecordError` with its own case. `member`, `asObject` and `asArray` return
 * references into the tree, so the parsed value must outlive them.
 */
#include "KelvaneCore/answers/AntwortJSON.h"
#include "KelvaneCore/services/CoreJSON.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kelvane::answerjson {
namespace {

using nlohmann::json;

// Marked noreturn so that functions such as `asInt64` can end with this call and need no return
// after it.
[[noreturn]] void wrongType(const char* key, const char* expected) {
    throw AnswerRecordError(AnswerRecordError::Case::wrongType, std::string(key) + ": expected " + expected);
}

// Reads exactly `count` digits, so "07" gives 7 and a sign or blank fails. `out` has a meaning
// only when true is returned; a failure can leave part of a number in it.
bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

// Widening 0.1f directly gives 0.10000000149011612; going through the shortest decimal, "0.1",
// gives the double 0.1. NaN and infinity are passed on unchanged, for `holdsNonFinite` to find.
double floatForJSON(float value) {
    if (!std::isfinite(value)) return static_cast<double>(value);
    char buffer[64];
    // `to_chars` writes no terminator, but `strtod` needs one, so it is set at `end` below.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return static_cast<double>(value);
    *end = '\0';
    return std::strtod(buffer, nullptr);
}

std::string isoDate(Date date) {
    using namespace std::chrono;
    // Rounds down and not towards zero, here and for the day, so the time of day is never negative
    // for dates before the epoch either.
    auto seconds = floor<std::chrono::seconds>(date);
    auto day = floor<days>(seconds);
    year_month_day ymd{day};
    hh_mm_ss<std::chrono::seconds> time{seconds - day};
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return buffer;
}

std::optional<Date> parseISODate(std::string_view text) {
    using namespace std::chrono;
    int y, mo, d, h, mi, s;
    // 19 characters of date and time and at least one of zone.
    if (text.size() < 20) return std::nullopt;
    if (!readDigits(text, 0, 4, y) || text[4] != '-' || !readDigits(text, 5, 2, mo) || text[7] != '-' ||
        !readDigits(text, 8, 2, d) || text[10] != 'T' || !readDigits(text, 11, 2, h) || text[13] != ':' ||
        !readDigits(text, 14, 2, mi) || text[16] != ':' || !readDigits(text, 17, 2, s))
        return std::nullopt;
    if (h > 23 || mi > 59 || s > 59) return std::nullopt;
    int offsetMinutes = 0;
    // The zone has to follow the seconds directly, so a fraction such as ".5Z" matches neither
    // form and is refused.
    auto zone = text.substr(19);
    if (zone == "Z") {
        offsetMinutes = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh, om;
        if (!readDigits(zone, 1, 2, oh) || !readDigits(zone, 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
        // The sign applies to hours and minutes together: "-01:30" gives -90.
        offsetMinutes = (oh * 60 + om) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // Must come before `sys_days`, which would carry day 31 of a 30-day month over into the next
    // month.
    if (!ymd.ok()) return std::nullopt;
    auto local = sys_days{ymd} + hours{h} + minutes{mi} + seconds{s};
    // The offset is taken away to get UTC: 00:30 at "+02:00" is 22:30 of the day before.
    return Date(local - minutes{offsetMinutes});
}

// Stops at the first hit. It calls itself once per level of nesting, and integers need no test.
bool holdsNonFinite(const json& value) {
    switch (value.type()) {
        case json::value_t::number_float: return !std::isfinite(value.get<double>());
        case json::value_t::object:
        case json::value_t::array:
            for (const auto& element : value)
                if (holdsNonFinite(element)) return true;
            return false;
        default: return false;
    }
}

json parse(std::string_view text) {
    // Depth is checked on the raw text, before a tree is built from it.
    if (CoreJSON::nestsTooDeep(text))
        throw AnswerRecordError(AnswerRecordError::Case::malformedJSON,
                                "nested deeper than " + std::to_string(CoreJSON::maxNesting) + " levels");
    try {
        return json::parse(text.begin(), text.end());
    } catch (const json::exception& e) {
        throw AnswerRecordError(AnswerRecordError::Case::malformedJSON, e.what());
    }
}

// A key that holds null counts as present here; the `as` function called next then reports a wrong
// type.
const json& member(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) throw AnswerRecordError(AnswerRecordError::Case::missingKey, key);
    return *it;
}

// Null and a missing key are the same here: both give nullptr.
const json* optionalMember(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

std::int64_t asInt64(const json& value, const char* key) {
    // The parser stores non-negative integers as unsigned, and `is_number_integer` is true for
    // those too. This test must therefore come first, or 9223372036854775808 would be converted
    // without a range check.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) wrongType(key, "Int64");
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    wrongType(key, "integer");
}

// Narrows only after the range check, so 2147483648 throws and does not wrap.
int asInt(const json& value, const char* key) {
    auto v = asInt64(value, key);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) wrongType(key, "Int");
    return static_cast<int>(v);
}

double asDouble(const json& value, const char* key) {
    if (!value.is_number()) wrongType(key, "number");
    return value.get<double>();
}

float asFloat(const json& value, const char* key) {
    return static_cast<float>(asDouble(value, key));
}

bool asBool(const json& value, const char* key) {
    if (!value.is_boolean()) wrongType(key, "Bool");
    return value.get<bool>();
}

std::string asString(const json& value, const char* key) {
    if (!value.is_string()) wrongType(key, "String");
    return value.get<std::string>();
}

// Text of the wrong shape and a value that is no string both end as a wrong type, under the same
// key.
Date asDate(const json& value, const char* key) {
    auto date = parseISODate(asString(value, key));
    if (!date) wrongType(key, "ISO 8601 date");
    return *date;
}

// Returns the value it was given, so that the check can be nested inside another call.
const json& asObject(const json& value, const char* key) {
    if (!value.is_object()) wrongType(key, "object");
    return value;
}

const json& asArray(const json& value, const char* key) {
    if (!value.is_array()) wrongType(key, "array");
    return value;
}

}  // namespace kelvane::answerjson
