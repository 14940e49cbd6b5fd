/*
 * Cuts the text of document pages into chunks that carry a sequence number, a page and, where
 * headings were found, a heading path. chunk() cleans and joins the pages, wraps the result in
 * Characters, picks a window size by script and then asks sections() for headings. With enough of
 * them, tree() nests the sections and structuredChunks() packs whole branches into chunks;
 * otherwise split() lays overlapping windows over the plain text. After joining, offsets count
 * user-visible characters rather than bytes, so byte positions must go through indexOfByte()
 * first. Image blocks found in the joined text are shared by heading detection and window cutting,
 * which both treat a block as a unit.
 */
#include "KelvaneCore/answers/TextChunker.h"

#include "KelvaneCore/extraction/ImageReferenceMarkup.h"
#include "KelvaneCore/extraction/Textschrift.h"
#include "KelvaneCore/services/TextEnds.h"
#include "KelvaneCore/services/TextUnits.h"

#include <unicode/brkiter.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

namespace kelvane {

namespace {

// path() joins titles with this string and tree() searches for its last occurrence to get the
// title back, so both must use the same value.
constexpr std::string_view pathSeparator = " \xe2\x80\xba ";  // " › "
constexpr std::string_view ellipsis = "\xe2\x80\xa6";         // "…"

// MARK: Scalars

char32_t decodeAt(std::string_view s, std::size_t& i) {
    // Reads the code point at i and moves i past it; i must be less than s.size(). U8_NEXT sets c
    // negative for ill-formed bytes but still advances, so loops over damaged text come to an end
    // and see U+FFFD there.
    UChar32 c = 0;
    auto index = static_cast<std::int32_t>(i);
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), index, static_cast<std::int32_t>(s.size()), c);
    i = static_cast<std::size_t>(index);
    return c < 0 ? 0xFFFD : static_cast<char32_t>(c);
}

char32_t firstScalar(std::string_view s) {
    std::size_t i = 0;
    // Empty input gives 0 because decodeAt() must not read at the end of the text.
    return s.empty() ? 0 : decodeAt(s, i);
}

// The platform's white-space set without line breaks: category Zs and the tab.
bool isSpace(char32_t c) {
    return c == '\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

std::string_view trimmedSpaces(std::string_view s) {
    return trimmedEndsView(s, [](UChar32 c) { return isSpace(static_cast<char32_t>(c)); });
}

// Unicode White_Space of a character's first scalar, line breaks included.
bool isWhiteSpaceCharacter(std::string_view character) {
    return u_hasBinaryProperty(static_cast<UChar32>(firstScalar(character)), UCHAR_WHITE_SPACE);
}

bool containsThai(std::string_view character) {
    // One character can consist of several code points, so all are tested, not just the first.
    for (std::size_t i = 0; i < character.size();) {
        char32_t c = decodeAt(character, i);
        if (c >= 0x0E00 && c <= 0x0E7F) return true;
    }
    return false;
}

// The first `count` characters of `s`.
std::string_view prefixCharacters(std::string_view s, std::size_t count) {
    // The count is made on a temporary copy, but only the byte length of its prefix is used: the
    // returned view points into s and stays valid as long as the caller's text does.
    TextChunker::Characters characters{std::string(s)};
    if (characters.size() <= count) return s;
    return s.substr(0, characters.slice(0, count).size());
}

// MARK: Patterns

struct Patterns {
    // Group 1 of the heading patterns is the number or sign and group 2, where there is one, the
    // rest of the line; heading() relies on these positions.
    std::unique_ptr<icu::RegexPattern> markdown, paragraph, article, articleWorld, articleArabicWord, articleEastAsia,
        subsection, numbered, roman, whitespaceRun;

    static std::unique_ptr<icu::RegexPattern> compile(const char* pattern, uint32_t flags = 0) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), flags, parseError, status));
        // The patterns are fixed text; one that does not compile is a programming error.
        if (U_FAILURE(status) || !compiled) std::abort();
        return compiled;
    }

    Patterns() {
        markdown = compile(R"(^(#{1,6})\s+(\S.*)$)");
        // The word boundary after the optional letter keeps the number whole: "§ 12a Notice" gives
        // "§ 12a" and "Notice", while "§ 12abc" does not match.
        paragraph = compile(R"(^(§\s*\d+[a-z]?)\b\.?\s*(.*)$)");
        article = compile(R"(^((?:Artikel|Art\.)\s*\d+[a-z]?)\b\.?\s*(.*)$)");
        // The lookahead at the end of the number stops a Roman numeral from being read out of a
        // word: in "Section Information" the "I" is followed by a letter, so the line does not
        // match.
        articleWorld = compile(
            R"(^((?:Article|Art\.|Artículo|Articulo|Artigo|Articolo|Artykuł|Artykul|Artikla|Madde|Pasal|Fasal|Perkara|Điều|Dieu|Section|Sección|Seccion|Sezione|Seção|Secção|Clause|Cláusula|Clausula|Clausola|Klausul|Chapter|Chapitre|Capítulo|Capitulo|Capitolo|Kapitel|Kapittel|Hoofdstuk|Rozdział|Rozdzial|Bölüm|Luku|Bab|Chương|अनुच्छेद|धारा|खंड|अध्याय|المادة|مادة|البند|بند|الفصل|ข้อ|มาตรา|หมวด)\s*(?:\p{Nd}+[a-z]?|[IVXLC]+)(?![\p{L}\p{Nd}]))\s*(.*)$)",
            UREGEX_CASE_INSENSITIVE);
        articleArabicWord = compile(R"(^((?:المادة|البند|الفصل)\s+ال\p{L}+)\s*(.*)$)");
        articleEastAsia = compile(
            R"(^((?:第\s*[\p{Nd}一二三四五六七八九十百千〇零两]+\s*[条條章节節款项項编編]|제\s*\p{Nd}+\s*[조장절항]))\s*(.*)$)");
        // Brackets may hold one or two digits and need a space or the line end after them, so "(3)
        // The tenant" matches and a year such as "(2027)" does not.
        subsection = compile(R"(^(Abs\.\s*\d+|\(\d{1,2}\))(?:\s|$))");
        // One to three parts of at most two digits, then text that starts with a letter. "3.2.1
        // Scope" matches; "2027 Report" and the date "12.05.2027 Berlin" fail on their four-digit
        // year.
        numbered = compile(R"(^(\d{1,2}(?:\.\d{1,2}){0,2})\.?\s+(\p{L}.*)$)");
        roman = compile(
            R"(^((?:XX|XIX|XVIII|XVII|XVI|XV|XIV|XIII|XII|XI|X|IX|VIII|VII|VI|V|IV|III|II|I))\.?\s+(\p{Lu}.*)$)");
        whitespaceRun = compile(R"(\s+)");
    }

    static const Patterns& shared() {
        // Compiled on first use and then shared: a pattern does not change after compiling, and
        // each match below creates its own matcher, which holds the mutable state.
        static const Patterns patterns;
        return patterns;
    }
};

