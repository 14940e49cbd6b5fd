// Strict JSON reading and writing for the answer records: every required key present
// with a value of its type, optionals missing or null, unknown keys ignored; absent
// optionals are never written. Used only inside this folder.
#pragma once

#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/Foundation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelvane {

//! A stored answer record (trace, sources, used context) that does not read back.
class AnswerRecordError : public Error {
public:
    enum class Case { malformedJSON, missingKey, wrongType };
    AnswerRecordError(Case c, std::string detail)
        : Error("The stored answer record could not be read."), case_(c), detail_(std::move(detail)) {}
    Case kind() const { return case_; }
    //! The key path or parser message, for logs.
    const std::string& detail() const { return detail_; }

private:
    Case case_;
    std::string detail_;
};

namespace answerjson {

//! The double whose shortest form is the float's shortest form, so 0.3f writes as 0.3.
double floatForJSON(float value);

//! ISO 8601 internet date-time in UTC, whole seconds, "Z" ("2024-05-01T12:00:00Z").
std::string isoDate(Date date);
//! Reads that form ("Z" or a "+hh:mm" offset); nothing when it is not one.
std::optional<Date> parseISODate(std::string_view text);

//! Whether any number anywhere in the value is NaN or infinite.
bool holdsNonFinite(const nlohmann::json& value);

//! Parses JSON text; throws AnswerRecordError(malformedJSON).
nlohmann::json parse(std::string_view text);

//! The member `key` of an object; throws when it is missing (null counts as present).
const nlohmann::json& member(const nlohmann::json& object, const char* key);
//! The member, or nothing when it is missing or null.
const nlohmann::json* optionalMember(const nlohmann::json& object, const char* key);

//! Value readers with exact types: Int needs a JSON integer in range, Float and Double
//! any number, Bool true or false, String a string. `key` names the place for errors.
int asInt(const nlohmann::json& value, const char* key);
std::int64_t asInt64(const nlohmann::json& value, const char* key);
double asDouble(const nlohmann::json& value, const char* key);
float asFloat(const nlohmann::json& value, const char* key);
bool asBool(const nlohmann::json& value, const char* key);
std::string asString(const nlohmann::json& value, const char* key);
Date asDate(const nlohmann::json& value, const char* key);
const nlohmann::json& asObject(const nlohmann::json& value, const char* key);
const nlohmann::json& asArray(const nlohmann::json& value, const char* key);

template <typename T, typename Read>
std::optional<T> optionalValue(const nlohmann::json& object, const char* key, Read read) {
    if (auto* value = optionalMember(object, key)) return read(*value, key);
    return std::nullopt;
}

template <typename J, typename T>
void putOptional(J& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

}  // namespace answerjson
}  // namespace kelvane
