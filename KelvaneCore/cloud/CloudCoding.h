// The JSON form of cloud payloads, as the platform's coder with its default settings
// writes and reads it: compact, "/" as "\/", dates as seconds since 2001-01-01 00:00:00 UTC
// with fraction, bytes as standard Base64. Reading is strict: a required key that is
// missing, null or of the wrong type fails the whole payload, at any depth; a missing or
// null optional key is absent; keys nobody knows are ignored; no default is filled in.
// Pure functions; any thread.
#pragma once

#include "KelvaneCore/services/Error.h"
#include "KelvaneCore/services/Foundation.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

//! Why a payload could not be written or read; `key()` names the offending key.
class CloudCodingError : public Error {
public:
    enum class Case { keyNotFound, valueNotFound, typeMismatch, dataCorrupted, invalidValue };
    CloudCodingError(Case c, std::string key);
    Case kind() const { return case_; }
    const std::string& key() const { return key_; }

private:
    Case case_;
    std::string key_;
};

namespace CloudJSON {

using Object = nlohmann::ordered_json;

//! Seconds since 2001-01-01 00:00:00 UTC; a whole number is written without fraction.
Object date(Date value);
Object bytes(const Data& value);
Object strings(const std::vector<std::string>& values);

//! Compact text of a payload object, "/" written as "\/". Throws CloudCodingError
//! (invalidValue) for a text that is not UTF-8.
std::string text(const Object& object);
//! The parsed JSON object of a payload text. Throws CloudCodingError (dataCorrupted).
nlohmann::json parse(std::string_view text);

//! Writes `value` under `key` only when it is present.
template <typename T, typename F>
void putOptional(Object& object, const char* key, const std::optional<T>& value, F convert) {
    if (value) object[key] = convert(*value);
}
inline void putOptional(Object& object, const char* key, const std::optional<std::string>& value) {
    if (value) object[key] = *value;
}

//! The keys of one JSON object, read by the payload rules.
class Reader {
public:
    //! Throws CloudCodingError (typeMismatch) when `json` is not an object.
    Reader(const nlohmann::json& json, std::string path = {});

    std::string string(const char* key) const;
    std::optional<std::string> optionalString(const char* key) const;
    std::int64_t integer(const char* key) const;
    std::optional<std::int64_t> optionalInteger(const char* key) const;
    bool boolean(const char* key) const;
    std::optional<bool> optionalBoolean(const char* key) const;
    Date date(const char* key) const;
    std::optional<Date> optionalDate(const char* key) const;
    std::optional<Data> optionalBytes(const char* key) const;
    std::vector<std::string> strings(const char* key) const;
    std::optional<std::vector<std::string>> optionalStrings(const char* key) const;

    //! The required value under `key` (an array or object is checked by the caller).
    const nlohmann::json& required(const char* key) const;
    //! The value under `key`, or nullptr when it is missing or null.
    const nlohmann::json* optional(const char* key) const;
    //! Elements of the required array under `key`, each read by `element`.
    template <typename T>
    std::vector<T> array(const char* key,
                         const std::function<T(const nlohmann::json&, const std::string&)>& element) const {
        return elements(required(key), key, element);
    }
    template <typename T>
    std::optional<std::vector<T>> optionalArray(
        const char* key, const std::function<T(const nlohmann::json&, const std::string&)>& element) const {
        const auto* value = optional(key);
        if (!value) return std::nullopt;
        return elements(*value, key, element);
    }

    //! The key's path for errors ("sections[2].order").
    std::string path(const char* key) const;
    [[noreturn]] void fail(CloudCodingError::Case c, const char* key) const;

private:
    template <typename T>
    std::vector<T> elements(const nlohmann::json& value, const char* key,
                            const std::function<T(const nlohmann::json&, const std::string&)>& element) const {
        if (!value.is_array()) fail(CloudCodingError::Case::typeMismatch, key);
        std::vector<T> out;
        out.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i)
            out.push_back(element(value[i], path(key) + "[" + std::to_string(i) + "]"));
        return out;
    }

    const nlohmann::json& json_;
    std::string path_;
};

//! One text element of an array (null and other types fail).
std::string stringElement(const nlohmann::json& value, const std::string& path);

}  // namespace CloudJSON

//! Combines field hashes in order, so that equal values hash alike.
class CloudHasher {
public:
    template <typename T>
    CloudHasher& add(const T& value) {
        mix(std::hash<T>{}(value));
        return *this;
    }
    CloudHasher& add(const Date& value);
    CloudHasher& add(const Data& value);
    CloudHasher& add(bool value);
    template <typename T>
    CloudHasher& add(const std::optional<T>& value) {
        mix(value ? 1u : 0u);
        if (value) add(*value);
        return *this;
    }
    template <typename T>
    CloudHasher& add(const std::vector<T>& values) {
        mix(values.size());
        for (const auto& v : values) add(v);
        return *this;
    }
    template <typename K, typename V>
    CloudHasher& add(const std::map<K, V>& values) {
        mix(values.size());
        for (const auto& [k, v] : values) add(k).add(v);
        return *this;
    }
    std::size_t value() const { return hash_; }

private:
    void mix(std::size_t h) { hash_ ^= h + 0x9e3779b97f4a7c15ull + (hash_ << 6) + (hash_ >> 2); }
    std::size_t hash_ = 0;
};

}  // namespace kelvane
