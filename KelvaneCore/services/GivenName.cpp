#include "KelvaneCore/services/GivenName.h"

#include "KelvaneCore/services/TextEnds.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace kelvane::givenname {

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// Each byte as its mark and two hex digits.
void appendEscaped(std::string& out, std::string_view bytes, char mark = '%') {
    for (char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        out += mark;
        out += hexDigits[byte >> 4];
        out += hexDigits[byte & 0xF];
    }
}

// Calls `each(c, from, to)` for every code point of `text`; an ill-formed sequence comes as
// c < 0 with the bytes it spans.
template <typename Each>
void eachCodePoint(std::string_view text, Each each) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    while (at < length) {
        const std::int32_t from = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        each(c, static_cast<std::size_t>(from), static_cast<std::size_t>(at));
    }
}

// At most `bytes` bytes of `text`, cut before a continuation byte, so a character is never split.
std::string_view cutUTF8(std::string_view text, std::size_t bytes) {
    if (bytes >= text.size()) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return text.substr(0, bytes);
}

// RFC 5987's attr-char: what a `filename*` value carries without percent-encoding.
bool attributeCharacter(unsigned char byte) {
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9')) return true;
    return std::string_view("!#$&+-.^_`|~").find(static_cast<char>(byte)) != std::string_view::npos;
}

std::string percentEncoded(std::string_view utf8) {
    std::string out;
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (attributeCharacter(byte))
            out += c;
        else
            appendEscaped(out, std::string_view(&c, 1));
    }
    return out;
}

}  // namespace

bool isBlankCharacter(UChar32 c) {
    return u_isUWhiteSpace(c) || c == 0x2028 || c == 0x2029 ||
           u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool isBlank(std::string_view name) {
    bool blank = true;
    eachCodePoint(name, [&](UChar32 c, std::size_t, std::size_t) {
        if (c < 0 || !isBlankCharacter(c)) blank = false;
    });
    return blank;
}

std::string blankRefusal(std::string_view member) {
    return "\"" + std::string(member) + "\" must not be empty.";
}

std::string shortened(std::string_view name, std::size_t maxBytes) {
    if (name.size() <= maxBytes) return std::string(name);
    const std::size_t dot = name.find_last_of('.');
    const std::size_t extBytes = dot == std::string_view::npos || dot == 0 ? 0 : name.size() - dot;
    // An extension is a few characters; a "." far back in a long name starts none.
    if (extBytes == 0 || extBytes > maximumExtensionBytes || extBytes >= maxBytes)
        return std::string(cutUTF8(name, maxBytes));
    const std::string_view base = cutUTF8(name.substr(0, dot), maxBytes - extBytes);
    if (base.empty()) return std::string(cutUTF8(name, maxBytes));
    return std::string(base) + std::string(name.substr(dot));
}

std::optional<std::string> accepted(std::string_view name) {
    if (isBlank(name)) return std::nullopt;
    return shortened(trimmedWhiteSpace(name));
}

namespace {

struct KindRule {
    bool fileName;   // becomes a file or folder on disk: no "/", "\\", "." or ".."
    bool shortened;  // kept within what file systems take
    bool text;       // line breaks and tabs belong to it; bidi controls too
};

KindRule ruleOf(NameKind kind) {
    switch (kind) {
        case NameKind::document:
        case NameKind::folder: return {true, true, false};
        case NameKind::chat: return {false, false, false};
        case NameKind::answer:
        case NameKind::note: return {false, false, true};
        case NameKind::store:
        case NameKind::tag:
        case NameKind::question:
        case NameKind::smartFolder: break;
    }
    return {false, true, false};
}

// C0, DEL, C1 and the bidi controls that reorder what is shown (U+202E can make an executable look like a text file).
bool isControl(UChar32 c, bool text) {
    if (text && (c == '\t' || c == '\n' || c == '\r')) return false;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
    return !text && u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL);
}

bool holdsControl(std::string_view name, bool text) {
    bool found = false;
    eachCodePoint(name, [&](UChar32 c, std::size_t, std::size_t) {
        if (c >= 0 && isControl(c, text)) found = true;
    });
    return found;
}

Verdict refusedWith(std::string sentence) {
    Verdict verdict;
    verdict.outcome = Verdict::Outcome::refused;
    verdict.refusal = std::move(sentence);
    verdict.status = 400;
    return verdict;
}

}  // namespace

