/*
 * Escapes and encodes values for shell examples and request addresses. The quoting functions build
 * on each other: doubleQuoted and unquotedWord return a plain value as it is and fall back to
 * singleQuoted. queryValue and unquotedWord judge whole code points, while pathSegment and
 * encodedPath work byte by byte. Each result fits one context only, so a caller must pick the
 * function by where the value will stand.
 */
#include "Kelvane/apidocs/ExampleText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace kelvane::apidocs {

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// Takes an unsigned byte on purpose: a negative char would give a negative index into the digits.
// 0x2F becomes "%2F".
void percent(std::string& out, unsigned char byte) {
    out += '%';
    out += hexDigits[byte >> 4];
    out += hexDigits[byte & 0x0F];
}

bool isAsciiAlnum(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Walks the code points of UTF-8 text; an invalid byte comes as a negative code point.
template <typename F>
void eachCodePoint(std::string_view text, F&& f) {
    int32_t i = 0;
    const auto length = static_cast<int32_t>(text.size());
    while (i < length) {
        const int32_t start = i;
        UChar32 c;
        // Moves i past at least one byte even for malformed input, so the loop ends. The callback
        // also gets the source bytes, which lets queryValue encode malformed ones unchanged.
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, length, c);
        f(c, text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
}

}  // namespace

// Nothing is special to the shell between single quotes, so only the quote itself needs care: it's
// becomes 'it'\''s'.
std::string ExampleText::singleQuoted(std::string_view value) {
    std::string out = "'";
    for (const char c : value) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    out += '\'';
    return out;
}

std::string ExampleText::jsonString(std::string_view value) {
    std::string out;
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            // A shell escape, not a JSON one: the shell removes it again before curl sees the
            // body.
            case '\'': out += "'\\''"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hexDigits[c >> 4];
                    out += hexDigits[c & 0x0F];
                } else {
                    out += ch;
                }
        }
    }
    return out;
}

// Valid only between double quotes the caller has already opened and will close. "!" counts as
// special because interactive shells may expand history inside double quotes.
std::string ExampleText::doubleQuoted(std::string_view value) {
    bool plain = true;
    for (const char ch : value) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == '"' || c == '$' || c == '`' || c == '!' || c < 0x20 || c == 0x7F) plain = false;
    }
    if (plain) return std::string(value);
    return "\"" + singleQuoted(value) + "\"";
}

std::string ExampleText::unquotedWord(std::string_view value) {
    // An empty value must come out as '' or the word would vanish from the command line.
    bool plain = !value.empty();
    eachCodePoint(value, [&](UChar32 c, std::string_view) {
        if (c < 0) {
            plain = false;
            return;
        }
        if (c < 128) {
            if (!isAsciiAlnum(static_cast<unsigned char>(c)) &&
                std::string_view("-._~/@%+=:,").find(static_cast<char>(c)) == std::string_view::npos)
                plain = false;
        } else if (!u_isalnum(c)) {
            plain = false;
        }
    });
    return plain ? std::string(value) : singleQuoted(value);
}

// "Müller & Co" becomes Müller%20%26%20Co. Marks are kept so that a letter written with a separate
// accent stays whole.
std::string ExampleText::queryValue(std::string_view value) {
    std::string out;
    eachCodePoint(value, [&](UChar32 c, std::string_view bytes) {
        const bool keep =
            c >= 0 &&
            (c < 128 ? (isAsciiAlnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~')
                     : (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0);
        if (keep) {
            out += bytes;
        } else {
            for (const char b : bytes) percent(out, static_cast<unsigned char>(b));
        }
    });
    return out;
}

// Encodes "/" as well, so an id cannot split into two segments; "ü" becomes %C3%BC.
std::string ExampleText::pathSegment(std::string_view id) {
    std::string out;
    for (const char ch : id) {
        const auto c = static_cast<unsigned char>(ch);
        if (isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += ch;
        else
            percent(out, c);
    }
    return out;
}

std::string ExampleText::encodedPath(std::string_view path) {
    static constexpr std::string_view allowed = "!$&'()*+,-./:;=?@_~";
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        // Leaves finished escapes alone so they are not encoded twice: "a b%20c" gives
        // "a%20b%20c", while the bare percent sign in "50%" becomes "%25".
        if (c == '%' && i + 2 < path.size() && isHex(path[i + 1]) && isHex(path[i + 2])) {
            out += path.substr(i, 3);
            i += 2;
        } else if (isAsciiAlnum(c) || allowed.find(static_cast<char>(c)) != std::string_view::npos) {
            out += static_cast<char>(c);
        } else {
            percent(out, c);
        }
    }
    return out;
}

std::string ExampleText::base64Pipe(std::string_view fields, std::string_view file) {
    // printf '%s' prints the JSON as typed: a format string would read its backslashes.
    std::string start = "{";
    if (!fields.empty()) start += std::string(fields) + ",";
    // -w0 keeps the Base64 on one line, as a raw line break is not allowed inside a JSON string.
    // The braces group the three outputs into one stream for the pipe.
    return "{ printf '%s' '" + start + "\"data\":\"'; base64 -w0 " + std::string(file) + "; printf '\"}'; } |\n";
}

}  // namespace kelvane::apidocs
