/*
 * Splits a typed query into its terms and tests texts against them, with ICU for the Unicode
 * rules. parse works on a copy in two passes: quoted stretches are cut out first, so that spaces
 * and signs inside them stay literal, and the rest is split at white space and sorted token by
 * token. retrievalText and matches then only read the finished lists. Text and terms have to pass
 * through the same SearchText::folded before they are compared, or equal words would no longer
 * meet.
 */
#include "Kelvane/knowledge/browser/SearchQuery.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cctype>
#include <memory>
#include <optional>

namespace kelvane {

namespace {

// The category covers the no-break space too; line breaks are not in it and stay.
bool isTrimmed(UChar32 c) {
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

std::string trimmedHorizontally(const std::string& text) {
    const auto u = icu::UnicodeString::fromUTF8(text);
    int32_t start = 0;
    int32_t end = u.length();
    while (start < end && isTrimmed(u.char32At(start))) start = u.moveIndex32(start, 1);
    // Steps back by whole code points, so a surrogate pair is never split. In a text of nothing
    // but spaces, start has already reached end and the result is empty.
    while (end > start) {
        const int32_t before = u.moveIndex32(end, -1);
        if (!isTrimmed(u.char32At(before))) break;
        end = before;
    }
    std::string out;
    u.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

//! User-perceived characters.
std::size_t graphemeCount(const std::string& text) {
    const auto u = icu::UnicodeString::fromUTF8(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    // Without a break iterator, code points are counted instead, so a letter with a separate
    // accent counts as two.
    if (U_FAILURE(status)) return static_cast<std::size_t>(u.countChar32());
    it->setText(u);
    std::size_t count = 0;
    it->first();
    while (it->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

std::vector<std::string> splitAtWhiteSpace(const std::string& text) {
    const auto u = icu::UnicodeString::fromUTF8(text);
    std::vector<std::string> tokens;
    int32_t start = -1;
    // Runs one step past the last character, so that the end of the text closes an open token just
    // as white space does; `start` is -1 between tokens.
    for (int32_t i = 0; i <= u.length();) {
        const bool end = i == u.length();
        const bool space = !end && u_isUWhiteSpace(u.char32At(i));
        if (end || space) {
            if (start >= 0) {
                std::string token;
                u.tempSubStringBetween(start, i).toUTF8String(token);
                tokens.push_back(std::move(token));
                start = -1;
            }
            if (end) break;
        } else if (start < 0) {
            start = i;
        }
        i = u.moveIndex32(i, 1);
    }
    return tokens;
}

// Where a token "tag:" (any case) ends right at `quote`, its start; none otherwise.
std::optional<std::size_t> tagPrefixBefore(const std::string& text, std::size_t quote) {
    if (quote < 4) return std::nullopt;
    const std::size_t start = quote - 4;
    for (std::size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(text[start + i])) != "tag:"[i]) return std::nullopt;
    if (start == 0) return start;
    // The prefix counts only at the start of a token: x tag:"a b" gives 2, xtag:"a b" gives none.
    // The text before it is decoded to look at its last whole character, not its last byte.
    const auto before = icu::UnicodeString::fromUTF8(text.substr(0, start));
    if (!u_isUWhiteSpace(before.char32At(before.moveIndex32(before.length(), -1)))) return std::nullopt;
    return start;
}

}  // namespace

ParsedSearchQuery ParsedSearchQuery::parse(const std::string& text) {
    ParsedSearchQuery q;
    std::string working = text;
    // Straight quotes only; a lone quote stays an ordinary character. A quoted name right
    // after "tag:" is one tag, as smart folders read it, so a search saved as a smart folder
    // finds what it found.
    for (;;) {
        const auto open = working.find('"');
        if (open == std::string::npos) break;
        const auto close = working.find('"', open + 1);
        if (close == std::string::npos) break;
        auto inner = trimmedHorizontally(working.substr(open + 1, close - open - 1));
        if (const auto tag = tagPrefixBefore(working, open); tag && !inner.empty()) {
            q.tags.push_back(std::move(inner));
            // Removes the prefix along with the quotes: in tag:"a b" c, the prefix starts at 0 and
            // the closing quote is at 8, so nine bytes go and " c" is left.
            working.erase(*tag, close - *tag + 1);
            continue;
        }
        // A pair around nothing but spaces adds no term but is removed all the same; each round
        // takes out two quotes, which ends the loop.
        if (!inner.empty()) q.phrases.push_back(std::move(inner));
        working.erase(open, close - open + 1);
    }
    for (auto& token : splitAtWhiteSpace(working)) {
        // Counted in user-perceived characters, to tell whether anything follows the sign: "+" and
        // "tag:" alone stay plain words, "tag:x" is a tag. The cuts below are in bytes, which fits
        // because the signs are ASCII.
        const std::size_t length = graphemeCount(token);
        const auto startsWithTag = [&] {
            if (token.size() < 4) return false;
            for (std::size_t i = 0; i < 4; ++i)
                if (std::tolower(static_cast<unsigned char>(token[i])) != "tag:"[i]) return false;
            return true;
        };
        // The order of the tests decides: "+abc*" is a "+" term that keeps its star, not a stem.
        if (length >= 5 && startsWithTag())
            q.tags.push_back(token.substr(4));
        else if (length >= 2 && token.front() == '+')
            q.must.push_back(token.substr(1));
        else if (length >= 2 && token.front() == '-')
            q.mustNot.push_back(token.substr(1));
        else if (length >= 2 && token.back() == '*')
            q.prefixes.push_back(token.substr(0, token.size() - 1));
        else
            q.words.push_back(std::move(token));
    }
    return q;
}

std::string ParsedSearchQuery::retrievalText() const {
    std::string joined;
    for (const auto* list : {&words, &must, &prefixes, &phrases})
        for (const auto& term : *list) {
            if (!joined.empty()) joined += ' ';
            joined += term;
        }
    // A list may hold a term that is only spaces; the whole text is trimmed once.
    return trimmedHorizontally(joined);
}

bool ParsedSearchQuery::matches(const std::string& text) const {
    // Plain words and tags are not tested here; a query of only those accepts any text without
    // folding it.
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

// Decomposing splits an accent from its letter, so that the loop can drop it: "É" folds to "é",
// becomes "e" and a mark, and ends as "e". If the normalizer fails, the text goes on merely
// case-folded and composed letters keep their accents.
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
        // A kept character is copied with all its UTF-16 units, two for one outside the basic
        // plane.
        if (u_charType(c) != U_NON_SPACING_MARK)
            for (int32_t k = i; k < next; ++k) out.push_back(static_cast<char16_t>(u.charAt(k)));
        i = next;
    }
    return out;
}

// Folds the term on each call; only the text's folding is saved when many terms are tested.
bool containsFolded(const std::u16string& foldedText, const std::string& term) {
    return foldedText.find(folded(term)) != std::u16string::npos;
}

bool contains(const std::string& text, const std::string& term) {
    return containsFolded(folded(text), term);
}

}  // namespace SearchText

}  // namespace kelvane
