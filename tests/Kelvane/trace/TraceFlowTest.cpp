// The drawer's targets, links and six steps with an answer's numbers.
#include "Kelvane/trace/TraceFlow.h"
#include "tests/Kelvane/trace/FullTraceFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelvane::testing {
namespace {

// Pins the drawer's lookups and generated texts without opening a window: raw target names map to
// tabs and back, links resolve to targets, and a recorded trace turns into step texts. The step
// cases each change a fresh copy of fullTrace(), so they stay independent of one another. The
// links embedded in the expected texts use the same raw names that the lookup tests resolve, so a
// renamed target shows up in several tests at once.
TEST(TraceFlowTest, TargetsTabsAndNames) {
    const std::vector<std::pair<std::string, int>> expected{
        {"question", 0},      {"rewritten", 0}, {"history", 0},   {"embedding", 1}, {"k", 1},
        {"minSimilarity", 1}, {"hits", 1},      {"ranking", 1},   {"budget", 2},    {"contextWindow", 2},
        {"promptParts", 2},   {"model", 3},     {"modelTime", 3}, {"citations", 4}, {"hints", 5}};
    ASSERT_EQ(TraceFlow::targets().size(), expected.size());
    // Comparing by index pins the order of targets() as well as its content. The size is asserted
    // first because this loop indexes targets() with positions taken from the expected list.
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto target = TraceFlow::targets()[i];
        EXPECT_EQ(TraceFlow::rawValue(target), expected[i].first);
        EXPECT_EQ(TraceFlow::tab(target), expected[i].second) << expected[i].first;
        EXPECT_EQ(TraceFlow::target(expected[i].first), target);
    }
    // The lookup by raw name is case-sensitive and an unknown or empty name gives nullopt. Links
    // are more lenient, as the next test shows.
    EXPECT_EQ(TraceFlow::target("Hits"), std::nullopt);
    EXPECT_EQ(TraceFlow::target(""), std::nullopt);
}

