/*
 * Turns Markdown into HTML in one pass over trimmed lines, choosing the block type by how a line
 * begins. The body method splits the text, takes runs of lines for fences, quotes, lists and
 * tables, and gathers the rest as paragraph lines until a blank line, another block or the end
 * writes them out. Text outside fences goes through inlineMarkup, which escapes first and then
 * applies one pattern after another, so a later step sees the tags of the earlier ones. The work
 * is done on UTF-16 strings, with UTF-8 read at the start of body and written at its end.
 */
#include "KelvaneCore/views/MarkdownHTML.h"

#include "KelvaneCore/services/TextEnds.h"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <vector>

namespace kelvane {
namespace {

using icu::UnicodeString;

// The policy blocks loads by default and admits inline styles, which the style element needs to
// take effect. The dark rules must stay last: a media query adds no weight to a selector, so the
// later rule wins over the light one.
constexpr std::string_view headText =
    "<!doctype html><html><head><meta charset=\"utf-8\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
    "<style>\n"
    "body { font: 13px -apple-system, sans-serif; margin: 14px; color: #1d1d1f; background: transparent; }\n"
    "h1 { font-size: 1.5em; } h2 { font-size: 1.3em; } h3 { font-size: 1.15em; }\n"
    "h1, h2 { border-bottom: 1px solid #d2d2d7; padding-bottom: 3px; }\n"
    "code { font-family: ui-monospace, monospace; font-size: 0.92em; background: rgba(125,125,125,0.14); "
    "border-radius: 3px; padding: 1px 4px; }\n"
    "pre { background: rgba(125,125,125,0.14); border-radius: 6px; padding: 9px; overflow-x: auto; }\n"
    "pre code { background: none; padding: 0; }\n"
    "blockquote { border-left: 3px solid #d2d2d7; margin-left: 0; padding-left: 10px; color: #6e6e73; }\n"
    "table { border-collapse: collapse; margin: 8px 0; }\n"
    "th, td { border: 1px solid #d2d2d7; padding: 4px 9px; text-align: left; }\n"
    "th { background: rgba(125,125,125,0.10); }\n"
    "a { color: #0071e3; }\n"
    "hr { border: none; border-top: 1px solid #d2d2d7; }\n"
    "@media (prefers-color-scheme: dark) {\n"
    "  body { color: #f5f5f7; }\n"
    "  h1, h2, th, td, blockquote, hr { border-color: #48484a; }\n"
    "  blockquote { color: #98989d; }\n"
    "  a { color: #4da3ff; }\n"
    "}\n"
    "</style></head><body>";

UnicodeString u(const char* text) {
    return UnicodeString::fromUTF8(text);
}

// The end is exclusive while the ICU constructor takes a length: 1 and 3 on "abcd" give "bc".
UnicodeString between(const UnicodeString& text, int32_t start, int32_t end) {
    return UnicodeString(text, start, end - start);
}

UnicodeString from(const UnicodeString& text, int32_t start) {
    return UnicodeString(text, start);
}

// These characters all lie in the basic plane, so lines can test single UTF-16 units; half of a
// surrogate pair never matches.
bool isLineEnd(UChar32 c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// A CR LF pair ends one line: Windows files must not get an empty line after every line.
std::vector<UnicodeString> lines(const UnicodeString& text) {
    // There is one entry more than there are line ends, so empty text gives one empty line. In CR
    // LF text "a", CR, LF, "b" the CR at 1 closes "a", the LF at 2 is skipped and start becomes 3.
    std::vector<UnicodeString> result;
    int32_t start = 0;
    for (int32_t i = 0; i < text.length(); ++i) {
        UChar c = text.charAt(i);
        if (!isLineEnd(c)) continue;
        result.push_back(between(text, start, i));
        if (c == 0x0D && i + 1 < text.length() && text.charAt(i + 1) == 0x0A) ++i;
        start = i + 1;
    }
    result.push_back(between(text, start, text.length()));
    return result;
}

// The space separators include the no-break space. Line feeds need no place here, since the
// trimmed texts are pieces of single lines.
bool isSpace(UChar32 c) {
    return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR;
}

UnicodeString trimmed(const UnicodeString& text) {
    return trimmedEnds(text, isSpace);
}

UnicodeString escaped(UnicodeString text) {
    // The ampersand goes first, or it would escape the ampersands of the entities written for the
    // angle brackets. Double quotes stay as they are, so text for an attribute needs the further
    // step in linked.
    text.findAndReplace(u("&"), u("&amp;"));
    text.findAndReplace(u("<"), u("&lt;"));
    text.findAndReplace(u(">"), u("&gt;"));
    return text;
}

// A pattern that does not compile or a match that fails gives back the text unchanged, so a failed
// step costs its markup and not the line.
UnicodeString replacedAll(const UnicodeString& text, const char* pattern, const char* replacement) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(u(pattern), 0, parseError, status));
    if (U_FAILURE(status)) return text;
    // The matcher refers to the text without copying it, so the string must outlive the matcher.
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(text, status));
    if (U_FAILURE(status)) return text;
    UnicodeString result = matcher->replaceAll(u(replacement), status);
    return U_FAILURE(status) ? text : result;
}

