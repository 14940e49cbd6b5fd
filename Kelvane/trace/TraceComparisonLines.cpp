/*
 * Reduces two traces to display texts: a table of settings and key numbers, and one mark per hit.
 * Each table row pairs a title with one function that is run on both traces, so both sides are
 * formatted alike and can be compared as text. The marks work on documents, not on single
 * sections, and need a separate call for each side.
 */
#include "Kelvane/trace/TraceComparisonLines.h"

#include "Kelvane/trace/TraceValues.h"
#include "KelvaneCore/services/PositionalFormat.h"

#include <algorithm>
#include <functional>
#include <set>

namespace kelvane {

std::string TraceComparisonLines::flag(const std::optional<bool>& value) {
    if (!value) return TraceValues::missing;
    return *value ? "on" : "off";
}

std::vector<TraceComparisonLine> TraceComparisonLines::lines(const AnswerTrace& left, const AnswerTrace& right) {
    using Value = std::function<std::string(const AnswerTrace&)>;
    const auto integer = [](long long value) { return TraceValues::integer(value); };
    // Several lambdas hold the local integer helper by reference, so this table must not outlive
    // the call, for instance by being made static.
    const std::vector<std::pair<std::string, Value>> rows = {
        {"Model", [](const AnswerTrace& t) { return t.model.model.value_or(t.model.provider); }},
        {"Retrieval question", [](const AnswerTrace& t) { return t.retrievalQuestion; }},
        {"k", [&](const AnswerTrace& t) { return integer(t.requestedK); }},
        {"Min. similarity",
         [](const AnswerTrace& t) { return PositionalFormat::format("%.2f", {static_cast<double>(t.minSimilarity)}); }},
        {"Neighbors", [&](const AnswerTrace& t) { return integer(t.neighborChars); }},
        {"Priorities", [](const AnswerTrace& t) { return flag(t.rankingEnabled); }},
        {"Companions", [](const AnswerTrace& t) { return flag(t.companionsEnabled); }},
        {"Hits / filtered / companions",
         [&](const AnswerTrace& t) {
             // The first number counts every stored hit, filtered ones included.
             return integer(static_cast<long long>(t.hits.size())) + " / " + integer(t.filteredCount) + " / " +
                    integer(t.companionCount);
         }},
        {"Prompt tokens", [](const AnswerTrace& t) { return TraceValues::integer(t.promptTokens); }},
        {"History turns", [&](const AnswerTrace& t) { return integer(t.historyTurnsUsed); }},
        {"Answer time",
         [](const AnswerTrace& t) {
             return PositionalFormat::format("%.1f s", {static_cast<double>(t.model.totalMs) / 1000.0});
         }},
        {"Tokens out", [](const AnswerTrace& t) { return TraceValues::integer(t.model.tokensOut); }},
        {"Sources cited",
         [&](const AnswerTrace& t) {
             const auto cited = std::count_if(t.citations.begin(), t.citations.end(),
                                              [](const AnswerTrace::Citation& c) { return c.cited; });
             return integer(cited) + " / " + integer(static_cast<long long>(t.citations.size()));
         }},
        {"Answer length", [&](const AnswerTrace& t) { return integer(t.answerChars); }},
    };
    std::vector<TraceComparisonLine> out;
    out.reserve(rows.size());
    // A difference lost in formatting does not count: similarities 0.301 and 0.304 both read
    // "0.30", and the row is not marked as differing.
    for (const auto& [name, value] : rows) out.push_back({name, value(left), value(right)});
    return out;
}

std::vector<TraceHitMark> TraceComparisonLines::marks(const AnswerTrace& side, const AnswerTrace& other) {
    // Filtered hits of the other side do not count as retrieved. If this side has sections of
    // documents A and B and the other has A unfiltered and B filtered, A gets none and B gets
    // onlyHere.
    std::set<std::string> retrieved;
    for (const auto& hit : other.hits)
        if (!hit.filtered) retrieved.insert(hit.docId);
    std::vector<TraceHitMark> out;
    out.reserve(side.hits.size());
    for (const auto& hit : side.hits) {
        if (hit.filtered)
            out.push_back(TraceHitMark::filtered);
        else
            out.push_back(retrieved.contains(hit.docId) ? TraceHitMark::none : TraceHitMark::onlyHere);
    }
    return out;
}

}  // namespace kelvane