// The capture groups of the first match (group 0 first, "" for a group that took no
// part), or nothing.
std::optional<std::vector<std::string>> match(const icu::RegexPattern& pattern, const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
    // The heading patterns are anchored with ^, so find() can only succeed at the start of the
    // line. A failure of the matcher is reported like a line that does not match.
    if (U_FAILURE(status) || !matcher || !matcher->find(0, status) || U_FAILURE(status)) return std::nullopt;
    std::vector<std::string> groups;
    for (int32_t g = 0; g <= matcher->groupCount(); ++g) {
        std::string group;
        // start() is -1 for a group that took no part; pushing "" for it keeps the index in the
        // vector equal to the group number.
        if (matcher->start(g, status) >= 0) matcher->group(g, status).toUTF8String(group);
        // ICU calls do nothing once the status holds an error, so it is cleared to keep one bad
        // group from emptying those after it.
        status = U_ZERO_ERROR;
        groups.push_back(std::move(group));
    }
    return groups;
}

std::optional<std::vector<std::string>> match(const icu::RegexPattern& pattern, std::string_view utf8) {
    // The temporary UnicodeString lives until the call returns, and the groups are copied out as
    // UTF-8, so nothing keeps a reference to it.
    return match(pattern,
                 icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size()))));
}

bool matches(const icu::RegexPattern& pattern, std::string_view utf8) {
    return match(pattern, utf8).has_value();
}

std::string collapsedWhitespace(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(Patterns::shared().whitespaceRun->matcher(input, status));
    // If no matcher can be made the text comes back as it was; uneven spacing in a title does no
    // harm to the steps that follow.
    if (U_FAILURE(status) || !matcher) return text;
    icu::UnicodeString replaced = matcher->replaceAll(icu::UnicodeString(u" "), status);
    std::string out;
    replaced.toUTF8String(out);
    return out;
}

bool isNumberedTitle(const TextChunker::Heading& h) {
    // Works on the finished title, not on the line, so a Markdown heading "## 3.2 Scope" with the
    // title "3.2 Scope" counts as numbered too. Legal headings are left out, which keeps them from
    // being dropped as list items in sections().
    return !h.isLegal && !h.title.starts_with('#') && matches(*Patterns::shared().numbered, h.title);
}

// A line's text is the characters between line breaks.
struct Line {
    // Counted in characters from the start of the whole text. The view next to it points into the
    // Characters object, which must outlive the lines.
    std::size_t offset;
    std::string_view text;
};

// "A", an empty line and "B" give lines at 0, 2 and 3, each break taking up one character. Empty
// lines are kept, but a break at the very end of the text adds no further line.
std::vector<Line> linesOf(const TextChunker::Characters& characters) {
    std::vector<Line> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (characters.isLineBreak(i)) {
            lines.push_back({start, characters.slice(start, i)});
            start = i + 1;
        }
    }
    if (start < characters.size()) lines.push_back({start, characters.slice(start, characters.size())});
    return lines;
}

}  // namespace

// MARK: Characters

TextChunker::Characters::Characters(std::string text) : text_(std::move(text)) {
    // bounds_ receives the byte offset at which each character starts, followed by the text
    // length, so character i covers the bytes from bounds_[i] up to bounds_[i + 1]. "a", CR LF,
    // "b" gives 0, 1, 3, 4. Empty text gives the single entry 0. Offsets are stored in 32 bits.
    bounds_.reserve(text_.size() / 2 + 2);
    bool ascii = std::all_of(text_.begin(), text_.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        // In ASCII every byte is a character except the LF of a CR LF pair.
        for (std::size_t i = 0; i < text_.size(); ++i) {
            if (i > 0 && text_[i] == '\n' && text_[i - 1] == '\r') continue;
            bounds_.push_back(static_cast<std::uint32_t>(i));
        }
        bounds_.push_back(static_cast<std::uint32_t>(text_.size()));
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text_.data(), static_cast<int64_t>(text_.size()), &status);
    // The root locale keeps the boundaries independent of the user's language settings.
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status) && it) {
        it->setText(ut, status);
        for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next())
            bounds_.push_back(static_cast<std::uint32_t>(b));
    } else {
        // Without a break iterator each code point counts as a character. Combined characters then
        // fall apart, but offsets still lie on code point boundaries.
        for (std::size_t i = 0; i < text_.size();) {
            bounds_.push_back(static_cast<std::uint32_t>(i));
            decodeAt(text_, i);
        }
        bounds_.push_back(static_cast<std::uint32_t>(text_.size()));
    }
    utext_close(ut);
    // Whatever the iterator delivered, the list must start at 0 and end at the text length,
    // because slices and searches take both ends from it.
    if (bounds_.empty() || bounds_.back() != text_.size()) bounds_.push_back(static_cast<std::uint32_t>(text_.size()));
    if (bounds_.front() != 0) bounds_.insert(bounds_.begin(), 0);
}

