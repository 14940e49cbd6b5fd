#include "KelvaneCore/services/CoreJSON.h"

#include "KelvaneCore/services/ModelReply.h"
#include "KelvaneCore/services/TextUnits.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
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

namespace {

// A JSON text read in place, as the JSON parser would take it: its strings are checked and only
// decoded where the caller wants their value. A text read piece by piece is held one piece at a
// time, with the bytes of the values being captured.
class JSONScan {
public:
    explicit JSONScan(std::string_view text) : text_(text) {}
    explicit JSONScan(const CoreJSON::PieceReader& read) : read_(&read) {}

    bool atEnd() { return !have(1); }
    char peek() const { return text_[i_]; }
    void advance() { ++i_; }

    void skipByteOrderMark() {
        if (have(3) && text_.substr(i_).starts_with("\xEF\xBB\xBF")) i_ += 3;
    }
    void skipWhiteSpace() {
        while (have(1) && (text_[i_] == ' ' || text_[i_] == '\t' || text_[i_] == '\n' || text_[i_] == '\r')) ++i_;
    }

    // The text from the scan's position to where endCapture finds it goes to `into`; captures
    // end in the order opposite to their beginning, as the values they hold nest.
    void beginCapture(std::string& into) {
        into.clear();
        captures_.push_back({&into, i_});
    }
    void endCapture() {
        const Capture done = captures_.back();
        captures_.pop_back();
        done.into->append(text_.substr(done.from, i_ - done.from));
    }

    // The string at the opening quote; its decoded bytes go to `out` up to `limit` of them
    // (whether more were cut is `cut`), none when `out` is null.
    bool string(std::string* out, std::size_t limit, bool& cut) {
        cut = false;
        ++i_;  // the quote
        auto put = [&](std::string_view bytes) {
            if (!out) return;
            if (out->size() + bytes.size() > limit) {
                cut = true;
                return;
            }
            out->append(bytes);
        };
        for (;;) {
            if (!have(1)) return false;
            const auto c = static_cast<unsigned char>(text_[i_]);
            if (c == '"') {
                ++i_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (!escape(put)) return false;
                continue;
            }
            if (c < 0x80) {
                const std::size_t start = i_;
                while (i_ < text_.size()) {
                    const auto d = static_cast<unsigned char>(text_[i_]);
                    if (d == '"' || d == '\\' || d < 0x20 || d >= 0x80) break;
                    ++i_;
                }
                put(text_.substr(start, i_ - start));
                continue;
            }
            const std::size_t length = wellFormedUTF8();
            if (length == 0) return false;
            put(text_.substr(i_, length));
            i_ += length;
        }
    }

    bool number() {
        // Its text, for the range check: a piece may end within it.
        std::string digits;
        auto take = [&] { digits.push_back(text_[i_++]); };
        auto atDigit = [&] { return have(1) && isDigit(text_[i_]); };
        if (have(1) && text_[i_] == '-') take();
        if (!atDigit()) return false;
        if (text_[i_] == '0')
            take();
        else
            while (atDigit()) take();
        if (have(1) && text_[i_] == '.') {
            take();
            if (!atDigit()) return false;
            while (atDigit()) take();
        }
        if (have(1) && (text_[i_] == 'e' || text_[i_] == 'E')) {
            take();
            if (have(1) && (text_[i_] == '+' || text_[i_] == '-')) take();
            if (!atDigit()) return false;
            while (atDigit()) take();
        }
        return isFinite(digits);
    }

    bool literal() {
        for (std::string_view word : {"true", "false", "null"}) {
            if (have(word.size()) && text_.substr(i_).starts_with(word)) {
                i_ += word.size();
                return true;
            }
        }
        return false;
    }

private:
    struct Capture {
        std::string* into;
        std::size_t from;
    };
    static constexpr std::size_t pieceSize = 64 * 1024;

