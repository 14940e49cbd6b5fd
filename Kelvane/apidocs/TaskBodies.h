// The request material of the draft-reply and prompt cards: the fields read as text or JSON,
// numbers read from what is typed, the prompt's JSON body and query string, and the typed
// FileMaker pairs of a body value. Pure functions: any thread.
#pragma once

#include "Kelvane/apidocs/APIDocumentationState.h"
#include "KelvaneCore/services/FMScriptSnippet.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kelvane::apidocs {

struct TaskBodies {
    //! Trimmed; nothing when empty; an object or array when it begins with "{" or "[" and
    //! parses (members in the typed order); otherwise the trimmed text as a string.
    static std::optional<nlohmann::ordered_json> textOderJSON(std::string_view text);
    //! One FileMaker pair of a body value: strings and integers as they are, arrays and
    //! objects as a FileMaker text literal of their compact JSON.
    static FMScriptSnippet::JSONPair paar(const std::string& key, const nlohmann::ordered_json& value);

    //! The whole text as a finite number, a "," read as "."; leading white space, trailing
    //! characters, infinity and not-a-number give none.
    static std::optional<double> decimal(std::string_view text);
    //! An optional sign and ASCII digits, nothing else, within 64 bits.
    static std::optional<std::int64_t> integer(std::string_view text);
    //! The shortest text that reads back as the number, ".0" after a whole number.
    static std::string numberText(double value);

    //! The prompt card's JSON body (members in the order they are added).
    static nlohmann::ordered_json promptBody(const APIDocumentationState& state);
    //! The prompt card's query string, without the leading "?".
    static std::string promptAbfrage(const APIDocumentationState& state);
    //! The draft-reply card's body (members in the order they are added).
    static nlohmann::ordered_json draftReplyBody(const APIDocumentationState& state);
    //! The same, naming the store `project` (an example's store name).
    static nlohmann::ordered_json promptBody(const APIDocumentationState& state, std::string_view project);
    static std::string promptAbfrage(const APIDocumentationState& state, std::string_view project);
    static nlohmann::ordered_json draftReplyBody(const APIDocumentationState& state, std::string_view project);

    //! Compact JSON with the keys of every object sorted and "/" written "\/"; "{}" when it
    //! cannot be written.
    static std::string sortedJSON(const nlohmann::ordered_json& value);
    //! The same body for the JSON runner.
    static nlohmann::json forRunner(const nlohmann::ordered_json& value);
};

}  // namespace kelvane::apidocs
