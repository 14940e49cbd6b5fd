// Title, furniture removal, image paragraphs, links and images of an HTML page. The HTML
// comes from outside and may be huge or hostile, so every pattern runs on RE2, whose
// matching time grows linearly with the text (a backtracking engine can take quadratic
// time or recurse itself to death on ".*?" over a big page).
#include "Kelvane/crawler/WebCrawler.h"
#include "KelvaneCore/services/TextFolding.h"

#include "KelvaneCore/extraction/ImageReferenceMarkup.h"
#include "KelvaneCore/extraction/Whitespace.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextPrefix.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <optional>
#include <utility>
#include <set>

namespace kelvane {
namespace {

// A pattern RE2 cannot compile raises no error and is not logged. The object then reports not ok,
// and allMatches finds nothing with it.
std::unique_ptr<RE2> compile(const std::string& pattern, bool ignoreCase) {
    RE2::Options options;
    options.set_case_sensitive(!ignoreCase);
    options.set_log_errors(false);
    return std::make_unique<RE2>(pattern, options);
}

// Like the other patterns here, compiled once on first use and then shared; a function's static is
// initialized only once even when threads meet, and matching does not change an RE2. The title's
// text may hold no "<".
const RE2& titlePattern() {
    static const auto re = compile(R"(<title[^>]*>([^<]*)</title>)", true);
    return *re;
}
const RE2& tagPattern() {
    static const auto re = compile(R"(<[^>]+>)", false);
    return *re;
}
// Takes the whole tag, so that source and alternative text can then be looked for inside it in
// whatever order they stand.
const RE2& imgTagPattern() {
    static const auto re = compile(R"(<img\s[^>]*?>)", true);
    return *re;
}
// Group 1 is the address, in single or double quotes. The text before href may hold other
// attributes but no ">", which keeps the match inside one tag.
const RE2& linkPattern() {
    static const auto re = compile(R"(<a\s[^>]*href\s*=\s*["']([^"'#>]+)["'])", true);
    return *re;
}
const RE2& imageSourcePattern() {
    static const auto re = compile(R"(<img\s[^>]*?src\s*=\s*["']([^"'>]+)["'])", true);
    return *re;
}
const RE2& altPattern() {
    static const auto re = compile(R"(alt\s*=\s*["']([^"']*)["'])", true);
    return *re;
}
const std::array<std::unique_ptr<RE2>, 4>& furniturePatterns() {
    // The flags inside the pattern ignore case and let the dot cross line breaks, as these
    // elements span many lines. The word boundary keeps a longer tag name such as "navigator" from
    // matching "nav".
    static const std::array<std::unique_ptr<RE2>, 4> patterns = [] {
        std::array<std::unique_ptr<RE2>, 4> out;
        const char* names[] = {"nav", "header", "footer", "aside"};
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = compile(std::string("(?is)<") + names[i] + "\\b.*?</" + names[i] + ">", false);
        return out;
    }();
    return patterns;
}

// Offsets count bytes in the searched text. The group is a view into that same text, so a match
// must not outlive it.
struct Match {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view group;  // capture group 1, when the pattern has one
};

// Every match of the pattern, left to right, each search starting where the last match ended.
std::vector<Match> allMatches(const RE2& re, std::string_view text) {
    std::vector<Match> out;
    if (!re.ok()) return out;
    // At most one group is asked for, because the result array has room for the whole match and
    // group 1 only.
    const int groups = std::min(re.NumberOfCapturingGroups(), 1);
    re2::StringPiece whole(text.data(), text.size());
    re2::StringPiece found[2];
    std::size_t at = 0;
    // The whole text is passed with a start offset instead of a shortened view, so a word boundary
    // at the start still sees the character before it.
    while (at <= text.size() && re.Match(whole, at, text.size(), RE2::UNANCHORED, found, groups + 1)) {
        Match match;
        match.begin = static_cast<std::size_t>(found[0].data() - text.data());
        match.end = match.begin + found[0].size();
        if (groups > 0 && found[1].data()) match.group = std::string_view(found[1].data(), found[1].size());
        out.push_back(match);
        // An empty match would leave the position where it is and repeat forever, so the search
        // then moves on by one byte.
        at = match.end > at ? match.end : at + 1;
    }
    return out;
}

std::string lowered(std::string text) {
    text = textFolding::asciiLowercased(text);
    return text;
}

// Resolves relative addresses against the page and lets through http and https only, so links and
// images never yield another scheme.
std::optional<WebAddress> resolvedWeb(std::string_view value, const WebAddress& base) {
    auto address = WebAddress::resolve(value, base);
    if (!address || (address->scheme != "http" && address->scheme != "https")) return std::nullopt;
    return address;
}

// Expects a valid code point; referencedCharacter has already replaced surrogates and values past
// U+10FFFF. The euro sign, 0x20AC, takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

//! The character a numeric reference names; U+FFFD for none, a surrogate or zero, as HTML reads them.
char32_t referencedCharacter(std::string_view digits, int base) {
    char32_t value = 0;
    for (char c : digits) {
        // The caller has checked the digits, so whatever is not decimal is a letter from a to f:
        // "b" gives 1 + 10 = 11. For "41" in base 16 the value runs 4, then 4 * 16 + 1 = 65, the
        // letter A.
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        value = value * static_cast<char32_t>(base) + static_cast<char32_t>(digit);
        // Checked after every digit: a value up to 0x10FFFF times 16 still fits in 32 bits, so a
        // reference with very many digits cannot wrap around to a valid character.
        if (value > 0x10FFFF) return 0xFFFD;
    }
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
    return value;
}

}  // namespace