TEST(TraceFlowTest, Links) {
    struct Case {
        const char* scheme;
        const char* host;
        std::optional<TraceFlowTarget> target;
    };
    // The host is matched without regard to case because URL parsers commonly lower-case it, so
    // minSimilarity can arrive as "minsimilarity". The scheme must match exactly: "KV-TRACE"
    // resolves to nothing even with a valid host.
    const std::vector<Case> cases{
        {"kv-trace", "hits", TraceFlowTarget::hits},
        {"kv-trace", "HITS", TraceFlowTarget::hits},
        {"kv-trace", "Hits", TraceFlowTarget::hits},
        {"kv-trace", "minsimilarity", TraceFlowTarget::minSimilarity},
        {"kv-trace", "MINSIMILARITY", TraceFlowTarget::minSimilarity},
        {"kv-trace", "nothing", std::nullopt},
        {"kv-trace", "", std::nullopt},
        {"KV-TRACE", "hits", std::nullopt},
        {"https", "hits", std::nullopt},
        {"kv-settings", "hits", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TraceFlow::linkTarget(c.scheme, c.host), c.target) << c.scheme << "://" << c.host;
}

TEST(TraceFlowTest, StepsTellTheAnswersNumbers) {
    // Twelve hits cycle through D0 to D4, which gives 5 distinct documents, and the first two are
    // marked filtered. The search step therefore counts all 12, while the later step reports 12 -
    // 2 = 10 excerpts going on.
    const auto many = [](AnswerTrace& t) {
        t.hits.clear();
        for (int i = 0; i < 12; ++i) {
            AnswerTrace::Hit hit;
            hit.rank = i + 1;
            hit.docId = "D" + std::to_string(i % 5);
            hit.filtered = i < 2;
            t.hits.push_back(hit);
        }
    };
    // The fragment is searched for inside the text of the chosen step, while target is the step's
    // own destination, separate from the links within the text. The "seconds" case links to model
    // and modelTime, yet its step still points at promptParts.
    struct Case {
        const char* name;
        std::function<void(AnswerTrace&)> change;
        std::size_t step;  // 0 to 5
        std::string contains;
        TraceFlowTarget target;
    };
    const std::vector<Case> cases{
        {"12 hits over 5 documents", many, 0, "[12 sections](kv-trace://hits) from 5 documents were found",
         TraceFlowTarget::hits},
        {"10 of them went on", many, 3, ", 10 excerpts went on.", TraceFlowTarget::minSimilarity},
        {"no hits", [](AnswerTrace& t) { t.hits.clear(); }, 0, "[0 sections](kv-trace://hits) from 0 documents",
         TraceFlowTarget::hits},
        {"no citations", [](AnswerTrace& t) { t.citations.clear(); }, 5, "[0 of 0 sources](kv-trace://citations)",
         TraceFlowTarget::citations},
        {"one of two cited", [](AnswerTrace&) {}, 5, "[1 of 2 sources](kv-trace://citations)",
         TraceFlowTarget::citations},
        {"the threshold", [](AnswerTrace&) {}, 3, "[minimum similarity 0.30](kv-trace://minSimilarity)",
         TraceFlowTarget::minSimilarity},
        {"seconds", [](AnswerTrace&) {}, 4, "[llama3](kv-trace://model) answered in [2.4 s](kv-trace://modelTime).",
         TraceFlowTarget::promptParts},
        {"the window", [](AnswerTrace&) {}, 4,
         "3 parts and 1200 characters, within a [context "
         "window](kv-trace://contextWindow) of 8192 tokens.",
         TraceFlowTarget::promptParts},
        {"no window", [](AnswerTrace& t) { t.contextWindowTokens.reset(); }, 4, "of \u2013 tokens.",
         TraceFlowTarget::promptParts},
        {"no model name", [](AnswerTrace& t) { t.model.model.reset(); }, 4, "[Ollama (local)](kv-trace://model)",
         TraceFlowTarget::promptParts},
        // Counted words take the form for their number.
        {"one hit in one document",
         [](AnswerTrace& t) {
             // One remaining hit exercises the singular in both nouns and in the verb: "1
             // section", "1 document was".
             t.hits.resize(1);
             t.hits.front().docId = "D1";
         },
         0, "[1 section](kv-trace://hits) from 1 document was found", TraceFlowTarget::hits},
        {"one dropped, one companion, one went on",
         [](AnswerTrace& t) {
             // In the fixture the second hit is the filtered one, so both flags are set explicitly
             // to swap them. The recorded counts are set along with the flags to keep the trace
             // consistent: one dropped, one companion, one sent on.
             t.hits.resize(2);
             t.hits[0].filtered = true;
             t.hits[1].filtered = false;
             t.filteredCount = 1;
             t.companionCount = 1;
         },
         3,
         "1 fell below the [minimum similarity 0.30](kv-trace://minSimilarity) and was dropped, 1 companion was "
         "added, 1 excerpt went on.",
         TraceFlowTarget::minSimilarity},
        {"one part", [](AnswerTrace& t) { t.promptParts.resize(1); }, 4, "has 1 part and 1200 characters",
         TraceFlowTarget::promptParts},
        {"one source cited of one",
         [](AnswerTrace& t) {
             // The noun follows the total, not the cited number: the untouched fixture gives "1 of
             // 2 sources", this one "1 of 1 source".
             t.citations.resize(1);
             t.citations[0].cited = true;
         },
         5, "[1 of 1 source](kv-trace://citations) was cited", TraceFlowTarget::citations},
        {"one earlier turn", [](AnswerTrace& t) { t.historyTurnsUsed = 1; }, 2,
         "1 earlier turn went to the model as [history]", TraceFlowTarget::rewritten},
        // A keyword-only search names no model and claims no vector.
        {"no embedding model",
         [](AnswerTrace& t) {
             t.embeddingModel.clear();
             t.embedMs = 0;
         },
         1, "was not turned into a vector", TraceFlowTarget::embedding},
        {"the embedding", [](AnswerTrace&) {}, 1, "[nomic-embed-text](kv-trace://embedding) in 42 ms.",
         TraceFlowTarget::embedding},
        {"rewritten", [](AnswerTrace&) {}, 2, "first [rewritten](kv-trace://rewritten)", TraceFlowTarget::rewritten},
        {"case, ends and inner runs only",
         [](AnswerTrace& t) {
             // Both questions reduce to "what is the gross" once case, outer blanks, the final
             // punctuation and the double blank are ignored. The step then reports no rewrite and
             // points at the question instead of the rewritten text.
             t.question = "What is  the gross?";
             t.retrievalQuestion = "  what is the GROSS!  ";
         },
         2, "The [question](kv-trace://question) was used as the search question unchanged. 2 earlier",
         TraceFlowTarget::question},
        {"whole document and rewritten", [](AnswerTrace& t) { t.usedFullDocument = true; }, 2,
         "A single [document was in focus](kv-trace://question)", TraceFlowTarget::rewritten},
        {"whole document as asked",
         [](AnswerTrace& t) {
             // With equal questions the step points at question; the preceding case keeps the
             // fixture's differing search question and so still points at rewritten.
             t.usedFullDocument = true;
             t.retrievalQuestion = t.question;
         },
         2, "2 earlier turns went along as history.", TraceFlowTarget::question},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerTrace trace = fullTrace();
        c.change(trace);
        const auto steps = TraceFlow::steps(trace);
        // An assertion rather than an expectation, because the lines below index the steps by the
        // case's number.
        ASSERT_EQ(steps.size(), 6u);
        EXPECT_NE(steps[c.step].text.find(c.contains), std::string::npos) << steps[c.step].text;
        EXPECT_EQ(steps[c.step].target, c.target);
    }
    // The untouched trace gives the targets hits, embedding, rewritten, minSimilarity, promptParts
    // and citations, hence tabs 1, 1, 0, 1, 2, 4. Tab 3 is absent here because the model is
    // reached through links inside the fifth step's text.
    const auto steps = TraceFlow::steps(fullTrace());
    std::vector<int> tabs;
    for (const auto& step : steps) tabs.push_back(TraceFlow::tab(step.target));
    EXPECT_EQ(tabs, (std::vector<int>{1, 1, 0, 1, 2, 4}));
    EXPECT_EQ(steps[0].title, "Splitting into sections");
    EXPECT_EQ(steps[5].symbol, "quote.opening");
}

TEST(TraceFlowTest, InlineMarkdown) {
    // Link syntax becomes an anchor while the surrounding text is escaped, so angle brackets and
    // ampersands from a trace show up as plain characters.
    EXPECT_EQ(TraceFlow::inlineHtml("a [b](kv-trace://hits) <c> & d"),
              "a <a href=\"kv-trace://hits\">b</a> &lt;c&gt; &amp; d");
    // Just inline links are interpreted: a leading "1." does not start a list, and brackets
    // without a following address stay as written.
    EXPECT_EQ(TraceFlow::inlineHtml("1. not a list, [k = 8] stays"), "1. not a list, [k = 8] stays");
    // An unclosed link makes the whole conversion return nullopt instead of half-converted HTML.
    EXPECT_EQ(TraceFlow::inlineHtml("open [link](kv-trace://hits"), std::nullopt);
}

}  // namespace
}  // namespace kelvane::testing
