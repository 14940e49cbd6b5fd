#include "KelvaneCore/answers/TextChunker.h"

#include "KelvaneCore/extraction/ImageReferenceMarkup.h"

#include "KelvaneCore/services/TextUnits.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

using namespace kelvane;
using Heading = TextChunker::Heading;

namespace {

struct TextChunkerTest : ::testing::Test {
    kelvane::testing::TempHome home;
    SettingsStore settings{home.path() / "settings.json", nullptr};

    std::vector<TextChunker::Chunk> chunk(const std::string& text, std::optional<int> page = 1) {
        return TextChunker::chunk({{page, text}}, settings);
    }
};

// Latin text without line breaks or sentence ends: letters with a space every ten.
std::string latin(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += (i % 10 == 4) ? ' ' : static_cast<char>('a' + i % 26);
    return s;
}

// Characters [from, to) of `text` (ASCII), trimmed as the chunker trims.
std::string piece(const std::string& text, std::size_t from, std::size_t to) {
    std::string s = text.substr(from, to - from);
    auto b = s.find_first_not_of(" \t\n\r");
    auto e = s.find_last_not_of(" \t\n\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::string repeated(const std::string& unit, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += unit;
    return s;
}

std::optional<std::vector<TextChunker::Section>> sectionsOf(const std::string& text) {
    return TextChunker::sections(TextChunker::Characters(text));
}

}  // namespace

TEST_F(TextChunkerTest, HeadingOfOneLine) {
    struct Case {
        std::string line;
        bool legal;
        std::optional<Heading> expected;
    };
    std::string longRest = repeated("x", 90);
    const Case cases[] = {
        {"# A", false, Heading{1, "A", false}},
        {"  ### Drei Ebenen  ", false, Heading{3, "Drei Ebenen", false}},
        {"####### Sieben", false, std::nullopt},
        {"§ 3 Haftung", false, Heading{1, "\xc2\xa7 3 Haftung", true}},
        {"\xc2\xa7 12 " + longRest, false, Heading{1, "\xc2\xa7 12", true}},
        {"\xc2\xa7\t4a.  Gew\xc3\xa4hrleistung", false, Heading{1, "\xc2\xa7 4a Gew\xc3\xa4hrleistung", true}},
        {"Art. 5 Zweck", false, Heading{1, "Art. 5 Zweck", true}},
        {"Article 12 of this agreement applies to every delivery made under it and to all later orders", false,
         std::nullopt},
        {"Article 12 \xe2\x80\x93 Payment", false, Heading{1, "Article 12 Payment", true}},
        {"ARTICLE IV", false, Heading{1, "ARTICLE IV", true}},
        {"Section 2.1 Scope", false, Heading{1, "Section 2 1 Scope", true}},
        {"\xe7\xac\xac"
         "5\xe6\x9d\xa1\xef\xbc\x88\xe7\x9b\xae\xe7\x9a\x84\xef\xbc\x89",
         false,
         Heading{1,
                 "\xe7\xac\xac"
                 "5\xe6\x9d\xa1 \xef\xbc\x88\xe7\x9b\xae\xe7\x9a\x84\xef\xbc\x89",
                 true}},
        {"(1) Der Verk\xc3\xa4ufer haftet", false, std::nullopt},
        {"(1) Der Verk\xc3\xa4ufer haftet", true, Heading{2, "(1)", true}},
        {"Abs. 2 gilt entsprechend", true, Heading{2, "Abs. 2", true}},
        {"1. Einleitung", false, Heading{1, "1. Einleitung", false}},
        {"1.2 Geltungsbereich", false, Heading{2, "1.2 Geltungsbereich", false}},
        {"1.2.3 Tiefer", false, Heading{3, "1.2.3 Tiefer", false}},
        {"1. Einleitung:", false, std::nullopt},
        {"1. " + repeated("w", 78), false, std::nullopt},  // 81 characters
        {"IV. Haftung", false, Heading{1, "IV. Haftung", false}},
        {"IV. haftung", false, std::nullopt},
        {"ALLGEMEINE BEDINGUNGEN", false, Heading{1, "ALLGEMEINE BEDINGUNGEN", false}},
        {"ABC", false, std::nullopt},
        {"UMSATZ +5 %", false, std::nullopt},
        {"\xce\x93\xce\x95\xce\x9d\xce\x99\xce\x9a\xce\x9f\xce\x99 \xce\x9f\xce\xa1\xce\x9f\xce\x99", false,
         Heading{1, "\xce\x93\xce\x95\xce\x9d\xce\x99\xce\x9a\xce\x9f\xce\x99 \xce\x9f\xce\xa1\xce\x9f\xce\x99",
                 false}},
        // Scripts without capitals have no lower case either: their short lines are body text.
        {"\xe7\xa8\x8e\xe6\x8a\x9c\xe9\x87\x91\xe9\xa1\x8d 15.000,00 \xe2\x82\xac", false, std::nullopt},
        {"\xe6\x94\xaf\xe6\x89\x95\xe6\x9c\x9f\xe9\x99\x90 2027/01/24", false, std::nullopt},
        {"\xd9\x81\xd8\xa7\xd8\xaa\xd9\x88\xd8\xb1\xd8\xa9 2027-0641", false, std::nullopt},
        {"\xe7\xb4\x8d\xe5\x93\x81\xe6\x9b\xb8 LS-2027-4711", false, std::nullopt},
        {"\xe7\xab\xaf\xe6\x9c\xab T40 \xc3\x97 24", false, std::nullopt},
        {"\xe0\xb9\x83\xe0\xb8\x9a\xe0\xb9\x81\xe0\xb8\x88\xe0\xb9\x89\xe0\xb8\x87\xe0\xb8\xab\xe0\xb8\x99\xe0\xb8\xb5\xe0\xb9\x89",
         false, std::nullopt},
        {"\xe8\xab\x8b\xe6\xb1\x82\xe6\x9b\xb8 INVOICE", false,
         Heading{1, "\xe8\xab\x8b\xe6\xb1\x82\xe6\x9b\xb8 INVOICE", false}},
        {"Ein ganz normaler Satz", false, std::nullopt},
        {"", false, std::nullopt},
        {" \t ", false, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TextChunker::heading(c.line, c.legal), c.expected) << c.line;

    // Long titles are clipped to 100 characters plus an ellipsis.
    auto clipped = TextChunker::heading("# " + repeated("t", 150), false);
    ASSERT_TRUE(clipped);
    EXPECT_EQ(clipped->title, repeated("t", 100) + "\xe2\x80\xa6");
}

TEST_F(TextChunkerTest, HeadingPaths) {
    std::vector<Heading> four = {{1, "A", false}, {2, "B", false}, {3, "C", false}, {4, "D", false}};
    EXPECT_EQ(TextChunker::path(four), "B \xe2\x80\xba C \xe2\x80\xba D");
    EXPECT_EQ(TextChunker::path({}), "");
    std::vector<Heading> wide = {{1, repeated("a", 60), false},
                                 {2, repeated("b", 67), false}};  // 130 characters joined
    std::string p = TextChunker::path(wide);
    EXPECT_EQ(graphemeCount(p), 120u);
    EXPECT_EQ(p, "\xe2\x80\xa6" + repeated("a", 49) + " \xe2\x80\xba " + repeated("b", 67));
}

TEST_F(TextChunkerTest, SectionList) {
    EXPECT_FALSE(sectionsOf(""));
    EXPECT_FALSE(sectionsOf("# A\ntext\n# B\ntext"));

    auto withPreamble = sectionsOf("Vorwort\n# A\na\n# B\nb\n# C\nc");
    ASSERT_TRUE(withPreamble);
    ASSERT_EQ(withPreamble->size(), 4u);
    EXPECT_EQ((*withPreamble)[0], (TextChunker::Section{0, "", "", 0, 8, false}));
    EXPECT_EQ((*withPreamble)[1].start, 8u);
    EXPECT_EQ((*withPreamble)[3].end, 25u);
    auto noPreamble = sectionsOf("# A\na\n# B\nb\n# C\nc");
    ASSERT_TRUE(noPreamble);
    EXPECT_EQ((*noPreamble)[0].path, "A");

    // Adjacent numbered lines are a list: only the last stays a heading.
    auto list = sectionsOf("# Obst\n1. Apples\n2. Pears\n3. Plums\nBody text follows.\n# Ende\nx");
    ASSERT_TRUE(list);
    std::vector<std::string> paths;
    for (const auto& s : *list) paths.push_back(s.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"Obst", "3. Plums", "Ende"}));
    EXPECT_TRUE((*list)[1].isNumbered);
    EXPECT_EQ((*list)[1].level, 1);

