/*
 * Checks which colour and weight the highlighter gives to pieces of curl commands and FileMaker
 * scripts. Each row names a code text, a part of it and the look expected there; the helpers find
 * the part, colour the whole text and reduce the part's characters to one result. The rows also
 * fix which rule wins where several match the same characters. A last test covers texts without
 * colouring and the unit in which offsets count.
 */
#include "Kelvane/apidocs/CodeColouring.h"

#include <gtest/gtest.h>

using namespace kelvane::apidocs;

namespace {

using F = CodeColouring::Color;
using S = CodeColouring::Sprache;

// The colour and weight of the characters of `part`, which must all be equal.
struct Found {
    std::optional<F> color;
    bool semibold = false;
    bool uniform = true;
    bool operator==(const Found&) const = default;
};

// The first character sets the look and the others are measured against it. Positions in the code
// serve directly as indexes into the coloured characters, as both count UTF-16 units.
Found at(std::u16string_view code, S sprache, std::size_t from, std::size_t length) {
    const auto chars = CodeColouring::eingefaerbt(code, sprache);
    Found found{chars[from].color, chars[from].semibold, true};
    for (std::size_t i = from; i < from + length; ++i)
        if (chars[i].color != found.color || chars[i].semibold != found.semibold) found.uniform = false;
    return found;
}

// Occurrence 0 is the first match; each further step starts one unit later, so overlapping matches
// count. The part has to occur in the code, because its position is used as an index next.
Found of(std::u16string_view code, S sprache, std::u16string_view part, std::size_t occurrence = 0) {
    std::size_t from = code.find(part);
    for (std::size_t k = 0; k < occurrence; ++k) from = code.find(part, from + 1);
    EXPECT_NE(from, std::u16string_view::npos);
    return at(code, sprache, from, part.size());
}

// A string takes over the colour of a method or an address inside it but leaves the weight: GET in
// "GET it" has the string colour and stays semibold. A JSON key in turn wins over the string
// around it. An option needs white space before it, and a backslash is a continuation only
// directly before the line feed.
TEST(CodeColouring, CurlRules) {
    struct Case {
        std::string name;
        std::u16string code;
        std::u16string part;
        Found found;
        std::size_t occurrence = 0;
    };
    // No colour and no weight, but still uniform: a part with mixed looks fails even against this.
    const Found none{std::nullopt, false, true};
    for (const auto& c : std::vector<Case>{
             {"curl with its indentation", u"  curl x", u"  curl", {F::schluessel, true, true}},
             {"curly is no command", u"curly x", u"curl", none},
             {"capitals are no command", u"CURL x", u"CURL", none},
             {"curl mid-line", u"echo curl", u"curl", none},
             {"option at the very start", u"-H x", u"-H", none},
             {"option after a space", u"curl -H x", u"-H", {F::schalter, false, true}},
             {"option after a tab", u"a\t--data x", u"--data", {F::schalter, false, true}},
             {"option after a line feed", u"a\n-d x", u"-d", {F::schalter, false, true}},
             {"method", u"curl -X POST u", u"POST", {F::variable, true, true}},
             {"method in a string", u"x \"GET it\"", u"GET", {F::zeichenkette, true, true}},
             {"address", u"curl http://h/x y", u"http://h/x", {F::adresse, false, true}},
             {"address ends before a quote", u"curl http://h/x'y'", u"'y'", {F::zeichenkette, false, true}},
             {"address in a string", u"x \"http://h\"", u"http://h", {F::zeichenkette, false, true}},
             {"body braces", u"-d '{\"a\": 1}'", u"{", {F::zeichenkette, false, true}},
             {"body value", u"-d '{\"a\": 1}'", u"1", {F::zeichenkette, false, true}},
             {"body key", u"-d '{\"a\": 1}'", u"\"a\"", {F::schluessel, false, true}},
             {"escaped quote keeps the string", u"x \"a\\\"b c\" d", u"b c", {F::zeichenkette, false, true}},
             {"continuation", u"curl x \\\n  -H y", u"\\", {F::secondary, false, true}},
             {"backslash before spaces", u"curl x \\  \n", u"\\", none},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(of(c.code, S::curl, c.part, c.occurrence), c.found);
    }
}

// Here the string doesn't win everywhere: semicolons and variables inside quotes keep their own
// colour, while a label such as Value takes the string's. A step counts only at the start of the
// line, so two blanks before Set Variable leave it uncoloured.
TEST(CodeColouring, FileMakerRules) {
    struct Case {
        std::string name;
        std::u16string code;
        std::u16string part;
        Found found;
    };
    const Found none{std::nullopt, false, true};
    for (const auto& c : std::vector<Case>{
             {"step", u"Set Variable [ $url ]", u"Set Variable", {F::schluessel, true, true}},
             {"indented step", u"  Set Variable [ $url ]", u"Set Variable", none},
             {"End If as one", u"End If", u"End If", {F::schluessel, true, true}},
             {"label with colon", u"[ Target: $r ]", u"Target:", {F::schalter, false, true}},
             {"label alone", u"[ Select ; x ]", u"Select", {F::schalter, false, true}},
             {"function", u"x Base64Encode ( y )", u"Base64Encode", {F::adresse, false, true}},
             {"global variable", u"x $$all y", u"$$all", {F::variable, true, true}},
             {"dollar and digit", u"x $1 y", u"$1", none},
             {"semicolon in a string", u"x \"a ; b\"", u";", {F::secondary, false, true}},
             {"variable in a string", u"x \"a $v b\"", u"$v", {F::variable, true, true}},
             {"label in a string", u"x \"Value\"", u"Value", {F::zeichenkette, false, true}},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(of(c.code, S::filemaker, c.part), c.found);
    }
}

TEST(CodeColouring, EmptyAndUnmatchedTexts) {
    EXPECT_TRUE(CodeColouring::eingefaerbt(u"", S::curl).empty());
    EXPECT_TRUE(CodeColouring::spans(u"plain words only", S::curl).empty());
    EXPECT_TRUE(CodeColouring::spans(u"plain words only", S::filemaker).empty());
    // Offsets are UTF-16 code units: a character beyond the BMP takes two.
    const std::u16string code = u"\U0001F600 -H x";
    EXPECT_EQ(of(code, S::curl, u"-H"), (Found{F::schalter, false, true}));
    // The emoji takes units 0 and 1 and the blank unit 2, so the option starts at 3; counting code
    // points would give 2.
    EXPECT_EQ(CodeColouring::spans(code, S::curl).front().start, 3u);
}

}  // namespace
