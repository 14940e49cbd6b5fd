#include "KelvaneCore/records/TagSuggestionRules.h"

#include "KelvaneCore/services/CoreJSON.h"
#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/TextUnits.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_map>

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

// The comma of Latin script, and those of Arabic ("،"), Chinese and Japanese ("，", "、").
bool isComma(char32_t c) {
    return c == U',' || c == U'\u060C' || c == U'\uFF0C' || c == U'\u3001';
}

bool isDigit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

std::vector<std::u32string> splitAtCommas(const std::u32string& text) {
    std::vector<std::u32string> out;
    std::u32string piece;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        // "99,00 EUR", "1,5 kg": a comma between digits is a number's, not the list's.
        const bool inNumber = c == U',' && i > 0 && i + 1 < text.size() && isDigit(text[i - 1]) && isDigit(text[i + 1]);
        if (isComma(c) && !inNumber) {
            if (!piece.empty()) out.push_back(piece);
            piece.clear();
        } else {
            piece.push_back(c);
        }
    }
    if (!piece.empty()) out.push_back(piece);
    return out;
}

// Reads a JSON text without building it; where a parse fails, as a count of the
// characters read, or npos when it is JSON. Accepts exactly what `parsed` accepts.
struct JSONCheck final : nlohmann::json_sax<nlohmann::json> {
    std::size_t failure = std::string_view::npos;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        failure = position;
        return false;
    }
};

std::size_t parseFailure(std::string_view text) {
    JSONCheck check;
    if (nlohmann::json::sax_parse(text.begin(), text.end(), &check)) return std::string_view::npos;
    // A failure is never before the first character.
    return check.failure == std::string_view::npos ? 1 : std::max<std::size_t>(check.failure, 1);
}

