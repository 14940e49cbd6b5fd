// The texts of the Request, Documents, Prompt and Model tabs and the hit table's rows and
// order, from small traces built here.
#include "Kelvane/trace/TraceHitRows.h"
#include "Kelvane/trace/TraceValues.h"
#include "tests/Kelvane/trace/FullTraceFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kelvane::testing {
namespace {

// Checks how a recorded trace becomes display text, with no widgets involved: value rows for the
// Request and Model tabs, single figures, context bar widths, and the hit table's cells and
// sorting. Most tests are tables of cases that build a trace, apply one change and compare the
// resulting strings, which keeps each expected text next to its cause. This helper and the next
// one reduce rows to what a case compares: the sequence of labels, and one row's value.
std::vector<std::string> labels(const std::vector<TraceValueRow>& rows) {
    std::vector<std::string> out;
    for (const auto& row : rows) out.push_back(row.label);
    return out;
}

// The pointer refers into the caller's vector, so the rows must be kept in a named variable while
// it is used. The first matching label wins, and no match gives null.
const TraceValueRow* rowNamed(const std::vector<TraceValueRow>& rows, const std::string& label) {
    for (const auto& row : rows)
        if (row.label == label) return &row;
    return nullptr;
}

TEST(TraceValuesTest, Numbers) {
    // Values are rounded to the given number of decimals and padded with zeros: 0.0327868 with 4
    // decimals becomes 0.0328, and 0.3 with 2 becomes 0.30.
    EXPECT_EQ(TraceValues::fixed(0.3, 2), "0.30");
    EXPECT_EQ(TraceValues::fixed(0.81234, 3), "0.812");
    EXPECT_EQ(TraceValues::fixed(0.0327868, 4), "0.0328");
    EXPECT_EQ(TraceValues::fixed(1.0, 1), "1.0");
    EXPECT_EQ(TraceValues::integer(-12345), "-12345");
    // An absent number shows as an en dash, which keeps it distinct from a recorded 0.
    EXPECT_EQ(TraceValues::integer(std::optional<int>{}), "\u2013");
}

TEST(TraceValuesTest, RequestRows) {
    struct Case {
        const char* name;
        std::function<void(AnswerTrace&)> change;
        std::vector<std::string> labels;
        std::string label;
        std::string value;
    };
    const std::vector<std::string> plain{"Question",
                                         "Conversation history \u2013 turns sent to the model",
                                         "Tag filter",
                                         "Document focus",
                                         "Whole document instead of retrieval",
                                         "Recorded"};
    std::vector<std::string> rewritten = plain;
    // The rewritten row belongs directly after "Question", so it goes in at index 1 and the list
    // grows from 6 to 7 labels.
    rewritten.insert(rewritten.begin() + 1, "Search question (rewritten from the conversation)");
    std::vector<std::string> photo = plain;
    // Inserting before the end iterator's predecessor keeps "Recorded" as the last row.
    photo.insert(photo.end() - 1, "Photo description (vision stage)");
    const std::vector<Case> cases{
        {"case and a final ? are no rewrite", [](AnswerTrace& t) { t.retrievalQuestion = "WHAT IS DUE"; }, plain,
         "Question", "What is due?"},
        {"other words are", [](AnswerTrace& t) { t.retrievalQuestion = "What is due on Friday?"; }, rewritten,
         "Search question (rewritten from the conversation)", "What is due on Friday?"},
        {"no tags", [](AnswerTrace&) {}, plain, "Tag filter", "none"},
        {"three tags", [](AnswerTrace& t) { t.tagFilterCount = 3; }, plain, "Tag filter", "3 tags"},
        {"no focus", [](AnswerTrace&) {}, plain, "Document focus", "none"},
        {"two documents", [](AnswerTrace& t) { t.docFilterCount = 2; }, plain, "Document focus", "2 documents"},
        {"whole document", [](AnswerTrace& t) { t.usedFullDocument = true; }, plain,
         "Whole document instead of retrieval", "yes"},
        {"searched", [](AnswerTrace&) {}, plain, "Whole document instead of retrieval", "no"},
        {"empty photo text", [](AnswerTrace& t) { t.imageDescription = ""; }, plain, "Recorded", "on the day"},
        {"photo", [](AnswerTrace& t) { t.imageDescription = "A meter reading 4711"; }, photo,
         "Photo description (vision stage)", "A meter reading 4711"},
        {"history", [](AnswerTrace& t) { t.historyTurnsUsed = 4; }, plain,
         "Conversation history \u2013 turns sent to the model", "4"},
    };
    // Each trace starts with equal questions, so the extra search row appears just where a case
    // makes the wording differ. "WHAT IS DUE" differs from "What is due?" in case and the final
    // mark alone and adds no row; an empty photo description adds none either.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerTrace trace;
        trace.question = "What is due?";
        trace.retrievalQuestion = trace.question;
        c.change(trace);
        const auto rows = TraceValues::requestRows(trace, "on the day");
        EXPECT_EQ(labels(rows), c.labels);
        const auto* row = rowNamed(rows, c.label);
        // Stops the case before the null pointer would be dereferenced below.
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->value, c.value);
        for (const auto& r : rows) EXPECT_TRUE(r.help && !r.help->empty()) << r.label;
    }
    // The full trace has a rewritten question, giving 7 rows. The first three carry the keys by
    // which the drawer can highlight them; the other four have none.
    AnswerTrace trace = fullTrace();
    std::vector<std::optional<std::string>> keys;
    for (const auto& row : TraceValues::requestRows(trace, "x")) keys.push_back(row.key);
    EXPECT_EQ(keys, (std::vector<std::optional<std::string>>{"question", "rewritten", "history", std::nullopt,
                                                             std::nullopt, std::nullopt, std::nullopt}));
}