namespace {

// `quoted` starts each refusal: the request's member for a route, words for a sheet.
Verdict judgedAs(std::string_view given, std::string_view member, const std::string& quoted, NameKind kind,
                 bool inBoundStore) {
    const KindRule rule = ruleOf(kind);
    if (isBlank(given)) return refusedWith(blankRefusal(member));
    const std::string_view trimmed = trimmedWhiteSpaceView(given);
    if (holdsControl(trimmed, rule.text)) return refusedWith(quoted + " must not contain control characters.");
    if (rule.fileName) {
        if (trimmed.find_first_of("/\\") != std::string_view::npos)
            return refusedWith(quoted + " must not contain \"/\" or \"\\\".");
        if (trimmed == "." || trimmed == "..") return refusedWith(quoted + " must not be \".\" or \"..\".");
        if (inBoundStore && trimmed.starts_with('.'))
            return refusedWith(quoted +
                               " must not start with \".\" in a store kept in a folder: it would be hidden there.");
    }
    Verdict verdict;
    verdict.name = rule.shortened ? shortened(trimmed) : std::string(trimmed);
    if (verdict.name.size() < trimmed.size())
        verdict.outcome = Verdict::Outcome::shortened;
    else if (trimmed.size() < given.size())
        verdict.outcome = Verdict::Outcome::trimmed;
    return verdict;
}

}  // namespace

Verdict judge(std::string_view given, std::string_view member, NameKind kind, bool inBoundStore) {
    Verdict verdict = judgedAs(given, member, "\"" + std::string(member) + "\"", kind, inBoundStore);
    if (verdict.refused()) {
        // A person reads "The name …", not the request's member.
        const std::string subject = "The " + std::string(member == "filename" ? std::string_view("name") : member);
        verdict.shownRefusal = isBlank(given) ? subject + " must not be empty."
                                              : judgedAs(given, member, subject, kind, inBoundStore).refusal;
    }
    return verdict;
}

std::string refusalShown(std::string_view given, std::string_view member, NameKind kind, bool inBoundStore) {
    if (isBlank(given)) return {};
    return judge(given, member, kind, inBoundStore).shownRefusal;
}

std::string keptName(std::string_view given, std::string_view member, NameKind kind) {
    // A refused verdict keeps no name.
    return judge(given, member, kind).name;
}

std::optional<std::string> foundName(std::string_view found, NameKind kind) {
    const KindRule rule = ruleOf(kind);
    if (isBlank(found)) return std::nullopt;
    // A file's name is kept untrimmed and escaped, not replaced: two files found apart stay
    // apart. Any other name is trimmed as a given one is.
    const std::string_view source = rule.fileName ? found : trimmedWhiteSpaceView(found);
    std::string out;
    eachCodePoint(source, [&](UChar32 c, std::size_t from, std::size_t to) {
        const bool slash = rule.fileName && (c == '/' || c == '\\');
        if (c < 0 || !(slash || isControl(c, rule.text))) {
            out.append(source.substr(from, to - from));
            return;
        }
        appendEscaped(out, source.substr(from, to - from));
    });
    return out == "." || out == ".." ? std::nullopt : std::optional(rule.shortened ? shortened(out) : out);
}

std::string shownForm(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    eachCodePoint(name, [&](UChar32 c, std::size_t from, std::size_t to) {
        if (c >= 0) {
            out.append(name.substr(from, to - from));
            return;
        }
        appendEscaped(out, name.substr(from, to - from));
    });
    return out;
}

std::string typedName(std::string_view typed, std::string_view stored) {
    return typed == shownForm(stored) ? std::string(stored) : std::string(typed);
}

std::string asciiForm(std::string_view name) {
    std::string out;
    eachCodePoint(name, [&](UChar32 c, std::size_t from, std::size_t to) {
        if (c < 0) {
            appendEscaped(out, name.substr(from, to - from), '_');
        } else if (c >= 0x20 && c <= 0x7E && c != '"' && c != '\\' && c != ';') {
            out += static_cast<char>(c);
        } else {
            out += '_';
        }
    });
    return out.empty() ? "download" : out;
}

std::string attachmentDisposition(std::string_view name) {
    // Stored names may be older than the length rule: the header stays small all the same.
    constexpr std::size_t limit = 1000;
    std::string value;
    for (std::size_t bytes = maximumBytes;; bytes = bytes > 16 ? bytes - 16 : 0) {
        const std::string cut = shortened(name, bytes);
        std::string shown = shownForm(cut);
        if (shown.empty()) shown = "download";
        value = "attachment; filename=\"" + asciiForm(cut) + "\"; filename*=UTF-8''" + percentEncoded(shown);
        if (value.size() <= limit || bytes == 0) break;
    }
    return value;
}

}  // namespace kelvane::givenname