    // Whether `count` bytes are there from the scan's position on, reading the next pieces
    // when the text comes in pieces.
    bool have(std::size_t count) {
        if (i_ + count <= text_.size()) return true;
        if (!read_ || ended_) return false;
        // What the captures hold so far is kept before the bytes read go.
        for (auto& capture : captures_) {
            capture.into->append(text_.substr(capture.from, i_ - capture.from));
            capture.from = 0;
        }
        buffer_.erase(0, i_);
        i_ = 0;
        while (buffer_.size() < count && !ended_) {
            const std::size_t held = buffer_.size();
            buffer_.resize(held + pieceSize);
            const std::size_t got = (*read_)(buffer_.data() + held, pieceSize);
            buffer_.resize(held + got);
            ended_ = got == 0;
        }
        text_ = buffer_;
        return count <= text_.size();
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // The parser refuses a number too large for a double; one too small to tell from zero is zero.
    static bool isFinite(std::string_view number) {
        double value = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (error != std::errc::result_out_of_range)
            return error == std::errc{} && end == number.data() + number.size();
        // Out of range: too large when its first digit other than zero and its exponent place
        // it past the point, too small to tell from zero else.
        const std::size_t first = number.find_first_of("123456789");
        const std::size_t point = std::min(number.find_first_of(".eE"), number.size());
        long long place =
            first < point ? static_cast<long long>(point - first) : -static_cast<long long>(first - point);
        long long exponent = 0;
        bool negative = false;
        if (const std::size_t e = number.find_first_of("eE"); e != std::string_view::npos) {
            for (std::size_t k = e + 1; k < number.size(); ++k) {
                if (number[k] == '-') negative = true;
                if (isDigit(number[k])) exponent = std::min(exponent * 10 + (number[k] - '0'), 1'000'000'000'000LL);
            }
        }
        return place + (negative ? -exponent : exponent) <= 0;
    }

    // The length of the well-formed UTF-8 sequence at the scan's position, 0 for none, as ICU reads it.
    std::size_t wellFormedUTF8() {
        have(4);
        const auto* data = reinterpret_cast<const uint8_t*>(text_.data() + i_);
        const auto length = static_cast<int32_t>(std::min<std::size_t>(4, text_.size() - i_));
        int32_t next = 0;
        UChar32 c = 0;
        U8_NEXT(data, next, length, c);
        return c < 0 ? 0 : static_cast<std::size_t>(next);
    }

    std::optional<unsigned> hex4() {
        if (!have(4)) return std::nullopt;
        unsigned value = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text_[i_ + k];
            unsigned digit = 0;
            if (isDigit(c))
                digit = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<unsigned>(c - 'A' + 10);
            else
                return std::nullopt;
            value = value * 16 + digit;
        }
        i_ += 4;
        return value;
    }

