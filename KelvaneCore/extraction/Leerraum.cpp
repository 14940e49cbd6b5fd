/*
 * Trims UTF-8 text by decoding scalars inward from both ends while a predicate accepts them. The
 * public functions differ in that predicate, and a text counts as blank when trimming leaves
 * nothing.
 */
#include "KelvaneCore/extraction/Leerraum.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace kelvane {

namespace {

bool isLineEnd(UChar32 c) {
    return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// A malformed sequence decodes to a negative value and stops the trimming, so broken bytes are
// kept. The backward scan is bounded by `start`: in a text of white space alone the first loop
// takes everything and the second does not run.
template <typename Predicate>
std::string trim(std::string_view text, Predicate strip) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::int32_t length = static_cast<std::int32_t>(text.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        if (c < 0 || !strip(c)) break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !strip(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

}  // namespace

std::string Leerraum::ohneRaender(std::string_view utf8, bool (*strip)(UChar32)) {
    return trim(utf8, strip);
}

std::string Leerraum::ohneRaender(std::string_view utf8) {
    return trim(utf8, [](UChar32 c) { return u_isUWhiteSpace(c) != 0; });
}

// Line ends are not stripped and also shield what lies behind them: " \n a " becomes "\n a".
std::string Leerraum::ohneLeerzeichenRaender(std::string_view utf8) {
    return trim(utf8, [](UChar32 c) { return !isLineEnd(c) && u_isUWhiteSpace(c); });
}

bool Leerraum::istLeer(std::string_view utf8) {
    return ohneRaender(utf8).empty();
}

}  // namespace kelvane