    auto legal = sectionsOf(
        "\xc2\xa7 3 Haftung\n(1) Der Verk\xc3\xa4ufer haftet nur f\xc3\xbcr Vorsatz.\n(2) Die Haftung ist begrenzt.");
    ASSERT_TRUE(legal);
    paths.clear();
    for (const auto& s : *legal) paths.push_back(s.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"\xc2\xa7 3 Haftung", "\xc2\xa7 3 Haftung \xe2\x80\xba (1)",
                                               "\xc2\xa7 3 Haftung \xe2\x80\xba (2)"}));
    EXPECT_EQ((*legal)[2].parentPath, "\xc2\xa7 3 Haftung");

    // Only U+000A breaks lines: CR LF text is a single line here.
    EXPECT_FALSE(sectionsOf("# A\r\na\r\n# B\r\nb\r\n# C\r\nc"));
}

TEST_F(TextChunkerTest, NormalisationHelpers) {
    EXPECT_EQ(TextChunker::squeezedListBreaks("- a\n\n- b"), "- a\n- b");
    std::string line80 = repeated("x", 80);
    EXPECT_EQ(TextChunker::squeezedListBreaks(line80 + "\n\n- b"), line80 + "\n\n- b");
    EXPECT_EQ(TextChunker::squeezedListBreaks("\n\na"), "\n\na");
    EXPECT_EQ(TextChunker::normalizedWhitespace("  a \t\n\n\n\nb  "), "  a\nb  ");
    EXPECT_EQ(TextChunker::normalizedWhitespace("a\xc2\xa0"
                                                "b\n \tc"),
              "a b\nc");
}

