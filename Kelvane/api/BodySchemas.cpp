#include "Kelvane/api/BodySchemas.h"

#include "Kelvane/api/HTTPText.h"
#include "Kelvane/api/OpenAPIDocument.h"
#include "KelvaneCore/services/WordTable.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelvane {
namespace {

using J = nlohmann::json;

std::vector<std::string> segmentsOf(std::string_view path) {
    std::vector<std::string> segments;
    for (auto piece : http::splitDroppingEmpty(path, '/')) segments.emplace_back(piece);
    return segments;
}

std::string uppercased(std::string_view text) {
    std::string upper(text);
    for (auto& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

bool isWholeNumber(const J& value) {
    if (value.is_number_integer()) return true;  // signed, or unsigned within the signed range
    if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= std::numeric_limits<std::int64_t>::max();
    if (!value.is_number_float()) return false;
    const double number = value.get<double>();
    return std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 9.2e18;
}

bool isOfType(const J& value, std::string_view type) {
    if (type == "string") return value.is_string();
    if (type == "integer") return isWholeNumber(value);
    if (type == "number") return value.is_number();
    if (type == "boolean") return value.is_boolean();
    if (type == "array") return value.is_array();
    if (type == "object") return value.is_object();
    if (type == "null") return value.is_null();
    return true;
}

std::string typeWords(std::string_view type) {
    return wordFor(type, {{"string", "a text"},
                          {"integer", "a whole number"},
                          {"number", "a number"},
                          {"boolean", "true or false"},
                          {"array", "a list"},
                          {"object", "a JSON object"},
                          {"null", "null"}});
}

std::string joined(const std::vector<std::string>& words, std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += i + 1 == words.size() ? last : ", ";
        text += words[i];
    }
    return text;
}

std::string fieldAt(const std::string& at, const std::string& name) {
    return at.empty() ? name : at + "." + name;
}

}  // namespace

const BodySchemas& BodySchemas::served() {
    static const BodySchemas schemas(J::parse(OpenAPIDocument::json()));
    return schemas;
}

BodySchemas::BodySchemas(const J& document) : document_(document) {
    const J& paths = document_["paths"];
    for (auto path = paths.begin(); path != paths.end(); ++path) {
        for (auto operation = path.value().begin(); operation != path.value().end(); ++operation) {
            if (!operation.value().is_object() || !operation.value().contains("requestBody")) continue;
            const J& body = resolved(operation.value()["requestBody"]);
            if (!body.contains("content") || !body["content"].contains("application/json")) continue;
            const J& media = body["content"]["application/json"];
            if (!media.contains("schema")) continue;
            operations_.push_back({uppercased(operation.key()), segmentsOf(path.key()), &resolved(media["schema"])});
        }
    }
}

const J& BodySchemas::resolved(const J& schema) const {
    const J* at = &schema;
    for (int depth = 0; depth < 32 && at->is_object() && at->contains("$ref"); ++depth) {
        const std::string ref = (*at)["$ref"].get<std::string>();
        if (!ref.starts_with("#/")) break;
        at = &document_.at(J::json_pointer(ref.substr(1)));
    }
    return *at;
}

const BodySchemas::Operation* BodySchemas::find(std::string_view method, std::string_view path) const {
    const auto sent = segmentsOf(path);
    const Operation* best = nullptr;
    int bestLiterals = -1;
    for (const auto& operation : operations_) {
        if (operation.method != method || operation.segments.size() != sent.size()) continue;
        int literals = 0;
        bool fits = true;
        for (std::size_t i = 0; i < sent.size() && fits; ++i) {
            if (operation.segments[i].starts_with("{"))
                continue;
            else if (operation.segments[i] == sent[i])
                ++literals;
            else
                fits = false;
        }
        if (fits && literals > bestLiterals) {
            best = &operation;
            bestLiterals = literals;
        }
    }
    return best;
}

bool BodySchemas::takesJSON(std::string_view method, std::string_view path) const {
    return find(method, path) != nullptr;
}

std::optional<BodySchemas::Problem> BodySchemas::check(std::string_view method, std::string_view path,
                                                       const J& body) const {
    const Operation* operation = find(method, path);
    if (!operation) return std::nullopt;
    return checkValue(body, *operation->schema, "");
}

std::string BodySchemas::expected(const J& schema) const {
    const J& s = resolved(schema);
    std::vector<std::string> words;
    auto add = [&](std::string word) {
        if (!word.empty() && std::find(words.begin(), words.end(), word) == words.end()) words.push_back(word);
    };
    for (const char* alternatives : {"anyOf", "oneOf"})
        if (s.contains(alternatives))
            for (const auto& alternative : s[alternatives]) add(expected(alternative));
    if (s.contains("type")) {
        const bool texts = s.contains("items") && resolved(s["items"]).value("type", J()) == "string";
        if (s["type"] == "array" && texts)
            add("a list of texts");
        else if (s["type"].is_string())
            add(typeWords(s["type"].get<std::string>()));
        if (s["type"].is_array())
            for (const auto& type : s["type"]) add(typeWords(type.get<std::string>()));
    }
    return joined(words, " or ");
}

bool BodySchemas::fits(const J& value, const J& schema) const {
    return !checkValue(value, schema, "").has_value();
}

std::optional<BodySchemas::Problem> BodySchemas::checkValue(const J& value, const J& schema,
                                                            const std::string& at) const {
    const J& s = resolved(schema);
    if (!s.is_object()) return std::nullopt;
    auto wrongType = [&]() -> Problem {
        return {Problem::Kind::wrongType, at, "\"" + at + "\" must be " + expected(s) + "."};
    };
    if (s.contains("allOf"))
        for (const auto& part : s["allOf"])
            if (auto problem = checkValue(value, part, at)) return problem;
    for (const char* alternatives : {"anyOf", "oneOf"}) {
        if (!s.contains(alternatives)) continue;
        const J& choices = s[alternatives];
        if (std::none_of(choices.begin(), choices.end(), [&](const J& choice) { return fits(value, choice); })) {
            // One alternative of the value's own kind says best what is wrong inside it.
            std::optional<Problem> inner;
            int ofKind = 0;
            for (const auto& choice : choices) {
                const J& c = resolved(choice);
                if (c.contains("type") && c["type"].is_string() && isOfType(value, c["type"].get<std::string>())) {
                    ++ofKind;
                    inner = checkValue(value, c, at);
                }
            }
            if (ofKind == 1 && inner && (value.is_object() || value.is_array())) return inner;
            return wrongType();
        }
    }
    if (s.contains("type")) {
        const J& type = s["type"];
        bool typed = false;
        if (type.is_string()) typed = isOfType(value, type.get<std::string>());
        if (type.is_array())
            typed = std::any_of(type.begin(), type.end(), [&](const J& one) {
                return one.is_string() && isOfType(value, one.get<std::string>());
            });
        if (!typed) return wrongType();
    }
    if (value.is_object()) {
        const J empty = J::object();
        const J& properties = s.contains("properties") ? s["properties"] : empty;
        std::vector<std::string> required;
        if (s.contains("required"))
            for (const auto& name : s["required"]) required.push_back(name.get<std::string>());
        for (auto field = value.begin(); field != value.end(); ++field) {
            const std::string place = fieldAt(at, field.key());
            if (properties.contains(field.key())) {
                // An optional field sent as null is one left out; a required one is missing.
                if (field.value().is_null() && !fits(field.value(), properties[field.key()])) continue;
                if (auto problem = checkValue(field.value(), properties[field.key()], place)) return problem;
                continue;
            }
            if (!s.contains("additionalProperties")) continue;
            const J& others = s["additionalProperties"];
            if (others.is_boolean() && !others.get<bool>()) {
                std::vector<std::string> names;
                for (auto it = properties.begin(); it != properties.end(); ++it)
                    names.push_back("\"" + it.key() + "\"");
                return Problem{Problem::Kind::unknown, place,
                               names.empty() ? "Unknown field \"" + place + "\": no fields are taken there."
                                             : "Unknown field \"" + place + "\"; the fields taken " +
                                                   (at.empty() ? "" : "in \"" + at + "\" ") + "are " +
                                                   joined(names, " and ") + "."};
            }
            if (others.is_object())
                if (auto problem = checkValue(field.value(), others, place)) return problem;
        }
        for (const auto& name : required) {
            auto it = value.find(name);
            if (it == value.end() || it->is_null()) {
                const std::string place = fieldAt(at, name);
                return Problem{Problem::Kind::missing, place, "The required field \"" + place + "\" is missing."};
            }
        }
    }
    if (value.is_array() && s.contains("items")) {
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto problem = checkValue(value[i], s["items"], at + "[" + std::to_string(i) + "]")) return problem;
    }
    return std::nullopt;
}

}  // namespace kelvane
