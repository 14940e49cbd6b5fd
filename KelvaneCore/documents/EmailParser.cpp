#include "KelvaneCore/documents/EmailParser.h"
#include "KelvaneCore/services/TextFolding.h"

#include "KelvaneCore/documents/Muster.h"
#include "KelvaneCore/documents/TextTrim.h"
#include "KelvaneCore/extraction/ScalarReader.h"
#include "KelvaneCore/extraction/Textkodierung.h"
#include "KelvaneCore/services/TextEnds.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

namespace kelvane {

namespace {

using Headers = std::map<std::string, std::string>;

struct Walk {
    Textkodierung::Kodierung encoding;  //!< that of the whole message
    std::optional<std::string> plain;
    std::optional<std::string> html;
    std::vector<EmailParser::Attachment> attachments;
};

std::string lower(std::string_view text) {
    std::string out(text);
    out = textFolding::asciiLowercased(out);
    return out;
}

std::string crlfToLf(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

// Header block and raw body, cut at the first blank line.
std::pair<std::string_view, std::string_view> cut(std::string_view text) {
    const auto blank = text.find("\n\n");
    if (blank == std::string_view::npos) return {text, {}};
    return {text.substr(0, blank), text.substr(blank + 2)};
}

// Appends to a header value up to its bound, never cutting a UTF-8 sequence.
void appendBounded(std::string& value, std::string_view more) {
    if (value.size() >= EmailParser::maxHeaderLength) return;
    std::size_t take = std::min(more.size(), EmailParser::maxHeaderLength - value.size());
    if (take < more.size())
        while (take > 0 && (static_cast<unsigned char>(more[take]) & 0xC0) == 0x80) --take;
    value.append(more.substr(0, take));
}

Headers parseHeaderBlock(std::string_view text) {
    Headers headers;
    std::optional<std::string> current;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
            if (current) {
                std::string& value = headers[*current];
                appendBounded(value, " ");
                appendBounded(value, textTrim::trimmedBlanks(line));
            }
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string name = textTrim::trimmedBlanks(lower(line.substr(0, colon)));
        std::string& value = headers[name];
        value.clear();
        appendBounded(value, textTrim::trimmedBlanks(line.substr(colon + 1)));
        current = std::move(name);
    }
    return headers;
}

std::string header(const Headers& headers, const char* name) {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

std::string withoutWhitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') out.push_back(c);
    return out;
}

Data bytesOf(std::string_view text) {
    return Data(text.begin(), text.end());
}

// The decoded bytes of a part; nothing when its Base64 is broken.
std::optional<std::string> partBytes(std::string_view raw, const std::string& encoding) {
    if (encoding == "base64") return EmailParser::decodeBase64(withoutWhitespace(raw));
    if (encoding == "quoted-printable") return EmailParser::decodeQuotedPrintable(raw);
    return std::string(raw);
}

void addAttachment(Walk& walk, std::string_view raw, const std::string& encoding, std::string filename,
                   const std::string& type) {
    const auto bytes = partBytes(raw, encoding);
    if (!bytes || bytes->empty()) return;
    walk.attachments.push_back({EmailParser::safeFilename(EmailParser::decodeEncodedWords(filename)),
                                type.empty() ? "application/octet-stream" : type, bytesOf(*bytes)});
}

// A part's text as it reads in the whole message: bodies sent without a transfer encoding
// are read like the rest of the message, whatever charset they declare.
std::string asInMessage(std::string_view raw, const Walk& walk) {
    if (auto text = Textkodierung::decode(raw, walk.encoding)) return std::move(*text);
    return walk.encoding == Textkodierung::utf8() ? ScalarReader::repaired(raw) : Textkodierung::lies(raw);
}

void collectParts(const Headers& headers, std::string_view bodyRaw, Walk& walk, int depth) {
    const auto contentTypeHeader = headers.find("content-type");
    const EmailParser::HeaderValue contentType =
        EmailParser::parseHeaderValue(contentTypeHeader == headers.end() ? "text/plain" : contentTypeHeader->second);
    const EmailParser::HeaderValue disposition = EmailParser::parseHeaderValue(header(headers, "content-disposition"));
    const std::string type = lower(contentType.value);

    if (type.starts_with("multipart/")) {
        if (const auto boundary = contentType.params.find("boundary"); boundary != contentType.params.end()) {
            // Deeper nesting than any mail program writes is not followed: it only costs.
            if (depth >= EmailParser::maxNesting) return;
            for (const auto& partText : EmailParser::splitMultipart(bodyRaw, boundary->second)) {
                const std::string part = crlfToLf(partText);
                const auto [block, body] = cut(part);
                collectParts(parseHeaderBlock(Textkodierung::lies(block)), body, walk, depth + 1);
            }
            return;
        }
    }

    const bool attachment = lower(disposition.value) == "attachment" || disposition.params.contains("filename") ||
                            (!type.starts_with("text/") && contentType.params.contains("name"));
    const std::string encoding = lower(textTrim::trimmedBlanks(header(headers, "content-transfer-encoding")));
    const auto filename = [&]() -> std::string {
        if (const auto f = disposition.params.find("filename"); f != disposition.params.end()) return f->second;
        if (const auto n = contentType.params.find("name"); n != contentType.params.end()) return n->second;
        return "attachment";
    };

    if (!attachment && (type.starts_with("text/") || type.empty())) {
        const bool isHTML = type == "text/html";
        std::optional<std::string>& slot = isHTML ? walk.html : walk.plain;
        if (slot) {
            // A further text part is kept as an attachment rather than lost.
            addAttachment(walk, bodyRaw, encoding, filename(), type.empty() ? "text/plain" : type);
            return;
        }
        const auto charset = contentType.params.find("charset");
        const std::string declared = charset == contentType.params.end() ? "utf-8" : lower(charset->second);
        if (encoding == "base64") {
            const auto bytes = EmailParser::decodeBase64(withoutWhitespace(bodyRaw));
            slot = bytes ? Textkodierung::lies(*bytes, declared) : asInMessage(bodyRaw, walk);
        } else if (encoding == "quoted-printable") {
            slot = Textkodierung::lies(EmailParser::decodeQuotedPrintable(bodyRaw), declared);
        } else {
            slot = asInMessage(bodyRaw, walk);
        }
        return;
    }
    addAttachment(walk, bodyRaw, encoding, filename(), type);
}

std::string trimmedDecoded(const Headers& headers, const char* name) {
    return textTrim::trimmedBlanks(EmailParser::decodeEncodedWords(header(headers, name)));
}

int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

int hexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The encoded word "=?charset?B|Q?payload?=" that starts at `at`: its lower-cased charset,
// its bytes (none when the Base64 is broken) and its length. A hand-written match of
// "=\?([^?]+)\?([bBqQ])\?([^?]*)\?=", linear over any header.
struct EncodedWord {
    std::string charset;
    std::optional<std::string> bytes;
    std::size_t length = 0;
};

std::optional<EncodedWord> encodedWordAt(std::string_view text, std::size_t at) {
    if (text.substr(at, 2) != "=?") return std::nullopt;
    const std::size_t charsetEnd = text.find('?', at + 2);
    if (charsetEnd == std::string_view::npos || charsetEnd == at + 2) return std::nullopt;
    if (charsetEnd + 2 >= text.size() || text[charsetEnd + 2] != '?') return std::nullopt;
    const char encoding = text[charsetEnd + 1];
    const bool base64 = encoding == 'B' || encoding == 'b';
    if (!base64 && encoding != 'Q' && encoding != 'q') return std::nullopt;
    const std::size_t payloadStart = charsetEnd + 3;
    const std::size_t payloadEnd = text.find('?', payloadStart);
    if (payloadEnd == std::string_view::npos || payloadEnd + 1 >= text.size() || text[payloadEnd + 1] != '=')
        return std::nullopt;
    EncodedWord word;
    word.charset = lower(text.substr(at + 2, charsetEnd - at - 2));
    std::string payload(text.substr(payloadStart, payloadEnd - payloadStart));
    if (base64) {
        word.bytes = EmailParser::decodeBase64(payload);
    } else {
        std::replace(payload.begin(), payload.end(), '_', ' ');
        word.bytes = EmailParser::decodeQuotedPrintable(payload);
    }
    word.length = payloadEnd + 2 - at;
    return word;
}

// ---- HTML to text ----
//
// The conversion is a fixed order of steps, each a replacement over the result of the one
// before (a removed comment can join the two halves of a tag, which a later step then
// sees). Each step is one linear scan over UTF-16 text: backtracking regular expressions
// took quadratic time on an unclosed "<", "<!--" or "<style" repeated.

using Text = std::u16string;

// The length of the text at `at` that equals `lower` (lower-case ASCII) without regard to
// case, with full case folding as in case-insensitive patterns ("ſ" is "s", "ﬅ" is "st");
// 0 when it does not match.
std::size_t foldedMatch(const Text& text, std::size_t at, std::string_view lower) {
    std::size_t i = at;
    std::size_t k = 0;
    while (k < lower.size()) {
        if (i >= text.size()) return 0;
        const char16_t c = text[i++];
        if (c < 0x80) {
            const char ascii = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            if (ascii != lower[k]) return 0;
            ++k;
            continue;
        }
        std::string_view folded;
        switch (c) {
            case 0x017F: folded = "s"; break;
            case 0x212A: folded = "k"; break;
            case 0xFB05:
            case 0xFB06: folded = "st"; break;
            default: return 0;
        }
        if (lower.substr(k, folded.size()) != folded) return 0;  // also a match ending inside "st"
        k += folded.size();
    }
    return i - at;
}

// The end of the first match of `lower` at or after `from`; npos when there is none.
std::size_t foldedFind(const Text& text, std::size_t from, std::string_view lower) {
    const auto first = static_cast<char16_t>(lower.front());
    for (std::size_t i = text.find(first, from); i != Text::npos; i = text.find(first, i + 1))
        if (const std::size_t length = foldedMatch(text, i, lower)) return i + length;
    return Text::npos;
}

UChar32 codePointAt(const Text& text, std::size_t& at) {
    UChar32 c = 0;
    U16_NEXT(text.data(), at, text.size(), c);
    return c;
}

// "\b" right after a word character: the next character is no word character (letters,
// marks, digits, connector punctuation, joiners) and no combining or format character.
bool boundaryAfterWord(const Text& text, std::size_t at) {
    if (at >= text.size()) return true;
    const UChar32 c = codePointAt(text, at);
    if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || u_charType(c) == U_FORMAT_CHAR) return false;
    const bool word = u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                      (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0 || c == 0x200C ||
                      c == 0x200D;
    return !word;
}

// Every `open`…`close` block removed, the shortest from each opening (`open` followed by a
// word boundary when `wordBoundary`), case-insensitive.
Text withoutBlocks(const Text& text, std::string_view open, std::string_view close, bool wordBoundary) {
    Text out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            const std::size_t length = foldedMatch(text, i, open);
            if (length > 0 && (!wordBoundary || boundaryAfterWord(text, i + length))) {
                const std::size_t end = foldedFind(text, i + length, close);
                if (end == Text::npos) break;  // no block closes after this point
                i = end;
                continue;
            }
        }
        out.push_back(text[i++]);
    }
    out.append(text, i);
    return out;
}