std::size_t TextChunker::Characters::indexOfByte(std::size_t offset) const {
    // Binary search for the first boundary at or after the byte: a byte inside a character maps to
    // the next character, and the text length maps to the index just past the last one.
    auto it = std::lower_bound(bounds_.begin(), bounds_.end(), static_cast<std::uint32_t>(offset));
    return static_cast<std::size_t>(it - bounds_.begin());
}

const std::vector<std::pair<std::size_t, std::size_t>>& TextChunker::Characters::imageBlocks() const {
    // Filled on the first call although the method is const, so that first call must not run on
    // two threads for the same object. emplace() comes before the search, which lets a text
    // without blocks keep an empty list instead of being searched again.
    if (!imageBlocks_) {
        imageBlocks_.emplace();
        for (const auto& block : ImageReferenceMarkup::blocks(text_))
            imageBlocks_->emplace_back(indexOfByte(block.start), indexOfByte(block.end));
    }
    return *imageBlocks_;
}

namespace {

// The block that character `index` lies in (from its header's first character), if any.
std::optional<std::pair<std::size_t, std::size_t>> blockAt(const TextChunker::Characters& characters,
                                                           std::size_t index) {
    // Finds the first block that starts after index; only the block before it can contain index.
    // This needs the blocks in ascending order without overlap. The end is exclusive: a block from
    // 10 to 20 contains 10 and 19 but not 20.
    const auto& blocks = characters.imageBlocks();
    auto it = std::upper_bound(blocks.begin(), blocks.end(), index,
                               [](std::size_t i, const auto& block) { return i < block.first; });
    if (it == blocks.begin()) return std::nullopt;
    --it;
    if (index < it->second) return *it;
    return std::nullopt;
}

}  // namespace

// MARK: Headings

std::string TextChunker::clipped(std::string_view title) {
    std::string_view trimmed = trimmedSpaces(title);
    // Exactly 100 characters stay as they are. A longer title becomes its first 100, trimmed again
    // so that no space stands before the ellipsis.
    if (graphemeCount(trimmed) <= 100) return std::string(trimmed);
    std::string out(trimmedSpaces(prefixCharacters(trimmed, 100)));
    out += ellipsis;
    return out;
}

