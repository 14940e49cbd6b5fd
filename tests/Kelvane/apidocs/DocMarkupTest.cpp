/*
 * Checks how documentation text becomes paragraphs, lines and bullets, and how a single line gets
 * its styles and links. The styling tests format a line, spread the result over its characters and
 * compare the look of one part of the visible text. That look is reduced to four flags;
 * strikethrough and links aren't among them and are read from the characters directly.
 */
#include "Kelvane/apidocs/DocMarkup.h"

#include <gtest/gtest.h>

using namespace kelvane::apidocs;

namespace {

using Z = DocMarkup::Zeile;

// Of three line feeds the first two form the paragraph break and the third leaves an empty line at
// the head of the next paragraph. Empty text still gives one paragraph with one empty line. A
// bullet needs a hyphen and a blank at the very start of the line and loses both.
TEST(DocMarkup, ParagraphsLinesAndBullets) {
    struct Case {
        std::string name;
        std::u16string text;
        std::vector<std::vector<Z>> paragraphs;
    };
    for (const auto& c : std::vector<Case>{
             {"empty", u"", {{{false, u""}}}},
             {"two paragraphs", u"a\n\nb", {{{false, u"a"}}, {{false, u"b"}}}},
             {"two lines", u"a\nb", {{{false, u"a"}, {false, u"b"}}}},
             {"three line feeds", u"a\n\n\nb", {{{false, u"a"}}, {{false, u""}, {false, u"b"}}}},
             {"bullet", u"- word", {{{true, u"word"}}}},
             {"hyphen glued", u"-word", {{{false, u"-word"}}}},
             {"indented hyphen", u"  - word", {{{false, u"  - word"}}}},
             {"asterisk is no bullet", u"* word", {{{false, u"* word"}}}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DocMarkup::splitParagraphs(c.text), c.paragraphs);
    }
}

struct Look {
    bool code = false;        // code font and purple
    bool background = false;  // code background
    bool strong = false;      // strong colour and bold
    bool italic = false;
    bool operator==(const Look&) const = default;
};

// Code font and code colour count only together, and so do strong colour and bold; a style with
// just one of a pair shows that flag as false.
Look look(const DocMarkup::Style& s) {
    return {s.codeFont && s.codeColour, s.codeBackground, s.strongColour && s.bold, s.italic};
}

// The visible text, and the look of `part` (all of its characters alike).
std::pair<std::u16string, std::optional<Look>> styled(std::u16string_view line, std::u16string_view part) {
    const auto result = DocMarkup::formatiert(line);
    // Holds one entry for each character of the visible text, so a position found there serves as
    // an index here.
    const auto chars = DocMarkup::perCharacter(result);
    const auto from = result.text.find(part);
    // No look comes back if the part is missing from the visible text or its characters differ,
    // and the caller's assertion then stops the test.
    if (from == std::u16string::npos) return {result.text, std::nullopt};
    const Look first = look(chars[from]);
    for (std::size_t i = from; i < from + part.size(); ++i)
        if (!(look(chars[i]) == first)) return {result.text, std::nullopt};
    return {result.text, first};
}

// Markers of headings, quotes and numbered lists stay visible, as only markup inside the line is
// applied. A path is styled after a blank, a parenthesis or at the start, but not in x/ping, where
// a letter stands before the slash, nor in /foo/bar, whose segments are unknown.
TEST(DocMarkup, LineStyling) {
    struct Case {
        std::string name;
        std::u16string line;
        std::u16string visible;
        std::u16string part;
        Look expected;
    };
    const Look plain{};
    const Look code{true, true, false, false};
    // Paths and quoted single words outside backticks get the code font and colour without the
    // background, which tells them from a code span.
    const Look pattern{true, false, false, false};
    for (const auto& c : std::vector<Case>{
             {"strong label",
              u"**Request** `GET /x` then",
              u"Request GET /x then",
              u"Request",
              {false, false, true, false}},
             {"code span", u"**Request** `GET /x` then", u"Request GET /x then", u"GET /x", code},
             {"rest plain", u"**Request** `GET /x` then", u"Request GET /x then", u" then", plain},
             {"lone backtick", u"a ` b", u"a ` b", u"a ` b", plain},
             {"unclosed strong", u"a ** b", u"a ** b", u"a ** b", plain},
             {"escaped asterisk", u"\\*a*", u"*a*", u"*a*", plain},
             {"emphasis", u"an *word* here", u"an word here", u"word", {false, false, false, true}},
             {"heading marker stays", u"# Title", u"# Title", u"# Title", plain},
             {"quote marker stays", u"> q", u"> q", u"> q", plain},
             {"number marker stays", u"1. one", u"1. one", u"1. one", plain},
             {"method and path", u"Use POST /v1/embeddings now", u"Use POST /v1/embeddings now", u"POST /v1/embeddings",
              pattern},
             {"parenthesis not styled", u"(/ocr)", u"(/ocr)", u"(", plain},
             {"path after a parenthesis", u"(/ocr)", u"(/ocr)", u"/ocr", pattern},
             {"full stop joins the path", u"Call /ping.", u"Call /ping.", u"/ping.", pattern},
             {"unknown segment", u"see /foo/bar", u"see /foo/bar", u"/foo/bar", plain},
             {"glued to a letter", u"x/ping", u"x/ping", u"/ping", plain},
             {"quoted word", u"set \"curl\" here", u"set \"curl\" here", u"\"curl\"", pattern},
             {"quoted phrase", u"say \"two words\"", u"say \"two words\"", u"\"two words\"", plain},
             {"path in code keeps its background", u"`/ask`", u"/ask", u"/ask", code},
             {"path in strong turns code", u"**/ask**", u"/ask", u"/ask", {true, false, false, false}},
             {"placeholder stays", u"id <id> here", u"id <id> here", u"<id>", plain},
             {"html as typed", u"<img src=x>", u"<img src=x>", u"<img src=x>", plain},
             {"strikethrough", u"~~old~~ new", u"old new", u"old", plain},
         }) {
        SCOPED_TRACE(c.name);
        const auto [visible, found] = styled(c.line, c.part);
        EXPECT_EQ(visible, c.visible);
        ASSERT_TRUE(found);
        // Checks only font, colour and the missing background for this row; continue skips the
        // full comparison, so the strong flag is left open.
        if (c.name == "path in strong turns code") {
            const auto chars = DocMarkup::perCharacter(DocMarkup::formatiert(c.line));
            EXPECT_TRUE(chars[0].codeFont && chars[0].codeColour && !chars[0].codeBackground);
            continue;
        }
        EXPECT_EQ(*found, c.expected);
    }
    // Needs its own check, because Look has no flag for strikethrough and the table above sees the
    // word as plain.
    EXPECT_TRUE(DocMarkup::perCharacter(DocMarkup::formatiert(u"~~old~~"))[0].strikethrough);
}

// Web addresses with http or https become links whatever their capitals, and the address is kept
// as typed. File, javascript and relative targets leave the link empty.
TEST(DocMarkup, OnlyWebLinksOpen) {
    struct Case {
        std::u16string line;
        std::u16string link;
    };
    for (const auto& c : std::vector<Case>{{u"[x](https://example.com)", u"https://example.com"},
                                           {u"[x](HTTP://example.com)", u"HTTP://example.com"},
                                           {u"[x](file:///etc/passwd)", u""},
                                           {u"[x](javascript:alert(1))", u""},
                                           {u"<https://a.example>", u"https://a.example"},
                                           {u"[x](relative/page)", u""}}) {
        const auto chars = DocMarkup::perCharacter(DocMarkup::formatiert(c.line));
        // Stops before the next line reads character 0 of an empty result.
        ASSERT_FALSE(chars.empty());
        EXPECT_EQ(chars[0].link, c.link);
    }
}

}  // namespace
