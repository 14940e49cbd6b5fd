#include "Kelvane/knowledge/browser/SearchQuery.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kelvane {

namespace {

bool isTrimmed(UChar32 c) {
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

}  // namespace

std::string ParsedSearchQuery::retrievalText() const {
    std::string joined;
    for (const auto* list : {&words, &must, &prefixes, &phrases})
        for (const auto& term : *list) {
            if (!joined.empty()) joined += ' ';
            joined += term;
        }
    // A list may hold a term that is only spaces; the whole text is trimmed once.
    const auto u = icu::UnicodeString::fromUTF8(joined);
    int32_t start = 0;
    int32_t end = u.length();
    while (start < end && isTrimmed(u.char32At(start))) start = u.moveIndex32(start, 1);
    while (end > start) {
        const int32_t before = u.moveIndex32(end, -1);
        if (!isTrimmed(u.char32At(before))) break;
        end = before;
    }
    std::string out;
    u.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

bool ParsedSearchQuery::matches(const std::string& text) const {
    if (must.empty() && phrases.empty() && prefixes.empty() && mustNot.empty()) return true;
    const auto folded = SearchText::folded(text);
    for (const auto* list : {&must, &phrases, &prefixes})
        for (const auto& term : *list)
            if (!SearchText::containsFolded(folded, term)) return false;
    for (const auto& term : mustNot)
        if (SearchText::containsFolded(folded, term)) return false;
    return true;
}

namespace SearchText {

std::u16string folded(const std::string& text) {
    auto u = icu::UnicodeString::fromUTF8(text);
    u.foldCase(U_FOLD_CASE_DEFAULT);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_SUCCESS(status)) {
        auto decomposed = nfd->normalize(u, status);
        if (U_SUCCESS(status)) u = std::move(decomposed);
    }
    std::u16string out;
    out.reserve(static_cast<std::size_t>(u.length()));
    for (int32_t i = 0; i < u.length();) {
        const UChar32 c = u.char32At(i);
        const int32_t next = u.moveIndex32(i, 1);
        if (u_charType(c) != U_NON_SPACING_MARK)
            for (int32_t k = i; k < next; ++k) out.push_back(static_cast<char16_t>(u.charAt(k)));
        i = next;
    }
    return out;
}

bool containsFolded(const std::u16string& foldedText, const std::string& term) {
    return foldedText.find(folded(term)) != std::u16string::npos;
}

bool contains(const std::string& text, const std::string& term) {
    return containsFolded(folded(text), term);
}

}  // namespace SearchText

}  // namespace kelvane