TEST_F(TextChunkerTest, PagesAndEmptyText) {
    EXPECT_TRUE(TextChunker::chunk({}, settings).empty());
    EXPECT_TRUE(TextChunker::chunk({{1, "  \n\t "}, {2, ""}}, settings).empty());
    auto hello = TextChunker::chunk({{1, "   "}, {2, "Hello"}}, settings);
    ASSERT_EQ(hello.size(), 1u);
    EXPECT_EQ(hello[0], (TextChunker::Chunk{0, 2, "Hello", std::nullopt}));

    std::string text = latin(3000);
    auto mixed = TextChunker::chunk({{1, "Erste Seite"}, {std::nullopt, text}}, settings);
    ASSERT_GE(mixed.size(), 2u);
    EXPECT_EQ(mixed[0].page, 1);
    EXPECT_FALSE(mixed.back().page);
}

// A short multi-page PDF is no longer one chunk of page 1: no chunk runs across a page
// break, so each names the page that holds its text; long pages keep their windows.
TEST_F(TextChunkerTest, NoChunkRunsAcrossAPageBreak) {
    const std::string one = "The lease begins on 1 March and runs for two years. " + latin(150);
    const std::string two = "The rent is 1,250 euros a month, due on the third working day. " + latin(150);
    const std::string three = "Either side may end the lease with three months' notice. " + latin(150);
    const auto chunks = TextChunker::chunk({{1, one}, {2, two}, {3, three}}, settings);
    ASSERT_EQ(chunks.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(chunks[static_cast<std::size_t>(i)].page, i + 1);
        EXPECT_EQ(chunks[static_cast<std::size_t>(i)].seq, i);
    }
    EXPECT_NE(chunks[1].text.find("1,250 euros"), std::string::npos);
    EXPECT_EQ(chunks[0].text.find("1,250 euros"), std::string::npos);

    const auto pages = TextChunker::chunk({{1, latin(2000)}, {2, "Zweite " + latin(2000)}}, settings);
    ASSERT_GE(pages.size(), 3u);
    for (const auto& c : pages) {
        if (c.text.find("Zweite") != std::string::npos) {
            EXPECT_EQ(c.page, 2) << c.seq;
        }
    }

    // Without page numbers the text is one run, cut as before.
    const auto unnumbered = TextChunker::chunk({{std::nullopt, one}, {std::nullopt, two}}, settings);
    ASSERT_EQ(unnumbered.size(), 1u);
}

