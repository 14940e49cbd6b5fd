/*
 * Condenses a trace and its hints into short texts: one line of counts, and a tab title that
 * carries the number of warnings. Both count warnings through the same helper, so the line and the
 * title agree when given the same hints. Nothing is stored between calls.
 */
#include "Kelvane/trace/AnswerTraceSummary.h"

#include "KelvaneCore/services/PositionalFormat.h"

#include <algorithm>
#include <cstdint>

namespace kelvane {

std::size_t AnswerTraceSummary::warnings(const std::vector<AnswerTraceHints::Hint>& hints) {
    return static_cast<std::size_t>(std::count_if(
        hints.begin(), hints.end(), [](const auto& h) { return h.severity == AnswerTraceHints::Severity::warning; }));
}

std::string AnswerTraceSummary::summaryLine(const AnswerTrace& trace,
                                            const std::vector<AnswerTraceHints::Hint>& hints) {
    // One wording for every count, as the line's formats are written: "1 hits", "1 warnings".
    std::vector<std::string> parts;
    parts.push_back(PositionalFormat::format("%1$d hits, %2$d filtered, %3$d companions",
                                             {static_cast<std::int64_t>(trace.hits.size()),
                                              std::int64_t{trace.filteredCount}, std::int64_t{trace.companionCount}}));
    std::string prompt = PositionalFormat::format("prompt %d characters", {std::int64_t{trace.promptChars}});
    // Without a token count the part stays at its characters; with one it reads, for example,
    // "prompt 5200 characters ≈ 1300 tokens" when the count is an estimate.
    if (trace.promptTokens) {
        prompt += ' ';
        if (trace.promptTokensEstimated) prompt += "\u2248 ";
        prompt += PositionalFormat::format("%d tokens", {std::int64_t{*trace.promptTokens}});
    }
    parts.push_back(std::move(prompt));
    // The conversion to double comes before the division, so 2340 ms gives "2.3 s" instead of
    // losing its fraction.
    parts.push_back(
        PositionalFormat::format("answer %.1f s, %d characters",
                                 {static_cast<double>(trace.model.totalMs) / 1000.0, std::int64_t{trace.answerChars}}));
    const auto cited =
        std::count_if(trace.citations.begin(), trace.citations.end(), [](const auto& c) { return c.cited; });
    parts.push_back(PositionalFormat::format("%1$d of %2$d sources cited",
                                             {std::int64_t{cited}, static_cast<std::int64_t>(trace.citations.size())}));
    // Warnings take the place of the hint count, not a spot beside it: five hints with two
    // warnings read "2 warnings", five without any read "5 hints".
    const std::size_t warned = warnings(hints);
    parts.push_back(warned > 0 ? PositionalFormat::format("%d warnings", {static_cast<std::int64_t>(warned)})
                               : PositionalFormat::format("%d hints", {static_cast<std::int64_t>(hints.size())}));
    std::string line;
    for (const auto& part : parts) {
        if (!line.empty()) line += " \u00B7 ";
        line += part;
    }
    return line;
}

std::string AnswerTraceSummary::hintsTabTitle(const std::vector<AnswerTraceHints::Hint>& hints) {
    const std::size_t warned = warnings(hints);
    if (warned == 0) return "Hints";
    return "Hints (" + std::to_string(warned) + ")";
}

}  // namespace kelvane
