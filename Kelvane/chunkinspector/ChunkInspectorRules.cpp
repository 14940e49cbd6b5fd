/*
 * Turns stored chunks into what a card displays: tidied text, labels, an order, and the stretches
 * that neighbouring sections share. Cards are built from cleaned() text, and their overlaps and
 * character counts are measured on it, so those numbers fit the cleaned text and not the stored
 * one. The texts are UTF-8 while ICU breaks and normalizes UTF-16, so the helpers carry characters
 * back to byte ranges. The functions keep no state between calls.
 */
#include "Kelvane/chunkinspector/ChunkInspectorRules.h"
#include "KelvaneCore/services/TextFolding.h"

#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextUnits.h"
#include "platform/http/UrlParts.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace kelvane::ChunkInspectorRules {

namespace {

bool isLineEnd(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Unicode category Z (spaces, line and paragraph separators) and the line ends.
bool isTrimmedAtEnds(UChar32 c) {
    // A tab is a control character, not a separator, so it is kept at the ends.
    const auto type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR ||
           (c >= 0x0A && c <= 0x0D) || c == 0x85;
}

// One decoded code point with its byte range in the text; the end is exclusive.
struct CodePoint {
    UChar32 value;
    std::size_t start;
    std::size_t end;
};

std::vector<CodePoint> codePoints(std::string_view text) {
    std::vector<CodePoint> out;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    while (i < length) {
        const int32_t start = i;
        UChar32 c = 0;
        // Moves i past at least one byte, so the loop ends on ill-formed input too. Such bytes
        // give a negative value, which matches no line end or space.
        U8_NEXT(bytes, i, length, c);
        out.push_back({c, static_cast<std::size_t>(start), static_cast<std::size_t>(i)});
    }
    return out;
}

// An empty line has no code points to fail the test and so counts as blank.
bool isBlank(std::string_view line) {
    for (const auto& cp : codePoints(line))
        if (!textends::spaceSeparatorsAndTab(cp.value)) return false;
    return true;
}

// Each character as its UTF-8 byte range in the text.
struct Grapheme {
    std::size_t start;
    std::size_t end;
};

// Splits the text at user-perceived character boundaries. If ICU cannot supply an iterator the
// result is empty, and the callers then find no overlap and mark nothing.
std::vector<Grapheme> graphemes(std::string_view text) {
    std::vector<Grapheme> out;
    if (text.empty()) return out;
    const icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return out;
    it->setText(unicode);
    // ICU's positions are UTF-16 units, so byte offsets are rebuilt by adding up each piece's
    // UTF-8 length. An "e" with a combining acute accent is one character of 3 bytes: it gets the
    // range 0 to 3, and the next one starts at 3.
    std::size_t byte = 0;
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        std::string piece;
        unicode.tempSubStringBetween(start, end).toUTF8String(piece);
        // Ill-formed bytes are read as U+FFFD, which takes 3 bytes in UTF-8, so the sum can pass
        // the text's size; the cap keeps the ranges inside it.
        const std::size_t pieceEnd = std::min(text.size(), byte + piece.size());
        out.push_back({byte, pieceEnd});
        byte = pieceEnd;
    }
    return out;
}

// The characters in their NFC forms, so that canonically equivalent ones compare equal.
std::vector<icu::UnicodeString> normalizedCharacters(std::string_view text) {
    std::vector<icu::UnicodeString> out;
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    for (const auto& g : graphemes(text)) {
        const auto piece = text.substr(g.start, g.end - g.start);
        icu::UnicodeString character = icu::UnicodeString::fromUTF8(icu::StringPiece(piece.data(), piece.size()));
        // If normalizing fails, the character is compared as it was written. Either way there is
        // one entry per character, so indexes agree with graphemes().
        if (nfc && U_SUCCESS(status)) {
            UErrorCode normalizeStatus = U_ZERO_ERROR;
            icu::UnicodeString composed = nfc->normalize(character, normalizeStatus);
            if (U_SUCCESS(normalizeStatus)) character = composed;
        }
        out.push_back(character);
    }
    return out;
}

}  // namespace

