/*
 * Turns the drafts typed in the documentation window into requests: a JSON body or query string
 * for the prompt page, and a JSON body for the reply drafts. The small readers come first: they
 * trim, parse numbers without regard to the process locale, and tell JSON from plain text. An
 * optional field that is blank or not a number is left out and reported nowhere. Bodies keep their
 * insertion order for display, while forRunner and sortedJSON convert them to key-sorted JSON. The
 * state is read and never changed.
 */
#include "Kelvane/apidocs/TaskBodies.h"

#include "Kelvane/apidocs/ExampleText.h"
#include "Kelvane/apidocs/DocumentCards.h"
#include "KelvaneCore/services/GivenName.h"
#include "KelvaneCore/services/TextEnds.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace kelvane::apidocs {

namespace {

constexpr std::string_view ellipsis = "\u2026";

// Goes by the media type alone and does not look whether a file is loaded. It decides whether
// frames and fps are sent.
bool isVideo(const APIDocumentationState& state) {
    return state.promptImageMime.starts_with("video/");
}

// Null if newlocale fails; decimal then reads no number at all.
locale_t cLocale() {
    // One "C" locale object for the run, so that reading never depends on the process locale.
    static const locale_t locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

}  // namespace

// Blank input gives nullopt, so callers can leave the key out. {"a":1} becomes an object, while
// "[1" does not parse and stays the string "[1".
std::optional<nlohmann::ordered_json> TaskBodies::textOderJSON(std::string_view text) {
    const std::string trimmed = trimmedWhiteSpace(text);
    if (trimmed.empty()) return std::nullopt;
    // Without this test "42" or "true" would turn into a number or a boolean; here they stay
    // strings.
    if (trimmed.front() == '{' || trimmed.front() == '[') {
        // With exceptions off, a syntax error comes back as a discarded value, which the next line
        // sorts out.
        auto parsed = nlohmann::ordered_json::parse(trimmed, nullptr, false);
        if (!parsed.is_discarded() && (parsed.is_object() || parsed.is_array())) return parsed;
    }
    return nlohmann::ordered_json(trimmed);
}

FMScriptSnippet::JSONPair TaskBodies::paar(const std::string& key, const nlohmann::ordered_json& value) {
    if (value.is_string()) return FMScriptSnippet::JSONPair::text(key, value.get<std::string>(), "JSONString");
    if (value.is_number_integer()) return FMScriptSnippet::JSONPair::text(key, value.dump(), "JSONNumber");
    std::string json;
    try {
        // The strict handler throws on strings that are not UTF-8; an empty object then stands for
        // the value.
        json = value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        json.clear();
    }
    if (json.empty()) json = "{}";
    return FMScriptSnippet::JSONPair::text(key, FMScriptSnippet::textLiteral(json),
                                           value.is_array() ? "JSONArray" : "JSONObject");
}

// Accepts a decimal comma: "0,7" is read as 0.7. Thousands separators are refused, since "1,234.5"
// becomes "1.234.5" and the reading stops at the second dot.
std::optional<double> TaskBodies::decimal(std::string_view text) {
    std::string written(text);
    for (auto& c : written)
        if (c == ',') c = '.';
    if (written.empty()) return std::nullopt;
    const auto first = static_cast<unsigned char>(written.front());
    // strtod would skip leading white space by itself. This refuses it, just as the end check
    // below refuses a trailing blank.
    if (first == ' ' || (first >= '\t' && first <= '\r')) return std::nullopt;
    const locale_t locale = cLocale();
    if (!locale) return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(written.c_str(), &end, locale);
    // Also catches text without any number, where end stays at the start.
    if (end != written.c_str() + written.size()) return std::nullopt;
    // A JSON body cannot carry these: they count as no number.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

// "+16" gives 16; a value outside 64 bits gives nullopt and is not clamped. The plus sign is
// dropped because from_chars does not accept one.
std::optional<std::int64_t> TaskBodies::integer(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    // One sign is already gone here, so "--5" fails at its second one.
    for (const char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // Read with the sign, so that the smallest value still fits.
    const std::string signedText = (negative ? "-" : "") + std::string(digits);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (error != std::errc{} || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

// The shortest digits that read back as the same double, with a dot in any locale.
std::string TaskBodies::numberText(double value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc{}) return {};
    std::string text(buffer, end);
    // Keeps a whole number recognizable as a decimal: 1 is written as "1.0". Text with an
    // exponent, such as "1e+30", stays as it is.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

nlohmann::ordered_json TaskBodies::promptBody(const APIDocumentationState& state) {
    return promptBody(state, state.selectedProjectName());
}

// `project` and `prompt` are present even when empty; the other keys depend on their drafts. The
// order of the assignments is the order in the output.
nlohmann::ordered_json TaskBodies::promptBody(const APIDocumentationState& state, std::string_view project) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["project"] = std::string(project);
    body["prompt"] = trimmedWhiteSpace(state.promptDraft);
    if (auto system = trimmedWhiteSpace(state.promptSystemDraft); !system.empty()) body["system"] = system;
    // Data and media type go together: without a file neither key is written.
    if (state.promptImageData) {
        body["data"] = DocumentCards::base64(*state.promptImageData);
        body["mimeType"] = state.promptImageMime.empty() ? std::string("image/jpeg") : state.promptImageMime;
    }
    if (auto session = trimmedWhiteSpace(state.promptSessionDraft); !session.empty()) body["session"] = session;
    if (auto temperature = decimal(state.promptTemperaturDraft)) body["temperature"] = *temperature;
    if (isVideo(state)) {
        // integer accepts no blanks, so " 16 " has to be trimmed first.
        const std::string frames = trimmedEnds(state.promptFramesDraft, textends::spacesAndTabs);
        if (!frames.empty())
            if (auto count = integer(frames)) body["frames"] = *count;
        if (auto fps = decimal(state.promptFPSDraft)) body["fps"] = *fps;
    }
    return body;
}

std::string TaskBodies::promptAbfrage(const APIDocumentationState& state) {
    return promptAbfrage(state, state.selectedProjectName());
}

// The same options as promptBody, without the file, which has no place in a query string. Unlike
// the body, an empty project is left out.
std::string TaskBodies::promptAbfrage(const APIDocumentationState& state, std::string_view project) {
    const std::string prompt = trimmedWhiteSpace(state.promptDraft);
    // An empty prompt shows as an ellipsis, so the example still has its first parameter and the
    // others can simply start with "&".
    std::string query = "prompt=" + ExampleText::queryValue(prompt.empty() ? ellipsis : std::string_view(prompt));
    if (auto system = trimmedWhiteSpace(state.promptSystemDraft); !system.empty())
        query += "&system=" + ExampleText::queryValue(system);
    if (!project.empty()) query += "&project=" + ExampleText::queryValue(project);
    if (auto session = trimmedWhiteSpace(state.promptSessionDraft); !session.empty())
        query += "&session=" + ExampleText::queryValue(session);
    if (auto temperature = decimal(state.promptTemperaturDraft)) query += "&temperature=" + numberText(*temperature);
    if (isVideo(state)) {
        const std::string frames = trimmedEnds(state.promptFramesDraft, textends::spacesAndTabs);
        if (!frames.empty())
            if (auto count = integer(frames)) query += "&frames=" + std::to_string(*count);
        if (auto fps = decimal(state.promptFPSDraft)) query += "&fps=" + numberText(*fps);
    }
    return query;
}

nlohmann::ordered_json TaskBodies::draftReplyBody(const APIDocumentationState& state) {
    return draftReplyBody(state, state.selectedProjectName());
}

// `message` is always there, with an ellipsis for a blank draft. Message, context, instructions
// and schema may each be typed as JSON or as plain text.
nlohmann::ordered_json TaskBodies::draftReplyBody(const APIDocumentationState& state, std::string_view project) {
    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["project"] = std::string(project);
    body["suggestions"] = state.draftSuggestions;
    auto message = textOderJSON(state.messageDraft);
    body["message"] = message ? std::move(*message) : nlohmann::ordered_json(std::string(ellipsis));
    if (auto history = textOderJSON(state.draftHistoryDraft)) {
        // An array is taken as the finished thread. Anything else becomes its single entry:
        // "Hello" gives [{"role":"customer","text":"Hello"}].
        if (history->is_array())
            body["history"] = std::move(*history);
        else
            body["history"] = nlohmann::ordered_json::array({{{"role", "customer"}, {"text", std::move(*history)}}});
    }
    // Pointers, so the drafts are not copied. The order here is the order of the keys in the body.
    const std::pair<const char*, const std::string*> rest[] = {{"context", &state.draftContextDraft},
                                                               {"instructions", &state.draftInstructionsDraft},
                                                               {"schema", &state.draftSchemaDraft}};
    for (const auto& [key, draft] : rest)
        if (auto reading = textOderJSON(*draft)) body[key] = std::move(*reading);
    return body;
}

// Compact text with sorted keys and escaped slashes: {"b":"x/y","a":1} gives {"a":1,"b":"x\/y"}. A
// string that is not UTF-8 makes the whole result "{}".
std::string TaskBodies::sortedJSON(const nlohmann::ordered_json& value) {
    std::string text;
    try {
        // The plain JSON type keeps its objects sorted by key.
        text = forRunner(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
    // Compact JSON holds a "/" only inside strings.
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '/') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Copies the value level by level, as objects nested in arrays or other objects need sorting too.
nlohmann::json TaskBodies::forRunner(const nlohmann::ordered_json& value) {
    if (value.is_object()) {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, member] : value.items()) object[key] = forRunner(member);
        return object;
    }
    if (value.is_array()) {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& member : value) array.push_back(forRunner(member));
        return array;
    }
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>();
    // Must come before the signed case, because is_number_integer holds for both kinds; a value
    // above the signed 64-bit range would otherwise turn negative.
    if (value.is_number_integer() && value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) return value.get<double>();
    // Reached by null and by any kind not handled above.
    return nullptr;
}

}  // namespace kelvane::apidocs
