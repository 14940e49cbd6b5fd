// The question texts of recorded requests: a text to work on (bounded), a short account
// of a body, and why a body could not be read; and yes/no values of query strings.
#include "Kelvane/api/APIServer.h"

#include "Kelvane/api/CaptureText.h"
#include "Kelvane/api/HTTPText.h"
#include "KelvaneCore/services/FileSizeText.h"

namespace kelvane {
namespace {

constexpr std::size_t maximumQuestionChars = 200'000;
constexpr std::size_t previewBytes = 160;
const std::string emptyBody = "Unreadable: empty body";

// A body's account is one line: its line breaks become blanks.
std::string oneLine(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

std::string preview(const Data& body) {
    return oneLine(http::utf8Lossy(
        std::string_view(reinterpret_cast<const char*>(body.data()), std::min(body.size(), previewBytes))));
}

// Bounded as a question is: a body of a million keys is told by its first ones.
std::string sortedKeys(const nlohmann::json& object) {
    std::string text;
    for (auto it = object.begin(); it != object.end(); ++it) {  // the object keeps its keys sorted
        if (!text.empty()) text += ", ";
        text += it.key();
        // Four bytes at most to a character: past this the list is surely too long.
        if (text.size() > 4 * maximumQuestionChars) break;
    }
    if (capture::charCount(text) > maximumQuestionChars)
        text = capture::firstChars(text, maximumQuestionChars) + "\xE2\x80\xA6";
    return text.empty() ? "\xE2\x80\x93" : oneLine(std::move(text));
}

}  // namespace

std::string APIServer::protokollFrage(const std::string& text) {
    if (capture::charCount(text) <= maximumQuestionChars) return text;
    return capture::firstChars(text, maximumQuestionChars) + "\n\xE2\x80\xA6 (" + fileSizeText(text.size()) + " total)";
}

std::string APIServer::protokollFrageKurz(const Data& body) {
    if (body.empty()) return emptyBody;
    const std::string size = fileSizeText(body.size());
    if (auto json = capture::parsedContainer(body); json && json->is_object())
        return "Fields: " + sortedKeys(*json) + " (" + size + ")";
    return size + " \xE2\x80\x93 begins with: " + preview(body);
}

std::string APIServer::protokollFrageUnlesbar(const Data& body, const std::vector<std::string>& erwartet) {
    if (body.empty()) return emptyBody;
    const std::string size = fileSizeText(body.size());
    auto json = capture::parsedContainer(body);
    if (!json) return "Unreadable: not JSON (" + size + ") \xE2\x80\x93 begins with: " + preview(body);
    if (!json->is_object()) return "Unreadable: JSON, but not an object (" + size + ")";
    std::string missing;
    for (const auto& key : erwartet) {
        auto it = json->find(key);
        if (it != json->end() && !(it->is_string() && it->get_ref<const std::string&>().empty())) continue;
        if (!missing.empty()) missing += ", ";
        missing += "\"" + key + "\"";
    }
    if (!missing.empty())
        return "Unreadable: JSON without " + missing + " \xE2\x80\x93 received: " + sortedKeys(*json) + " (" + size +
               ")";
    return "Unreadable: JSON with " + sortedKeys(*json) +
           " \xE2\x80\x93 a value has the wrong form, e.g. no valid Base64 (" + size + ")";
}

std::optional<bool> APIServer::boolFlag(const std::optional<std::string>& value) {
    if (!value) return std::nullopt;
    const std::string word = http::lowercased(http::trimBlanks(*value));
    if (word == "0" || word == "false" || word == "no" || word == "off") return false;
    if (word == "1" || word == "true" || word == "yes" || word == "on") return true;
    return std::nullopt;
}

}  // namespace kelvane
