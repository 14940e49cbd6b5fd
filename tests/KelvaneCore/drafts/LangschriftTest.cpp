/*
 * Checks the helpers for writing a long text section by section: reading the wanted length from an
 * instruction, deciding whether sections are needed, splitting an outline, sharing out the words,
 * condensing what is already written and joining the finished sections. Each helper is called with
 * plain values and shares no state.
 */
#include "KelvaneCore/drafts/Langschrift.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvane {
namespace {

using A = Langschrift::Abschnitt;

TEST(Langschrift, WantedWordsFromTheInstruction) {
    struct Case {
        std::string instruction;
        std::optional<std::int64_t> expected;
    };
    // A page counts as 400 words, so 3 pages give 1200. A word count wins over a page count, and a
    // zero is passed over for the next number. Digits beyond the range of int64 give no result,
    // whereas 100000000000000000 pages can be read but overflow when multiplied by 400 and are
    // capped at the maximum.
    for (const auto& c : std::vector<Case>{
             {"Bitte 1.500 Wörter über Steuern", 1500},
             {"etwa 1,500 words", 1500},
             {"3 Seiten", 1200},
             {"500Wörter", 500},
             {"2 seiten, aber 800 words", 800},
             {"0 wörter, dann 300 words", 300},
             {"12 wordsmiths", 12},
             {"12 wordy things", std::nullopt},
             {"12 word.", 12},
             {"\xD9\xA3\xD9\xA0\xD9\xA0 words", std::nullopt},
             {"\xD9\xA3\xD9\xA0\xD9\xA0 words or 200 mots", 200},
             {"2,5 seiten", 10000},
             {"5 muka surat", 2000},
             {"4 ページ", 1600},
             {"300 단어", 300},
             {"no length at all", std::nullopt},
             {"123456789012345678901234567890 seiten", std::nullopt},
             {"100000000000000000 seiten", std::numeric_limits<std::int64_t>::max()},
         })
        EXPECT_EQ(Langschrift::gewuenschteWoerter(c.instruction), c.expected) << c.instruction;
}

TEST(Langschrift, SectionsNeededAboveOneCallOrWithAnOutline) {
    // 700 words still fit one call, 701 do not. An outline is enough by itself, even without a
    // wanted length.
    EXPECT_FALSE(Langschrift::brauchtAbschnittsweise(700, false));
    EXPECT_TRUE(Langschrift::brauchtAbschnittsweise(701, false));
    EXPECT_TRUE(Langschrift::brauchtAbschnittsweise(std::nullopt, true));
    EXPECT_FALSE(Langschrift::brauchtAbschnittsweise(std::nullopt, false));
}

TEST(Langschrift, OutlineSections) {
    // Any text before the first heading is dropped, as is text under a heading without a title.
    // Body lines are trimmed and joined by single spaces, skipping blank ones.
    EXPECT_EQ(
        Langschrift::abschnitte("Prose before.\n# One\n  first line \n\n\tsecond\n### Two \r\nonly\n#\nlost\n##   \n"
                                "lost too\n## Three"),
        (std::vector<A>{{"One", "first line second"}, {"Two", "only"}, {"Three", ""}}));
    EXPECT_TRUE(Langschrift::abschnitte("").empty());
    EXPECT_TRUE(Langschrift::abschnitte("no headings\nat all").empty());
}

TEST(Langschrift, WordsPerSection) {
    // 2000 / 3 is rounded down to 666; 2000 / 30 = 66 is raised to 120, and 10000 / 2 = 5000 is
    // lowered to 700.
    EXPECT_EQ(Langschrift::woerterJeAbschnitt(2000, 3), 666);
    EXPECT_EQ(Langschrift::woerterJeAbschnitt(2000, 30), 120);
    EXPECT_EQ(Langschrift::woerterJeAbschnitt(10000, 2), 700);
    EXPECT_EQ(Langschrift::woerterJeAbschnitt(std::nullopt, 2), std::nullopt);
    EXPECT_EQ(Langschrift::woerterJeAbschnitt(2000, 0), std::nullopt);
    EXPECT_EQ(Langschrift::woerterJeAbschnitt(2000, -1), std::nullopt);
}

TEST(Langschrift, DigestTakesTheOpeningOfEachSectionAndKeepsItsEnd) {
    const Langschrift::Written written = {{"One", "\n  first  \n\nsecond\nthird"}, {"Two", std::string(300, 'x')}};
    const std::string whole = "## One\n  first   second\n\n## Two\n" + std::string(220, 'x');
    EXPECT_EQ(Langschrift::kurzfassung(written, 10000), whole);
    // The end is kept: 220 "x", the 7 characters of "## Two\n" and two line feeds make 229, which
    // leaves room for the "d" of "second".
    EXPECT_EQ(Langschrift::kurzfassung(written, 230), "d\n\n## Two\n" + std::string(220, 'x'));
    EXPECT_EQ(Langschrift::kurzfassung(written, 5), "xxxxx");
    // The limit counts characters, not bytes.
    EXPECT_EQ(Langschrift::kurzfassung({{"Ü", "äöü"}}, 5), "Ü\näöü");
    EXPECT_EQ(Langschrift::kurzfassung(written, 0), "");
    EXPECT_EQ(Langschrift::kurzfassung(written, -5), "");
}

TEST(Langschrift, AssembledTextHeadsEachSectionOnce) {
    EXPECT_EQ(Langschrift::zusammenbauen({}), "");
    // A section that opens with its own heading keeps it at its own level; the others get a "## "
    // heading.
    EXPECT_EQ(Langschrift::zusammenbauen({{"One", "\n## One\nbody\n"}, {"Two", "# Two\nx"}, {"Three", " text "}}),
              "## One\nbody\n\n# Two\nx\n\n## Three\n\ntext");
}

}  // namespace
}  // namespace kelvane
