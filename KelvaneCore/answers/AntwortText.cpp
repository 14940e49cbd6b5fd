/*
 * Classifies code points and builds trimming, prefix tests, character-based cutting and line
 * splitting on top of those classes. The scanning loops decode one code point at a time and
 * continue at the end offset the decoder reports, so they cut only at code point boundaries.
 * Functions that return string_view hand back slices of the caller's buffer, which must outlive
 * them. No state is kept between calls.
 */
#include "KelvaneCore/answers/AntwortText.h"

#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextUnits.h"
#include "KelvaneCore/services/TextFolding.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace kelvane {
namespace {

struct CodePoint {
    char32_t value;
    std::size_t start;
    std::size_t end;
};

// Decodes the code point at `offset`; an ill-formed byte counts as one U+FFFD.
CodePoint decodeAt(std::string_view text, std::size_t offset) {
    int32_t i = static_cast<int32_t>(offset);
    UChar32 c = 0;
    // The offset must lie below text.size(), since U8_NEXT reads a byte before it checks anything.
    // It moves i forward even over ill-formed input, and the scanning loops rely on that to end.
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    return {c < 0 ? U'\uFFFD' : static_cast<char32_t>(c), offset, static_cast<std::size_t>(i)};
}

}  // namespace

bool AntwortText::isWhitespace(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

bool AntwortText::isSpaceOrTab(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool AntwortText::isLineBreak(char32_t c) {
    // Vertical tab and form feed are not listed: they count as white space above, yet lines() does
    // not split at them.
    return c == U'\n' || c == U'\r' || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}

std::string_view AntwortText::trimSpaces(std::string_view text) {
    return trimmedEndsView(text, [](UChar32 c) { return isSpaceOrTab(static_cast<char32_t>(c)); });
}

bool AntwortText::containsWhitespace(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        auto cp = decodeAt(text, i);
        if (isWhitespace(cp.value)) return true;
        i = cp.end;
    }
    return false;
}

std::string AntwortText::lowercased(std::string_view text) {
    return textFolding::lowercased(text);
}

std::string_view AntwortText::prefixCharacters(std::string_view text, std::size_t count) {
    if (text.size() <= count) return text;  // never more characters than bytes
    bool ascii = true;
    for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        // Only a CR LF pair forms one character out of two ASCII bytes.
        std::size_t i = 0;
        for (std::size_t n = 0; n < count && i < text.size(); ++n)
            i += (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        return text.substr(0, i);
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    // If ICU fails, the whole text comes back, so the result can then hold more than count
    // characters.
    if (U_FAILURE(status) || !it) {
        if (utext) utext_close(utext);
        return text;
    }
    it->setText(utext, status);
    int32_t boundary = it->first();
    for (std::size_t n = 0; n < count; ++n) {
        int32_t next = it->next();
        // DONE is -1, so it must not reach boundary. Leaving the loop here keeps the last real
        // boundary, which is the end of the text when it has fewer than count characters.
        if (next == icu::BreakIterator::DONE) break;
        boundary = next;
    }
    utext_close(utext);
    return text.substr(0, static_cast<std::size_t>(boundary));  // UTF-8 UText indexes bytes
}

bool AntwortText::beginsWith(std::string_view text, std::string_view prefix) {
    // A text shorter than the prefix yields a shorter slice and compares unequal, so no length
    // check is needed.
    if (text.substr(0, prefix.size()) != prefix) return false;
    return !extendsPreviousCharacter(text, prefix.size());
}

std::vector<std::string_view> AntwortText::lines(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size();) {
        auto cp = decodeAt(text, i);
        if (isLineBreak(cp.value)) {
            // CR and LF each end a line here, so "a\r\nb" gives "a", "" and "b".
            result.push_back(text.substr(start, i - start));
            start = cp.end;
        }
        i = cp.end;
    }
    // The rest is added even when empty: "a\n" gives "a" and "", and the result always has at
    // least one line.
    result.push_back(text.substr(start));
    return result;
}

}  // namespace kelvane
