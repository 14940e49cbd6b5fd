// Getting tag names and the first valid JSON object or array out of the free-form reply
// of a language model: a JSON array, an object, a fenced code block, a comma-separated
// line, or prose around any of these. Pure functions; safe on any thread.
#pragma once

#include "KelvaneCore/services/ModelReply.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kelvane {

struct TagSuggestionRules {
    //! Longest accepted tag name, in user-perceived characters.
    static constexpr std::size_t maxLength = 40;

    //! Up to `limit` clean, distinct (ignoring case) tag names from a reply, each judged as a name.
    //! `otherReplies` are the keys of what other prompts ask for: an object whose keys are all
    //! among one of them answers another prompt, and gives no names.
    //! `ground` is the document's text: a tag it holds is kept whatever it looks like.
    static std::vector<JudgedValue> names(std::string_view modelAnswer, std::size_t limit,
                                          const std::vector<std::vector<std::string>>& otherReplies,
                                          const ReplyGround& ground);
    //! The first bracketed fragment opened by `opening` ('{' or '[') that parses as JSON,
    //! taken from the reply without its code-fence lines.
    static std::optional<std::string> firstJSONFragment(std::string_view text, char opening);

    //! The text without lines that begin (after white space) with three grave accents.
    static std::string strippedCodeFences(std::string_view text);
    //! The strings of the first bracketed fragment that parses and holds any.
    static std::optional<std::vector<std::string>> jsonStrings(std::string_view text);
    //! That fragment's top-level keys when it is an object; none for an array or no fragment.
    static std::optional<std::vector<std::string>> jsonStringsKeys(std::string_view text);
    //! Strings of a JSON value: arrays in order, objects by ascending key, others none.
    //! Any depth; replies nested deeper than the core's limit are not parsed at all.
    static std::vector<std::string> strings(const nlohmann::json& value);
    //! Byte offset of the bracket closing the one at `from`, skipping strings and escapes.
    static std::optional<std::size_t> balancedEnd(std::string_view text, std::size_t from);
    //! `balancedEnd` of every position that holds `opening` at once, in linear time; npos
    //! where there is none (and at every other position).
    static std::vector<std::size_t> balancedEnds(std::string_view text, char opening);
    //! The first non-blank line without outer spaces and square brackets, split at commas.
    static std::vector<std::string> kommaliste(std::string_view text);
};

}  // namespace kelvane