std::string cleaned(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t lineStart = 0;
    for (const auto& cp : codePoints(text)) {
        if (!isLineEnd(cp.value)) continue;
        lines.push_back(text.substr(lineStart, cp.start - lineStart));
        lineStart = cp.end;
    }
    // The last line has no line end after it. An empty text still gives one empty line here, and
    // the result is empty.
    lines.push_back(text.substr(lineStart));

    std::string joined;
    // Counts blank lines in a row. The first is kept as an empty line, whatever spaces it held,
    // and the others are dropped: "a", "", " ", "", "b" becomes "a", "", "b".
    int blankRun = 0;
    bool first = true;
    for (const auto line : lines) {
        std::string_view kept = line;
        if (isBlank(line)) {
            ++blankRun;
            if (blankRun >= 2) continue;
            kept = {};
        } else {
            blankRun = 0;
        }
        // A flag is used instead of testing whether joined is empty, because a leading blank line
        // adds nothing to it yet still counts as a line.
        if (!first) joined += '\n';
        joined += kept;
        first = false;
    }

    return trimmedEnds(joined, isTrimmedAtEnds);
}

std::size_t sharedBoundary(std::string_view first, std::string_view second) {
    const auto a = normalizedCharacters(first);
    const auto b = normalizedCharacters(second);
    std::size_t n = std::min(a.size(), b.size());
    // Above 1200 characters only the nearest 1200 are compared; below 21 no overlap can count.
    if (n > maximumShared)
        n = maximumShared;
    else if (n < minimumShared)
        return 0;
    // Tries the longest length first, so the first match is the longest. With 100 and 30
    // characters it compares the last 30 of the first text with all of the second, then the last
    // 29 with its first 29, down to 21. That lower bound also keeps the unsigned counter from
    // wrapping below zero.
    for (std::size_t length = n; length >= minimumShared; --length) {
        const std::size_t offset = a.size() - length;
        bool same = true;
        for (std::size_t i = 0; i < length && same; ++i) same = a[offset + i] == b[i];
        if (same) return length;
    }
    return 0;
}

SharedSpan sharedSpan(const std::vector<std::string>& cleanedTexts, std::size_t index) {
    SharedSpan span;
    // An index past the end gives zeros, the first text has no head and the last has no tail. A
    // text's tail equals the next one's head, as both come from the same pair.
    if (index >= cleanedTexts.size()) return span;
    if (index >= 1) span.head = sharedBoundary(cleanedTexts[index - 1], cleanedTexts[index]);
    if (index + 1 < cleanedTexts.size()) span.tail = sharedBoundary(cleanedTexts[index], cleanedTexts[index + 1]);
    return span;
}

// Converts character counts to byte offsets. For "abcde" with head 2 and tail 1, headEnd is 2 and
// tailStart is 4. With head 4 and tail 3 they are 4 and 2, so the ranges may overlap and callers
// must allow for that.
MarkedBytes markedBytes(std::string_view text, std::size_t head, std::size_t tail) {
    const auto characters = graphemes(text);
    const std::size_t n = characters.size();
    MarkedBytes marks{0, text.size()};
    const std::size_t headCount = std::min(head, n);
    const std::size_t tailCount = std::min(tail, n);
    if (headCount >= 1) marks.headEnd = characters[headCount - 1].end;
    if (tailCount >= 1) marks.tailStart = characters[n - tailCount].start;
    return marks;
}

std::string sectionLabel(long long seq) {
    switch (seq) {
        case -1: return "Additional knowledge";
        case -2: return "Summary & attributes";
        case -3: return "Annotations";
        // Content sections count from 0 in the store, so 0 is shown as "1"; other negative numbers
        // are shown unchanged.
        default: return std::to_string(seq >= 0 ? seq + 1 : seq);
    }
}

std::string priorityLabel(KBSearchPriority priority) {
    switch (static_cast<KBSearchPriority::Fall>(priority)) {
        case KBSearchPriority::low: return "low";
        case KBSearchPriority::normal: return "normal";
        case KBSearchPriority::high: return "high";
        case KBSearchPriority::veryHigh: return "very high";
    }
    return "normal";
}

std::string factorText(double factor) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", factor);
    return buffer;
}