TEST_F(TextChunkerTest, FixedWindows) {
    // 4,998 characters, 5,000 joined: three windows cut at the hard end.
    std::string text = latin(4998);
    std::string joined = text + "\n\n";
    auto three = chunk(text);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_EQ(three[0].text, piece(joined, 0, 1800));
    EXPECT_EQ(three[1].text, piece(joined, 1600, 3400));
    EXPECT_EQ(three[2].text, piece(joined, 3200, 5000));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(three[i].seq, i);
        EXPECT_FALSE(three[i].headingPath);
    }

    // 5,000 characters (5,002 joined): still three windows; the fourth would only repeat overlap.
    std::string longer = latin(5000);
    auto mended = chunk(longer);
    ASSERT_EQ(mended.size(), 3u);
    EXPECT_EQ(mended[2].text, piece(longer, 3200, 5000));

    // A blank line at 1200/1201 ends the first piece there.
    std::string paragraphs = latin(4998);
    paragraphs[1200] = '\n';
    paragraphs[1201] = '\n';
    auto cut = chunk(paragraphs);
    ASSERT_GE(cut.size(), 2u);
    EXPECT_EQ(cut[0].text, piece(paragraphs, 0, 1201));
    EXPECT_EQ(cut[1].text, piece(paragraphs, 1001, 2801));

    // A full stop and space at 1500 ends the first piece at 1501; one at 1799 does not count.
    std::string sentence = latin(4998);
    sentence[1500] = '.';
    sentence[1501] = ' ';
    auto bySentence = chunk(sentence);
    EXPECT_EQ(bySentence[0].text, piece(sentence, 0, 1501));
    EXPECT_EQ(bySentence[1].text, piece(sentence, 1301, 3101));
    std::string late = latin(4998);
    late[1799] = '.';
    EXPECT_EQ(chunk(late)[0].text, piece(late, 0, 1800));

    // Short text: one chunk.
    auto one = chunk(
        "Kurzer Text ohne \xc3\x9c"
        "berschriften.");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].text,
              "Kurzer Text ohne \xc3\x9c"
              "berschriften.");
}

// A short letter in a script without capitals: its lines head no sections, so it stays one
// chunk as the same letter in English does.
TEST_F(TextChunkerTest, AShortLetterWithoutCapitalsIsOneChunk) {
    const std::string letter =
        "Falkner Technik\n\xe8\xab\x8b\xe6\xb1\x82\xe6\x9b\xb8\xe7\x95\xaa\xe5\x8f\xb7 2027-0641\n"
        "\xe7\xa8\x8e\xe6\x8a\x9c\xe9\x87\x91\xe9\xa1\x8d 15.000,00 \xe2\x82\xac\n"
        "\xe5\x90\x88\xe8\xa8\x88\xe9\x87\x91\xe9\xa1\x8d 18.000,00 \xe2\x82\xac\n"
        "\xe6\x94\xaf\xe6\x89\x95\xe6\x9c\x9f\xe9\x99\x90 2027/01/24\n\xe6\x95\xac\xe5\x85\xb7";
    const auto chunks = chunk(letter);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].headingPath, std::nullopt);
}

TEST_F(TextChunkerTest, WindowsByScript) {
    // CJK: 600/70, cut right after "。" without white space.
    const std::string han = "\xe6\x96\x87";   // 文
    const std::string stop = "\xe3\x80\x82";  // 。
    std::string cjk;
    for (int i = 0; i < 1500; ++i) cjk += (i % 250 == 249) ? stop : han;
    auto cjkChunks = chunk(cjk);
    ASSERT_GE(cjkChunks.size(), 3u);
    EXPECT_EQ(graphemeCount(cjkChunks[0].text), 500u);
    EXPECT_TRUE(cjkChunks[0].text.ends_with(stop));
    for (const auto& c : cjkChunks) EXPECT_LE(graphemeCount(c.text), 600u);
    // The second window starts 70 characters before the first cut.
    TextChunker::Characters all(cjk);
    EXPECT_EQ(cjkChunks[1].text.substr(0, all.slice(430, 500).size()), std::string(all.slice(430, 500)));

    // Thai without sentence marks: cut after the last space before the hard end.
    const std::string ko = "\xe0\xb8\x81";  // ก
    std::string thai;
    for (int i = 0; i < 1400; ++i) thai += (i % 50 == 20) ? std::string(" ") : ko;
    auto thaiChunks = chunk(thai);
    ASSERT_GE(thaiChunks.size(), 2u);
    EXPECT_EQ(graphemeCount(thaiChunks[0].text), 570u);  // [0, 571) without its trailing space
}

