/*
 * Wraps ICU's regular expressions so that readers work with plain ranges instead of matchers and
 * status codes. Text is converted with utf16, searched with alle or first, and turned back with
 * utf8 or gruppe. A Hit holds positions only, so it must be used with the very text it was found
 * in. The null pattern that compile returns on failure can be passed on: the search methods find
 * nothing and replaceAll returns the text unchanged.
 */
#include "KelvaneCore/documents/Muster.h"

namespace kelvane {

std::unique_ptr<icu::RegexPattern> Muster::compile(std::string_view muster, std::uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError fehler;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(utf16(muster), flags, fehler, status));
    if (U_FAILURE(status)) return nullptr;
    return compiled;
}

std::vector<Muster::Hit> Muster::alle(const icu::RegexPattern* muster, const icu::UnicodeString& text) {
    std::vector<Hit> result;
    if (!muster) return result;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(muster->matcher(text, status));
    if (U_FAILURE(status)) return result;
    const std::int32_t anzahl = matcher->groupCount();
    // After an empty match find moves on by itself, so a pattern that can match nothing still
    // ends.
    while (matcher->find(status) && U_SUCCESS(status)) {
        Hit hit;
        hit.ganz = {matcher->start(status), matcher->end(status)};
        for (std::int32_t g = 1; g <= anzahl; ++g) {
            const std::int32_t start = matcher->start(g, status);
            // ICU reports -1 for a group that took no part. It keeps its place in the list, since
            // group n is read at index n - 1: "(a)|(b)" on "b" gives an absent group 1 and the
            // range 0 to 1 for group 2.
            if (start < 0) {
                hit.gruppen.emplace_back(std::nullopt);
            } else {
                hit.gruppen.emplace_back(Hit::Bereich{start, matcher->end(g, status)});
            }
        }
        // An error while reading groups drops this hit, but those found before it are still
        // returned.
        if (U_FAILURE(status)) break;
        result.push_back(std::move(hit));
    }
    return result;
}

std::optional<Muster::Hit> Muster::first(const icu::RegexPattern* muster, const icu::UnicodeString& text) {
    if (!muster) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(muster->matcher(text, status));
    if (U_FAILURE(status)) return std::nullopt;
    if (!matcher->find(status) || U_FAILURE(status)) return std::nullopt;
    Hit hit;
    hit.ganz = {matcher->start(status), matcher->end(status)};
    for (std::int32_t g = 1; g <= matcher->groupCount(); ++g) {
        const std::int32_t start = matcher->start(g, status);
        if (start < 0)
            hit.gruppen.emplace_back(std::nullopt);
        else
            hit.gruppen.emplace_back(Hit::Bereich{start, matcher->end(g, status)});
    }
    if (U_FAILURE(status)) return std::nullopt;
    return hit;
}

icu::UnicodeString Muster::replaceAll(const icu::RegexPattern* muster, const icu::UnicodeString& text,
                                      const icu::UnicodeString& replacement) {
    if (!muster) return text;
    icu::UnicodeString result;
    // End of the part already copied. For "a1b22c", with digit runs replaced by "#", the loop
    // writes "a#b#" and the final append adds "c".
    std::int32_t bis = 0;
    for (const auto& hit : alle(muster, text)) {
        result.append(text, bis, hit.ganz.start - bis);
        result.append(replacement);
        bis = hit.ganz.ende;
    }
    result.append(text, bis, text.length() - bis);
    return result;
}

icu::UnicodeString Muster::utf16(std::string_view utf8) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
}

std::string Muster::utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string Muster::utf8(const icu::UnicodeString& text, Hit::Bereich bereich) {
    // This constructor takes a start and a length, not an end position.
    icu::UnicodeString teil(text, bereich.start, bereich.length());
    return utf8(teil);
}

std::optional<std::string> Muster::gruppe(const icu::UnicodeString& text, const Hit& hit, int n) {
    const auto bereich = hit.gruppe(n);
    if (!bereich) return std::nullopt;
    return utf8(text, *bereich);
}

}  // namespace kelvane