// The first rule that matches decides, so the order matters. Rules 1 to 5 rest on an explicit sign
// or word and run before the checks on length and final punctuation: "§ 5 The tenant pays." is a
// heading although it ends with a period. Rules 7 to 9 are looser and see only what those checks
// let through.
std::optional<TextChunker::Heading> TextChunker::heading(std::string_view line, bool legalContext) {
    std::string_view trimmed = trimmedSpaces(line);
    if (trimmed.empty()) return std::nullopt;
    const Patterns& p = Patterns::shared();
    icu::UnicodeString L =
        icu::UnicodeString::fromUTF8(icu::StringPiece(trimmed.data(), static_cast<int32_t>(trimmed.size())));
    // The first code point selects which patterns are tried at all, so ordinary lines skip most of
    // the regular expressions.
    UChar32 first = L.char32At(0);
    std::size_t length = graphemeCount(trimmed);
    auto lengthOf = [](const std::string& s) { return graphemeCount(s); };

    // 1. Markdown.
    if (first == '#') {
        // The number of signs is the level. A line such as "#PLAN" lacks the space and fails here,
        // but it goes on through the rules and can still be taken as capitals in rule 9.
        if (auto g = match(*p.markdown, L)) return Heading{static_cast<int>((*g)[1].size()), clipped((*g)[2]), false};
    }
    // 2. Legal paragraphs and articles.
    std::optional<std::vector<std::string>> legal;
    if (first == U'§') legal = match(*p.paragraph, L);
    if (!legal && first == 'A') legal = match(*p.article, L);
    if (legal) {
        std::string number = collapsedWhitespace((*legal)[1]);
        std::string rest(trimmedSpaces((*legal)[2]));
        // A rest of more than 80 characters is body text on the same line as the number, so the
        // title is the number alone. The text is not lost, since a section starts at the beginning
        // of its heading line.
        std::string title = (!rest.empty() && lengthOf(rest) <= 80) ? number + " " + rest : number;
        // Level 1 together with the legal flag is what makes sections() switch on legalContext for
        // the lines that follow.
        return Heading{1, clipped(title), true};
    }
    // 3. East Asian and Arabic articles.
    std::optional<std::vector<std::string>> eastern;
    if (first == U'第' || first == U'제') eastern = match(*p.articleEastAsia, L);
    // 0x0627 is the letter alef, with which all words of this pattern begin. It takes numbers
    // written out as words; the same words followed by digits are left to rule 4.
    if (!eastern && first == 0x0627) eastern = match(*p.articleArabicWord, L);
    if (eastern) {
        std::string rest(trimmedSpaces((*eastern)[2]));
        std::string title = (!rest.empty() && lengthOf(rest) <= 30) ? (*eastern)[1] + " " + rest : (*eastern)[1];
        return Heading{1, clipped(title), true};
    }
    // 4. Articles, sections and chapters in many languages.
    if (u_isalpha(first)) {
        if (auto g = match(*p.articleWorld, L)) {
            std::string number = collapsedWhitespace((*g)[1]);
            std::string rest(trimmedSpaces((*g)[2]));
            static constexpr std::string_view leadSigns[] = {".", ":", "\xe2\x80\x93", "\xe2\x80\x94", "-", "("};
            std::string_view firstOfRest = prefixCharacters(rest, 1);
            // An ordinary sentence can also begin with such a word and number. A line over 80
            // characters therefore counts only when nothing or one of these signs follows the
            // number: "Section 5 applies if ..." at 120 characters is not taken here, "Section 5:
            // ..." at that length is.
            bool signFirst = !rest.empty() &&
                             std::find(std::begin(leadSigns), std::end(leadSigns), firstOfRest) != std::end(leadSigns);
            if (rest.empty() || signFirst || length <= 80) {
                // The opening bracket is a lead sign but is not stripped, so "Article 3
                // (Definitions)" keeps both brackets in its title.
                std::string t(trimmedEndsView(rest, [](UChar32 c) {
                    return c == '.' || c == ':' || c == 0x2013 || c == 0x2014 || c == '-' || c == ' ';
                }));
                std::string title = (!t.empty() && lengthOf(t) <= 80) ? number + " " + t : number;
                return Heading{1, clipped(title), true};
            }
        }
    }
    // 5. Subsections, only inside a legal text.
    if (legalContext && (first == 'A' || first == '(')) {
        // Level 2 places it under its article at level 1. Only the sign, such as "(2)", becomes
        // the title, because the rest of the line is usually the text itself.
        if (auto g = match(*p.subsection, L)) return Heading{2, (*g)[1], true};
    }
    // 6. Long lines and lines that end like a sentence or a lead-in are body text.
    if (length > static_cast<std::size_t>(paragraphLength)) return std::nullopt;
    // Looking at the last byte is enough: the four signs are ASCII, and no byte of a longer UTF-8
    // sequence can equal one of them.
    char last = trimmed.back();
    if (last == '.' || last == ',' || last == ';' || last == ':') return std::nullopt;
    // 7. Decimal numbering.
    if (u_charType(first) == U_DECIMAL_DIGIT_NUMBER) {
        if (auto g = match(*p.numbered, L)) {
            // The level is the count of number parts: "3" gives 1 and "3.2.1" gives 3. The title
            // keeps the number, which isNumberedTitle() needs to recognise it later.
            int parts = 0;
            std::string_view number = (*g)[1];
            std::size_t from = 0;
            while (from <= number.size()) {
                std::size_t dot = number.find('.', from);
                if (dot == std::string_view::npos) dot = number.size();
                if (dot > from) ++parts;
                from = dot + 1;
            }
            return Heading{parts, clipped(trimmed), false};
        }
    }
    // 8. Roman numbering.
    if (first == 'I' || first == 'V' || first == 'X') {
        if (match(*p.roman, L)) return Heading{1, clipped(trimmed), false};
    }
    // 9. Capitals. A script without letter case (Han, Kana, Arabic, Thai, Devanagari) has no
    // lower case either: a line is in capitals only when at least half of its letters are
    // upper-case, or every short line of such a text (one with a code such as "LS-2027-4711"
    // too) would head a section of its own.
    int letters = 0;
    bool anyLetter = false;
    bool lowercase = false;
    int uppercase = 0;
    bool percent = false;
    for (std::size_t i = 0; i < trimmed.size();) {
        char32_t c = decodeAt(trimmed, i);
        auto category = U_GET_GC_MASK(static_cast<UChar32>(c));
        if (category & (U_GC_L_MASK | U_GC_M_MASK)) ++letters;
        if (category & U_GC_L_MASK) anyLetter = true;
        // Some combining marks, such as U+0345, carry the Lowercase property; without this
        // exclusion one of them would make a line in capitals fail.
        if (!(category & U_GC_M_MASK) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE))
            lowercase = true;
        if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_UPPERCASE)) ++uppercase;
        if (c == '%') percent = true;
    }
    // "RENT 2027" has four letters, all upper-case, and passes. Six Han characters with the code
    // "LS" make eight letters of which two are upper-case, and 2 * 2 is less than 8, so the line
    // is body text. A percent sign marks a line of figures and rules it out.
    if (letters >= 4 && !lowercase && 2 * uppercase >= letters && anyLetter && !percent)
        return Heading{1, clipped(trimmed), false};
    return std::nullopt;
}

std::string TextChunker::path(const std::vector<Heading>& headings) {
    // Only the innermost headings are kept when the path is too deep; the outermost go first.
    std::size_t from = headings.size() > static_cast<std::size_t>(maxPathLevels) ? headings.size() - maxPathLevels : 0;
    std::string joined;
    for (std::size_t i = from; i < headings.size(); ++i) {
        if (i > from) joined += pathSeparator;
        joined += headings[i].title;
    }
    Characters characters(joined);
    if (characters.size() <= static_cast<std::size_t>(maxPathChars)) return joined;
    std::string out(ellipsis);
    // Cut from the front, so the end of the innermost title survives. One character is set aside
    // for the ellipsis, which makes the result exactly maxPathChars long.
    out += characters.slice(characters.size() - (maxPathChars - 1), characters.size());
    return out;
}

