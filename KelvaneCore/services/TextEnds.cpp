/*
 * Finds the part of a text that remains when characters accepted by a caller's predicate are
 * dropped from both ends. The UTF-8 functions all rest on trimmedEndsView, which walks whole code
 * points inwards and returns a view into the caller's buffer; the others copy that view or cut the
 * string down to it. The UTF-16 overload makes the same two walks with ICU's string calls. The
 * predicates at the end are the ready-made character classes.
 */
#include "KelvaneCore/services/TextEnds.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace kelvane {

// The result points into the given text and is valid only as long as that buffer is. If everything
// is trimmed, it is an empty view positioned at the end of the text.
std::string_view trimmedEndsView(std::string_view utf8, TrimmedCharacter trim) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto length = static_cast<std::int32_t>(utf8.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t next = start;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        // ICU sets c negative for an ill-formed sequence, so the walk stops before trim sees it.
        if (c < 0 || !trim(c)) break;
        start = next;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t previous = end;
        UChar32 c = 0;
        // Bounded by `start`: the back walk never reaches into what the front walk removed.
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !trim(c)) break;
        end = previous;
    }
    return utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

std::string trimmedEnds(std::string_view utf8, TrimmedCharacter trim) {
    return std::string(trimmedEndsView(utf8, trim));
}

std::string_view trimmedWhiteSpaceView(std::string_view utf8) {
    return trimmedEndsView(utf8, textends::whiteSpace);
}

std::string trimmedWhiteSpace(std::string_view utf8) {
    return std::string(trimmedWhiteSpaceView(utf8));
}

void trimWhiteSpace(std::string& utf8) {
    const std::string_view kept = trimmedWhiteSpaceView(utf8);
    // The offset must be taken before the first erase, as the view points into this very string.
    // Cutting the tail first keeps that offset valid: for "  ab " start is 2, the string is cut to
    // length 4, then its first 2 bytes go.
    const auto start = static_cast<std::size_t>(kept.data() - utf8.data());
    utf8.erase(start + kept.size());
    utf8.erase(0, start);
}

icu::UnicodeString trimmedEnds(const icu::UnicodeString& text, TrimmedCharacter trim) {
    std::int32_t start = 0;
    std::int32_t end = text.length();
    while (start < end && trim(text.char32At(start))) start = text.moveIndex32(start, 1);
    while (end > start) {
        // Steps by code point, so a surrogate pair is tested and removed as one character.
        const std::int32_t previous = text.moveIndex32(end, -1);
        if (!trim(text.char32At(previous))) break;
        end = previous;
    }
    return icu::UnicodeString(text, start, end - start);
}

namespace textends {

bool spacesAndTabs(UChar32 c) {
    return c == ' ' || c == '\t';
}

bool asciiWhiteSpace(UChar32 c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool whiteSpace(UChar32 c) {
    return u_isUWhiteSpace(c) != 0;
}

// Line feed, carriage return and the Unicode line and paragraph separators are not in this
// category, so trimming with it stops at them.
bool spaceSeparatorsAndTab(UChar32 c) {
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

}  // namespace textends

}  // namespace kelvane
