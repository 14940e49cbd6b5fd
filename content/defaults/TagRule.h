// A document type: the keywords that recognise a kind of document, the tags its files get
// and, optionally, the prompt with which a model reads its fields. The JSON form is the
// one the settings list and the exchange file share; its keys must not change.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace kelvane {

struct TagRule {
    std::string id;
    std::string displayName;
    std::vector<std::string> keywords;
    std::vector<std::string> tags;
    std::optional<std::string> extractionPrompt;
    bool isFallback = false;

    bool operator==(const TagRule&) const = default;

    //! "id", "displayName", "keywords", "tags", "isFallback" always; "extractionPrompt"
    //! only when there is one.
    nlohmann::json toJSON() const;
    //! Nothing when "id" or "displayName" is missing or not a string, or when an optional
    //! key holds a value of the wrong type. Missing or null optional keys read as empty
    //! lists, no prompt and false; unknown keys are ignored.
    static std::optional<TagRule> fromJSON(const nlohmann::json& json);

    //! A JSON array of types; nothing when it is not an array or any element fails.
    static std::optional<std::vector<TagRule>> listFromJSON(const nlohmann::json& json);
    static nlohmann::json listToJSON(const std::vector<TagRule>& rules);
};

}  // namespace kelvane

template <>
struct std::hash<kelvane::TagRule> {
    std::size_t operator()(const kelvane::TagRule& rule) const noexcept;
};