// Returns sections that cover the text without gaps, each running from its heading line to the
// next kept heading. Returns nothing when fewer than minimumHeadings remain, and chunk() then
// falls back to plain windows.
std::optional<std::vector<TextChunker::Section>> TextChunker::sections(const Characters& characters) {
    std::vector<Line> lines = linesOf(characters);
    struct Candidate {
        std::size_t lineIndex;
        Heading heading;
        bool numbered;
    };
    std::vector<Candidate> candidates;
    bool legal = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // An image's text is part of its block: a line in capitals there heads nothing.
        if (blockAt(characters, lines[i].offset)) continue;
        if (auto h = heading(lines[i].text, legal)) {
            // Once set this stays on to the end of the text, so lines such as "(1) ..." count as
            // headings only after a first article.
            if (h->isLegal && h->level == 1) legal = true;
            // Must be worked out before the heading is moved into the candidate on the next line.
            bool numbered = isNumberedTitle(*h);
            candidates.push_back({i, std::move(*h), numbered});
        }
    }
    // A run of adjacent numbered lines of one level is a list: only its last item stays.
    std::vector<Candidate> kept;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const auto& candidate = candidates[c];
        // With "1. Apples", "2. Pears" and "3. Plums" on adjacent lines, the first two are dropped
        // and the third stays. Empty lines between them change nothing, but any text between two
        // items keeps the earlier one. A dropped line remains as text of the section before it.
        if (candidate.numbered && c + 1 < candidates.size()) {
            const auto& next = candidates[c + 1];
            bool blankBetween = true;
            for (std::size_t l = candidate.lineIndex + 1; l < next.lineIndex && blankBetween; ++l)
                blankBetween = trimmedSpaces(lines[l].text).empty();
            if (blankBetween && next.heading.level == candidate.heading.level && next.numbered) continue;
        }
        kept.push_back(candidate);
    }
    if (kept.size() < static_cast<std::size_t>(minimumHeadings)) return std::nullopt;

    std::vector<Section> result;
    std::size_t firstOffset = lines[kept.front().lineIndex].offset;
    // Text before the first heading becomes a section of level 0 with an empty path, which tree()
    // and structuredChunks() handle apart from the rest.
    if (firstOffset > 0) result.push_back(Section{0, "", "", 0, firstOffset, false});
    std::vector<Heading> stack;
    for (std::size_t c = 0; c < kept.size(); ++c) {
        const auto& candidate = kept[c];
        while (!stack.empty() && stack.back().level >= candidate.heading.level) stack.pop_back();
        // Taken after closing sections of the same or a deeper level and before adding this one,
        // when the stack holds just the ancestors. For A at level 1 followed by B and C at level
        // 2, C gets the parent path "A" and the path "A › C".
        std::string parentPath = path(stack);
        stack.push_back(candidate.heading);
        Section section;
        section.level = candidate.heading.level;
        section.path = path(stack);
        section.parentPath = std::move(parentPath);
        section.start = lines[candidate.lineIndex].offset;
        section.end = c + 1 < kept.size() ? lines[kept[c + 1].lineIndex].offset : characters.size();
        section.isNumbered = candidate.numbered;
        result.push_back(std::move(section));
    }
    return result;
}

// MARK: Tree

struct TextChunker::Node {
    // Ends at the next heading of any level, so it does not include the text of the children.
    Section section;
    std::string title;
    std::vector<Node> children;

    // Sections follow one another in text order, so the end of the last descendant is the end of
    // the whole branch.
    std::size_t subtreeEnd() const { return children.empty() ? section.end : children.back().subtreeEnd(); }
};

std::vector<TextChunker::Node> TextChunker::tree(const std::vector<Section>& sections) {
    std::vector<Node> roots;
    // Holds the branch still being built, outermost node first. A node is moved into its parent
    // only when no more children can come; children are stored by value, so adding to an already
    // attached node would need pointers that a growing vector invalidates.
    std::vector<Node> stack;
    auto attach = [&] {
        Node node = std::move(stack.back());
        stack.pop_back();
        if (stack.empty())
            roots.push_back(std::move(node));
        else
            stack.back().children.push_back(std::move(node));
    };
    for (const auto& section : sections) {
        Node node;
        node.section = section;
        // A section stores no title of its own, so it is read back as the part of the path after
        // the last separator. A path without a separator is itself the title.
        std::size_t cut = section.path.rfind(pathSeparator);
        node.title = cut == std::string::npos ? section.path : section.path.substr(cut + pathSeparator.size());
        // sections() puts such a section only at the very front, when the stack is still empty, so
        // adding it directly keeps the roots in text order.
        if (section.level == 0) {
            roots.push_back(std::move(node));
            continue;
        }
        while (!stack.empty() && stack.back().section.level >= section.level) attach();
        stack.push_back(std::move(node));
    }
    while (!stack.empty()) attach();
    return roots;
}

// MARK: Normalisation

std::string TextChunker::squeezedListBreaks(std::string_view text) {
    // Drops an empty line when the nearest non-empty lines on both sides have fewer than 80
    // characters, which pulls list items together. Beside a longer line the empty line stays and
    // still marks a paragraph for bestBreak().
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    while (true) {
        std::size_t at = text.find('\n', from);
        if (at == std::string_view::npos) {
            lines.push_back(text.substr(from));
            break;
        }
        lines.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    // The first non-empty line at or after each index.
    std::vector<std::size_t> nextNonEmpty(lines.size() + 1, lines.size());
    // Filled from the end, so each entry needs one look at its successor and the whole pass stays
    // linear. The value lines.size() means that no non-empty line follows.
    for (std::size_t i = lines.size(); i-- > 0;) nextNonEmpty[i] = lines[i].empty() ? nextNonEmpty[i + 1] : i;

    std::string out;
    out.reserve(text.size());
    bool first = true;
    std::optional<std::string_view> lastNonEmpty;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty() && lastNonEmpty && graphemeCount(*lastNonEmpty) < 80) {
            std::size_t next = nextNonEmpty[i + 1];
            if (next < lines.size() && graphemeCount(lines[next]) < 80) continue;
        }
        // The break goes before each line but the first, so text from which nothing is dropped
        // comes back unchanged, a final break included.
        if (!first) out += '\n';
        out += lines[i];
        first = false;
        if (!lines[i].empty()) lastNonEmpty = lines[i];
    }
    return out;
}

