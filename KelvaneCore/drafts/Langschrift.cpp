/*
 * Plans and assembles long texts that are written in sections. It reads the wished length from an
 * instruction, splits an outline into headings with notes, shares the words out among the
 * sections, and later shortens or joins what was written. woerterJeAufruf links two steps: a wish
 * above it calls for sections, and it caps the share of a single section. The functions keep no
 * state and work from their arguments alone.
 */
#include "KelvaneCore/drafts/Langschrift.h"

#include "KelvaneCore/drafts/DraftText.h"
#include "KelvaneCore/services/TextEnds.h"

#include <algorithm>
#include <array>
#include <limits>

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace kelvane {
namespace {

// Entries must be in lower case, because they are matched against lowercased text. The array size
// has to equal the number of words: a spare slot would be an empty word, and numberInFront would
// then accept a number with no unit behind it.
constexpr std::array<std::string_view, 30> wordWords = {
    "wörter", "woerter", "worte", "words", "word",   "palabras", "palavras", "mots",      "parole", "woorden",
    "ord",    "sanaa",   "słów",  "słowa", "kelime", "sözcük",   "kata",     "perkataan", "từ",     "字",
    "词",     "詞",      "語",    "文字",  "단어",   "자",       "كلمة",     "كلمات",     "शब्द",    "คำ"};

constexpr std::array<std::string_view, 32> pageWords = {
    "seiten", "seite", "pages",  "page", "páginas", "página", "pagine", "pagina's", "pagina",  "sidor",      "sida",
    "sider",  "side",  "sivua",  "sivu", "stron",   "strony", "strona", "sayfa",    "halaman", "muka surat", "trang",
    "页",     "頁",    "ページ", "쪽",   "페이지",  "صفحات",  "صفحة",   "पृष्ठ",      "पेज",      "หน้า"};

// Such words can easily be the beginning of a longer one, so numberInFront wants no letter after
// them: "5 ord" counts, "5 orders" does not. "từ" holds U+1EEB and falls outside the range, as do
// the Chinese words, which may be followed directly by more text.
bool isShortLatin(std::string_view word) {
    if (drafttext::length(word) >= 5) return false;
    const auto* s = reinterpret_cast<const uint8_t*>(word.data());
    const int32_t n = static_cast<int32_t>(word.size());
    for (int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0 || c > 0x024F) return false;
    }
    return true;
}

// Digits after dropping "." and ","; only ASCII digits read, and 0 or too large gives nothing.
std::optional<std::int64_t> readNumber(const std::string& digits) {
    std::int64_t value = 0;
    bool any = false;
    for (char c : digits) {
        if (c == '.' || c == ',') continue;
        // \d in the pattern also matches digits of other scripts; they end here without a number.
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // Tested before multiplying, so the next line cannot overflow. "1.500" and "1,500" both
        // arrive at 1500.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
        any = true;
    }
    if (!any || value == 0) return std::nullopt;
    return value;
}

template <std::size_t N>
std::optional<std::int64_t> numberInFront(const icu::UnicodeString& text,
                                          const std::array<std::string_view, N>& words) {
    // The order of the list decides, not the order in the text: in "3 pages, 2 seiten" the answer
    // is 2, since "seiten" is tried before "pages".
    for (std::string_view word : words) {
        // \Q and \E take the word literally, and \s* also allows no space at all, as in "500字".
        std::string pattern = "(\\d[\\d.,]*)\\s*\\Q" + std::string(word) + "\\E";
        if (isShortLatin(word)) pattern += "(?!\\p{L})";
        UErrorCode status = U_ZERO_ERROR;
        icu::RegexMatcher matcher(icu::UnicodeString::fromUTF8(pattern), 0, status);
        if (U_FAILURE(status)) continue;
        matcher.reset(text);
        if (!matcher.find(status) || U_FAILURE(status)) continue;
        std::string group;
        matcher.group(1, status).toUTF8String(group);
        if (U_FAILURE(status)) continue;
        // A number that is zero or too large is passed over and the next word is tried. For each
        // word just its first match is looked at.
        if (auto number = readNumber(group)) return number;
    }
    return std::nullopt;
}

std::string lastCharacters(std::string_view text, std::size_t count) {
    auto chars = drafttext::characters(text);
    if (chars.size() <= count) return std::string(text);
    // Needed before the index below, which would be one past the end for a count of 0.
    if (count == 0) return "";
    const std::string_view& first = chars[chars.size() - count];
    return std::string(text.substr(static_cast<std::size_t>(first.data() - text.data())));
}

std::string firstCharacters(std::string_view text, std::size_t count) {
    auto chars = drafttext::characters(text);
    if (chars.size() <= count) return std::string(text);
    const std::string_view& after = chars[count];
    return std::string(text.substr(0, static_cast<std::size_t>(after.data() - text.data())));
}

}  // namespace