std::vector<KBChunkPreview> ordered(std::vector<KBChunkPreview> chunks, std::string_view filename) {
    std::vector<std::pair<int, KBChunkPreview>> ranked;
    ranked.reserve(chunks.size());
    for (auto& chunk : chunks) {
        // The rank depends on the chunk's text, so it is taken before the chunk is moved from, and
        // only once per chunk instead of at each comparison.
        const int rank = KBSearchPriority::priority(chunk.seq, filename, chunk.text).rawValue();
        ranked.emplace_back(rank, std::move(chunk));
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& lhs, const auto& rhs) {
        // Within one rank the extra sections, whose seq is negative, come before the content, with
        // -3 ahead of -1.
        if (lhs.first != rhs.first) return lhs.first > rhs.first;
        return lhs.second.seq < rhs.second.seq;
    });
    std::vector<KBChunkPreview> out;
    out.reserve(ranked.size());
    for (auto& entry : ranked) out.push_back(std::move(entry.second));
    return out;
}

// Text shared by two neighbours is counted in both.
std::size_t totalCharacters(const std::vector<KBChunkPreview>& chunks) {
    std::size_t total = 0;
    for (const auto& chunk : chunks) total += graphemeCount(cleaned(chunk.text));
    return total;
}

// Neighbours are taken from the given list, so the caller must pass the display order for the
// overlaps to match the cards above and below. An index past the end gives default facts.
CardFacts cardFacts(const std::vector<KBChunkPreview>& chunks, std::size_t index, std::string_view filename,
                    const SettingsStore& settings) {
    CardFacts facts;
    if (index >= chunks.size()) return facts;
    const auto& chunk = chunks[index];
    facts.cleanedText = cleaned(chunk.text);
    facts.badge = sectionLabel(chunk.seq);
    facts.extraSection = chunk.seq < 0;
    facts.page = chunk.page;
    if (chunk.headingPath && !chunk.headingPath->empty()) facts.headingPath = chunk.headingPath;
    facts.priority = KBSearchPriority::priority(chunk.seq, filename, chunk.text);
    facts.priorityStressed = chunk.seq == -3;
    facts.factor = facts.priority.factor(settings);
    facts.characters = graphemeCount(facts.cleanedText);
    // The neighbour is cleaned first, because the overlap is measured between the texts as the
    // cards show them.
    if (index >= 1) facts.span.head = sharedBoundary(cleaned(chunks[index - 1].text), facts.cleanedText);
    if (index + 1 < chunks.size()) facts.span.tail = sharedBoundary(facts.cleanedText, cleaned(chunks[index + 1].text));
    return facts;
}

// "archive.tar.GZ" gives "gz", and a name ending in a dot gives an empty string. The root locale
// keeps the result independent of the user's language, where Turkish would lower "I" differently.
std::string lowerExtension(std::string_view filename) {
    const auto dot = filename.rfind('.');
    if (dot == std::string_view::npos) return {};
    const auto ext = filename.substr(dot + 1);
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(ext.data(), ext.size()));
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

// Expects the output of lowerExtension(); "MD" would not match.
bool isMarkdownExtension(std::string_view lowerExt) {
    return lowerExt == "md" || lowerExt == "markdown";
}

// The scheme is checked on a lower-cased copy and the address is returned as it was stored.
// "HTTPS:" passes, "file:" does not, and an address without a host is refused.
std::optional<std::string> webAddress(const std::optional<std::string>& sourceURL) {
    if (!sourceURL) return std::nullopt;
    const auto colon = sourceURL->find(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string scheme = sourceURL->substr(0, colon);
    scheme = textFolding::asciiLowercased(scheme);
    if (scheme != "http" && scheme != "https") return std::nullopt;
    const auto parts = platform::UrlParts::parse(*sourceURL);
    if (!parts || !parts->host || parts->host->empty()) return std::nullopt;
    return sourceURL;
}

std::string imageBlockTitle(std::string_view name, std::string_view alt) {
    if (alt.empty()) return std::string(name);
    return std::string(alt) + "  \u00B7  " + std::string(name);
}

std::optional<KBDocument> imageDocument(const std::vector<KBDocument>& documents, const std::string& projectId,
                                        const std::string& name) {
    for (const auto& document : documents)
        if (document.projectId == projectId && document.filename == name) return document;
    return std::nullopt;
}

}  // namespace kelvane::ChunkInspectorRules