std::string TextChunker::normalizedWhitespace(std::string_view text) {
    // No-break spaces become spaces.
    std::string a;
    // The passes depend on their order: no-break spaces must be plain before blanks are trimmed,
    // and lines of blanks must be empty before breaks are counted. "a", a no-break space, a break,
    // a space, two breaks and "b" thus first become "a" and "b" with three breaks between, then
    // two, and squeezedListBreaks() leaves one.
    a.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\xc2' && i + 1 < text.size() && text[i + 1] == '\xa0') {
            a += ' ';
            ++i;
        } else {
            a += text[i];
        }
    }
    // Spaces and tabs before a line break go.
    std::string b;
    b.reserve(a.size());
    std::size_t run = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i];
        if (c == ' ' || c == '\t') {
            ++run;
            continue;
        }
        // Blanks are held back until the next character is known: they are written before ordinary
        // text and dropped before a line break.
        if (c != '\n' && run > 0) b.append(a, i - run, run);
        run = 0;
        b += c;
    }
    if (run > 0) b.append(a, a.size() - run, run);
    // Spaces and tabs after a line break go.
    std::string d;
    d.reserve(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
        d += b[i];
        if (b[i] == '\n')
            while (i + 1 < b.size() && (b[i + 1] == ' ' || b[i + 1] == '\t')) ++i;
    }
    // Three or more line breaks become one empty line.
    std::string e;
    e.reserve(d.size());
    for (std::size_t i = 0; i < d.size();) {
        if (d[i] != '\n') {
            e += d[i++];
            continue;
        }
        std::size_t j = i;
        while (j < d.size() && d[j] == '\n') ++j;
        // One or two breaks stay as they are; only longer runs shrink to two.
        e.append(j - i >= 3 ? 2 : j - i, '\n');
        i = j;
    }
    return squeezedListBreaks(e);
}

// MARK: Sizes and settings

TextChunker::Groesse TextChunker::groesse(std::string_view text) {
    // The first number is the greatest length of a window in characters, the second how many
    // characters before a cut the next window starts. A value without a case gets the class
    // defaults after the switch.
    switch (Textschrift::erkenne(text)) {
        case Textschrift::lateinisch:
        case Textschrift::kyrillisch: return {1800, 200};
        case Textschrift::cjk:
        case Textschrift::thai: return {600, 70};
        case Textschrift::arabisch:
        case Textschrift::indisch: return {1200, 130};
    }
    return {targetSize, overlap};
}

bool TextChunker::structuredChunkingEnabled(const SettingsStore& settings) {
    auto value = settings.object("kbStructuredChunking");
    // On unless switched off: a missing value or one that is neither boolean nor number counts as
    // on, while false and 0 turn it off.
    if (!value) return true;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0.0;
    return true;
}

// MARK: Windows

std::size_t TextChunker::bestBreak(const Characters& c, std::size_t pos, std::size_t hardEnd, int target) {
    // Only the second half of the window is searched, so a cut does not leave a tiny chunk. With
    // pos 0, target 1800 and hardEnd 1800 the loop runs from 1799 down to 901. The pos + 1 keeps
    // the cut ahead of pos even for a very small target.
    std::size_t lower = std::max(pos + static_cast<std::size_t>(target / 2), pos + 1);
    if (lower + 1 >= hardEnd) return hardEnd;
    std::optional<std::size_t> sentenceCut;
    std::optional<std::size_t> spaceCut;
    // lower is at least 1, so k stays at 2 or more: c.at(k - 1) is valid and the unsigned counter
    // cannot wrap below zero.
    for (std::size_t k = hardEnd - 1; k >= lower + 1; --k) {
        std::string_view ch = c.at(k);
        // An empty line ends the search at once and wins over a sentence end already found nearer
        // to hardEnd. The other two kinds are only remembered, since a paragraph break may still
        // turn up further back.
        if (c.isLineBreak(k) && k >= 1 && c.isLineBreak(k - 1)) return k;
        if (!sentenceCut) {
            static constexpr std::string_view spaced[] = {".",        "!",       "?", "\xe0\xa5\xa4", "\xe0\xa5\xa5",
                                                          "\xd8\x9f", "\xdb\x94"};
            static constexpr std::string_view unspaced[] = {"\xe3\x80\x82", "\xef\xbc\x81", "\xef\xbc\x9f",
                                                            "\xef\xbd\xa1"};
            // These marks count only before white space, so the point in "3.5" is no sentence end.
            // The marks of the second list need no space after them. In both cases the next
            // character must still lie inside the window.
            if (std::find(std::begin(spaced), std::end(spaced), ch) != std::end(spaced)) {
                if (k + 1 < hardEnd && isWhiteSpaceCharacter(c.at(k + 1))) sentenceCut = k + 1;
            } else if (std::find(std::begin(unspaced), std::end(unspaced), ch) != std::end(unspaced)) {
                if (k + 1 < hardEnd) sentenceCut = k + 1;
            }
        }
        if (!spaceCut && isWhiteSpaceCharacter(ch)) spaceCut = k + 1;
    }
    if (sentenceCut) return *sentenceCut;
    // Without an empty line or a sentence end, text is cut at hardEnd, even inside a word; a space
    // is used only when the last character of the window is Thai.
    if (!spaceCut) return hardEnd;
    // Thai has no sentence marks and no spaces between words: the last space is the best cut.
    return containsThai(c.at(hardEnd - 1)) ? *spaceCut : hardEnd;
}

// Lays windows over the characters from "from" up to "to". With sizes 1800 and 200, a range of
// 4000 characters without any good break gives 0 to 1800, 1600 to 3400 and 3200 to 4000. The start
// of a piece is that of its window, before white space is trimmed.
std::vector<TextChunker::Piece> TextChunker::split(const Characters& c, std::size_t from, std::size_t to, Groesse g) {
    std::vector<Piece> pieces;
    if (from >= to) return pieces;
    const auto ziel = static_cast<std::size_t>(g.ziel);
    const auto ueberlappung = static_cast<std::size_t>(g.ueberlappung);
    std::size_t previousCut = from;
    std::size_t pos = from;
    while (true) {
        std::size_t hardEnd = std::min(to, pos + ziel);
        // When the rest fits into one window it is taken whole and no break is looked for.
        std::size_t cut = to <= pos + ziel ? to : bestBreak(c, pos, hardEnd, g.ziel);
        // An image block goes whole into one chunk: cut before it, or after it when it began
        // at the last cut. Only a block longer than a chunk is cut by size.
        if (cut < to)
            if (auto block = blockAt(c, cut); block && block->first < cut) {
                // Cutting before a block makes sense only if it starts after the last cut. For a
                // block that lies in the overlap, such a cut would give a window that repeats old
                // text and adds nothing new.
                if (block->first > std::max(previousCut, pos))
                    cut = block->first;
                else if (block->second <= hardEnd)
                    cut = block->second;
            }
        std::string_view piece = trimmedWhiteSpaceView(c.slice(pos, cut));
        if (!piece.empty()) {
            bool repeatsOnlyOverlap = false;
            if (cut >= to && !pieces.empty()) {
                // The last window of a range can start inside the previous one and hold
                // nothing but its overlap and trailing blanks: that would only repeat it.
                std::size_t contentEnd = cut;
                while (contentEnd > pos && trimmedWhiteSpaceView(c.at(contentEnd - 1)).empty()) --contentEnd;
                repeatsOnlyOverlap = contentEnd <= previousCut;
            }
            if (!repeatsOnlyOverlap) pieces.push_back({pos, std::string(piece)});
        }
        if (cut >= to) break;
        previousCut = cut;
        // Guards the unsigned subtraction when the cut lies closer to the start of the text than
        // the overlap is long.
        std::size_t next = cut > ueberlappung ? cut - ueberlappung : 0;
        // The overlap does not begin inside a block that ended before the cut.
        if (auto block = blockAt(c, next); block && block->first < next && block->second <= cut) next = block->second;
        // Moves on by at least one character even when the overlap reaches back to pos or before
        // it; otherwise the loop would not end.
        pos = std::max(pos + 1, next);
        if (pos >= to) break;
    }
    return pieces;
}