std::optional<nlohmann::json> parsed(std::string_view text) {
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// For every bracket that opens a fragment ending at `ends[i]`: whether the fragment nests
// deeper than the core reads anywhere. Within a fragment that is JSON, the brackets outside
// its strings are exactly those of the walk's quote class, so counting both kinds of that
// class gives its true depth; a fragment that is no JSON fails to parse either way. One
// pass each way instead of a scan of every fragment: a deep reply holds as many fragments
// as levels.
std::vector<bool> nestsTooDeep(std::string_view text, const std::vector<std::size_t>& ends) {
    const std::size_t n = text.size();
    std::vector<bool> deep(n, false);
    std::vector<long long> before(n, 0);    // the class's level before the position
    std::vector<unsigned char> kind(n, 0);  // 1 counted opening, 2 opening read while escaped, +4 odd class
    long long level[2] = {0, 0};
    bool odd = false, escaped = false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[i];
        const int cls = odd ? 1 : 0;
        before[i] = level[cls];
        const bool opening = c == '[' || c == '{';
        if (escaped) {
            escaped = false;
            if (opening) kind[i] = static_cast<unsigned char>(2 + 4 * cls);
            continue;
        }
        if (c == '\\') {
            escaped = true;
        } else if (c == '"') {
            odd = !odd;
        } else if (opening) {
            kind[i] = static_cast<unsigned char>(1 + 4 * cls);
            ++level[cls];
        } else if (c == ']' || c == '}') {
            --level[cls];
        }
    }
    const auto limit = static_cast<long long>(CoreJSON::maxNesting);
    std::unordered_map<long long, std::size_t> reaching[2];  // nearest counted opening that makes the level
    for (std::size_t i = n; i-- > 0;) {
        if (kind[i] == 0) continue;
        const int cls = kind[i] >= 4 ? 1 : 0;
        const bool counted = (kind[i] & 3) == 1;
        if (ends[i] != std::string_view::npos) {
            // An escaped opening is one level the class does not count.
            const long long tooDeep = before[i] + limit + (counted ? 1 : 0);
            if (const auto it = reaching[cls].find(tooDeep); it != reaching[cls].end() && it->second <= ends[i])
                deep[i] = true;
        }
        if (counted) reaching[cls][before[i] + 1] = i;
    }
    return deep;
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

// A tag is a word or two, never a sentence: none ends in "!" or "。", nor in a full stop after
// two words the last of which is longer than an abbreviation ("Sorry Ltd.", "Verein e.V." stay
// names) or after three words. Judged on the last piece of a comma list, so that one sentence
// split at its commas is none either ("Lamentablemente, no puedo hacer eso.").
bool isSentence(const std::u32string& candidate) {
    std::u32string text;
    for (const auto& piece : splitAtCommas(candidate)) {
        auto trimmed = trimmedBy(piece, [](char32_t c) { return isBlank(c) || isLineBreak(c) || isTrimmed(c); });
        if (!trimmed.empty()) text = std::move(trimmed);
    }
    if (text.empty()) return false;
    const char32_t last = text.back();
    if (last == U'!' || last == U'\u3002' || last == U'\uFF01') return true;
    if (last != U'.' || (text.size() >= 2 && text[text.size() - 2] == U'.')) return false;
    std::size_t words = 0, lastWord = 0, run = 0;
    for (const char32_t c : text) {
        if (isBlank(c)) {
            if (run) ++words, lastWord = run;
            run = 0;
        } else if (c != U'.') {
            ++run;
        }
    }
    if (run) ++words, lastWord = run;
    return words >= 3 || (words == 2 && lastWord > 4);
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

std::vector<std::size_t> TagSuggestionRules::balancedEnds(std::string_view text, char opening) {
    // A walk from any position sees the same escapes as one from the start (it begins on
    // a bracket, never inside a run of backslashes), and it is inside a string exactly
    // where the count of unescaped quotes since the start has changed parity. So the
    // brackets fall into two classes by that parity; a walk from an opening counts only
    // its own class, and ends at the first later closing of it at which the running
    // balance of that class is back where it stood just after the opening.
    const char closing = opening == '[' ? ']' : '}';
    const std::size_t none = std::string_view::npos;
    std::vector<std::size_t> ends(text.size(), none);
    std::vector<long long> level(text.size(), 0);     // for openings: the level to return to
    std::vector<unsigned char> kind(text.size(), 0);  // 1 opening, 2 closing, +4 for the odd class
    long long balance[2] = {0, 0};
    bool odd = false, escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const int cls = odd ? 1 : 0;
        if (c == opening) {
            kind[i] = static_cast<unsigned char>(1 + 4 * cls);
            level[i] = balance[cls] + (escaped ? 0 : 1);
        }
        if (escaped) {
            escaped = false;
            continue;
        }
        if (c == '\\') {
            escaped = true;
        } else if (c == '"') {
            odd = !odd;
        } else if (c == opening) {
            ++balance[cls];
        } else if (c == closing) {
            kind[i] = static_cast<unsigned char>(2 + 4 * cls);
            level[i] = balance[cls];
            --balance[cls];
        }
    }
    // From the end: the nearest closing of each class and level.
    std::unordered_map<long long, std::size_t> nearest[2];
    for (std::size_t i = text.size(); i-- > 0;) {
        if (kind[i] == 0) continue;
        const int cls = kind[i] >= 4 ? 1 : 0;
        if ((kind[i] & 3) == 2) {
            nearest[cls][level[i]] = i;
        } else if (const auto it = nearest[cls].find(level[i]); it != nearest[cls].end()) {
            ends[i] = it->second;
        }
    }
    return ends;
}

std::optional<std::string> TagSuggestionRules::firstJSONFragment(std::string_view text, char opening) {
    const std::string stripped = strippedCodeFences(text);
    const std::string_view view(stripped);
    const auto ends = balancedEnds(view, opening);
    const auto deep = nestsTooDeep(view, ends);
    // A parse from an opening that fails reads every bracket of its own quote class before
    // the failing token as a nested container, as a parse from that bracket would: one
    // still open at the failure fails there too and is not parsed again. (The failing token
    // holds a bracket only as its last character read.) So the parses of one class cover
    // the reply about once: linear, where a parse from every opening was quadratic in
    // nested replies.
    std::size_t failedAt[2] = {0, 0};
    bool odd = false, escaped = false;
    for (std::size_t i = 0; i < view.size(); ++i) {
        const char c = view[i];
        const int cls = odd ? 1 : 0;
        if (escaped) {
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        } else if (c == '"') {
            odd = !odd;
        }
        if (c != opening || ends[i] == std::string_view::npos || deep[i]) continue;
        if (i + 1 < failedAt[cls] && ends[i] >= failedAt[cls]) continue;
        const std::string_view fragment = view.substr(i, ends[i] - i + 1);
        const std::size_t failure = parseFailure(fragment);
        if (failure == std::string_view::npos) return std::string(fragment);
        failedAt[cls] = std::max(failedAt[cls], i + failure);
    }
    return std::nullopt;
}

std::vector<std::string> TagSuggestionRules::strings(const nlohmann::json& value) {
    // A stack of values still to read, not recursion: a reply decides how deep it nests.
    std::vector<std::string> out;
    std::vector<const nlohmann::json*> pending{&value};
    while (!pending.empty()) {
        const nlohmann::json* next = pending.back();
        pending.pop_back();
        if (next->is_string()) {
            out.push_back(next->get<std::string>());
        } else if (next->is_array() || next->is_object()) {
            // Object keys iterate in byte order of their UTF-8 text, which is code-point
            // order; pushed in reverse so that they are read in order.
            const std::size_t first = pending.size();
            for (const auto& element : *next) pending.push_back(&element);
            std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first), pending.end());
        }
    }
    return out;
}

