/*
 * Reduces a document id to a two-character shard name: the id is lower-cased first, then its first
 * two letters or numbers are kept.
 */
#include "KelvaneCore/storedfiles/StoredFileShard.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kelvane {
namespace {

bool isLetterOrNumber(UChar32 c) {
    switch (u_charType(c)) {
        case U_UPPERCASE_LETTER:
        case U_LOWERCASE_LETTER:
        case U_TITLECASE_LETTER:
        case U_MODIFIER_LETTER:
        case U_OTHER_LETTER:
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER: return true;
        default: return false;
    }
}

}  // namespace

std::string storedFileShard(std::string_view docId) {
    icu::UnicodeString id = icu::UnicodeString::fromUTF8(icu::StringPiece(docId.data(), int(docId.size())));
    // The root locale keeps the name the same whatever language the computer is set to; Turkish
    // rules would lower "I" to a different letter.
    id.toLower(icu::Locale::getRoot());
    icu::UnicodeString kept;
    int count = 0;
    for (int32_t i = 0; i < id.length() && count < 2; i = id.moveIndex32(i, 1)) {
        const UChar32 c = id.char32At(i);
        if (isLetterOrNumber(c)) {
            kept.append(c);
            ++count;
        }
    }
    // A single hit is dropped too: "-a-" gives "00", while "-7_Bc" gives "7b".
    if (count < 2) return "00";
    std::string out;
    kept.toUTF8String(out);
    return out;
}

}  // namespace kelvane