TEST_F(TextChunkerTest, StructuredChunks) {
    // Small sections that fit together: one chunk with the top heading's path.
    auto small = chunk("# A\nEinleitung.\n## B\nText B.\n## C\nText C.");
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(small[0].headingPath, "A");
    EXPECT_TRUE(small[0].text.starts_with("# A\n"));

    // A large section with an introduction and three subsections of 700 characters.
    std::string body = latin(690);
    std::string text = "# A\n" + latin(300) + "\n## B\n" + body + "\n## C\n" + body + "\n## D\n" + body;
    auto large = chunk(text);
    ASSERT_EQ(large.size(), 3u);
    EXPECT_EQ(large[0].headingPath, "A");
    EXPECT_EQ(large[0].text, "# A\n" + latin(300));
    EXPECT_EQ(large[1].headingPath, "A");
    EXPECT_TRUE(large[1].text.starts_with("A\n\n## B\n"));
    EXPECT_NE(large[1].text.find("## C\n"), std::string::npos);
    EXPECT_EQ(large[2].headingPath, "A \xe2\x80\xba D");
    EXPECT_TRUE(large[2].text.starts_with("A \xe2\x80\xba D\n\n## D\n"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(large[i].seq, i);

    // A section with only its heading line makes no chunk of its own.
    auto headingOnly = chunk("# A\n## B\n" + body + "\n## C\n" + body + "\n## D\n" + body);
    ASSERT_FALSE(headingOnly.empty());
    EXPECT_TRUE(headingOnly[0].text.starts_with("A\n\n## B"));

    // Text before the first heading longer than the target: windows without a path.
    auto preamble = chunk(latin(2500) + "\n# A\na\n# B\nb\n# C\nc");
    ASSERT_GE(preamble.size(), 5u);
    EXPECT_FALSE(preamble[0].headingPath);
    EXPECT_FALSE(preamble[1].headingPath);
    EXPECT_EQ(preamble.back().headingPath, "C");

    // Switched off: fixed windows even with many headings.
    settings.set("kbStructuredChunking", false);
    auto plain = chunk("# A\nEinleitung.\n## B\nText B.\n## C\nText C.");
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_FALSE(plain[0].headingPath);
    settings.set("kbStructuredChunking", "false");  // not a Boolean: counts as unset
    EXPECT_TRUE(TextChunker::structuredChunkingEnabled(settings));
    settings.set("kbStructuredChunking", 0);
    EXPECT_FALSE(TextChunker::structuredChunkingEnabled(settings));
}

TEST_F(TextChunkerTest, StructuredChunksKeepTheirPages) {
    std::string body = latin(1000);
    auto chunks = TextChunker::chunk({{1, "# A\n" + body}, {2, "# B\n" + body}, {3, "# C\n" + body}}, settings);
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].page, 1);
    EXPECT_EQ(chunks[1].page, 2);
    EXPECT_EQ(chunks[2].page, 3);
    EXPECT_EQ(chunks[2].headingPath, "C");

    // A short structured PDF: its sections would fit one chunk, but each page is cut off, and
    // a section running on to the next page is cut there with its path kept.
    const auto lease = TextChunker::chunk({{1, "# Lease\n## Start\nThe lease begins on 1 March."},
                                           {2, "## Rent\nThe rent is 1,250 euros a month."},
                                           {3, "## Notice\nEither side may end it with three months' notice."}},
                                          settings);
    ASSERT_EQ(lease.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lease[static_cast<std::size_t>(i)].page, i + 1) << i;
    EXPECT_NE(lease[1].text.find("1,250 euros"), std::string::npos) << lease[1].text;
    EXPECT_EQ(lease[0].text.find("1,250 euros"), std::string::npos) << lease[0].text;
    const auto running = TextChunker::chunk(
        {{1, "# A\nText A.\n# B\nB begins here."}, {2, "B goes on on the second page.\n# C\nText C."}}, settings);
    ASSERT_GE(running.size(), 2u);
    for (const auto& chunk : running) {
        const bool second = chunk.text.find("second page") != std::string::npos;
        EXPECT_EQ(chunk.page, second ? 2 : (chunk.text.find("Text C") != std::string::npos ? 2 : 1)) << chunk.text;
        if (second) {
            EXPECT_EQ(chunk.headingPath, "B");
            EXPECT_EQ(chunk.text.find("begins"), std::string::npos) << chunk.text;
        }
    }
}