// "<br", optional white space, an optional "/" and ">" become one line break.
Text lineBreaksForBreakTags(const Text& text) {
    Text out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            if (const std::size_t length = foldedMatch(text, i, "<br")) {
                std::size_t j = i + length;
                for (std::size_t next = j; j < text.size(); j = next)
                    if (!u_hasBinaryProperty(codePointAt(text, next), UCHAR_WHITE_SPACE)) break;
                if (j < text.size() && text[j] == '/') ++j;
                if (j < text.size() && text[j] == '>') {
                    out.push_back('\n');
                    i = j + 1;
                    continue;
                }
            }
        }
        out.push_back(text[i++]);
    }
    return out;
}

// Every occurrence of the closing tag `tag` becomes one line break.
Text lineBreaksFor(const Text& text, std::string_view tag) {
    Text out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            if (const std::size_t length = foldedMatch(text, i, tag)) {
                out.push_back('\n');
                i += length;
                continue;
            }
        }
        out.push_back(text[i++]);
    }
    return out;
}

// "</h1>" to "</h6>" become one line break.
Text lineBreaksForHeadingEnds(const Text& text) {
    Text out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            if (const std::size_t length = foldedMatch(text, i, "</h")) {
                const std::size_t j = i + length;
                if (j + 1 < text.size() && text[j] >= '1' && text[j] <= '6' && text[j + 1] == '>') {
                    out.push_back('\n');
                    i = j + 2;
                    continue;
                }
            }
        }
        out.push_back(text[i++]);
    }
    return out;
}

