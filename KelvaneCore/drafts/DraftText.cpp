/*
 * Helpers for UTF-8 text that leave the Unicode work to ICU. Two units run side by side: byte
 * offsets, used to cut the text, and grapheme clusters from characters(), on which length, prefix
 * and firstOccurrence rest. The views from characters and linesAtEveryBreak point into the
 * caller's buffer, which must outlive them. Case-insensitive replacing builds on
 * findAllIgnoringCase and copies the gaps between its byte offsets. An ICU error gives a plain
 * fallback result (single bytes, false, no matches), not an exception.
 */
#include "KelvaneCore/drafts/DraftText.h"

#include "KelvaneCore/extraction/Whitespace.h"

#include <memory>

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace kelvane::drafttext {
namespace {

bool isLineBreak(UChar32 c) {
    return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

icu::UnicodeString unicode(std::string_view text) {
    // ICU counts string length in int32_t, so the text has to fit that range. Ill-formed bytes
    // come out as U+FFFD.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string trimmedSpacesAndTabs(std::string_view text) {
    return Whitespace::trimmedWhitespace(text, [](UChar32 c) { return c == ' ' || c == '\t'; });
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return unicode(a).caseCompare(unicode(b), U_FOLD_CASE_DEFAULT) == 0;
}

std::string caseFolded(std::string_view text) {
    icu::UnicodeString u = unicode(text);
    u.foldCase(U_FOLD_CASE_DEFAULT);
    return utf8(u);
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    // Byte-equal texts skip the normalisation. "é" as C3 A9 and as "e" plus CC 81 differ here and
    // become equal in NFC below.
    if (a == b) return true;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return false;
    icu::UnicodeString na = nfc->normalize(unicode(a), status);
    icu::UnicodeString nb = nfc->normalize(unicode(b), status);
    return U_SUCCESS(status) && na == nb;
}

std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::string_view> out;
    if (text.empty()) return out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status) || !it) {
        if (ut) utext_close(ut);
        // Without an iterator the pieces are single bytes. They still cover the text in order, so
        // offsets taken from them stay inside it.
        for (std::size_t i = 0; i < text.size(); ++i) out.push_back(text.substr(i, 1));
        return out;
    }
    it->setText(ut, status);
    int32_t start = it->first();
    // The boundaries are byte offsets into the UTF-8 text: "e", CC 81, "x" gives 0, 3 and 4, hence
    // one view of three bytes and one of a single byte.
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        out.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
    utext_close(ut);
    return out;
}

std::string prefix(std::string_view text, std::size_t count) {
    auto chars = characters(text);
    // Past this test chars[count] exists, and its start is the cut. For "añb" and 2 that is byte
    // 3, so a cluster is not split.
    if (chars.size() <= count) return std::string(text);
    return std::string(text.substr(0, static_cast<std::size_t>(chars[count].data() - text.data())));
}

std::size_t length(std::string_view text) {
    return characters(text).size();
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            // What follows the last line feed is added even when empty: "a\n" gives "a" and "",
            // and an empty text gives one empty line. A CR before the LF stays in its line.
            out.emplace_back(text.substr(start));
            return out;
        }
        out.emplace_back(text.substr(start, lf - start));
        start = lf + 1;
    }
}