// An image block of a page goes whole into a chunk: its recognised text, begun by a line in
// capitals, heads no section, and no chunk holds a part of a block (a header without its
// closing line or a "[/Image]" without its header), whether the page has headings or is cut
// by size next to or across the block.
TEST_F(TextChunkerTest, AnImageBlockIsNeverSplitAcrossChunks) {
    const auto blockOf = [](int n) {
        return ImageReferenceMarkup::block("scan " + std::to_string(n) + ".png", "",
                                           "Text recognized in the image (OCR):\nMONTHLY REPORT NUMBER " +
                                               std::to_string(n) + "\nSales rose in March by " + std::to_string(n) +
                                               " percent.\nCOSTS STAYED FLAT");
    };
    const auto sentences = [](std::size_t n) {
        std::string s;
        while (s.size() < n) s += "The plain text goes on as before. ";
        return s;
    };
    struct Row {
        std::string label;
        std::string text;
        std::vector<int> blocks;
    };
    const std::vector<Row> rows = {
        {"headings, a block in each section",
         "# Alpha\nIntro text.\n" + blockOf(1) + "After one.\n# Beta\nMore text.\n" + blockOf(2) +
             "\n# Gamma\nThe end.\n" + blockOf(3),
         {1, 2, 3}},
        {"no headings, a block where the size cut would fall",
         sentences(1650) + "\n" + blockOf(4) + sentences(400),
         {4}},
        {"a long section, blocks around the size cut",
         "# One\nShort.\n# Two\n" + sentences(1500) + blockOf(5) + sentences(1500) + blockOf(6) + "\n# Three\nDone.",
         {5, 6}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const auto chunks = chunk(row.text, std::nullopt);
        ASSERT_FALSE(chunks.empty());
        for (const int n : row.blocks) {
            const std::string block = piece(blockOf(n), 0, blockOf(n).size());
            const std::string header = "[Image: scan " + std::to_string(n) + ".png]";
            int whole = 0;
            for (const auto& c : chunks) {
                whole += c.text.find(block) != std::string::npos;
                const bool hasHeader = c.text.find(header) != std::string::npos;
                const bool hasOCR = c.text.find("NUMBER " + std::to_string(n) + "\n") != std::string::npos;
                EXPECT_EQ(hasHeader, hasOCR) << "a block cut apart:\n" << c.text;
                if (hasHeader) {
                    EXPECT_NE(c.text.find(block), std::string::npos) << c.text;
                }
            }
            EXPECT_GE(whole, 1) << "block " << n;
        }
        for (const auto& c : chunks) {
            const auto close = c.text.find("[/Image]");
            if (close != std::string::npos) {
                EXPECT_LT(c.text.find("[Image: "), close) << "a stray closing line:\n" << c.text;
            }
            if (c.headingPath) {
                EXPECT_EQ(c.headingPath->find("MONTHLY"), std::string::npos) << *c.headingPath;
                EXPECT_EQ(c.headingPath->find("COSTS"), std::string::npos) << *c.headingPath;
            }
        }
    }
}

TEST_F(TextChunkerTest, CarriageReturnLineFeedTextIsStructuredAndCutAtParagraphs) {
    auto chunks = chunk("# A\r\nText A.\r\n# B\r\nText B.\r\n# C\r\nText C.");
    ASSERT_EQ(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].headingPath, "A");
    EXPECT_EQ(chunks[0].text, "# A\nText A.");
    EXPECT_EQ(chunks[2].headingPath, "C");

    std::string paragraphs = latin(4998);
    paragraphs.replace(1200, 2, "\r\n\r\n");
    auto cut = chunk(paragraphs);
    EXPECT_EQ(cut[0].text, piece(latin(4998), 0, 1200));
}
