/*
 * Splits address text into scheme, authority, path, query and fragment, resolves references
 * against a base, and reads host, path and extension back out. Both `parse` and `resolve` send raw
 * text through `cleaned` first and then `split`, in that order, because `split` relies on control
 * characters being gone and stray characters being encoded. `resolve` then combines the split
 * reference with the base through `merge` and `removeDotSegments`. The stored parts stay
 * percent-encoded; decoding happens on a copy when the decoded path or something derived from it
 * is asked for. Nothing here keeps state between calls.
 */
#include "Kelvane/crawler/WebAddress.h"

#include "KelvaneCore/services/TextPrefix.h"

#include <cctype>
#include <utility>

namespace kelvane {
namespace {

bool isHex(char c) {
    // The cast matters: `isxdigit` is undefined for negative values, which a plain `char` can hold
    // for bytes from 0x80 up.
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// "%" is missing from the list on purpose: whether it may stand depends on the two characters
// after it, which `cleaned` checks itself.
bool allowedInAddress(unsigned char c) {
    if (std::isalnum(c)) return true;
    switch (c) {
        case '-':
        case '.':
        case '_':
        case '~':  // unreserved
        case ':':
        case '/':
        case '?':
        case '#':
        case '[':
        case ']':
        case '@':  // gen-delims
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':  // sub-delims
            return true;
        default: return false;
    }
}

// Where the authority of a text lies (its delimiters are ASCII, so raw text will do).
std::pair<std::size_t, std::size_t> authorityRange(std::string_view text) {
    std::size_t i = 0;
    auto schemeEnd = text.find_first_of(":/?#");
    // A colon ends a scheme only when it comes before any "/", "?" or "#", so "/a:b" has no scheme
    // and the search for "//" starts at 0.
    if (schemeEnd != std::string_view::npos && text[schemeEnd] == ':') i = schemeEnd + 1;
    // The empty range {0, 0} contains no index, so without an authority every non-ASCII byte gets
    // encoded.
    if (text.substr(i, 2) != "//") return {0, 0};
    auto end = text.find_first_of("/?#", i + 2);
    return {i + 2, end == std::string_view::npos ? text.size() : end};
}

// Encodes what may not stand in an address; nothing for control characters. A host
// written in another script keeps its bytes (the HTTP client turns it into its ASCII
// form; encoded, no name server would know it).
std::optional<std::string> cleaned(std::string_view text) {
    static const char digits[] = "0123456789ABCDEF";
    const auto [authorityBegin, authorityEnd] = authorityRange(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // One control character rejects the whole text, line feeds and tabs included. A space
        // (0x20) passes this test and becomes "%20" below.
        if (c < 0x20 || c == 0x7F) return std::nullopt;
        bool inAuthority = i >= authorityBegin && i < authorityEnd;
        if (c == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            // Only the "%" is copied here; its two hex digits pass as ordinary characters in the
            // next rounds. So "%20" stays "%20", while the "%" of "100%" becomes "%25".
            out += '%';
        } else if ((c != '%' && allowedInAddress(c)) || (c >= 0x80 && inAuthority)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 0xF];
        }
    }
    return out;
}

// An absent optional and an empty one differ: "a?" has an empty query, "a" has none, and
// `WebAddress::text` writes the "?" back only for the first.
struct Parts {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;
};

bool validScheme(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// Checks only the bracket structure and that the port is all digits. User information up to the
// last "@" is skipped, and an empty port, as in "example.org:", is accepted.
bool validAuthority(std::string_view authority) {
    std::string_view hostPort =
        authority.substr(authority.rfind('@') == std::string_view::npos ? 0 : authority.rfind('@') + 1);
    std::string_view port;
    if (!hostPort.empty() && hostPort.front() == '[') {
        auto close = hostPort.find(']');
        if (close == std::string_view::npos) return false;
        std::string_view rest = hostPort.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            port = rest.substr(1);
        }
    } else {
        // Brackets may only enclose the whole host, so one found anywhere else makes the authority
        // invalid.
        if (hostPort.find_first_of("[]") != std::string_view::npos) return false;
        auto colon = hostPort.rfind(':');
        if (colon != std::string_view::npos) port = hostPort.substr(colon + 1);
    }
    for (char c : port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// RFC 3986 appendix B, on text that holds only address characters.
std::optional<Parts> split(std::string_view text) {
    Parts parts;
    std::size_t i = 0;
    auto schemeEnd = text.find_first_of(":/?#");
    if (schemeEnd != std::string_view::npos && text[schemeEnd] == ':') {
        std::string_view scheme = text.substr(0, schemeEnd);
        // A bad scheme fails the whole text instead of being read as a path: "1a:b" and ":b" give
        // nothing.
        if (!validScheme(scheme)) return std::nullopt;
        parts.scheme = std::string(scheme);
        i = schemeEnd + 1;
    }
    // `i` is at most the text's size here, where `substr` yields an empty view rather than
    // throwing, so "mailto:" simply gets an empty path.
    if (text.substr(i, 2) == "//") {
        auto end = text.find_first_of("/?#", i + 2);
        if (end == std::string_view::npos) end = text.size();
        std::string_view authority = text.substr(i + 2, end - i - 2);
        if (!validAuthority(authority)) return std::nullopt;
        parts.authority = std::string(authority);
        i = end;
    }
    auto pathEnd = text.find_first_of("?#", i);
    if (pathEnd == std::string_view::npos) pathEnd = text.size();
    parts.path = std::string(text.substr(i, pathEnd - i));
    i = pathEnd;
    if (i < text.size() && text[i] == '?') {
        auto end = text.find('#', i);
        if (end == std::string_view::npos) end = text.size();
        parts.query = std::string(text.substr(i + 1, end - i - 1));
        i = end;
    }
    if (i < text.size() && text[i] == '#') {
        std::string fragment(text.substr(i + 1));
        // A second "#" cannot stand in a fragment.
        for (std::size_t at = fragment.find('#'); at != std::string::npos; at = fragment.find('#', at))
            fragment.replace(at, 1, "%23");
        parts.fragment = fragment;
    }
    return parts;
}

// Moves segments from `input` to `output` until `input` is empty. For "/a/b/../c", `output` grows
// to "/a/b", then "/../c" turns into "/c" and drops "/b", which leaves "/a/c".
std::string removeDotSegments(std::string input) {
    std::string output;
    while (!input.empty()) {
        if (input.rfind("../", 0) == 0) {
            input.erase(0, 3);
        } else if (input.rfind("./", 0) == 0) {
            input.erase(0, 2);
        } else if (input.rfind("/./", 0) == 0) {
            input.replace(0, 3, "/");
        } else if (input == "/.") {
            input = "/";
        } else if (input.rfind("/../", 0) == 0 || input == "/..") {
            input = input == "/.." ? "/" : input.substr(3);
            auto last = output.rfind('/');
            // With nothing left to drop, `output` stays empty, so ".." cannot climb above the
            // root: "/../x" gives "/x".
            output.erase(last == std::string::npos ? 0 : last);
        } else if (input == "." || input == "..") {
            input.clear();
        } else {
            // The search starts after a leading slash, so that slash moves along with its segment
            // and each pass takes at least one character.
            auto next = input.find('/', input[0] == '/' ? 1 : 0);
            if (next == std::string::npos) next = input.size();
            output += input.substr(0, next);
            input.erase(0, next);
        }
    }
    return output;
}

// Replaces what follows the base path's last slash: "/docs/a.html" with "b.html" gives
// "/docs/b.html". An empty base path behind an authority needs the slash added, or host and path
// would run together.
std::string merge(const WebAddress& base, const std::string& path) {
    if (base.authority && base.path.empty()) return "/" + path;
    auto last = base.path.rfind('/');
    return last == std::string::npos ? path : base.path.substr(0, last + 1) + path;
}

std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && isHex(text[i + 1]) && isHex(text[i + 2])) {
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            // Skipping both digits keeps decoding to a single pass: "%2541" becomes "%41", not
            // "A".
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

std::optional<WebAddress> WebAddress::parse(std::string_view text) {
    auto clean = cleaned(text);
    if (!clean) return std::nullopt;
    auto parts = split(*clean);
    // A relative reference splits well but has no scheme, so it is refused here; `resolve` is the
    // way to read one.
    if (!parts || !parts->scheme) return std::nullopt;
    return WebAddress{*parts->scheme, parts->authority, parts->path, parts->query, parts->fragment};
}

std::optional<WebAddress> WebAddress::resolve(std::string_view reference, const WebAddress& base) {
    auto clean = cleaned(reference);
    if (!clean) return std::nullopt;
    auto r = split(*clean);
    if (!r) return std::nullopt;
    WebAddress t;
    if (r->scheme) {
        // A reference with its own scheme takes nothing from the base, even when both schemes are
        // equal.
        t = {*r->scheme, r->authority, removeDotSegments(r->path), r->query, std::nullopt};
    } else {
        t.scheme = base.scheme;
        if (r->authority) {
            t.authority = r->authority;
            t.path = removeDotSegments(r->path);
            t.query = r->query;
        } else {
            t.authority = base.authority;
            if (r->path.empty()) {
                t.path = base.path;
                // An empty path keeps the base's path, and its query too unless the reference
                // brings one: against "/p?x=1", "#top" keeps "x=1" and "?y=2" replaces it.
                t.query = r->query ? r->query : base.query;
            } else {
                t.path = removeDotSegments(r->path.front() == '/' ? r->path : merge(base, r->path));
                t.query = r->query;
            }
        }
    }
    // Without an authority a path may not begin with "//": written out, it would read as one.
    if (!t.authority && t.path.starts_with("//")) t.path.insert(0, "/.");
    // The base's fragment is never inherited, whichever case was taken above.
    t.fragment = r->fragment;
    return t;
}

std::string WebAddress::text() const {
    std::string out = scheme + ":";
    if (authority) out += "//" + *authority;
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::string WebAddress::host() const {
    if (!authority) return {};
    std::string_view hostPort(*authority);
    auto at = hostPort.rfind('@');
    if (at != std::string_view::npos) hostPort.remove_prefix(at + 1);
    if (!hostPort.empty() && hostPort.front() == '[') {
        auto close = hostPort.find(']');
        return std::string(hostPort.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    }
    // Without a colon `rfind` gives `npos`, and `substr` then returns the whole text.
    return std::string(hostPort.substr(0, hostPort.rfind(':')));
}

std::string WebAddress::decodedPath() const {
    std::string decoded = percentDecoded(path);
    // Escapes such as "%FF" decode to bytes that are not UTF-8; the path is then returned with all
    // its escapes.
    return isValidUTF8(decoded) ? decoded : path;
}

// Splitting happens after decoding, so an encoded slash separates components too: "/a%2Fb" gives
// "b".
std::string WebAddress::lastPathComponent() const {
    std::string p = decodedPath();
    if (p.empty()) return {};
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p == "/") return p;
    auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string WebAddress::pathExtension() const {
    std::string last = lastPathComponent();
    auto dot = last.rfind('.');
    // A leading dot marks a name, not an extension: ".profile" gives nothing, while "a.tar.gz"
    // gives "gz".
    if (dot == std::string::npos || dot == 0) return {};
    return last.substr(dot + 1);
}

}  // namespace kelvane