std::optional<std::int64_t> Langschrift::gewuenschteWoerter(std::string_view anweisung) {
    const icu::UnicodeString lower = icu::UnicodeString::fromUTF8(drafttext::lowercased(anweisung));
    // Words go before pages: "10 pages, 3000 words" gives 3000. With pages alone, "3 pages" gives
    // 3 * 400 = 1200.
    if (auto words = numberInFront(lower, wordWords)) return words;
    if (auto pages = numberInFront(lower, pageWords)) {
        // The count comes from the user: a product that does not fit gives the largest value.
        if (*pages > std::numeric_limits<std::int64_t>::max() / 400) return std::numeric_limits<std::int64_t>::max();
        return *pages * 400;
    }
    return std::nullopt;
}

bool Langschrift::brauchtAbschnittsweise(std::optional<std::int64_t> gewuenscht, bool gliederungVorhanden) {
    // A wish equal to woerterJeAufruf still fits one call; an outline is enough by itself,
    // whatever the length.
    return (gewuenscht && *gewuenscht > woerterJeAufruf) || gliederungVorhanden;
}

std::vector<Langschrift::Abschnitt> Langschrift::abschnitte(std::string_view outline) {
    std::vector<Abschnitt> out;
    std::optional<std::string> heading;
    std::vector<std::string> collected;
    // Ends the open section and clears the state for the next one. A heading with no title is
    // dropped together with its lines.
    auto close = [&] {
        if (!heading) return;
        std::string title = trimmedWhiteSpace(*heading);
        if (!title.empty()) out.push_back({std::move(title), trimmedWhiteSpace(drafttext::joined(collected, " "))});
        heading.reset();
        collected.clear();
    };
    // Lines before the first heading are ignored. "## A", "- x", "- y" gives the title "A" with
    // the notes "- x - y".
    for (std::string_view raw : drafttext::linesAtEveryBreak(outline)) {
        std::string line = drafttext::trimmedSpacesAndTabs(raw);
        if (!line.empty() && line[0] == '#') {
            close();
            // For a line of nothing but "#" the search returns npos; min turns that into the
            // line's length, so substr gives an empty title instead of throwing.
            const std::size_t afterMarks = std::min(line.find_first_not_of('#'), line.size());
            heading = drafttext::trimmedSpacesAndTabs(std::string_view(line).substr(afterMarks));
        } else if (!line.empty() && heading) {
            collected.push_back(std::move(line));
        }
    }
    // No heading follows the last section, so it has to be closed here.
    close();
    return out;
}

std::optional<std::int64_t> Langschrift::woerterJeAbschnitt(std::optional<std::int64_t> gesamt, std::int64_t anzahl) {
    if (!gesamt || anzahl <= 0) return std::nullopt;
    // The lower bound can push the sum above the wish: 1000 words over 10 sections are 100 each,
    // raised to 120. clamp requires woerterJeAufruf to be at least 120.
    return std::clamp<std::int64_t>(*gesamt / anzahl, 120, woerterJeAufruf);
}

std::string Langschrift::kurzfassung(const Written& abschnitte, std::int64_t hoechstens) {
    // Also keeps a negative limit away from the cast to size_t, where it would become huge.
    if (hoechstens <= 0) return "";
    std::vector<std::string> entries;
    for (const auto& [heading, text] : abschnitte) {
        std::vector<std::string> opening;
        for (std::string_view line : drafttext::linesAtEveryBreak(text)) {
            if (drafttext::trimmedSpacesAndTabs(line).empty()) continue;
            opening.emplace_back(line);
            // Two lines that are not blank stand for a section, cut to 220 characters below.
            if (opening.size() == 2) break;
        }
        entries.push_back("## " + heading + "\n" + firstCharacters(drafttext::joined(opening, " "), 220));
    }
    // Keeps the end, so the latest sections survive a tight limit; the cut may fall inside an
    // entry.
    return lastCharacters(drafttext::joined(entries, "\n\n"), static_cast<std::size_t>(hoechstens));
}

std::string Langschrift::zusammenbauen(const Written& abschnitte) {
    std::vector<std::string> pieces;
    for (const auto& [heading, text] : abschnitte) {
        std::string body = trimmedWhiteSpace(text);
        // A body that already opens with its heading, at either level, is taken as it is, so the
        // heading does not appear twice.
        if (body.starts_with("## " + heading) || body.starts_with("# " + heading))
            pieces.push_back(std::move(body));
        else
            pieces.push_back("## " + heading + "\n\n" + body);
    }
    return drafttext::joined(pieces, "\n\n");
}

}  // namespace kelvane