// Web links: the address goes into an attribute, so a double quote in it is written as an
// entity and cannot end the attribute.
UnicodeString linked(const UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError;
    // Only http and https addresses match, and they may hold neither white space nor a closing
    // parenthesis; a link with another scheme stays as typed.
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(u("\\[([^\\]]+)\\]\\((https?://[^)\\s]+)\\)"), 0, parseError, status));
    if (U_FAILURE(status)) return text;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(text, status));
    if (U_FAILURE(status)) return text;
    // The result is put together by hand because the address changes between matching and
    // inserting. The variable last marks the end of the previous match, and the text from there to
    // the next one is copied as it is.
    UnicodeString result;
    int32_t last = 0;
    while (matcher->find(status) && U_SUCCESS(status)) {
        result.append(text, last, matcher->start(status) - last);
        UnicodeString address = matcher->group(2, status);
        address.findAndReplace(u("\""), u("&quot;"));
        result.append(u("<a href=\"")).append(address).append(u("\">")).append(matcher->group(1, status));
        result.append(u("</a>"));
        last = matcher->end(status);
    }
    // An error after some matches drops the partial result and returns the whole input.
    if (U_FAILURE(status)) return text;
    result.append(text, last, text.length() - last);
    return result;
}

// The order counts. Escaping comes before any tag is written, or the tags would show as text.
// Images precede links, because the link pattern also fits the part after the exclamation mark.
// Bold precedes italic: in "***a***" the inner pairs become a strong element, and the single stars
// left around it then make the em element.
UnicodeString inlineMarkup(const UnicodeString& line) {
    UnicodeString text = escaped(line);
    text = replacedAll(text, "`([^`]+)`", "<code>$1</code>");
    text = replacedAll(text, "!\\[([^\\]]*)\\]\\(([^)]+)\\)", "<em>$1</em>");
    text = linked(text);
    text = replacedAll(text, "\\*\\*([^*]+)\\*\\*", "<strong>$1</strong>");
    // The outer sides of the stars may touch no word character or further star, so "2*3*4" keeps
    // its stars.
    text = replacedAll(text, "(?<![*\\w])\\*([^*]+)\\*(?![*\\w])", "<em>$1</em>");
    text = replacedAll(text, "~~([^~]+)~~", "<del>$1</del>");
    return text;
}

std::optional<int> headingLevel(const UnicodeString& t) {
    int count = 0;
    while (count < t.length() && t.charAt(count) == '#') ++count;
    // "## a" gives 2, while "##a" and seven marks give nothing. The text arrives trimmed, so marks
    // alone have no space after them and are no heading either.
    if (count < 1 || count > 6 || count >= t.length() || t.charAt(count) != ' ') return std::nullopt;
    return count;
}

enum class ListKind { numbered, bulleted };

