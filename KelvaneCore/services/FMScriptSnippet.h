// FileMaker script steps that call the local API: "Set Variable" steps for the URL,
// the body and the cURL options, and one "Insert from URL" step. Each result has a
// readable form (one step per line) and the "fmxmlsnippet" clipboard form. Texts are
// written as given: no XML escaping (callers pass names without markup and calculations
// without "]]>").
#pragma once

#include "platform/desktop/Clipboard.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

struct FMScriptSnippet {
    struct Example {
        std::string displayText;
        std::string xml;
        bool operator==(const Example&) const = default;
    };
    struct JSONPair {
        std::string key;
        std::string value;
        std::string type = "JSONString";
        //! true: `value` is a FileMaker calculation, written unchanged.
        bool istAusdruck = false;

        static JSONPair text(std::string key, std::string value, std::string type = "JSONString") {
            return {std::move(key), std::move(value), std::move(type), false};
        }
        static JSONPair calculation(std::string key, std::string calculation, std::string type = "JSONString") {
            return {std::move(key), std::move(calculation), std::move(type), true};
        }
    };
    struct RawBody {
        std::string contentType;
        //! A calculation that yields the body (a container field, for example).
        std::string source;
    };

    static constexpr std::string_view scriptStepsPasteboardType = "dyn.ah62d4rv4gk8zuxnxnq";
    static constexpr std::array<std::string_view, 3> scriptStepsPasteboardTypes = {
        "CorePasteboardFlavorType 0x584D5353", "dyn.ah62d4rv4gk8zuxnxnq", "com.apple.ostype:XMSS"};
    static constexpr std::string_view plainTextType = "text/plain;charset=utf-8";

    static Example request(const std::string& url, const std::string& method, const std::string& headerName,
                           const std::string& headerValue, const std::optional<std::vector<JSONPair>>& jsonPairs,
                           const std::optional<RawBody>& rawBody, const std::string& target);
    static Example setVariableStep(const std::string& name, const std::string& calculation);
    //! All steps of the examples in order, in one document.
    static Example verketten(const std::vector<Example>& examples);
    //! Clears the clipboard, then stores the XML under the three step types and the
    //! display text as plain text. True when all three step types were stored.
    static bool copyToPasteboard(const Example& example, platform::Clipboard& clipboard);

    //! A FileMaker text literal: backslashes doubled, quotes escaped, in double quotes.
    static std::string textLiteral(std::string_view text);
};

}  // namespace kelvane