// One pass from left to right, and what has been decoded is not read again: "&amp;lt;" becomes
// "&lt;" and not "<". Unknown, malformed or unterminated references are copied as they stand.
std::string WebCrawler::decodedCharacterReferences(std::string_view text) {
    // The named references pages use in addresses and titles; others stay as written.
    static const std::array<std::pair<std::string_view, char32_t>, 32> named{{
        {"amp", '&'},      {"lt", '<'},       {"gt", '>'},       {"quot", '"'},      {"apos", '\''},
        {"nbsp", 0xA0},    {"ndash", 0x2013}, {"mdash", 0x2014}, {"hellip", 0x2026}, {"copy", 0xA9},
        {"reg", 0xAE},     {"trade", 0x2122}, {"laquo", 0xAB},   {"raquo", 0xBB},    {"lsquo", 0x2018},
        {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D}, {"bdquo", 0x201E},  {"middot", 0xB7},
        {"auml", 0xE4},    {"ouml", 0xF6},    {"uuml", 0xFC},    {"Auml", 0xC4},     {"Ouml", 0xD6},
        {"Uuml", 0xDC},    {"szlig", 0xDF},   {"eacute", 0xE9},  {"egrave", 0xE8},   {"agrave", 0xE0},
        {"ccedil", 0xE7},  {"euro", 0x20AC},
    }};
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        const std::size_t semicolon = text.find(';', i + 1);
        // A name may have up to nine characters, since the distance includes the "&". This keeps a
        // lone "&" from pairing with a semicolon far behind it.
        if (semicolon != std::string_view::npos && semicolon - i <= 10) {
            const std::string_view name = text.substr(i + 1, semicolon - i - 1);
            std::optional<char32_t> c;
            // At least one character must follow the "#". An "x" alone passes this test but leaves
            // no digits and is refused below.
            if (name.size() > 1 && name[0] == '#') {
                const bool hex = name[1] == 'x' || name[1] == 'X';
                const std::string_view digits = name.substr(hex ? 2 : 1);
                const bool valid = !digits.empty() && std::all_of(digits.begin(), digits.end(), [hex](char d) {
                    return hex ? std::isxdigit(static_cast<unsigned char>(d)) != 0
                               : std::isdigit(static_cast<unsigned char>(d)) != 0;
                });
                if (valid) c = referencedCharacter(digits, hex ? 16 : 10);
            } else {
                // Names are matched with their case, as "auml" and "Auml" are different letters.
                for (const auto& [entity, character] : named)
                    if (entity == name) c = character;
            }
            if (c) {
                appendUtf8(out, *c);
                i = semicolon + 1;
                continue;
            }
        }
        // Only the "&" is copied here and the scan goes on right behind it, so a reference that
        // starts within the refused stretch is still found.
        out += text[i++];
    }
    return out;
}