// An "<li" tag with its attributes, up to the next ">", becomes one line break.
Text lineBreaksForListItems(const Text& text) {
    Text out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            const std::size_t length = foldedMatch(text, i, "<li");
            if (length > 0 && boundaryAfterWord(text, i + length)) {
                const std::size_t end = text.find(u'>', i + length);
                if (end == Text::npos) break;  // no tag closes after this point
                out.push_back('\n');
                i = end + 1;
                continue;
            }
        }
        out.push_back(text[i++]);
    }
    out.append(text, i);
    return out;
}

// Every "<" with at least one character before the next ">" is removed up to that ">".
Text withoutTags(const Text& text) {
    Text out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '<') {
            const std::size_t end = text.find(u'>', i + 1);
            if (end == Text::npos) break;  // no tag closes after this point
            if (end > i + 1) {
                i = end + 1;
                continue;
            }
        }
        out.push_back(text[i++]);
    }
    out.append(text, i);
    return out;
}

// Folds runs of spaces and tabs into one space and runs of three or more line breaks into
// two, as the text is written.
struct FoldingWriter {
    Text out;
    bool inSpaces = false;
    int lineBreaks = 0;

    void put(char16_t c) {
        if (c == ' ' || c == '\t') {
            lineBreaks = 0;
            if (!inSpaces) out.push_back(' ');
            inSpaces = true;
            return;
        }
        inSpaces = false;
        lineBreaks = c == '\n' ? lineBreaks + 1 : 0;
        if (lineBreaks <= 2) out.push_back(c);
    }
    void put(std::u16string_view text) {
        for (const char16_t c : text) put(c);
    }
    void putCodePoint(UChar32 c) {
        char16_t units[2];
        std::size_t length = 0;
        U16_APPEND_UNSAFE(units, length, c);
        put(std::u16string_view(units, length));
    }
};

