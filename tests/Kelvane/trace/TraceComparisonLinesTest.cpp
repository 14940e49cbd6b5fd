// The comparison table's rows and the marks of the two hit lists, from traces built here.
#include "Kelvane/trace/TraceComparisonLines.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kelvane::testing {
namespace {

// Makes hits that all share one file name, so that the tests can tell a match by document from a
// match by name. The row tests compare two copies of base(), changed by at most one small edit per
// side, and look up the affected row with line(). The mark tests build their hit lists directly,
// because a mark depends on the hits of both sides.
AnswerTrace::Hit hit(std::string docId, bool filtered = false, std::int64_t chunk = 1) {
    AnswerTrace::Hit h;
    h.docId = docId;
    h.filename = "same.pdf";
    h.chunkId = chunk;
    h.filtered = filtered;
    h.kind = "content";
    return h;
}

// The reference trace for both sides. Its counts fit its lists, 2 hits of which 1 is filtered, and
// the expected texts below are worked out from these values, so an edit here changes many cases.
AnswerTrace base() {
    AnswerTrace t;
    t.retrievalQuestion = "When is rent due?";
    t.requestedK = 6;
    t.minSimilarity = 0.3f;
    t.neighborChars = 300;
    t.rankingEnabled = true;
    t.companionsEnabled = false;
    t.hits = {hit("a"), hit("b", true)};
    t.filteredCount = 1;
    t.companionCount = 0;
    t.promptTokens = 812;
    t.model.provider = "ollama";
    t.model.model = "qwen3:8b";
    // Shown as 1.2 s, in seconds with one decimal.
    t.model.totalMs = 1234;
    t.model.tokensOut = 40;
    // Only the first of the two is flagged as cited, which gives 1 / 2.
    t.citations = {{1, "a", "a.pdf", std::nullopt, true, std::nullopt},
                   {2, "b", "b.pdf", std::nullopt, false, std::nullopt}};
    t.answerChars = 120;
    return t;
}

// The result points into the given vector, which must outlive it.
const TraceComparisonLine& line(const std::vector<TraceComparisonLine>& lines, const std::string& name) {
    for (const auto& l : lines)
        if (l.name == name) return l;
    // Static, so that the returned reference stays valid after the call. The failure is recorded
    // without stopping, and the caller goes on with an empty row.
    static const TraceComparisonLine none{"(none)", "", ""};
    ADD_FAILURE() << "no row " << name;
    return none;
}

TEST(TraceComparisonLines, IdenticalTracesGiveFourteenUnmarkedRowsInOrder) {
    const auto lines = TraceComparisonLines::lines(base(), base());
    std::vector<std::string> names;
    for (const auto& l : lines) {
        names.push_back(l.name);
        EXPECT_FALSE(l.differs()) << l.name;
    }
    // Pins the order of the rows as well as their names; a new or moved row has to be entered here
    // and in the count of 14 below.
    EXPECT_EQ(names, (std::vector<std::string>{"Model", "Retrieval question", "k", "Min. similarity", "Neighbors",
                                               "Priorities", "Companions", "Hits / filtered / companions",
                                               "Prompt tokens", "History turns", "Answer time", "Tokens out",
                                               "Sources cited", "Answer length"}));
    EXPECT_EQ(line(lines, "Model").left, "qwen3:8b");
    EXPECT_EQ(line(lines, "Min. similarity").left, "0.30");
    EXPECT_EQ(line(lines, "Priorities").left, "on");
    EXPECT_EQ(line(lines, "Companions").left, "off");
    EXPECT_EQ(line(lines, "Hits / filtered / companions").left, "2 / 1 / 0");
    EXPECT_EQ(line(lines, "Answer time").left, "1.2 s");
    EXPECT_EQ(line(lines, "Sources cited").left, "1 / 2");
    // The filtered hit b may still carry its own mark, so only onlyHere is ruled out.
    for (const auto& mark : TraceComparisonLines::marks(base(), base())) EXPECT_NE(mark, TraceHitMark::onlyHere);
}

TEST(TraceComparisonLines, ValuesAndTheirMarks) {
    struct Case {
        const char* name;
        std::string row;
        std::function<void(AnswerTrace&)> left;
        std::function<void(AnswerTrace&)> right;
        std::string leftText;
        std::string rightText;
        // Whether the row counts as different. This follows the shown texts: thresholds 0.301 and
        // 0.304 both read 0.30, and 1210 and 1240 ms both read 1.2 s, so neither row is marked. A
        // value absent on both sides gives two equal dashes, but absent on one side it is a
        // difference.
        bool marked;
    };
    const auto nothing = [](AnswerTrace&) {};
    const Case cases[] = {
        {"prompt tokens absent on both", "Prompt tokens", [](AnswerTrace& t) { t.promptTokens.reset(); },
         [](AnswerTrace& t) { t.promptTokens.reset(); }, "\u2013", "\u2013", false},
        {"prompt tokens absent on one", "Prompt tokens", nothing, [](AnswerTrace& t) { t.promptTokens.reset(); }, "812",
         "\u2013", true},
        {"tokens out absent on both", "Tokens out", [](AnswerTrace& t) { t.model.tokensOut.reset(); },
         [](AnswerTrace& t) { t.model.tokensOut.reset(); }, "\u2013", "\u2013", false},
        {"priorities absent on both", "Priorities", [](AnswerTrace& t) { t.rankingEnabled.reset(); },
         [](AnswerTrace& t) { t.rankingEnabled.reset(); }, "\u2013", "\u2013", false},
        {"companions absent on one", "Companions", nothing, [](AnswerTrace& t) { t.companionsEnabled.reset(); }, "off",
         "\u2013", true},
        {"similarity below the shown precision", "Min. similarity", [](AnswerTrace& t) { t.minSimilarity = 0.301f; },
         [](AnswerTrace& t) { t.minSimilarity = 0.304f; }, "0.30", "0.30", false},
        {"answer time below the shown precision", "Answer time", [](AnswerTrace& t) { t.model.totalMs = 1210; },
         [](AnswerTrace& t) { t.model.totalMs = 1240; }, "1.2 s", "1.2 s", false},
        {"no answer time", "Answer time", [](AnswerTrace& t) { t.model.totalMs = 0; }, nothing, "0.0 s", "1.2 s", true},
        {"model absent: the provider", "Model", [](AnswerTrace& t) { t.model.model.reset(); },
         [](AnswerTrace& t) { t.model.model = "ollama"; }, "ollama", "ollama", false},
        {"another model", "Model", nothing, [](AnswerTrace& t) { t.model.model = "llama3"; }, "qwen3:8b", "llama3",
         true},
        {"filtered hits count", "Hits / filtered / companions", nothing,
         [](AnswerTrace& t) {
             // All three hits are filtered and still count in the first number, giving 3 / 3 / 1.
             t.hits = {hit("a", true), hit("b", true), hit("c", true)};
             t.filteredCount = 3;
             t.companionCount = 1;
         },
         "2 / 1 / 0", "3 / 3 / 1", true},
        {"no citations", "Sources cited", nothing, [](AnswerTrace& t) { t.citations.clear(); }, "1 / 2", "0 / 0", true},
        {"k as plain digits", "k", [](AnswerTrace& t) { t.requestedK = 12000; }, nothing, "12000", "6", true},
        {"history turns", "History turns", nothing, [](AnswerTrace& t) { t.historyTurnsUsed = 2; }, "0", "2", true},
    };
    for (const Case& c : cases) {
        // Fresh copies for each case, so that no edit carries over to the next.
        AnswerTrace left = base(), right = base();
        c.left(left);
        c.right(right);
        const auto lines = TraceComparisonLines::lines(left, right);
        // An absent value shows as a dash and never removes its row. The check stops the test, as
        // the lookups after it would mean little with rows missing.
        ASSERT_EQ(lines.size(), 14u) << c.name;
        const auto& l = line(lines, c.row);
        EXPECT_EQ(l.left, c.leftText) << c.name;
        EXPECT_EQ(l.right, c.rightText) << c.name;
        EXPECT_EQ(l.differs(), c.marked) << c.name;
    }
}

TEST(TraceComparisonLines, HitMarks) {
    using M = TraceHitMark;
    struct Case {
        const char* name;
        // The list whose hits are marked, one mark per hit in the same order. The other list is
        // only searched, so swapping the two can change the result.
        std::vector<AnswerTrace::Hit> side;
        std::vector<AnswerTrace::Hit> other;
        std::vector<M> expected;
    };
    // A filtered hit is marked filtered whatever the other side holds. An unfiltered one is
    // onlyHere unless the other side has the same document unfiltered: a against a filtered a
    // gives onlyHere. Chunks play no part, so chunks 1 and 2 of a both match its chunk 9.
    const Case cases[] = {
        {"the other side has no hits",
         {hit("a"), hit("b", true), hit("a", false, 2)},
         {},
         {M::onlyHere, M::filtered, M::onlyHere}},
        {"no hits on this side", {}, {hit("a")}, {}},
        {"a filtered hit is filtered also when the other side has its document",
         {hit("a", true)},
         {hit("a")},
         {M::filtered}},
        {"the other side has the document only filtered", {hit("a")}, {hit("a", true)}, {M::onlyHere}},
        {"one file name, two documents", {hit("a"), hit("b")}, {hit("b")}, {M::onlyHere, M::none}},
        {"the same document with other chunks",
         {hit("a", false, 1), hit("a", false, 2)},
         {hit("a", false, 9)},
         {M::none, M::none}},
    };
    for (const Case& c : cases) {
        AnswerTrace side, other;
        side.hits = c.side;
        other.hits = c.other;
        EXPECT_EQ(TraceComparisonLines::marks(side, other), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace kelvane::testing
