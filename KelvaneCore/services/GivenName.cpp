#include "KelvaneCore/services/GivenName.h"

#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextFolding.h"
#include "KelvaneCore/services/TextPrefix.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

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

// At most `bytes` bytes of `text`, ending where a reader sees one character end: never inside
// a letter and its marks, a Hangul syllable, a flag or a joined emoji. Only a single character
// longer than the room, or bytes that are not UTF-8, are cut between code points.
std::string_view cutUTF8(std::string_view text, std::size_t bytes) {
    if (bytes >= text.size()) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    if (bytes == 0 || !isValidUTF8(text)) return text.substr(0, bytes);
    UErrorCode status = U_ZERO_ERROR;
    thread_local std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (!characters || U_FAILURE(status)) return text.substr(0, bytes);
    UText utext = UTEXT_INITIALIZER;
    utext_openUTF8(&utext, text.data(), static_cast<std::int64_t>(text.size()), &status);
    std::int32_t end = 0;
    if (U_SUCCESS(status)) {
        characters->setText(&utext, status);
        const auto at = static_cast<std::int32_t>(bytes);
        if (U_SUCCESS(status)) end = characters->isBoundary(at) ? at : characters->preceding(at);
        // Not left holding a text that is closed below.
        characters->setText(icu::UnicodeString());
    }
    utext_close(&utext);
    if (end <= 0) return text.substr(0, bytes);
    return text.substr(0, static_cast<std::size_t>(end));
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

namespace {

// The bytes of `name`'s extension, its point included; 0 when it has none.
std::size_t extensionBytes(std::string_view name) {
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos || dot == 0 ? 0 : name.size() - dot;
}

}  // namespace

std::string shortened(std::string_view name, std::size_t maxBytes) {
    if (name.size() <= maxBytes) return std::string(name);
    const std::size_t dot = name.find_last_of('.');
    const std::size_t extBytes = extensionBytes(name);
    // An extension is a few characters; a "." far back in a long name starts none.
    if (extBytes == 0 || extBytes > maximumExtensionBytes || extBytes >= maxBytes)
        return std::string(cutUTF8(name, maxBytes));
    const std::string_view base = cutUTF8(name.substr(0, dot), maxBytes - extBytes);
    if (base.empty()) return std::string(cutUTF8(name, maxBytes));
    return std::string(base) + std::string(name.substr(dot));
}

std::string numbered(std::string_view name, int n, bool hasExtension, Numbering form) {
    // The path's extension, as long as it is: a lone point at the end is none.
    std::size_t ext = hasExtension ? extensionBytes(name) : 0;
    if (ext <= 1 || ext + 8 > maximumBytes) ext = 0;
    const std::string number = form == Numbering::bracketed ? "(" + std::to_string(n) + ")" : std::to_string(n);
    const std::string tail = " " + number + std::string(name.substr(name.size() - ext));
    const std::size_t room = tail.size() < maximumBytes ? maximumBytes - tail.size() : 0;
    return std::string(cutUTF8(name.substr(0, name.size() - ext), room)) + tail;
}

std::optional<std::string> nextFree(std::string_view name, const std::function<bool(const std::string&)>& taken,
                                    bool hasExtension, int last, Numbering form) {
    if (!taken(std::string(name))) return std::string(name);
    for (int n = form == Numbering::bracketed ? 1 : 2; n <= last; ++n)
        if (std::string candidate = numbered(name, n, hasExtension, form); !taken(candidate)) return candidate;
    return std::nullopt;
}

bool takenIn(const std::filesystem::path& folder, std::string_view name) {
    struct stat st {};
    if (::lstat((folder / std::string(name)).c_str(), &st) == 0) return true;
    if (!isValidUTF8(name)) return false;
    // Another spelling is no fixed pair of forms (U+212A is neither K's composed nor its
    // decomposed form): each entry is compared as a stored name is.
    const std::string key = conflictKey(name);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (conflictKey(it->path().filename().string()) == key) return true;
    return false;
}

bool isTrimmedAtEnds(UChar32 c) {
    // Not every default-ignorable one: a variation selector ends an emoji.
    return u_isUWhiteSpace(c) || c == 0x200B || c == 0x2060 || c == 0xFEFF;
}

std::string_view trimmedBlank(std::string_view name) {
    return trimmedEndsView(name, isTrimmedAtEnds);
}

std::optional<std::string> accepted(std::string_view name) {
    if (isBlank(name)) return std::nullopt;
    return shortened(trimmedBlank(name));
}

std::string conflictKey(std::string_view name) {
    return isValidUTF8(name) ? textFolding::nfc(name) : std::string(name);
}

bool sameName(std::string_view a, std::string_view b) {
    return a == b || conflictKey(a) == conflictKey(b);
}

std::string tagKey(std::string_view name) {
    // Composed first, so that a letter and its accent fold as one; composed again after.
    auto text = icu::UnicodeString::fromUTF8(icu::StringPiece(conflictKey(name)));
    text.foldCase(U_FOLD_CASE_DEFAULT);
    std::string out;
    text.toUTF8String(out);
    return conflictKey(out);
}

bool sameTag(std::string_view a, std::string_view b) {
    return tagKey(a) == tagKey(b);
}

namespace {

// A tag is the one tag of its name ignoring case. One longer than the limit ends in a mark of its
// whole text: two that differ only past the cut stay two tags, the same one given again is its tag.
std::string cutTag(std::string_view name) {
    if (name.size() <= maximumBytes) return std::string(name);
    const std::string key = tagKey(name);
    std::uint32_t hash = 2166136261u;  // FNV-1a: the same on every machine and in every release
    for (const unsigned char c : key) {
        hash ^= c;
        hash *= 16777619u;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string mark = " ~";
    for (int shift = 20; shift >= 0; shift -= 4) mark += digits[(hash >> shift) & 0xF];
    return std::string(cutUTF8(name, maximumBytes - mark.size())) + mark;
}

struct KindRule {
    bool fileName;   // becomes a file or folder on disk: no "/", "\\", "." or ".."
    bool shortened;  // kept within what file systems take
    bool text;       // line breaks and tabs belong to it; bidi controls too
};

KindRule ruleOf(NameKind kind) {
    switch (kind) {
        case NameKind::document:
        case NameKind::folder: return {true, true, false};
        case NameKind::chat: return {false, true, false};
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
    // A line or paragraph separator breaks a name's line where it is shown.
    return !text && (c == 0x2028 || c == 0x2029 || u_hasBinaryProperty(c, UCHAR_BIDI_CONTROL));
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

bool refusedInName(UChar32 c) {
    return isControl(c, false);
}

namespace {

// `quoted` starts each refusal: the request's member for a route, words for a sheet.
Verdict judgedAs(std::string_view given, std::string_view member, const std::string& quoted, NameKind kind,
                 bool inBoundStore) {
    const KindRule rule = ruleOf(kind);
    if (isBlank(given)) return refusedWith(blankRefusal(member));
    // Invisible characters at the ends go as white space does (a leading U+FEFF, a trailing
    // no-break space); a text keeps its own.
    std::string_view trimmed = rule.text ? trimmedWhiteSpaceView(given) : trimmedBlank(given);
    if (holdsControl(trimmed, rule.text)) return refusedWith(quoted + " must not contain control characters.");
    // A name shown as typed cannot show a byte that is no character.
    if (shownAsTyped(kind) && !isValidUTF8(trimmed)) return refusedWith(quoted + " must be UTF-8 text.");
    if (rule.fileName) {
        // A name that is blank before its extension is as blank as one without ("   .txt",
        // "\u00AD.txt"): kept, it would list as ".txt" and stand in for every other of them.
        if (const std::size_t dot = given.find_last_of('.');
            dot != std::string_view::npos && dot > 0 && isBlank(given.substr(0, dot)))
            return refusedWith(quoted + " must not be empty.");
        // Trailing points are no part of a file's name (some file systems drop them): "a." is "a".
        while (trimmed.size() > 1 && trimmed.back() == '.' && trimmed != "..") {
            trimmed.remove_suffix(1);
            trimmed = trimmedBlank(trimmed);
        }
        if (trimmed.find_first_of("/\\") != std::string_view::npos)
            return refusedWith(quoted + " must not contain \"/\" or \"\\\".");
        if (trimmed == "." || trimmed == "..") return refusedWith(quoted + " must not be \".\" or \"..\".");
        if (inBoundStore && trimmed.starts_with('.'))
            return refusedWith(quoted +
                               " must not start with \".\" in a store kept in a folder: it would be hidden there.");
    }
    Verdict verdict;
    verdict.name = kind == NameKind::tag ? cutTag(trimmed) : rule.shortened ? shortened(trimmed) : std::string(trimmed);
    if (verdict.name.size() < trimmed.size())
        verdict.outcome = Verdict::Outcome::shortened;
    else if (trimmed.size() < given.size())
        verdict.outcome = Verdict::Outcome::trimmed;
    return verdict;
}

}  // namespace

bool carriesExtension(std::string_view ext) {
    return ext.size() < maximumExtensionBytes &&
           (ext.empty() || judge(ext, "filename", NameKind::document).name == ext);
}

Verdict judge(std::string_view given, std::string_view member, NameKind kind, bool inBoundStore) {
    Verdict verdict = judgedAs(given, member, "\"" + std::string(member) + "\"", kind, inBoundStore);
    if (verdict.refused()) {
        // A person reads "The name …", not the request's member.
        const std::string subject = "The " + std::string(member == "filename" ? std::string_view("name") : member);
        verdict.shownRefusal = isBlank(given) ? subject + " must not be empty."
                                              : judgedAs(given, member, subject, kind, inBoundStore).refusal;
    } else {
        verdict.checked = Name(verdict.name, kind);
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

const std::string& Name::textAs(NameKind kind) const {
    if (kind != kind_) throw std::invalid_argument("\"" + text_ + "\" was not checked as a name of this kind");
    return text_;
}

std::optional<Name> found(std::string_view given, NameKind kind) {
    if (auto name = foundName(given, kind)) return Name(std::move(*name), kind);
    return std::nullopt;
}

std::optional<std::string> foundName(std::string_view found, NameKind kind) {
    const KindRule rule = ruleOf(kind);
    if (isBlank(found)) return std::nullopt;
    // A file's name is kept as its bytes on disk: two files found apart stay apart, and the
    // document leads back to its file. Its shown form makes it readable.
    if (rule.fileName) {
        if (found == "." || found == "..") return std::nullopt;
        return shortened(found);
    }
    // A document's name from a page's title or a mail's subject is trimmed and kept as its
    // bytes: the document's shown form escapes what cannot show, so two titles stay apart.
    if (kind == NameKind::question) return shortened(trimmedBlank(found));
    // Any other name is trimmed as a given one is, a refused character as its bytes in hex.
    const std::string_view source = trimmedBlank(found);
    std::string out;
    eachCodePoint(source, [&](UChar32 c, std::size_t from, std::size_t to) {
        if ((c < 0 && !shownAsTyped(kind)) || (c >= 0 && !isControl(c, rule.text))) {
            out.append(source.substr(from, to - from));
            return;
        }
        appendEscaped(out, source.substr(from, to - from));
    });
    if (kind == NameKind::tag) return cutTag(out);
    return rule.shortened ? shortened(out) : out;
}

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// What a name cannot show as itself: a byte that is not UTF-8, a control character or a line
// separator, a backslash, and a "%" that would read as the start of an escape.
bool shownEscaped(UChar32 c, std::string_view rest) {
    if (c < 0 || c == '\\' || c == 0x2028 || c == 0x2029 || isControl(c, false)) return true;
    return c == '%' && rest.size() >= 3 && isHexDigit(rest[1]) && isHexDigit(rest[2]);
}

// One path component as shown: an invisible character at either end is escaped too, so a name
// with a no-break space behind it shows apart from the name without.
void appendShown(std::string& out, std::string_view name) {
    std::size_t lead = 0;
    std::size_t trail = 0;
    eachCodePoint(name, [&](UChar32 c, std::size_t from, std::size_t to) {
        const bool blank = c >= 0 && isTrimmedAtEnds(c);
        if (lead == from && blank) lead = to;
        if (!blank) trail = to;
    });
    eachCodePoint(name, [&](UChar32 c, std::size_t from, std::size_t to) {
        const std::string_view bytes = name.substr(from, to - from);
        if (from < lead || from >= trail || shownEscaped(c, name.substr(from)))
            appendEscaped(out, bytes);
        else
            out.append(bytes);
    });
}

}  // namespace

std::string shownForm(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (std::size_t start = 0;;) {
        const std::size_t slash = name.find('/', start);
        appendShown(out, name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        out += '/';
        start = slash + 1;
    }
    return out;
}

bool shownAsTyped(NameKind kind) {
    return kind == NameKind::store || kind == NameKind::tag || kind == NameKind::smartFolder;
}

std::string shownForm(std::string_view name, NameKind kind) {
    if (!shownAsTyped(kind)) return shownForm(name);
    // What the rule lets through shows as itself; what it refuses, or trims, is in a name only
    // when the name is older than the rule.
    std::size_t lead = 0;
    std::size_t trail = 0;
    eachCodePoint(name, [&](UChar32 c, std::size_t from, std::size_t to) {
        const bool blank = c >= 0 && isTrimmedAtEnds(c);
        if (lead == from && blank) lead = to;
        if (!blank) trail = to;
    });
    std::string out;
    out.reserve(name.size());
    eachCodePoint(name, [&](UChar32 c, std::size_t from, std::size_t to) {
        const std::string_view bytes = name.substr(from, to - from);
        if (from < lead || from >= trail || c < 0 || isControl(c, false))
            appendEscaped(out, bytes);
        else
            out.append(bytes);
    });
    return out;
}

std::string storedForm(std::string_view shown) {
    std::string out;
    out.reserve(shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '%' && i + 2 < shown.size() && isHexDigit(shown[i + 1]) && isHexDigit(shown[i + 2])) {
            out += static_cast<char>(hexValue(shown[i + 1]) * 16 + hexValue(shown[i + 2]));
            i += 2;
        } else {
            out += shown[i];
        }
    }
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