// MARK: Chunks

namespace {

std::optional<int> pageAt(const std::vector<std::size_t>& offsets, const std::vector<std::optional<int>>& pages,
                          std::size_t offset) {
    // Finds the last page start at or before offset. The offsets must ascend and both vectors run
    // in parallel; an offset before the first start has no page.
    auto it = std::upper_bound(offsets.begin(), offsets.end(), offset);
    if (it == offsets.begin()) return std::nullopt;
    return pages[static_cast<std::size_t>(it - offsets.begin()) - 1];
}

}  // namespace

// Keeps branches of the heading tree together as far as the target size allows: a branch that fits
// becomes one range, a larger one gives its own text first and then its children, with small
// neighbours merged. Sizes are measured without the heading prefix, so a finished chunk can be
// longer than the target.
std::vector<TextChunker::Chunk> TextChunker::structuredChunks(const std::vector<Section>& sections, const Characters& c,
                                                              const std::vector<PageStart>& pageStarts, Groesse g) {
    std::vector<std::size_t> offsets;
    std::vector<std::optional<int>> pages;
    for (const auto& start : pageStarts) {
        offsets.push_back(start.offset);
        pages.push_back(start.page);
    }
    const auto ziel = static_cast<std::size_t>(g.ziel);
    // With numbered pages a chunk is cut at every page start it would run across: it
    // carries one page, so a citation opens the page that holds its text.
    const bool numbered = pageStarts.size() > 1 && std::all_of(pageStarts.begin(), pageStarts.end(),
                                                               [](const PageStart& s) { return s.page.has_value(); });
    // Splits a range at the page starts strictly inside it. A range from 100 to 900 with page
    // starts 0, 400 and 700 gives 100 to 400, 400 to 700 and 700 to 900. Without numbered pages
    // the range stays whole.
    const auto onePageEach = [&](std::size_t from, std::size_t to) {
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        if (numbered)
            for (std::size_t start : offsets)
                if (start > from && start < to) {
                    ranges.emplace_back(from, start);
                    from = start;
                }
        ranges.emplace_back(from, to);
        return ranges;
    };
    std::vector<Chunk> chunks;
    auto makeOne = [&](std::string_view text, std::size_t offset, const std::string& headingPath,
                       std::string_view prefix) {
        std::string_view trimmed = trimmedWhiteSpaceView(text);
        if (trimmed.empty()) return;
        Chunk chunk;
        // Taken from the number of chunks already stored, so ranges that turn out blank leave no
        // gap in the sequence.
        chunk.seq = static_cast<int>(chunks.size());
        chunk.page = pageAt(offsets, pages, offset);
        if (!prefix.empty()) {
            chunk.text = std::string(prefix) + "\n\n";
        }
        chunk.text += trimmed;
        if (!headingPath.empty()) chunk.headingPath = headingPath;
        chunks.push_back(std::move(chunk));
    };
    // Cuts at page starts only and does not check the size, so callers pass ranges that already
    // fit the target.
    auto make = [&](std::size_t from, std::size_t to, const std::string& headingPath, std::string_view prefix) {
        for (const auto& [a, b] : onePageEach(from, to)) makeOne(c.slice(a, b), a, headingPath, prefix);
    };
    // Cuts by pages first and by size within each page, so the overlap between windows does not
    // reach into another page.
    auto splitMade = [&](std::size_t from, std::size_t to, const std::string& headingPath, std::string_view prefix) {
        for (const auto& [a, b] : onePageEach(from, to))
            for (const auto& piece : split(c, a, b, g)) makeOne(piece.text, piece.start, headingPath, prefix);
    };
    auto prefixOf = [](const Node& node) -> std::string_view {
        // For a top-level section the path equals the title, which already stands in the text as
        // its heading line, so no prefix is added. The view points into the node and is valid only
        // as long as the tree.
        return (!node.section.path.empty() && node.section.path != node.title) ? std::string_view(node.section.path)
                                                                               : std::string_view();
    };
    auto isHeadingOnly = [](std::string_view text) {
        int nonBlank = 0;
        std::size_t from = 0;
        while (from <= text.size()) {
            std::size_t at = text.find('\n', from);
            if (at == std::string_view::npos) at = text.size();
            if (!trimmedSpaces(text.substr(from, at - from)).empty()) ++nonBlank;
            from = at + 1;
        }
        return nonBlank < 2;
    };
    auto span = [](const Node& node) { return node.subtreeEnd() - node.section.start; };

    std::function<void(const Node&)> walk = [&](const Node& node) {
        const Section& s = node.section;
        const std::string& p = s.path;
        // The max keeps the unsigned length from wrapping if an end ever lay before the start.
        std::size_t wholeEnd = std::max(s.start, node.subtreeEnd());
        if (wholeEnd - s.start <= ziel) {
            make(s.start, wholeEnd, p, prefixOf(node));
            return;
        }
        // The section's own text stops where its first child begins; the children are handled
        // separately below.
        std::size_t ownEnd = std::max(s.start, node.children.empty() ? s.end : node.children.front().section.start);
        if (ownEnd - s.start > ziel) {
            splitMade(s.start, ownEnd, p, prefixOf(node));
        } else {
            std::string_view own = c.slice(s.start, ownEnd);
            // A bare heading line above children makes no chunk of its own, because the children's
            // paths are built from its title. Without children it is kept, as nothing else would
            // carry it.
            if (node.children.empty() || !isHeadingOnly(own)) make(s.start, ownEnd, p, prefixOf(node));
        }
        std::size_t i = 0;
        while (i < node.children.size()) {
            const Node& child = node.children[i];
            if (span(child) > ziel) {
                walk(child);
                ++i;
                continue;
            }
            // Collects neighbours while their total still fits. With a target of 1800 and children
            // of 700, 600, 900 and 2500 characters, the first two form one chunk of 1300, the
            // third stands alone, and the fourth is walked on its own.
            std::size_t total = span(child);
            std::size_t j = i + 1;
            while (j < node.children.size() && total + span(node.children[j]) <= ziel)
                total += span(node.children[j++]);
            const Node& last = node.children[j - 1];
            std::size_t runStart = child.section.start;
            std::size_t runEnd = std::max(runStart, last.subtreeEnd());
            if (j - i == 1) {
                // A single child keeps its own, more exact path.
                make(runStart, runEnd, child.section.path, prefixOf(child));
            } else {
                // Several children share the parent's path, since no one child's path fits them
                // all. It is also the prefix, even at top level, because the text starts at a
                // child's heading and does not contain the parent's.
                make(runStart, runEnd, p, p);
            }
            i = j;
        }
    };

    for (const auto& root : tree(sections)) {
        if (root.section.level == 0) {
            // Text before the first heading has no path and no size check so far, so it is cut by
            // size without a prefix.
            splitMade(root.section.start, root.section.end, "", "");
        } else {
            walk(root);
        }
    }
    return chunks;
}