// Tries three sources in turn: the title element, the last part of the path without its extension,
// and the host with its path. Pages that are not HTML pass no text and start at the second.
std::string WebCrawler::pageTitle(const std::optional<std::string>& html, const WebAddress& url) {
    if (html) {
        auto matches = allMatches(titlePattern(), *html);
        if (!matches.empty()) {
            std::string element = html->substr(matches[0].begin, matches[0].end - matches[0].begin);
            std::string withoutTags;
            std::size_t at = 0;
            for (const auto& tag : allMatches(tagPattern(), element)) {
                withoutTags.append(element, at, tag.begin - at);
                at = tag.end;
            }
            withoutTags.append(element, at);
            // Tags are removed before references are decoded; the other way round, a title that
            // writes "&lt;b&gt;" would lose those characters as a tag. A title that is blank after
            // trimming falls through to the address.
            std::string title = trimmedWhiteSpace(decodedCharacterReferences(withoutTags));
            if (!title.empty()) return prefixCharacters(title, 120);
        }
    }
    std::string last = url.lastPathComponent();
    if (!last.empty() && last != "/") {
        auto dot = last.rfind('.');
        // "guide.v2.html" gives "guide.v2", as only the last extension goes. A name such as
        // ".html" leaves nothing and falls through to the host.
        std::string name = dot == std::string::npos ? last : last.substr(0, dot);
        if (!name.empty()) return name;
    }
    std::string path = url.decodedPath();
    return url.host() + (path == "/" ? "" : path);
}

std::string WebCrawler::strippedBoilerplate(std::string_view html) {
    std::string text(html);
    // Each pattern runs on what the one before has left. The offsets belong to the current text,
    // so it is replaced only after all its pieces have been copied.
    for (const auto& pattern : furniturePatterns()) {
        auto matches = allMatches(*pattern, text);
        if (matches.empty()) continue;
        std::string out;
        out.reserve(text.size());
        std::size_t at = 0;
        for (const auto& m : matches) {
            out.append(text, at, m.begin - at);
            at = m.end;
        }
        out.append(text, at);
        text = std::move(out);
    }
    return text;
}

std::string WebCrawler::inlinedImages(std::string_view html, const WebAddress& base) {
    // Turns each image tag into a paragraph with a Markdown image reference, so the image survives
    // the later conversion to text at its place in the page.
    auto tags = allMatches(imgTagPattern(), html);
    if (tags.empty()) return std::string(html);
    std::string out;
    out.reserve(html.size());
    std::size_t at = 0;
    for (const auto& tag : tags) {
        out.append(html.substr(at, tag.begin - at));
        // Moving past the tag before its address is checked means that a tag without a usable
        // image is dropped, not copied.
        at = tag.end;
        std::string_view tagText = html.substr(tag.begin, tag.end - tag.begin);
        // Asking images about the single tag applies the same rules on scheme and file type as the
        // page's image list, so both name the same addresses.
        auto addresses = images(tagText, base);
        if (addresses.empty()) continue;
        auto alt = allMatches(altPattern(), tagText);
        std::string altText = alt.empty() ? std::string() : decodedCharacterReferences(alt[0].group);
        // The alternative text comes from the page and goes between square brackets, so it passes
        // through safeAlt after decoding.
        out += "<p>![" + ImageReferenceMarkup::safeAlt(altText) + "](" + addresses.front() + ")</p>";
    }
    out.append(html.substr(at));
    return out;
}

// Addresses come in page order and duplicates stay in; a link that cannot be resolved to a web
// address is skipped.
std::vector<std::string> WebCrawler::links(std::string_view html, const WebAddress& base) {
    std::vector<std::string> out;
    for (const auto& m : allMatches(linkPattern(), html)) {
        // An attribute's "&amp;" is the address's "&".
        const std::string decoded = decodedCharacterReferences(m.group);
        std::string_view value = decoded;
        if (value.starts_with("mailto:") || value.starts_with("javascript:") || value.starts_with("tel:")) continue;
        if (auto address = resolvedWeb(value, base)) out.push_back(address->text());
    }
    return out;
}

std::vector<std::string> WebCrawler::images(std::string_view html, const WebAddress& base) {
    // An address counts as an image by its extension alone, so one without an extension is left
    // out.
    static const std::set<std::string> extensions{"jpg", "jpeg", "png", "webp", "heic", "tiff", "gif"};
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& m : allMatches(imageSourcePattern(), html)) {
        const std::string value = decodedCharacterReferences(m.group);
        if (value.starts_with("data:")) continue;
        auto address = resolvedWeb(value, base);
        if (!address || !extensions.contains(lowered(address->pathExtension()))) continue;
        std::string text = address->text();
        // The set compares resolved addresses, so a relative and an absolute form of one image
        // count once. The list keeps the order of first appearance, on which inlinedImages relies
        // when it takes the front.
        if (seen.insert(text).second) out.push_back(std::move(text));
    }
    return out;
}

}  // namespace kelvane
