#include "KelvaneCore/records/TagSuggestionRules.h"

#include "KelvaneCore/services/TextUnits.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

namespace kelvane {
namespace {

std::u32string toScalars(std::string_view text) {
    icu::UnicodeString u =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    std::u32string out;
    for (std::int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1))
        out.push_back(static_cast<char32_t>(u.char32At(i)));
    return out;
}

std::string toUTF8(const std::u32string& scalars) {
    icu::UnicodeString u;
    for (char32_t c : scalars) u.append(static_cast<UChar32>(c));
    std::string out;
    u.toUTF8String(out);
    return out;
}

bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

//! Space, tab and the other space separators; no line breaks.
bool isBlank(char32_t c) {
    return c == 0x09 || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::vector<std::u32string> lines(const std::u32string& text) {
    std::vector<std::u32string> out(1);
    for (char32_t c : text) {
        if (isLineBreak(c))
            out.emplace_back();
        else
            out.back().push_back(c);
    }
    return out;
}

template <typename Pred>
std::u32string trimmedBy(const std::u32string& text, Pred drop) {
    std::size_t start = 0, end = text.size();
    while (start < end && drop(text[start])) ++start;
    while (end > start && drop(text[end - 1])) --end;
    return text.substr(start, end - start);
}

std::vector<std::u32string> splitAtCommas(const std::u32string& text) {
    std::vector<std::u32string> out;
    std::u32string piece;
    for (char32_t c : text) {
        if (c == U',') {
            if (!piece.empty()) out.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (!piece.empty()) out.push_back(piece);
    return out;
}

std::optional<nlohmann::json> parsed(std::string_view text) {
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

bool isTrimmed(char32_t c) {
    switch (c) {
        case U' ':
        case U'\n':
        case U'\t':
        case U'"':
        case U'\'':
        case 0x201C:
        case 0x201D:
        case 0x201E:
        case 0x00AB:
        case 0x00BB: return true;
        default: return false;
    }
}

bool isForbidden(char32_t c) {
    switch (c) {
        case U'{':
        case U'}':
        case U'[':
        case U']':
        case U'"':
        case U'`':
        case U'\n':
        case U'\r':
        case U'\t': return true;
        default: return false;
    }
}

std::string folded(const std::string& text) {
    std::string out;
    icu::UnicodeString::fromUTF8(text).foldCase().toUTF8String(out);
    return out;
}

}  // namespace

std::string TagSuggestionRules::strippedCodeFences(std::string_view text) {
    std::u32string kept;
    bool first = true;
    for (const auto& line : lines(toScalars(text))) {
        if (trimmedBy(line, isBlank).rfind(U"```", 0) == 0) continue;
        if (!first) kept.push_back(U'\n');
        first = false;
        kept += line;
    }
    return toUTF8(kept);
}

std::optional<std::size_t> TagSuggestionRules::balancedEnd(std::string_view text, std::size_t from) {
    if (from >= text.size()) return std::nullopt;
    const char opening = text[from];
    const char closing = opening == '[' ? ']' : '}';
    int depth = 0;
    bool inString = false, escaped = false;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (escaped) {
            escaped = false;
            continue;
        }
        if (c == '\\') {
            escaped = true;
            continue;
        }
        if (c == '"') {
            inString = !inString;
            continue;
        }
        if (inString) continue;
        if (c == opening) {
            ++depth;
        } else if (c == closing) {
            if (depth == 1) return i;
            --depth;
        }
    }
    return std::nullopt;
}

std::optional<std::string> TagSuggestionRules::firstJSONFragment(std::string_view text, char opening) {
    const std::string stripped = strippedCodeFences(text);
    for (std::size_t i = 0; i < stripped.size(); ++i) {
        if (stripped[i] != opening) continue;
        auto end = balancedEnd(stripped, i);
        if (!end) continue;
        std::string fragment = stripped.substr(i, *end - i + 1);
        if (parsed(fragment)) return fragment;
    }
    return std::nullopt;
}

std::vector<std::string> TagSuggestionRules::strings(const nlohmann::json& value) {
    std::vector<std::string> out;
    if (value.is_string()) {
        out.push_back(value.get<std::string>());
    } else if (value.is_array() || value.is_object()) {
        // Object keys iterate in byte order of their UTF-8 text, which is code-point order.
        for (const auto& element : value) {
            auto more = strings(element);
            out.insert(out.end(), more.begin(), more.end());
        }
    }
    return out;
}

std::optional<std::vector<std::string>> TagSuggestionRules::jsonStrings(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '[' && text[i] != '{') continue;
        auto end = balancedEnd(text, i);
        if (!end) continue;
        auto value = parsed(text.substr(i, *end - i + 1));
        if (!value) continue;
        auto found = strings(*value);
        if (!found.empty()) return found;
    }
    return std::nullopt;
}

std::vector<std::string> TagSuggestionRules::kommaliste(std::string_view text) {
    for (const auto& line : lines(toScalars(text))) {
        if (trimmedBy(line, isBlank).empty()) continue;
        auto inner = trimmedBy(line, [](char32_t c) { return c == U' ' || c == U'[' || c == U']'; });
        std::vector<std::string> out;
        for (const auto& piece : splitAtCommas(inner)) out.push_back(toUTF8(piece));
        return out;
    }
    return {};
}

std::vector<std::string> TagSuggestionRules::names(std::string_view modelAnswer, std::size_t limit) {
    const std::string text = strippedCodeFences(modelAnswer);
    std::vector<std::string> candidates;
    if (auto found = jsonStrings(text))
        candidates = std::move(*found);
    else
        candidates = kommaliste(text);
    std::vector<std::string> names;
    std::vector<std::string> seen;  // folded
    for (const auto& candidate : candidates) {
        for (const auto& piece : splitAtCommas(toScalars(candidate))) {
            auto name = trimmedBy(trimmedBy(piece, isTrimmed), [](char32_t c) { return isBlank(c) || isLineBreak(c); });
            if (name.empty()) continue;
            bool forbidden = false;
            for (char32_t c : name) forbidden = forbidden || isForbidden(c);
            if (forbidden) continue;
            std::string utf8 = toUTF8(name);
            if (graphemeCount(utf8) > maxLength) continue;
            std::string key = folded(utf8);
            bool duplicate = false;
            for (const auto& s : seen) duplicate = duplicate || s == key;
            if (duplicate) continue;
            seen.push_back(std::move(key));
            names.push_back(std::move(utf8));
            if (names.size() == limit) return names;
        }
    }
    return names;
}

}  // namespace kelvane
