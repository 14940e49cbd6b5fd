/*
 * Turns the served API description into a table of operations and judges request bodies against
 * the schemas in it. A request is matched by method and path segments; the schema found then
 * drives a recursive check that walks alternatives, types, fields and list items and ends with
 * ranges and counts. The first problem met is returned as a field place and a sentence, so the
 * order of the checks decides what a caller is told. Dropping the fields read as left out uses
 * that same check, and must come before the body is checked for good. The table points into the
 * object's own copy of the description, so it is valid only as long as that object lives.
 */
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
    // The pieces are copied into strings of their own, so a table entry does not depend on the
    // storage of the path it was cut from.
    for (auto piece : http::splitDroppingEmpty(path, '/')) segments.emplace_back(piece);
    return segments;
}

// Only ASCII letters change. The description writes its methods as "get", requests send "GET", and
// the comparison in find is exact.
std::string uppercased(std::string_view text) {
    std::string upper(text);
    for (auto& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

bool isWholeNumber(const J& value) {
    return BodySchemas::wholeNumber(value).has_value();
}

bool isOfType(const J& value, std::string_view type) {
    if (type == "string") return value.is_string();
    if (type == "integer") return isWholeNumber(value);
    if (type == "number") return value.is_number();
    if (type == "boolean") return value.is_boolean();
    if (type == "array") return value.is_array();
    if (type == "object") return value.is_object();
    if (type == "null") return value.is_null();
    // A type name not listed here refuses nothing, so a description with an unfamiliar type lets
    // the value through.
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

// Whether the description reads a null of this field as the field left out.
bool leftOutWhenNull(const J& schema) {
    // The sentence must end the description; says() below finds its sentence anywhere in it.
    return schema.is_object() && schema.value("description", "").ends_with(OpenAPIDocument::nullReadsAsLeftOut);
}

// The member that stands for those read as left out in a body left without any; no route
// reads it, as no route reads a key it does not name.
constexpr std::string_view leftOutMember = "";

// Whether the description of this field says `sentence`, also where the field was made one
// that takes null around it.
bool says(const J& schema, std::string_view sentence) {
    if (!schema.is_object()) return false;
    if (schema.value("description", "").find(sentence) != std::string::npos) return true;
    // A field that was wrapped to take null may carry its description on one of the alternatives.
    // One level is searched, and references inside it are not followed.
    if (schema.contains("anyOf") && schema["anyOf"].is_array())
        for (const auto& alternative : schema["anyOf"])
            if (alternative.is_object() && alternative.value("description", "").find(sentence) != std::string::npos)
                return true;
    return false;
}

// With " or " as the last separator, three words read "a, b or c", two read "a or b", and one
// stands alone.
std::string joined(const std::vector<std::string>& words, std::string_view last) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += i + 1 == words.size() ? last : ", ";
        text += words[i];
    }
    return text;
}

// "text" inside "history[0]" becomes "history[0].text". An empty place is the body itself and adds
// no dot.
std::string fieldAt(const std::string& at, const std::string& name) {
    return at.empty() ? name : at + "." + name;
}

}  // namespace

