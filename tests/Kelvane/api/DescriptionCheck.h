// Checks of replies against the served description: their bodies against its schemas, and the
// media type of a described response that covers a content type as sent.
#pragma once

#include "Kelvane/api/HTTPText.h"
#include "tests/Kelvane/api/RawClient.h"
#include "tests/Kelvane/api/SchemaValidator.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace kelvane::testing {

// The description's schemas, checked by a JSON Schema (2020-12) validator of its own. Every
// object schema that does not say which other fields it allows is taken as closed: a field an
// answer carries and the description does not name is a difference, not a pass.
class Schemas {
    using J = nlohmann::json;

public:
    explicit Schemas(const J& document) : document_(closed(document)), validator_(document_) {}

    //! What of `value` does not fit `schema`, or nothing.
    std::vector<std::string> check(const J& value, const J& schema, const std::string& at = "$") const {
        return validator_.check(value, closed(schema), at);
    }

    //! `schema` with every object schema in it that is silent on other fields closed to them.
    static J closed(J schema) {
        close(schema);
        return schema;
    }

private:
    static bool isObjectSchema(const J& schema) {
        if (schema.contains("properties") && schema["properties"].is_object()) return true;
        const auto type = schema.find("type");
        if (type == schema.end()) return false;
        if (type->is_string()) return *type == "object";
        return type->is_array() && std::find(type->begin(), type->end(), J("object")) != type->end();
    }
    static void close(J& value) {
        if (value.is_array()) {
            for (auto& item : value) close(item);
            return;
        }
        if (!value.is_object()) return;
        for (auto it = value.begin(); it != value.end(); ++it) {
            // Values, not schemas.
            if (it.key() == "example" || it.key() == "examples" || it.key() == "enum" || it.key() == "const" ||
                it.key() == "default")
                continue;
            if (it.key() == "properties" && it.value().is_object()) {
                for (auto& property : it.value()) close(property);
                continue;
            }
            close(it.value());
        }
        if (isObjectSchema(value) && !value.contains("additionalProperties") &&
            !value.contains("unevaluatedProperties"))
            value["additionalProperties"] = false;
    }

    J document_;
    mutable SchemaValidator validator_;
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

//! A JSON body for `method` `path` as a client generated from the description writes it: every
//! required field of its schema, each with a plain value of its type (`text` for texts).
inline nlohmann::json generatedBody(const nlohmann::json& document, const std::string& method, const std::string& path,
                                    const std::string& text) {
    using J = nlohmann::json;
    auto resolved = [&](J schema) {
        while (schema.contains("$ref"))
            schema = document.at(J::json_pointer(schema["$ref"].get<std::string>().substr(1)));
        return schema;
    };
    const J body = resolved(document["paths"][path][method]["requestBody"]);
    const J schema = resolved(body["content"]["application/json"]["schema"]);
    J generated = J::object();
    for (const auto& name : schema.value("required", J::array())) {
        J property = resolved(schema["properties"][name.get<std::string>()]);
        if (property.contains("anyOf")) property = resolved(property["anyOf"][0]);
        const J type = property.value("type", J("string"));
        if (property.contains("enum"))
            generated[name.get<std::string>()] = property["enum"][0];
        else if (type == "integer" || type == "number")
            generated[name.get<std::string>()] = 1;
        else if (type == "boolean")
            generated[name.get<std::string>()] = false;
        else if (type == "array")
            generated[name.get<std::string>()] = J::array();
        else if (type == "object")
            generated[name.get<std::string>()] = J::object();
        else
            generated[name.get<std::string>()] = text;
    }
    return generated;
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
        if (header.value().value("required", false) && !response.headers.count(http::lowercased(header.key())))
            problems.push_back("header " + header.key() + " is missing");
    if (*media == "application/json") {
        const J body = J::parse(response.body, nullptr, false);
        if (body.is_discarded()) return {"the body is no JSON: " + response.body.substr(0, 200)};
        for (auto& problem : schemas.check(body, described["content"][*media]["schema"]))
            problems.push_back(std::move(problem));
    }
    return problems;
}

//! The path of the description's operation that `method` (lower case) on `target` reaches:
//! literal segments before parameters, as the routes are matched; nothing when none does.
inline std::optional<std::string> describedPath(const nlohmann::json& document, const std::string& method,
                                                const std::string& target) {
    const std::string path = target.substr(0, target.find_first_of("?#"));
    auto segments = [](const std::string& text) {
        std::vector<std::string> parts;
        std::size_t at = 1;
        while (at <= text.size()) {
            const auto end = text.find('/', at);
            parts.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            if (end == std::string::npos) break;
            at = end + 1;
        }
        return parts;
    };
    if (path.empty() || path[0] != '/') return std::nullopt;
    const auto sent = segments(path);
    std::optional<std::string> best;
    int bestLiterals = -1;
    for (auto it = document["paths"].begin(); it != document["paths"].end(); ++it) {
        if (!it.value().contains(method)) continue;
        if (it.key() == "/") {
            if (path == "/") return it.key();
            continue;
        }
        const auto pattern = segments(it.key());
        if (pattern.size() != sent.size()) continue;
        int literals = 0;
        bool fits = true;
        for (std::size_t i = 0; i < pattern.size() && fits; ++i) {
            if (pattern[i].starts_with("{"))
                fits = !sent[i].empty();
            else if (pattern[i] == sent[i])
                ++literals;
            else
                fits = false;
        }
        if (fits && literals > bestLiterals) {
            best = it.key();
            bestLiterals = literals;
        }
    }
    return best;
}

//! What of the answer to a raw request the description does not give, when the request is one
//! of its operations; nothing for anything else (no answer, HEAD, an undescribed method or path).
inline std::vector<std::string> contractProblems(const nlohmann::json& document, const Schemas& schemas,
                                                 const std::string& request, const Response& response) {
    if (response.status == 0) return {};
    const auto lineEnd = request.find("\r\n");
    const std::string line = request.substr(0, lineEnd);
    const auto space = line.find(' ');
    const auto second = space == std::string::npos ? std::string::npos : line.find(' ', space + 1);
    if (second == std::string::npos) return {};
    std::string method = line.substr(0, space);
    // Methods are case-sensitive: "get" is no GET, and no operation of the description.
    if (!std::all_of(method.begin(), method.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) return {};
    for (auto& c : method) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (method == "head" || method == "options") return {};
    const std::string target = line.substr(space + 1, second - space - 1);
    const auto path = describedPath(document, method, target);
    if (!path) return {};
    auto problems = undescribed(document, schemas, method, *path, response);
    for (auto& problem : problems) problem = line + " (" + *path + "): " + problem;
    return problems;
}

}  // namespace kelvane::testing
