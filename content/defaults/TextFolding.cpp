/*
 * Brings UTF-8 text into forms that can be compared byte by byte, and trims white space.
 * Lowercasing and normalization go through an ICU UTF-16 string and back, while trimming walks the
 * original bytes and cuts a piece out of them. The functions share no state of their own.
 */
#include "content/defaults/TextFolding.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace kelvane::textFolding {
namespace {

icu::UnicodeString fromUTF8(std::string_view utf8) {
    // ICU replaces ill-formed bytes with U+FFFD, so the converted results are valid UTF-8 even
    // when the input was not.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString normalized(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Without a normalizer the text passes through unchanged, so callers get a result but not
    // necessarily a composed one.
    if (U_FAILURE(status) || nfc == nullptr) return text;
    icu::UnicodeString out = nfc->normalize(text, status);
    return U_FAILURE(status) ? text : out;
}

}  // namespace

std::string lowercased(std::string_view utf8) {
    icu::UnicodeString text = fromUTF8(utf8);
    text.toLower(icu::Locale::getRoot());
    return toUTF8(text);
}

std::string nfc(std::string_view utf8) {
    return toUTF8(normalized(fromUTF8(utf8)));
}

std::string folded(std::string_view utf8) {
    icu::UnicodeString text = fromUTF8(utf8);
    // The root locale keeps the result independent of the user's language; under Turkish rules "I"
    // would become a dotless i and "INVOICE" would no longer match "invoice". Composing comes
    // last, so "A" plus a combining diaeresis and a single "Ä" both end as the same "ä".
    text.toLower(icu::Locale::getRoot());
    return toUTF8(normalized(text));
}

std::string trimmed(std::string_view utf8) {
    // Walk code points from both ends; bytes that are not valid UTF-8 count as content.
    auto isSpaceAt = [&](int32_t offset, int32_t& next) {
        UChar32 c;
        U8_NEXT(reinterpret_cast<const uint8_t*>(utf8.data()), offset, static_cast<int32_t>(utf8.size()), c);
        next = offset;
        return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
    };
    const int32_t length = static_cast<int32_t>(utf8.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        if (!isSpaceAt(start, next)) break;
        start = next;
    }
    int32_t end = length;
    // The lower bound is the start found above, so a text of nothing but white space skips this
    // loop and gives an empty string. For "  a " the start is 2, the end moves from 4 to 3, and
    // "a" remains.
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(reinterpret_cast<const uint8_t*>(utf8.data()), start, previous, c);
        if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
        end = previous;
    }
    return std::string(utf8.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    return a == b || nfc(a) == nfc(b);
}

}  // namespace kelvane::textFolding