std::optional<std::int64_t> BodySchemas::wholeNumber(const nlohmann::json& value) {
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    // is_number_integer() holds for unsigned values too: those above the signed range
    // must not reach get<std::int64_t>(), which would wrap them.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // 2^63 - 1 still passes; 2^63 gives none instead of turning negative in the cast.
        if (number > static_cast<std::uint64_t>(largest)) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (!value.is_number_float()) return std::nullopt;
    const double number = value.get<double>();
    // -2^63 is the smallest double that converts; 2^63 itself is already too large.
    if (!std::isfinite(number) || number != std::trunc(number) || number < -0x1p63 || number >= 0x1p63)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

// For "tags", 20 and 21 this reads: "tags" may hold at most 20 items; it holds 21.
std::string BodySchemas::tooManySentence(std::string_view member, std::size_t limit, std::size_t count) {
    return "\"" + std::string(member) + "\" may hold at most " + std::to_string(limit) + " items; it holds " +
           std::to_string(count) + ".";
}

const BodySchemas& BodySchemas::served() {
    // Parsed once, on the first call; the language makes concurrent first calls wait for it.
    // Should parsing throw, the next call tries again.
    static const BodySchemas schemas(J::parse(OpenAPIDocument::json()));
    return schemas;
}

// Table entries keep pointers into document_, not into the argument, which may go away afterwards.
// document_ must therefore stay unchanged once the table is built, and a copy of this object would
// still point into the one it was copied from.
BodySchemas::BodySchemas(const J& document) : document_(document) {
    const J& paths = document_["paths"];
    static const std::vector<std::string> methods = {"get", "put", "post", "delete", "options", "head", "patch"};
    for (auto path = paths.begin(); path != paths.end(); ++path) {
        for (auto operation = path.value().begin(); operation != path.value().end(); ++operation) {
            // A path item may also hold keys that are no methods, such as "parameters"; those make
            // no operation.
            if (!operation.value().is_object() ||
                std::find(methods.begin(), methods.end(), operation.key()) == methods.end())
                continue;
            Operation entry{uppercased(operation.key()), segmentsOf(path.key()), nullptr};
            if (operation.value().contains("requestBody")) {
                const J& body = resolved(operation.value()["requestBody"]);
                // On a const value operator[] requires the key to exist, so each step is asked for
                // with contains first.
                if (body.contains("content") && body["content"].contains("application/json") &&
                    body["content"]["application/json"].contains("schema"))
                    entry.schema = &resolved(body["content"]["application/json"]["schema"]);
            }
            operations_.push_back(std::move(entry));
        }
    }
}

// Returns the target alone: whatever stands beside a "$ref" is not in the result, so a caller who
// needs it must look at the unresolved schema too. The limit of 32 steps ends a ring of
// references.
const J& BodySchemas::resolved(const J& schema) const {
    const J* at = &schema;
    for (int depth = 0; depth < 32 && at->is_object() && at->contains("$ref"); ++depth) {
        const std::string ref = (*at)["$ref"].get<std::string>();
        // Only references within the document are followed. "#/components/schemas/A" loses its "#"
        // and becomes a JSON pointer; at() throws when it leads nowhere.
        if (!ref.starts_with("#/")) break;
        at = &document_.at(J::json_pointer(ref.substr(1)));
    }
    return *at;
}

// Picks the fitting operation with the most literal segments. For "/notes/search", both
// "/notes/{id}" (one literal) and "/notes/search" (two) fit, and the second wins whatever their
// order. On a tie the earlier entry stays.
const BodySchemas::Operation* BodySchemas::find(std::string_view method, std::string_view path) const {
    const auto sent = segmentsOf(path);
    const Operation* best = nullptr;
    // Starts below zero so that a path without a literal segment, which scores 0, can still be
    // chosen.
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
    const Operation* operation = find(method, path);
    return operation && operation->schema;
}

bool BodySchemas::readAsDescribed(std::string_view method, std::string_view path, J& body) const {
    const Operation* operation = find(method, path);
    // Only fields the schema lists directly under "properties" are looked at; those brought in by
    // "allOf" or nested deeper are left as sent.
    if (!operation || !operation->schema || !body.is_object() || !operation->schema->contains("properties"))
        return false;
    const J& properties = (*operation->schema)["properties"];
    bool changed = false;
    // erase returns the iterator to the following field, so the loop advances by itself only where
    // a field is kept.
    for (auto field = body.begin(); field != body.end();) {
        const auto described = properties.find(field.key());
        if (described == properties.end()) {
            ++field;
            continue;
        }
        // Said beside a reference to a shared schema, or in the field's own.
        const auto told = [&](std::string_view sentence) {
            return says(*described, sentence) || says(resolved(*described), sentence);
        };
        // The problem may lie deeper than the field: with a list of texts, ["a", 5] fails at its
        // second item with wrongType, and the whole list is then dropped if the description says
        // so. A number out of range is another kind and stays for check to refuse.
        const auto problem = checkValue(field.value(), *described, field.key());
        const bool otherType = problem && problem->kind == Problem::Kind::wrongType;
        if ((field.value().is_null() && leftOutWhenNull(*described)) ||
            (otherType && told(OpenAPIDocument::otherTypeReadsAsLeftOut))) {
            field = body.erase(field);
            changed = true;
            continue;
        }
        ++field;
    }
    // A body whose every member is read as left out was still sent with members: its route
    // answers it as a body of keys it does not read, not as an empty one.
    if (changed && body.empty()) body[std::string(leftOutMember)] = true;
    return changed;
}

std::optional<BodySchemas::Problem> BodySchemas::check(std::string_view method, std::string_view path,
                                                       const J& body) const {
    const Operation* operation = find(method, path);
    // A request that matches no operation, or one without a JSON schema, is not judged here, so no
    // problem does not mean that the route exists.
    if (!operation || !operation->schema) return std::nullopt;
    return checkValue(body, *operation->schema, "");
}

namespace {

// Follows where a reading of JSON is, to name the field of a number it cannot hold.
class NumberPlaces final : public nlohmann::json_sax<J> {
public:
    // None while no overflow was met; an empty string when the overflowing number is the whole
    // text.
    std::optional<std::string> overflowAt;

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool start_object(std::size_t) override {
        levels_.push_back({false, 0, ""});
        return true;
    }
    bool key(string_t& name) override {
        // Overwritten by the next key of the same object, so it names the member whose value is
        // being read.
        levels_.back().key = name;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override {
        levels_.push_back({true, 0, ""});
        return true;
    }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        // 406: a number the reading cannot hold.
        if (error.id == 406) overflowAt = place();
        return false;
    }

private:
    struct Level {
        bool array;
        std::size_t index;
        std::string key;
    };
    // An object at "history", an array at index 0 and an object at "text" give "history[0].text".
    // Keys take a dot except at the start, indexes never do.
    std::string place() const {
        std::string at;
        for (const auto& level : levels_)
            at += level.array ? "[" + std::to_string(level.index) + "]" : (at.empty() ? "" : ".") + level.key;
        return at;
    }
    bool scalar() {
        // The index counts the finished values of the innermost array, and is thus the position of
        // the next one. In an object the key tells the place.
        if (!levels_.empty() && levels_.back().array) ++levels_.back().index;
        return true;
    }
    bool close() {
        // The finished container is itself one value of the level around it, so its own level must
        // go first; otherwise the count would be raised on the level being closed.
        levels_.pop_back();
        return scalar();
    }
    std::vector<Level> levels_;
};

}  // namespace

std::optional<BodySchemas::Problem> BodySchemas::unreadableNumber(std::string_view text) {
    NumberPlaces places;
    J::sax_parse(text.begin(), text.end(), &places, nlohmann::json::input_format_t::json, true);
    if (!places.overflowAt) return std::nullopt;
    const std::string& at = *places.overflowAt;
    return Problem{Problem::Kind::outOfRange, at,
                   (at.empty() ? std::string("The body") : "\"" + at + "\"") + " holds a number too large to be read."};
}

// Gathers the words for the types a schema takes, through its alternatives, for use after "must
// be". A type of ["string", "null"] gives "a text or null".
std::string BodySchemas::expected(const J& schema) const {
    const J& s = resolved(schema);
    std::vector<std::string> words;
    auto add = [&](std::string word) {
        // Two alternatives of the same type would otherwise read "a text or a text".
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
    // A null read as left out is no value the field takes.
    if (leftOutWhenNull(s)) words.erase(std::remove(words.begin(), words.end(), "null"), words.end());
    // "true or false" and null read as one choice of three.
    const auto truth = std::find(words.begin(), words.end(), "true or false");
    const auto none = std::find(words.begin(), words.end(), "null");
    // Turns "true or false or null" into "true, false or null". The search comes after the removal
    // above, which would invalidate the iterators, and which leaves "true or false" whole where
    // null is not offered.
    if (truth != words.end() && none != words.end()) *truth = "true, false";
    return joined(words, " or ");
}

bool BodySchemas::requiresOneOf(const J& choices) const {
    // The list must not be empty, since all_of holds for an empty one. An alternative with any key
    // besides "required" counts as an ordinary schema.
    return choices.is_array() && !choices.empty() && std::all_of(choices.begin(), choices.end(), [&](const J& choice) {
               const J& c = resolved(choice);
               return c.is_object() && c.size() == 1 && c.contains("required") && c["required"].is_array() &&
                      c["required"].size() == 1 && c["required"][0].is_string();
           });
}

bool BodySchemas::fits(const J& value, const J& schema) const {
    return !checkValue(value, schema, "").has_value();
}

// Order matters: alternatives and type come first, then the fields present, missing fields, list
// items and last the bounds. Later steps look at the value's actual kind, so a schema without
// "type" is still checked for its fields or items.
std::optional<BodySchemas::Problem> BodySchemas::checkValue(const J& value, const J& schema,
                                                            const std::string& at) const {
    const J& s = resolved(schema);
    // A schema that is no object, such as a plain true, sets no rule that could be read here.
    if (!s.is_object()) return std::nullopt;
    auto wrongType = [&]() -> Problem {
        return {Problem::Kind::wrongType, at,
                "\"" + at + "\" must be " + expected(s) + (value.is_null() ? ", not null." : ".")};
    };
    if (s.contains("allOf"))
        for (const auto& part : s["allOf"])
            if (auto problem = checkValue(value, part, at)) return problem;
    for (const char* alternatives : {"anyOf", "oneOf"}) {
        // Alternatives that merely require a field say nothing of types, so expected() would have
        // no words for them. They wait until the fields have been checked.
        if (!s.contains(alternatives) || requiresOneOf(s[alternatives])) continue;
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
            // With an object schema and null as the choices, a bad member "a" of "x" is reported
            // as "x.a". Where two alternatives share the value's type it is unclear which was
            // meant, and a plain value has no inside, so both get the sentence that lists the
            // alternatives.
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
        // Both sides are const values of the same type, so this binds a reference and does not
        // copy the properties for each object.
        const J& properties = s.contains("properties") ? s["properties"] : empty;
        std::vector<std::string> required;
        if (s.contains("required"))
            for (const auto& name : s["required"]) required.push_back(name.get<std::string>());
        // Present fields are judged before missing ones are looked for: a body with a wrong "a"
        // and no "b" is told about "a" first.
        for (auto field = value.begin(); field != value.end(); ++field) {
            const std::string place = fieldAt(at, field.key());
            if (properties.contains(field.key())) {
                // Its route reads every value of it, and refuses what it cannot take by its own sentence.
                if (says(resolved(properties[field.key()]), OpenAPIDocument::otherValueRefusedByRoute)) continue;
                // A null is a value like any other: only a field whose schema takes null takes
                // it. A required field sent as null is one missing.
                if (field.value().is_null() &&
                    std::find(required.begin(), required.end(), field.key()) != required.end() &&
                    !fits(field.value(), properties[field.key()]))
                    continue;
                if (auto problem = checkValue(field.value(), properties[field.key()], place)) return problem;
                continue;
            }
            // Without this key an unknown field is accepted silently.
            if (!s.contains("additionalProperties")) continue;
            const J& others = s["additionalProperties"];
            if (others.is_boolean() && !others.get<bool>()) {
                std::vector<std::string> names;
                for (auto it = properties.begin(); it != properties.end(); ++it)
                    names.push_back("\"" + it.key() + "\"");
                // For "x" in an object "a" that takes "b" and "c": Unknown field "a.x"; the fields
                // taken in "a" are "b" and "c".
                return Problem{Problem::Kind::unknown, place,
                               names.empty() ? "Unknown field \"" + place + "\": no fields are taken there."
                                             : "Unknown field \"" + place + "\"; the fields taken " +
                                                   (at.empty() ? "" : "in \"" + at + "\" ") + "are " +
                                                   joined(names, " and ") + "."};
            }
            // An entry of a map is no field of the description: the map is the one named as
            // the field, the entry in the sentence.
            if (others.is_object())
                if (auto problem = checkValue(field.value(), others, place)) {
                    if (!at.empty()) problem->field = at;
                    return problem;
                }
        }
        for (const auto& name : required) {
            // The null skipped in the loop above ends here as missing. Where the field's schema
            // takes null, a null counts as the field being there.
            if (auto it = value.find(name);
                it == value.end() || (it->is_null() && (!properties.contains(name) || !fits(*it, properties[name])))) {
                const std::string place = fieldAt(at, name);
                return Problem{Problem::Kind::missing, place, "The required field \"" + place + "\" is missing."};
            }
        }
    }
    // Alternatives that each only require a field: one of them must be there, once the
    // fields that are there fit.
    if (value.is_object() && s.contains("anyOf") && requiresOneOf(s["anyOf"])) {
        const J& choices = s["anyOf"];
        // Presence is enough here, whatever the value, since the fields themselves were judged
        // above.
        if (std::none_of(choices.begin(), choices.end(),
                         [&](const J& choice) { return value.contains(resolved(choice)["required"][0]); })) {
            std::vector<std::string> quoted;
            for (const auto& choice : choices)
                quoted.push_back("\"" + fieldAt(at, resolved(choice)["required"][0].get<std::string>()) + "\"");
            // The problem can name one field only and takes the first alternative's; the sentence
            // lists them all, as in: The body must hold "a" or "b".
            return Problem{Problem::Kind::missing, fieldAt(at, resolved(choices[0])["required"][0].get<std::string>()),
                           (at.empty() ? std::string("The body") : "\"" + at + "\"") + " must hold " +
                               joined(quoted, " or ") + "."};
        }
    }
    if (value.is_array() && s.contains("items")) {
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto problem = checkValue(value[i], s["items"], at + "[" + std::to_string(i) + "]")) return problem;
    }
    // The resolved schema is handed on because checkBounds is static and has no document to follow
    // a reference in.
    return checkBounds(value, s, at);
}

std::optional<BodySchemas::Problem> BodySchemas::checkBounds(const J& value, const J& s, const std::string& at) {
    auto outOfRange = [&](std::string sentence) { return Problem{Problem::Kind::outOfRange, at, std::move(sentence)}; };
    const std::string named = at.empty() ? "The body" : "\"" + at + "\"";
    if (value.is_number()) {
        // Limits are inclusive and compared as doubles, so a whole number beyond 2^53 may be
        // rounded before the comparison.
        const double number = value.get<double>();
        const bool low = s.contains("minimum") && s["minimum"].is_number() && number < s["minimum"].get<double>();
        const bool high = s.contains("maximum") && s["maximum"].is_number() && number > s["maximum"].get<double>();
        if (low || high) {
            // value() returns a temporary here; binding it to a const reference keeps it alive to
            // the end of the block.
            const J& type = s.value("type", J());
            const bool orNull =
                type.is_array() && std::find(type.begin(), type.end(), J("null")) != type.end() && !leftOutWhenNull(s);
            if (s.contains("minimum") && s.contains("maximum")) {
                // What a null stands for is the description's own: "null for the app default."
                const std::string meaning = s.value("description", "");
                // With limits 1 and 10 and the description "null for the app default." the
                // sentence ends "between 1 and 10, or null for the app default." The description
                // brings its own full stop.
                const std::string ending = !orNull                        ? "."
                                           : meaning.starts_with("null ") ? ", or " + meaning
                                                                          : std::string(", or null.");
                return outOfRange(named + " must be a number between " + s["minimum"].dump() + " and " +
                                  s["maximum"].dump() + ending);
            }
            // Only one limit exists here, and low is true only if that is the minimum, so the
            // limit printed is present.
            return outOfRange(low ? named + " must be " + s["minimum"].dump() + " or more."
                                  : named + " must be at most " + s["maximum"].dump() + ".");
        }
    }
    // The JSON parser stores whole numbers without a minus sign as unsigned, so a count in the
    // description arrives in that form.
    auto count = [](const J& bound) { return bound.is_number_unsigned() ? bound.get<std::uint64_t>() : 0; };
    if (value.is_object() && s.contains("minProperties") && value.size() < count(s["minProperties"])) {
        const auto least = count(s["minProperties"]);
        return outOfRange(named + " must hold at least " +
                          (least == 1 ? std::string("one field") : std::to_string(least) + " fields") + ".");
    }
    if (value.is_array()) {
        // A list that is too long has a kind of its own, apart from outOfRange, so a caller can
        // answer it differently.
        if (s.contains("maxItems") && value.size() > count(s["maxItems"]))
            return Problem{Problem::Kind::tooMany, at,
                           tooManySentence(at, static_cast<std::size_t>(count(s["maxItems"])), value.size())};
        if (s.contains("minItems") && value.size() < count(s["minItems"]))
            return outOfRange(named + " must hold at least " + std::to_string(count(s["minItems"])) + " entries.");
    }
    return std::nullopt;
}

}  // namespace kelvane
