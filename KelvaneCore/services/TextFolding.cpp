#include "KelvaneCore/services/TextFolding.h"

#include "KelvaneCore/services/TextEnds.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kelvane::textFolding {
namespace {

icu::UnicodeString fromUTF8(std::string_view utf8) {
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
    text.toLower(icu::Locale::getRoot());
    return toUTF8(normalized(text));
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    return a == b || nfc(a) == nfc(b);
}

}  // namespace kelvane::textFolding
