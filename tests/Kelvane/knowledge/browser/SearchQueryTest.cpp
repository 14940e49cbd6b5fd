// The search query record: its retrieval text and the literal test on excerpts, on records
// built directly.
#include "Kelvane/knowledge/browser/SearchQuery.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

// The text is made of words, must, prefixes and phrases in that order, joined by single blanks.
// Must-not and tag terms are left out because they only exclude or select.
TEST(SearchQueryTest, RetrievalTextJoinsThePositiveTermsInTheirOrder) {
    // The designated initializers in these tables have to follow the order in which
    // ParsedSearchQuery declares its fields.
    const struct {
        const char* name;
        ParsedSearchQuery query;
        std::string expected;
    } cases[] = {
        {"empty record", {}, ""},
        {"only must-not and tag terms", {.mustNot = {"draft"}, .tags = {"Tax"}}, ""},
        {"all four kinds, must-not left out",
         {.words = {"hello"},
          .must = {"tax"},
          .mustNot = {"draft"},
          .prefixes = {"rech"},
          .phrases = {"annual report"}},
         "hello tax rech annual report"},
        {"lists in the fixed order, each in its own",
         {.words = {"b", "a"}, .must = {"d", "c"}, .prefixes = {"f", "e"}, .phrases = {"h g"}},
         "b a d c f e h g"},
        {"case kept", {.words = {"Hello"}, .must = {"TAX"}}, "Hello TAX"},
        {"spaces and tabs trimmed at both ends, line breaks not",
         {.words = {"\u00a0\tx"}, .phrases = {"y\n"}},
         "x y\n"},
        {"only a stem", {.prefixes = {"rech"}}, "rech"},
    };
    // The joined text is trimmed as a whole: the no-break space and the tab in front of x go,
    // while the line break after y stays.
    for (const auto& c : cases) EXPECT_EQ(c.query.retrievalText(), c.expected) << c.name;
}

