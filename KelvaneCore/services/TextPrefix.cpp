/*
 * Cuts UTF-8 text by grapheme clusters and checks bytes for well-formed UTF-8. Cutting slices
 * plain ASCII by bytes and turns to ICU's character break iterator only for other text.
 */
#include "KelvaneCore/services/TextPrefix.h"

#include <unicode/brkiter.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>

namespace kelvane {

bool isValidUTF8(std::string_view bytes) {
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    auto length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c = 0;
        U8_NEXT(data, i, length, c);
        // U8_NEXT yields a negative code point for an ill-formed sequence; empty input skips the
        // loop and is valid.
        if (c < 0) return false;
    }
    return true;
}

std::string prefixCharacters(std::string_view utf8, std::size_t count) {
    if (utf8.size() <= count) {
        // Fewer bytes than the limit: never more characters either.
        return std::string(utf8);
    }
    bool ascii = true;
    // The byte after the cut counts too: for "e" plus U+0301 and count 1 it is 0xCC, the start of
    // a mark belonging to the "e". A carriage return may form one cluster with a line feed.
    for (char c : utf8.substr(0, count + 1))
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') {
            ascii = false;
            break;
        }
    if (ascii) return std::string(utf8.substr(0, count));

    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return std::string(utf8.substr(0, count));
    it->setText(text);
    int32_t end = it->first();
    for (std::size_t n = 0; n < count; ++n) {
        int32_t next = it->next();
        if (next == icu::BreakIterator::DONE) return std::string(utf8);
        // Boundaries are UTF-16 offsets into `text`, not byte offsets into `utf8`.
        end = next;
    }
    std::string out;
    text.tempSubString(0, end).toUTF8String(out);
    return out;
}

}  // namespace kelvane