    template <typename Put>
    bool escape(Put& put) {
        ++i_;  // the backslash
        if (!have(1)) return false;
        const char c = text_[i_++];
        switch (c) {
            case '"': put("\""); return true;
            case '\\': put("\\"); return true;
            case '/': put("/"); return true;
            case 'b': put("\b"); return true;
            case 'f': put("\f"); return true;
            case 'n': put("\n"); return true;
            case 'r': put("\r"); return true;
            case 't': put("\t"); return true;
            case 'u': break;
            default: return false;
        }
        auto unit = hex4();
        if (!unit) return false;
        unsigned point = *unit;
        if (point >= 0xDC00 && point <= 0xDFFF) return false;  // a low surrogate first
        if (point >= 0xD800 && point <= 0xDBFF) {
            if (!have(2) || !text_.substr(i_).starts_with("\\u")) return false;
            i_ += 2;
            auto second = hex4();
            if (!second || *second < 0xDC00 || *second > 0xDFFF) return false;
            point = 0x10000 + ((point - 0xD800) << 10) + (*second - 0xDC00);
        }
        char bytes[4];
        std::size_t length = 0;
        if (point < 0x80) {
            bytes[length++] = static_cast<char>(point);
        } else if (point < 0x800) {
            bytes[length++] = static_cast<char>(0xC0 | (point >> 6));
            bytes[length++] = static_cast<char>(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            bytes[length++] = static_cast<char>(0xE0 | (point >> 12));
            bytes[length++] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            bytes[length++] = static_cast<char>(0x80 | (point & 0x3F));
        } else {
            bytes[length++] = static_cast<char>(0xF0 | (point >> 18));
            bytes[length++] = static_cast<char>(0x80 | ((point >> 12) & 0x3F));
            bytes[length++] = static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            bytes[length++] = static_cast<char>(0x80 | (point & 0x3F));
        }
        put(std::string_view(bytes, length));
        return true;
    }

    std::string_view text_;
    std::size_t i_ = 0;
    const CoreJSON::PieceReader* read_ = nullptr;
    bool ended_ = false;
    std::string buffer_;
    std::vector<Capture> captures_;
};

std::optional<std::vector<std::optional<std::string>>> scanValuesAt(JSONScan& scan,
                                                                    const std::vector<CoreJSON::MemberPath>& paths) {
    using Found = std::vector<std::optional<std::string>>;
    constexpr std::size_t maxNesting = CoreJSON::maxNesting;
    Found found(paths.size());
    Found capturing(paths.size());
    std::vector<char> open;  // '{' or '[' for each container the scan is in
    // For each open container: whether it is an object on the way to a path (the top one is).
    std::vector<bool> onTheWay;
    // For each open object, its current member's name; none when cut (longer than any path's).
    std::vector<std::optional<std::string>> names;
    // The paths being captured, with how many containers were open where their value began.
    std::vector<std::pair<std::size_t, std::size_t>> pending;
    std::size_t nameLimit = 0;
    for (const auto& path : paths)
        for (auto name : path) nameLimit = std::max(nameLimit, name.size());
    bool topIsObject = false;

    // The value about to begin: which paths it ends (their captures begin) and whether it is on
    // the way to another. What a path held below an earlier value of the same name goes.
    auto beginValue = [&](bool isObject) {
        bool towards = false;
        if (open.empty()) return isObject;
        if (!onTheWay.back() || !names.back()) return false;
        const std::size_t depth = open.size();
        for (std::size_t p = 0; p < paths.size(); ++p) {
            const auto& path = paths[p];
            if (path.size() < depth) continue;
            bool same = true;
            for (std::size_t k = 0; k < depth && same; ++k) same = names[k] && *names[k] == path[k];
            if (!same) continue;
            if (path.size() == depth) {
                scan.beginCapture(*(capturing[p] = std::string()));
                pending.emplace_back(p, depth);
            } else {
                found[p].reset();
                towards = towards || isObject;
            }
        }
        return towards;
    };
    // Ends the captures of values that began where `depth` containers were open.
    auto endValues = [&](std::size_t depth) {
        while (!pending.empty() && pending.back().second == depth) {
            const std::size_t p = pending.back().first;
            pending.pop_back();
            scan.endCapture();
            found[p] = std::move(capturing[p]);
            capturing[p].reset();
        }
    };

    scan.skipByteOrderMark();
    bool wantValue = true;
    for (;;) {
        scan.skipWhiteSpace();
        if (scan.atEnd()) return std::nullopt;
        if (wantValue) {
            const char c = scan.peek();
            if (c == '{' || c == '[') {
                if (open.size() >= maxNesting) return std::nullopt;
                if (open.empty()) topIsObject = c == '{';
                const bool towards = beginValue(c == '{');
                open.push_back(c);
                onTheWay.push_back(towards);
                if (c == '{') names.emplace_back();
                scan.advance();
                scan.skipWhiteSpace();
                if (scan.atEnd()) return std::nullopt;
                const char close = c == '{' ? '}' : ']';
                if (scan.peek() == close) {
                    scan.advance();
                    open.pop_back();
                    onTheWay.pop_back();
                    if (c == '{') names.pop_back();
                    endValues(open.size());
                    wantValue = false;
                } else if (c == '{') {
                    goto name;
                }
                continue;
            }
            beginValue(false);
            bool cut = false;
            if (c == '"') {
                if (!scan.string(nullptr, 0, cut)) return std::nullopt;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                if (!scan.number()) return std::nullopt;
            } else {
                if (!scan.literal()) return std::nullopt;
            }
            endValues(open.size());
            wantValue = false;
            continue;
        }
        // After a value.
        if (open.empty()) return std::nullopt;  // text after the top value
        {
            const char c = scan.peek();
            scan.advance();
            if (c == ',') {
                if (open.back() == '[') {
                    wantValue = true;
                    continue;
                }
                scan.skipWhiteSpace();
                if (scan.atEnd()) return std::nullopt;
                goto name;
            }
            if (c != (open.back() == '{' ? '}' : ']')) return std::nullopt;
            if (open.back() == '{') names.pop_back();
            open.pop_back();
            onTheWay.pop_back();
            endValues(open.size());
            if (open.empty()) {
                // The parser takes a zero byte for the end of the text.
                scan.skipWhiteSpace();
                if (!scan.atEnd() && scan.peek() != '\0') return std::nullopt;
                if (!topIsObject) return std::nullopt;
                return found;
            }
            continue;
        }
    name:
        // A member's name at the scan's position, then its colon.
        {
            if (scan.peek() != '"') return std::nullopt;
            auto& name = names.back();
            name.emplace();
            bool cut = false;
            if (!scan.string(onTheWay.back() ? &*name : nullptr, nameLimit, cut)) return std::nullopt;
            if (cut || !onTheWay.back()) name.reset();
            scan.skipWhiteSpace();
            if (scan.atEnd() || scan.peek() != ':') return std::nullopt;
            scan.advance();
            wantValue = true;
        }
    }
}

}  // namespace

std::optional<std::vector<std::optional<std::string>>> CoreJSON::valuesAt(std::string_view text,
                                                                          const std::vector<MemberPath>& paths) {
    JSONScan scan(text);
    return scanValuesAt(scan, paths);
}

std::optional<std::vector<std::optional<std::string>>> CoreJSON::valuesAt(const PieceReader& read,
                                                                          const std::vector<MemberPath>& paths) {
    JSONScan scan(read);
    return scanValuesAt(scan, paths);
}

std::optional<std::string> CoreJSON::stringMember(std::string_view text, std::string_view object,
                                                  std::string_view member) {
    auto found = valuesAt(text, {{object, member}});
    if (!found || !found->front() || !found->front()->starts_with('"')) return std::nullopt;
    // The value was checked as it was found: it decodes.
    JSONScan value(*found->front());
    std::string decoded;
    bool cut = false;
    if (!value.string(&decoded, std::string::npos, cut)) return std::nullopt;
    return decoded;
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