// A text passes if it holds every must term, phrase and stem and no must-not term. An empty record
// therefore passes everything. Words and tags are not looked at here, so a hit need not contain
// the plain words of the query.
TEST(SearchQueryTest, MatchesTestsMustPhrasesStemsAndMustNotLiterally) {
    // Must terms may lie inside a word, as "tax" does in "Syntax", but a stem has to begin one:
    // "rech" is found in "Rechnung" and not in "Abrechnung". Phrases need their exact white space;
    // case and accents are ignored throughout.
    const struct {
        const char* name;
        ParsedSearchQuery query;
        std::string text;
        bool expected;
    } cases[] = {
        {"empty record, empty text", {}, "", true},
        {"empty record, any text", {}, "whatever it says", true},
        {"plain words are not tested", {.words = {"hello"}}, "nothing of it", true},
        {"tags are not tested", {.tags = {"Tax"}}, "nothing of it", true},
        {"must inside a word, other case", {.must = {"tax"}}, "The Syntax of it", true},
        {"must missing", {.must = {"tax"}}, "a receipt", false},
        {"second must missing", {.must = {"tax", "vat"}}, "tax only", false},
        {"accented term, plain text", {.must = {"café"}}, "the cafe round the corner", true},
        {"plain term, accented text", {.must = {"cafe"}}, "the CAFÉ round the corner", true},
        {"decomposed accent in the text", {.must = {"cafe"}}, "cafe\u0301", true},
        {"stem at a word's start", {.prefixes = {"rech"}}, "Rechnung 2024", true},
        {"stem inside a word", {.prefixes = {"rech"}}, "Abrechnung 2024", true},
        {"stem missing", {.prefixes = {"rech"}}, "Quittung", false},
        {"phrase with one space", {.phrases = {"annual report"}}, "the Annual Report 2024", true},
        {"phrase across a line break", {.phrases = {"annual report"}}, "annual\nreport", false},
        {"phrase across two spaces", {.phrases = {"annual report"}}, "annual  report", false},
        {"must-not present", {.mustNot = {"draft"}}, "a Draft copy", false},
        {"must-not absent", {.mustNot = {"draft"}}, "final copy", true},
        {"must and must-not, must first", {.must = {"tax"}, .mustNot = {"draft"}}, "tax draft", false},
        {"must and must-not, must-not first", {.must = {"tax"}, .mustNot = {"draft"}}, "draft tax", false},
        {"none of the words, the rest passes", {.words = {"hello"}, .must = {"tax"}}, "tax form", true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.query.matches(c.text), c.expected) << c.name;
}

// Quoted parts are cut out first, as a tag if the tag prefix stands directly before them and as a
// phrase otherwise. The rest is split at white space, and each token loses at most one marker.
TEST(SearchQueryTest, ParseTakesPhrasesOutThenClassifiesEachToken) {
    using Q = ParsedSearchQuery;
    // In "+-x -tag:x tag:ab* +y*" the first marker decides and the rest is literal: must "-x",
    // must-not "tag:x", tag "ab*", must "y*". Quoted tags come before plain ones because their
    // pass runs first, so R&D precedes x. A plus with a combining accent is a single perceived
    // character and hence a word, not a marker.
    const struct {
        const char* name;
        std::string text;
        Q expected;
    } cases[] = {
        {"empty", "", {}},
        {"markers alone are words", "tag: + - *", {.words = {"tag:", "+", "-", "*"}}},
        {"tag prefix in any case", "Tag:Invoice TAG:Invoice tag:x", {.tags = {"Invoice", "Invoice", "x"}}},
        {"phrase and word", "\"annual report\" 2023", {.words = {"2023"}, .phrases = {"annual report"}}},
        {"empty and blank quotes leave no phrase", "a\"\" \"  \"b", {.words = {"a", "b"}}},
        {"quotes removed with nothing in their place", "x\"y\"z", {.words = {"xz"}, .phrases = {"y"}}},
        {"lone quote stays in its token", "\"open end", {.words = {"\"open", "end"}}},
        {"a quoted name after the tag prefix is one tag", "tag:\"Tax return\"", {.tags = {"Tax return"}}},
        {"quoted tags first, in any case", "tag:x TAG:\" R&D \" 2024", {.words = {"2024"}, .tags = {"R&D", "x"}}},
        {"an empty quoted tag leaves the prefix a word", "tag:\"  \"", {.words = {"tag:"}}},
        {"the prefix only at a token's start", "xtag:\"a b\"", {.words = {"xtag:"}, .phrases = {"a b"}}},
        {"after any white space", "a\u2003tag:\"a b\"", {.words = {"a"}, .tags = {"a b"}}},
        {"typographic quotes are ordinary", "\u201cannual report\u201d", {.words = {"\u201cannual", "report\u201d"}}},
        {"duplicates kept", "a a a", {.words = {"a", "a", "a"}}},
        {"one marker per token",
         "+-x -tag:x tag:ab* +y*",
         {.must = {"-x", "y*"}, .mustNot = {"tag:x"}, .tags = {"ab*"}}},
        {"stem", "rech*", {.prefixes = {"rech"}}},
        {"split at line breaks and other white space", "a\nb\u2003c\td", {.words = {"a", "b", "c", "d"}}},
        {"phrase trimmed, case kept", "\"  Annual \"", {.phrases = {"Annual"}}},
        {"lengths in user-perceived characters", "+\u0301 +e\u0301", {.words = {"+\u0301"}, .must = {"e\u0301"}}},
    };
    // The whole record is compared, so a list that a row does not name must be empty.
    for (const auto& c : cases) EXPECT_EQ(Q::parse(c.text), c.expected) << c.name;
}

// The text comes first, the term second, and both are folded. "straße" and "STRASSE" both become
// "strasse", and "ö" becomes "o" but never "oe". An empty term is found even in an empty text.
TEST(SearchQueryTest, FoldingIgnoresCaseAndMarksOnly) {
    EXPECT_TRUE(SearchText::contains("STRASSE", "straße"));
    EXPECT_TRUE(SearchText::contains("Ångström", "angstrom"));
    EXPECT_FALSE(SearchText::contains("angstrom", "angstroem"));
    EXPECT_TRUE(SearchText::contains("", ""));
    EXPECT_FALSE(SearchText::contains("", "a"));
}

}  // namespace
}  // namespace kelvane