namespace {

// The first bracketed fragment of the text that parses and holds strings, with them.
std::optional<std::pair<nlohmann::json, std::vector<std::string>>> firstWithStrings(std::string_view text) {
    std::vector<std::size_t> ends = TagSuggestionRules::balancedEnds(text, '[');
    const auto braceEnds = TagSuggestionRules::balancedEnds(text, '{');
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '{') ends[i] = braceEnds[i];
    const auto deep = nestsTooDeep(text, ends);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '[' && text[i] != '{') continue;
        const std::size_t end = ends[i];
        if (end == std::string_view::npos || deep[i]) continue;
        auto value = parsed(text.substr(i, end - i + 1));
        if (!value) continue;
        auto found = TagSuggestionRules::strings(*value);
        if (!found.empty()) return std::pair{std::move(*value), std::move(found)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> TagSuggestionRules::jsonStrings(std::string_view text) {
    auto found = firstWithStrings(text);
    if (!found) return std::nullopt;
    return std::move(found->second);
}

std::optional<std::vector<std::string>> TagSuggestionRules::jsonStringsKeys(std::string_view text) {
    const auto found = firstWithStrings(text);
    if (!found || !found->first.is_object()) return std::nullopt;
    std::vector<std::string> keys;
    for (const auto& item : found->first.items()) keys.push_back(item.key());
    return keys;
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

std::vector<JudgedValue> TagSuggestionRules::names(std::string_view modelAnswer, std::size_t limit,
                                                   const std::vector<std::vector<std::string>>& otherReplies,
                                                   const ReplyGround& ground) {
    // A refusal is no list of tags: its sentences would become tags and be offered back
    // to the model as existing ones.
    const std::string text = strippedCodeFences(modelAnswer);
    std::vector<std::string> candidates;
    const auto found = jsonStrings(text);
    // A list's items are judged each by itself below.
    if (!found && ModelReply::isRefusal(modelAnswer)) return {};
    if (found)
        candidates = *found;
    else
        candidates = kommaliste(text);
    // An object of another prompt's keys ({"summary": …, "documentType": …}) is that prompt's
    // reply: its values are a summary and a kind, no tags.
    if (found)
        if (const auto keys = jsonStringsKeys(text))
            for (const auto& other : otherReplies)
                if (std::all_of(keys->begin(), keys->end(), [&](const std::string& key) {
                        return std::find(other.begin(), other.end(), key) != other.end();
                    }))
                    return {};
    // Each candidate is judged whole before it is split: a refusal's clauses are no tags, and
    // one that declines leaves the others.
    const auto turnedAway = [&](const std::string& candidate) {
        return !ground.grounds(candidate) &&
               (isSentence(toScalars(candidate)) || ModelReply::isSpeech(candidate) || ModelReply::declines(candidate));
    };
    // A list that reads as a refusal when its items are read together (["sorry", "cannot
    // help"]) keeps only the items its document holds.
    const bool refusal = !ground.grounds(text) && ModelReply::holdsRefusal(nlohmann::json(candidates));
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(), turnedAway), candidates.end());
    if (refusal)
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                        [&](const std::string& candidate) { return !ground.grounds(candidate); }),
                         candidates.end());
    // Prose is no list: a sentence on any line ("Lamentablemente, no puedo hacer eso."), or a
    // first line left open for more ("Dear Sir or Madam,", "Here are the tags:") that follows.
    if (!found) {
        bool first = true, open = false;
        for (const auto& line : lines(toScalars(text))) {
            const auto trimmed = trimmedBy(line, isBlank);
            if (trimmed.empty()) continue;
            if (open || isSentence(line)) return {};
            // A line that is the model talking, in any language, is no list of its clauses.
            if (const std::string said = toUTF8(trimmed); !ground.grounds(said) && ModelReply::isSpeech(said))
                return {};
            open = first && (isComma(trimmed.back()) || trimmed.back() == U':' || trimmed.back() == U'\uFF1A');
            first = false;
        }
    }
    std::vector<JudgedValue> names;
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
            // "n/a", "none", "[ok]": a stand-in is no tag.
            auto judged = ModelReply::grounded(utf8, ReplyField::name, ground);
            if (!judged) continue;
            std::string key = folded(utf8);
            bool duplicate = false;
            for (const auto& s : seen) duplicate = duplicate || s == key;
            if (duplicate) continue;
            seen.push_back(std::move(key));
            names.push_back(std::move(*judged));
            if (names.size() == limit) return names;
        }
    }
    return names;
}

}  // namespace kelvane
