// A trace with a value in every field the report and the tabs show, for golden files and
// the tabs' screens.
#pragma once

#include "KelvaneCore/answers/AnswerTrace.h"

#include <chrono>

namespace kelvane::testing {

// Builds one fixed trace whose values are chosen to exercise the report's formatting and whose
// counts agree with its lists. The two hits contrast: the first has a page, both ranks and a
// factor, while the second lacks these but for its keyword rank and is marked filtered, as its
// score 0.25 lies below the threshold 0.3. Golden files and phrase checks depend on these exact
// values, so a change here means changing those too.
inline AnswerTrace fullTrace() {
    AnswerTrace t;
    t.createdAt = std::chrono::sys_seconds{std::chrono::seconds{1767225600}};
    t.question = "and gross?";
    t.retrievalQuestion = "What is the gross amount of the heating invoice?";
    t.historyTurnsUsed = 2;
    t.tagFilterCount = 3;
    t.docFilterCount = 0;
    t.embeddingModel = "nomic-embed-text";
    t.embedMs = 42;
    t.searchMs = 7;
    t.requestedK = 8;
    t.fetchedK = 5;
    t.minSimilarity = 0.3f;
    t.neighborChars = 200;
    t.filteredCount = 1;
    t.companionCount = 1;
    AnswerTrace::Hit first;
    first.rank = 1;
    first.docId = "D1";
    // The pipe is there on purpose, to test escaping in table cells.
    first.filename = "a|b.pdf";
    first.page = 2;
    first.kind = "content";
    first.score = 0.81234f;
    first.denseRank = 1;
    first.keywordRank = 3;
    first.fusedScore = 0.0327868;
    first.priority = "high";
    first.factor = 1.5;
    first.keywordMatch = true;
    first.chars = 512;
    AnswerTrace::Hit second;
    second.rank = 2;
    second.docId = "D2";
    second.filename = "notes.txt";
    second.kind = "note";
    second.score = 0.25f;
    second.keywordRank = 1;
    second.priority = "normal";
    second.companion = true;
    second.keywordMatch = true;
    second.filtered = true;
    second.chars = 80;
    t.hits = {first, second};
    t.promptParts = {{"system", 40, 10, "Answer only from the excerpts."},
                     {"excerpts", 300, std::nullopt, "[1] Gross: 1,190 EUR"},
                     {"question", 10, 3, "and gross?"}};
    // The last two numbers bound the excerpt: 400 - 100 = 300, the shortened length of the 900
    // characters. The second row must stay last, because a check expects its 0–80 right before the
    // model heading.
    t.excerpts = {{1, "a|b.pdf", 2, 900, 300, true, 100, 400, "Gross: 1,190 EUR"},
                  {2, "notes.txt", std::nullopt, 80, 80, false, 0, 80, std::nullopt}};
    t.contextBudgetChars = 6000;
    t.promptChars = 1200;
    t.promptTokens = 310;
    t.promptTokensEstimated = true;
    t.contextWindowTokens = 8192;
    t.contextWindowSource = "model";
    t.historyTurns = {{"user", 20, 5, false, true, "What is the net?"},
                      {"assistant", 700, std::nullopt, true, std::nullopt, "The net is 1,000 EUR."}};
    // 4 available minus 2 dropped gives the 2 turns listed above.
    t.historyBudgetTokens = 2000;
    t.historyAvailable = 4;
    t.historyDropped = 2;
    t.model.provider = "ollama";
    t.model.model = "llama3";
    t.model.streaming = true;
    t.model.totalMs = 2449;
    // A recorded zero, unlike a value that was never set.
    t.model.firstTokenMs = 0;
    t.model.tokensIn = 812;
    t.model.tokensEstimated = false;
    t.model.stopReason = "stop";
    t.model.rawText = "The gross amount is 1,190 EUR [1].";
    t.model.queueMs = 15;
    t.citations = {{1, "D1", "a|b.pdf", 2, true, "Invoice › Totals"}, {2, "D2", "notes.txt", std::nullopt, false, {}}};
    // The length of rawText with its [1] marker, not of the shorter answer the report test passes
    // in.
    t.answerChars = 34;
    return t;
}

}  // namespace kelvane::testing
