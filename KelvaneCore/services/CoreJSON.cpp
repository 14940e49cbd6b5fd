#include "KelvaneCore/services/CoreJSON.h"

#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/TextUnits.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

namespace kelvane {
namespace {

// A punctuation byte counts only when it is a character of its own: a quote or brace
// followed by a combining mark is a different user-perceived character.
bool isMark(std::string_view text, std::size_t i, char mark) {
    return text[i] == mark && !extendsPreviousCharacter(text, i + 1);
}

// Decodes the code point at i; returns its length in bytes (1 for a broken sequence).
std::size_t codePointAt(std::string_view text, std::size_t i, UChar32& c) {
    int32_t at = static_cast<int32_t>(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), at, static_cast<int32_t>(text.size()), c);
    return static_cast<std::size_t>(at) - i;
}

bool isWhiteSpace(UChar32 c) {
    return c >= 0 && u_isUWhiteSpace(c);
}

bool isLineTerminator(UChar32 c) {
    return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::size_t skipWhiteSpace(std::string_view text, std::size_t i) {
    while (i < text.size()) {
        UChar32 c = 0;
        std::size_t length = codePointAt(text, i, c);
        if (!isWhiteSpace(c)) break;
        i += length;
    }
    return i;
}

// The start of the code point that ends right before `end`.
std::size_t previousCodePoint(std::string_view text, std::size_t end) {
    std::size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80 && end - i < 4) --i;
    return i;
}

// ,\s*"(?:[^"\\]|\\.)*"\s*:?\s*$ matched at the comma at `comma`.
bool danglingMemberAt(std::string_view text, std::size_t comma) {
    std::size_t i = skipWhiteSpace(text, comma + 1);
    if (i >= text.size() || text[i] != '"') return false;
    ++i;
    for (;;) {
        if (i >= text.size()) return false;
        char c = text[i];
        if (c == '"') break;
        if (c == '\\') {
            if (i + 1 >= text.size()) return false;
            UChar32 next = 0;
            std::size_t length = codePointAt(text, i + 1, next);
            if (isLineTerminator(next)) return false;  // '.' stops at line ends
            i += 1 + length;
        } else {
            ++i;
        }
    }
    i = skipWhiteSpace(text, i + 1);
    if (i < text.size() && text[i] == ':') ++i;
    i = skipWhiteSpace(text, i);
    return i == text.size();
}

void removeDanglingMember(std::string& text) {
    for (std::size_t i = text.find(','); i != std::string::npos; i = text.find(',', i + 1)) {
        if (danglingMemberAt(text, i)) {
            text.erase(i);
            return;
        }
    }
}

void trimTrailingCommasAndWhiteSpace(std::string& text) {
    std::size_t end = text.size();
    while (end > 0) {
        if (text[end - 1] == ',') {
            --end;
            continue;
        }
        std::size_t start = previousCodePoint(text, end);
        UChar32 c = 0;
        codePointAt(text, start, c);
        if (!isWhiteSpace(c)) break;
        end = start;
    }
    text.erase(end);
}

std::size_t firstOpeningBrace(std::string_view text) {
    for (std::size_t i = text.find('{'); i != std::string_view::npos; i = text.find('{', i + 1))
        if (isMark(text, i, '{')) return i;
    return std::string_view::npos;
}

}  // namespace

std::optional<std::string> CoreJSON::firstBalancedJSONObject(std::string_view reply) {
    const std::string answer = answerOf(reply);
    const std::string_view text = answer;
    std::size_t start = firstOpeningBrace(text);
    if (start == std::string_view::npos) return std::nullopt;
    bool inString = false;
    bool escaped = false;
    int depth = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (isMark(text, i, '\\')) {
                escaped = true;
            } else if (isMark(text, i, '"')) {
                inString = false;
            }
            continue;
        }
        if (isMark(text, i, '"')) {
            inString = true;
        } else if (isMark(text, i, '{')) {
            ++depth;
        } else if (isMark(text, i, '}')) {
            if (depth == 1) return std::string(text.substr(start, i - start + 1));
            --depth;
        }
    }
    return std::nullopt;
}

std::optional<std::string> CoreJSON::repairTruncatedJSON(std::string_view reply) {
    const std::string answer = answerOf(reply);
    const std::string_view text = answer;
    std::size_t start = firstOpeningBrace(text);
    if (start == std::string_view::npos) return std::nullopt;
    std::string working(text.substr(start));
    bool inString = false;
    bool escaped = false;
    std::vector<char> expected;
    for (std::size_t i = 0; i < working.size(); ++i) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (isMark(working, i, '\\')) {
                escaped = true;
            } else if (isMark(working, i, '"')) {
                inString = false;
            }
            continue;
        }
        if (isMark(working, i, '"')) {
            inString = true;
        } else if (isMark(working, i, '{')) {
            expected.push_back('}');
        } else if (isMark(working, i, '[')) {
            expected.push_back(']');
        } else if (isMark(working, i, '}') || isMark(working, i, ']')) {
            if (!expected.empty() && expected.back() == working[i]) expected.pop_back();
        }
        if (expected.size() > maxNesting) return std::nullopt;  // nothing we would decode
    }
    if (expected.empty() && !inString) return std::nullopt;
    if (inString) {
        if (escaped) working.pop_back();  // the dangling backslash
        working.push_back('"');
    }
    removeDanglingMember(working);
    trimTrailingCommasAndWhiteSpace(working);
    working.append(expected.rbegin(), expected.rend());
    return working;
}

std::string CoreJSON::answerOf(std::string_view reply) {
    return ModelReply::withoutReasoning(reply);
}

std::string CoreJSON::candidate(std::string_view text) {
    const std::string answer = answerOf(text);
    const std::string_view reply = answer;
    if (auto object = firstBalancedJSONObject(reply)) return *object;
    std::size_t begin = skipWhiteSpace(reply, 0);
    std::size_t end = reply.size();
    while (end > begin) {
        std::size_t start = previousCodePoint(reply, end);
        UChar32 c = 0;
        codePointAt(reply, start, c);
        if (!isWhiteSpace(c)) break;
        end = start;
    }
    return std::string(reply.substr(begin, end - begin));
}

// Counts the way the JSON parser nests, so that no value it could build from the text is
// deeper than this allows.
bool CoreJSON::nestsTooDeep(std::string_view text) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > maxNesting) return true;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return false;
}

nlohmann::json CoreJSON::readOutside(std::string_view text) {
    if (nestsTooDeep(text)) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
}

nlohmann::json CoreJSON::readOutside(const Data& bytes) {
    return readOutside(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void CoreJSON::logRepair() {
    CoreLog::write("LLM JSON", "response was cut off mid-JSON \xE2\x80\x93 missing closing characters repaired");
}

}  // namespace kelvane