// The named entities after "&nbsp;" and "&amp;", without their "&", in the order they are
// replaced in; the "&" that "&amp;" leaves can begin one of them.
constexpr std::array<std::pair<std::u16string_view, std::u16string_view>, 11> laterEntities{{{u"lt;", u"<"},
                                                                                             {u"gt;", u">"},
                                                                                             {u"quot;", u"\""},
                                                                                             {u"#39;", u"'"},
                                                                                             {u"auml;", u"ä"},
                                                                                             {u"ouml;", u"ö"},
                                                                                             {u"uuml;", u"ü"},
                                                                                             {u"Auml;", u"Ä"},
                                                                                             {u"Ouml;", u"Ö"},
                                                                                             {u"Uuml;", u"Ü"},
                                                                                             {u"szlig;", u"ß"}}};

bool startsWith(const Text& text, std::size_t at, std::u16string_view piece) {
    return at <= text.size() && std::u16string_view(text).substr(at).starts_with(piece);
}

// A decimal character reference "#digits;" at `at` (after its "&"): its end, and the code
// point when the digits are ASCII, fit in 32 bits and name a Unicode scalar value.
struct DecimalReference {
    std::size_t end;
    std::optional<UChar32> scalar;
};

std::optional<DecimalReference> decimalReference(const Text& text, std::size_t at) {
    if (at >= text.size() || text[at] != '#') return std::nullopt;
    std::size_t i = at + 1;
    bool ascii = true;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (i < text.size()) {
        std::size_t next = i;
        const UChar32 c = codePointAt(text, next);
        if (u_charType(c) != U_DECIMAL_DIGIT_NUMBER) break;
        if (c >= '0' && c <= '9') {
            // Leading zeros count for nothing; past 32 bits the value stays just above them.
            value = std::min<std::uint64_t>(value * 10 + static_cast<std::uint64_t>(c - '0'), 0x100000000ULL);
        } else {
            ascii = false;
        }
        ++digits;
        i = next;
    }
    if (digits == 0 || i >= text.size() || text[i] != ';') return std::nullopt;
    DecimalReference reference{i + 1, std::nullopt};
    if (ascii && value < 0x110000 && !(value >= 0xD800 && value <= 0xDFFF))
        reference.scalar = static_cast<UChar32>(value);
    return reference;
}