std::optional<ListKind> listKind(const UnicodeString& t) {
    if (t.startsWith(u("- ")) || t.startsWith(u("* ")) || t.startsWith(u("+ "))) return ListKind::bulleted;
    // The number is what stands before the first full stop: "12. a" has the stop at 2 with a space
    // after it, while "1.5 kg" has a 5 there and is no list item.
    int32_t dot = t.indexOf(UChar('.'));
    if (dot <= 0 || dot + 1 >= t.length() || t.charAt(dot + 1) != ' ') return std::nullopt;
    // Steps by code points, as digits outside the basic plane take two units.
    for (int32_t i = 0; i < dot; i = t.moveIndex32(i, 1)) {
        auto type = u_charType(t.char32At(i));
        if (type != U_DECIMAL_DIGIT_NUMBER && type != U_LETTER_NUMBER && type != U_OTHER_NUMBER) return std::nullopt;
    }
    return ListKind::numbered;
}

// Needs the kind listKind found for the same text, which proves that marker and space are there.
// In "12. a" the stop is at 2, so the text starts at 4.
UnicodeString listItemText(const UnicodeString& t, ListKind kind) {
    if (kind == ListKind::bulleted) return from(t, 2);
    return from(t, t.indexOf(UChar('.')) + 2);
}

// Outer bars are stripped before splitting, so "| a | b |" gives just "a" and "b". An empty cell
// between inner bars is kept, and the result has at least one cell.
std::vector<UnicodeString> tableCells(const UnicodeString& line) {
    UnicodeString t = trimmed(line);
    int32_t start = 0;
    int32_t end = t.length();
    while (start < end && t.charAt(start) == '|') ++start;
    while (end > start && t.charAt(end - 1) == '|') --end;
    UnicodeString inner = between(t, start, end);
    std::vector<UnicodeString> cells;
    int32_t cellStart = 0;
    while (true) {
        int32_t bar = inner.indexOf(UChar('|'), cellStart);
        if (bar < 0) {
            cells.push_back(trimmed(between(inner, cellStart, inner.length())));
            break;
        }
        cells.push_back(trimmed(between(inner, cellStart, bar)));
        cellStart = bar + 1;
    }
    return cells;
}

// The bare sign has its own test because trimming takes the space off an empty quote line.
bool isQuoteLine(const UnicodeString& t) {
    return t.startsWith(u("> ")) || t == u(">");
}

// Works on its own copy to drop the spaces. Colons are accepted but set no alignment.
bool isTableSeparator(UnicodeString t) {
    t.findAndReplace(u(" "), UnicodeString());
    for (int32_t i = 0; i < t.length(); ++i) {
        UChar c = t.charAt(i);
        if (c != '|' && c != '-' && c != ':') return false;
    }
    return true;
}

}  // namespace

std::string_view MarkdownHTML::head() {
    return headText;
}

std::string MarkdownHTML::page(std::string_view markdown) {
    return std::string(headText) + body(markdown) + "</body></html>";
}