TEST(TraceValuesTest, ModelRows) {
    struct Case {
        const char* name;
        std::function<void(AnswerTrace::ModelCall&)> change;
        std::vector<std::string> values;
    };
    // The values come in a fixed row order: provider, model, streaming, total time, first token,
    // queue time, tokens in and out, stop reason. The untouched call shows the defaults: a
    // duration of 0 is printed as "0.0 s", absent optionals as dashes, and token counts are marked
    // as estimated.
    const std::vector<Case> cases{
        {"the initial call",
         [](AnswerTrace::ModelCall&) {},
         {"", "\u2013", "no", "0.0 s", "\u2013", "\u2013", "\u2013 / \u2013 (estimated)", "\u2013"}},
        {"counted in, no out",
         [](AnswerTrace::ModelCall& m) {
             m.provider = "ollama";
             m.model = "llama3";
             m.streaming = true;
             // 1234 ms is shown in seconds with one decimal, "1.2 s", while the two waiting times
             // below stay in milliseconds.
             m.totalMs = 1234;
             // A recorded 0 is a value, so it reads "0 ms" and not a dash.
             m.firstTokenMs = 0;
             m.queueMs = 15;
             m.tokensIn = 812;
             // Clearing the flag removes the "(estimated)" suffix, even though the outgoing count
             // is still absent.
             m.tokensEstimated = false;
             m.stopReason = "length";
         },
         {"Ollama (local)", "llama3", "yes", "1.2 s", "0 ms", "15 ms", "812 / \u2013", "length"}},
        // A provider the settings do not know stays as recorded.
        {"an unknown provider",
         [](AnswerTrace::ModelCall& m) { m.provider = "acme"; },
         {"acme", "\u2013", "no", "0.0 s", "\u2013", "\u2013", "\u2013 / \u2013 (estimated)", "\u2013"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnswerTrace trace;
        c.change(trace.model);
        const auto rows = TraceValues::modelRows(trace);
        // Guards the fixed indices used below.
        ASSERT_EQ(rows.size(), 8u);
        std::vector<std::string> values;
        for (const auto& row : rows) {
            values.push_back(row.value);
            EXPECT_FALSE(row.help);
        }
        EXPECT_EQ(values, c.values);
        // Provider and model share one key, so a highlight of "model" covers both rows. Total time
        // has its own key, and streaming has none.
        EXPECT_EQ(rows[0].key, "model");
        EXPECT_EQ(rows[1].key, "model");
        EXPECT_EQ(rows[3].key, "modelTime");
        EXPECT_FALSE(rows[2].key);
    }
}

TEST(TraceValuesTest, FiguresOfTheDocumentsAndPromptTabs) {
    AnswerTrace trace;
    trace.requestedK = 8;
    trace.fetchedK = 8;
    // Equal numbers are shown once; the fetched count appears in parentheses as soon as it differs
    // from the requested one.
    EXPECT_EQ(TraceValues::kValue(trace), "8");
    trace.fetchedK = 5;
    EXPECT_EQ(TraceValues::kValue(trace), "8 (5)");

    // Without a token count the text is empty rather than a dash. A count is taken as estimated by
    // default and gets the approximation sign until the flag is cleared.
    EXPECT_EQ(TraceValues::promptTokens(trace), "");
    trace.promptTokens = 310;
    EXPECT_EQ(TraceValues::promptTokens(trace), "\u2248 310");
    trace.promptTokensEstimated = false;
    EXPECT_EQ(TraceValues::promptTokens(trace), "310");

    EXPECT_EQ(TraceValues::partSize({"system", 1200, std::nullopt, ""}), "1200 characters");
    EXPECT_EQ(TraceValues::partSize({"system", 1200, 300, ""}), "1200 characters \u00B7 300 tokens");
    // A trimmed excerpt names the part kept, the full length and the window it was cut from; here
    // 400 - 100 = 300 characters out of 900.
    EXPECT_EQ(TraceValues::excerptCount({1, "a", 2, 900, 300, true, 100, 400, std::nullopt}),
              "trimmed to 300 of 900 characters (window 100\u2013400)");
    EXPECT_EQ(TraceValues::excerptCount({1, "a", 2, 900, 900, false, 0, 900, std::nullopt}),
              "complete, 900 characters");

    // Known part names are matched case-sensitively and others pass through unchanged. "System"
    // therefore stays "System" instead of becoming "System message", while "Question" merely
    // happens to equal its label.
    const std::vector<std::pair<std::string, std::string>> parts{
        {"system", "System message"},
        {"instructions", "Knowledge store instructions"},
        {"extraInstructions", "Extra instructions (slash command or API caller)"},
        {"image", "Photo description"},
        {"attachment", "Attachment"},
        {"excerpts", "Excerpts"},
        {"history", "Conversation history"},
        {"question", "Question"},
        {"Question", "Question"},
        {"System", "System"},
        {"custom part", "custom part"},
    };
    for (const auto& [name, label] : parts) EXPECT_EQ(TraceValues::partLabel(name), label) << name;
}

TEST(TraceValuesTest, ContextBarSegments) {
    AnswerTrace trace;
    trace.promptParts = {{"system", 40, 100, ""}, {"excerpts", 300, std::nullopt, ""}, {"question", 10, 1, ""}};
    struct Case {
        const char* name;
        int window;
        std::optional<int> reserve;
        std::vector<int> widths;
    };
    // Each part gets tokens * width / window, rounded down but at least 1, and the answer reserve
    // comes last. With 8192 tokens over 320 units, 100 tokens give 3.9 and so 3, 1 token gives 1,
    // and the default reserve of 1024 gives 40. A window of 0 counts as 1, so 100 * 320 = 32000;
    // the widths are not capped at the bar's width.
    const std::vector<Case> cases{
        {"shares of the window, the untokened part and a tiny one 1 wide", 8192, std::nullopt, {3, 1, 1, 40}},
        {"a recorded reserve", 8192, 4096, {3, 1, 1, 160}},
        {"a window of 0 divides by 1", 0, std::nullopt, {32000, 1, 320, 327680}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The trace is shared by the cases, so the reserve is assigned even when it is nullopt;
        // otherwise 4096 would carry over into the last case.
        trace.answerReserveTokens = c.reserve;
        EXPECT_EQ(TraceValues::contextSegments(trace, c.window, 320), c.widths);
    }
    trace.answerReserveTokens.reset();
    EXPECT_EQ(TraceValues::answerReserve(trace), 1024);
}

TEST(TraceHitRowsTest, RowsFlagsAndKinds) {
    const auto rows = TraceHitRows::rows(fullTrace());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].flags, "KW");
    EXPECT_EQ(rows[1].flags, "KW COMP FILTERED");
    // Cells are addressed by column number: 3 is the page, 4 the score, 5 the dense rank, 7 the
    // RRF score and 8 the priority. The second hit lacks a page, dense rank and RRF score and
    // shows dashes there.
    EXPECT_EQ(TraceHitRows::cell(rows[0], 3), "2");
    EXPECT_EQ(TraceHitRows::cell(rows[0], 4), "0.812");
    EXPECT_EQ(TraceHitRows::cell(rows[0], 7), "0.0328");
    EXPECT_EQ(TraceHitRows::cell(rows[0], 8), "high \u00D71.5");
    EXPECT_EQ(TraceHitRows::cell(rows[1], 3), "\u2013");
    EXPECT_EQ(TraceHitRows::cell(rows[1], 5), "\u2013");
    EXPECT_EQ(TraceHitRows::cell(rows[1], 7), "\u2013");
    EXPECT_EQ(TraceHitRows::cell(rows[1], 8), "normal \u00D71.0");

    // The flags come out in a fixed order, KW before COMP, whichever field was set first.
    AnswerTrace::Hit hit;
    EXPECT_EQ(TraceHitRows::flags(hit), "");
    hit.companion = true;
    hit.keywordMatch = true;
    EXPECT_EQ(TraceHitRows::flags(hit), "KW COMP");

    // Kinds are matched case-sensitively, and an unknown or empty kind falls back to "Content".
    const std::vector<std::pair<std::string, std::string>> kinds{
        {"note", "Add. knowledge"},
        {"summary", "Summary"},
        {"annotation", "Annotation"},
        {"image", "Image"},
        {"content", "Content"},
        {"Note", "Content"},
        {"", "Content"},
    };
    for (const auto& [kind, label] : kinds) EXPECT_EQ(TraceHitRows::kindLabel(kind), label) << kind;

    HitRow bare;
    EXPECT_EQ(bare.pageSort(), -1);
    EXPECT_EQ(bare.denseSort(), 9999);
    EXPECT_EQ(bare.keywordSort(), 9999);
    EXPECT_EQ(bare.fusedSort(), -1.0);
}

TEST(TraceHitRowsTest, SortingByClickedColumns) {
    auto row = [](int rank, std::string kind, std::optional<int> dense, std::optional<double> fused,
                  std::string filename) {
        HitRow r;
        r.rank = rank;
        r.kind = std::move(kind);
        r.denseRank = dense;
        r.fusedScore = fused;
        r.filename = std::move(filename);
        return r;
    };
    const std::vector<HitRow> rows{row(1, "summary", 2, 0.03, "b"), row(2, "content", std::nullopt, std::nullopt, "a"),
                                   row(3, "note", 1, 0.02, "b"), row(4, "annotation", 3, 0.01, "a")};
    auto ranks = [](const std::vector<HitRow>& sorted) {
        std::vector<int> out;
        for (const auto& r : sorted) out.push_back(r.rank);
        return out;
    };
    struct Case {
        const char* name;
        std::vector<std::string> clicks;
        std::vector<int> ranks;
    };
    // Sorting by kind uses the stored words: annotation, content, note, summary gives 4, 2, 3, 1,
    // whereas the displayed "Add. knowledge" would put row 3 first. In the tie case, filename
    // forms the groups a (rows 2 and 4) and b (rows 1 and 3), and the earlier dense order decides
    // within them: 4 before 2, 3 before 1.
    const std::vector<Case> cases{
        {"the stored order", {}, {1, 2, 3, 4}},
        {"dense: the unranked hit last", {"denseSort"}, {3, 1, 4, 2}},
        {"RRF: the unfused hit first", {"fusedSort"}, {2, 4, 3, 1}},
        {"a second click reverses", {"fusedSort", "fusedSort"}, {1, 3, 4, 2}},
        {"kind by the stored kind", {"kind"}, {4, 2, 3, 1}},
        {"the previous order breaks ties", {"denseSort", "filename"}, {4, 2, 3, 1}},
        {"back to rank", {"kind", "rank"}, {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A default TraceHitSort means rank ascending. Each click takes the previous result as its
        // input, so a case replays a user's clicks in sequence.
        std::vector<TraceHitSort> order{TraceHitSort{}};
        for (const auto& column : c.clicks) order = TraceHitRows::clicked(order, column);
        EXPECT_EQ(ranks(TraceHitRows::sorted(rows, order)), c.ranks);
    }
    // The newest column goes to the front, ascending, and the earlier ones stay behind it as
    // tie-breakers.
    const auto order = TraceHitRows::clicked(TraceHitRows::clicked({TraceHitSort{}}, "kind"), "score");
    EXPECT_EQ(order, (std::vector<TraceHitSort>{{"score", true}, {"kind", true}, {"rank", true}}));
}

}  // namespace
}  // namespace kelvane::testing
