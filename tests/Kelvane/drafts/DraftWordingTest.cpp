// The editor's wording: tone and type labels, the model sentence, the growth test, the
// answer without citation markers and one Markdown line as a styled line.
#include "Kelvane/drafts/DraftWording.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvane {
namespace {

// Pins the user-visible strings and text rules of DraftWording: table rows go in as plain values
// and the results are compared exactly, so a changed word, blank or dash fails here. The helpers
// are called statically, with no fixture, store or model behind them, and the tests share no
// state, so they can run in any order. The rows are checked with EXPECT, which lets the rows after
// a failing one still run. Rows that sit right at a limit, or that look almost like a match, are
// what fix the rules.
TEST(DraftWording, ToneNamesAndInstructions) {
    struct Case {
        DraftTone tone;
        const char* name;
        const char* instruction;
    };
    for (const Case& c : {Case{DraftTone::sachlich, "Plain", "plain and matter-of-fact, no embellishment"},
                          Case{DraftTone::professionell, "Professional", "businesslike, polite, formal address"},
                          Case{DraftTone::freundlich, "Friendly", "friendly and warm, still correct"},
                          Case{DraftTone::locker, "Casual", "casual, short sentences, informal address"},
                          Case{DraftTone::bestimmt, "Firm", "firm and unmistakable, no softening"}}) {
        EXPECT_EQ(DraftWording::tonName(c.tone), c.name);
        EXPECT_EQ(DraftWording::tonAnweisung(c.tone), c.instruction);
    }
}

TEST(DraftWording, TypeLabelsWithTextForEveryTypeWithoutOne) {
    struct Case {
        KBFieldType type;
        const char* label;
    };
    // The last four types have no label of their own and fall back to "Text", the label of string.
    // A label can therefore not be turned back into a type.
    for (const Case& c :
         {Case{KBFieldType::string, "Text"}, Case{KBFieldType::number, "Number"}, Case{KBFieldType::date, "Date"},
          Case{KBFieldType::currency, "Amount"}, Case{KBFieldType::url, "Link"}, Case{KBFieldType::email, "E-mail"},
          Case{KBFieldType::phone, "Phone"}, Case{KBFieldType::stars, "Text"}, Case{KBFieldType::contact, "Text"},
          Case{KBFieldType::password, "Text"}, Case{KBFieldType::location, "Text"}})
        EXPECT_EQ(DraftWording::typName(c.type), c.label) << rawValue(c.type);
    // Vector equality pins the order as well as the content: currency comes before number here,
    // unlike in the table above. The types that fall back to "Text" are left out, so no two
    // entries of this list share a label.
    EXPECT_EQ(
        DraftWording::feldtypen(),
        (std::vector<KBFieldType>{KBFieldType::string, KBFieldType::date, KBFieldType::currency, KBFieldType::number,
                                  KBFieldType::email, KBFieldType::phone, KBFieldType::url}));
}

TEST(DraftWording, ModelSentenceFillsPlainNumbers) {
    // The answer for an empty key, an unknown key and a key in different case: "ContextTight" does
    // not match "contextTight". A token count passed along does not change it.
    const std::string generic = "This model may not be suitable for writing documents.";
    struct Case {
        std::string key;
        // Without a value the sentence that needs a number prints 0, as the contextTooSmall row
        // shows. Sentences without a number ignore the count, as contextUnknown does with 5.
        std::optional<std::int64_t> tokens;
        std::string sentence;
    };
    // The count is inserted as bare digits without grouping, so 1234567 stays "1234567". The
    // limits 16384 and 8192 are part of the fixed wording.
    for (const Case& c : {
             Case{"contextTight", 12000,
                  "The context window holds 12000 tokens \u2013 enough, but tight. From 16384 on there is real room "
                  "for excerpts from your documents."},
             Case{"contextTooSmall", std::nullopt,
                  "The model's context window holds 0 tokens. Writing documents needs at least 8192 \u2013 otherwise "
                  "almost nothing is left for excerpts from your documents."},
             Case{"contextTooSmall", 1234567,
                  "The model's context window holds 1234567 tokens. Writing documents needs at least 8192 \u2013 "
                  "otherwise almost nothing is left for excerpts from your documents."},
             Case{"contextUnknown", 5,
                  "How large this model's context window is, the app does not know. Check every section."},
             Case{"modelTooSmall",
                  {},
                  "This model is too small for writing documents \u2013 it invents clauses and breaks off."},
             Case{"modelBorderline", {}, "This model is borderline for writing documents. Check every section."},
             Case{"modelUnknown",
                  {},
                  "This model is unknown for writing documents \u2013 it may work, check every section."},
             Case{"", {}, generic},
             Case{"other", 4096, generic},
             Case{"ContextTight", 4096, generic},
         })
        EXPECT_EQ(DraftWording::grundtext(c.key, c.tokens), c.sentence) << c.key;
}

TEST(DraftWording, GrowthCountsCharactersOfShortPassagesOnly) {
    const auto text = [](std::size_t n) { return std::string(n, 'x'); };
    // Two bytes for one character make the difference between counting bytes and characters
    // visible. From 100 umlauts to 401 letters counts as grown because 401 is more than 4 * 100;
    // counted in bytes the limit would be 4 * 200 = 800 and the row would fail.
    std::string umlauts;
    for (int i = 0; i < 100; ++i) umlauts += "\xC3\xA4";  // 100 characters, 200 bytes
    struct Case {
        std::string before, after;
        bool grown;
    };
    // The rows fit one rule: the new text has more than 300 characters and more than four times
    // the old ones. 10 to 300 is not yet growth, 10 to 301 is; 399 to 1597 passes 4 * 399 = 1596.
    // From 400 characters on, and for an empty passage, the answer is no however long the new text
    // gets.
    for (const Case& c :
         {Case{text(10), text(300), false}, Case{text(10), text(301), true}, Case{text(100), text(400), false},
          Case{text(100), text(401), true}, Case{umlauts, text(401), true},
          Case{text(100), umlauts + umlauts + umlauts + umlauts, false}, Case{text(399), text(1597), true},
          Case{text(400), text(5000), false}, Case{"", text(5000), false}})
        EXPECT_EQ(DraftWording::starkGewachsen(c.before, c.after), c.grown)
            << c.before.size() << " -> " << c.after.size();
}

TEST(DraftWording, CitationMarkersGoWithTheBlankBeforeThem) {
    struct Case {
        const char* answer;
        const char* clean;
    };
    // One blank goes with the marker, not the whole run: "two  [1] blanks" has two before and one
    // after, which leaves two. Letters, ranges and a trailing comma are no marker and stay. The
    // umlaut word is split into two literals because a hex escape has no length limit and would
    // swallow the following "e" as another digit.
    for (const Case& c :
         {Case{"Text [1].", "Text."}, Case{"a [1, 2,3] b", "a b"}, Case{"[1]", ""}, Case{"x\n[12]\n", "x"},
          Case{"two  [1] blanks", "two  blanks"}, Case{"[a] stays", "[a] stays"}, Case{"[1-2] stays", "[1-2] stays"},
          Case{"[1,] stays", "[1,] stays"},
          Case{"  Gr\xC3\xBC\xC3\x9F"
               "e [3]  ",
               "Gr\xC3\xBC\xC3\x9F"
               "e"}})
        EXPECT_EQ(DraftWording::ohneZitate(c.answer), c.clean) << c.answer;
}

TEST(DraftWording, MarkdownLineAsStyledLine) {
    using Zeile = DraftWording::Zeile;
    struct Case {
        const char* line;
        Zeile zeile;
    };
    // A blank line becomes a single space, not an empty text. "#" needs no blank after it, but a
    // bullet does, so "-x" stays as typed; "+" and "1." are not turned into bullets either.
    // Asterisks remain in the text, in headings and in body lines alike, and the last flag is true
    // just for the body lines that have text.
    for (const Case& c : {
             Case{"   ", Zeile{" ", 11, false, std::nullopt, false}},
             Case{"", Zeile{" ", 11, false, std::nullopt, false}},
             Case{"#Title", Zeile{"Title", 13, true, 1, false}},
             Case{"# Title", Zeile{"Title", 13, true, 1, false}},
             Case{"## Part", Zeile{"Part", 12, true, 2, false}},
             Case{"### **x**", Zeile{"**x**", 12, true, 3, false}},
             Case{"  - Word", Zeile{"\u2022\u00A0Word", 11, false, std::nullopt, true}},
             Case{"* Word", Zeile{"\u2022\u00A0Word", 11, false, std::nullopt, true}},
             Case{"+ x", Zeile{"+ x", 11, false, std::nullopt, true}},
             Case{"1. x", Zeile{"1. x", 11, false, std::nullopt, true}},
             Case{"-x", Zeile{"-x", 11, false, std::nullopt, true}},
             Case{"\tsome **bold**\t", Zeile{"some **bold**", 11, false, std::nullopt, true}},
         })
        EXPECT_EQ(DraftWording::zeilentext(c.line), c.zeile) << c.line;
}

}  // namespace
}  // namespace kelvane
