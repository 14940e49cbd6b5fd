/*
 * Drives Antwortblock::zerlege with small answer texts and compares the blocks it returns, their
 * order included, with hand-built text, table and code blocks. A second test follows one parsed
 * table through its column count and its tab-separated copy, and a third pins how a block's id is
 * built from kind and content. The expected blocks come from the same factories the ids test uses,
 * so a change to how a block stores its content shows up in more than one test.
 */
#include "KelvaneCore/answers/Antwortblock.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

using B = Antwortblock;

// Takes both parts by value and moves them, so a test can write a table as nested braces. Rows may
// be shorter or longer than the header; nothing is padded here.
AntwortTabelle tabelle(std::vector<std::string> kopf, std::vector<std::vector<std::string>> zeilen) {
    return {std::move(kopf), std::move(zeilen)};
}

// Joins the ids for the failure message. An id holds just a shortened form of the content, so two
// unequal lists can print alike.
std::string describe(const std::vector<B>& blocks) {
    std::string out;
    for (const auto& b : blocks) out += b.id() + " | ";
    return out;
}

TEST(AntwortblockTest, SplitsAnswersIntoTextTableAndCode) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<B> expected;
    };
    // A table needs two neighbouring lines that both start and end with a pipe; one alone stays
    // text. Separator lines are dropped wherever they stand, so a header with just a separator
    // falls back to the text "A  B". A fence wins over table lines inside it, and an unclosed
    // fence runs to the end of the answer. CR and LF count as two breaks, hence "a\r\nb" gives an
    // empty line between.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"only blanks and line breaks", "  \n\t\n\r\n ", {}},
        {"plain text trimmed", "\n  Hello\n  world  \n\n", {B::text("Hello\n  world")}},
        {"fence on the last line", "Intro\n```", {B::text("Intro"), B::code(std::nullopt, "")}},
        {"fence never closed", "```js\nlet a = 1;\n\n  b();", {B::code("js", "let a = 1;\n\n  b();")}},
        {"fence with two words and closing text",
         "  ```python  extra words \n  x = 1\n```ignored\nafter",
         {B::code("python  extra words", "  x = 1"), B::text("after")}},
        {"four backticks", "````\ncode\n```", {B::code("`", "code")}},
        {"table inside a fence stays code",
         "```\n| a | b |\n| 1 | 2 |\n```",
         {B::code(std::nullopt, "| a | b |\n| 1 | 2 |")}},
        {"single table line stays text", "before\n| a | b |\nafter", {B::text("before\n| a | b |\nafter")}},
        {"table line then pipe without end", "| a | b |\n| c d", {B::text("| a | b |\n| c d")}},
        {"table without outer pipes stays text", "A | B\n--|--\n1 | 2", {B::text("A | B\n--|--\n1 | 2")}},
        {"two pipes alone are no table line", "||\n||", {B::text("||\n||")}},
        {"header and separator only", "| A | B |\n|---|---|", {B::text("A  B")}},
        {"two separator lines vanish", "|---|:--:|\n| - - | --- |", {}},
        {"uneven rows, second separator dropped",
         "| A | B |\n| --- | --- |\n| 1 | 2 |\n|---|---|\n| 3 |",
         {B::tabelle(tabelle({"A", "B"}, {{"1", "2"}, {"3"}}))}},
        {"indented table, an escaped pipe stays in its cell",
         "  | A | B |\n\t| x \\| y | z |",
         {B::tabelle(tabelle({"A", "B"}, {{"x | y", "z"}}))}},
        {"read-out line item holding a pipe",
         "| Item | Check |\n|---|---|\n| Pen\\|blue | \xE2\x9C\x93 |",
         {B::tabelle(tabelle({"Item", "Check"}, {{"Pen|blue", "\xE2\x9C\x93"}}))}},
        {"a backslash before anything else stays",
         "| a\\b | c |\n| 1 | 2 |",
         {B::tabelle(tabelle({"a\\b", "c"}, {{"1", "2"}}))}},
        {"empty cell between two pipes",
         "| a || c |\n| 1 | 2 | 3 |",
         {B::tabelle(tabelle({"a", "", "c"}, {{"1", "2", "3"}}))}},
        {"text between blocks",
         "Intro line\n\n| A | B |\n|---|---|\n| 1 | 2 |\n\n\nMiddle\n```sh\nls\n```\n\nEnd",
         {B::text("Intro line"), B::tabelle(tabelle({"A", "B"}, {{"1", "2"}})), B::text("Middle"), B::code("sh", "ls"),
          B::text("End")}},
        {"blank lines between two tables give no block",
         "| a | b |\n| 1 | 2 |\n\n\n| c | d |\n| 3 | 4 |",
         {B::tabelle(tabelle({"a", "b"}, {{"1", "2"}})), B::tabelle(tabelle({"c", "d"}, {{"3", "4"}}))}},
        {"carriage return and line feed give an empty line", "a\r\nb", {B::text("a\n\nb")}},
        {"other line breaks",
         "a\xE2\x80\xA8"
         "b\xC2\x85"
         "c",
         {B::text("a\nb\nc")}},
    };
    for (const auto& c : cases) {
        auto blocks = Antwortblock::zerlege(c.text);
        EXPECT_EQ(blocks, c.expected) << c.name << ": " << describe(blocks);
    }
}

TEST(AntwortblockTest, TableCountsColumnsAndCopiesAsTabText) {
    auto blocks = Antwortblock::zerlege("| A | B |\n| --- | --- |\n| 1 | 2 |\n|---|---|\n| 3 |");
    // Stops the test here on any other count, since the next line indexes the first block.
    ASSERT_EQ(blocks.size(), 1u);
    const auto& t = std::get<AntwortTabelle>(blocks[0].inhalt);
    EXPECT_EQ(t.spaltenzahl(), 2);
    // The short last row yields plain "3": no tab is added for its missing second cell.
    EXPECT_EQ(t.alsTabulatortext(), "A\tB\n1\t2\n3");

    // The widest line decides, header or row: one header cell against a row of three gives 3.
    EXPECT_EQ(tabelle({"A"}, {{"1", "2", "3"}}).spaltenzahl(), 3);
    EXPECT_EQ(tabelle({}, {}).spaltenzahl(), 0);
}

TEST(AntwortblockTest, IdsFollowKindAndContent) {
    std::string longText(50, 'x');
    EXPECT_EQ(B::text(longText).id(), "t" + std::string(40, 'x'));
    EXPECT_EQ(B::text("short").id(), "tshort");
    // Forty user-perceived characters, not bytes: "é" written with a combining accent.
    std::string accented;
    // Each round adds one visible character of three bytes, so a cut at 40 bytes would split the
    // text after 13 of them.
    for (int i = 0; i < 45; ++i) accented += "e\xCC\x81";
    std::string expected = "t";
    for (int i = 0; i < 40; ++i) expected += "e\xCC\x81";
    EXPECT_EQ(B::text(accented).id(), expected);
    // A table id is "g", the header cells run together, then the number of rows: A, B and three
    // rows give "gAB3".
    EXPECT_EQ(B::tabelle(tabelle({"A", "B"}, {{"1"}, {"2"}, {"3"}})).id(), "gAB3");
    // The number counts characters, not bytes: "let ä = 1" has 9 characters but 10 bytes in UTF-8.
    EXPECT_EQ(B::code("swift", "let ä = 1").id(), "cswift9");
    EXPECT_EQ(B::code(std::nullopt, "").id(), "c0");
}

}  // namespace
}  // namespace kelvane