// Named entities and decimal references resolved, then spaces and line breaks folded.
Text resolvedAndFolded(const Text& text) {
    FoldingWriter writer;
    writer.out.reserve(text.size());
    // Each gives the end of what it resolved at `at` (just after an "&"), or nothing.
    const auto named = [&](std::size_t at) -> std::optional<std::size_t> {
        for (const auto& [entity, replacement] : laterEntities) {
            if (startsWith(text, at, entity)) {
                writer.put(replacement);
                return at + entity.size();
            }
        }
        return std::nullopt;
    };
    const auto decimal = [&](std::size_t at) -> std::optional<std::size_t> {
        const auto reference = decimalReference(text, at);
        if (!reference) return std::nullopt;
        if (reference->scalar) writer.putCodePoint(*reference->scalar);
        return reference->end;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            writer.put(text[i++]);
            continue;
        }
        if (startsWith(text, i + 1, u"nbsp;")) {
            writer.put(u' ');
            i += 6;
            continue;
        }
        const bool ampersand = startsWith(text, i + 1, u"amp;");
        const std::size_t after = i + (ampersand ? 5 : 1);
        if (const auto end = named(after)) {
            i = *end;
        } else if (const auto end = decimal(after)) {
            i = *end;
        } else {
            writer.put(u'&');
            i = after;
        }
    }
    return std::move(writer.out);
}
}  // namespace

std::optional<std::string> EmailParser::decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int padding = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + static_cast<std::size_t>(k)];
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++padding;
                continue;
            }
            if (padding > 0) return std::nullopt;  // data after a padding sign
            v[k] = base64Value(c);
            if (v[k] < 0) return std::nullopt;
        }
        const unsigned triple = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                                (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
        out.push_back(static_cast<char>((triple >> 16) & 0xFF));
        if (padding < 2) out.push_back(static_cast<char>((triple >> 8) & 0xFF));
        if (padding < 1) out.push_back(static_cast<char>(triple & 0xFF));
    }
    return out;
}

std::string EmailParser::decodeQuotedPrintable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '=' && i + 1 < text.size()) {
            if (text[i + 1] == '\n') {
                ++i;
                continue;
            }
            if (i + 2 < text.size()) {
                const int high = hexValue(static_cast<unsigned char>(text[i + 1]));
                const int low = hexValue(static_cast<unsigned char>(text[i + 2]));
                if (high >= 0 && low >= 0) {
                    out.push_back(static_cast<char>(high * 16 + low));
                    i += 2;
                    continue;
                }
            }
        }
        out.push_back(static_cast<char>(c));
    }
    return out;
}