std::string MarkdownHTML::body(std::string_view markdown) {
    const UnicodeString source = UnicodeString::fromUTF8(icu::StringPiece(markdown.data(), int32_t(markdown.size())));
    const auto all = lines(source);
    UnicodeString html;
    std::vector<UnicodeString> paragraph;
    // Other blocks call this before they write, which keeps the document order; with nothing
    // pending it does nothing.
    auto flushParagraph = [&] {
        if (paragraph.empty()) return;
        html.append(u("<p>"));
        for (std::size_t i = 0; i < paragraph.size(); ++i) {
            if (i > 0) html.append(u("<br>"));
            html.append(inlineMarkup(paragraph[i]));
        }
        html.append(u("</p>\n"));
        paragraph.clear();
    };
    std::size_t i = 0;
    // Each branch must move i past the lines it took, or the loop would not end.
    while (i < all.size()) {
        const UnicodeString t = trimmed(all[i]);
        if (t.startsWith(u("```"))) {
            flushParagraph();
            std::vector<UnicodeString> code;
            // An unclosed fence takes all remaining lines. Whatever follows the opening marks on
            // their line is not written.
            std::size_t j = i + 1;
            while (j < all.size() && !trimmed(all[j]).startsWith(u("```"))) code.push_back(all[j++]);
            html.append(u("<pre><code>"));
            for (std::size_t k = 0; k < code.size(); ++k) {
                if (k > 0) html.append(UChar('\n'));
                // Code is neither trimmed nor given inline markup, so indentation and markers stay
                // as typed.
                html.append(escaped(code[k]));
            }
            html.append(u("</code></pre>\n"));
            // A fence opened at 0 and closed at 2 continues at 3. Without a closing fence i lands
            // one past the end, which also ends the loop.
            i = j + 1;
            continue;
        }
        if (t.isEmpty()) {
            flushParagraph();
            ++i;
            continue;
        }
        if (t == u("---") || t == u("***") || t == u("___")) {
            flushParagraph();
            html.append(u("<hr>\n"));
            ++i;
            continue;
        }
        if (auto level = headingLevel(t)) {
            flushParagraph();
            int32_t hashes = 0;
            while (hashes < t.length() && t.charAt(hashes) == '#') ++hashes;
            // The level is 1 to 6, so one digit character is enough.
            UnicodeString number(UChar('0' + *level));
            html.append(u("<h")).append(number).append(u(">"));
            html.append(inlineMarkup(trimmed(from(t, hashes))));
            html.append(u("</h")).append(number).append(u(">\n"));
            ++i;
            continue;
        }
        if (isQuoteLine(t)) {
            flushParagraph();
            html.append(u("<blockquote>"));
            bool first = true;
            // Starts again at the line already tested, so at least one line is taken.
            while (i < all.size()) {
                UnicodeString q = trimmed(all[i]);
                if (!isQuoteLine(q)) break;
                if (!first) html.append(u("<br>"));
                html.append(inlineMarkup(from(q, q == u(">") ? 1 : 2)));
                first = false;
                ++i;
            }
            html.append(u("</blockquote>\n"));
            continue;
        }
        if (auto kind = listKind(t)) {
            flushParagraph();
            const UnicodeString element = *kind == ListKind::bulleted ? u("ul") : u("ol");
            html.append(u("<")).append(element).append(u(">"));
            while (i < all.size()) {
                // Trimming removes the indentation, so an indented item joins the same flat list.
                UnicodeString item = trimmed(all[i]);
                auto itemKind = listKind(item);
                if (!itemKind) break;
                html.append(u("<li>")).append(inlineMarkup(listItemText(item, *itemKind))).append(u("</li>"));
                ++i;
            }
            html.append(u("</")).append(element).append(u(">\n"));
            continue;
        }
        // Without a separator as the second line this drops through to the paragraph.
        if (t.startsWith(u("|")) && i + 1 < all.size()) {
            const UnicodeString next = trimmed(all[i + 1]);
            if (next.startsWith(u("|")) && isTableSeparator(next)) {
                flushParagraph();
                html.append(u("<table><tr>"));
                for (const auto& cell : tableCells(t))
                    html.append(u("<th>")).append(inlineMarkup(cell)).append(u("</th>"));
                html.append(u("</tr>"));
                // Skips header and separator; the rows last as long as lines start with a bar.
                i += 2;
                while (i < all.size() && trimmed(all[i]).startsWith(u("|"))) {
                    html.append(u("<tr>"));
                    for (const auto& cell : tableCells(all[i]))
                        html.append(u("<td>")).append(inlineMarkup(cell)).append(u("</td>"));
                    html.append(u("</tr>"));
                    ++i;
                }
                html.append(u("</table>\n"));
                continue;
            }
        }
        paragraph.push_back(t);
        ++i;
    }
    // Text may end without a blank line, which leaves its last paragraph pending.
    flushParagraph();
    std::string result;
    html.toUTF8String(result);
    return result;
}

}  // namespace kelvane
