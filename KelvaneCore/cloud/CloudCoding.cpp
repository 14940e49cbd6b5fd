/*
 * Turns values into payload JSON and reads them back, reporting trouble as CloudCodingError. On
 * the way out, date, bytes and strings build values and text serialises the finished object. On
 * the way in, parse yields a JSON tree and a Reader walks one object of it: required or optional
 * settles whether the key is present, a helper such as asInteger then checks the type, and fail
 * adds the key's path to the error. A Reader only refers to its tree, so the tree must outlive it.
 * The CloudHasher overloads convert dates, bytes and Booleans before mixing them.
 */
#include "KelvaneCore/cloud/CloudCoding.h"
#include "KelvaneCore/services/CoreJSON.h"

#include "KelvaneCore/services/JSONText.h"
#include "KelvaneCore/services/Since2001.h"
#include "KelvaneCore/store/VaultCrypto.h"

#include <chrono>
#include <cmath>
#include <limits>

namespace kelvane {

namespace {

std::string caseText(CloudCodingError::Case c) {
    switch (c) {
        case CloudCodingError::Case::keyNotFound: return "a required value is missing";
        case CloudCodingError::Case::valueNotFound: return "a required value is empty";
        case CloudCodingError::Case::typeMismatch: return "a value has the wrong type";
        case CloudCodingError::Case::dataCorrupted: return "a value cannot be read";
        case CloudCodingError::Case::invalidValue: return "a value cannot be written";
    }
    // Reached only for a value outside the enumerators; the switch has no default label, so a
    // compiler can warn when a new case lacks its text.
    return {};
}

}  // namespace

// The base is initialised before the members, so the message reads key before key_ takes it over.
// keyNotFound with "sections[2].order" ends in "a required value is missing (sections[2].order).";
// an empty key drops the brackets.
CloudCodingError::CloudCodingError(Case c, std::string key)
    : Error("The cloud record could not be coded: " + caseText(c) + (key.empty() ? "" : " (" + key + ")") + "."),
      case_(c),
      key_(std::move(key)) {}

namespace CloudJSON {

// Doubles hold whole numbers exactly up to 2^53, so below that bound the cast loses nothing:
// 86400.0 is written as 86400, while 0.5 stays a floating number.
Object date(Date value) {
    const double seconds = secondsSince2001(value);
    // Integral values are written without a fraction part, as the platform's encoder does.
    if (seconds == std::floor(seconds) && std::fabs(seconds) < 9007199254740992.0)
        return static_cast<std::int64_t>(seconds);
    return seconds;
}

Object bytes(const Data& value) {
    return base64Encode(value);
}

Object strings(const std::vector<std::string>& values) {
    Object array = Object::array();
    for (const auto& v : values) array.push_back(v);
    return array;
}

std::string text(const Object& object) {
    try {
        // The strict handler makes dump throw on bytes that are not UTF-8 instead of replacing or
        // dropping them. The failing key is not known at this level, so the error carries an empty
        // one.
        return JSONText::escapeSlashes(object.dump(-1, ' ', false, Object::error_handler_t::strict));
    } catch (const nlohmann::json::exception&) {
        throw CloudCodingError(CloudCodingError::Case::invalidValue, {});
    }
}

nlohmann::json parse(std::string_view text) {
    // A failed read comes back as a discarded value, not as an exception, so it has to be tested
    // here. Whether the root is an object is left to the Reader constructor.
    auto parsed = CoreJSON::readOutside(text);
    if (parsed.is_discarded()) throw CloudCodingError(CloudCodingError::Case::dataCorrupted, {});
    return parsed;
}

// Keeps a reference to json and copies nothing, so the JSON value must live as long as the Reader.
// A null or an array is refused here, which lets the lookups below assume an object.
Reader::Reader(const nlohmann::json& json, std::string path) : json_(json), path_(std::move(path)) {
    if (!json_.is_object()) throw CloudCodingError(CloudCodingError::Case::typeMismatch, path_);
}

std::string Reader::path(const char* key) const {
    return path_.empty() ? std::string(key) : path_ + "." + key;
}

void Reader::fail(CloudCodingError::Case c, const char* key) const {
    throw CloudCodingError(c, path(key));
}

// Missing and null are told apart here, unlike in optional, where both count as absent. The
// returned reference points into the JSON tree.
const nlohmann::json& Reader::required(const char* key) const {
    auto it = json_.find(key);
    if (it == json_.end()) fail(CloudCodingError::Case::keyNotFound, key);
    if (it->is_null()) fail(CloudCodingError::Case::valueNotFound, key);
    return *it;
}

const nlohmann::json* Reader::optional(const char* key) const {
    auto it = json_.find(key);
    if (it == json_.end() || it->is_null()) return nullptr;
    return &*it;
}

namespace {

std::string asString(const Reader& r, const nlohmann::json& v, const char* key) {
    if (!v.is_string()) r.fail(CloudCodingError::Case::typeMismatch, key);
    return v.get<std::string>();
}

// Only JSON integers: a number with a fraction point, or one beyond 64 bits, is no integer.
std::int64_t asInteger(const Reader& r, const nlohmann::json& v, const char* key) {
    // nlohmann stores non-negative integers from a text as unsigned, so the range is checked
    // before the cast: 9223372036854775807 passes, 9223372036854775808 would turn negative and
    // fails instead.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            r.fail(CloudCodingError::Case::typeMismatch, key);
        return static_cast<std::int64_t>(u);
    }
    if (!v.is_number_integer()) r.fail(CloudCodingError::Case::typeMismatch, key);
    return v.get<std::int64_t>();
}

bool asBoolean(const Reader& r, const nlohmann::json& v, const char* key) {
    if (!v.is_boolean()) r.fail(CloudCodingError::Case::typeMismatch, key);
    return v.get<bool>();
}

Date asDate(const Reader& r, const nlohmann::json& v, const char* key) {
    // Integers are accepted as well as fractions, because date writes whole seconds without a
    // fraction. A number that dateFrom2001 cannot turn into a date counts as corrupted, not as a
    // wrong type.
    if (!v.is_number()) r.fail(CloudCodingError::Case::typeMismatch, key);
    const auto date = dateFrom2001(v.get<double>());
    if (!date) r.fail(CloudCodingError::Case::dataCorrupted, key);
    return *date;
}

Data asBytes(const Reader& r, const nlohmann::json& v, const char* key) {
    if (!v.is_string()) r.fail(CloudCodingError::Case::typeMismatch, key);
    auto bytes = base64Decode(v.get<std::string>());
    if (!bytes) r.fail(CloudCodingError::Case::dataCorrupted, key);
    return std::move(*bytes);
}

// One bad element fails the whole list, and its index goes into the error path, as in "tagIds[2]".
std::vector<std::string> asStrings(const Reader& r, const nlohmann::json& v, const char* key) {
    if (!v.is_array()) r.fail(CloudCodingError::Case::typeMismatch, key);
    std::vector<std::string> out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        out.push_back(stringElement(v[i], r.path(key) + "[" + std::to_string(i) + "]"));
    return out;
}

}  // namespace

std::string stringElement(const nlohmann::json& value, const std::string& path) {
    if (value.is_null()) throw CloudCodingError(CloudCodingError::Case::valueNotFound, path);
    if (!value.is_string()) throw CloudCodingError(CloudCodingError::Case::typeMismatch, path);
    return value.get<std::string>();
}

std::string Reader::string(const char* key) const {
    return asString(*this, required(key), key);
}
// The optional readers forgive only absence: a missing or null key gives nothing, but a present
// value of the wrong type still throws.
std::optional<std::string> Reader::optionalString(const char* key) const {
    const auto* v = optional(key);
    if (!v) return std::nullopt;
    return asString(*this, *v, key);
}
std::int64_t Reader::integer(const char* key) const {
    return asInteger(*this, required(key), key);
}
std::optional<std::int64_t> Reader::optionalInteger(const char* key) const {
    const auto* v = optional(key);
    if (!v) return std::nullopt;
    return asInteger(*this, *v, key);
}
bool Reader::boolean(const char* key) const {
    return asBoolean(*this, required(key), key);
}
std::optional<bool> Reader::optionalBoolean(const char* key) const {
    const auto* v = optional(key);
    if (!v) return std::nullopt;
    return asBoolean(*this, *v, key);
}
Date Reader::date(const char* key) const {
    return asDate(*this, required(key), key);
}
std::optional<Date> Reader::optionalDate(const char* key) const {
    const auto* v = optional(key);
    if (!v) return std::nullopt;
    return asDate(*this, *v, key);
}
std::optional<Data> Reader::optionalBytes(const char* key) const {
    const auto* v = optional(key);
    if (!v) return std::nullopt;
    return asBytes(*this, *v, key);
}
std::vector<std::string> Reader::strings(const char* key) const {
    return asStrings(*this, required(key), key);
}
std::optional<std::vector<std::string>> Reader::optionalStrings(const char* key) const {
    const auto* v = optional(key);
    if (!v) return std::nullopt;
    return asStrings(*this, *v, key);
}

}  // namespace CloudJSON

CloudHasher& CloudHasher::add(const Date& value) {
    mix(std::hash<long long>{}(std::chrono::duration_cast<std::chrono::nanoseconds>(value.time_since_epoch()).count()));
    return *this;
}

CloudHasher& CloudHasher::add(const Data& value) {
    // Hashes the bytes in place through a view. The length is passed along, so zero bytes count
    // like any others.
    mix(std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(value.data()), value.size())));
    return *this;
}

CloudHasher& CloudHasher::add(bool value) {
    mix(value ? 0x51u : 0x17u);
    return *this;
}

}  // namespace kelvane
