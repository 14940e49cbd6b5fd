/*
 * Counts grapheme clusters in UTF-8 text and tells whether a code point joins the character before
 * it. Counting answers pure ASCII from its byte length and otherwise walks ICU's break iterator
 * over the text, falling back to counting code points when ICU cannot be set up.
 */
#include "KelvaneCore/services/TextUnits.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <memory>

namespace kelvane {

std::size_t graphemeCount(std::string_view utf8) {
    bool ascii = true;
    std::size_t crlf = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x80) {
            ascii = false;
            break;
        }
        // CR LF is the one ASCII pair that forms a single cluster: "a\r\nb" has 4 bytes and 1
        // pair, so 3 characters.
        if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++crlf;
    }
    if (ascii) return utf8.size() - crlf;

    // The break rules read the UTF-8 text where it lies: a long text is not copied to UTF-16.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* text = utext_openUTF8(nullptr, utf8.data(), static_cast<int64_t>(utf8.size()), &status);
    std::size_t count = 0;
    if (U_FAILURE(status) || !text) {
        // Continuation bytes look like 10xxxxxx, so counting the others counts code points: C3 A9
        // adds 1.
        for (auto i = utf8.begin(); i != utf8.end(); ++i) count += (static_cast<unsigned char>(*i) & 0xC0) != 0x80;
        return count;
    }
    if (it) it->setText(text, status);
    if (U_FAILURE(status) || !it) {
        for (UChar32 c = utext_next32From(text, 0); c >= 0; c = utext_next32(text)) ++count;
        utext_close(text);
        return count;
    }
    it->first();
    while (it->next() != icu::BreakIterator::DONE) ++count;
    it.reset();  // it reads the text until it goes
    utext_close(text);
    return count;
}

bool extendsPreviousCharacter(std::string_view utf8, std::size_t offset) {
    // `offset` must be the start of a code point; the end of the text and ASCII bytes give false
    // without a property lookup.
    if (offset >= utf8.size() || static_cast<unsigned char>(utf8[offset]) < 0x80) return false;
    int32_t i = static_cast<int32_t>(offset);
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(utf8.data()), i, static_cast<int32_t>(utf8.size()), c);
    if (c < 0) return false;
    auto gcb = static_cast<UGraphemeClusterBreak>(u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK));
    return gcb == U_GCB_EXTEND || gcb == U_GCB_ZWJ || gcb == U_GCB_SPACING_MARK;
}

}  // namespace kelvane