std::vector<std::string_view> linesAtEveryBreak(std::string_view text) {
    std::vector<std::string_view> lines;
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t n = static_cast<int32_t>(text.size());
    int32_t start = 0;
    for (int32_t i = 0; i < n;) {
        // U8_NEXT moves i past the character, so the start of the break is kept here: the line
        // ends at here and the next one begins at i. In "a\r\nb" here is 1 and i ends at 3.
        // Ill-formed bytes give a negative c, which is no break, and stay in their line.
        const int32_t here = i;
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (isLineBreak(c)) {
            // CR LF is one break, as it is one character.
            if (c == '\r' && i < n && s[i] == '\n') ++i;
            lines.push_back(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(here - start)));
            start = i;
        }
    }
    // Added without a condition, so a text ending in a break has a last empty line.
    lines.push_back(text.substr(static_cast<std::size_t>(start)));
    return lines;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::vector<Match> findAllIgnoringCase(std::string_view text, std::string_view needle) {
    std::vector<Match> out;
    if (needle.empty()) return out;
    UErrorCode status = U_ZERO_ERROR;
    // With the literal flag, characters such as "." or "(" in the needle stand for themselves and
    // need no escaping.
    icu::RegexMatcher matcher(unicode(needle), UREGEX_LITERAL | UREGEX_CASE_INSENSITIVE, status);
    if (U_FAILURE(status)) return out;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        if (ut) utext_close(ut);
        return out;
    }
    // On UTF-8 text the native indexes are byte offsets.
    matcher.reset(ut);
    // The search goes on behind the previous match, so the matches ascend and do not overlap: "aa"
    // in "aaaa" gives 0 to 2 and 2 to 4.
    while (matcher.find(status) && U_SUCCESS(status)) {
        const int64_t begin = matcher.start64(status);
        const int64_t end = matcher.end64(status);
        if (U_FAILURE(status)) break;
        out.push_back({static_cast<std::size_t>(begin), static_cast<std::size_t>(end)});
    }
    utext_close(ut);
    return out;
}

std::string replacingIgnoringCase(std::string_view text, std::string_view needle, std::string_view replacement) {
    std::string out;
    std::size_t at = 0;
    // Needs the matches in ascending order without overlap, or m.begin - at would wrap around. The
    // offsets refer to the original text, which is why the result is built in a separate string.
    for (const Match& m : findAllIgnoringCase(text, needle)) {
        out.append(text.substr(at, m.begin - at));
        out.append(replacement);
        at = m.end;
    }
    out.append(text.substr(at));
    return out;
}

// Counts from the bytes without decoding, which presumes well-formed UTF-8: "€" has three bytes
// and counts 1, an emoji with lead byte F0 counts 2.
std::int64_t utf16Length(std::string_view text) {
    std::int64_t units = 0;
    for (unsigned char c : text) {
        // One unit per lead byte, two for the four-byte forms (a surrogate pair).
        if ((c & 0xC0) != 0x80) ++units;
        if (c >= 0xF0) ++units;
    }
    return units;
}

std::optional<Utf16Range> firstOccurrence(std::string_view text, std::string_view needle) {
    const std::vector<std::string_view> wanted = characters(needle);
    if (wanted.empty()) return std::nullopt;
    const std::vector<std::string_view> chars = characters(text);
    const std::size_t k = wanted.size();
    if (chars.size() < k) return std::nullopt;
    // Written as i + k <= size, so there is no unsigned subtraction. The first character is
    // compared alone to skip most of the work before a whole window is normalised.
    for (std::size_t i = 0; i + k <= chars.size(); ++i) {
        // Canonical equivalence keeps character boundaries, so k characters are compared.
        if (!canonicallyEqual(chars[i], wanted[0])) continue;
        const std::size_t begin = static_cast<std::size_t>(chars[i].data() - text.data());
        const std::size_t end =
            static_cast<std::size_t>(chars[i + k - 1].data() - text.data()) + chars[i + k - 1].size();
        // The range is measured on the form found in the text, not on the needle: looking for a
        // precomposed "é" in "x", "e", U+0301 gives location 1 and length 2.
        const std::string_view candidate = text.substr(begin, end - begin);
        if (canonicallyEqual(candidate, needle))
            return Utf16Range{utf16Length(text.substr(0, begin)), utf16Length(candidate)};
    }
    return std::nullopt;
}

std::string replacingAll(std::string_view text, std::string_view token, std::string_view value) {
    // An empty token would be found at the same place again and again, and the loop below would
    // not end.
    if (token.empty()) return std::string(text);
    std::string out;
    std::size_t at = 0;
    for (std::size_t hit = text.find(token); hit != std::string_view::npos; hit = text.find(token, at)) {
        out.append(text, at, hit - at);
        out.append(value);
        at = hit + token.size();
    }
    out.append(text, at);
    return out;
}

}  // namespace kelvane::drafttext
