// Checks of replies against the served description: enough of JSON Schema for its schemas, and
// the media type of a described response that covers a content type as sent.
#pragma once

#include "Kelvane/api/HTTPText.h"
#include "tests/Kelvane/api/RawClient.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace kelvane::testing {

// Enough of JSON Schema for the description: $ref, type, enum, const, properties, required,
// items, anyOf, pattern. Returns what does not fit, or nothing.
class Schemas {
    using J = nlohmann::json;

public:
    explicit Schemas(const J& document) : document_(document) {}

    std::vector<std::string> check(const J& value, const J& schema, const std::string& at = "$") const {
        std::vector<std::string> problems;
        visit(value, schema, at, problems);
        return problems;
    }

private:
    const J& resolve(const J& schema) const {
        if (!schema.contains("$ref")) return schema;
        std::string pointer = schema["$ref"].get<std::string>().substr(1);
        return resolve(document_.at(J::json_pointer(pointer)));
    }
    static bool hasType(const J& value, const std::string& type) {
        if (type == "object") return value.is_object();
        if (type == "array") return value.is_array();
        if (type == "string") return value.is_string();
        if (type == "integer") return value.is_number_integer();
        if (type == "number") return value.is_number();
        if (type == "boolean") return value.is_boolean();
        if (type == "null") return value.is_null();
        return false;
    }
    void visit(const J& value, const J& raw, const std::string& at, std::vector<std::string>& problems) const {
        const J& schema = resolve(raw);
        for (const char* alternatives : {"anyOf", "oneOf"}) {
            if (!schema.contains(alternatives)) continue;
            for (const auto& option : schema[alternatives])
                if (check(value, option, at).empty()) return;
            problems.push_back(at + ": fits none of " + alternatives + ": " + value.dump().substr(0, 200));
            return;
        }
        if (schema.contains("type")) {
            std::vector<std::string> types;
            if (schema["type"].is_array())
                for (const auto& t : schema["type"]) types.push_back(t);
            else
                types.push_back(schema["type"]);
            if (std::none_of(types.begin(), types.end(), [&](const std::string& t) { return hasType(value, t); })) {
                problems.push_back(at + ": not " + schema["type"].dump() + ": " + value.dump().substr(0, 200));
                return;
            }
        }
        if (schema.contains("const") && value != schema["const"]) problems.push_back(at + ": not the constant");
        if (schema.contains("enum") &&
            std::find(schema["enum"].begin(), schema["enum"].end(), value) == schema["enum"].end())
            problems.push_back(at + ": not one of " + schema["enum"].dump() + ": " + value.dump());
        if (schema.contains("pattern") && value.is_string() &&
            !std::regex_search(value.get<std::string>(), std::regex(schema["pattern"].get<std::string>())))
            problems.push_back(at + ": does not match " + schema["pattern"].get<std::string>());
        if (value.is_object()) {
            for (const auto& name : schema.value("required", J::array()))
                if (!value.contains(name)) problems.push_back(at + ": lacks " + name.get<std::string>());
            const J properties = schema.value("properties", J::object());
            for (auto it = value.begin(); it != value.end(); ++it) {
                if (properties.contains(it.key()))
                    visit(it.value(), properties[it.key()], at + "." + it.key(), problems);
                else if (schema.contains("properties"))
                    problems.push_back(at + ": undocumented key " + it.key());
            }
        }
        if (value.is_array() && schema.contains("items"))
            for (std::size_t i = 0; i < value.size(); ++i)
                visit(value[i], schema["items"], at + "[" + std::to_string(i) + "]", problems);
    }
    const J& document_;
};

inline  // The media type of the description that covers a content type as sent.
    std::optional<std::string>
    coveringMediaType(const nlohmann::json& content, const std::string& sent) {
    const std::string bare = sent.substr(0, sent.find(';'));
    for (auto it = content.begin(); it != content.end(); ++it) {
        const std::string& type = it.key();
        if (type == bare || type == "*/*") return type;
        if (type.ends_with("/*") && bare.starts_with(type.substr(0, type.size() - 1))) return type;
    }
    return std::nullopt;
}

//! What of a reply to `method` `path` (as the description names them) the description does
//! not give: its status, its content type, its body's shape, a described header it lacks.
inline std::vector<std::string> undescribed(const nlohmann::json& document, const Schemas& schemas,
                                            const std::string& method, const std::string& path,
                                            const Response& response) {
    using J = nlohmann::json;
    const J& operation = document["paths"][path][method];
    const std::string status = std::to_string(response.status);
    if (!operation["responses"].contains(status)) return {"status " + status + " is not described"};
    J described = operation["responses"][status];
    if (described.contains("$ref"))
        described = document.at(J::json_pointer(described["$ref"].get<std::string>().substr(1)));
    std::vector<std::string> problems;
    const auto type = response.headers.find("content-type");
    const std::string sent = type == response.headers.end() ? "" : type->second;
    const auto media = coveringMediaType(described.value("content", J::object()), sent);
    if (!media) return {"content type \"" + sent + "\" is not described for " + status};
    const J headers = described.value("headers", J::object());
    for (auto header = headers.begin(); header != headers.end(); ++header)
        if (!response.headers.count(http::lowercased(header.key())))
            problems.push_back("header " + header.key() + " is missing");
    if (*media == "application/json") {
        const J body = J::parse(response.body, nullptr, false);
        if (body.is_discarded()) return {"the body is no JSON: " + response.body.substr(0, 200)};
        for (auto& problem : schemas.check(body, described["content"][*media]["schema"]))
            problems.push_back(std::move(problem));
    }
    return problems;
}

}  // namespace kelvane::testing
