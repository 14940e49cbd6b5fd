#include "KelvaneCore/extraction/Wortzaehler.h"

#include "KelvaneCore/extraction/ScalarReader.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace kelvane {

namespace {

// Long texts are tokenized in pieces cut at white space, which is always a word
// boundary, so the word iterator never needs more than one piece in memory and no
// length reaches the int32 limit of ICU's strings.
constexpr std::size_t kStueck = 1 << 20;

bool countsAsWord(const icu::UnicodeString& token) {
    for (int32_t i = 0; i < token.length();) {
        const UChar32 c = token.char32At(i);
        const auto typ = static_cast<UCharCategory>(u_charType(c));
        if (u_isalpha(c) || typ == U_DECIMAL_DIGIT_NUMBER || typ == U_LETTER_NUMBER || typ == U_OTHER_NUMBER)
            return true;
        i += U16_LENGTH(c);
    }
    return false;
}

std::size_t cutPoint(std::string_view text, std::size_t anfang) {
    if (text.size() - anfang <= kStueck) return text.size();
    std::size_t i = anfang;
    std::size_t lastGap = 0;
    while (i < text.size() && i - anfang < kStueck) {
        const auto s = ScalarReader::lies(text, i);
        i += s.length;
        if (u_isUWhiteSpace(static_cast<UChar32>(s.scalar))) lastGap = i;
    }
    // Without any white space in the piece, cut at a scalar boundary.
    return lastGap > anfang ? lastGap : i;
}

template <typename F>
void forEachWord(std::string_view text, F&& f) {
    if (text.empty()) return;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return;
    for (std::size_t anfang = 0; anfang < text.size();) {
        const std::size_t ende = cutPoint(text, anfang);
        const std::string stueck = ScalarReader::repaired(text.substr(anfang, ende - anfang));
        anfang = ende;
        const icu::UnicodeString u =
            icu::UnicodeString::fromUTF8(icu::StringPiece(stueck.data(), static_cast<int32_t>(stueck.size())));
        it->setText(u);
        int32_t von = it->first();
        for (int32_t bis = it->next(); bis != icu::BreakIterator::DONE; von = bis, bis = it->next()) {
            icu::UnicodeString token(u, von, bis - von);
            if (countsAsWord(token)) f(token);
        }
    }
}

}  // namespace

std::size_t Wortzaehler::woerter(std::string_view text) {
    std::size_t anzahl = 0;
    forEachWord(text, [&](const icu::UnicodeString&) { ++anzahl; });
    return anzahl;
}

std::vector<std::string> Wortzaehler::tokens(std::string_view text) {
    std::vector<std::string> out;
    forEachWord(text, [&](const icu::UnicodeString& token) {
        std::string s;
        token.toUTF8String(s);
        out.push_back(std::move(s));
    });
    return out;
}

}  // namespace kelvane
