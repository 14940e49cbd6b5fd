/*
 * Converts document types to and from JSON and hashes them. Decoding is strict about types but
 * lenient about absence: id and displayName must be strings, while the other fields may be missing
 * or null and then keep their defaults. The list functions apply the single-rule functions to each
 * element.
 */
#include "content/defaults/TagRule.h"

#include <functional>

namespace kelvane {
namespace {

// A missing or null list is empty; anything but an array of strings fails the decode.
bool readStringList(const nlohmann::json& object, const char* key, std::vector<std::string>& into) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_array()) return false;
    for (const auto& element : *it) {
        if (!element.is_string()) return false;
        // Elements read before a bad one stay in the output list; fromJSON discards the whole rule
        // in that case.
        into.push_back(element.get<std::string>());
    }
    return true;
}

}  // namespace

nlohmann::json TagRule::toJSON() const {
    nlohmann::json json = nlohmann::json::object();
    json["id"] = id;
    json["displayName"] = displayName;
    json["keywords"] = keywords;
    json["tags"] = tags;
    // The key is left out when there is no prompt, which fromJSON reads back as no prompt. An
    // empty prompt is written and stays distinct from an absent one.
    if (extractionPrompt) json["extractionPrompt"] = *extractionPrompt;
    json["isFallback"] = isFallback;
    return json;
}

std::optional<TagRule> TagRule::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) return std::nullopt;
    auto id = json.find("id");
    auto name = json.find("displayName");
    if (id == json.end() || !id->is_string() || name == json.end() || !name->is_string()) return std::nullopt;
    TagRule rule;
    rule.id = id->get<std::string>();
    rule.displayName = name->get<std::string>();
    if (!readStringList(json, "keywords", rule.keywords) || !readStringList(json, "tags", rule.tags))
        return std::nullopt;
    if (auto prompt = json.find("extractionPrompt"); prompt != json.end() && !prompt->is_null()) {
        if (!prompt->is_string()) return std::nullopt;
        rule.extractionPrompt = prompt->get<std::string>();
    }
    if (auto fallback = json.find("isFallback"); fallback != json.end() && !fallback->is_null()) {
        if (!fallback->is_boolean()) return std::nullopt;
        rule.isFallback = fallback->get<bool>();
    }
    return rule;
}

std::optional<std::vector<TagRule>> TagRule::listFromJSON(const nlohmann::json& json) {
    if (!json.is_array()) return std::nullopt;
    std::vector<TagRule> rules;
    rules.reserve(json.size());
    for (const auto& element : json) {
        auto rule = fromJSON(element);
        // One element that can't be decoded rejects the whole list, so callers never receive a
        // partial one.
        if (!rule) return std::nullopt;
        rules.push_back(std::move(*rule));
    }
    return rules;
}

nlohmann::json TagRule::listToJSON(const std::vector<TagRule>& rules) {
    nlohmann::json array = nlohmann::json::array();
    for (const auto& rule : rules) array.push_back(rule.toJSON());
    return array;
}

}  // namespace kelvane

std::size_t std::hash<kelvane::TagRule>::operator()(const kelvane::TagRule& rule) const noexcept {
    std::size_t seed = 0;
    // Each step depends on the seed so far, so the order of the fields and of the list entries
    // affects the result.
    auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    std::hash<std::string> text;
    mix(text(rule.id));
    mix(text(rule.displayName));
    for (const auto& k : rule.keywords) mix(text(k));
    // Marks the end of the keywords. Without it, a word as the only keyword and the same word as
    // the only tag would feed the hash identically.
    mix(0x6b);
    for (const auto& t : rule.tags) mix(text(t));
    // Adding 1 keeps a prompt whose hash is 0 from being mixed like an absent prompt.
    mix(rule.extractionPrompt ? text(*rule.extractionPrompt) + 1 : 0);
    mix(rule.isFallback ? 1 : 2);
    return seed;
}