std::vector<TextChunker::Chunk> TextChunker::chunk(const std::vector<Page>& pages, const SettingsStore& settings) {
    std::string joined;
    std::vector<std::size_t> startBytes;
    std::vector<std::optional<int>> startPages;
    for (const auto& page : pages) {
        // CR LF is one character and no line break: turned into LF first, CR LF text would
        // never be cut at paragraphs nor found to have headings.
        std::string text;
        text.reserve(page.text.size());
        for (std::size_t i = 0; i < page.text.size(); ++i) {
            // Only a CR directly before an LF is dropped; a lone CR stays in the text.
            if (page.text[i] == '\r' && i + 1 < page.text.size() && page.text[i + 1] == '\n') continue;
            text += page.text[i];
        }
        std::string normalized = normalizedWhitespace(text);
        std::string_view trimmed = trimmedWhiteSpaceView(normalized);
        // A blank page gets no start entry. The pages after it keep their right numbers, because
        // these come from the page itself and not from its position in the list.
        if (trimmed.empty()) continue;
        // Recorded before the page is appended, so it is the byte at which the page's text begins.
        // Bytes are all that is known until the joined text is divided into characters.
        startBytes.push_back(joined.size());
        startPages.push_back(page.page);
        joined += trimmed;
        // Ends each page with an empty line, so a page end also serves as a paragraph break for
        // bestBreak().
        joined += "\n\n";
    }
    if (joined.empty()) return {};

    Characters characters(std::move(joined));
    // A line feed always ends a character, so every page start is a character boundary.
    std::vector<PageStart> pageStarts;
    for (std::size_t i = 0; i < startBytes.size(); ++i)
        pageStarts.push_back({characters.indexOfByte(startBytes[i]), startPages[i]});

    // The script is judged from the first 4000 characters at most, and the sizes found there hold
    // for the whole text.
    Groesse g = groesse(characters.slice(0, std::min<std::size_t>(4000, characters.size())));
    if (structuredChunkingEnabled(settings)) {
        if (auto list = sections(characters)) return structuredChunks(*list, characters, pageStarts, g);
    }
    std::vector<std::size_t> offsets;
    std::vector<std::optional<int>> pageNumbers;
    for (const auto& start : pageStarts) {
        offsets.push_back(start.offset);
        pageNumbers.push_back(start.page);
    }
    // A chunk carries one page: with numbered pages none runs across a page break, so a
    // citation names the page that holds its text (a short PDF would be one chunk of page 1).
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    const bool numbered = pageStarts.size() > 1 && std::all_of(pageStarts.begin(), pageStarts.end(),
                                                               [](const PageStart& s) { return s.page.has_value(); });
    if (numbered) {
        for (std::size_t i = 0; i < pageStarts.size(); ++i)
            ranges.emplace_back(pageStarts[i].offset,
                                i + 1 < pageStarts.size() ? pageStarts[i + 1].offset : characters.size());
    } else {
        // A single page, or pages of which some have no number, make one range. Windows may then
        // run across page ends, and a chunk gets the page on which its window starts.
        ranges.emplace_back(0, characters.size());
    }
    std::vector<Chunk> chunks;
    for (const auto& [from, to] : ranges) {
        for (auto& piece : split(characters, from, to, g)) {
            Chunk chunk;
            chunk.seq = static_cast<int>(chunks.size());
            chunk.page = pageAt(offsets, pageNumbers, piece.start);
            chunk.text = std::move(piece.text);
            chunks.push_back(std::move(chunk));
        }
    }
    return chunks;
}

}  // namespace kelvane
