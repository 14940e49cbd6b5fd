/*
 * Describes one expected reply in two forms built from the same field list: a JSON schema wrapped
 * as a response format, and a GBNF grammar. Both walk the fields recursively, and both let a field
 * be null but not be left out. The grammar is tighter in one respect, as it also fixes the order
 * of the fields to the declared one.
 */
#include "KelvaneCore/services/ReplySchema.h"

#include <utility>

namespace kelvane {
namespace {

using nlohmann::json;

json fieldSchema(const ReplySchema::Field& field) {
    json schema;
    switch (field.kind) {
        case ReplySchema::Kind::text: schema = {{"type", json::array({"string", "null"})}}; break;
        case ReplySchema::Kind::value: schema = {{"type", json::array({"string", "number", "boolean", "null"})}}; break;
        case ReplySchema::Kind::textMap:
            schema = {{"type", json::array({"object", "null"})}, {"additionalProperties", {{"type", "string"}}}};
            break;
        case ReplySchema::Kind::object: {
            // Both start as explicit empty containers, because a default json is null and an
            // object without fields would otherwise carry null here.
            json properties = json::object();
            json required = json::array();
            for (const auto& inner : field.inner) {
                properties[inner.key] = fieldSchema(inner);
                required.push_back(inner.key);
            }
            schema = {{"type", json::array({"object", "null"})},
                      {"properties", std::move(properties)},
                      {"required", std::move(required)},
                      {"additionalProperties", false}};
            break;
        }
    }
    if (!field.description.empty()) schema["description"] = field.description;
    return schema;
}

bool strictField(const ReplySchema::Field& field) {
    // A text map accepts keys that are not known beforehand, so a single one at any depth makes
    // the whole schema non-strict.
    if (field.kind == ReplySchema::Kind::textMap) return false;
    for (const auto& inner : field.inner)
        if (!strictField(inner)) return false;
    return true;
}

// A GBNF literal of the JSON text of `key`: the grammar's own escapes over JSON's.
std::string keyLiteral(const std::string& key) {
    const std::string jsonText = json(key).dump(-1, ' ', true, json::error_handler_t::replace);
    std::string out = "\"";
    for (const char c : jsonText) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Declared ahead because the two rule builders call each other; nested objects are written inline,
// not as named rules.
std::string objectRule(const std::vector<ReplySchema::Field>& fields);

std::string valueRule(const ReplySchema::Field& field) {
    switch (field.kind) {
        // The parentheses are needed: "|" binds weakest in GBNF and would otherwise split the
        // surrounding object rule in two.
        case ReplySchema::Kind::text: return "(string | null)";
        case ReplySchema::Kind::value: return "(string | number | boolean | null)";
        case ReplySchema::Kind::textMap: return "(text-map | null)";
        case ReplySchema::Kind::object: return "(" + objectRule(field.inner) + " | null)";
    }
    return "null";
}

std::string objectRule(const std::vector<ReplySchema::Field>& fields) {
    // A single text field `a` gives "{" ws "\"a\"" ws ":" ws (string | null) ws "}", and an empty
    // list gives "{" ws "}".
    std::string rule = "\"{\" ws";
    bool first = true;
    for (const auto& field : fields) {
        if (!first) rule += " \",\" ws";
        first = false;
        rule += " " + keyLiteral(field.key) + " ws \":\" ws " + valueRule(field) + " ws";
    }
    return rule + " \"}\"";
}

}  // namespace

ReplySchema::ReplySchema(std::string name, std::vector<Field> fields)
    : name_(std::move(name)), fields_(std::move(fields)) {}

json ReplySchema::jsonSchema() const {
    // Wrapping the fields in a nameless object lets the top level use the same code as nested
    // ones.
    Field whole{"", Kind::object, "", fields_};
    json schema = fieldSchema(whole);
    // The reply itself is an object; only its fields may be null.
    schema["type"] = "object";
    return schema;
}

bool ReplySchema::strict() const {
    for (const auto& field : fields_)
        if (!strictField(field)) return false;
    return true;
}

json ReplySchema::responseFormat() const {
    return {{"type", "json_schema"},
            {"json_schema", {{"name", name_}, {"strict", strict()}, {"schema", jsonSchema()}}}};
}

// The rule names defined here must match those the value rules refer to; `text-map` is defined
// even when no field uses it.
std::string ReplySchema::grammar() const {
    // The primitives as llama.cpp's own JSON grammar writes them; white space is bounded so
    // that a model cannot spend its tokens on it.
    return "root ::= ws " + objectRule(fields_) +
           " ws\n"
           "text-map ::= \"{\" ws ( string ws \":\" ws string ( ws \",\" ws string ws \":\" ws string )* )? ws "
           "\"}\"\n"
           "string ::= \"\\\"\" char* \"\\\"\"\n"
           "char ::= [^\"\\\\\\x7F\\x00-\\x1F] | [\\\\] ([\"\\\\bfnrt/] | \"u\" [0-9a-fA-F]{4})\n"
           "number ::= \"-\"? ([0] | [1-9] [0-9]{0,15}) (\".\" [0-9]{1,16})? ([eE] [-+]? [0-9]{1,4})?\n"
           "boolean ::= \"true\" | \"false\"\n"
           "null ::= \"null\"\n"
           "ws ::= | \" \" | \"\\n\" [ \\t]{0,8}\n";
}

}  // namespace kelvane
