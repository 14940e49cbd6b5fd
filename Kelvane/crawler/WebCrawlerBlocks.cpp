// The lines and image references a site repeats on most of its pages (menus, footers,
// logos), and their removal from each page before it is imported.
#include "Kelvane/crawler/WebCrawler.h"

#include "KelvaneCore/extraction/ImageReferenceMarkup.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextUnits.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cmath>
#include <map>
#include <unordered_map>

namespace kelvane {
namespace {

// The range covers line feed, vertical tab, form feed and carriage return. A CR LF pair therefore
// counts as two breaks with an empty line between them.
bool isLineBreak(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The tab is named separately because Unicode classes it as a control character, not as a space
// separator. The no-break space is a separator and is trimmed too.
bool isBlank(UChar32 c) {
    return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR;
}

// Every line of the text without its break: a text without a break is one line.
std::vector<std::string_view> splitLines(std::string_view text) {
    // The views point into the text, which must outlive them.
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    std::int32_t i = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    while (i < length) {
        const std::int32_t at = i;
        UChar32 c = 0;
        // U8_NEXT moves i past the whole character, while "at" keeps its first byte. Both are
        // needed because a break such as U+2028 takes three bytes. Malformed bytes give a negative
        // value, which is no break.
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
        if (isLineBreak(c)) {
            lines.push_back(text.substr(start, static_cast<std::size_t>(at) - start));
            start = static_cast<std::size_t>(i);
        }
    }
    lines.push_back(text.substr(start));
    return lines;
}

std::string_view trimmed(std::string_view line) {
    return trimmedEndsView(line, isBlank);
}

// Canonically equivalent lines are one line.
std::string comparable(std::string_view line) {
    // An "é" written as one code point and one written as "e" with a combining accent get the same
    // key. If ICU fails, the line itself is the key and only equal bytes match.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(line);
    icu::UnicodeString normal = nfc->normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(line.data(), static_cast<int32_t>(line.size()))), status);
    if (U_FAILURE(status)) return std::string(line);
    std::string out;
    normal.toUTF8String(out);
    return out;
}

}  // namespace

// Counts the texts that hold a line, not its occurrences. With fewer than three texts nothing can
// be called repeated.
std::set<std::string> WebCrawler::repeatedLines(const std::vector<std::string>& texts, double threshold) {
    if (texts.size() < 3) return {};
    std::unordered_map<std::string, std::size_t> counts;
    for (const auto& text : texts) {
        std::set<std::string> counted;
        for (auto line : splitLines(text)) {
            const auto lineTrimmed = trimmed(line);
            // Lines over 80 characters are taken for content and never counted, however often they
            // recur.
            if (lineTrimmed.empty() || graphemeCount(lineTrimmed) > 80) continue;
            std::string key = comparable(lineTrimmed);
            // The per-text set lets a line that stands five times in one text add only one to its
            // count.
            if (counted.insert(key).second) ++counts[std::move(key)];
        }
    }
    // The share is cut to a whole number and never falls below three: at a threshold of 0.5, ten
    // texts require 5, but four texts require 3 and not 2.
    const auto minimum = static_cast<std::int64_t>(threshold * static_cast<double>(texts.size()));
    const auto required = static_cast<std::size_t>(std::max<std::int64_t>(3, minimum));
    std::set<std::string> out;
    for (const auto& [line, count] : counts)
        if (count >= required) out.insert(line);
    return out;
}

std::string WebCrawler::removing(const std::set<std::string>& lines, const std::string& text) {
    if (lines.empty()) return text;
    std::set<std::string> keys;
    // The keys are normalized here as well, so the set may hold lines in any canonically
    // equivalent form.
    for (const auto& line : lines) keys.insert(comparable(line));
    std::string out;
    bool first = true;
    for (auto line : splitLines(text)) {
        const auto lineTrimmed = trimmed(line);
        if (!lineTrimmed.empty() && keys.contains(comparable(lineTrimmed))) continue;
        // The flag, not an empty result, decides on the break: a kept empty first line must still
        // be followed by one. Whatever break the text had, the kept lines are joined by a line
        // feed.
        if (!first) out += '\n';
        out += line;
        first = false;
    }
    return out;
}

std::set<std::string> WebCrawler::repeatedImageTargets(const std::vector<std::string>& texts, double threshold) {
    if (texts.size() < 3) return {};
    std::unordered_map<std::string, std::size_t> counts;
    for (const auto& text : texts) {
        std::set<std::string> targets;
        // The set makes a target count once per text, as with the lines.
        for (const auto& reference : ImageReferenceMarkup::references(text)) targets.insert(reference.target);
        for (const auto& target : targets) ++counts[target];
    }
    // Unlike the line count, this share is rounded up and has no lower bound of three: at 0.5,
    // five texts require 3 and three texts require 2.
    const auto minimum = static_cast<std::size_t>(std::ceil(threshold * static_cast<double>(texts.size())));
    std::set<std::string> out;
    for (const auto& [target, count] : counts)
        if (count >= minimum) out.insert(target);
    return out;
}

std::string WebCrawler::removingImages(const std::set<std::string>& targets, const std::string& text) {
    if (targets.empty()) return text;
    auto references = ImageReferenceMarkup::references(text);
    std::string out = text;
    // Erasing from the last reference to the first keeps the ranges still to come valid, since
    // each erasure moves only the text behind it.
    for (auto it = references.rbegin(); it != references.rend(); ++it)
        if (targets.contains(it->target)) out.erase(it->range.start, it->range.length());
    return out;
}

}  // namespace kelvane
