/*
 * Filters text down to what XML character data may hold and, for markup, escapes it afterwards.
 * Both steps return new strings and leave the input as it is.
 */
#include "KelvaneCore/services/XMLText.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace kelvane {

bool allowedInXml(char32_t c) {
    if (c == 0x9 || c == 0xA || c == 0xD) return true;
    if (c < 0x20) return false;
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

std::string xmlAllowedText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t length = text.size();
    std::size_t i = 0;
    while (i < length) {
        const std::size_t start = i;
        // One sequence is at most four bytes, so the window keeps the offsets in range.
        const auto window = static_cast<std::int32_t>(std::min<std::size_t>(length - i, 4));
        std::int32_t step = 0;
        UChar32 c = 0;
        U8_NEXT(bytes + i, step, window, c);
        // U8_NEXT moves past at least one byte even when the sequence is ill-formed, so the loop
        // always advances.
        i += static_cast<std::size_t>(step);
        // Ill-formed bytes leave a visible mark, while a well-formed but refused code point such
        // as U+0001 vanishes.
        if (c < 0)
            out += "\uFFFD";
        else if (allowedInXml(static_cast<char32_t>(c)))
            out.append(text.substr(start, i - start));
    }
    return out;
}

std::string xmlEscaped(std::string_view text) {
    const std::string allowed = xmlAllowedText(text);
    std::string out;
    out.reserve(allowed.size());
    // Going byte by byte is enough: the escaped characters are ASCII, and no byte of a multi-byte
    // UTF-8 sequence has an ASCII value.
    for (const char c : allowed) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace kelvane
