/*
 * Brings UTF-8 text into forms that can be compared byte by byte. Except for ASCII-only work, text
 * is converted to ICU's UTF-16 string, changed there and converted back. The public functions
 * differ in which steps they chain: lower-casing, case folding and canonical composition.
 */
#include "KelvaneCore/services/TextFolding.h"

#include "KelvaneCore/services/TextEnds.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kelvane::textFolding {
namespace {

icu::UnicodeString fromUTF8(std::string_view utf8) {
    // ICU counts in 32 bits; a longer text is read up to that length rather than as a negative one.
    const auto length = static_cast<int32_t>(std::min<std::size_t>(utf8.size(), INT32_MAX));
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), length));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

icu::UnicodeString normalized(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // If ICU cannot supply the normalizer or the call fails, the text is passed on uncomposed, so
    // callers get no error.
    if (U_FAILURE(status) || nfc == nullptr) return text;
    icu::UnicodeString out = nfc->normalize(text, status);
    return U_FAILURE(status) ? text : out;
}

}  // namespace

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    // Bytes of multi-byte UTF-8 sequences lie outside A–Z, so non-ASCII characters pass through
    // intact.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string lowercased(std::string_view utf8) {
    // Plain ASCII lower-cases alike either way; skipping ICU keeps hot loops cheap.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return asciiLowercased(utf8);
    icu::UnicodeString text = fromUTF8(utf8);
    // The root locale keeps the result independent of the user's language; under Turkish rules "I"
    // would become a dotless i.
    text.toLower(icu::Locale::getRoot());
    return toUTF8(text);
}

std::string nfc(std::string_view utf8) {
    return toUTF8(normalized(fromUTF8(utf8)));
}

std::string folded(std::string_view utf8) {
    icu::UnicodeString text = fromUTF8(utf8);
    text.toLower(icu::Locale::getRoot());
    // Composition comes last because changing case can leave a sequence that is no longer
    // composed.
    return toUTF8(normalized(text));
}

std::string caseFolded(std::string_view utf8) {
    // Composed both before and after folding, so equivalent spellings enter the folding alike and
    // its output is composed again. "Straße" and "STRASSE" both end as "strasse".
    icu::UnicodeString text = normalized(fromUTF8(utf8));
    text.foldCase(U_FOLD_CASE_DEFAULT);
    return toUTF8(normalized(text));
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    // Identical bytes settle it without ICU. Otherwise the composed forms decide: "é" as one code
    // point equals "e" followed by a combining acute accent.
    return a == b || nfc(a) == nfc(b);
}

}  // namespace kelvane::textFolding