namespace {

// The bytes of a percent-encoded text; nothing on an escape that is not two hex digits.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(static_cast<unsigned char>(text[i + 1]));
        const int low = hexValue(static_cast<unsigned char>(text[i + 2]));
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

// Parameters written as mail programs write long or non-ASCII values: "name*" holding
// charset'language'percent-encoded text, or numbered pieces "name*0", "name*1*", ... joined
// in order (a star after the number: that piece is percent-encoded, and the first one
// names the charset). The joined text replaces the plain "name".
void mergeExtendedParameters(std::map<std::string, std::string>& params) {
    struct Pieces {
        std::map<int, std::pair<bool, std::string>> numbered;  // encoded, text
        std::optional<std::string> single;
    };
    std::map<std::string, Pieces> extended;
    for (const auto& [name, text] : params) {
        const auto star = name.find('*');
        if (star == std::string::npos || star == 0) continue;
        const std::string base = name.substr(0, star);
        std::string_view rest = std::string_view(name).substr(star + 1);
        if (rest.empty()) {
            extended[base].single = text;
            continue;
        }
        const bool encoded = rest.back() == '*';
        if (encoded) rest.remove_suffix(1);
        // More pieces than any mail program writes are not read.
        if (rest.empty() || rest.size() > 3 ||
            !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        extended[base].numbered[std::stoi(std::string(rest))] = {encoded, text};
    }
    for (auto& [base, pieces] : extended) {
        std::vector<std::pair<bool, std::string>> parts;
        if (pieces.single) {
            parts.emplace_back(true, *pieces.single);
        } else {
            for (int n = 0; pieces.numbered.contains(n); ++n) parts.push_back(pieces.numbered[n]);
        }
        if (parts.empty()) continue;
        std::optional<std::string> charset;
        if (parts.front().first) {
            // charset'language'text; without the two apostrophes all of it is text.
            std::string& first = parts.front().second;
            const auto quote = first.find('\'');
            const auto second = quote == std::string::npos ? std::string::npos : first.find('\'', quote + 1);
            if (second != std::string::npos) {
                if (quote > 0) charset = lower(std::string_view(first).substr(0, quote));
                first.erase(0, second + 1);
            }
        }
        std::string bytes;
        bool readable = true;
        for (const auto& [encoded, text] : parts) {
            if (!encoded) {
                bytes += text;
                continue;
            }
            const auto decoded = percentDecoded(text);
            if (!decoded) {
                readable = false;
                break;
            }
            bytes += *decoded;
        }
        if (readable) params[base] = Textkodierung::lies(bytes, charset);
    }
}

}  // namespace

EmailParser::HeaderValue EmailParser::parseHeaderValue(std::string_view value) {
    std::vector<std::string> segments;
    std::string current;
    bool quoted = false;
    for (const char c : value) {
        if (c == '"') quoted = !quoted;
        if (c == ';' && !quoted) {
            segments.push_back(std::move(current));
            current.clear();
            continue;
        }
        current.push_back(c);
    }
    segments.push_back(std::move(current));

    HeaderValue result;
    result.value = textTrim::trimmedBlanks(segments.front());
    for (std::size_t i = 1; i < segments.size(); ++i) {
        const auto equals = segments[i].find('=');
        if (equals == std::string::npos) continue;
        std::string name = textTrim::trimmedBlanks(lower(std::string_view(segments[i]).substr(0, equals)));
        std::string v = textTrim::trimmedBlanks(std::string_view(segments[i]).substr(equals + 1));
        if (v.size() > 1 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        result.params[name] = std::move(v);
    }
    mergeExtendedParameters(result.params);
    return result;
}

std::vector<std::string> EmailParser::splitMultipart(std::string_view body, std::string_view boundary) {
    const std::string delimiter = "--" + std::string(boundary);
    const std::string closing = delimiter + "--";
    std::vector<std::string> parts;
    std::vector<std::string_view> lines;
    bool inside = false;
    const auto flush = [&] {
        if (inside && !lines.empty()) {
            std::string joined;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (i > 0) joined.push_back('\n');
                joined.append(lines[i]);
            }
            parts.push_back(std::move(joined));
        }
        lines.clear();
    };
    std::size_t start = 0;
    while (start <= body.size()) {
        // The line break that ends the text starts no further line.
        if (start == body.size() && !body.empty() && body.back() == '\n') break;
        std::size_t end = body.find('\n', start);
        if (end == std::string_view::npos) end = body.size();
        const std::string_view line = body.substr(start, end - start);
        start = end + 1;
        const std::string trimmed = textTrim::trimmedBlanks(line);
        if (trimmed == delimiter || trimmed == closing) {
            flush();
            inside = trimmed == delimiter;
            if (trimmed.ends_with("--")) return parts;
            continue;
        }
        if (inside) lines.push_back(line);
    }
    // No closing delimiter: the last part still counts, it is all the sender wrote.
    flush();
    return parts;
}

std::string EmailParser::decodeEncodedWords(std::string_view value) {
    if (value.find("=?") == std::string_view::npos) return std::string(value);
    std::string out;
    out.reserve(value.size());
    // Adjacent words of one charset are decoded as one run of bytes: encoders cut long
    // subjects anywhere, also inside a character.
    std::string runCharset, runBytes;
    const auto flush = [&] {
        if (!runBytes.empty()) out += Textkodierung::lies(runBytes, runCharset);
        runBytes.clear();
        runCharset.clear();
    };
    std::size_t copied = 0;  // the text before this offset is in `out` or the run
    bool afterWord = false;
    for (std::size_t at = value.find("=?"); at != std::string_view::npos; at = value.find("=?", at + 1)) {
        const auto word = encodedWordAt(value, at);
        if (!word) continue;
        const std::string_view between = value.substr(copied, at - copied);
        // White space between two encoded words is folding, not text.
        const bool folding =
            afterWord && std::all_of(between.begin(), between.end(), [](char c) { return c == ' ' || c == '\t'; });
        if (!folding) {
            flush();
            out.append(between);
        }
        if (word->charset != runCharset) flush();
        runCharset = word->charset;
        if (word->bytes) runBytes += *word->bytes;
        copied = at + word->length;
        afterWord = true;
        at = copied - 1;
    }
    flush();
    out.append(value.substr(copied));
    return out;
}

std::string EmailParser::safeFilename(std::string_view name) {
    const auto slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name = name.substr(slash + 1);
    // A control character is kept, as in a file's name found on disk: the name's shown form
    // escapes it, so "a\x01b.txt" is one name wherever it is found. Only NUL, which no file's
    // name holds, goes.
    std::string out;
    for (const char c : name)
        if (c != '\0') out.push_back(c);
    const std::string trimmed = textTrim::trimmedBlanks(out);
    if (trimmed.empty() || trimmed == "." || trimmed == "..") return "attachment";
    return out;
}

std::optional<EmailParser::ParsedEmail> EmailParser::parse(const Data& data) {
    return parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

std::optional<EmailParser::ParsedEmail> EmailParser::parse(std::string_view bytes) {
    const std::string text = crlfToLf(bytes);
    const auto [block, body] = cut(text);
    const Headers headers = parseHeaderBlock(Textkodierung::lies(block));
    if (headers.empty()) return std::nullopt;

    Walk walk;
    walk.encoding = ScalarReader::istGueltig(bytes) ? Textkodierung::utf8() : Textkodierung::erkenne(bytes).kodierung;
    collectParts(headers, body, walk, 0);

    ParsedEmail email;
    if (walk.plain)
        email.bodyText = trimmedWhiteSpace(*walk.plain);
    else if (walk.html)
        email.bodyText = trimmedWhiteSpace(htmlToText(*walk.html));
    email.subject = trimmedDecoded(headers, "subject");
    email.from = trimmedDecoded(headers, "from");
    email.to = trimmedDecoded(headers, "to");
    email.date = textTrim::trimmedBlanks(header(headers, "date"));
    email.attachments = std::move(walk.attachments);
    return email;
}

std::string EmailParser::htmlToText(std::string_view html) {
    const icu::UnicodeString source = Muster::utf16(html);
    Text text(source.getBuffer(), static_cast<std::size_t>(source.length()));
    text = withoutBlocks(text, "<style", "</style>", true);
    text = withoutBlocks(text, "<script", "</script>", true);
    text = withoutBlocks(text, "<!--", "-->", false);
    text = withoutBlocks(text, "<head", "</head>", true);
    text = lineBreaksForBreakTags(text);
    for (const std::string_view tag : {"</p>", "</div>", "</tr>"}) text = lineBreaksFor(text, tag);
    text = lineBreaksForHeadingEnds(text);
    text = lineBreaksForListItems(text);
    text = withoutTags(text);
    const Text plain = resolvedAndFolded(text);
    return Muster::utf8(icu::UnicodeString(plain.data(), static_cast<std::int32_t>(plain.size())));
}

}  // namespace kelvane
